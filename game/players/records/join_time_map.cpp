// The join-time map: for every id the session reports as joined, the game time it joined at. One
// ordered map on a plain binary search tree, one record in the state area (all zero is an empty
// map whose nodes come from operator new). A walk over it holds insertions off and queues
// removals until the walk ends. The game start points its node hooks at the game flow's pool.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/entries.h"
#include "game/session/online/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/join_time_map.h"

namespace {
namespace jwalk {
constexpr Field<u32, 0> map;
constexpr Field<u32, 4> nodes;
constexpr Field<u32, 8> capacity;
constexpr Field<u32, 12> index;
constexpr Field<u8, 16> owns;
constexpr u32 size = 20;
static_assert(fields_fit(size, map, nodes, capacity, index, owns));
}  // namespace jwalk

// A tree's depth and a parent chain's length are bounded by the nodes that exist; these limits
// only stop a damaged tree from looping.
constexpr u32 DEPTH_LIMIT = 1u << 20;

u32 the_map() { return entry::join_time_map; }
bool busy(u32 map) { return get(map, jtmap::locked) != 0 || get(map, jtmap::walking) != 0; }

void node_free(CpuContext& ctx, u32 map, u32 node) {
    if (const u32 hook = get(map, jtmap::free_hook)) gcall_addr(ctx, hook, node);
    else gcall<entry::cxx_operator_delete>(ctx, node);
}

// The address of the link word where `key` is or would be hung, walking from the root.
u32 link_of(u32 map, u32 key) {
    u32 link = map + jtmap::root.offset;
    LoopBound bound("join-time map walk", DEPTH_LIMIT);
    for (u32 n = rd32(link); n != 0; n = rd32(link)) {
        bound.step();
        const u32 k = get(n, jtnode::key);
        if (k == key) return link;
        link = n + (key < k ? jtnode::left.offset : jtnode::right.offset);
    }
    return link;
}

u32 find(u32 map, u32 key, bool consult_parent) {
    LoopBound bound("join-time map parents", DEPTH_LIMIT);
    for (u32 m = map; m != 0; m = consult_parent ? get(m, jtmap::parent) : 0u) {
        bound.step();
        if (const u32 n = rd32(link_of(m, key))) return n + jtnode::value.offset;
    }
    return 0;
}

u32 find_or_insert(CpuContext& ctx, u32 map, u32 key, u32 out, bool consult_parent) {
    if (busy(map)) return 0;
    const u32 link = link_of(map, key);
    if (const u32 n = rd32(link)) {
        if (out != 0) wr8(out, 1);
        return n + jtnode::value.offset;
    }
    if (consult_parent && get(map, jtmap::parent) != 0)
        if (const u32 v = find(get(map, jtmap::parent), key, true)) return v;
    const u32 hook = get(map, jtmap::alloc_hook);
    const u32 n = hook != 0 ? gcall_addr(ctx, hook, jtnode::size) : gcall<entry::cxx_operator_new>(ctx, jtnode::size);
    // A pool that yields nothing stores nothing: the count stays as it was.
    if (n == 0) return 0;
    set(n, jtnode::key, key);
    set(n, jtnode::left, 0u);
    set(n, jtnode::right, 0u);
    wr32(link, n);
    set(map, jtmap::count, get(map, jtmap::count) + 1);
    if (out != 0) wr8(out, 0);
    return n + jtnode::value.offset;
}

// The empty link at the end of a walk down from `from` by `key` (left while the walked node's
// key is not below it).
u32 empty_link_below(u32 from, u32 key) {
    u32 n = from;
    LoopBound bound("join-time map walk", DEPTH_LIMIT);
    for (;;) {
        bound.step();
        const u32 link = n + (get(n, jtnode::key) >= key ? jtnode::left.offset : jtnode::right.offset);
        if (rd32(link) == 0) return link;
        n = rd32(link);
    }
}

u32 unlink(u32 map, u32 key) {
    const u32 link = link_of(map, key);
    const u32 n = rd32(link);
    if (n == 0) return 0;
    const u32 l = get(n, jtnode::left), r = get(n, jtnode::right);
    if (l == 0 || r == 0) {
        wr32(link, l != 0 ? l : r);
    } else if (get(map, jtmap::count) % 2 != 0) {
        wr32(link, l);
        wr32(empty_link_below(l, get(r, jtnode::key)), r);
    } else {
        wr32(link, r);
        wr32(empty_link_below(r, get(l, jtnode::key)), l);
    }
    set(map, jtmap::count, get(map, jtmap::count) - 1);
    set(n, jtnode::left, 0u);
    set(n, jtnode::right, 0u);
    return n;
}

void free_subtree(CpuContext& ctx, u32 map, u32 node) {
    if (const u32 l = get(node, jtnode::left)) free_subtree(ctx, map, l);
    if (const u32 r = get(node, jtnode::right)) free_subtree(ctx, map, r);
    node_free(ctx, map, node);
}

void append_in_order(u32 walk, u32 node) {
    if (const u32 l = get(node, jtnode::left)) append_in_order(walk, l);
    const u32 i = get(walk, jwalk::index);
    // The array was sized by the entry count: a tree holding more nodes than counted is damaged.
    if (i >= get(walk, jwalk::capacity)) runtime_fatal("join-time map: more nodes than its count");  // guard: loop
    wr32(get(walk, jwalk::nodes) + 4 * i, node);
    set(walk, jwalk::index, i + 1);
    if (const u32 r = get(node, jtnode::right)) append_in_order(walk, r);
}

void flush_removals(CpuContext& ctx, u32 map) {
    const u32 keys = get(map, jtmap::pending);
    if (keys == 0) return;
    for (u32 i = 0; i < get(map, jtmap::pending_count); ++i)
        if (const u32 n = unlink(map, rd32(keys + 4 * i))) node_free(ctx, map, n);
    gcall<entry::cxx_operator_delete_array>(ctx, keys);
    set(map, jtmap::pending_count, 0u);
    set(map, jtmap::pending, 0u);
}

void end_walk(CpuContext& ctx, u32 map) {
    const u32 w = get(map, jtmap::walking);
    if (w == 0) return;
    set(map, jtmap::walking, w - 1);
    if (w == 1) flush_removals(ctx, map);
}

void remove(CpuContext& ctx, u32 map, u32 id) {
    if (busy(map)) {
        if (get(map, jtmap::pending) == 0) {
            set(map, jtmap::pending, gcall<entry::cxx_operator_new_array>(ctx, 4 * get(map, jtmap::count)));
            set(map, jtmap::pending_count, 0u);
        }
        // The queue was sized from the entry count at the moment it was allocated, and that count
        // stays fixed during a walk; a request past that (the same id twice in one
        // walk) is dropped rather than written past the array's end.
        const u32 at = get(map, jtmap::pending_count);
        if (get(map, jtmap::pending) == 0 || at >= get(map, jtmap::count)) return;
        wr32(get(map, jtmap::pending) + 4 * at, id);
        set(map, jtmap::pending_count, at + 1);
        return;
    }
    if (const u32 n = unlink(map, id)) node_free(ctx, map, n);
}
}  // namespace

void join_time_map_free_tree(CpuContext& ctx, u32 map, u32 node) { free_subtree(ctx, map, node); }

// a0 map, a1 key, a2 out byte (or 0), a3 consult-parent byte; v0 the value's address, or 0.
GUEST_REGION(join_map_find_or_insert, 0x08BD3AF8, 0x08BD3B84, 0x08BD3BB0, 0x08BD3BCC) {
    switch (const join_map_find_or_insert_label at = GUEST_LABEL(join_map_find_or_insert)) {
    case join_map_find_or_insert_label::at_08BD3AF8:
        ctx.v0() = find_or_insert(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0);
        break;
    case join_map_find_or_insert_label::at_08BD3B84:
    case join_map_find_or_insert_label::at_08BD3BB0:
    case join_map_find_or_insert_label::at_08BD3BCC:  // nothing says what the registers hold there
        label_fatal(ctx, at);
    }
}
// a0 map, a1 key, a2 consult-parent byte; v0 the value's address, or 0.
GUEST_REGION(join_map_find, 0x08BD3DAC, 0x08BD3E04) {
    switch (const join_map_find_label at = GUEST_LABEL(join_map_find)) {
    case join_map_find_label::at_08BD3DAC: ctx.v0() = find(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0); break;
    case join_map_find_label::at_08BD3E04:  // nothing says what the registers hold there
        label_fatal(ctx, at);
    }
}
// a0 map, a1 key; v0 the node taken out, or 0.
GUEST_REGION(join_map_unlink, 0x08BD3C34, 0x08BD3C70, 0x08BD3CAC, 0x08BD3CB4, 0x08BD3CD8) {
    switch (const join_map_unlink_label at = GUEST_LABEL(join_map_unlink)) {
    case join_map_unlink_label::at_08BD3C34: ctx.v0() = unlink(ctx.a0(), ctx.a1()); break;
    case join_map_unlink_label::at_08BD3C70:
    case join_map_unlink_label::at_08BD3CAC:
    case join_map_unlink_label::at_08BD3CB4:
    case join_map_unlink_label::at_08BD3CD8:  // nothing says what the registers hold there
        label_fatal(ctx, at);
    }
}
// a0 map, a1 node: frees both subtrees, then the node.
GUEST_REGION(join_map_free_subtree, 0x08BD401C, 0x08BD4044, 0x08BD4054, 0x08BD4068) {
    switch (const join_map_free_subtree_label at = GUEST_LABEL(join_map_free_subtree)) {
    case join_map_free_subtree_label::at_08BD401C: free_subtree(ctx, ctx.a0(), ctx.a1()); break;
    case join_map_free_subtree_label::at_08BD4044:
    case join_map_free_subtree_label::at_08BD4054:
    case join_map_free_subtree_label::at_08BD4068:  // nothing says what the registers hold there
        label_fatal(ctx, at);
    }
}
// a0 walk record, a1 node: the subtree's nodes in ascending key order onto the walk's array.
GUEST_FUNCTION(join_map_append_in_order, 0x08BD40A8) { append_in_order(ctx.a0(), ctx.a1()); }
// a0 map: one walk fewer; the queued removals run once none is left.
GUEST_REGION(join_map_end_walk, 0x08BD411C, 0x08BD413C) {
    switch (const join_map_end_walk_label at = GUEST_LABEL(join_map_end_walk)) {
    case join_map_end_walk_label::at_08BD411C: end_walk(ctx, ctx.a0()); break;
    case join_map_end_walk_label::at_08BD413C:  // nothing says what the registers hold there
        label_fatal(ctx, at);
    }
}
// a0 map: carries out the queued removals in their order and drops the queue.
GUEST_REGION(join_map_flush_removals, 0x08BD4154, 0x08BD4184, 0x08BD41AC, 0x08BD41D0) {
    switch (const join_map_flush_removals_label at = GUEST_LABEL(join_map_flush_removals)) {
    case join_map_flush_removals_label::at_08BD4154: flush_removals(ctx, ctx.a0()); break;
    case join_map_flush_removals_label::at_08BD4184:
    case join_map_flush_removals_label::at_08BD41AC:
    case join_map_flush_removals_label::at_08BD41D0:  // nothing says what the registers hold there
        label_fatal(ctx, at);
    }
}

// The game start: the map's nodes come from the game flow's pool from now on.
GUEST_FUNCTION(spawner_pool_hooks_set, 0x08A082A8) {
    set(the_map(), jtmap::alloc_hook, guest_entry_address(entry::flow_pool_alloc));
    set(the_map(), jtmap::free_hook, guest_entry_address(entry::flow_pool_free));
}

// a0 id: notes the current game time as the id's join time (not while the map is walked).
GUEST_FUNCTION(peer_join_time_record, 0x08A082CC) {
    if (const u32 v = find_or_insert(ctx, the_map(), ctx.a0(), 0u, true)) wrf(v, entry::sync_time.get());
}

// a0 id: forgets the id's join time, or queues that while the map is walked.
GUEST_REGION(peer_join_time_remove, 0x08A08310, 0x08A08350, 0x08A0836C) {
    switch (const peer_join_time_remove_label at = GUEST_LABEL(peer_join_time_remove)) {
    case peer_join_time_remove_label::at_08A08310: remove(ctx, the_map(), ctx.a0()); break;
    case peer_join_time_remove_label::at_08A08350:
    case peer_join_time_remove_label::at_08A0836C:  // nothing says what the registers hold there
        label_fatal(ctx, at);
    }
}

// The session's end: every node and the queue go; the map is empty (a walk count is kept).
GUEST_REGION(spawner_classes_reset, 0x08A083CC, 0x08A08400, 0x08A0840C, 0x08A08420, 0x08A0842C) {
    switch (const spawner_classes_reset_label at = GUEST_LABEL(spawner_classes_reset)) {
    case spawner_classes_reset_label::at_08A083CC: {
        const u32 map = the_map();
        if (const u32 root = get(map, jtmap::root)) free_subtree(ctx, map, root);
        if (const u32 keys = get(map, jtmap::pending)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
        set(map, jtmap::pending_count, 0u);
        set(map, jtmap::root, 0u);
        set(map, jtmap::pending, 0u);
        set(map, jtmap::count, 0u);
        break;
    }
    case spawner_classes_reset_label::at_08A08400:
    case spawner_classes_reset_label::at_08A0840C:
    case spawner_classes_reset_label::at_08A08420:
    case spawner_classes_reset_label::at_08A0842C:  // nothing says what the registers hold there
        label_fatal(ctx, at);
    }
}

// The level's set-up: every stored join time becomes the image's reset time, in key order.
GUEST_REGION(spawner_reset, 0x08A08494, 0x08A084DC, 0x08A084FC, 0x08A08510, 0x08A08530, 0x08A08598, 0x08A085C0, 0x08A085E4) {
    switch (const spawner_reset_label at = GUEST_LABEL(spawner_reset)) {
    case spawner_reset_label::at_08A08494: {
        const u32 map = the_map();
        const u32 n = get(map, jtmap::count);
        if (n == 0) break;
        set(map, jtmap::walking, get(map, jtmap::walking) + 1);
        GuestFrame frame(ctx, jwalk::size);
        const u32 walk = frame.at(0);
        set(walk, jwalk::map, map);
        set(walk, jwalk::nodes, gcall<entry::cxx_operator_new_array>(ctx, 4 * n));
        set(walk, jwalk::capacity, get(walk, jwalk::nodes) != 0 ? n : 0u);
        set(walk, jwalk::index, 0u);
        set(walk, jwalk::owns, u8{1});
        if (get(walk, jwalk::nodes) != 0 && get(map, jtmap::root) != 0) append_in_order(walk, get(map, jtmap::root));
        for (u32 i = 0; i < get(walk, jwalk::index); ++i)
            set(rd32(get(walk, jwalk::nodes) + 4 * i), jtnode::value, entry::join_reset_time.get());
        if (get(walk, jwalk::nodes) != 0) gcall<entry::cxx_operator_delete_array>(ctx, get(walk, jwalk::nodes));
        end_walk(ctx, map);
        break;
    }
    case spawner_reset_label::at_08A084DC:
    case spawner_reset_label::at_08A084FC:
    case spawner_reset_label::at_08A08510:
    case spawner_reset_label::at_08A08530:
    case spawner_reset_label::at_08A08598:
    case spawner_reset_label::at_08A085C0:
    case spawner_reset_label::at_08A085E4:  // nothing says what the registers hold there
        label_fatal(ctx, at);
    }
}
