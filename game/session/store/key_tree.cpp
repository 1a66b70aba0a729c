// The store's ordered id trees (16-byte nodes: key, value, left, right) on the engine's tree
// routines: removal with the parity rule, cursors that lock the tree while they list its nodes,
// removals and insertions that wait for the last cursor, and the teardown.
//
// A tree of ids made in rising (or falling) order is a list; every walk here keeps its pending
// nodes on the host heap, so no walk needs one host frame per level.
#include <vector>
#include "game/flow/save/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/session/store/store.h"
#include "game/text/entries.h"
#include "game/toolkit/scratch.h"

namespace {
// Insertions that waited while a tree was locked: {tree, keys (operator new[]), count, room}.
namespace kpending {
constexpr Field<u32, 0> tree;
constexpr Field<u32, 4> keys;
constexpr Field<u32, 8> count;
constexpr Field<u32, 12> room;
constexpr u32 size = 16;
static_assert(fields_fit(size, tree, keys, count, room));
constexpr u32 FIRST_ROOM = 16;
}  // namespace kpending

u32 tree_count(u32 tree) {
    const i32 n = get(tree, ktree::count);
    return n > 0 ? (u32)n : 0u;
}

void cursor_collect(u32 cursor, u32 top) {
    ScratchList<u32> listed;
    std::vector<u32>& nodes = *listed;
    tree_in_order(top, LINKS_V4, nodes);
    // The array was sized from the tree's count: the fill stops there whatever the links hold.
    const u32 array = get(cursor, kcursor::nodes), room = get(cursor, kcursor::count);
    for (const u32 node : nodes) {
        const u32 at = get(cursor, kcursor::index);
        if (at >= room) break;
        wr32(array + 4 * at, node);
        set(cursor, kcursor::index, at + 1);
    }
}

void flush_removals(CpuContext& ctx, u32 tree) {
    if (const u32 keys = get(tree, ktree::deferred)) {
        const i32 stored = get(tree, ktree::deferred_count);
        const u32 n = stored > 0 ? (u32)stored : 0u;
        for (u32 i = 0; i < n; ++i)
            if (const u32 node = gcall<entry::key_tree_remove>(ctx, tree, rd32(keys + 4 * i))) tree_release(ctx, tree, node);
        gcall<entry::cxx_operator_delete_array>(ctx, keys);
    }
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::deferred, 0u);
}

void drop_pending_inserts(CpuContext& ctx) {
    const u32 p = entry::key_tree_pending_inserts;
    if (const u32 keys = get(p, kpending::keys)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    for (u32 off = 0; off < kpending::size; off += 4) wr32(p + off, 0);
}

// The insertions that waited for this tree, once it takes them again.
void apply_pending_inserts(CpuContext& ctx, u32 tree) {
    const u32 p = entry::key_tree_pending_inserts;
    if (get(p, kpending::tree) != tree || tree_busy(tree)) return;
    const u32 keys = get(p, kpending::keys), n = get(p, kpending::count);
    for (u32 i = 0; i < n && keys != 0; ++i) key_tree_insert(ctx, tree, rd32(keys + 4 * i), 0);
    drop_pending_inserts(ctx);
}

void unlock(CpuContext& ctx, u32 tree) {
    const u32 locks = get(tree, ktree::busy_word);
    if (locks == 0) return;
    set(tree, ktree::busy_word, locks - 1);
    if (locks != 1) return;
    gcall<entry::key_tree_flush_removals>(ctx, tree);
    apply_pending_inserts(ctx, tree);
}

void cursor_finish(CpuContext& ctx, u32 cursor) {
    if (get(cursor, kcursor::active) == 0) return;
    if (const u32 nodes = get(cursor, kcursor::nodes)) gcall<entry::cxx_operator_delete_array>(ctx, nodes);
    set(cursor, kcursor::nodes, 0u);
    set(cursor, kcursor::index, 0u);
    // An empty tree was never locked by this cursor.
    const bool locked = get(cursor, kcursor::count) != 0;
    set(cursor, kcursor::count, 0u);
    if (locked) gcall<entry::key_tree_unlock>(ctx, get(cursor, kcursor::tree));
    set(cursor, kcursor::active, u8{0});
}
}  // namespace

u32 key_tree_value(CpuContext& ctx, u32 tree, u32 key, bool follow) {
    return gcall<entry::keyed_tree_find_w>(ctx, tree, key, follow ? 1u : 0u);
}

u32 key_tree_insert(CpuContext& ctx, u32 tree, u32 key, u32 value) {
    if (tree_busy(tree)) return 0;
    const u32 node = tree_add(ctx, tree, key, 16, LINKS_V4);
    if (node != 0) wr32(node + KNODE_VALUE, value);
    return node;
}

void key_cursor_begin(CpuContext& ctx, u32 cursor, u32 tree) {
    set(cursor, kcursor::tree, tree);
    gcall<entry::key_tree_cursor_begin>(ctx, cursor);
}

u32 key_cursor_next(CpuContext& ctx, u32 cursor) {
    const u32 at = get(cursor, kcursor::index);
    if (at < get(cursor, kcursor::count)) {
        set(cursor, kcursor::index, at + 1);
        return rd32(get(cursor, kcursor::nodes) + 4 * at);
    }
    cursor_finish(ctx, cursor);
    return 0;
}

void key_cursor_end(CpuContext& ctx, u32 cursor) { cursor_finish(ctx, cursor); }

void key_tree_clear(CpuContext& ctx, u32 tree) {
    if (const u32 root = get(tree, ktree::root)) gcall<entry::keyed_tree_destroy_subtree>(ctx, tree, root);
    if (const u32 keys = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::count, 0);
    set(tree, ktree::root, 0u);
    if (get(entry::key_tree_pending_inserts, kpending::tree) == tree) drop_pending_inserts(ctx);
}

// Keeps `key` for insertion once the last cursor over `tree` has ended (one tree at a time may
// wait; a key already waiting is kept once).
void key_tree_insert_later(CpuContext& ctx, u32 tree, u32 key) {
    const u32 p = entry::key_tree_pending_inserts;
    if (get(p, kpending::tree) != tree) {
        // Another tree's waiting keys go in now when it takes them, else they are dropped.
        if (const u32 other = get(p, kpending::tree)) apply_pending_inserts(ctx, other);
        drop_pending_inserts(ctx);
        set(p, kpending::tree, tree);
    }
    u32 keys = get(p, kpending::keys);
    const u32 n = keys != 0 ? get(p, kpending::count) : 0u, room = keys != 0 ? get(p, kpending::room) : 0u;
    for (u32 i = 0; i < n; ++i)
        if (rd32(keys + 4 * i) == key) return;
    if (n == room) {
        const u32 bigger_room = room == 0 ? kpending::FIRST_ROOM : 2 * room;
        const u32 bigger = gcall<entry::cxx_operator_new_array>(ctx, 4 * bigger_room);
        for (u32 i = 0; i < n; ++i) wr32(bigger + 4 * i, rd32(keys + 4 * i));
        if (keys != 0) gcall<entry::cxx_operator_delete_array>(ctx, keys);
        keys = bigger;
        set(p, kpending::keys, keys);
        set(p, kpending::room, bigger_room);
    }
    wr32(keys + 4 * n, key);
    set(p, kpending::count, n + 1);
}

// a0 tree, a1 key: v0 the unlinked node (both links cleared, not freed), or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(key_tree_remove) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_V4); }

// a0 cursor (its tree word set). Nothing happens to a cursor that is already active.
GUEST_FUNCTION_ENTRY_UNKNOWN(key_tree_cursor_begin) {
    const u32 cursor = ctx.a0();
    if (get(cursor, kcursor::active) != 0) return;
    const u32 tree = get(cursor, kcursor::tree);
    const u32 count = tree_count(tree);
    set(cursor, kcursor::index, 0u);
    set(cursor, kcursor::count, count);
    set(cursor, kcursor::nodes, 0u);
    if (count != 0) {
        set(tree, ktree::busy_word, get(tree, ktree::busy_word) + 1);
        set(cursor, kcursor::nodes, gcall<entry::cxx_operator_new_array>(ctx, 4 * count));
        if (const u32 root = get(tree, ktree::root)) gcall<entry::key_tree_collect>(ctx, cursor, root);
        set(cursor, kcursor::index, 0u);
    }
    set(cursor, kcursor::active, u8{1});
}

// a0 cursor, a1 subtree: its nodes in ascending key order from the cursor's index on.
GUEST_FUNCTION_ENTRY_UNKNOWN(key_tree_collect) { cursor_collect(ctx.a0(), ctx.a1()); }

// a0 tree: one cursor less; the last one lets the waiting removals (and insertions) happen.
GUEST_FUNCTION_ENTRY_UNKNOWN(key_tree_unlock) { unlock(ctx, ctx.a0()); }

// a0 tree: the waiting removals, each node freed through the tree's release hook.
GUEST_FUNCTION_ENTRY_UNKNOWN(key_tree_flush_removals) { flush_removals(ctx, ctx.a0()); }

// a0 tree, a1 key: v0 1 when the node went (or waits to go, while the tree is busy), else 0.
// A waiting removal of a key the tree does not hold is not kept, and the list of waiting keys
// grows as needed.
GUEST_FUNCTION_ENTRY_UNKNOWN(key_tree_erase) {
    const u32 tree = ctx.a0(), key = ctx.a1();
    if (tree_busy(tree)) {
        tree_defer(ctx, tree, key, LINKS_V4);
        ctx.v0() = 1;
        return;
    }
    const u32 node = gcall<entry::key_tree_remove>(ctx, tree, key);
    if (node != 0) tree_release(ctx, tree, node);
    ctx.v0() = node != 0 ? 1u : 0u;
}
