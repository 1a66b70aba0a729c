// Small helpers that the loaders and many other subsystems call by name: the typed array
// allocators, the releasers of owned node chains and of float curves, the id lookup through a
// virtual base, and the destructor of the animation controllers' item tree.
#include <vector>
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/resources/resources.h"
#include "runtime/core/log.h"

namespace {
// Any chain node: its third word owns the next node.
constexpr Field<u32, 8> CHAIN_NEXT;

// FloatCurve: the key-list holder, the table size and the table.
namespace fcurve {
constexpr Field<u32, 0> keys;
constexpr Field<u32, 8> values;
}  // namespace fcurve
// FloatKeyList: the first key of the chain.
constexpr Field<u32, 0> KEYLIST_FIRST;

namespace item_tree {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> root;
constexpr Field<u32, 8> owned;
constexpr Field<u32, 12> word;
constexpr Field<i32, 16> limit;
constexpr Field<u8, 20> flag;
constexpr u32 size = 24;
static_assert(fields_fit(size, vtable, root, owned, word, limit, flag));
}  // namespace item_tree
namespace item_node {
constexpr Field<u32, 0> items;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> capacity;
constexpr Field<u32, 16> first;
constexpr Field<u32, 20> second;
constexpr u32 size = 24;
static_assert(fields_fit(size, items, count, capacity, first, second));
}  // namespace item_node

// Far more nodes than any chain or tree the game builds; only a cyclic (corrupt) one gets there.
constexpr u32 RELEASE_NODE_LIMIT = 1u << 22;

// Releases the nodes behind `node`, the last first. The links are all read before anything is
// given back, as the game's recursion does.
void chain_free_after(CpuContext& ctx, u32 node) {
    std::vector<u32> behind;
    LoopBound bound("owned node chain", RELEASE_NODE_LIMIT);
    for (u32 n = get(node, CHAIN_NEXT); n != 0; n = get(n, CHAIN_NEXT)) {
        bound.step();
        behind.push_back(n);
    }
    for (auto it = behind.rbegin(); it != behind.rend(); ++it) gcall<entry::cxx_operator_delete>(ctx, *it);
}

void item_node_release(CpuContext& ctx, u32 node) {
    gcall<entry::cxx_operator_delete_array>(ctx, get(node, item_node::items));
    set(node, item_node::items, 0u);
    set(node, item_node::capacity, 0u);
    set(node, item_node::count, 0u);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// Post-order release of the subtree at `top`: first child's subtree, second child's, the node.
void item_nodes_free(CpuContext& ctx, u32 top) {
    std::vector<u32> pending{top}, order;
    LoopBound bound("item tree", RELEASE_NODE_LIMIT);
    while (!pending.empty()) {
        bound.step();
        const u32 n = pending.back();
        pending.pop_back();
        order.push_back(n);
        if (const u32 a = get(n, item_node::first)) pending.push_back(a);
        if (const u32 b = get(n, item_node::second)) pending.push_back(b);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) item_node_release(ctx, *it);
}

void item_tree_members_destroy(CpuContext& ctx, u32 tree) {
    set(tree, item_tree::vtable, entry::item_tree_vtable);
    if (const u32 root = get(tree, item_tree::root)) {
        if (const u32 a = get(root, item_node::first)) gcall<entry::item_tree_free_nodes>(ctx, a);
        if (const u32 b = get(root, item_node::second)) gcall<entry::item_tree_free_nodes>(ctx, b);
        item_node_release(ctx, root);
    }
    // The deleting destructor sits in the second slot of every polymorphic class's table.
    if (const u32 owned = get(tree, item_tree::owned)) gcall_virtual(ctx, owned, 0x04_vb);
}

void typed_array_entry(CpuContext& ctx, u32 element_size) {
    typed_array_alloc(ctx, ctx.a0(), ctx.a1(), element_size);
    ctx.v0() = 1;
}
}  // namespace

// a0 = address of the caller's pointer word, a1 = element count; v0 = 1.
GUEST_FUNCTION(array_alloc_vec3, 0x08B9EEE8) { typed_array_entry(ctx, 12); }
GUEST_FUNCTION(array_alloc_u16, 0x08B9EFB0) { typed_array_entry(ctx, 2); }
GUEST_FUNCTION(array_alloc_u32, 0x08BA06EC) { typed_array_entry(ctx, 4); }
GUEST_FUNCTION(array_alloc_u32_b, 0x08BA0840) { typed_array_entry(ctx, 4); }
GUEST_FUNCTION(array_alloc_u8, 0x08BA2DC4) { typed_array_entry(ctx, 1); }

// a0 = a chain node: releases every node behind it, the last one first; the node itself and its
// link stay as they are.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_free_tail) { chain_free_after(ctx, ctx.a0()); }

// a0 = a FloatCurve: releases its table, its key chain and the chain's holder (not the curve).
GUEST_FUNCTION_ENTRY_UNKNOWN(node_list_free) {
    const u32 curve = ctx.a0();
    gcall<entry::cxx_operator_delete_array>(ctx, get(curve, fcurve::values));
    const u32 holder = get(curve, fcurve::keys);
    if (holder == 0) return;
    if (const u32 first = get(holder, KEYLIST_FIRST)) {
        if (const u32 second = get(first, CHAIN_NEXT)) {
            gcall<entry::list_free_tail>(ctx, second);
            gcall<entry::cxx_operator_delete>(ctx, second);
        }
        gcall<entry::cxx_operator_delete>(ctx, first);
    }
    gcall<entry::cxx_operator_delete>(ctx, holder);
}

// a0 = IdHashTable, a1 = object id, a2 low byte = pass over objects being removed; v0 = the
// object (as filed in the table) whose id-carrying virtual base (the one whose offset the class
// table keeps 16 bytes before its address point) carries the id, or 0. Its callers search the
// soldier table, whose objects have two virtual bases and the id in the second.
GUEST_FUNCTION(id_table_find_anon2, 0x08B9F4A0) {
    ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, Flavour::id_vbase);
}

// a0 = ItemTree: the destructor's two entries (the second also gives the object back).
GUEST_FUNCTION_ENTRY_UNKNOWN(item_tree_destroy) { item_tree_members_destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(item_tree_delete) {
    const u32 tree = ctx.a0();
    item_tree_members_destroy(ctx, tree);
    gcall<entry::cxx_operator_delete>(ctx, tree);
}

// The item tree's class table: its plain destructor, then the deleting one.
GUEST_TABLE_SLOT(item_tree_vtable, 0x00, item_tree_destroy)
GUEST_TABLE_SLOT(item_tree_vtable, 0x04, item_tree_delete)

// a0 = ItemTreeNode: releases the subtree below and including it, children first.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_tree_free_nodes) { item_nodes_free(ctx, ctx.a0()); }
