// Kinds 1055 and 1056: the order nodes that keep one working child alive while the unit's group
// wants it to work (a kind-1101 child for 1055, a kind-1112 one for 1056). Every group event the
// state base turns into a state gives the node a fresh child; when no child can be made the node
// falls idle and tells its group so once.
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/kind_c/kind_c_children.h"
#include "game/logic/vehicles/entries.h"

namespace {
constexpr i32 S_IDLE = 0, S_IDLE_TOO = 1, S_WORKING = 3;

void set_state(CpuContext& ctx, u32 node, i32 s, u32 child_kind) {
    if (get(node, state_base::state) == S_WORKING) behaviour_release_child(ctx, node, child_kind);
    set(node, state_base::state, s);
    if (s == S_WORKING) {
        if (gcall<entry::node_spawn_child>(ctx, node, child_kind, 0u, 1u) == 0) kind_c_set_state(ctx, node, S_IDLE, 0u);
    } else if (s != S_IDLE && s != S_IDLE_TOO) {
        // Any other state is passed through on the way to work, so the child is made anew.
        kind_c_set_state(ctx, node, S_WORKING, 0u);
    }
}

void update(CpuContext& ctx, u32 node) {
    gcall<entry::mid_base_deliver_pending>(ctx, node);
    if (get(node, state_base::state) == S_IDLE && get(node, state_base::reported) == 0) {
        gcall<entry::resolve_id56>(ctx, kind_c_brain(node), group_report::REACHED);
        set(node, state_base::reported, u8{1});
    }
}

void construct(CpuContext& ctx, u32 kind, u32 vtable) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_mid_base_ctor>(ctx, node, ctx.a1(), kind);
    set(node, logic_node::vtable, vtable);
}

// a0 node: work is asked for at the first update.
void start(CpuContext& ctx) {
    set(ctx.a0(), state_base::pending, S_WORKING);
    ctx.v0() = 1;
}
}  // namespace

// a0 node memory, a1 navigation brain.
GUEST_FUNCTION(kind1055_ctor, 0x089A981C) { construct(ctx, 1055u, entry::kind1055_vtable); }
GUEST_FUNCTION(kind1056_ctor, 0x089A99B4) { construct(ctx, 1056u, entry::kind1056_vtable); }

// a0 node; v0 = 1.
GUEST_FUNCTION(kind1055_start, 0x089A9850) { start(ctx); }
GUEST_FUNCTION(kind1056_start, 0x089A99E8) { start(ctx); }

// a0 node; no time step is read. The later address is the idle report's step, which holds the
// node in a register nothing describes.
GUEST_REGION(kind1055_update, 0x089A9860, 0x089A988C) {
    const auto at = GUEST_LABEL(kind1055_update);
    if (at != kind1055_update_label::at_089A9860) label_fatal(ctx, at);
    update(ctx, ctx.a0());
}
GUEST_REGION(kind1056_update, 0x089A99F8, 0x089A9A24) {
    const auto at = GUEST_LABEL(kind1056_update);
    if (at != kind1056_update_label::at_089A99F8) label_fatal(ctx, at);
    update(ctx, ctx.a0());
}

// a0 node, a1 state: the working child given back when leaving work, the state stored, a new
// child when entering it. The later addresses are the steps after the release and the entry
// cases, which hold the node and the state in registers.
GUEST_REGION(kind1055_set_state, 0x089A98BC, 0x089A98E4, 0x089A9904, 0x089A9920) {
    const auto at = GUEST_LABEL(kind1055_set_state);
    if (at != kind1055_set_state_label::at_089A98BC) label_fatal(ctx, at);
    set_state(ctx, ctx.a0(), (i32)ctx.a1(), 1101u);
}
GUEST_REGION(kind1056_set_state, 0x089A9A54, 0x089A9A7C, 0x089A9A9C, 0x089A9AB8) {
    const auto at = GUEST_LABEL(kind1056_set_state);
    if (at != kind1056_set_state_label::at_089A9A54) label_fatal(ctx, at);
    set_state(ctx, ctx.a0(), (i32)ctx.a1(), 1112u);
}
