// The style tree's own routines as the image's code reaches them: find, insert and the
// recursive release of its 104-byte nodes (a 32-bit key, the 92-byte style, then the links).
#include "game/engine/keyed_tree.h"
#include "game/projectiles/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/toolkit/scratch.h"

u32 style_tree_insert(CpuContext& ctx, u32 tree, u32 key) {
    if (tree_busy(tree)) return 0;
    const u32 node = tree_add(ctx, tree, key, STYLE_NODE_SIZE, STYLE_LINKS);
    return node != 0 ? node + 4 : 0u;
}

// a0 tree, a1 key, a2 byte: a miss goes on to the parent tree. v0 the style or 0.
GUEST_REGION(keyed_tree_find_v92, 0x08BE7DF8, 0x08BE7E50) {
    using L = keyed_tree_find_v92_label;
    switch (GUEST_LABEL(keyed_tree_find_v92)) {
    case L::at_08BE7DF8: {
        const u32 node = tree_find(ctx.a0(), ctx.a1(), STYLE_LINKS, (ctx.a2() & 0xFFu) != 0);
        ctx.v0() = node != 0 ? node + 4 : 0u;
        break;
    }
    case L::at_08BE7E50:  // the exit after the parent's search: its answer is in v0 already
        break;
    }
}

// a0 tree, a1 key: v0 the new node's style (the caller fills it), or 0 when the key is held,
// the tree is busy or its allocation hook gives no node.
GUEST_REGION(keyed_tree_insert_v92, 0x08BE7D10, 0x08BE7DAC) {
    using L = keyed_tree_insert_v92_label;
    switch (const L at = GUEST_LABEL(keyed_tree_insert_v92)) {
    case L::at_08BE7D10:
        ctx.v0() = style_tree_insert(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08BE7DAC:  // after the allocation: which register holds the node is not known
        label_fatal(ctx, at);
    }
}

// a0 tree, a1 node: the subtree's nodes go back children first (the tree's free hook, else
// operator delete). The header is left as it is; its owner resets it.
GUEST_REGION(keyed_tree_free_v92, 0x08BE7C84, 0x08BE7CAC, 0x08BE7CBC, 0x08BE7CD0) {
    using L = keyed_tree_free_v92_label;
    switch (const L at = GUEST_LABEL(keyed_tree_free_v92)) {
    case L::at_08BE7C84: {
        const u32 tree = ctx.a0();
        ScratchList<u32> nodes;
        if (ctx.a1() != 0) tree_post_order(ctx.a1(), STYLE_LINKS, *nodes);
        for (const u32 n : *nodes) tree_release(ctx, tree, n);
        break;
    }
    case L::at_08BE7CD0:  // the exit: nothing is left to do
        break;
    case L::at_08BE7CAC:
    case L::at_08BE7CBC:
        label_fatal(ctx, at);
    }
}
