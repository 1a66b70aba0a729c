// The hub's input step and phase switch. Each board frame the current team's controller raises
// the latches of the input record; the hub follows the source and target locations it points
// at, turns the hand-over and phase keys into a requested phase, and the switch leaves the old
// phase component and enters the one the request names.
#include "game/teams/phases/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/objects/objects.h"
#include "game/replicated/base/replicated.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/team_controller.h"
#include "game/teams/hub/entries.h"
#include "game/ui/widgets/entries.h"

namespace {
constexpr i32 PHASE_ORDER = 5, PHASE_RESULT = 8, PHASE_GAME_END = 11;
constexpr u32 SOUND_STEP = 0;

// Our phase switch (the turn layer leaves what each code does to us): every code selects the
// component of the phase it stands for in the turn's order, as the phases' own requests use them;
// code 1, which nothing asks for, keeps the current component.
constexpr PhaseTableEntry selects(u32 component) { return {PhaseAction::select, component}; }
constexpr PhaseTableEntry PHASE_SWITCH[hub::PHASE_COUNT] = {
    selects(hub::refresh),     {PhaseAction::keep, 0u},      selects(hub::income),         selects(hub::site_action),
    selects(hub::move_selection), selects(hub::move_order),   selects(hub::battle),         selects(hub::auto_battle),
    selects(hub::move_result), selects(hub::redistribution),  selects(hub::turn_start),     selects(hub::game_end)};

// Our phase key (its reactions are left to us too): it moves a phase on to the one that follows
// it where that follower is always the same: income to site actions, site actions to move
// selection, move selection to redistribution (no further order), redistribution to the turn
// start. Every other phase waits for its own latches.
constexpr PhaseKey PHASE_KEY_OF[PHASE_KEY_CODES] = {
    PhaseKey::nothing, PhaseKey::nothing,    PhaseKey::request_3, PhaseKey::request_4, PhaseKey::request_9,
    PhaseKey::nothing, PhaseKey::nothing,    PhaseKey::nothing,   PhaseKey::nothing,   PhaseKey::request_10,
    PhaseKey::nothing, PhaseKey::nothing,    PhaseKey::nothing};

void input_clear(u32 in) {
    for (u32 i = 0; i < hub_in::LATCHES; ++i)
        if (i != hub_in::LATCH_KEPT) wr8(in + hub_in::latch(i), 0);
    set(in, hub_in::forced_view, 0u);
}

void input_reset(u32 in) {
    set(in, hub_in::source_location, hub::NO_ID);
    set(in, hub_in::selected_location, hub::NO_ID);
    set(in, hub_in::forced_view, 0u);
    input_clear(in);
}

u32 current_account(CpuContext& ctx, u32 h) { return gcall<entry::team_account_find>(ctx, get(h, hub::current_team)); }

void source_from_home(CpuContext& ctx, u32 h) {
    const u32 acc = current_account(ctx, h);
    set(h, hub::source_location, acc != 0 ? get(acc, account::home) : hub::NO_ID);
}

void source_sync(CpuContext& ctx, u32 h) {
    const u32 in = entry::hub_input;
    u32 p = get(in, hub_in::source_location);
    if (p == hub::NO_ID) {
        gcall<entry::turn_hub_source_from_home>(ctx, h);
        p = get(in, hub_in::source_location);
    }
    if (p == get(h, hub::source_location) || p == hub::NO_ID) return;
    if (const u32 limit = get(h, hub::fifth_id); limit != hub::NO_ID) {
        const u32 g = id_table_find(entry::location_group_table, limit, true, rsim::TABLE_FLAVOUR);
        if (g != 0 && gcall<entry::location_group_contains>(ctx, g, p) == 0) return;
    }
    set(h, hub::source_location, p);
    gcall<entry::ui_sound_play>(ctx, SOUND_STEP);
}

void target_sync(CpuContext& ctx, u32 h) {
    const u32 p = get(u32{entry::hub_input}, hub_in::selected_location);
    if (p == get(h, hub::target_location)) return;
    set(h, hub::target_location, p);
    gcall<entry::ui_sound_play>(ctx, SOUND_STEP);
}

bool full_update(u32 h) {
    if (get(h, hub::view_mode) != hub::VIEW_MODE_PARTIAL_INPUT) return true;
    const i32 code = get(h, hub::phase_code);
    return code == PHASE_ORDER || code == PHASE_RESULT || code == PHASE_GAME_END;
}

void input_frame(CpuContext& ctx, u32 h) {
    input_clear(entry::hub_input);
    if (const u32 acc = current_account(ctx, h))
        if (const u32 c = get(acc, account::controller)) gcall_virtual(ctx, c, tctrl::UPDATE, full_update(h) ? 1u : 0u);
    gcall<entry::turn_hub_source_sync>(ctx, h);
    gcall<entry::turn_hub_target_sync>(ctx, h);
}

void hand_over(CpuContext& ctx, u32 h) {
    set(u32{entry::hub_input}, hub_in::requested_phase, hub::PHASE_INCOME);
    set(h, hub::current_team, gcall<entry::team_list_find>(ctx, h));
}

void phase_keys(CpuContext& ctx, u32 h) {
    const u32 in = entry::hub_input;
    if (rd8(in + hub_in::latch(hub_in::LATCH_HAND_OVER)) != 0) {
        hand_over(ctx, h);
        return;
    }
    const i32 code = get(h, hub::phase_code);
    if (rd8(in + hub_in::latch(hub_in::LATCH_PHASE_KEY)) == 0 || code < 0 || code >= PHASE_KEY_CODES) return;
    const auto request = [&](i32 next) { set(in, hub_in::requested_phase, next); };
    switch (PHASE_KEY_OF[code]) {
    case PhaseKey::request_3: request(3); break;
    case PhaseKey::request_4: request(4); break;
    case PhaseKey::request_9: request(9); break;
    case PhaseKey::request_10: request(10); break;
    case PhaseKey::nothing: break;
    }
}

void phase_switch(CpuContext& ctx, u32 h) {
    const u32 in = entry::hub_input;
    const i32 wanted = get(in, hub_in::requested_phase);
    if (wanted == get(h, hub::phase_code)) return;
    if (const u32 c = get(h, hub::current)) gcall_virtual(ctx, c, phase::LEAVE);
    const std::optional<PhaseTableEntry> e = phase_table_entry(wanted);
    if (e && e->action == PhaseAction::select) set(h, hub::current, h + e->component);
    if (const u32 c = get(h, hub::current)) gcall<entry::phase_enter>(ctx, c);
    set(h, hub::phase_code, get(in, hub_in::requested_phase));
}
}  // namespace

std::optional<PhaseTableEntry> phase_table_entry(i32 code) {
    if (code < 0 || code >= hub::PHASE_COUNT) return std::nullopt;
    return PHASE_SWITCH[code];
}

// a0 input record: every latch but the seventh, and the forced view word, go to 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_input_clear) { input_clear(ctx.a0()); }
// a0 input record: nothing is pointed at, then as the clear.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_input_reset) { input_reset(ctx.a0()); }
// a0 hub: the controller's latches, then the source and target follow them.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_input_frame) { input_frame(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_source_from_home) { source_from_home(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_source_sync) { source_sync(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_target_sync) { target_sync(ctx, ctx.a0()); }
// a0 hub: latch 14 hands the turn over; otherwise latch 15 acts as the phase's table says.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_phase_keys) { phase_keys(ctx, ctx.a0()); }
// a0 hub: a requested phase other than the current one takes over.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_phase_switch) { phase_switch(ctx, ctx.a0()); }

// The input file's static initialiser: the hub's input record starts cleared.
GUEST_STATIC_INIT(hub_input_init) {
    if (construct) input_clear(entry::hub_input);
}
