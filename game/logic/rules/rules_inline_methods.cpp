// Small methods of the rules classes that stand among their container instances: destructors of
// strategy classes that add nothing to the group strategy base's, three copies of the logic
// node's own destructor pair, and table methods that answer 0 or do nothing. The image's class
// tables point at each address separately; the address suffix tells the trivial ones apart.
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/rules/kind_a.h"

namespace {
void strategy_dtor(CpuContext& ctx, u32 vtable) { kind_a_derived_teardown(ctx, ctx.a0(), vtable, false); }
void strategy_delete(CpuContext& ctx, u32 vtable) { kind_a_derived_teardown(ctx, ctx.a0(), vtable, true); }
}  // namespace

// a0 node: its own table, then the base's teardown (the deleting entries free the storage too).
GUEST_FUNCTION(kind1021_dtor, 0x08BCC244) { strategy_dtor(ctx, entry::kind1021_vtable); }
GUEST_FUNCTION(kind1021_delete, 0x08BCC26C) { strategy_delete(ctx, entry::kind1021_vtable); }
GUEST_FUNCTION(kind1023_dtor, 0x08BCC2B4) { strategy_dtor(ctx, entry::kind1023_vtable); }
GUEST_FUNCTION(kind1023_delete, 0x08BCC2DC) { strategy_delete(ctx, entry::kind1023_vtable); }
GUEST_FUNCTION(kind1026_dtor, 0x08BCC314) { strategy_dtor(ctx, entry::kind1026_vtable); }
GUEST_FUNCTION(kind1026_delete, 0x08BCC33C) { strategy_delete(ctx, entry::kind1026_vtable); }
GUEST_FUNCTION(kind1022_dtor, 0x08BCC374) { strategy_dtor(ctx, entry::kind1022_vtable); }
GUEST_FUNCTION(kind1022_delete, 0x08BCC39C) { strategy_delete(ctx, entry::kind1022_vtable); }
GUEST_FUNCTION(kind1024_dtor, 0x08BCC45C) { strategy_dtor(ctx, entry::kind1024_vtable); }
GUEST_FUNCTION(kind1024_delete, 0x08BCC484) { strategy_delete(ctx, entry::kind1024_vtable); }

// a0 object: back to the logic node's table (the deleting copies free the storage too).
GUEST_COPIES(rules_node_destruct, 0x08BCC558, 0x08BCC590, 0x08BCC5C8) { wr32(ctx.a0(), entry::node_base_vtable); }
GUEST_COPIES(rules_node_delete, 0x08BCC568, 0x08BCC5A0, 0x08BCC5D8) {
    const u32 object = ctx.a0();
    wr32(object, entry::node_base_vtable);
    gcall<entry::cxx_operator_delete>(ctx, object);
}

// Methods that answer 0.
GUEST_FUNCTION(rules_method_return_0_be1c, 0x08BCBE1C) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c034, 0x08BCC034) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c03c, 0x08BCC03C) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c044, 0x08BCC044) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c04c, 0x08BCC04C) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c054, 0x08BCC054) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c0f0, 0x08BCC0F0) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c100, 0x08BCC100) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c108, 0x08BCC108) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c110, 0x08BCC110) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c1ac, 0x08BCC1AC) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c1b4, 0x08BCC1B4) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c2a4, 0x08BCC2A4) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c2ac, 0x08BCC2AC) { ctx.v0() = 0; }
GUEST_FUNCTION(rules_method_return_0_c550, 0x08BCC550) { ctx.v0() = 0; }

// A method that does nothing.
GUEST_FUNCTION(rules_method_empty_c0f8, 0x08BCC0F8) {}
