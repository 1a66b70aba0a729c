// The keyed-tree copies of the animation classes: removal by key (deferred while a walk holds
// the tree) for the track and layer trees of a model instance, and find-or-insert and clears
// for the animation-set registry, whose 36-byte values are trees of 68-byte values.
//
// Nothing says what the registers hold at these routines' inner labels: entering at one is fatal.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/engine/keyed_tree.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
void release_grid(CpuContext& ctx, u32 value) { gcall<entry::grid_release>(ctx, value); }

// The value of an animation-set node is itself a tree: its nodes go, then its pending array,
// and the node itself follows through the outer tree's release routine.
void release_set_tree(CpuContext& ctx, u32 inner) {
    if (const u32 root = get(inner, ktree::root)) gcall<entry::keyed_tree_clear_v68>(ctx, inner, root);
    if (const u32 pending = get(inner, ktree::deferred)) gcall<entry::mem_free>(ctx, pending);
    set(inner, ktree::deferred_count, 0);
    set(inner, ktree::deferred, 0u);
}
}  // namespace

// a0 tree, a1 key: v0 1 when the node was removed and released, or when the removal waits for
// the walk holding the tree; 0 when the key is absent from an idle tree. (Other subsystems own
// copies named keyed_tree_remove.)
GUEST_REGION(keyed_tree_remove_anim, 0x08B9E288, 0x08B9E2C0, 0x08B9E2DC) {
    switch (const keyed_tree_remove_anim_label at = GUEST_LABEL(keyed_tree_remove_anim)) {
    case keyed_tree_remove_anim_label::at_08B9E288:
        break;
    case keyed_tree_remove_anim_label::at_08B9E2C0:
    case keyed_tree_remove_anim_label::at_08B9E2DC:
        label_fatal(ctx, at);
    }
    ctx.v0() = ktree_remove_key(ctx, ctx.a0(), ctx.a1(), 4);
}

GUEST_REGION(keyed_tree_remove_b_anim, 0x08B9E45C, 0x08B9E494, 0x08B9E4B0) {
    switch (const keyed_tree_remove_b_anim_label at = GUEST_LABEL(keyed_tree_remove_b_anim)) {
    case keyed_tree_remove_b_anim_label::at_08B9E45C:
        break;
    case keyed_tree_remove_b_anim_label::at_08B9E494:
    case keyed_tree_remove_b_anim_label::at_08B9E4B0:
        label_fatal(ctx, at);
    }
    ctx.v0() = ktree_remove_key(ctx, ctx.a0(), ctx.a1(), 4);
}

// a0 tree, a1 key: v0 the unlinked node (the caller releases it) or 0.
GUEST_REGION(keyed_tree_erase_c, 0x08B9E344, 0x08B9E380, 0x08B9E3BC, 0x08B9E3C4, 0x08B9E3E8) {
    switch (const keyed_tree_erase_c_label at = GUEST_LABEL(keyed_tree_erase_c)) {
    case keyed_tree_erase_c_label::at_08B9E344:
        break;
    case keyed_tree_erase_c_label::at_08B9E380:
    case keyed_tree_erase_c_label::at_08B9E3BC:
    case keyed_tree_erase_c_label::at_08B9E3C4:
    case keyed_tree_erase_c_label::at_08B9E3E8:
        label_fatal(ctx, at);
    }
    ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), ktree_left_link(4));
}

// a0 tree, a1 key, a2 address of the existed byte (or 0), a3 fallback byte: v0 the value under
// the key (found here, found in the parent chain, or made zero here), or 0 while a walk holds
// the tree or when no node could be had. The byte says 1 for a key found here, 0 for a new one,
// and is left alone for a parent's value.
GUEST_REGION(keyed_tree_find_or_insert_v68, 0x08B9E518, 0x08B9E5A4, 0x08B9E604, 0x08B9E620) {
    switch (const keyed_tree_find_or_insert_v68_label at = GUEST_LABEL(keyed_tree_find_or_insert_v68)) {
    case keyed_tree_find_or_insert_v68_label::at_08B9E518:
        break;
    case keyed_tree_find_or_insert_v68_label::at_08B9E5A4:
    case keyed_tree_find_or_insert_v68_label::at_08B9E604:
    case keyed_tree_find_or_insert_v68_label::at_08B9E620:
        label_fatal(ctx, at);
    }
    const u32 tree = ctx.a0(), key = ctx.a1(), existed = ctx.a2();
    const bool fallback = (ctx.a3() & 0xFFu) != 0;
    ctx.v0() = 0;
    if (tree_busy(tree)) return;
    if (const u32 here = ktree_find_value(tree, key, 68, false)) {
        if (existed != 0) wr8(existed, 1);
        ctx.v0() = here;
        return;
    }
    const u32 parent = get(tree, ktree::parent);
    if (fallback && parent != 0) {
        if (const u32 found = gcall<entry::keyed_tree_find_v68>(ctx, parent, key, 1u)) {
            ctx.v0() = found;
            return;
        }
    }
    const u32 value = ktree_insert_value(ctx, tree, key, 68);
    if (value == 0) return;
    if (existed != 0) wr8(existed, 0);
    ctx.v0() = value;
}

// a0 tree, a1 subtree root: each value released by grid_release, then its node.
GUEST_REGION(keyed_tree_clear_v68, 0x08B9E944, 0x08B9E96C, 0x08B9E97C, 0x08B9E9A0) {
    switch (const keyed_tree_clear_v68_label at = GUEST_LABEL(keyed_tree_clear_v68)) {
    case keyed_tree_clear_v68_label::at_08B9E944:
        break;
    case keyed_tree_clear_v68_label::at_08B9E96C:
    case keyed_tree_clear_v68_label::at_08B9E97C:
    case keyed_tree_clear_v68_label::at_08B9E9A0:
        label_fatal(ctx, at);
    }
    ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), 68, release_grid);
}

// a0 tree, a1 subtree root: each value (a tree of 68-byte values) emptied, then its node.
GUEST_REGION(keyed_tree_clear_v36, 0x08B9E9EC, 0x08B9EA14, 0x08B9EA20, 0x08B9EA38, 0x08B9EA44, 0x08B9EA58, 0x08B9EAA4, 0x08B9EAB0) {
    switch (const keyed_tree_clear_v36_label at = GUEST_LABEL(keyed_tree_clear_v36)) {
    case keyed_tree_clear_v36_label::at_08B9E9EC:
        break;
    case keyed_tree_clear_v36_label::at_08B9EA14:
    case keyed_tree_clear_v36_label::at_08B9EA20:
    case keyed_tree_clear_v36_label::at_08B9EA38:
    case keyed_tree_clear_v36_label::at_08B9EA44:
    case keyed_tree_clear_v36_label::at_08B9EA58:
    case keyed_tree_clear_v36_label::at_08B9EAA4:
    case keyed_tree_clear_v36_label::at_08B9EAB0:
        label_fatal(ctx, at);
    }
    ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), 36, release_set_tree);
}
