// The team controllers' base and the player's controller: construction with the pad actions
// they watch, the poll that turns fresh presses into flags (and the shoulder and start buttons
// into the hub's latches), the phase handlers that turn the flags into the hub's latches and
// location words, the map cursor's step along a location's links, and the direction byte the
// links keep per end.
#include "game/teams/control/team_controller.h"
#include <iterator>
#include "game/console/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/input_state.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/phases.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/core/entries.h"
#include "game/ui/widgets/entries.h"

namespace {
// The actions behind flags 0 to 11: up, down, left, right, cross, circle, square, triangle, the
// two shoulders, select (never polled) and start.
constexpr i32 ACTIONS[tctrl::FLAG_COUNT] = {463, 464, 465, 466, 451, 452, 453, 454, 459, 460, 458, 457};
constexpr u32 F_UP = 0, F_DOWN = 1, F_LEFT = 2, F_RIGHT = 3, F_CROSS = 4, F_CIRCLE = 5, F_SQUARE = 6, F_TRIANGLE = 7,
             F_L = 8, F_R = 9, F_START = 10;
constexpr u32 START_FLAG = 10, START_ACTION = 11;  // flag 10 is the twelfth action's
// The flags a poll asks for, in order; cross and circle only in a full poll.
constexpr u32 POLL_ORDER[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, START_FLAG};
constexpr u32 LATCH_L = 16, LATCH_R = 17, LATCH_START = 19;

u32 flag_at(u32 c, u32 i) { return c + tctrl::FLAGS + i; }
bool flag(u32 c, u32 i) { return rd8(flag_at(c, i)) != 0; }
i32 action(u32 c, u32 i) { return static_cast<i32>(rd32(c + tctrl::ACTIONS + 4 * i)); }
void raise(u32 latch) { wr8(entry::hub_input + hub_in::latch(latch), 1); }

void init_actions(u32 c) {
    for (u32 i = 0; i < tctrl::FLAG_COUNT; ++i) wr32(c + tctrl::ACTIONS + 4 * i, static_cast<u32>(ACTIONS[i]));
    set(c, tctrl::ui_word, 0);
}

void construct(CpuContext& ctx, u32 c, u32 hub_obj, u32 table) {
    set(c, tctrl::vtable, table);
    set(c, tctrl::hub, hub_obj);
    init_actions(c);
}

// Pressed this frame: down now, up in the frame before, its port free and its code in range.
bool pressed(CpuContext& ctx, i32 id) {
    if (gcall<entry::input_code_suppressed>(ctx, static_cast<u32>(id)) != 0) return false;
    if (id < 0 || static_cast<u32>(id) >= INPUT_CODE_COUNT) return false;
    const u32 code = static_cast<u32>(id);
    return rd8(key_state_addr(code)) != 0 && rd8(key_state_prev_addr(code)) == 0;
}

void poll(CpuContext& ctx, u32 c, bool full) {
    // The input record the current UI entry reads (-1 without entries) is the selection word; one
    // other than the controller's makes the UI entry read none.
    const i32 selection = static_cast<i32>(gcall<entry::ui_entry_input_index_get>(ctx));
    if (selection != get(c, tctrl::ui_word))
        gcall<entry::ui_entry_input_set>(ctx, 0xFFFFFFFFu);
    for (u32 i = 0; i < tctrl::FLAG_COUNT; ++i) wr8(flag_at(c, i), 0);
    if (gcall<entry::console_is_open>(ctx) & 0xFFu) return;
    for (const u32 f : POLL_ORDER) {
        if (!full && (f == F_CROSS || f == F_CIRCLE)) continue;
        const u32 act = f == START_FLAG ? START_ACTION : f;
        wr8(flag_at(c, f), pressed(ctx, action(c, act)) ? 1 : 0);
    }
    if (flag(c, F_L)) raise(LATCH_L);
    if (flag(c, F_R)) raise(LATCH_R);
    if (flag(c, F_START)) raise(LATCH_START);
}

u8 directions(bool up, bool down, bool left, bool right) {
    return static_cast<u8>((up ? dirflags::UP : 0) | (down ? dirflags::DOWN : 0) | (left ? dirflags::LEFT : 0) |
                           (right ? dirflags::RIGHT : 0));
}

u32 cursor_step(CpuContext& ctx, u32 c, u32 id) {
    if (!flag(c, F_UP) && !flag(c, F_DOWN) && !flag(c, F_LEFT) && !flag(c, F_RIGHT)) return id;
    if (id == OBJECT_ID_NONE) return OBJECT_ID_NONE;
    const u32 loc = id_table_find(entry::link_node_logic_table, id, true, rsim::TABLE_FLAVOUR);
    if (loc == 0) return id;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    wr8(frame.at(0), directions(flag(c, F_UP), flag(c, F_DOWN), flag(c, F_LEFT), flag(c, F_RIGHT)));
    // The links are walked on the location's twin; without one no link leads anywhere.
    const u32 twin = id_table_find(entry::link_node_replica_table, id, true, wobj::ROOT_PART);
    if (twin == 0) return OBJECT_ID_NONE;
    return gcall<entry::link_node_replica_follow>(ctx, twin, frame.at(0));
}

// ---- The phase handlers ------------------------------------------------------------------------
// The latch rules: when flag `f` is set, latch `latch` is raised; the answer says whether it was.
bool on(u32 c, u32 f, u32 latch) {
    if (!flag(c, f)) return false;
    raise(latch);
    return true;
}
void first_of(u32 c, u32 f1, u32 l1, u32 f2, u32 l2) {
    if (!on(c, f1, l1)) on(c, f2, l2);
}
constexpr u32 L_END = 0, L_ACT = 1, L_CANCEL = 2, L_SKIP = 3, L_MORE = 4, L_FEWER = 5, L_SITE_ACT = 6, L_INFO = 8,
              L_CONFIRM = 10, L_BACK = 11, L_AUTO_BATTLE = 12, L_PLAYED_BATTLE = 13;
constexpr u32 UI_SOUND_ACCEPT = 1;

u32 hub_of(u32 c) { return get(c, tctrl::hub); }
void select(u32 id) { set(entry::hub_input, hub_in::selected_location, id); }
// The cursor moves the source word from the hub's source, when the pad leads somewhere.
void step_source(CpuContext& ctx, u32 c) {
    const u32 r = cursor_step(ctx, c, get(hub_of(c), hub::source_location));
    if (r != hub::NO_ID) set(entry::hub_input, hub_in::source_location, r);
}
// The current component, when it answers `code` (any code when `code` is negative), else 0.
u32 component_at(CpuContext& ctx, u32 c, i32 code) {
    const u32 comp = get(hub_of(c), hub::current);
    if (comp == 0) return 0;
    if (code >= 0 && static_cast<i32>(gcall_virtual(ctx, comp, phase::PHASE_CODE)) != code) return 0;
    return comp;
}

void move_order_keys(u32 c) { first_of(c, F_CROSS, L_PLAYED_BATTLE, F_SQUARE, L_AUTO_BATTLE); }
void amount_keys(u32 c) { first_of(c, F_LEFT, L_FEWER, F_RIGHT, L_MORE); }

// Choosing a source: the cursor moves it; cross acts, else triangle ends, else square opens the
// info overlay.
void choose_source(CpuContext& ctx, u32 c) {
    step_source(ctx, c);
    if (on(c, F_CROSS, L_ACT) || on(c, F_TRIANGLE, L_END)) return;
    on(c, F_SQUARE, L_INFO);
}
// Choosing the target of an order. With the hub's free-target byte the cursor roams from the
// target (from the source while there is none); otherwise it only picks a neighbour of the source.
void choose_target(CpuContext& ctx, u32 c) {
    const u32 h = hub_of(c);
    const u32 source = get(h, hub::source_location);
    if (get(h, hub::free_target) != 0) {
        const u32 target = get(h, hub::target_location);
        const u32 r = cursor_step(ctx, c, target == hub::NO_ID ? source : target);
        if (r != hub::NO_ID) select(r);
    } else {
        const u32 r = cursor_step(ctx, c, source);
        if (r != source && static_cast<u32>(get(c, pctrl::extra)) != hub::NO_ID) select(r);
    }
    first_of(c, F_CROSS, L_ACT, F_CIRCLE, L_CANCEL);
}
void choose_amount(u32 c) {
    amount_keys(c);
    first_of(c, F_CROSS, L_ACT, F_CIRCLE, L_CANCEL);
}
// Cross acts; otherwise circle drops the selection and cancels.
void act_or_drop(u32 c) {
    if (on(c, F_CROSS, L_ACT) || !flag(c, F_CIRCLE)) return;
    select(hub::NO_ID);
    raise(L_CANCEL);
}
// Choosing the own location that receives units: a neighbour of the source the current team owns.
void choose_own_target(CpuContext& ctx, u32 c) {
    const u32 h = hub_of(c);
    const u32 source = get(h, hub::source_location);
    const u32 r = cursor_step(ctx, c, source);
    if (r != source && r != hub::NO_ID) {
        const u32 loc = id_table_find(entry::link_node_logic_table, r, true, rsim::TABLE_FLAVOUR);
        if (loc != 0 && get(loc, lnlogic::owner_id) == get(h, hub::current_team)) select(r);
    }
    act_or_drop(c);
}
void drop_on_cross(u32 c) {
    if (!flag(c, F_CROSS)) return;
    select(hub::NO_ID);
    raise(L_CANCEL);
}
}  // namespace

// a0 controller, a1 hub. The base constructor's one call sets up the input actions.
GUEST_ENTRY_RULE(team_controller_ctor, calls team_controller_init_actions)
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_ctor) { construct(ctx, ctx.a0(), ctx.a1(), entry::team_controller_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_init_actions) { init_actions(ctx.a0()); }
// a0 controller, a1 full poll (low byte): cross and circle are asked only in a full one.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_poll) { poll(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }
// a0 controller, a1 location id; v0 the location the pressed directions lead to.
GUEST_FUNCTION_ENTRY_UNKNOWN(cursor_step) { ctx.v0() = cursor_step(ctx, ctx.a0(), ctx.a1()); }
// a0 controller, a1 hub: a player's controller with its extra word clear. Its one call is the
// base constructor.
GUEST_ENTRY_RULE(player_controller_ctor, calls team_controller_ctor)
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_ctor) {
    const u32 c = ctx.a0();
    construct(ctx, c, ctx.a1(), entry::player_controller_vtable);
    set(c, pctrl::extra, 0);
}
// a0 controller: the base's table word goes back; nothing is released.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_dtor) { set(ctx.a0(), tctrl::vtable, u32{entry::team_controller_vtable}); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_delete) {
    const u32 c = ctx.a0();
    team_controller_dtor(ctx, entry);
    gcall<entry::cxx_operator_delete>(ctx, c);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_dtor) {
    set(ctx.a0(), tctrl::vtable, u32{entry::player_controller_vtable});
    team_controller_dtor(ctx, entry);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_delete) {
    const u32 c = ctx.a0();
    player_controller_dtor(ctx, entry);
    gcall<entry::cxx_operator_delete>(ctx, c);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_reset) { set(ctx.a0(), pctrl::extra, 0); }
// The player's controller is never the machine's.
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_planner_query) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_nothing) {}

// a0 byte: cleared, or a1 value kept to its four bits.
GUEST_FUNCTION_ENTRY_UNKNOWN(direction_flags_clear) { wr8(ctx.a0(), 0); }
GUEST_FUNCTION_ENTRY_UNKNOWN(direction_flags_assign) { wr8(ctx.a0(), static_cast<u8>(ctx.a1() & 0xFu)); }
// a0 byte, a1..a3 and t0 up, down, left, right (low bytes).
GUEST_FUNCTION_ENTRY_UNKNOWN(direction_flags_make) {
    const auto on = [](u32 w) { return (w & 0xFFu) != 0; };
    const bool up = on(ctx.a1()), down = on(ctx.a2()), left = on(ctx.a3()), right = on(ctx.t0());
    wr8(ctx.a0(), directions(up, down, left, right));
}

GUEST_STATIC_INIT(team_controllers_statics) {
    if (construct) store_scaled_colours(entry::team_controllers_colours, entry::team_controllers_colour_scale);
}

// a0 controller: the handler of the hub's current phase, when that phase has one.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_dispatch) {
    const u32 c = ctx.a0();
    const u32 code = static_cast<u32>(get(hub_of(c), hub::phase_code));
    if (code >= std::size(tctrl::PHASE_HANDLERS)) return;
    const u32 slot = tctrl::PHASE_HANDLERS[code];
    if (slot != tctrl::NO_HANDLER) gcall_virtual(ctx, c, tctrl::HANDLER_SLOTS[slot]);
}
// a0 controller, a1 full poll (low byte): one frame of the team's input.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_update) {
    const u32 c = ctx.a0();
    poll(ctx, c, (ctx.a1() & 0xFFu) != 0);
    gcall<entry::team_controller_dispatch>(ctx, c);
}

// The base's handlers (a0 controller). Cross ends the phase: income, turn start; the player's
// income too.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_cross_ends) { on(ctx.a0(), F_CROSS, L_END); }
// The move result: cross ends it, with the accept sound.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_cross_ends_accept) {
    if (on(ctx.a0(), F_CROSS, L_END)) gcall<entry::ui_sound_play>(ctx, UI_SOUND_ACCEPT);
}
// The move order: cross plays the battle, else square lets it run by itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_move_order) { move_order_keys(ctx.a0()); }
// The game end: cross skips.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_controller_cross_skips) { on(ctx.a0(), F_CROSS, L_SKIP); }

// The player's handlers (a0 controller).
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_amount) { amount_keys(ctx.a0()); }
// The move order: circle cancels, else the base's keys.
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_move_order) {
    const u32 c = ctx.a0();
    if (!on(c, F_CIRCLE, L_CANCEL)) move_order_keys(c);
}
// The site actions, by the phase's step: the menu, the amount of a reinforcement, the
// neutralise confirmation; the overview takes no keys here.
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_site_action) {
    const u32 c = ctx.a0();
    const u32 comp = component_at(ctx, c, -1);
    if (comp == 0) return;
    switch (static_cast<i32>(gcall_virtual(ctx, comp, phase::SUB_STATE))) {
    case site_action_phase::MENU:
        step_source(ctx, c);
        on(c, F_CROSS, L_SITE_ACT);
        on(c, F_SQUARE, L_INFO);
        on(c, F_TRIANGLE, L_END);
        break;
    case site_action_phase::AMOUNT:
        on(c, F_LEFT, L_FEWER);
        on(c, F_RIGHT, L_MORE);
        on(c, F_CROSS, L_CONFIRM);
        on(c, F_CIRCLE, L_BACK);
        break;
    case site_action_phase::NEUTRALISE:
        step_source(ctx, c);
        on(c, F_CROSS, L_CONFIRM);
        on(c, F_CIRCLE, L_BACK);
        break;
    default: break;
    }
}
// The move selection (only while the move selection is current), by its second step word.
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_move_selection) {
    const u32 c = ctx.a0();
    const u32 comp = component_at(ctx, c, move_selection_phase::CODE);
    if (comp == 0) return;
    switch (tctrl::step_for(tctrl::MOVE_SELECT_STEPS, gcall_virtual(ctx, comp, phase::SUB_STATE_2))) {
    case 0: choose_source(ctx, c); break;
    case 1: choose_target(ctx, c); break;
    case 2: choose_amount(c); break;
    case 3: on(c, F_CROSS, L_ACT); break;
    case 4: on(c, F_CROSS, L_CANCEL); break;
    default: break;
    }
}
// The redistribution (only while it is current), by its step word.
GUEST_FUNCTION_ENTRY_UNKNOWN(player_controller_redistribution) {
    const u32 c = ctx.a0();
    const u32 comp = component_at(ctx, c, redistribution_phase::CODE);
    if (comp == 0) return;
    switch (tctrl::step_for(tctrl::REDISTRIBUTE_STEPS, gcall_virtual(ctx, comp, phase::SUB_STATE))) {
    case 0: choose_source(ctx, c); break;
    case 1: choose_own_target(ctx, c); break;
    case 2:
        amount_keys(c);
        act_or_drop(c);
        break;
    case 3: drop_on_cross(c); break;
    default: break;
    }
}

// The tables, in the handler order of team_controller.h.
GUEST_TABLE_SLOT(team_controller_vtable, 0x00, team_controller_dtor)
GUEST_TABLE_SLOT(team_controller_vtable, 0x04, team_controller_delete)
GUEST_TABLE_SLOT(team_controller_vtable, 0x08, team_controller_update)
GUEST_TABLE_SLOT(team_controller_vtable, 0x0C, team_controller_nothing)
GUEST_TABLE_SLOT(team_controller_vtable, 0x10, player_controller_planner_query)
GUEST_TABLE_SLOT(team_controller_vtable, 0x14, team_controller_cross_ends)
GUEST_TABLE_SLOT(team_controller_vtable, 0x18, team_controller_nothing)
GUEST_TABLE_SLOT(team_controller_vtable, 0x1C, team_controller_nothing)
GUEST_TABLE_SLOT(team_controller_vtable, 0x20, team_controller_move_order)
GUEST_TABLE_SLOT(team_controller_vtable, 0x24, team_controller_cross_ends_accept)
GUEST_TABLE_SLOT(team_controller_vtable, 0x28, team_controller_nothing)
GUEST_TABLE_SLOT(team_controller_vtable, 0x2C, team_controller_cross_ends)
GUEST_TABLE_SLOT(team_controller_vtable, 0x30, team_controller_cross_skips)
GUEST_TABLE_SLOT(team_controller_vtable, 0x34, team_controller_nothing)
GUEST_TABLE_SLOT(team_controller_vtable, 0x38, team_controller_nothing)
GUEST_TABLE_SLOT(player_controller_vtable, 0x00, player_controller_dtor)
GUEST_TABLE_SLOT(player_controller_vtable, 0x04, player_controller_delete)
GUEST_TABLE_SLOT(player_controller_vtable, 0x08, team_controller_update)
GUEST_TABLE_SLOT(player_controller_vtable, 0x0C, player_controller_reset)
GUEST_TABLE_SLOT(player_controller_vtable, 0x10, player_controller_planner_query)
GUEST_TABLE_SLOT(player_controller_vtable, 0x14, team_controller_cross_ends)
GUEST_TABLE_SLOT(player_controller_vtable, 0x18, player_controller_site_action)
GUEST_TABLE_SLOT(player_controller_vtable, 0x1C, player_controller_move_selection)
GUEST_TABLE_SLOT(player_controller_vtable, 0x20, player_controller_move_order)
GUEST_TABLE_SLOT(player_controller_vtable, 0x24, team_controller_cross_ends_accept)
GUEST_TABLE_SLOT(player_controller_vtable, 0x28, player_controller_redistribution)
GUEST_TABLE_SLOT(player_controller_vtable, 0x2C, team_controller_cross_ends)
GUEST_TABLE_SLOT(player_controller_vtable, 0x30, team_controller_cross_skips)
GUEST_TABLE_SLOT(player_controller_vtable, 0x34, team_controller_nothing)
GUEST_TABLE_SLOT(player_controller_vtable, 0x38, player_controller_amount)
