// The commands with which the front end hands over to a session: hosting over the map rotation
// (the last command of the dedicated server's start-up line) and the settings of a local start.
// Hosting fills what the session start reads, sets session mode 4 and asks the game flow, through
// the shared block's leave byte, to go on to the session.
#include "game/frontend/setup/setup.h"
#include "game/campaign/entries.h"
#include "game/console/services/entries.h"
#include "game/events/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/objects/registry/entries.h"

namespace {
using fe_setup::no_value;
using fe_setup::usage;

constexpr u32 SAVE_RUNNING = 1;
constexpr u32 LINK_INTERNET = 0;
constexpr u32 SESSION_HOSTING = 4;
constexpr i32 START_KIND_6 = 6, START_KIND_7 = 7;
constexpr i32 START_PARAM_DEFAULT = 4;
constexpr u32 KIND6_TEXTS = 4;  // the kind-6 usage names four of the image's five texts
// The image holds one control record, one loadout record and one class picker record, so the
// per-player set-ups have room for one local player.
constexpr u32 LOCAL_PLAYERS_MAX = 1;

bool connected(CpuContext& ctx) { return gcall<entry::net_mode_in_2_or_7_to_10>(ctx) != 0; }
}  // namespace

// a0 help flag. Hosts over the rotation: with an empty one only the leave byte goes up and the
// answer is 0; while a save operation runs nothing happens at all.
GUEST_FUNCTION(fe_host_game, 0x08AF7B24) {
    if (fe_setup::help_only(ctx)) return usage(ctx, entry::fe_host_game_usage);
    if (entry::save_op_state.get() == SAVE_RUNNING) return void(ctx.v0() = 1);
    // The front end is asked to leave first; an empty rotation then changes nothing else.
    entry::frontend_leave.set(1);
    if (entry::rotation_count.get() == 0) return void(ctx.v0() = 0);
    entry::session_server_flag.set(1);
    entry::networked_switch.set(connected(ctx) ? 1 : 0);
    entry::networked_variant_b.set(connected(ctx) && entry::net_conn_word.get() == LINK_INTERNET ? 1 : 0);
    gcall<entry::rotation_start>(ctx);
    gcall<entry::score_limits_from_session>(ctx);  // the profile's score limits become the session's
    gcall<entry::session_mode_set>(ctx, SESSION_HOSTING);
    ctx.v0() = 1;
}

// a0 kind, a1 no-argument flag, a2 help flag.
GUEST_FUNCTION(fe_local_start_kind_set, 0x08AF7BE4) {
    if (no_value(ctx)) return usage(ctx, entry::fe_local_start_kind_set_usage);
    entry::local_start_kind.set((i32)ctx.a0());
    entry::local_start_param.set(START_PARAM_DEFAULT);
    ctx.v0() = 1;
}

// a0 parameter: a kind-6 start with it. The usage line lists the four parameters with their texts.
GUEST_FUNCTION(fe_local_start_kind6_set, 0x08AF7C88) {
    if (no_value(ctx)) {
        u32 t[KIND6_TEXTS];
        for (u32 i = 0; i < KIND6_TEXTS; ++i) t[i] = rd32(entry::team_code_words + 4 * i);
        return usage(ctx, entry::fe_local_start_kind6_set_usage, 0u, t[0], 1u, t[1], 2u, t[2], 3u, t[3]);
    }
    entry::local_start_kind.set(START_KIND_6);
    entry::local_start_param.set((i32)ctx.a0());
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_local_start_kind7_set, 0x08AF7D3C) {
    if (fe_setup::help_only(ctx)) return usage(ctx, entry::fe_local_start_kind7_set_usage);
    entry::local_start_kind.set(START_KIND_7);
    entry::local_start_param.set(START_PARAM_DEFAULT);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_local_start, 0x08AF7D84) {
    if (fe_setup::help_only(ctx)) return usage(ctx, entry::fe_local_start_usage);
    gcall<entry::local_start_run>(ctx);
    ctx.v0() = 1;
}

// a0 selector of the stored-loadout tables.
GUEST_FUNCTION(fe_mode_table_select, 0x08AF7C2C) {
    if (no_value(ctx)) return usage(ctx, entry::fe_mode_table_select_usage, 0u, 1u, 2u);
    entry::hub_table_select.set((i32)ctx.a0());
    ctx.v0() = 1;
}

// a0 count (the console refuses a negative one). The per-player records the front end sets up
// exist once in the image, so a larger count is held at one.
GUEST_FUNCTION(fe_local_players_set, 0x08AF7ADC) {
    if (no_value(ctx)) return usage(ctx, entry::fe_local_players_set_usage);
    u32 n = ctx.a0();
    if (n > LOCAL_PLAYERS_MAX) {
        static bool told = false;
        if (!told) log_printf("front end: %u local players asked, %u set up", n, LOCAL_PLAYERS_MAX);
        told = true;
        n = LOCAL_PLAYERS_MAX;
    }
    entry::local_player_count.set((i32)n);
    ctx.v0() = 1;
}
