// Kinds 1101 and 1109: supervisors that keep one child at a time. Kind 1101 roams (a kind-1151
// child) while its brain's tracker names no target and chases (kind 1150) while it names one;
// kind 1109 idles (kind 1157) until the object it was handed shows up in the tracker's view,
// then engages it (kind 1156) until that child ends. The image's tables say which state runs
// which update, exit and enter action; a state's child goes back before the next state makes
// its own, so a node never holds both.
#include "game/logic/kind_c/kind_c_children.h"

namespace {
constexpr u32 STATES = 5;  // states 0..4 have actions; a larger state is only stored

// ---- Kind 1101 -----------------------------------------------------------------------------------
using U1 = kind1101_update_label;
using S1 = kind1101_set_state_label;
namespace k1101 {
constexpr Field<u32, 32> state;
constexpr Field<float, 36> timer;   // time in the current state
constexpr Field<u8, 40> chasing;    // set once a chase child was started
constexpr u32 size = 44;
static_assert(fields_fit(size, state, timer, chasing));
constexpr u32 ROAM = 1151, CHASE = 1150;
}  // namespace k1101

void k1101_set_state(CpuContext& ctx, u32 node, u32 s);

// One exit or enter action: both tables draw on the same labels.
void k1101_action(CpuContext& ctx, u32 node, S1 at) {
    switch (at) {
    case S1::at_089990CC: behaviour_release_child(ctx, node, k1101::ROAM); break;
    case S1::at_089991E0: behaviour_release_child(ctx, node, k1101::CHASE); break;
    case S1::at_08999114:
        if (behaviour_add_child(ctx, node, k1101::ROAM) == 0) {
            node_flags_set(node, logic_node::FLAG_FAILED);
            k1101_set_state(ctx, node, 3);
        }
        break;
    case S1::at_08999164:
        if (behaviour_add_child(ctx, node, k1101::CHASE) != 0) set(node, k1101::chasing, u8{1});
        else k1101_set_state(ctx, node, 1);
        break;
    case S1::at_08999194: node_flags_set(node, logic_node::FLAG_DONE); break;
    case S1::at_089990E8:
    case S1::at_089990EC:
    case S1::at_08999130:
    case S1::at_08999134: break;
    case S1::at_0899908C:  // the routine itself and its join points are no actions
    case S1::at_08999154:
    case S1::at_089991CC: label_fatal(ctx, at);
    }
}

void k1101_set_state(CpuContext& ctx, u32 node, u32 s) {
    const u32 old = get(node, k1101::state);
    if (old < STATES) k1101_action(ctx, node, GUEST_LABEL_AT(kind1101_set_state, entry::kind1101_exit_table, old));
    set(node, k1101::state, s);
    set(node, k1101::timer, 0.0f);
    if (s < STATES) k1101_action(ctx, node, GUEST_LABEL_AT(kind1101_set_state, entry::kind1101_enter_table, s));
}

u32 k1101_update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_FAILED)) return 1;
    set(node, k1101::timer, get(node, k1101::timer) + dt);
    const u32 s = get(node, k1101::state);
    if (s >= STATES) return 0;
    switch (const U1 at = GUEST_LABEL_AT(kind1101_update, entry::kind1101_update_table, s)) {
    case U1::at_08998FDC:
        if (kind_c_brain_has_target(ctx, node)) k1101_set_state(ctx, node, 2);
        break;
    case U1::at_0899902C:
        if (!kind_c_brain_has_target(ctx, node)) k1101_set_state(ctx, node, 1);
        // Looks at the child that a change above left or made.
        if (behaviour_child_over(node)) k1101_set_state(ctx, node, 1);
        break;
    case U1::at_08999020:
    case U1::at_08999024: k1101_set_state(ctx, node, 1); break;
    case U1::at_08999000:
    case U1::at_08999004: break;
    case U1::at_08998F8C:  // the routine itself and its join points are no actions
    case U1::at_08999010:
    case U1::at_08999050: label_fatal(ctx, at);
    }
    return 0;
}

// ---- Kind 1109 -----------------------------------------------------------------------------------
using U9 = kind1109_update_label;
using S9 = kind1109_set_state_label;
namespace k1109 {
constexpr Field<u32, 32> state;
constexpr Field<u32, 36> object_id = spawned_child::value;  // to engage, 999 = none
constexpr Field<u8, 40> at_once = spawned_child::tagged;    // engage the id without waiting
constexpr u32 size = 44;
static_assert(fields_fit(size, state, object_id, at_once));
constexpr u32 IDLE = 1157, ENGAGE = 1156;
}  // namespace k1109

void k1109_set_state(CpuContext& ctx, u32 node, u32 s, u32 id);

void k1109_action(CpuContext& ctx, u32 node, S9 at, u32 id) {
    switch (at) {
    case S9::at_089A0364: behaviour_release_child(ctx, node, k1109::IDLE); break;
    case S9::at_089A047C: behaviour_release_child(ctx, node, k1109::ENGAGE); break;
    case S9::at_089A03A8:
        if (behaviour_add_child(ctx, node, k1109::IDLE) == 0) {
            node_flags_set(node, logic_node::FLAG_FAILED);
            k1109_set_state(ctx, node, 3, OBJECT_ID_NONE);
        }
        break;
    case S9::at_089A03FC:
        if (const u32 c = behaviour_add_child(ctx, node, k1109::ENGAGE)) gcall<entry::kind1156_set_target>(ctx, c, id);
        else k1109_set_state(ctx, node, 1, OBJECT_ID_NONE);
        break;
    case S9::at_089A0430: node_flags_set(node, logic_node::FLAG_DONE); break;
    case S9::at_089A0380:
    case S9::at_089A0384:
    case S9::at_089A03C4:
    case S9::at_089A03C8: break;
    case S9::at_089A031C: label_fatal(ctx, at);  // the routine itself is no action
    }
}

void k1109_set_state(CpuContext& ctx, u32 node, u32 s, u32 id) {
    const u32 old = get(node, k1109::state);
    if (old < STATES) k1109_action(ctx, node, GUEST_LABEL_AT(kind1109_set_state, entry::kind1109_exit_table, old), id);
    set(node, k1109::state, s);
    if (s < STATES) k1109_action(ctx, node, GUEST_LABEL_AT(kind1109_set_state, entry::kind1109_enter_table, s), id);
}

u32 k1109_update(CpuContext& ctx, u32 node) {
    if (node_has(node, logic_node::FLAG_ENDED)) return 1;
    const u32 s = get(node, k1109::state);
    if (s >= STATES) return 0;
    switch (const U9 at = GUEST_LABEL_AT(kind1109_update, entry::kind1109_update_table, s)) {
    case U9::at_089A0278:
        if (get(node, k1109::at_once) != 0) k1109_set_state(ctx, node, 2, get(node, k1109::object_id));
        else k1109_set_state(ctx, node, 1, OBJECT_ID_NONE);
        break;
    case U9::at_089A02B4: {
        const u32 tracker = gcall<entry::brain_tracker_get>(ctx, kind_c_brain(node));
        const u32 id = get(node, k1109::object_id);
        if (gcall<entry::tracker_find_entry>(ctx, tracker, id) != 0) k1109_set_state(ctx, node, 2, id);
        break;
    }
    case U9::at_089A02E0:
        if (behaviour_child_over(node)) k1109_set_state(ctx, node, 3, OBJECT_ID_NONE);
        break;
    case U9::at_089A029C:
    case U9::at_089A02A0: break;
    case U9::at_089A0224: label_fatal(ctx, at);  // the routine itself is no action
    }
    return 0;
}
}  // namespace

// a0 node memory, a1 brain (a ground unit's receiver).
GUEST_FUNCTION(kind1101_ctor, 0x08998EEC) {
    const u32 node = ctx.a0();
    gcall<entry::second_base_ctor>(ctx, node, ctx.a1(), 1101u);
    set(node, logic_node::vtable, u32{entry::kind1101_vtable});
    set(node, k1101::chasing, u8{0});
    set(node, k1101::state, 0u);
    set(node, k1101::timer, 0.0f);
}

// a0 node: every child back to the brain.
GUEST_FUNCTION(kind1101_release_children, 0x08998F2C) { behaviour_release_children(ctx, ctx.a0(), false); }

// a0 node, f12 time step; v0 = 1 when the node has failed, 0 past the table.
GUEST_REGION(kind1101_update, 0x08998F8C, 0x08998FDC, 0x08999000, 0x08999004, 0x08999010, 0x08999020, 0x08999024, 0x0899902C, 0x08999050) {
    switch (const U1 at = GUEST_LABEL(kind1101_update)) {
    case U1::at_08998F8C: ctx.v0() = k1101_update(ctx, ctx.a0(), ctx.getf(12)); break;
    case U1::at_08999000:  // the actionless states lead straight to the return
    case U1::at_08999004: break;
    case U1::at_08998FDC:  // the actions and joins hold the node in a register nothing names
    case U1::at_08999010:
    case U1::at_08999020:
    case U1::at_08999024:
    case U1::at_0899902C:
    case U1::at_08999050: label_fatal(ctx, at);
    }
}

// a0 node, a1 new state.
GUEST_REGION(kind1101_set_state, 0x0899908C, 0x089990CC, 0x089990E8, 0x089990EC, 0x08999114, 0x08999130, 0x08999134, 0x08999154, 0x08999164, 0x08999194, 0x089991CC, 0x089991E0) {
    switch (const S1 at = GUEST_LABEL(kind1101_set_state)) {
    case S1::at_0899908C: k1101_set_state(ctx, ctx.a0(), ctx.a1()); break;
    case S1::at_08999130:  // the actionless enter cases lead straight to the return
    case S1::at_08999134: break;
    case S1::at_089990CC:  // the other actions and joins hold the node and the state in registers
    case S1::at_089990E8:
    case S1::at_089990EC:
    case S1::at_08999114:
    case S1::at_08999154:
    case S1::at_08999164:
    case S1::at_08999194:
    case S1::at_089991CC:
    case S1::at_089991E0: label_fatal(ctx, at);
    }
}

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1109_ctor, 0x089A0180) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1109u);
    set(node, logic_node::vtable, u32{entry::kind1109_vtable});
    set(node, k1109::object_id, OBJECT_ID_NONE);
    set(node, k1109::at_once, u8{0});
    set(node, k1109::state, 0u);
}

// a0 node: every child back to the brain.
GUEST_FUNCTION(kind1109_release_children, 0x089A01C4) { behaviour_release_children(ctx, ctx.a0(), false); }

// a0 node; v0 = 1 when the node has ended, 0 past the table.
GUEST_REGION(kind1109_update, 0x089A0224, 0x089A0278, 0x089A029C, 0x089A02A0, 0x089A02B4, 0x089A02E0) {
    switch (const U9 at = GUEST_LABEL(kind1109_update)) {
    case U9::at_089A0224: ctx.v0() = k1109_update(ctx, ctx.a0()); break;
    case U9::at_089A029C:  // the actionless states lead straight to the return
    case U9::at_089A02A0: break;
    case U9::at_089A0278:  // the actions hold the node in a register nothing names
    case U9::at_089A02B4:
    case U9::at_089A02E0: label_fatal(ctx, at);
    }
}

// a0 node, a1 new state, a2 object id for the engage child.
GUEST_REGION(kind1109_set_state, 0x089A031C, 0x089A0364, 0x089A0380, 0x089A0384, 0x089A03A8, 0x089A03C4, 0x089A03C8, 0x089A03FC, 0x089A0430, 0x089A047C) {
    switch (const S9 at = GUEST_LABEL(kind1109_set_state)) {
    case S9::at_089A031C: k1109_set_state(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case S9::at_089A03C4:  // the actionless enter cases lead straight to the return
    case S9::at_089A03C8: break;
    case S9::at_089A0364:  // the other actions hold the node, state and id in registers
    case S9::at_089A0380:
    case S9::at_089A0384:
    case S9::at_089A03A8:
    case S9::at_089A03FC:
    case S9::at_089A0430:
    case S9::at_089A047C: label_fatal(ctx, at);
    }
}
