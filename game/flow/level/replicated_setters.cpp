// Setters through which a networked client takes the host's round values. The client runs no
// round state machine of its own: it copies the states, clock values and session words that
// arrive from the host, and opens the round's screens itself when a state arrives.
//
// The values come from the network, so each one that later selects a branch or a table entry
// is checked here: a state, game type or winner the game does not know is not stored, the
// session value keeps to the three values its readers handle, and a time that is not a finite
// number leaves the old value in place.
#include <cmath>
#include "game/flow/level/level.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"

using namespace level;

namespace {
constexpr u32 STATES = 9;
constexpr u32 GAME_TYPES = 6;
constexpr u32 SESSION_VALUE_MAX = 2;
constexpr u32 PLAYER_TEAM = 32;
constexpr u32 UI_ROUND_END = 0x3B5EA17Fu;
constexpr u32 UI_POST_ROUND = 0xC0F153F6u;
constexpr u32 UI_ROUND_END_SAVE = 0x681C035Fu;
constexpr u32 UI_STORY_WON = 0xB290C501u;
constexpr u32 UI_STORY_LOST = 0xE44FE2BAu;
constexpr u32 PAUSE_ALL_PLAYERS = 0xFFFFFFFFu;

void round_over_screens(CpuContext& ctx) {
    gcall<entry::round_results_apply>(ctx);
    gcall<entry::ui_entries_open_matching>(ctx);
    u32 key = UI_ROUND_END;
    if (entry::session_game_type.get() == GAME_TYPE_STORY) {
        const u32 player = gcall<entry::registry_walk_find>(ctx, 0u);
        if (entry::round_winner.get() != rd32(player + PLAYER_TEAM)) key = UI_STORY_LOST;
        else key = entry::save_allowed.get() != 0 ? UI_ROUND_END_SAVE : UI_STORY_WON;
    }
    gcall<entry::ui_object_open_by_key>(ctx, key, 1u, 1u);
    if (entry::session_match_flag.get() == 0) gcall<entry::game_pause_set>(ctx, 1u, PAUSE_ALL_PLAYERS, 0u);
}

void set_finite(u32 addr, float v) {
    if (std::isfinite(v)) wrf(addr, v);
}

void receive(CpuContext& ctx, u32 state) {
    if (state >= STATES || state == (u32)entry::session_state.get()) return;
    entry::session_state.set((i32)state);
    if (state == STATE_POST_ROUND) {
        gcall<entry::ui_object_show>(ctx, UI_ROUND_END, 1u);
        gcall<entry::ui_object_open_by_key>(ctx, UI_POST_ROUND, 1u, 1u);
    } else if (state == STATE_ROUND_OVER) {
        round_over_screens(ctx);
    }
}
}  // namespace

// a0 state.
GUEST_REGION(session_state_receive, 0x089E4144, 0x089E4178, 0x089E41D8) {
    switch (const session_state_receive_label at = GUEST_LABEL(session_state_receive)) {
    case session_state_receive_label::at_089E4144:
        break;
    case session_state_receive_label::at_089E4178:
    case session_state_receive_label::at_089E41D8:
        label_fatal(ctx, at);
    }
    receive(ctx, ctx.a0());
}

// f12 the host's round end time, on the network clock that the host's round clock runs on; the
// countdown never goes below 0.
GUEST_FUNCTION(session_countdown_from_end, 0x089E4248) {
    const float left = ctx.getf(12) - entry::sync_time.get();
    if (std::isfinite(left)) entry::session_countdown.set(left > 0.0f ? left : 0.0f);
}

// a0 team code; a code outside the teams and "none" counts as no winner.
GUEST_FUNCTION(round_winner_set, 0x089E4274) {
    const u32 team = ctx.a0();
    entry::round_winner.set(team <= TEAM_NONE ? team : TEAM_NONE);
}

// a0 game type; an unknown game type leaves both words as they were.
GUEST_FUNCTION(game_type_set, 0x089E4280) {
    const u32 type = ctx.a0();
    if (type >= GAME_TYPES) return;
    entry::game_type_copy.set((i32)type);
    entry::game_type.set((i32)type);
}

GUEST_FUNCTION(wave_period_set, 0x089E4294) { set_finite(entry::wave_period.addr, ctx.getf(12)); }
GUEST_FUNCTION(round_start_time_set, 0x089E42A0) { set_finite(entry::round_start_time.addr, ctx.getf(12)); }
GUEST_FUNCTION(round_end_time_set, 0x089E42AC) { set_finite(entry::round_end_time.addr, ctx.getf(12)); }

GUEST_FUNCTION(session_switches_set, 0x089E42B8) {
    entry::session_switch_a.set((u8)ctx.a0());
    entry::session_switch_b.set((u8)ctx.a1());
}

// a0 the host's session value (two bits of the record); readers know 0, 1 and 2.
GUEST_FUNCTION(session_word_a_set, 0x089E42CC) {
    const u32 v = ctx.a0();
    entry::session_value_remote.set(v <= SESSION_VALUE_MAX ? v : SESSION_VALUE_MAX);
}
GUEST_FUNCTION(session_word_b_set, 0x089E42D8) { entry::session_word_b.set(ctx.a0()); }
GUEST_FUNCTION(session_word_c_set, 0x089E42E4) { entry::session_word_c.set(ctx.a0()); }
