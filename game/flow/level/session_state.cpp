// The round state machine of a level: the state word and its request, the steps of the set-up,
// start countdown, running and final countdown states, the countdown helpers, the round clock,
// the time limit and the declaration of a winner.
//
// Only the hosting machine runs these steps (the frame routine decides); clients get the state
// from the host. A request takes effect at the start of the next frame's dispatch, together with
// the new state's enter action.
#include <cmath>
#include "game/entities/companion/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/campaign/entries.h"
#include "game/players/entries.h"

using namespace level;

namespace {
constexpr u32 SIDES = 2;
constexpr u32 SIDE_STATUS_HOLDING = 2;
constexpr u32 ENTITY_TEAM = 4;

void request(u32 state) { entry::session_state_pending.set((i32)state); }

bool countdown_expired() { return entry::session_countdown.get() < 0.0f; }

bool countdown_tick() {
    const float left = entry::session_countdown.get();
    if (left >= 0.0f) entry::session_countdown.set(left - entry::frame_time.get());
    return countdown_expired();
}

void start_round_clock() {
    const float now = entry::sync_time.get();
    entry::session_countdown.set(0.0f);
    entry::round_end_time.set(now + entry::k_round_clock_factor.get() * entry::round_time_limit.get());
    entry::round_elapsed.set(0.0f);
    entry::round_start_time.set(now);
    if (entry::net_host_handler.get() != 0) entry::wave_timer.set(entry::wave_period.get());
}

void check_time_limit(CpuContext& ctx) {
    const float limit = entry::k_time_limit_factor.get() * entry::round_time_limit.get();
    if (!(limit > 0.0f) || !(entry::round_elapsed.get() >= limit)) return;
    const i32 a = (i16)gcall<entry::side_score_get>(ctx, 0u);
    const i32 b = (i16)gcall<entry::side_score_get>(ctx, 1u);
    const u32 winner = a == b ? TEAM_NONE : gcall<entry::team_code_for_side>(ctx, b > a ? 1u : 0u, 2u);
    gcall<entry::round_winner_declare>(ctx, winner);
}

// An opposing entity that still has an object id keeps the final countdown at its normal pace.
bool opponent_with_id_exists(CpuContext& ctx, u32 dominant) {
    bool found = false;
    id_table_walk(ctx, entry::entity_id_table, true, VBASE_BACK_ENTITY, [&](u32 obj) {
        const u32 team = rd32(obj + ENTITY_TEAM);
        if (team == TEAM_NONE || team == dominant) return false;
        found = gcall<entry::has_object_id>(ctx, obj) != 0;
        return found;
    });
    return found;
}
}  // namespace

// The enter table is not read here (the state value picks the action), so its labels inside this
// routine are never a target of ours; which of them the table names, and what the registers hold
// there, is not known: entering at any of them is fatal.
GUEST_REGION(session_state_apply, 0x089E272C, 0x089E2770, 0x089E2778, 0x089E277C) {
    switch (const session_state_apply_label at = GUEST_LABEL(session_state_apply)) {
    case session_state_apply_label::at_089E272C:
        break;
    case session_state_apply_label::at_089E2770:
    case session_state_apply_label::at_089E2778:
    case session_state_apply_label::at_089E277C:
        label_fatal(ctx, at);
    }
    const u32 wanted = (u32)entry::session_state_pending.get();
    if (wanted == (u32)entry::session_state.get()) return;
    entry::session_state.set((i32)wanted);
    switch (wanted) {
    case STATE_START_COUNTDOWN:
        gcall<entry::countdown_from_session>(ctx);
        break;
    case STATE_FINAL_COUNTDOWN:
        gcall<entry::countdown_from_default>(ctx);
        break;
    case STATE_ROUND_OVER:
        gcall<entry::session_round_over_enter>(ctx);
        break;
    case STATE_POST_ROUND:
        gcall<entry::session_post_round_enter>(ctx);
        break;
    default:
        break;  // the other states have no enter action; states above 7 have no table row
    }
}

// The six small enter stubs that the image's enter table reaches, each a routine of its own.
GUEST_REGION(session_enter_stubs, 0x089E2784, 0x089E2794, 0x089E27A4, 0x089E27B4, 0x089E27C4, 0x089E27D4) {
    switch (GUEST_LABEL(session_enter_stubs)) {
    case session_enter_stubs_label::at_089E2784:
        gcall<entry::countdown_from_session>(ctx);
        break;
    case session_enter_stubs_label::at_089E27A4:
        gcall<entry::countdown_from_default>(ctx);
        break;
    case session_enter_stubs_label::at_089E27B4:
        gcall<entry::session_round_over_enter>(ctx);
        break;
    case session_enter_stubs_label::at_089E27C4:
        gcall<entry::session_post_round_enter>(ctx);
        break;
    case session_enter_stubs_label::at_089E2794:
    case session_enter_stubs_label::at_089E27D4:
        gcall<entry::session_nop>(ctx);
        break;
    }
}

GUEST_COPIES(session_nop, 0x089E2554, 0x089E2900, 0x089E299C, 0x089E316C, 0x089E3174) {}

GUEST_FUNCTION(session_state_request, 0x089E28F4) { request(ctx.a0()); }

GUEST_FUNCTION(session_state_is_2_or_3, 0x089E3C90) {
    ctx.v0() = ((u32)entry::session_state.get() & ~1u) == STATE_RUNNING ? 1u : 0u;
}

GUEST_FUNCTION(countdown_from_session, 0x089E294C) { entry::session_countdown.set(entry::session_start_countdown.get()); }

GUEST_FUNCTION(countdown_from_default, 0x089E2A98) { entry::session_countdown.set(entry::session_final_countdown.get()); }

GUEST_FUNCTION(session_countdown_tick, 0x089E2888) { ctx.v0() = countdown_tick() ? 1u : 0u; }

GUEST_FUNCTION(session_countdown_expired, 0x089E28CC) { ctx.v0() = countdown_expired() ? 1u : 0u; }

GUEST_FUNCTION(round_clock_start, 0x089E29A4) { start_round_clock(); }

GUEST_REGION(session_state_begin, 0x089E2908, 0x089E292C) {
    switch (const session_state_begin_label at = GUEST_LABEL(session_state_begin)) {
    case session_state_begin_label::at_089E292C:
        label_fatal(ctx, at);
    case session_state_begin_label::at_089E2908:
        if (entry::networked_switch.get() != 0) {
            request(STATE_START_COUNTDOWN);
            return;
        }
        break;
    }
    request(STATE_RUNNING);
    start_round_clock();
}

GUEST_REGION(session_state_countdown_step, 0x089E2960, 0x089E297C) {
    switch (const session_state_countdown_step_label at = GUEST_LABEL(session_state_countdown_step)) {
    case session_state_countdown_step_label::at_089E297C:
        label_fatal(ctx, at);
    case session_state_countdown_step_label::at_089E2960:
        if (!countdown_tick()) return;
        break;
    }
    request(STATE_RUNNING);
    start_round_clock();
}

GUEST_REGION(session_state_running_step, 0x089E2A08, 0x089E2A60, 0x089E2A70) {
    switch (const session_state_running_step_label at = GUEST_LABEL(session_state_running_step)) {
    case session_state_running_step_label::at_089E2A08:
        break;
    case session_state_running_step_label::at_089E2A60:
    case session_state_running_step_label::at_089E2A70:
        label_fatal(ctx, at);
    }
    if (entry::game_type.get() == GAME_TYPE_STORY) return;
    const u32 dominant = entry::dominant_team.get();
    if (dominant != TEAM_NONE) {
        const u32 side = gcall<entry::opposing_side>(ctx, dominant);
        if (side < SIDES && rd32(entry::side_status + 4 * side) == SIDE_STATUS_HOLDING) request(STATE_FINAL_COUNTDOWN);
    }
    if (entry::hub_active.get() == 0) check_time_limit(ctx);
}

GUEST_REGION(session_state_final_step, 0x089E2AAC, 0x089E2C1C, 0x089E2C6C, 0x089E2C8C, 0x089E2C94, 0x089E2CB4) {
    using L = session_state_final_step_label;
    switch (const L at = GUEST_LABEL(session_state_final_step)) {
    case L::at_089E2AAC:
        break;
    case L::at_089E2C1C:
    case L::at_089E2C6C:
    case L::at_089E2C8C:
    case L::at_089E2C94:
    case L::at_089E2CB4:
        label_fatal(ctx, at);
    }
    const u32 dominant = entry::dominant_team.get();
    if (dominant == TEAM_NONE) {
        request(STATE_RUNNING);
        return;
    }
    if (countdown_tick()) {
        entry::round_winner.set(dominant);
        request(STATE_ROUND_OVER);
        return;
    }
    if (!opponent_with_id_exists(ctx, dominant))
        entry::session_countdown.set(entry::session_countdown.get() - entry::k_final_rate.get() * entry::frame_time.get());
    if (entry::hub_active.get() == 0) check_time_limit(ctx);
}

GUEST_REGION(time_limit_check, 0x089E27E4, 0x089E2834, 0x089E2870) {
    switch (const time_limit_check_label at = GUEST_LABEL(time_limit_check)) {
    case time_limit_check_label::at_089E27E4:
        check_time_limit(ctx);
        break;
    case time_limit_check_label::at_089E2834:
    case time_limit_check_label::at_089E2870:
        label_fatal(ctx, at);
    }
}

GUEST_REGION(round_winner_declare, 0x089E3B78, 0x089E3BB8) {
    switch (GUEST_LABEL(round_winner_declare)) {
    case round_winner_declare_label::at_089E3B78:
        break;
    case round_winner_declare_label::at_089E3BB8:  // only the request of the round-over state; no register is read
        request(STATE_ROUND_OVER);
        return;
    }
    u32 team = ctx.a0();
    const u32 state = (u32)entry::session_state.get();
    if (state != STATE_RUNNING && state != STATE_FINAL_COUNTDOWN) return;
    if (entry::game_type.get() == GAME_TYPE_STORY && gcall<entry::local_players_all_down>(ctx, 1u) != 0) team = TEAM_NONE;
    entry::round_winner.set(team);
    request(STATE_ROUND_OVER);
}

namespace {
float wave_resync() {
    const float period = entry::wave_period.get();
    const float elapsed = entry::sync_time.get() - entry::round_start_time.get();
    if (elapsed < period) return 0.0f;
    return period - std::fmod(elapsed, period);
}
}  // namespace

GUEST_FUNCTION(wave_timer_resync, 0x089E3C30) { ctx.setf(0, wave_resync()); }

GUEST_REGION(wave_timer_get, 0x089E3BF8, 0x089E3C18) {
    switch (const wave_timer_get_label at = GUEST_LABEL(wave_timer_get)) {
    case wave_timer_get_label::at_089E3C18:
        label_fatal(ctx, at);
    case wave_timer_get_label::at_089E3BF8:
        if (entry::net_host_handler.get() != 0) {
            ctx.setf(0, entry::wave_timer.get());
            return;
        }
        break;
    }
    ctx.setf(0, wave_resync());
}

GUEST_FUNCTION(round_elapsed_get, 0x089E3BEC) { ctx.setf(0, entry::round_elapsed.get()); }
