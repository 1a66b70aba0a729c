// Two copies of the keyed-tree node removal: one for nodes with a one-word value, one for the
// tree of handler contexts, whose nodes carry a whole context. Each unlinks the node of a key and
// hands it back unfreed.
#include "game/engine/keyed_tree.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/toolkit/toolkit.h"

// a0 = tree, a1 = key. v0 = the detached node (links cleared), or 0 when the key is absent.
GUEST_REGION(keyed_tree_remove_h, 0x08BA961C, 0x08BA9658, 0x08BA9694, 0x08BA969C, 0x08BA96C0) {
    using L = keyed_tree_remove_h_label;
    switch (const L at = GUEST_LABEL(keyed_tree_remove_h)) {
    case L::at_08BA961C:
        break;
    case L::at_08BA9658:
    case L::at_08BA9694:
    case L::at_08BA969C:
    case L::at_08BA96C0:  // steps of the search and relinking whose registers are not described
        label_fatal(ctx, at);
    }
    ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_V4);
}

// The same over nodes that hold a handler context.
GUEST_REGION(keyed_tree_remove_v144, 0x08BA9534, 0x08BA9570, 0x08BA95AC, 0x08BA95B4, 0x08BA95D8) {
    using L = keyed_tree_remove_v144_label;
    switch (const L at = GUEST_LABEL(keyed_tree_remove_v144)) {
    case L::at_08BA9534:
        break;
    case L::at_08BA9570:
    case L::at_08BA95AC:
    case L::at_08BA95B4:
    case L::at_08BA95D8:  // steps of the search and relinking whose registers are not described
        label_fatal(ctx, at);
    }
    ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), hctx::NODE_LINKS);
}
