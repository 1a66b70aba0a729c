// Removal from the sound registries' keyed trees of one-word nodes, and the removals that were
// noted while such a tree was being walked.
#include "game/engine/keyed_tree.h"
#include "game/toolkit/toolkit.h"
#include "game/platform/entries.h"
#include "game/resources/util/entries.h"

// a0 tree, a1 key: v0 = the unlinked node (child links cleared) or 0 when the key is absent.
GUEST_FUNCTION(keyed_tree_erase_d, 0x08BA2218) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_V4); }

// a0 tree: removes every noted key. A tree with a release routine hands it each result, also a
// null one for a key that is gone already; without one a node goes back to the game heap.
GUEST_FUNCTION(keyed_tree_purge_pending, 0x08BA2300) {
    const u32 tree = ctx.a0();
    const u32 keys = get(tree, ktree::deferred);
    if (keys == 0) return;
    const i32 n = get(tree, ktree::deferred_count);
    for (i32 i = 0; i < n; ++i) {
        const u32 node = tree_unlink(tree, rd32(keys + 4u * (u32)i), LINKS_V4);
        if (const u32 release = get(tree, ktree::release_fn); release != 0) {
            gcall_addr(ctx, release, node);
        } else if (node != 0) {
            gcall<entry::mem_free>(ctx, node);
        }
    }
    gcall<entry::mem_free>(ctx, keys);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
}
