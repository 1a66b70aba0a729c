// Helpers that build handler trees of one-word values in guest memory: filing a handler the way
// the sequence system's tree insert does, and small trees made in place.
#pragma once
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/engine/keyed_tree.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/toolkit/toolkit.h"

namespace handler_tree_doubles {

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

namespace handler_tree_doubles {
// Gives `handler` one child record `child` (listed at `list`), of the class table `child_vt` whose
// camera query (+56) is `is_camera`, named by the text at `name`: what the selection by name hash
// looks through.
inline void put_named_child(u32 handler, u32 list, u32 child, u32 child_vt, u32 is_camera, u32 name) {
    set(handler, hnode::child_count, 1);
    set(handler, hnode::children, list);
    wr32(list, child);
    for (u32 off = 0; off < 0x40; off += 4) wr32(child_vt + off, 0u);
    wr32(child_vt + 0x38, is_camera);
    for (u32 off = 0; off < 0x20; off += 4) wr32(child + off, 0u);
    wr32(child, child_vt);
    wr32(child + 8, name);  // the name's text, the first word of its string record
}
}  // namespace handler_tree_doubles
