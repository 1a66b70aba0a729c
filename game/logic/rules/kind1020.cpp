// Strategy kind 1020: the group strategy base with a second two-mode chain of its own at +240,
// which it makes and frees; everything else is the base's.
#include "game/engine/engine.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/rules/kind_a.h"
#include "game/logic/planners/entries.h"

namespace {
constexpr i32 KIND = 1020;
constexpr u32 MODES = 2;
constexpr Field<u32, 240> second_chain;

void teardown(CpuContext& ctx, u32 node) {
    set(node, logic_node::vtable, u32{entry::kind1020_vtable});
    if (const u32 chain = get(node, second_chain)) {
        gcall<entry::square_table_free>(ctx, chain);
        gcall<entry::cxx_operator_delete>(ctx, chain);
    }
    gcall<entry::kind_a_base_dtor>(ctx, node);
}
}  // namespace

// a0 node, a1 owner.
GUEST_FUNCTION(kind1020_ctor, 0x089825A0) {
    const u32 node = ctx.a0(), owner = ctx.a1();
    gcall<entry::kind_a_base_ctor>(ctx, node, owner, KIND);
    set(node, kind_a::owner, owner);
    set(node, logic_node::vtable, u32{entry::kind1020_vtable});
    set(node, second_chain, kind_a_new_chain(ctx, MODES));
}
// a0 node: the second chain freed before the base's teardown (the deleting entry then frees
// the node).
GUEST_FUNCTION(kind1020_dtor, 0x08982600) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(kind1020_delete, 0x08982660) {
    const u32 node = ctx.a0();
    teardown(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}
GUEST_COPIES(kind1020_empty, 0x089826D0, 0x08982710, 0x08982718) {}
GUEST_FUNCTION(kind1020_ready, 0x089826D8) { ctx.v0() = gcall<entry::kind_a_base_true>(ctx, ctx.a0()); }
GUEST_FUNCTION(kind1020_release, 0x089826F4) { gcall<entry::node_release_children>(ctx, ctx.a0()); }

GUEST_STATIC_INIT(kind1020_statics, 0x08982720, 0x089827E0, -) {
    if (construct) store_scaled_colours(entry::kind1020_colours, entry::kind1020_colour_scale);
}
