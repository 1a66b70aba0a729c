// The game-object files' copy of the keyed-tree node walk (one-word values) and the callback
// entry that hands each visited entry to the ray test of the bounding boxes.
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 VALUE_SIZE = 4;
}  // namespace

// a0 tree (not read), a1 node (not 0), a2 callback (key, value address, user), a3 user; v0 0
// once a callback answers 0, else the answer for the given node itself. Children first (the
// +8 one, then the +12 one), each node after both of its subtrees; the walk keeps its own list
// of nodes, so a deep tree cannot run the host out of stack.
GUEST_FUNCTION_ENTRY_UNKNOWN(object_tree_walk_nodes) {
    const u32 node = ctx.a1(), callback = ctx.a2(), user = ctx.a3();
    ctx.v0() = ktree_walk_until_zero(ctx, node, callback, user, VALUE_SIZE);
}
// The ray test as a walk callback: every argument register goes through as it came, the answer
// comes back unchanged.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_tree_ray_callback) {
    ctx.v0() = gcall<entry::ray_test_sphere_then_box>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3());
}
