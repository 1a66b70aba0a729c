// Kind 1051: a state-child node that starts in state 2 and carries out two states with kinds of
// its own: engaging in state 3 and the kind-1100 node in state 8.
#include "game/logic/kind_c/kind_c.h"

namespace {
constexpr i32 FIRST_STATE = 2;
}  // namespace

// a0 node, a1 brain.
GUEST_FUNCTION(kind1051_ctor, 0x08997434) {
    state_child_derived_ctor(ctx, ctx.a0(), ctx.a1(), 1051u, entry::kind1051_vtable);
}

// a0 node; v0 = 1. The first state is posted for the next update.
GUEST_FUNCTION(kind1051_start, 0x08997468) {
    set(ctx.a0(), state_base::pending, FIRST_STATE);
    ctx.v0() = 1;
}

// a0 node, a1 state; v0 = the kind of its child.
GUEST_FUNCTION(kind1051_next_kind, 0x08997478) {
    switch (ctx.a1()) {
    case 3: ctx.v0() = 1102; break;
    case 8: ctx.v0() = 1100; break;
    default: ctx.v0() = gcall<entry::state_child_next_kind>(ctx, ctx.a0(), ctx.a1()); break;
    }
}
