// A channel's resend queue: copies of the reliable datagrams the peer has not acknowledged yet,
// kept dense in a fixed array of 128 entries under a byte limit, with a tree from sequence number
// to array position so an acknowledgement finds its copy. Taking an entry out moves the last one
// into the hole and repoints the one tree node that named the moved entry.
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/toolkit/scratch.h"

namespace {
// A tree of at most 128 live nodes; a cycle in corrupt links ends here.
constexpr u32 WALK_LIMIT = 1u << 16;

u32 queue_alloc(CpuContext& ctx, u32 queue, u32 size) {
    if (const u32 hook = get(queue, resendq::alloc_hook)) return gcall_addr(ctx, hook, size);
    return gcall<entry::cxx_operator_new_array>(ctx, size);
}

void packet_free(CpuContext& ctx, u32 queue, u32 packet) {
    if (const u32 hook = get(queue, resendq::free_hook)) gcall_addr(ctx, hook, packet);
    else gcall<entry::cxx_operator_delete_array>(ctx, packet);
}

void entries_zero(u32 queue) { guest_fill(resendq::entry_at(queue, 0), 0, resendq::ENTRIES * resendentry::record_size); }

void index_header_init(u32 index, u32 alloc_hook, u32 free_hook) {
    set(index, seqindex::root, 0u);
    set(index, seqindex::pool, 0u);
    set(index, seqindex::count, 0u);
    set(index, seqindex::reserved, seqindex::RESERVED_VALUE);
    set(index, seqindex::alloc_hook, alloc_hook);
    set(index, seqindex::free_hook, free_hook);
}

// The entries in use, never more than the array holds.
u32 used(u32 queue) {
    const u32 n = get(queue, resendq::count);
    return n < resendq::ENTRIES ? n : resendq::ENTRIES;
}
}  // namespace

// ---- SeqIndex ------------------------------------------------------------------------------------

// a0 index, a1 key, a2 the word that receives the removed node's value.
// v0 = 1 when the key was there (its node is unlinked and freed), else 0.
GUEST_FUNCTION_DIRECT(seqindex_erase) {
    const u32 index = ctx.a0(), key = ctx.a1(), value_out = ctx.a2();
    ctx.v0() = 0;
    if (index == 0) return;
    const u32 node = tree_unlink(index, key, seqnode::left.offset, seqindex::count.offset);
    if (node == 0) return;
    wr32(value_out, get(node, seqnode::value));
    tree_release(ctx, index, node, seqindex::free_hook.offset);
    ctx.v0() = 1;
}

// a0 index (unused), a1 subtree, a2 value: v0 = the first node holding the value when visiting each
// node before its left and then its right subtree, or 0.
GUEST_FUNCTION_DIRECT(seqindex_find_by_value) {
    const u32 value = ctx.a2();
    ScratchList<u32> pending;
    LoopBound bound("sequence index walk", WALK_LIMIT);
    if (ctx.a1() != 0) pending->push_back(ctx.a1());
    ctx.v0() = 0;
    while (!pending->empty()) {
        bound.step();
        const u32 n = pending->back();
        pending->pop_back();
        if (get(n, seqnode::value) == value) {
            ctx.v0() = n;
            return;
        }
        if (const u32 r = get(n, seqnode::right)) pending->push_back(r);
        if (const u32 l = get(n, seqnode::left)) pending->push_back(l);
    }
}

// ---- NetResendQueue ------------------------------------------------------------------------------

// a0 queue: an empty queue whose index and copies come from operator new.
GUEST_FUNCTION_DIRECT(resendq_construct) {
    const u32 queue = ctx.a0();
    const u32 index = gcall<entry::cxx_operator_new>(ctx, seqindex::record_size);
    index_header_init(index, 0, 0);
    set(queue, resendq::index, index);
    entries_zero(queue);
    set(queue, resendq::count, 0u);
    set(queue, resendq::bytes, 0u);
    set(queue, resendq::alloc_hook, 0u);
    set(queue, resendq::free_hook, 0u);
}

// a0 queue, a1 allocation hook, a2 free hook: the same, with the hooks serving the copies, the
// index header and its nodes. A hook that gives no header leaves the queue without an index (it
// then refuses every packet).
GUEST_FUNCTION_DIRECT(resendq_construct_hooks) {
    const u32 queue = ctx.a0(), alloc_hook = ctx.a1(), free_hook = ctx.a2();
    entries_zero(queue);
    set(queue, resendq::count, 0u);
    set(queue, resendq::bytes, 0u);
    set(queue, resendq::alloc_hook, alloc_hook);
    set(queue, resendq::free_hook, free_hook);
    const u32 index = alloc_hook != 0 ? gcall_addr(ctx, alloc_hook, seqindex::record_size)
                                      : gcall<entry::cxx_operator_new>(ctx, seqindex::record_size);
    if (index != 0) index_header_init(index, alloc_hook, free_hook);
    set(queue, resendq::index, index);
}

namespace {
u32 queue_add(CpuContext& ctx, u32 queue, u32 time, u32 packet, u32 length) {
    const u32 index = get(queue, resendq::index);
    if (packet == 0 || length == 0 || index == 0) return 0;
    if ((u64)get(queue, resendq::bytes) + length > resendq::BYTES_MAX) return 0;
    if (get(queue, resendq::count) >= resendq::ENTRIES) return 0;
    const u32 seq = rd16(packet);
    const u32 nodes_before = get(index, seqindex::count);
    u32 position = 0;
    {
        GuestFrame frame(ctx, 4);
        wr32(frame.base(), 0);
        if (gcall<entry::index_tree_find_or_insert>(ctx, index, seq, 1u, frame.base()) != 0) return 0;
        position = rd32(frame.base());
    }
    if (get(index, seqindex::count) == nodes_before) return 0;  // the node hook gave no node
    // The node's value is the count before it, which is the queue's next free position. A copy
    // that cannot be made (or a position past the array) takes the node out again.
    const u32 copy = position < resendq::ENTRIES ? queue_alloc(ctx, queue, length) : 0u;
    if (copy == 0) {
        GuestFrame frame(ctx, 4);
        gcall<entry::seqindex_erase>(ctx, index, seq, frame.base());
        return 0;
    }
    guest_move(copy, packet, length);
    const u32 e = resendq::entry_at(queue, position);
    set(e, resendentry::time, time);
    set(e, resendentry::packet, copy);
    set(e, resendentry::length, length);
    set(queue, resendq::count, get(queue, resendq::count) + 1);
    set(queue, resendq::bytes, get(queue, resendq::bytes) + length);
    return 1;
}
}  // namespace

// a0 queue, a1 time, a2 packet (its first u16 is the sequence number), a3 length.
// v0 = 1 when a copy is queued; 0 for no packet, a full queue or a number already queued.
GUEST_FUNCTION_DIRECT(resendq_add) { ctx.v0() = queue_add(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

// a0 queue, a1 sequence number: the copy of that number leaves the queue (nothing when absent).
GUEST_FUNCTION_DIRECT(resendq_remove_acked) {
    const u32 queue = ctx.a0(), seq = ctx.a1();
    const u32 index = get(queue, resendq::index);
    if (index == 0) return;
    u32 position = 0;
    {
        GuestFrame frame(ctx, 4);
        if (gcall<entry::seqindex_erase>(ctx, index, seq, frame.base()) == 0) return;
        position = rd32(frame.base());
    }
    const u32 count = get(queue, resendq::count);
    if (count == 0 || count > resendq::ENTRIES || position >= count) return;  // the index and queue disagree
    // The last entry moves into the hole: its node takes the hole's position.
    const u32 last = get(index, seqindex::count);
    if (const u32 root = get(index, seqindex::root)) {
        u32 node = get(root, seqnode::value) == last ? root : 0u;
        if (node == 0) node = gcall<entry::seqindex_find_by_value>(ctx, index, get(root, seqnode::left), last);
        if (node == 0) node = gcall<entry::seqindex_find_by_value>(ctx, index, get(root, seqnode::right), last);
        if (node != 0) set(node, seqnode::value, position);
    }
    const u32 hole = resendq::entry_at(queue, position);
    set(queue, resendq::count, count - 1);
    set(queue, resendq::bytes, get(queue, resendq::bytes) - get(hole, resendentry::length));
    packet_free(ctx, queue, get(hole, resendentry::packet));
    const u32 tail = resendq::entry_at(queue, count - 1);
    set(hole, resendentry::time, get(tail, resendentry::time));
    set(hole, resendentry::packet, get(tail, resendentry::packet));
    set(hole, resendentry::length, get(tail, resendentry::length));
    guest_fill(tail, 0, resendentry::record_size);
}

// a0 queue, a1 position: v0 = that entry, or 0 when the position is not in use.
GUEST_FUNCTION_DIRECT(resendq_entry_at) {
    const u32 queue = ctx.a0(), position = ctx.a1();
    ctx.v0() = position < used(queue) ? resendq::entry_at(queue, position) : 0u;
}

// a0 queue: every node and copy is freed; the queue stays ready for new entries.
GUEST_FUNCTION_DIRECT(resendq_clear) {
    const u32 queue = ctx.a0();
    if (const u32 index = get(queue, resendq::index)) {
        if (const u32 root = get(index, seqindex::root)) {
            gcall<entry::index_tree_free_nodes>(ctx, index, get(root, seqnode::left));
            gcall<entry::index_tree_free_nodes>(ctx, index, get(root, seqnode::right));
            tree_release(ctx, index, root, seqindex::free_hook.offset);
        }
        set(index, seqindex::count, 0u);
        set(index, seqindex::root, 0u);
    }
    for (u32 i = 0, n = used(queue); i < n; ++i) {
        const u32 e = resendq::entry_at(queue, i);
        packet_free(ctx, queue, get(e, resendentry::packet));
        guest_fill(e, 0, resendentry::record_size);
    }
    set(queue, resendq::bytes, 0u);
    set(queue, resendq::count, 0u);
}

// a0 queue: cleared, then the index header and any copy still held go back.
GUEST_FUNCTION_DIRECT(resendq_destroy) {
    const u32 queue = ctx.a0();
    gcall<entry::resendq_clear>(ctx, queue);
    if (const u32 index = get(queue, resendq::index)) {
        if (const u32 hook = get(queue, resendq::free_hook)) gcall_addr(ctx, hook, index);
        else gcall<entry::cxx_operator_delete>(ctx, index);
    }
    for (u32 i = resendq::ENTRIES; i-- > 0;) {
        const u32 e = resendq::entry_at(queue, i);
        if (const u32 p = get(e, resendentry::packet)) {
            packet_free(ctx, queue, p);
            set(e, resendentry::packet, 0u);
        }
    }
}
