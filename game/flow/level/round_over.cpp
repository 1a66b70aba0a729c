// The end of a round: the enter actions of the round-over (4) and post-round (6) states, the
// step both share, and the continue routine that moves on once every local player (or the
// host's wait) agrees.
#include "game/flow/level/level.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/hud/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/frontend/entries.h"

using namespace level;

namespace {
// Negative modes are networked and the others local; session_result_step and the console command
// rely on these exact values.
constexpr i32 MODE_NET_HOST = -2;
constexpr i32 MODE_NET_CLIENT = -1;
constexpr i32 MODE_LOCAL_SINGLE = 0;
constexpr i32 MODE_LOCAL_SHARED = 1;
constexpr u32 PLAYER_TEAM = 32;
constexpr u32 UI_ROUND_END = 0x3B5EA17Fu;
constexpr u32 UI_POST_ROUND = 0xC0F153F6u;
constexpr u32 UI_ROUND_END_SAVE = 0x681C035Fu;
constexpr u32 UI_STORY_WON = 0xB290C501u;
constexpr u32 UI_STORY_LOST = 0xE44FE2BAu;
constexpr u32 PAUSE_ALL_PLAYERS = 0xFFFFFFFFu;

// Works the mode out afresh on each call. The network test comes first, so a networked session
// with one player is still host or client and never local single.
i32 round_over_mode() {
    if (entry::net_session_networked.get() != 0) return entry::net_host_handler.get() != 0 ? MODE_NET_HOST : MODE_NET_CLIENT;
    // A story game counts as single however many local players there are, so one continue is
    // enough. Two players in another local game get the shared mode.
    if (entry::local_player_count.get() == 1 || entry::session_game_type.get() == GAME_TYPE_STORY) return MODE_LOCAL_SINGLE;
    return MODE_LOCAL_SHARED;
}

u32 local_players() {
    const i32 n = entry::local_player_count.get();
    return n > 0 ? (u32)n : 0u;
}

// The player's interface entry is made current before each open, since the open call names only
// the object and not the player.
void open_for_each_player(CpuContext& ctx, u32 key, bool show_round_end_first) {
    for (u32 i = 0; i < local_players(); ++i) {
        gcall<entry::ui_current_entry_set_adjusted>(ctx, i);
        if (show_round_end_first) gcall<entry::ui_object_show>(ctx, UI_ROUND_END, 1u);
        gcall<entry::ui_object_open_by_key>(ctx, key, 1u, 1u);
    }
}

// Expects the winner to be set already. Story games and local games that may save open one screen;
// the rest open one for each local player.
void round_over_ui(CpuContext& ctx) {
    const bool save_allowed = entry::save_allowed.get() != 0;
    const bool networked = entry::net_session_networked.get() != 0;
    gcall<entry::ui_entries_open_matching>(ctx);
    if (entry::session_game_type.get() == GAME_TYPE_STORY) {
        // A story result is shown once, on entry 0 with input 0, whichever entry was current
        // before.
        gcall<entry::ui_current_entry_set>(ctx, 0u);
        gcall<entry::ui_entry_input_set>(ctx, 0u);
        const u32 player = gcall<entry::registry_walk_find>(ctx, 0u);
        u32 key = UI_STORY_WON;
        // A loss is decided before saving is considered, so a lost story round never opens the
        // save screen.
        if (entry::round_winner.get() != rd32(player + PLAYER_TEAM)) {
            key = UI_STORY_LOST;
        } else if (save_allowed && !networked) {
            key = UI_ROUND_END_SAVE;
        }
        gcall<entry::ui_object_open_by_key>(ctx, key, 1u, 1u);
    } else if (save_allowed && !networked) {
        gcall<entry::ui_object_open_by_key>(ctx, UI_ROUND_END_SAVE, 1u, 1u);
    } else {
        // This branch opens no save screen, so a networked game that may save writes here, before
        // its result screens open. A local game gets here only when saving is not allowed, and
        // then nothing is written.
        if (save_allowed) gcall<entry::save_write_if_ready>(ctx);
        open_for_each_player(ctx, UI_ROUND_END, false);
    }
}
}  // namespace

// Gives other files the same mode this one uses. The negative modes leave as unsigned words, -2 as
// 0xFFFFFFFE, so the caller has to cast back.
GUEST_REGION(round_over_mode_get, 0x089E20D8, 0x089E2110) {
    switch (const round_over_mode_get_label at = GUEST_LABEL(round_over_mode_get)) {
    case round_over_mode_get_label::at_089E20D8:
        break;
    case round_over_mode_get_label::at_089E2110:
        label_fatal(ctx, at);
    }
    ctx.v0() = (u32)round_over_mode();
}

GUEST_REGION(session_round_over_enter, 0x089E2D28, 0x089E2E3C, 0x089E2EB0, 0x089E2ED0, 0x089E2ED8, 0x089E2F44, 0x089E2F48, 0x089E2FAC) {
    switch (const session_round_over_enter_label at = GUEST_LABEL(session_round_over_enter)) {
    case session_round_over_enter_label::at_089E2E3C:
    case session_round_over_enter_label::at_089E2EB0:
    case session_round_over_enter_label::at_089E2ED0:
    case session_round_over_enter_label::at_089E2ED8:
    case session_round_over_enter_label::at_089E2F44:
    case session_round_over_enter_label::at_089E2F48:
    case session_round_over_enter_label::at_089E2FAC:
        label_fatal(ctx, at);
    case session_round_over_enter_label::at_089E2D28: {
        // A lone player has nobody to wait for, so the countdown starts at 0; the shared and
        // networked modes start from the round-over wait.
        entry::session_countdown.set(round_over_mode() == MODE_LOCAL_SINGLE ? 0.0f : entry::round_over_wait.get());
        // Agreements from an earlier screen must not count for this one. With an old bit left in
        // the mask, the round could move on before that player had agreed.
        entry::continue_mask.set(0);
        const u32 table = entry::global_id_table;
        if (get(table, idtab::count) != 0) {
            const u32 winner = entry::round_winner.get();
            id_table_walk(ctx, table, false, VBASE_BACK_PLAYER, [&](u32 player) {
                // Progress advances for each player on the winning team, before the results are
                // applied and any screen is opened.
                if (rd32(player + PLAYER_TEAM) == winner) gcall<entry::campaign_progress_advance>(ctx, player);
                return false;
            });
        }
    }
        gcall<entry::round_results_apply>(ctx);
        round_over_ui(ctx);
        gcall<entry::game_pause_set>(ctx, 1u, PAUSE_ALL_PLAYERS, 0u);
        break;
    }
}

// Works like the round-over enter but with its own wait time. The mask is cleared again, so
// agreeing on the previous screen does not carry over to this one.
GUEST_REGION(session_post_round_enter, 0x089E30B0, 0x089E30FC) {
    switch (const session_post_round_enter_label at = GUEST_LABEL(session_post_round_enter)) {
    case session_post_round_enter_label::at_089E30FC:
        label_fatal(ctx, at);
    case session_post_round_enter_label::at_089E30B0:
        entry::session_countdown.set(round_over_mode() == MODE_LOCAL_SINGLE ? 0.0f : entry::post_round_wait.get());
        entry::continue_mask.set(0);
        break;
    }
    open_for_each_player(ctx, UI_POST_ROUND, true);
}

// Runs the wait of both result states. Local modes leave at once without ticking, so their
// countdown is not what moves them on.
GUEST_REGION(session_result_step, 0x089E317C, 0x089E319C) {
    switch (const session_result_step_label at = GUEST_LABEL(session_result_step)) {
    case session_result_step_label::at_089E317C:
        break;
    case session_result_step_label::at_089E319C:
        label_fatal(ctx, at);
    }
    const i32 mode = round_over_mode();
    if (mode != MODE_NET_HOST && mode != MODE_NET_CLIENT) return;  // local players continue by input
    // The tick is on the left of the test, so it runs on host and client alike. When it reports
    // nonzero, only the host continues; a client takes its next state from the host.
    if (gcall<entry::session_countdown_tick>(ctx) != 0 && mode == MODE_NET_HOST) gcall<entry::session_continue>(ctx);
}

// Two separate entry addresses for one shared step, so a change to session_result_step affects
// both.
GUEST_FUNCTION(session_result_step_a, 0x089E3094) { gcall<entry::session_result_step>(ctx); }
GUEST_FUNCTION(session_result_step_b, 0x089E3150) { gcall<entry::session_result_step>(ctx); }

// Has two ways in: the first address gathers agreement and picks the next state, the last one just
// stores a requested state.
GUEST_REGION(session_continue, 0x089E31D8, 0x089E3200, 0x089E321C, 0x089E3228) {
    switch (const session_continue_label at = GUEST_LABEL(session_continue)) {
    case session_continue_label::at_089E31D8:
        // Only shared mode collects agreement, and only from an interface entry other than 0. A
        // call made while entry 0 is current skips the mask and moves on at once.
        if (round_over_mode() == MODE_LOCAL_SHARED && entry::ui_entry_index.get() != 0) {
            const u32 player = gcall<entry::ui_current_entry_get>(ctx);
            // The guest shifts by the low five bits of the player index.
            const u32 mask = entry::continue_mask.get() | guest_sll(1u, player & 31u);
            entry::continue_mask.set(mask);
            // The full mask has one bit per local player: for 2 players it is 4 - 1 = 3. Player 0
            // alone gives 1 and the routine returns; player 1 then makes it 3 and the state moves
            // on. Agreeing twice sets the same bit and changes nothing.
            if (mask != guest_sll(1u, (u32)entry::local_player_count.get() & 31u) - 1u) return;
        }
        break;
    case session_continue_label::at_089E3200:
    case session_continue_label::at_089E321C:
        label_fatal(ctx, at);
    case session_continue_label::at_089E3228:  // the bare request store: a0 holds the state
        // The value is stored as given, with no look at the current state or at the agreement
        // mask.
        entry::session_state_pending.set((i32)ctx.a0());
        return;
    }
    // Only the pending state is written here, and session_state keeps its value. In a state other
    // than round over or post round, the call requests nothing.
    const u32 state = (u32)entry::session_state.get();
    if (state == STATE_ROUND_OVER) {
        gcall<entry::notify_all_clear>(ctx, 0u);
        // A story game goes straight to its own finished state; other games pass through the
        // post-round state, where a second continue requests the finished state.
        entry::session_state_pending.set((i32)(entry::game_type.get() == GAME_TYPE_STORY ? STATE_FINISHED_STORY : STATE_POST_ROUND));
    } else if (state == STATE_POST_ROUND) {
        entry::session_state_pending.set((i32)STATE_FINISHED);
    }
}
