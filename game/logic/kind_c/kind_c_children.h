// The child handling of the node kinds that run one child per state: a child of a given kind
// released when its state is left, every child given back when the node stops, a started child
// made when a state is entered, and the test whether the brain's tracker holds a target.
#pragma once
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/kind_c.h"

// The first direct child of `kind`, if there is one: detached, stopped with its sub-tree and
// given back to the node's brain.
void kind_c_release_child(CpuContext& ctx, u32 node, u32 kind);
// Every child detached and given back to the brain, first child first (none is stopped here).
void kind_c_release_children(CpuContext& ctx, u32 node);
// A started child of `kind` appended to the node; 0 when the brain gave none or it would not start.
inline u32 kind_c_spawn(CpuContext& ctx, u32 node, u32 kind) {
    return gcall<entry::node_spawn_child>(ctx, node, kind, 0u, 1u);
}
// True when the first child is missing, done or failed.
inline bool kind_c_child_over(u32 node) {
    const u32 c = get(node, logic_node::first_child);
    return c == 0 || node_has(c, logic_node::FLAG_ENDED);
}
// Whether the tracker of the node's brain has a current entry naming an object.
bool kind_c_brain_has_target(CpuContext& ctx, u32 node);
