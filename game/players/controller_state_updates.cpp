// Three per-state steps of a local player controller: choosing a team (straight to the set-up
// when the team is known, else the team screen or the slot's recorded team), the respawn
// countdown with its random spawn value and the screen it opens, and the wait for the front end
// to close its team panels.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/render/entries.h"
#include "game/session/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/players/player_replica.h"
#include "game/ui/objects/entries.h"

namespace {
using namespace lpc;
constexpr u32 NO_TEAM = 4;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 S_TEAM_CHOICE = 1, S_SETUP_REQUEST = 7;
constexpr i32 GAME_TYPE_5 = 5;
constexpr u32 SUBMODE_RESPAWN = 4;
constexpr u32 RESPAWN_SCREEN_KEY = 0xF16E6B20u;
constexpr u32 TEAM_PANEL_A = 0xBF679E15u, TEAM_PANEL_B = 0xD0C953CCu;
// The zone record's spawn count, used when the session's own count is none.
constexpr Field<i32, 20> zone_spawn_count;
// The replica flags that force the team choice again after a respawn.
constexpr u32 R_FORCE_ON = 0x10, R_FORCE_OFF = 0x2;

void request(CpuContext& ctx, u32 c, u32 s) { gcall<entry::controller_request_state>(ctx, c, s); }
bool screen_active(CpuContext& ctx) { return (gcall<entry::ui_focus_active>(ctx) & 0xFFu) != 0; }

u32 draw_spawn_value(u32 zone) {
    if (zone == 0) return 0;
    i32 n = entry::net_host_handler.get() == 0 ? entry::spawn_count_joined.get() : entry::spawn_count_hosted.get();
    if (n < 1) n = get(zone, zone_spawn_count);
    return n > 0 ? game_rng_below(entry::rng_main, (u32)n) : 0u;
}
}  // namespace

// a0 controller.
GUEST_REGION(controller_team_choice_update, 0x089FBF80, 0x089FBFE0) {
    using L = controller_team_choice_update_label;
    switch (const L at = GUEST_LABEL(controller_team_choice_update)) {
    case L::at_089FBF80:
        break;
    case L::at_089FBFE0:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    if (get(c, team) != NO_TEAM && entry::controller_overlay_flag.get() == 0) return request(ctx, c, S_SETUP_REQUEST);
    if (screen_active(ctx)) return;
    if (entry::session_match_flag.get() == 0) return void(gcall<entry::team_select_open>(ctx));
    // The team comes from the slot's record; without one the slot waits.
    const u32 rec = gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, get(c, id));
    if (rec == 0 || get(c, state) != S_TEAM_CHOICE) return;
    set(c, team, get(rec, slot_status::team));
    gcall<entry::controller_send_join>(ctx, c);
}

// a0 controller: counts the respawn wait down on frame time A while the round runs.
GUEST_REGION(controller_respawn_update, 0x089FCCFC, 0x089FCD28, 0x089FCD90, 0x089FCD98, 0x089FCDB0, 0x089FCDB8, 0x089FCDF4) {
    using L = controller_respawn_update_label;
    switch (const L at = GUEST_LABEL(controller_respawn_update)) {
    case L::at_089FCCFC:
        break;
    case L::at_089FCD28:
    case L::at_089FCD90:
    case L::at_089FCD98:
    case L::at_089FCDB0:
    case L::at_089FCDB8:
    case L::at_089FCDF4:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    if (!(get(c, countdown) > 0.0f)) return;
    if (gcall<entry::session_state_is_2_or_3>(ctx) == 0) return;
    const float left = get(c, countdown) - entry::frame_time.get();
    set(c, countdown, left);
    if (left > 0.0f) return;
    set(c, spawn_value, draw_spawn_value(entry::level_zone_data.get()));
    if (entry::game_type.get() == GAME_TYPE_5) {
        const bool ask = entry::networked_switch.get() != 0 || entry::local_player_count.get() != 1;
        if (ask && gcall<entry::local_players_all_down>(ctx, 1u) == 0) return request(ctx, c, S_SETUP_REQUEST);
        gcall<entry::round_winner_declare>(ctx, SUBMODE_RESPAWN);
        return;
    }
    const u32 r = gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, get(c, id), SKIP_REMOVED);
    if (r != 0) {
        const u32 f = get(r, prep::state_flags);
        if ((f & R_FORCE_ON) != 0 && (f & R_FORCE_OFF) == 0) entry::controller_overlay_flag.set(1);
    }
    gcall<entry::ui_object_open_by_key>(ctx, RESPAWN_SCREEN_KEY, 1u, 1u);
}

// a0 controller: back to the team choice once the front end has closed its team panels.
GUEST_REGION(controller_front_end_update, 0x089FC4D0, 0x089FC500) {
    using L = controller_front_end_update_label;
    switch (const L at = GUEST_LABEL(controller_front_end_update)) {
    case L::at_089FC4D0:
        break;
    case L::at_089FC500:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    gcall<entry::ui_current_entry_set_adjusted>(ctx, get(c, slot));
    if (get(c, requested) != get(c, state)) return;
    gcall<entry::controller_mode8_request>(ctx, c, 1u);
    if (gcall<entry::ui_object_state_get>(ctx, TEAM_PANEL_A, 1u) == 0 && gcall<entry::ui_object_state_get>(ctx, TEAM_PANEL_B, 1u) == 0 &&
        !screen_active(ctx))
        request(ctx, c, S_TEAM_CHOICE);
}
