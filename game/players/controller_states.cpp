// The local player controller's life cycle: the state word +4 and the requested one +8, the
// request that every other part of the controller uses, the change that runs the old state's leave
// action and the new state's enter action, and the per-frame update that drives the timers, the
// per-slot render value, the hints, the music and the proximity checks around the state's own
// update action. The image's two tables (per-state update, enter action) pick the case bodies.
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/online/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/frontend/entries.h"

namespace {
using namespace lpc;
constexpr u32 NO_ID = 999;
constexpr u32 STATE_COUNT = 9;
constexpr u32 IN_CONTROL = 3, SETUP_SENT = 5, SPAWN_WAIT = 6;
constexpr i32 SESSION_FROZEN = 4;       // from this session state on only the music runs
constexpr i32 FLOW_IN_PLAY = 3;
constexpr u32 MODE_IDLE_HINT = 1u << 2;
constexpr u32 F_LEAVE_CLEARS = 0x20;
constexpr u32 UI_SETUP_PANEL = 0xC58123D1u;
constexpr VOff VE_VIEW_VALUE = 0x1E0_vb;  // a controllable entity's view value
constexpr VOff VR_ACTIVE = 0x38_vb;       // the replicated base: whether the entity counts

u32 find_live(u32 table, u32 id) { return id == NO_ID ? 0u : id_table_find(table, id, true, Flavour::id_vbase); }

// The soldier or flyer the hints follow: only one whose replicated base says it counts.
u32 hint_subject(CpuContext& ctx, u32 table, u32 id) {
    const u32 e = find_live(table, id);
    return e != 0 && gcall_virtual(ctx, object_root_of(e, Flavour::id_vbase), VR_ACTIVE) != 0 ? e : 0u;
}

u32 view_value(CpuContext& ctx, u32 c) {
    if (entry::draw_override.get() != 0) return 0;
    const u32 e = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(c, entity), 1u);
    return e != 0 ? gcall_virtual(ctx, e, VE_VIEW_VALUE) : 0u;
}

void count_down(u32 c) {
    const float left = get(c, countdown) - entry::game_delta.get();
    set(c, countdown, left < 0.0f ? 0.0f : left);
}

void leave(CpuContext& ctx, u32 c, u32 old, u32 next) {
    switch (old) {
    case IN_CONTROL:
        wr16(entry::message_text, 0);
        entry::message_text_present.set(0);
        set(c, flags, get(c, flags) & ~F_LEAVE_CLEARS);
        set(c, protection, entry::controller_leave_value.get());
        break;
    case SETUP_SENT:
        if (next != SPAWN_WAIT) gcall<entry::ui_object_show>(ctx, UI_SETUP_PANEL, 1u);
        break;
    case SPAWN_WAIT:
        gcall<entry::ui_entry_pages_close>(ctx);
        gcall<entry::game_pause_set>(ctx, 0u, get(c, slot), 0u);
        break;
    default: break;
    }
}

// The enter bodies the image's table names, by state.
void enter(CpuContext& ctx, u32 c, u32 s) {
    using L = controller_apply_cases_label;
    switch (const L at = GUEST_LABEL_AT(controller_apply_cases, entry::controller_enter_table, s)) {
    case L::at_089FBEA8: gcall<entry::controller_enter_reset>(ctx, c); break;
    case L::at_089FBEB8: gcall<entry::controller_enter_respawn_wait>(ctx, c); break;
    case L::at_089FBEC8: gcall<entry::controller_enter_menu>(ctx, c); break;
    case L::at_089FBED8:
        entry::controller_overlay_flag.set(0);
        gcall<entry::controller_enter_setup>(ctx, c);
        break;
    case L::at_089FBF50: break;  // no enter action
    case L::at_089FBE98:
    case L::at_089FBEE8:
    case L::at_089FBEF8:
    case L::at_089FBF10:
    case L::at_089FBF20:
        label_fatal(ctx, at);  // a leave body, not an enter action
    }
}

void apply(CpuContext& ctx, u32 c) {
    const u32 old = get(c, state), next = get(c, requested);
    if (old == next) return;
    leave(ctx, c, old, next);
    set(c, state, next);
    if (next >= STATE_COUNT) return;
    enter(ctx, c, next);
}

// The state's own update, as the image's table names it.
void state_update(CpuContext& ctx, u32 c) {
    const u32 s = get(c, state);
    if (s >= STATE_COUNT) return;
    using L = controller_update_label;
    switch (const L at = GUEST_LABEL_AT(controller_update, entry::controller_update_table, s)) {
    case L::at_089F984C: gcall<entry::controller_team_choice_update>(ctx, c); break;
    case L::at_089F985C: gcall<entry::controller_control_update>(ctx, c); break;
    case L::at_089F986C: gcall<entry::controller_respawn_update>(ctx, c); break;
    case L::at_089F987C: gcall<entry::controller_front_end_update>(ctx, c); break;
    case L::at_089F988C: count_down(c); break;
    case L::at_089F989C:
    case L::at_089F98AC: break;  // no update action
    case L::at_089F95D4:
    case L::at_089F9614:
    case L::at_089F9674:
    case L::at_089F9680:
    case L::at_089F9728:
    case L::at_089F97B8:
    case L::at_089F97E0:
        label_fatal(ctx, at);  // inside the frame's own steps, no state's action
    }
}

void refresh_hints(CpuContext& ctx, u32 c) {
    const u32 id = get(c, entity);
    const u32 soldier = hint_subject(ctx, entry::lod_entity_table, id);
    gcall<entry::controller_soldier_hint_update>(ctx, c, soldier);
    gcall<entry::controller_vehicle_hint_update>(ctx, c, soldier);
    const u32 flyer = hint_subject(ctx, entry::flyer_table, id);
    gcall<entry::controller_flyer_hints_update>(ctx, c, flyer);
    if (soldier != 0)
        gcall<entry::controller_area_hint_update>(ctx, c, soldier);
    else if (flyer != 0)
        gcall<entry::controller_area_hint_update>(ctx, c, flyer);
    if ((entry::mode_flags.get() & MODE_IDLE_HINT) != 0 && entry::session_game_type.get() == 0) gcall<entry::controller_idle_hint_update>(ctx, c);
}

void update(CpuContext& ctx, u32 c) {
    gcall<entry::ui_current_entry_set_adjusted>(ctx, get(c, slot));
    if (entry::session_state.get() >= SESSION_FROZEN) {
        gcall<entry::controller_music_step>(ctx, c);
        return;
    }
    gcall<entry::object_timer_step>(ctx, c);
    apply(ctx, c);
    gcall<entry::controller_input_step>(ctx, c);
    gcall<entry::controller_render_slot_update>(ctx, c);
    state_update(ctx, c);
    if (entry::flow_state.get() != FLOW_IN_PLAY) return;
    if (get(c, hint_countdown) >= 0.0f) {
        set(c, hint_countdown, get(c, hint_countdown) - entry::game_delta.get());
    } else {
        set(c, hint_countdown, entry::controller_hint_interval.get());
        refresh_hints(ctx, c);
    }
    gcall<entry::msg_8d_stream_step>(ctx);
    gcall<entry::controller_music_step>(ctx, c);
    gcall<entry::controller_enemy_proximity_step>(ctx, c);
    gcall<entry::controller_friend_proximity_step>(ctx, c);
}
}  // namespace

// a0 controller, a1 state: asked for now, taken at the next update (an earlier pending request
// is carried out first, with its leave and enter actions).
GUEST_FUNCTION(controller_request_state, 0x089FBDD4) {
    const u32 c = ctx.a0(), s = ctx.a1();
    if (get(c, requested) == s) return;
    if (get(c, requested) != get(c, state)) gcall<entry::controller_apply_state>(ctx, c);
    set(c, requested, s);
}

// a0 controller: carries out a pending change.
GUEST_REGION(controller_apply_state, 0x089FBE20, 0x089FBE58, 0x089FBE5C, 0x089FBE80, 0x089FBE88, 0x089FBE8C) {
    using L = controller_apply_state_label;
    switch (const L at = GUEST_LABEL(controller_apply_state)) {
    case L::at_089FBE20:
        apply(ctx, ctx.a0());
        break;
    case L::at_089FBE58:  // the old and new states are held in saved registers here
    case L::at_089FBE5C:
    case L::at_089FBE80:
    case L::at_089FBE88:
    case L::at_089FBE8C:
        label_fatal(ctx, at);
    }
}

// The case bodies of the change: entered only through the enter table, never from outside.
GUEST_REGION(controller_apply_cases, 0x089FBE98, 0x089FBEA8, 0x089FBEB8, 0x089FBEC8, 0x089FBED8, 0x089FBEE8, 0x089FBEF8, 0x089FBF10, 0x089FBF20, 0x089FBF50) {
    label_fatal(ctx, GUEST_LABEL(controller_apply_cases));
}

// a0 controller: the frame's update (the object model reaches it through the adjusting thunk).
GUEST_REGION(controller_update, 0x089F95D4, 0x089F9614, 0x089F9674, 0x089F9680, 0x089F9728, 0x089F97B8, 0x089F97E0, 0x089F984C, 0x089F985C, 0x089F986C, 0x089F987C, 0x089F988C, 0x089F989C, 0x089F98AC) {
    using L = controller_update_label;
    switch (const L at = GUEST_LABEL(controller_update)) {
    case L::at_089F95D4:
        update(ctx, ctx.a0());
        break;
    case L::at_089F9614:  // mid-frame: the controller is held in a saved register
    case L::at_089F9674:
    case L::at_089F9680:
    case L::at_089F9728:
    case L::at_089F97B8:
    case L::at_089F97E0:
    case L::at_089F984C:
    case L::at_089F985C:
    case L::at_089F986C:
    case L::at_089F987C:
    case L::at_089F988C:
    case L::at_089F989C:
    case L::at_089F98AC:
        label_fatal(ctx, at);
    }
}

// a0 controller: the presence countdown (frame time A); at its end the presence message goes out.
GUEST_REGION(object_timer_step, 0x089F957C, 0x089F95BC) {
    using L = object_timer_step_label;
    switch (const L at = GUEST_LABEL(object_timer_step)) {
    case L::at_089F957C: break;
    case L::at_089F95BC: label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    if (get(c, presence_countdown) <= 0.0f) return;
    const float left = get(c, presence_countdown) - entry::frame_time.get();
    set(c, presence_countdown, left);
    if (left > 0.0f) return;
    set(c, presence_countdown, 0.0f);
    gcall<entry::controller_send_presence>(ctx, c);
}

// a0 controller; v0 its entity's view value (0 without a live entity or while drawing is overridden).
GUEST_REGION(controller_entity_view_value, 0x089F94D8, 0x089F9504) {
    using L = controller_entity_view_value_label;
    switch (const L at = GUEST_LABEL(controller_entity_view_value)) {
    case L::at_089F94D8: break;
    case L::at_089F9504: label_fatal(ctx, at);
    }
    ctx.v0() = view_value(ctx, ctx.a0());
}

// a0 controller: its view value to the slot's render slot.
GUEST_REGION(controller_render_slot_update, 0x089F9534, 0x089F9554) {
    using L = controller_render_slot_update_label;
    switch (const L at = GUEST_LABEL(controller_render_slot_update)) {
    case L::at_089F9534: break;
    case L::at_089F9554: label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    if (entry::draw_override.get() != 0) return;
    const u32 view = gcall<entry::controller_entity_view_value>(ctx, c);
    gcall<entry::render_slot_state_set>(ctx, view, get(c, slot));
}

// a0 controller: the state countdown +20 with frame time B, never below 0.
GUEST_FUNCTION(controller_countdown_update, 0x089FCFDC) { count_down(ctx.a0()); }

// The leave bodies of states 3, 5 and 6 as routines of their own (a0 controller); the change
// above runs the same bodies itself.
GUEST_FUNCTION(controller_leave_state3, 0x089FCC4C) { leave(ctx, ctx.a0(), IN_CONTROL, get(ctx.a0(), requested)); }
GUEST_FUNCTION(controller_leave_state5, 0x089FCFA0) { leave(ctx, ctx.a0(), SETUP_SENT, get(ctx.a0(), requested)); }
GUEST_FUNCTION(controller_leave_state6, 0x089FD00C) { leave(ctx, ctx.a0(), SPAWN_WAIT, get(ctx.a0(), requested)); }
