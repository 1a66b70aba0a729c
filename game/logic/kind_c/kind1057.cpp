// Kind 1057: a state-child node that posts event 2 unless its unit holds a target and its team has
// bit 3, engages in state 3, sets the brain's mode on entering state 1 and gives the child of
// state 2 a word of the image.
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/kind_c.h"

namespace {
using L = kind1057_set_state_label;
constexpr u32 MODE_STATE_1 = 2;
// The word of the image that the child of state 2 gets.
namespace kind1057_child {
constexpr Field<u32, 44> word;
}  // namespace kind1057_child

void set_state(CpuContext& ctx, u32 node, u32 state, u32 record) {
    gcall<entry::state_child_set_state>(ctx, node, state, record, 0u);
    switch (get(node, state_base::state)) {  // the state the class ended in
    case 1: gcall<entry::brain_mode_set>(ctx, kind_c_brain(node), MODE_STATE_1); break;
    case 2: {
        const u32 kind = gcall_virtual(ctx, node, kind_c::NEXT_KIND, 2u);
        if (const u32 c = gcall<entry::node_find_child>(ctx, node, node, kind, 0u))
            set(c, kind1057_child::word, entry::kind1057_child_word.get());
        break;
    }
    default: break;
    }
}
}  // namespace

// a0 node, a1 brain.
GUEST_FUNCTION(kind1057_ctor, 0x089AA75C) {
    state_child_derived_ctor(ctx, ctx.a0(), ctx.a1(), 1057u, entry::kind1057_vtable);
}

// a0 node; v0 = 1.
GUEST_FUNCTION(kind1057_evaluate, 0x089AA790) {
    const u32 node = ctx.a0();
    const u32 owner = kind_c_entity(node);
    if (owner != 0 && !owner_holds_on_team_bit3(ctx, owner)) set(node, state_base::pending, 2);
    ctx.v0() = 1;
}

// a0 node, a1 state; v0 = the kind of its child.
GUEST_FUNCTION(kind1057_next_kind, 0x089AA7FC) {
    ctx.v0() = ctx.a1() == 3 ? 1102u : gcall<entry::state_child_next_kind>(ctx, ctx.a0(), ctx.a1());
}

// a0 node, a1 state, a2 record or 0, a3 message (not passed on).
GUEST_REGION(kind1057_set_state, 0x089AA82C, 0x089AA860, 0x089AA864) {
    switch (GUEST_LABEL(kind1057_set_state)) {
    case L::at_089AA82C: set_state(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_089AA860:
    case L::at_089AA864: break;  // the shared returns: the work is done
    }
}
