// Doubles for the keyed-tree services of the handler tables (not built yet) over trees of
// one-word values in guest memory, and a helper that files a handler in a tree the way those
// services do. The walks hold the tree busy, visit each node after both of its subtrees and carry
// out the removals that waited meanwhile.
#pragma once
#include <utility>
#include <vector>
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/engine/keyed_tree.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/toolkit/toolkit.h"

namespace handler_tree_doubles {

// a0 tree, a1 key, a2 follow the parents: the value's address or 0.
inline void find_e(CpuContext& c, u32) { c.v0() = ktree_find_value(c.a0(), c.a1(), 4, c.a2() != 0); }
// a0 tree, a1 key, a2 address of the value: the stored value's address, 0 when busy or present.
inline void insert(CpuContext& c, u32) {
    const u32 value = rd32(c.a2());
    const u32 at = ktree_insert_value(c, c.a0(), c.a1(), 4);
    if (at != 0) wr32(at, value);
    c.v0() = at;
}
// a0 tree, a1 key: 1 removed or queued, 0 absent.
inline void erase(CpuContext& c, u32) { c.v0() = ktree_remove_key(c, c.a0(), c.a1(), 4); }

inline void walk_tree(CpuContext& c, u32 tree, u32 left, u32 routine, bool with_user, u32 user) {
    const u8 was = get(tree, ktree::busy_flag);
    set(tree, ktree::busy_flag, (u8)1);
    std::vector<u32> nodes;
    tree_post_order(get(tree, ktree::root), left, nodes);
    for (u32 n : nodes) {
        const u32 answer = with_user ? gcall_addr(c, routine, rd32(n), n + 4, user) : gcall_addr(c, routine, rd32(n), n + 4);
        if (with_user && answer == 0) break;
    }
    set(tree, ktree::busy_flag, was);
    if (was == 0) keyed_tree_apply_deferred(c, tree, left, nullptr);
}
// a0 tree, a1 routine(key, value address), a2 also walk the parents.
inline void walk_all(CpuContext& c, u32) {
    const u32 tree = c.a0(), routine = c.a1(), parents = c.a2();
    for (u32 t = tree; t != 0; t = parents != 0 ? get(t, ktree::parent) : 0u) walk_tree(c, t, LINKS_V4, routine, false, 0);
}
// a0 tree, a1 routine(key, value address, user) stopping at 0, a2 user.
inline void walk(CpuContext& c, u32) { walk_tree(c, c.a0(), LINKS_V4, c.a1(), true, c.a2()); }
// a0 tree, a1 top node: frees the subtree.
inline void free_nodes(CpuContext& c, u32) { ktree_clear_subtree(c, c.a0(), c.a1(), 4, nullptr); }
inline void free_nodes_v144(CpuContext& c, u32) { ktree_clear_subtree(c, c.a0(), c.a1(), hctx::size, nullptr); }

// The services above at their entries, for a fixture to register.
inline std::vector<std::pair<u32, GuestFn>> services() {
    return {{entry::keyed_tree_find_e_h, find_e},         {entry::keyed_tree_insert_h, insert},
            {entry::keyed_tree_erase_h, erase},           {entry::keyed_tree_walk_all, walk_all},
            {entry::keyed_tree_walk, walk},               {entry::keyed_tree_free_nodes_h, free_nodes},
            {entry::keyed_tree_free_nodes_v144, free_nodes_v144}};
}

// Files `value` under `key` in `tree` (an insert of the handler tables' tree service).
inline u32 file(CpuContext& c, u32 tree, u32 key, u32 value) {
    const u32 at = ktree_insert_value(c, tree, key, 4);
    if (at != 0) wr32(at, value);
    return at;
}

}  // namespace handler_tree_doubles

namespace handler_tree_doubles {
// A tree at `tree` of one node at `node` holding `value` under `key`, made in place without the
// heap (the tree a handler context's named set would be).
inline void put_one_node_tree(u32 tree, u32 node, u32 key, u32 value) {
    for (u32 off = 0; off < ktree::size; off += 4) wr32(tree + off, 0u);
    set(tree, ktree::root, node);
    set(tree, ktree::count, 1);
    wr32(node, key);
    wr32(node + 4, value);
    wr32(node + 8, 0u);
    wr32(node + 12, 0u);
}
inline void put_empty_tree(u32 tree) {
    for (u32 off = 0; off < ktree::size; off += 4) wr32(tree + off, 0u);
}
}  // namespace handler_tree_doubles

namespace handler_tree_doubles {
// A one-node tree at `tree` (node at `node`, key `key`) naming `handler`, whose one child record
// `child` (listed at `list`) carries `id`: what the search by id walks.
inline void put_one_child_handler(u32 tree, u32 node, u32 key, u32 handler, u32 list, u32 child, u32 id) {
    put_one_node_tree(tree, node, key, handler);
    set(handler, hnode::child_count, 1);
    set(handler, hnode::children, list);
    wr32(list, child);
    set(child, handler_child_id, id);
}
}  // namespace handler_tree_doubles
