// The keyed bank registry (loaded content sets with their bank slots) and its listener
// registry, told of every removal.
#include "game/engine/bank_slot.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 banks_reg = entry::bank_registry;
constexpr u32 listeners_reg = entry::listener_registry;
constexpr u32 BANK_NODE_SIZE = 32;      // key, BankSlot, left, right
constexpr u32 LISTENER_NODE_SIZE = 16;  // key, listener, left, right
constexpr u32 SLOT = 4;
constexpr u32 LISTENER = 4;
constexpr u32 LISTENER_KEY = 16;        // a listener's own key word

// The walk over the listeners during a removal, on the guest stack.
namespace rwalk {
constexpr Field<u32, 0> registry;
constexpr Field<u32, 4> array;
constexpr Field<u32, 8> count;
constexpr Field<u32, 12> index;
constexpr Field<u32, 16> active;
constexpr u32 size = 20;
static_assert(fields_fit(size, registry, array, count, index, active));
}  // namespace rwalk

void free_subtree(CpuContext& ctx, u32 reg, u32 subtree, u32 left, bool bank_slots) {
    std::vector<u32> nodes;
    tree_post_order(subtree, left, nodes);
    for (u32 n : nodes) {
        if (bank_slots) gcall<entry::bank_slot_clear>(ctx, n + SLOT);
        tree_release(ctx, reg, n);
    }
}

void empty_registry(CpuContext& ctx, u32 reg, u32 left, bool bank_slots) {
    free_subtree(ctx, reg, get(reg, ktree::root), left, bank_slots);
    if (const u32 arr = get(reg, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(reg, ktree::deferred_count, 0);
    set(reg, ktree::count, 0);
    set(reg, ktree::root, 0u);
    set(reg, ktree::deferred, 0u);
}
}  // namespace

GUEST_FUNCTION(registry_tree_take32, 0x08BA3EF8) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_V20); }
GUEST_COPIES(registry_tree_take16, 0x08BA3FE0, 0x08BC386C, 0x08BC3954, 0x08BC3A3C) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_V4); }

// a0 record, a1 subtree: bank nodes clear their slot before they go.
GUEST_FUNCTION(registry_tree_free32, 0x08BA40C8) { free_subtree(ctx, ctx.a0(), ctx.a1(), LINKS_V20, true); }
GUEST_COPIES(registry_tree_free16, 0x08BA4170, 0x08BC30F8, 0x08BC3214, 0x08BC3330) { free_subtree(ctx, ctx.a0(), ctx.a1(), LINKS_V4, false); }

// a0 walk record, a1 subtree: appends the nodes in ascending key order, never past the
// walk's count.
GUEST_COPIES(registry_tree_collect16, 0x08BA41FC, 0x08BC344C, 0x08BC34F8, 0x08BC35A4) {
    const u32 w = ctx.a0();
    std::vector<u32> nodes;
    tree_in_order(ctx.a1(), LINKS_V4, nodes);
    u32 at = get(w, rwalk::index);
    const u32 n = get(w, rwalk::count), arr = get(w, rwalk::array);
    for (u32 node : nodes) {
        if (at >= n) break;
        wr32(arr + 4 * at++, node);
    }
    set(w, rwalk::index, at);
}

// a0 record: carries out the listener removals that waited.
GUEST_COPIES(registry_flush_pending16, 0x08BA42A8, 0x08BC3650, 0x08BC3704, 0x08BC37B8) { keyed_tree_apply_deferred(ctx, ctx.a0(), LINKS_V4, nullptr); }

// a0 record: one walk fewer; the last one lets the waiting removals happen.
GUEST_COPIES(registry_walk_end, 0x08BA4270, 0x08BC34C0, 0x08BC356C, 0x08BC3618) {
    const u32 reg = ctx.a0();
    const u32 depth = get(reg, ktree::busy_word);
    if (depth == 0) return;
    set(reg, ktree::busy_word, depth - 1);
    if (depth == 1) gcall<entry::registry_flush_pending16>(ctx, reg);
}

// a0 key, a1 name or 0, a2 bank -> v0 1 when a new entry was added.
GUEST_FUNCTION(keyed_registry_insert, 0x088464B4) {
    const u32 key = ctx.a0(), name = ctx.a1(), bank = ctx.a2();
    ctx.v0() = 0;
    if (tree_busy(banks_reg)) return;
    const u32 node = tree_add(ctx, banks_reg, key, BANK_NODE_SIZE, LINKS_V20);
    if (node == 0) return;
    set(node + SLOT, bslot::bank, -1);
    entry::bank_registry_last_key.set(key);
    gcall<entry::bank_slot_assign>(ctx, node + SLOT, key, name, bank);
    ctx.v0() = 1;
}

GUEST_FUNCTION(keyed_registry_preinit, 0x08846300) {
    gcall<entry::keyed_registry_insert>(ctx, entry::keyed_registry_first_key.get(), entry::keyed_registry_first_name.get(), 1u);
}

// a0 key: the entry goes (its bank's ids with it) and every listener hears of the key, also
// when no entry had it.
GUEST_FUNCTION(keyed_registry_remove, 0x0884661C) {
    const u32 key = ctx.a0();
    if (tree_busy(banks_reg)) {
        tree_defer(ctx, banks_reg, key, LINKS_V20);
    } else if (const u32 node = tree_unlink(banks_reg, key, LINKS_V20)) {
        gcall<entry::bank_slot_clear>(ctx, node + SLOT);
        tree_release(ctx, banks_reg, node);
    }
    const i32 count = get(listeners_reg, ktree::count);
    const u32 n = count > 0 ? (u32)count : 0u;
    GuestFrame frame(ctx, rwalk::size);
    const u32 w = frame.base();
    for (u32 off = 0; off < rwalk::size; off += 4) wr32(w + off, 0);
    set(w, rwalk::registry, listeners_reg);
    set(w, rwalk::count, n);
    if (n > 0) {
        set(listeners_reg, ktree::busy_word, get(listeners_reg, ktree::busy_word) + 1);
        set(w, rwalk::array, gcall<entry::cxx_operator_new_array>(ctx, n * 4u));
        gcall<entry::registry_tree_collect16>(ctx, w, get(listeners_reg, ktree::root));
    }
    set(w, rwalk::active, 1);
    const u32 filled = get(w, rwalk::index);
    for (u32 i = 0; i < filled; ++i) {
        const u32 node = rd32(get(w, rwalk::array) + 4 * i);
        const u32 listener = node != 0 ? rd32(node + LISTENER) : 0u;
        if (listener != 0) gcall_virtual(ctx, listener, 0xC_vb, key);
    }
    if (n > 0) {
        gcall<entry::cxx_operator_delete_array>(ctx, get(w, rwalk::array));
        for (u32 off = 0; off < rwalk::size; off += 4) wr32(w + off, 0);
        gcall<entry::registry_walk_end>(ctx, listeners_reg);
    }
}

// a0 listener -> v0 1 when added (refused during a walk or for a key already present).
GUEST_FUNCTION(bank_listener_add, 0x08846920) {
    const u32 listener = ctx.a0();
    ctx.v0() = 0;
    if (tree_busy(listeners_reg)) return;
    const u32 node = tree_add(ctx, listeners_reg, rd32(listener + LISTENER_KEY), LISTENER_NODE_SIZE, LINKS_V4);
    if (node == 0) return;
    wr32(node + LISTENER, listener);
    ctx.v0() = 1;
}

// a0 listener -> v0 1 when removed or left for the end of the walk, 0 when absent.
GUEST_FUNCTION(bank_listener_remove, 0x08846A28) {
    const u32 key = rd32(ctx.a0() + LISTENER_KEY);
    if (tree_busy(listeners_reg)) {
        tree_defer(ctx, listeners_reg, key, LINKS_V4);
        ctx.v0() = 1;
        return;
    }
    const u32 node = tree_unlink(listeners_reg, key, LINKS_V4);
    if (node != 0) tree_release(ctx, listeners_reg, node);
    ctx.v0() = node != 0 ? 1u : 0u;
}

GUEST_FUNCTION(keyed_registry_shutdown, 0x0884632C) {
    empty_registry(ctx, banks_reg, LINKS_V20, true);
    empty_registry(ctx, listeners_reg, LINKS_V4, false);
}

GUEST_STATIC_INIT(keyed_registry_statics, 0x08846AE8, 0x08846C30, 0x08846C50) {
    if (construct) {
        for (u32 off = 0; off < ktree::size; off += 4) {
            wr32(banks_reg + off, 0);
            wr32(listeners_reg + off, 0);
        }
        return;
    }
    empty_registry(ctx, banks_reg, LINKS_V20, true);
    empty_registry(ctx, listeners_reg, LINKS_V4, false);
}
