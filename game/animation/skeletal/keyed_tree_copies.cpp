// The keyed-tree copies the skeletal and animation classes call: one per value size (4, 36, 72
// and 112 bytes here), each running the shared tree algorithm (game/engine/keyed_tree.h) over
// its own node layout, with the value release its size needs. Also the three operations of the
// small doubly linked list these classes keep, which run the list's shared bodies.
//
// Nothing says what the registers hold at these routines' inner labels: entering at one is fatal.
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/scratch.h"
#include "game/toolkit/toolkit.h"

u32 ktree_value_of(u32 node) { return node != 0 ? node + KTREE_VALUE : 0u; }

u32 ktree_find_value(u32 tree, u32 key, u32 value_size, bool fallback) {
    return ktree_value_of(tree_find(tree, key, ktree_left_link(value_size), fallback));
}

u32 ktree_insert_value(CpuContext& ctx, u32 tree, u32 key, u32 value_size) {
    if (tree_busy(tree)) return 0;
    return ktree_value_of(tree_add(ctx, tree, key, ktree_node_size(value_size), ktree_left_link(value_size)));
}

u32 ktree_remove_key(CpuContext& ctx, u32 tree, u32 key, u32 value_size) {
    const u32 left = ktree_left_link(value_size);
    if (!tree_busy(tree)) {
        const u32 node = tree_unlink(tree, key, left);
        if (node == 0) return 0;
        tree_release(ctx, tree, node);
        return 1;
    }
    // While a walk holds the tree the key waits in the pending array. That array grows as it
    // fills, and a key that is not in the tree or already waits is not stored again, so no
    // write lands past its end (a fixed array sized at the first deferral could overflow).
    tree_defer(ctx, tree, key, left);
    return 1;
}

void ktree_clear_subtree(CpuContext& ctx, u32 tree, u32 node, u32 value_size, void (*release_value)(CpuContext&, u32)) {
    // Post-order from an explicit list: a tree built from ascending keys is as deep as it is
    // long, so one host frame per level would not do.
    ScratchList<u32> nodes;
    tree_post_order(node, ktree_left_link(value_size), *nodes);
    for (const u32 n : *nodes) {
        if (release_value != nullptr) release_value(ctx, n + KTREE_VALUE);
        tree_release(ctx, tree, n);
    }
}

// The walks call their routine on each node after both of its subtrees. The tree is held busy
// by the walk's owner, so the routine cannot change the links under the list taken up front.
void ktree_walk_every(CpuContext& ctx, u32 node, u32 routine, u32 value_size) {
    ScratchList<u32> nodes;
    tree_post_order(node, ktree_left_link(value_size), *nodes);
    for (const u32 n : *nodes) gcall_addr(ctx, routine, rd32(n), n + KTREE_VALUE);
}

// Stops at the first zero answer (0); else the answer for the subtree's top node. An empty
// subtree answers 1, so a missing child never stops the walk.
u32 ktree_walk_until_zero(CpuContext& ctx, u32 node, u32 routine, u32 user, u32 value_size) {
    ScratchList<u32> nodes;
    tree_post_order(node, ktree_left_link(value_size), *nodes);
    u32 last = 1;
    for (const u32 n : *nodes) {
        last = gcall_addr(ctx, routine, rd32(n), n + KTREE_VALUE, user);
        if (last == 0) return 0;
    }
    return last;
}

namespace {
void release_value72(CpuContext& ctx, u32 value) { gcall<entry::model_registry_destruct>(ctx, value); }

// A clip value: its owned buffers first, then the name text its first word holds.
void release_value112(CpuContext& ctx, u32 value) {
    gcall<entry::entry112_release>(ctx, value);
    gcall<entry::mem_free>(ctx, rd32(value));
}

void find_v4(CpuContext& ctx) { ctx.v0() = ktree_find_value(ctx.a0(), ctx.a1(), 4, (ctx.a2() & 0xFFu) != 0); }
void erase_v(CpuContext& ctx, u32 v) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), ktree_left_link(v)); }
}  // namespace

// ---- finds: a0 tree, a1 key, a2 fallback byte; v0 the value or 0 --------------------------
GUEST_REGION(keyed_tree_find, 0x08B9D174, 0x08B9D1CC) {
    switch (const keyed_tree_find_label at = GUEST_LABEL(keyed_tree_find)) {
    case keyed_tree_find_label::at_08B9D174:
        break;
    case keyed_tree_find_label::at_08B9D1CC:
        label_fatal(ctx, at);
    }
    find_v4(ctx);
}

GUEST_REGION(keyed_tree_find_b, 0x08B9D0FC, 0x08B9D154) {
    switch (const keyed_tree_find_b_label at = GUEST_LABEL(keyed_tree_find_b)) {
    case keyed_tree_find_b_label::at_08B9D0FC:
        break;
    case keyed_tree_find_b_label::at_08B9D154:
        label_fatal(ctx, at);
    }
    find_v4(ctx);
}

GUEST_REGION(keyed_tree_find_c, 0x08B9D71C, 0x08B9D774) {
    switch (const keyed_tree_find_c_label at = GUEST_LABEL(keyed_tree_find_c)) {
    case keyed_tree_find_c_label::at_08B9D71C:
        break;
    case keyed_tree_find_c_label::at_08B9D774:
        label_fatal(ctx, at);
    }
    find_v4(ctx);
}

// The 36-byte copy of the animation classes (other subsystems own copies of this name).
GUEST_REGION(keyed_tree_find_v36_anim, 0x08B9D1EC, 0x08B9D244) {
    switch (const keyed_tree_find_v36_anim_label at = GUEST_LABEL(keyed_tree_find_v36_anim)) {
    case keyed_tree_find_v36_anim_label::at_08B9D1EC:
        break;
    case keyed_tree_find_v36_anim_label::at_08B9D244:
        label_fatal(ctx, at);
    }
    ctx.v0() = ktree_find_value(ctx.a0(), ctx.a1(), 36, (ctx.a2() & 0xFFu) != 0);
}

// The 32-byte copy (44-byte nodes, children at +36 and +40): the model-definition registry's
// lookup. v0 points at the value, 4 bytes into the node; a miss with the fallback byte set goes on
// in the parent tree (+24), and from there in its parents.
GUEST_FUNCTION(keyed_tree_find_v32, 0x08BAE378) { ctx.v0() = ktree_find_value(ctx.a0(), ctx.a1(), 32, (ctx.a2() & 0xFFu) != 0); }

GUEST_REGION(keyed_tree_find_v68, 0x08B9E8CC, 0x08B9E924) {
    switch (const keyed_tree_find_v68_label at = GUEST_LABEL(keyed_tree_find_v68)) {
    case keyed_tree_find_v68_label::at_08B9E8CC:
        break;
    case keyed_tree_find_v68_label::at_08B9E924:
        label_fatal(ctx, at);
    }
    ctx.v0() = ktree_find_value(ctx.a0(), ctx.a1(), 68, (ctx.a2() & 0xFFu) != 0);
}

GUEST_REGION(keyed_tree_find_v72, 0x08B9D010, 0x08B9D068) {
    switch (const keyed_tree_find_v72_label at = GUEST_LABEL(keyed_tree_find_v72)) {
    case keyed_tree_find_v72_label::at_08B9D010:
        break;
    case keyed_tree_find_v72_label::at_08B9D068:
        label_fatal(ctx, at);
    }
    ctx.v0() = ktree_find_value(ctx.a0(), ctx.a1(), 72, (ctx.a2() & 0xFFu) != 0);
}

GUEST_REGION(keyed_tree_find_v112, 0x08B9CF90, 0x08B9CFE8) {
    switch (const keyed_tree_find_v112_label at = GUEST_LABEL(keyed_tree_find_v112)) {
    case keyed_tree_find_v112_label::at_08B9CF90:
        break;
    case keyed_tree_find_v112_label::at_08B9CFE8:
        label_fatal(ctx, at);
    }
    ctx.v0() = ktree_find_value(ctx.a0(), ctx.a1(), 112, (ctx.a2() & 0xFFu) != 0);
}

// a0 tree: v0 its node count.
GUEST_FUNCTION(keyed_tree_count, 0x08B9D008) { ctx.v0() = (u32)get(ctx.a0(), ktree::count); }

// ---- erases: a0 tree, a1 key; v0 the unlinked node (the caller releases it) or 0 ----------
GUEST_REGION(keyed_tree_erase, 0x08B9C8E4, 0x08B9C920, 0x08B9C95C, 0x08B9C964, 0x08B9C988) {
    switch (const keyed_tree_erase_label at = GUEST_LABEL(keyed_tree_erase)) {
    case keyed_tree_erase_label::at_08B9C8E4:
        break;
    case keyed_tree_erase_label::at_08B9C920:
    case keyed_tree_erase_label::at_08B9C95C:
    case keyed_tree_erase_label::at_08B9C964:
    case keyed_tree_erase_label::at_08B9C988:
        label_fatal(ctx, at);
    }
    erase_v(ctx, 4);
}

GUEST_REGION(keyed_tree_erase_b, 0x08B9CAB4, 0x08B9CAF0, 0x08B9CB2C, 0x08B9CB34, 0x08B9CB58) {
    switch (const keyed_tree_erase_b_label at = GUEST_LABEL(keyed_tree_erase_b)) {
    case keyed_tree_erase_b_label::at_08B9CAB4:
        break;
    case keyed_tree_erase_b_label::at_08B9CAF0:
    case keyed_tree_erase_b_label::at_08B9CB2C:
    case keyed_tree_erase_b_label::at_08B9CB34:
    case keyed_tree_erase_b_label::at_08B9CB58:
        label_fatal(ctx, at);
    }
    erase_v(ctx, 4);
}

GUEST_REGION(keyed_tree_erase_v36, 0x08B9E6BC, 0x08B9E6F8, 0x08B9E734, 0x08B9E73C, 0x08B9E760) {
    switch (const keyed_tree_erase_v36_label at = GUEST_LABEL(keyed_tree_erase_v36)) {
    case keyed_tree_erase_v36_label::at_08B9E6BC:
        break;
    case keyed_tree_erase_v36_label::at_08B9E6F8:
    case keyed_tree_erase_v36_label::at_08B9E734:
    case keyed_tree_erase_v36_label::at_08B9E73C:
    case keyed_tree_erase_v36_label::at_08B9E760:
        label_fatal(ctx, at);
    }
    erase_v(ctx, 36);
}

GUEST_REGION(keyed_tree_erase_v72, 0x08B9C9CC, 0x08B9CA08, 0x08B9CA44, 0x08B9CA4C, 0x08B9CA70) {
    switch (const keyed_tree_erase_v72_label at = GUEST_LABEL(keyed_tree_erase_v72)) {
    case keyed_tree_erase_v72_label::at_08B9C9CC:
        break;
    case keyed_tree_erase_v72_label::at_08B9CA08:
    case keyed_tree_erase_v72_label::at_08B9CA44:
    case keyed_tree_erase_v72_label::at_08B9CA4C:
    case keyed_tree_erase_v72_label::at_08B9CA70:
        label_fatal(ctx, at);
    }
    erase_v(ctx, 72);
}

// ---- inserts: a0 tree, a1 key; v0 the new node's value (left as it was) or 0 when the key is
// there, the tree is held by a walk or the allocation routine gave nothing --------------------
GUEST_REGION(keyed_tree_insert, 0x08B9DB6C, 0x08B9DC08) {
    switch (const keyed_tree_insert_label at = GUEST_LABEL(keyed_tree_insert)) {
    case keyed_tree_insert_label::at_08B9DB6C:
        break;
    case keyed_tree_insert_label::at_08B9DC08:
        label_fatal(ctx, at);
    }
    ctx.v0() = ktree_insert_value(ctx, ctx.a0(), ctx.a1(), 4);
}

GUEST_REGION(keyed_tree_insert_b, 0x08B9DC54, 0x08B9DCF0, 0x08B9DD3C) {
    switch (const keyed_tree_insert_b_label at = GUEST_LABEL(keyed_tree_insert_b)) {
    case keyed_tree_insert_b_label::at_08B9DC54:
        break;
    case keyed_tree_insert_b_label::at_08B9DCF0:
    case keyed_tree_insert_b_label::at_08B9DD3C:
        label_fatal(ctx, at);
    }
    ctx.v0() = ktree_insert_value(ctx, ctx.a0(), ctx.a1(), 4);
}

// ---- clears: a0 tree, a1 subtree root; every node released, the record left to the caller --
GUEST_REGION(keyed_tree_clear, 0x08B9D60C, 0x08B9D634, 0x08B9D644, 0x08B9D658) {
    switch (const keyed_tree_clear_label at = GUEST_LABEL(keyed_tree_clear)) {
    case keyed_tree_clear_label::at_08B9D60C:
        break;
    case keyed_tree_clear_label::at_08B9D634:
    case keyed_tree_clear_label::at_08B9D644:
    case keyed_tree_clear_label::at_08B9D658:
        label_fatal(ctx, at);
    }
    ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), 4, nullptr);
}

GUEST_REGION(keyed_tree_clear_b, 0x08B9D928, 0x08B9D950, 0x08B9D960, 0x08B9D974) {
    switch (const keyed_tree_clear_b_label at = GUEST_LABEL(keyed_tree_clear_b)) {
    case keyed_tree_clear_b_label::at_08B9D928:
        break;
    case keyed_tree_clear_b_label::at_08B9D950:
    case keyed_tree_clear_b_label::at_08B9D960:
    case keyed_tree_clear_b_label::at_08B9D974:
        label_fatal(ctx, at);
    }
    ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), 4, nullptr);
}

GUEST_REGION(keyed_tree_clear_c, 0x08B9D9B4, 0x08B9D9DC, 0x08B9D9EC, 0x08B9DA00) {
    switch (const keyed_tree_clear_c_label at = GUEST_LABEL(keyed_tree_clear_c)) {
    case keyed_tree_clear_c_label::at_08B9D9B4:
        break;
    case keyed_tree_clear_c_label::at_08B9D9DC:
    case keyed_tree_clear_c_label::at_08B9D9EC:
    case keyed_tree_clear_c_label::at_08B9DA00:
        label_fatal(ctx, at);
    }
    ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), 4, nullptr);
}

GUEST_REGION(keyed_tree_clear_v72, 0x08B9D880, 0x08B9D8A8, 0x08B9D8B8, 0x08B9D8DC) {
    switch (const keyed_tree_clear_v72_label at = GUEST_LABEL(keyed_tree_clear_v72)) {
    case keyed_tree_clear_v72_label::at_08B9D880:
        break;
    case keyed_tree_clear_v72_label::at_08B9D8A8:
    case keyed_tree_clear_v72_label::at_08B9D8B8:
    case keyed_tree_clear_v72_label::at_08B9D8DC:
        label_fatal(ctx, at);
    }
    ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), 72, release_value72);
}

GUEST_REGION(keyed_tree_clear_v112, 0x08B9D51C, 0x08B9D544, 0x08B9D550, 0x08B9D574, 0x08B9D588, 0x08B9D5C0) {
    switch (const keyed_tree_clear_v112_label at = GUEST_LABEL(keyed_tree_clear_v112)) {
    case keyed_tree_clear_v112_label::at_08B9D51C:
        break;
    case keyed_tree_clear_v112_label::at_08B9D544:
    case keyed_tree_clear_v112_label::at_08B9D550:
    case keyed_tree_clear_v112_label::at_08B9D574:
    case keyed_tree_clear_v112_label::at_08B9D588:
    case keyed_tree_clear_v112_label::at_08B9D5C0:
        label_fatal(ctx, at);
    }
    ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), 112, release_value112);
}

// ---- walks: a0 tree, a1 subtree root, a2 routine (key, value[, user]), a3 user word --------
GUEST_REGION(keyed_tree_walk_nodes, 0x08B9D698, 0x08B9D6C8, 0x08B9D6DC) {
    switch (const keyed_tree_walk_nodes_label at = GUEST_LABEL(keyed_tree_walk_nodes)) {
    case keyed_tree_walk_nodes_label::at_08B9D698:
        break;
    case keyed_tree_walk_nodes_label::at_08B9D6C8:
    case keyed_tree_walk_nodes_label::at_08B9D6DC:
        label_fatal(ctx, at);
    }
    ktree_walk_every(ctx, ctx.a1(), ctx.a2(), 4);
}

GUEST_REGION(keyed_tree_walk_nodes_c, 0x08B9DAE8, 0x08B9DB18, 0x08B9DB2C) {
    switch (const keyed_tree_walk_nodes_c_label at = GUEST_LABEL(keyed_tree_walk_nodes_c)) {
    case keyed_tree_walk_nodes_c_label::at_08B9DAE8:
        break;
    case keyed_tree_walk_nodes_c_label::at_08B9DB18:
    case keyed_tree_walk_nodes_c_label::at_08B9DB2C:
        label_fatal(ctx, at);
    }
    ktree_walk_every(ctx, ctx.a1(), ctx.a2(), 4);
}

// v0 0 once the routine answers 0, else its answer for the top node.
GUEST_REGION(keyed_tree_walk_nodes_b, 0x08B9DA40, 0x08B9DA78) {
    switch (const keyed_tree_walk_nodes_b_label at = GUEST_LABEL(keyed_tree_walk_nodes_b)) {
    case keyed_tree_walk_nodes_b_label::at_08B9DA40:
        break;
    case keyed_tree_walk_nodes_b_label::at_08B9DA78:
        label_fatal(ctx, at);
    }
    const u32 node = ctx.a1(), routine = ctx.a2(), user = ctx.a3();
    ctx.v0() = ktree_walk_until_zero(ctx, node, routine, user, 4);
}

// a0 tree record: every word zero (the animation classes' copy; other subsystems own copies of
// this name).
GUEST_FUNCTION(keyed_tree_init_anim, 0x08B9E8A4) { guest_fill(ctx.a0(), 0, ktree::size); }

// ---- the linked list: the list's shared bodies (game/math/dlist.cpp) ----------------------
// a0 list, a1 value: v0 1 when the first node holding the value was unlinked and released.
GUEST_REGION(list_remove_value, 0x08B9D794, 0x08B9D7C0) {
    switch (const list_remove_value_label at = GUEST_LABEL(list_remove_value)) {
    case list_remove_value_label::at_08B9D794:
        break;
    case list_remove_value_label::at_08B9D7C0:
        label_fatal(ctx, at);
    }
    ctx.v0() = gcall<entry::dlist_remove_value>(ctx, ctx.a0(), ctx.a1());
}

// a0 list, a1 node (0: nothing): unlinked, released, counted off.
GUEST_REGION(list_unlink_free, 0x08B9D7DC, 0x08B9D800, 0x08B9D828) {
    switch (const list_unlink_free_label at = GUEST_LABEL(list_unlink_free)) {
    case list_unlink_free_label::at_08B9D7DC:
        break;
    case list_unlink_free_label::at_08B9D800:
    case list_unlink_free_label::at_08B9D828:
        label_fatal(ctx, at);
    }
    gcall<entry::dlist_unlink>(ctx, ctx.a0(), ctx.a1());
}
