// The keyed-tree routines of the sequence system over one-word nodes (key, value, left, right),
// and the release of a subtree of the scope registry, whose nodes carry a whole scope. Each runs
// the engine's shared tree algorithm (game/engine/keyed_tree.h).
//
// The walks visit every node after both of its subtrees. They take the node list up front from
// an explicit stack, so a tree as deep as it is long (keys filed in rising order) needs no host
// frame per level; while a walk holds the tree, removals wait and inserts are refused, so the list
// stays true to the tree. Removals that wait are kept in an array that grows as it fills, and a
// key that is not in the tree, or waits already, is not stored again.
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/gameobjects/model/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/sequence_objects/sequence.h"

namespace {
constexpr u32 VALUE_SIZE = 4;
// No real chain of parent trees is anywhere near this long; a cycle ends here.
constexpr u32 PARENT_LIMIT = 1u << 10;

void destroy_scope(CpuContext& ctx, u32 scope) { gcall<entry::sequence_scope_destroy>(ctx, scope); }

void walk_each(CpuContext& ctx, u32 tree, u32 routine, bool follow, LoopBound& parents) {
    TreeWalkHold hold(tree);
    ktree_walk_every(ctx, get(tree, ktree::root), routine, VALUE_SIZE);
    if (hold.outermost()) keyed_tree_apply_deferred(ctx, tree, LINKS_V4, nullptr);
    // The parent is walked while this tree is still held.
    const u32 parent = follow ? get(tree, ktree::parent) : 0u;
    if (parent == 0) return;
    parents.step();
    walk_each(ctx, parent, routine, true, parents);
}

void walk_until(CpuContext& ctx, u32 tree, u32 routine, u32 user, bool follow, LoopBound& parents) {
    TreeWalkHold hold(tree);
    const u32 root = get(tree, ktree::root);
    const u32 result = root != 0 ? ktree_walk_until_zero(ctx, root, routine, user, VALUE_SIZE) : 1u;
    if (hold.outermost()) keyed_tree_apply_deferred(ctx, tree, LINKS_V4, nullptr);
    const u32 parent = follow && result != 0 ? get(tree, ktree::parent) : 0u;
    if (parent == 0) return;
    parents.step();
    walk_until(ctx, parent, routine, user, true, parents);
}
}  // namespace

TreeWalkHold::TreeWalkHold(u32 tree)
    : tree_(tree), depth_(get(tree, ktree::busy_word)), flag_(get(tree, ktree::busy_flag)) {
    set(tree, ktree::busy_word, depth_ + 1);
    set(tree, ktree::busy_flag, u8{1});
}

TreeWalkHold::~TreeWalkHold() {
    set(tree_, ktree::busy_word, depth_);
    set(tree_, ktree::busy_flag, flag_);
}

u32 sequence_scope_find(u32 key) {
    const u32 node = tree_find(entry::handler_context_tree, key, hctx::NODE_LINKS, true);
    return node != 0 ? node + 4 : 0u;
}

// a0 = tree, a1 = key, a2 = also look through the parents (low byte). v0 = the stored value's
// address, or 0.
GUEST_FUNCTION(keyed_tree_find_e_h, 0x08BA9A7C) {
    ctx.v0() = ktree_find_value(ctx.a0(), ctx.a1(), VALUE_SIZE, (ctx.a2() & 0xFFu) != 0);
}

// a0 = tree, a1 = key, a2 = address of the value word. v0 = the new node's value address, or 0
// when the key is there already, a walk holds the tree, or the allocation hook gave nothing.
GUEST_FUNCTION(keyed_tree_insert_h, 0x08BAA11C) {
    const u32 tree = ctx.a0(), key = ctx.a1(), value = rd32(ctx.a2());
    const u32 at = ktree_insert_value(ctx, tree, key, VALUE_SIZE);
    if (at != 0) wr32(at, value);
    ctx.v0() = at;
}

// a0 = tree, a1 = key. v0 = 1 removed (or, while a walk holds the tree, set aside until it ends),
// 0 when an idle tree does not hold the key.
GUEST_FUNCTION(keyed_tree_erase_h, 0x08BAA224) { ctx.v0() = ktree_remove_key(ctx, ctx.a0(), ctx.a1(), VALUE_SIZE); }

// a0 = tree: the removals that waited are carried out and their array goes.
GUEST_FUNCTION(keyed_tree_apply_removals, 0x08BA9E80) { keyed_tree_apply_deferred(ctx, ctx.a0(), LINKS_V4, nullptr); }

// a0 = tree, a1 = callback (key, value address), a2 = go on through the parents (low byte).
GUEST_FUNCTION(keyed_tree_walk_all, 0x08BA9FC0) {
    LoopBound parents("keyed tree parents", PARENT_LIMIT);
    walk_each(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, parents);
}

// a0 = tree, a1 = callback (key, value address, user) that answers 0 to stop, a2 = user, a3 = go
// on through the parents (low byte), which a stop also ends.
GUEST_FUNCTION(keyed_tree_walk, 0x08BAA328) {
    LoopBound parents("keyed tree parents", PARENT_LIMIT);
    walk_until(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0, parents);
}

// a0 = tree, a1 = subtree: every node of it is released; the caller clears root and count.
GUEST_FUNCTION(keyed_tree_free_nodes_h, 0x08BA9F34) { ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), VALUE_SIZE, nullptr); }

// The same over the scope registry's nodes: each scope is destroyed before its node goes.
GUEST_FUNCTION(keyed_tree_free_nodes_v144, 0x08BA9AF4) { ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), hctx::size, destroy_scope); }
