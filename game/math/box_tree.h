// The compressed box tree's ray walk for host callers that hold its arguments in host values
// (box_tree.cpp: the tree's layout and the walks).
#pragma once
#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"

// What `box_tree_raycast` does: the tree record at `tree`, the ray's origin and unit direction
// (three floats each at `origin` and `direction`), the best-distance word at `best` (the reach
// in; the leaf callback may shrink it), the guest callback handed each leaf number met nearest
// first, and the bank word the straight-up walk is handed.
void box_tree_ray(CpuContext& ctx, u32 tree, u32 origin, u32 direction, u32 best, u32 callback, u32 bank);

// A leaf handler of our own code: fn(env, leaf number).
struct BoxTreeLeaf {
    void (*fn)(void* env, u32 leaf);
    void* env;
};
// The same walk (the straight-up one included) for a caller whose leaf handler is its own host
// code and who keeps the best distance itself: `best` is read again after every leaf, which may
// lower it.
void box_tree_ray(Vec3 o, Vec3 d, u32 tree, const float& best, const BoxTreeLeaf& leaf);
