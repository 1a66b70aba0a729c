// The keyed table registry: a tree of 48-byte nodes, each holding a nested tree (a table of
// 12-byte values) that may continue its lookups in a parent table. The engine's scope events
// open, relink and remove tables and keep the current one in gobj_service_scope_entry; the sound
// system searches trees of the same layout. The shared tree instances of these node layouts are
// here as well.
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/entries.h"
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// Node layouts: key first, the value, then the left and right links.
constexpr u32 TABLE_NODE_SIZE = 48;   // value: a nested 36-byte tree header
constexpr u32 TABLE_NODE_LEFT = 40;
constexpr u32 VALUE_NODE_LEFT = 16;   // value: 12 bytes
constexpr u32 NODE_VALUE = 4;
constexpr u32 DEF_NODE_SIZE = 44;     // value: a 32-byte model definition
constexpr u32 DEF_NODE_LEFT = 36;

u32 registry() { return entry::gobj_service_scope_map; }

// The table stored under `key`, searching the parent chain of the registry too; 0 when none.
u32 table_find(u32 key) {
    const u32 node = tree_find(registry(), key, TABLE_NODE_LEFT, true);
    return node != 0 ? node + NODE_VALUE : 0u;
}

// Gives back every value node of a table and its removal buffer.
void table_destroy(CpuContext& ctx, u32 table) {
    std::vector<u32> nodes;
    tree_post_order(get(table, ktree::root), VALUE_NODE_LEFT, nodes);
    for (u32 n : nodes) tree_release(ctx, table, n);
    if (const u32 buf = get(table, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, buf);
}

// Post-order destruction of a subtree of table nodes, each with its nested table.
void table_nodes_destroy(CpuContext& ctx, u32 tree, u32 node) {
    std::vector<u32> nodes;
    tree_post_order(node, TABLE_NODE_LEFT, nodes);
    for (u32 n : nodes) {
        table_destroy(ctx, n + NODE_VALUE);
        tree_release(ctx, tree, n);
    }
}

void registry_clear(CpuContext& ctx) {
    const u32 r = registry();
    table_nodes_destroy(ctx, r, get(r, ktree::root));
    if (const u32 buf = get(r, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, buf);
    set(r, ktree::root, 0u);
    set(r, ktree::count, 0);
    set(r, ktree::deferred, 0u);
    set(r, ktree::deferred_count, 0);
}

void set_parent(u32 table, u32 parent_key) {
    const u32 r = registry();
    u32 node = tree_find(r, parent_key, TABLE_NODE_LEFT, false);
    if (node == 0 && get(r, ktree::parent) != 0) node = tree_find(get(r, ktree::parent), parent_key, TABLE_NODE_LEFT, true);
    if (node != 0) set(table, ktree::parent, node + NODE_VALUE);
}
}  // namespace

// Engine start-up: an earlier session's tables go when a current table is still set.
GUEST_FUNCTION(gobj_service_init, 0x08906CB4) {
    if (entry::gobj_service_scope_entry.get() != 0) gcall<entry::gobj_service_shutdown>(ctx);
}

// Engine shutdown: every table goes and there is no current table.
GUEST_FUNCTION(gobj_service_shutdown, 0x08906CE4) {
    registry_clear(ctx);
    entry::gobj_service_scope_entry.set(0u);
}

// a0 = table, a1 = parent key: the table continues its lookups in the parent's table when one is
// found (in the registry, else in the registry's own parent chain); otherwise the link stays.
GUEST_FUNCTION(table_set_parent, 0x08906E38) { set_parent(ctx.a0(), ctx.a1()); }

// a0 = key, a1 = parent key.
GUEST_FUNCTION(gobj_service_scope_slot2, 0x08906EB8) {
    const u32 key = ctx.a0(), parent_key = ctx.a1();
    if (const u32 t = table_find(key)) set_parent(t, parent_key);
}

// a0 = key, a1 = parent key; v0 = the key's table, made when absent, or 0 while the registry is
// walked. The engine's scope-open step passes only the key, so a1 is whatever its caller left
// there: a value that names no table leaves the new table without a parent.
GUEST_FUNCTION(gobj_service_scope_open, 0x08906F04) {
    const u32 key = ctx.a0(), parent_key = ctx.a1();
    const u32 r = registry();
    if (const u32 t = table_find(key)) {
        ctx.v0() = t;
        return;
    }
    u32 node = 0;
    if (!tree_busy(r)) node = tree_add(ctx, r, key, TABLE_NODE_SIZE, TABLE_NODE_LEFT);
    if (node == 0) {
        ctx.v0() = 0;
        return;
    }
    set_parent(node + NODE_VALUE, parent_key);
    ctx.v0() = node + NODE_VALUE;
}

// a0 = key; v0 = 1. While the registry is walked the removal waits in its buffer (keys it does
// not hold, or holds already waiting, are not recorded again, and the buffer grows as needed).
GUEST_FUNCTION(gobj_service_scope_close, 0x08907070) {
    const u32 key = ctx.a0();
    const u32 r = registry();
    const u32 t = table_find(key);
    if (t != 0 && t == entry::gobj_service_scope_entry.get()) entry::gobj_service_scope_entry.set(0u);
    if (!tree_busy(r)) {
        if (const u32 node = tree_unlink(r, key, TABLE_NODE_LEFT)) {
            table_destroy(ctx, node + NODE_VALUE);
            tree_release(ctx, r, node);
        }
    } else {
        tree_defer(ctx, r, key, TABLE_NODE_LEFT);
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION(table_registry_static_init, 0x08907294) { guest_fill(registry(), 0, ktree::size); }
GUEST_FUNCTION(table_registry_static_destroy, 0x089072B4) { registry_clear(ctx); }

// ---- Tree instances of these node layouts ---------------------------------------------------

// a0 = tree of table nodes, a1 = key; v0 = the unlinked node (links cleared) or 0.
GUEST_COPIES(keyed_tree_remove_v36, 0x08BBD864, 0x08BBD570) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), TABLE_NODE_LEFT); }

// a0 = tree header: every word and the busy byte cleared.
GUEST_COPIES(keyed_tree_reset, 0x08BBD94C, 0x08BBD658) { guest_fill(ctx.a0(), 0, ktree::size); }

// a0 = tree, a1 = subtree of value nodes: each node given back through the tree's release routine.
GUEST_FUNCTION(keyed_tree_destroy_v12, 0x08BBD974) {
    const u32 tree = ctx.a0();
    std::vector<u32> nodes;
    tree_post_order(ctx.a1(), VALUE_NODE_LEFT, nodes);
    for (u32 n : nodes) tree_release(ctx, tree, n);
}

// a0 = tree, a1 = key, a2 = byte, 1 to go on into the parents; v0 = the value's address or 0.
GUEST_FUNCTION(keyed_tree_find_v12, 0x08BBDA00) {
    const u32 node = tree_find(ctx.a0(), ctx.a1(), VALUE_NODE_LEFT, (ctx.a2() & 0xFF) != 0);
    ctx.v0() = node != 0 ? node + NODE_VALUE : 0u;
}

// a0 = tree, a1 = subtree of table nodes: each table emptied, then its node given back.
GUEST_FUNCTION(table_tree_destroy_v36, 0x08BBDA78) { table_nodes_destroy(ctx, ctx.a0(), ctx.a1()); }

// ---- The same layouts as the model components' scope registry uses them ---------------------

// a0 = tree of definition nodes, a1 = key, a2 = chunk reader; v0 = the new definition, or 0
// when the tree is walked or already holds the key (the new definition is then dropped again).
GUEST_FUNCTION(static_def_tree_insert, 0x08BBD410) {
    const u32 tree = ctx.a0(), key = ctx.a1(), reader = ctx.a2();
    if (tree_busy(tree)) {
        ctx.v0() = 0;
        return;
    }
    const u32 fn = get(tree, ktree::alloc_fn);
    const u32 node = fn != 0 ? gcall_addr(ctx, fn, DEF_NODE_SIZE) : gcall<entry::cxx_operator_new>(ctx, DEF_NODE_SIZE);
    wr32(node, key);
    wr32(node + DEF_NODE_LEFT, 0);
    wr32(node + DEF_NODE_LEFT + 4, 0);
    gcall<entry::static_model_def_construct>(ctx, node + NODE_VALUE, key, reader);
    LoopBound bound("definition tree insert", 0x1000000);
    u32 link = ktree::root.at(tree);
    for (u32 n = rd32(link); n != 0; n = rd32(link)) {
        bound.step();
        const u32 k = rd32(n);
        if (k == key) {
            gcall<entry::static_model_def_destroy>(ctx, node + NODE_VALUE);
            tree_release(ctx, tree, node);
            ctx.v0() = 0;
            return;
        }
        link = n + (key < k ? DEF_NODE_LEFT : DEF_NODE_LEFT + 4);
    }
    wr32(link, node);
    set(tree, ktree::count, get(tree, ktree::count) + 1);
    ctx.v0() = node + NODE_VALUE;
}

// a0 = tree, a1 = subtree of definition nodes: each definition destroyed, then its node given back.
GUEST_FUNCTION(static_def_tree_clear, 0x08BBD798) {
    const u32 tree = ctx.a0();
    std::vector<u32> nodes;
    tree_post_order(ctx.a1(), DEF_NODE_LEFT, nodes);
    for (u32 n : nodes) {
        gcall<entry::static_model_def_destroy>(ctx, n + NODE_VALUE);
        tree_release(ctx, tree, n);
    }
}

// a0 = scope registry, a1 = the subtree to free: every scope in it loses its definitions and
// its removal buffer before its node goes.
GUEST_FUNCTION(static_scope_tree_clear, 0x08BBD680) {
    const u32 tree = ctx.a0();
    std::vector<u32> nodes;
    tree_post_order(ctx.a1(), TABLE_NODE_LEFT, nodes);
    for (u32 n : nodes) {
        const u32 scope = n + NODE_VALUE;
        if (const u32 root = get(scope, ktree::root)) gcall<entry::static_def_tree_clear>(ctx, scope, root);
        if (const u32 buf = get(scope, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, buf);
        tree_release(ctx, tree, n);
    }
}
