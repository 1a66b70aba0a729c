// Kind 1052: a one-shot condition on the owning entity that posts event 1 or 2 to itself. Its
// next-kind query is also kind 1053's (the two copies are identical).
#include "game/logic/kind_c/kind_c.h"

namespace {
constexpr u32 CONDITION_BIT = 0x100u;  // of the entity's word +288
}  // namespace

// a0 node, a1 brain.
GUEST_FUNCTION(kind1052_ctor, 0x0899ACC8) {
    state_child_derived_ctor(ctx, ctx.a0(), ctx.a1(), 1052u, entry::kind1052_vtable);
}

// a0 node; v0 = 1. A brain without an entity gives nothing to test: nothing is posted.
GUEST_FUNCTION(kind1052_evaluate, 0x0899ACFC) {
    const u32 node = ctx.a0();
    if (const u32 entity = kind_c_entity(node))
        set(node, state_base::pending, (get(entity, node_entity::word_288) & CONDITION_BIT) != 0 ? 1 : 2);
    ctx.v0() = 1;
}

// a0 node, a1 event; v0 = the kind of the node that follows it: engaging for event 3, else the
// state-child class's mapping.
GUEST_COPIES(kind1052_next_kind, 0x0899AD40, 0x0899AF00) {
    ctx.v0() = ctx.a1() == 3 ? 1102u : gcall<entry::state_child_next_kind>(ctx, ctx.a0(), ctx.a1());
}
