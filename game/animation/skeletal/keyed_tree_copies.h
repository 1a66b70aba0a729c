// The keyed-tree copies of the skeletal and animation classes: each value size has its own guest
// copies of the tree routines, all running the engine's tree algorithm (game/engine/keyed_tree.h)
// over the node layout of that size. These helpers are the bodies those copies share.
#pragma once
#include "game/toolkit/toolkit.h"

// Node layout for a V-byte value: the key word first, the value from +4, and the two child
// links right after the value (left at 4 + V, right at 8 + V).
constexpr u32 KTREE_VALUE = 4;
constexpr u32 ktree_left_link(u32 value_size) { return KTREE_VALUE + value_size; }
constexpr u32 ktree_node_size(u32 value_size) { return value_size + 12; }

// The value address of a node (0 for no node).
u32 ktree_value_of(u32 node);
// The value stored under `key`, or 0; with `fallback`, a miss goes on through the parent chain.
u32 ktree_find_value(u32 tree, u32 key, u32 value_size, bool fallback);
// A fresh node for `key` (value zero) and its value address; 0 when the key is there, the tree
// is held by a walk or the tree's allocation routine gave nothing.
u32 ktree_insert_value(CpuContext& ctx, u32 tree, u32 key, u32 value_size);
// Removes and releases the node of `key` (1), or 0 when absent. While the tree is held by a walk
// the key waits in the pending array instead and the answer is 1.
u32 ktree_remove_key(CpuContext& ctx, u32 tree, u32 key, u32 value_size);
// Releases every node of the subtree at `node` after both of its subtrees, each value first
// through `release_value` when given. The tree record (root, count) is left to the caller.
void ktree_clear_subtree(CpuContext& ctx, u32 tree, u32 node, u32 value_size, void (*release_value)(CpuContext&, u32));
// Calls routine(key, value) on each node of the subtree at `node`, each after both of its
// subtrees. The list is taken up front: the walk's owner holds the tree busy meanwhile.
void ktree_walk_every(CpuContext& ctx, u32 node, u32 routine, u32 value_size);
// As ktree_walk_every with routine(key, value, user); stops at the first zero answer (0), else
// answers what the routine said for the subtree's top node (1 for an empty subtree).
u32 ktree_walk_until_zero(CpuContext& ctx, u32 node, u32 routine, u32 user, u32 value_size);
