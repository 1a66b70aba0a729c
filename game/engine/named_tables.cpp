// The global table of named values: group hash -> NamedGroup, item hash -> value, plus the
// guest entries of the tree operations it is built on.
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace ngroup {
constexpr Field<i32, 0> capacity;
constexpr Field<u32, 4> values;
constexpr Field<u32, 8> data;
constexpr Field<u32, 12> items;  // IndexTree: item hash -> value slot
constexpr u32 size = 16;
static_assert(fields_fit(size, capacity, values, data, items));
}  // namespace ngroup

namespace itree {
constexpr Field<u32, 0> root;
constexpr Field<u32, 4> pool;      // IndexPool that numbers new nodes, 0 = none
constexpr Field<i32, 8> counter;   // nodes made so far
constexpr Field<u32, 12> reserved; // 0x7FFFFFFF at creation
constexpr Field<u32, 16> alloc_fn;
constexpr Field<u32, 20> release_fn;
constexpr u32 size = 24;
static_assert(fields_fit(size, root, pool, counter, reserved, alloc_fn, release_fn));
constexpr u32 NODE_SIZE = 16;  // key, index, left, right
constexpr u32 INDEX = 4;
}  // namespace itree

constexpr u32 NAMED_NODE_SIZE = 16;
constexpr u32 VALUE = 4;  // a KeyedTree node's value starts after its key
const u32 table = entry::named_table;

// The IndexTree search and insert; returns true when the key was there. `index` receives the
// node's index unless the key is absent and nothing was made.
bool index_tree_lookup(CpuContext& ctx, u32 tree, u32 key, bool create, i32& index) {
    LoopBound bound("index tree search", 1u << 22);
    u32 link = itree::root.at(tree);
    for (u32 n = rd32(link); n != 0; n = rd32(link)) {
        bound.step();
        const u32 k = rd32(n);
        if (k == key) {
            index = (i32)rd32(n + itree::INDEX);
            return true;
        }
        link = n + (key < k ? LINKS_V4 : LINKS_V4 + 4);
    }
    if (!create) return false;
    const u32 fn = get(tree, itree::alloc_fn);
    const u32 node = fn != 0 ? gcall_addr(ctx, fn, itree::NODE_SIZE) : gcall<entry::cxx_operator_new>(ctx, itree::NODE_SIZE);
    if (node == 0) return false;  // an installed allocator failed: nothing is added
    const i32 counter = get(tree, itree::counter);
    wr32(node, key);
    wr32(node + itree::INDEX, (u32)counter);
    wr32(node + LINKS_V4, 0);
    wr32(node + LINKS_V4 + 4, 0);
    set(tree, itree::counter, counter + 1);
    wr32(link, node);
    if (const u32 pool = get(tree, itree::pool)) wr32(node + itree::INDEX, (u32)index_pool_take(pool));
    index = (i32)rd32(node + itree::INDEX);
    return false;
}

void index_tree_release_all(CpuContext& ctx, u32 tree, u32 subtree) {
    std::vector<u32> nodes;
    tree_post_order(subtree, LINKS_V4, nodes);
    for (u32 n : nodes) tree_release(ctx, tree, n, itree::release_fn.offset);
}

void keyed_release_all(CpuContext& ctx, u32 tree, u32 subtree) {
    std::vector<u32> nodes;
    tree_post_order(subtree, LINKS_V4, nodes);
    for (u32 n : nodes) tree_release(ctx, tree, n);
}

u32 find_group(u32 hash) {
    const u32 node = tree_find(table, hash, LINKS_V4, true);
    return node == 0 ? 0u : rd32(node + VALUE);
}

u32 group_value_at(u32 group, u32 slot) {
    if (get(group, ngroup::items) == 0 || get(group, ngroup::values) == 0) return 0;
    if (slot >= (u32)get(group, ngroup::capacity)) return 0;
    return rd32(get(group, ngroup::values) + 4 * slot);
}

void destroy_group_record(CpuContext& ctx, u32 group) {
    gcall<entry::named_group_destroy>(ctx, group);
    gcall<entry::cxx_operator_delete>(ctx, group);
}
}  // namespace

// ---- Tree entries (16-byte nodes) ----------------------------------------------------------
// a0 tree, a1 key, a2 follow the parent chain (u8) -> v0 value address or 0.
GUEST_COPIES(keyed_tree_find_e, 0x08BA4844, 0x08BDF4C4) {
    const u32 node = tree_find(ctx.a0(), ctx.a1(), LINKS_V4, (ctx.a2() & 0xFF) != 0);
    ctx.v0() = node == 0 ? 0u : node + VALUE;
}

// Unlinks key a1 from tree a0; v0 = the node (caller frees it) or 0.
GUEST_FUNCTION(keyed_tree_remove, 0x08BA439C) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_V4); }

// a0 tree (unused), a1 subtree, a2 function(key, value address), post-order.
GUEST_FUNCTION(keyed_tree_for_each, 0x08BA4734) {
    const u32 fn = ctx.a2();
    std::vector<u32> nodes;
    tree_post_order(ctx.a1(), LINKS_V4, nodes);
    for (u32 n : nodes) gcall_addr(ctx, fn, rd32(n), n + VALUE);
}

// a0 tree, a1 subtree: every node goes back through the tree's release function.
GUEST_COPIES(keyed_tree_free_nodes, 0x08BA47B8, 0x08BDF180) { keyed_release_all(ctx, ctx.a0(), ctx.a1()); }

// Looks key a1 up in index tree a0, adding it when a2's low byte asks; the index goes to the word
// at a3, and v0 tells whether the key existed before.
GUEST_FUNCTION(index_tree_find_or_insert, 0x08BA4484) {
    const u32 result = ctx.a3();
    i32 index = (i32)rd32(result);  // stays as it was when nothing is found or made
    const bool found = index_tree_lookup(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFF) != 0, index);
    if (found || (ctx.a2() & 0xFF) != 0) wr32(result, (u32)index);
    ctx.v0() = found ? 1u : 0u;
}

GUEST_FUNCTION(index_tree_free_nodes, 0x08BA46A8) { index_tree_release_all(ctx, ctx.a0(), ctx.a1()); }

// ---- Groups --------------------------------------------------------------------------------
// a0 group, a1 capacity, a2 data size.
GUEST_FUNCTION(named_group_init, 0x0884A2F0) {
    const u32 group = ctx.a0();
    const i32 capacity = (i32)ctx.a1();
    const u32 data_size = ctx.a2();
    set(group, ngroup::capacity, capacity);
    const u32 words = capacity > 0 ? (u32)capacity : 0u;
    const u32 values = gcall<entry::cxx_operator_new_array>(ctx, words * 4u);
    set(group, ngroup::values, values);
    const u32 tree = gcall<entry::cxx_operator_new>(ctx, itree::size);
    set(tree, itree::root, 0u);
    set(tree, itree::pool, 0u);
    set(tree, itree::counter, 0);
    set(tree, itree::reserved, 0x7FFFFFFFu);
    set(tree, itree::alloc_fn, 0u);
    set(tree, itree::release_fn, 0u);
    set(group, ngroup::items, tree);
    for (u32 i = 0; i < words; ++i) wr32(values + 4 * i, 0);
    set(group, ngroup::data, gcall<entry::cxx_operator_new_array>(ctx, data_size));
}

// a0 group: frees the data block, the values and the item tree (not the record).
GUEST_FUNCTION(named_group_destroy, 0x0884A384) {
    const u32 group = ctx.a0();
    if (const u32 data = get(group, ngroup::data)) gcall<entry::cxx_operator_delete_array>(ctx, data);
    if (const u32 values = get(group, ngroup::values)) gcall<entry::cxx_operator_delete_array>(ctx, values);
    const u32 tree = get(group, ngroup::items);
    if (tree == 0) return;
    if (const u32 root = get(tree, itree::root)) index_tree_release_all(ctx, tree, root);
    if (const u32 pool = get(tree, itree::pool)) {
        if (const u32 release = get(tree, itree::release_fn)) {
            gcall_virtual(ctx, pool, 0x0_vb);
            gcall_addr(ctx, release, pool);
        } else {
            gcall_virtual(ctx, pool, 0x4_vb);
        }
    }
    gcall<entry::cxx_operator_delete>(ctx, tree);
}

// Shutdown-walk callback: a1 points at a node's value, the group to destroy.
GUEST_FUNCTION(named_group_destroy_slot, 0x0884A2B0) {
    if (const u32 group = rd32(ctx.a1())) destroy_group_record(ctx, group);
}

// a0 group, a1 item hash, a2 value. The first value set for an item stays; items beyond the
// capacity are dropped.
GUEST_FUNCTION(named_group_set_value, 0x0884A44C) {
    const u32 group = ctx.a0(), item = ctx.a1(), value = ctx.a2();
    const u32 tree = get(group, ngroup::items), values = get(group, ngroup::values);
    if (tree == 0 || values == 0) return;
    const i32 capacity = get(group, ngroup::capacity);
    if (get(tree, itree::counter) >= capacity) return;
    i32 slot = -1;
    if (index_tree_lookup(ctx, tree, item, true, slot)) return;
    // A slot from a pool could lie outside the values array: such a value is not stored.
    if (slot >= 0 && slot < capacity) wr32(values + 4u * (u32)slot, value);
}

// Value of item hash a1 in group a0 (0 when absent).
GUEST_FUNCTION(named_group_find_value, 0x0884A4CC) {
    const u32 group = ctx.a0(), item = ctx.a1();
    ctx.v0() = 0;
    const u32 tree = get(group, ngroup::items), values = get(group, ngroup::values);
    if (item == 0 || tree == 0 || values == 0) return;
    i32 slot = -1;
    if (index_tree_lookup(ctx, tree, item, false, slot)) ctx.v0() = rd32(values + 4u * (u32)slot);
}

// a0 group, a1 slot -> v0 value or 0.
GUEST_FUNCTION(named_group_value_at, 0x0884A540) { ctx.v0() = group_value_at(ctx.a0(), ctx.a1()); }

// ---- The table -----------------------------------------------------------------------------
// Value of item a1 in the group with hash a0 (0 when either is missing).
GUEST_FUNCTION(named_table_lookup, 0x0884A0A0) {
    const u32 group_hash = ctx.a0(), item = ctx.a1();
    ctx.v0() = 0;
    if (item == 0) return;
    const u32 group = find_group(group_hash);
    if (group == 0) return;
    gcall<entry::named_group_find_value>(ctx, group, item);
}

GUEST_FUNCTION(named_table_find_group, 0x0884A16C) { ctx.v0() = find_group(ctx.a0()); }

// a0 group hash, a1 slot -> v0 value or 0.
GUEST_FUNCTION(named_table_value_at, 0x0884A108) {
    const u32 group = find_group(ctx.a0());
    ctx.v0() = group == 0 ? 0u : group_value_at(group, ctx.a1());
}

// a0 group hash, a1 capacity, a2 data size -> v0 the new group or 0. A group of the same hash
// is replaced in its node.
GUEST_FUNCTION(named_table_add_group, 0x08849ED0) {
    const u32 hash = ctx.a0(), capacity = ctx.a1(), data_size = ctx.a2();
    ctx.v0() = 0;
    if (capacity == 0) return;
    u32 node = tree_find(table, hash, LINKS_V4, true);
    if (node != 0) {
        if (const u32 old = rd32(node + VALUE)) destroy_group_record(ctx, old);
        wr32(node + VALUE, 0);
    } else {
        if (tree_busy(table)) return;
        node = tree_add(ctx, table, hash, NAMED_NODE_SIZE, LINKS_V4);
        if (node == 0) return;
    }
    const u32 group = gcall<entry::cxx_operator_new>(ctx, ngroup::size);
    gcall<entry::named_group_init>(ctx, group, capacity, data_size);
    wr32(node + VALUE, group);
    ctx.v0() = group;
}

// a0 group hash. While the table is busy the node waits for removal; its value word is cleared
// at once so that no lookup hands out the destroyed group meanwhile.
GUEST_FUNCTION(named_table_remove_group, 0x0884A1B0) {
    const u32 hash = ctx.a0();
    const u32 node = tree_find(table, hash, LINKS_V4, true);
    if (node == 0) return;
    if (const u32 group = rd32(node + VALUE)) destroy_group_record(ctx, group);
    if (tree_busy(table)) {
        wr32(node + VALUE, 0);
        tree_defer(ctx, table, hash, LINKS_V4);
        return;
    }
    if (const u32 gone = tree_unlink(table, hash, LINKS_V4)) tree_release(ctx, table, gone);
}

namespace {
// Removes the keys that waited while the table was busy, then drops the array. The array and its
// count are read again at every step: a release that removes another key while the tree is
// still held adds to the array (which may move as it grows), and that key goes in this pass too.
void apply_deferred(CpuContext& ctx, u32 tree, u32 left, void (*before_release)(CpuContext&, u32)) {
    LoopBound bound("tree removals", 1u << 24);
    for (i32 i = 0; get(tree, ktree::deferred) != 0 && i < get(tree, ktree::deferred_count); ++i) {
        bound.step();
        const u32 node = tree_unlink(tree, rd32(get(tree, ktree::deferred) + 4u * (u32)i), left);
        if (node == 0) continue;
        if (before_release) before_release(ctx, node);
        tree_release(ctx, tree, node);
    }
    if (const u32 arr = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
}
}  // namespace

void keyed_tree_apply_deferred(CpuContext& ctx, u32 tree, u32 left, void (*before_release)(CpuContext&, u32)) {
    apply_deferred(ctx, tree, left, before_release);
}

// Empties the named table: every group destroyed, every node released.
GUEST_FUNCTION(engine_trees_shutdown, 0x08849D08) {
    set(table, ktree::busy_flag, 1);
    if (const u32 root = get(table, ktree::root)) {
        std::vector<u32> nodes;
        tree_post_order(root, LINKS_V4, nodes);
        for (u32 n : nodes) gcall<entry::named_group_destroy_slot>(ctx, rd32(n), n + VALUE);
    }
    apply_deferred(ctx, table, LINKS_V4, nullptr);
    set(table, ktree::busy_flag, 0);
    keyed_release_all(ctx, table, get(table, ktree::root));
    set(table, ktree::root, 0u);
    set(table, ktree::deferred, 0u);
    set(table, ktree::deferred_count, 0);
    set(table, ktree::count, 0);
}

GUEST_STATIC_INIT(named_table_statics, 0x0884A578, 0x0884A630, 0x0884A650) {
    if (construct) {
        for (u32 off = 0; off < ktree::size; off += 4) wr32(table + off, 0);
        return;
    }
    if (const u32 root = get(table, ktree::root)) {
        keyed_release_all(ctx, table, root);
        set(table, ktree::root, 0u);
        set(table, ktree::count, 0);
    }
    if (const u32 arr = get(table, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(table, ktree::deferred, 0u);
    set(table, ktree::deferred_count, 0);
}
