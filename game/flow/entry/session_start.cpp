// Session start, plus what happens on switching into or out of each top-level mode.
//
// Every game runs inside a session of the network layer. session_start replaces the open session
// with one built from the session settings, or with a local hosted one-player session while the
// title or the menu is being entered. The runtime's session hook sees the chosen values in s0
// (hosts), s1 (networked) and s2 (local players) and may change s2 and the player words; the
// local-player value is taken back from s2 after it returns.
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/entry/game_entry.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/match_events/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/platform/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "game/session/online/entries.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "game/players/records/entries.h"
#include "game/campaign/entries.h"
#include "game/teams/turnmode/entries.h"
#include "runtime/shell/server_hooks.h"

namespace {
constexpr u32 GAME_LEFT_EVENT = 0x5C13D641u;  // category hash posted when the game mode is left
constexpr u32 LANGUAGE_WITH_EXTRA_MOVIE = 6;
constexpr u32 ID_LAYOUT_LOW = 0x5DF4;  // low half of the id-layout record's address

struct SessionInputs {
    u32 server, networked, local_players, variant;
};

SessionInputs session_inputs() {
    const i32 request = entry::top_mode_request.get();
    if (request == TOP_MODE_TITLE || request == TOP_MODE_MENU) return {1, 0, 1, 0};
    return {entry::session_server_flag.get(), entry::networked_switch.get(), (u32)entry::local_player_count.get(),
            entry::networked_variant_b.get()};
}

void show_movie(CpuContext& ctx, u32 name, float seconds) { gcall<entry::movie_show>(ctx, name, 0u, 0u, seconds); }
}  // namespace

void session_end_if_active(CpuContext& ctx) {
    if (entry::net_msg_pool.get() == 0) return;
    gcall<entry::net_session_destroy>(ctx);
    gcall<entry::player_slots_reset>(ctx);
}

GUEST_REGION(session_start, 0x089DFE98, 0x089DFED0, 0x089DFFCC) {
    switch (const session_start_label at = GUEST_LABEL(session_start)) {
    case session_start_label::at_089DFED0:  // what the registers hold past the old session's end is not known
        label_fatal(ctx, at);
    case session_start_label::at_089DFE98: {
        if (entry::net_msg_pool.get() != 0) gcall<entry::net_session_destroy>(ctx);
        SessionInputs in = session_inputs();
        {
            SavedRegs<R_S0, R_S1, R_S2> keep(ctx);
            ctx.r[R_S0] = in.server;
            ctx.r[R_S1] = in.networked;
            ctx.r[R_S2] = in.local_players;
            session_start_hook(ctx);
            in.local_players = ctx.r[R_S2];
        }
        const bool hosted_networked = in.server != 0 && in.networked != 0;
        const u32 limit = hosted_networked ? (u32)entry::player_limit.get() : in.local_players;
        const u32 slots = hosted_networked ? (u32)entry::player_limit.get() : 1u;
        const u32 join_target = in.server == 0 ? u32{entry::session_text_a} : 0u;
        const u32 host_callback = in.server != 0 ? guest_entry_address(entry::session_host_callback) : 0u;

        gcall<entry::net_flag_a_set>(ctx, 1u);
        gcall<entry::net_flag_b_set>(ctx, 1u);
        gcall<entry::player_slots_reset>(ctx);
        if (in.networked != 0) entry::net_variant_byte.set((u8)in.variant);
        gcall<entry::net_session_create>(ctx, in.networked, in.server, host_callback,
                                         guest_entry_address(entry::session_message_handle), in.local_players, limit,
                                         slots, join_target);
        if (in.variant != 0) entry::net_variant_word.set(0);
        if (hosted_networked) gcall<entry::net_option_byte_set>(ctx, in.variant ^ 1u);
        gcall<entry::net_id_layout_set>(ctx, entry::net_id_layout_record);
        break;
    }
    case session_start_label::at_089DFFCC:  // the last step: a0 holds the id-layout record's upper half
        gcall<entry::net_id_layout_set>(ctx, ctx.a0() + ID_LAYOUT_LOW);
        break;
    }
}

// ---- Enter actions -----------------------------------------------------------------------------------
GUEST_FUNCTION(game_mode_enter, 0x089E04E4) {
    gcall<entry::session_counts_save>(ctx);
    gcall<entry::session_start>(ctx);
    gcall<entry::register_server_commands>(ctx, 1u);
    gcall<entry::gameflow_start>(ctx);
}

GUEST_FUNCTION(hub_mode_enter, 0x089E0628) {
    entry::time_scale.set(entry::hub_time_scale.get());
    gcall<entry::session_start>(ctx);
    gcall<entry::turn_mode_begin>(ctx);
}

// Always a fresh local session. The first title sequence of a run shows the opening movies, with
// one more for language 6.
GUEST_REGION(title_mode_enter, 0x089E03AC, 0x089E03E0) {
    switch (const title_mode_enter_label at = GUEST_LABEL(title_mode_enter)) {
    case title_mode_enter_label::at_089E03E0:
        label_fatal(ctx, at);
    case title_mode_enter_label::at_089E03AC:
        gcall<entry::session_start>(ctx);
        if (entry::first_title_flag.get() != 0) {
            const float seconds = entry::title_float_a.get();
            show_movie(ctx, entry::title_movie_name_a, seconds);
            show_movie(ctx, entry::title_movie_name_b, seconds);
            show_movie(ctx, entry::title_movie_name_c, seconds);
            if (gcall<entry::language_index_get>(ctx) == LANGUAGE_WITH_EXTRA_MOVIE)
                show_movie(ctx, entry::title_movie_name_extra, entry::title_float_b.get());
        }
        gcall<entry::handler_tables_reset>(ctx);
        gcall<entry::title_start>(ctx);
        entry::time_scale.set(entry::title_float_a.get());
        break;
    }
}

// Keeps a session that is already open (the title's); starts a local one otherwise.
GUEST_REGION(menu_mode_enter, 0x089E026C, 0x089E0280) {
    switch (const menu_mode_enter_label at = GUEST_LABEL(menu_mode_enter)) {
    case menu_mode_enter_label::at_089E0280:
        label_fatal(ctx, at);
    case menu_mode_enter_label::at_089E026C:
        if (entry::net_msg_pool.get() == 0) gcall<entry::session_start>(ctx);
        gcall<entry::register_server_commands>(ctx, 1u);
        gcall<entry::frontend_enter>(ctx);
        break;
    }
}

// ---- Exit actions ------------------------------------------------------------------------------------
GUEST_FUNCTION(game_mode_exit, 0x089E05D4) {
    gcall<entry::gameflow_shutdown>(ctx);
    session_end_if_active(ctx);
    gcall<entry::session_counts_restore>(ctx);
    gcall<entry::frontend_game_left>(ctx);
    gcall<entry::category_event_post>(ctx, GAME_LEFT_EVENT);
    entry::session_authority_flag.set(0);
    gcall<entry::gameplay_support_reset>(ctx);
    gcall<entry::spawner_classes_reset>(ctx);
}

GUEST_FUNCTION(hub_mode_exit, 0x089E0674) {
    gcall<entry::turn_mode_session_end>(ctx);
    session_end_if_active(ctx);
}

// Leaving the title keeps its session for the menu; only the first-title mark goes.
GUEST_FUNCTION(title_mode_exit, 0x089E04CC) { entry::first_title_flag.set(0); }

GUEST_FUNCTION(menu_mode_exit, 0x089E0374) {
    gcall<entry::stream_stop_fade>(ctx, 0.0f);
    gcall<entry::ui_entries_open_matching>(ctx);
    gcall<entry::frontend_exit>(ctx);
    session_end_if_active(ctx);
}
