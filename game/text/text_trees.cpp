// The text module's own copies of the keyed-tree routines (one-word values), the unlinking of a
// node with a 36-byte value, the holder class's destructors, and the set-up that hands the game
// flow's pool routines to a neighbouring module's tree.
#include "game/engine/keyed_tree.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/text/text.h"

namespace {
constexpr u32 LINKS_V36 = 40;  // key, 36 bytes, left, right

void destroy_subtree(CpuContext& ctx, u32 tree, u32 node) {
    std::vector<u32> order;
    tree_post_order(node, LINKS_V4, order);  // children before their parent
    for (const u32 n : order) tree_release(ctx, tree, n);
}

// The holder object: its class table and the object it owns.
namespace holder_obj {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owned;
}  // namespace holder_obj

void holder_destruct(CpuContext& ctx, u32 self) {
    set(self, holder_obj::vtable, u32{entry::holder_object_vtable});
    if (const u32 owned = get(self, holder_obj::owned)) gcall_virtual(ctx, owned, 0x4_vb);
    set(self, holder_obj::owned, 0u);
}
}  // namespace

// The sector module's one-word find is another copy.
GUEST_COPIES(keyed_tree_find_w, 0x08BF987C, 0x08BF9E38) {
    const u32 n = tree_find(ctx.a0(), ctx.a1(), LINKS_V4, (ctx.a2() & 0xFF) != 0);
    ctx.v0() = n != 0 ? n + 4 : 0u;
}

GUEST_COPIES(keyed_tree_destroy_subtree, 0x08BF98F4, 0x08BF9C4C) { destroy_subtree(ctx, ctx.a0(), ctx.a1()); }

GUEST_FUNCTION(keyed_tree_insert_w, 0x08BFB900) {
    const u32 tree = ctx.a0(), key = ctx.a1(), value = rd32(ctx.a2());
    u32 node = 0;
    if (!tree_busy(tree)) node = tree_add(ctx, tree, key, 16, LINKS_V4);
    if (node != 0) set(node, ktnode4::value, value);

    ctx.v0() = node != 0 ? node + 4 : 0u;
}

GUEST_COPIES(keyed_tree_detach_v36, 0x08BFBA08, 0x08BC5728, 0x08BC5498, 0x08BC5208) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_V36); }

// The decal manager's strip-batch list shares this class table and these destructors.
GUEST_COPIES(holder_object_destruct, 0x08BFBAF0, 0x08BC96E4) { holder_destruct(ctx, ctx.a0()); }

GUEST_COPIES(holder_object_delete, 0x08BFBB44, 0x08BC9738) {
    const u32 self = ctx.a0();
    holder_destruct(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}

GUEST_FUNCTION(pool_hooks_install, 0x08B48490) {
    set(entry::late_objects_tree, ktree::alloc_fn, guest_entry_address(entry::flow_pool_alloc));
    set(entry::late_objects_tree, ktree::release_fn, guest_entry_address(entry::flow_pool_free));
}
