// Kind 1054: a state-base node that does nothing itself but keeps one child at a time, a path
// follower (kind 1155) or an engagement (kind 1103), chosen by its state through the image's
// tables. It starts by posting state 2; when that state's child finishes it moves to state 1 and
// reports to its group, and any other ending of a child (or a failure) takes it to state 3.
#include "game/logic/kind_c/kind_c_children.h"

namespace {
using UL = kind1054_update_label;
using SL = kind1054_set_state_label;
constexpr u32 STATES = 15;  // the size of both action tables
constexpr i32 S_REPORTED = 1, S_FIRST = 2, S_ENDED = 3;
constexpr u32 FOLLOW = 1155, ENGAGE = 1103;

// Through the class's own set_state slot, as every change of this class goes.
void change(CpuContext& ctx, u32 node, i32 s) { kind_c_set_state(ctx, node, s, 0u); }

void make_child(CpuContext& ctx, u32 node, u32 kind) {
    if (behaviour_add_child(ctx, node, kind) == 0) change(ctx, node, 0);
}

void action(CpuContext& ctx, u32 node, SL at) {
    switch (at) {
    case SL::at_0899B65C: behaviour_release_child(ctx, node, FOLLOW); break;
    case SL::at_0899B748: behaviour_release_child(ctx, node, ENGAGE); break;
    case SL::at_0899B6A0: make_child(ctx, node, FOLLOW); break;
    case SL::at_0899B6F0: make_child(ctx, node, ENGAGE); break;
    case SL::at_0899B6FC: change(ctx, node, S_ENDED); break;
    case SL::at_0899B678:
    case SL::at_0899B6BC:
    case SL::at_0899B6C0: break;
    case SL::at_0899B61C: label_fatal(ctx, at);  // the routine itself is no action
    }
}

void set_state(CpuContext& ctx, u32 node, u32 s) {
    const u32 old = (u32)get(node, state_base::state);
    if (old < STATES) action(ctx, node, GUEST_LABEL_AT(kind1054_set_state, entry::kind1054_exit_table, old));
    set(node, state_base::state, (i32)s);
    if (s < STATES) action(ctx, node, GUEST_LABEL_AT(kind1054_set_state, entry::kind1054_enter_table, s));
    else change(ctx, node, S_ENDED);
}

u32 update(CpuContext& ctx, u32 node) {
    gcall<entry::mid_base_deliver_pending>(ctx, node);
    const u32 c = get(node, logic_node::first_child);
    if (c == 0) return 0;
    if (node_has(c, logic_node::FLAG_FAILED)) {
        change(ctx, node, S_ENDED);
        return 0;
    }
    if (!node_has(c, logic_node::FLAG_DONE)) return 0;
    if (get(node, state_base::state) != S_FIRST) {
        change(ctx, node, S_ENDED);
        return 0;
    }
    change(ctx, node, S_REPORTED);
    gcall<entry::resolve_id56>(ctx, kind_c_brain(node), group_report::REACHED);
    set(node, state_base::reported, u8{1});
    return 1;
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1054_ctor, 0x0899B504) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_mid_base_ctor>(ctx, node, ctx.a1(), 1054u);
    set(node, logic_node::vtable, u32{entry::kind1054_vtable});
}

// a0 node; v0 = 1. State 2 is entered by the first update.
GUEST_FUNCTION(kind1054_start, 0x0899B538) {
    set(ctx.a0(), state_base::pending, S_FIRST);
    ctx.v0() = 1;
}

// a0 node (the time step is not used); v0 = 1 when the first state's child finished, else 0.
GUEST_REGION(kind1054_update, 0x0899B548, 0x0899B5BC, 0x0899B5C0) {
    switch (const UL at = GUEST_LABEL(kind1054_update)) {
    case UL::at_0899B548: ctx.v0() = update(ctx, ctx.a0()); break;
    case UL::at_0899B5BC:  // inside the child tests: the node and the child sit in registers nothing names
    case UL::at_0899B5C0: label_fatal(ctx, at);
    }
}

// a0 node, a1 new state.
GUEST_REGION(kind1054_set_state, 0x0899B61C, 0x0899B65C, 0x0899B678, 0x0899B6A0, 0x0899B6BC, 0x0899B6C0, 0x0899B6F0, 0x0899B6FC, 0x0899B748) {
    switch (const SL at = GUEST_LABEL(kind1054_set_state)) {
    case SL::at_0899B61C: set_state(ctx, ctx.a0(), ctx.a1()); break;
    case SL::at_0899B6BC:  // the actionless enter cases lead straight to the return
    case SL::at_0899B6C0: break;
    case SL::at_0899B65C:  // the other cases hold the node and the state in registers
    case SL::at_0899B678:
    case SL::at_0899B6A0:
    case SL::at_0899B6F0:
    case SL::at_0899B6FC:
    case SL::at_0899B748: label_fatal(ctx, at);
    }
}
