// The team screens' player and spawn-map commands: choosing and switching teams, spawning at the
// marker the spawn map has focused, leaving a unit, resuming, the map layers' refresh, the
// profile selector, the roster-row wrappers and the queries over the session's player list.
// Every handler is reached by the console through its entry.
#include "game/ui/controls/list/entries.h"
#include "game/frontend/ingame/cmds/team_cmds.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/campaign/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/frontend/appearance/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/frontend/ingame/cmds/roster_rows.h"

namespace {
using namespace team_cmds;

constexpr u32 TEAM_SCREEN = 0x636B2446u;
constexpr u32 PROFILE_SCREEN = 0xCD12E72Fu;
constexpr u32 PANEL_SCREEN = 0x552DB28Fu;
constexpr u32 ENTRIES_SCREEN = 0x15C68DDDu;
constexpr u32 SLIDER_KEY = 0xAF5E3E4Eu;
constexpr u32 SLIDER_TYPE = 2012;
// The spawn map's slot widgets are keyed from this base, one per marker slot.
constexpr u32 SLOT_KEY_BASE = 0x41C19EB7u;
constexpr u32 IN_UNIT = 3;
constexpr u32 GAME_TYPE_NET = 5;
constexpr u32 SHARED_SCREEN_MODE = 1;
constexpr u32 ERA_CURRENT = 2;
// The local profile's selector word, and what it holds for no team.
constexpr u32 PROFILE_SELECTOR = 216;
// A map marker's screen mask and side.
constexpr Field<u32, 12> marker_screens;
constexpr Field<u32, 28> marker_side;
// The screen's own operation that names its key.
constexpr auto SCREEN_KEY_SLOT = 0xC0_vb;
constexpr auto WIDGET_STEP_SLOT = 0x10_vb;
// A list widget's position word.
constexpr u32 LIST_POSITION = 488;
// The player list's members: their number, state, name and the text group of that name.
constexpr Field<u32, 84> member_state;
constexpr Field<u32, 92> member_number;
constexpr Field<u32, 104> member_name;
constexpr auto MEMBER_GROUP_SLOT = 0x48_vb;
constexpr u32 STATE_TWO = 2;

bool mode8() { return entry::mode_flags.get() == MODE8; }
u32 spawn_key() { return mode8() ? entry::spawn_map_key_mode8.get() : entry::spawn_map_key.get(); }

u32 screen_key(CpuContext& ctx, u32 s) { return gcall_virtual(ctx, s, SCREEN_KEY_SLOT); }

void map_layers_refresh(CpuContext& ctx) {
    const u32 s = gcall<entry::screen_current_get>(ctx);
    if (s == 0) return;
    gcall<entry::map_markers_update>(ctx, screen_key(ctx, s));
    if (!mode8()) gcall<entry::map_units_update>(ctx, screen_key(ctx, s));
}

// The marker the chosen slot stands for: the one under the walk once `slot` markers shown on the
// current screen are passed (the marker itself is not tested against the screen). 0 when the
// walk ends first.
u32 slot_marker(IdLiveWalk& walk, u32 slot, u32 mask) {
    u32 m = walk.next();
    for (u32 passed = 0; m != 0 && passed < slot; m = walk.next())
        if ((get(m, marker_screens) & mask) != 0) ++passed;
    return m;
}

void focus_restore(CpuContext& ctx, u32 p) {
    const u32 key = spawn_key();
    const u32 o = gcall<entry::ui_object_find>(ctx, key, 1u);
    if (o == 0 || gcall<entry::ui_object_state_get>(ctx, key, 1u) == 0) return;
    IdLiveWalk walk(ctx, entry::territory_table, false, Flavour::game);
    const u32 s = entry::chosen_spawn_slot.get();
    if (s < gcall<entry::map_marker_count>(ctx)) {
        const u32 mask = gcall<entry::map_screen_mask>(ctx);
        const u32 m = slot_marker(walk, s, mask);
        const u32 w = gcall<entry::spawn_slot_widget_get>(ctx, s);
        const u32 slot_team = m != 0 && w != 0 ? gcall<entry::team_code_for_side>(ctx, get(m, marker_side), ERA_CURRENT) : 0u;
        if (m != 0 && w != 0 && slot_team == get(p, lpc::team)) {
            // The focused page's control loses the focus, the slot's widget is the list's choice
            // and gains it.
            gcall<entry::ui_focus_take>(ctx, 0u);
            gcall<entry::ui_object_default_focus_set>(ctx, o, get(w, widget::id));
            gcall<entry::ui_focus_give>(ctx, get(w, widget::id));
            return;
        }
    }
    gcall<entry::ui_focus_give>(ctx, (u32)get(o, ui_object::default_focus_id));
}

// The first member of the session's player list with number n, or 0.
u32 member_numbered(u32 n) {
    const u32 list = entry::session_player_list;
    const i32 count = get(list, sorted_list::count);
    u32 node = get(list, sorted_list::head);
    for (i32 i = 0; i < count && node != 0; ++i, node = get(node, sorted_node::next)) {
        const u32 m = get(node, sorted_node::value);
        if (m != 0 && get(m, member_number) == n) return m;
    }
    return 0;
}

void state2_query(CpuContext& ctx, bool holds_when_two) {
    if (usage_value(ctx, holds_when_two ? u32{entry::team_usage_state2} : u32{entry::team_usage_not_state2})) return;
    const u32 m = member_numbered(ctx.a0());
    if (m == 0) return void(ctx.v0() = 0);
    const bool two = get(m, member_state) == STATE_TWO;
    gcall<entry::console_output>(ctx, two == holds_when_two ? u32{entry::team_answer_b_yes} : u32{entry::team_answer_b_no});
    ctx.v0() = 1;
}

// The roster-row commands: a0 row, a1 no value, a2 help; the printer's answer.
void roster_name(CpuContext& ctx, u32 usage, u32 own) {
    if (usage_value(ctx, usage)) return;
    ctx.v0() = gcall<entry::roster_entry_name_print>(ctx, ctx.a0(), own);
}
void roster_status(CpuContext& ctx, u32 usage, u32 own) {
    if (usage_value(ctx, usage)) return;
    ctx.v0() = gcall<entry::roster_entry_status_print>(ctx, ctx.a0(), own);
}
void roster_icon(CpuContext& ctx, u32 usage, u32 own) {
    if (usage_value(ctx, usage)) return;
    ctx.v0() = gcall<entry::roster_entry_icon_draw>(ctx, ctx.a0(), own);
}
void roster_stat(CpuContext& ctx, u32 usage, u32 own, u16 selector) {
    if (usage_value(ctx, usage)) return;
    ctx.v0() = gcall<entry::roster_entry_stat_print>(ctx, ctx.a0(), own, u32{selector});
}
}  // namespace

// a0 slot index: v0 the spawn map's widget of that slot, or 0.
GUEST_FUNCTION(spawn_slot_widget_get, 0x08AFC20C) {
    const u32 slot = ctx.a0();
    const u32 o = gcall<entry::ui_object_find>(ctx, spawn_key(), 1u);
    ctx.v0() = o != 0 ? gcall<entry::widget_find_by_key>(ctx, o, SLOT_KEY_BASE + slot) : 0u;
}

// Player-controller commands.
GUEST_FUNCTION(cmd_controller_state8, 0x08AFC284) {
    if (usage0(ctx, 0)) return;
    if (const u32 p = player(ctx)) gcall<entry::controller_fe_leave>(ctx, p);
    ctx.v0() = 1;
}

// a0 choice: below 0 nothing; above 2 the team screen instead; else the team of that choice in
// the current era (0: no team).
GUEST_FUNCTION(cmd_team_choose, 0x08AFC3C0) {
    if (usage_value(ctx, entry::team_usage_team_choose)) return;
    const i32 v = (i32)ctx.a0();
    if (v < 0) return void(ctx.v0() = 0);
    if (v > 2) {
        close_spawn_screens(ctx);
        gcall<entry::ui_object_open_by_key>(ctx, TEAM_SCREEN, 1u, 1u);
        return void(ctx.v0() = 1);
    }
    const bool era = entry::global_mode_word.get() != 0;
    const u32 code = v == 0 ? NO_TEAM : (u32)(v - 1) + (era ? 2u : 0u);
    const u32 p = player(ctx);
    if (p == 0) return void(ctx.v0() = 0);
    const u32 r = gcall<entry::controller_fe_choose_team>(ctx, p, code);
    if (r != 0) resume(ctx);
    ctx.v0() = r;
}

GUEST_FUNCTION(cmd_unit_message_resume, 0x08AFBE70) {
    if (usage0(ctx, entry::team_usage_unit_message)) return;
    if (gcall<entry::controller_entity_down>(ctx, current_entry(ctx)) != 0) {
        resume(ctx);
    } else {
        // A controller stands behind the answer above, so the player is there.
        const u32 p = player(ctx);
        if (p != 0 && gcall<entry::entity_root_msg_8001_send>(ctx, player_id(p)) != 0) {
            resume(ctx);
        } else {
            close_spawn_screens(ctx);
        }
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION(cmd_team_switch, 0x08AFCB00) {
    if (usage0(ctx, entry::team_usage_team_switch)) return;
    entry::session_ended_flag.set(1);
    const u32 p = player(ctx);
    gcall<entry::round_winner_declare>(ctx, p != 0 ? gcall<entry::opposing_team>(ctx, get(p, lpc::team)) : NO_TEAM);
    ctx.v0() = 1;
}

// v0 what the controller answered, 0 without a player.
GUEST_FUNCTION(cmd_unit_leave, 0x08AFCB74) {
    if (usage0(ctx, entry::team_usage_unit_leave)) return;
    const u32 p = player(ctx);
    if (p == 0) return void(ctx.v0() = 0);
    if (get(p, lpc::state) == IN_UNIT) gcall<entry::entity_root_msg_8001_send>(ctx, player_id(p));
    const bool reselect = entry::controller_overlay_flag.get() != 0 && (u32)entry::game_type.get() != GAME_TYPE_NET &&
                          entry::hub_active.get() == 0;
    ctx.v0() = reselect ? gcall<entry::controller_fe_open_team_select>(ctx, p) : gcall<entry::controller_fe_request_setup>(ctx, p);
}

GUEST_FUNCTION(cmd_resume_hud, 0x08AFCC44) {
    if (usage0(ctx, entry::team_usage_resume_hud)) return;
    resume(ctx);
    gcall<entry::ui_entry_pages_close>(ctx);
    ctx.v0() = 1;
}

GUEST_FUNCTION(cmd_resume_if_shared, 0x08AFDB30) {
    if (usage0(ctx, entry::team_usage_resume_shared)) return;
    if (entry::flow_mode.get() == SHARED_SCREEN_MODE) resume(ctx);
    ctx.v0() = 1;
}

// Player slot 1's pause request, set straight in the table (no sound), unless this machine serves
// a networked session.
GUEST_FUNCTION(cmd_pause_request_set, 0x08AFCCA0) {
    if (usage0(ctx, entry::team_usage_pause_request)) return;
    if (entry::net_session_networked.get() == 0) entry::pause_slot_level_stop.set(1);
    ctx.v0() = 1;
}

// Spawn-map commands.
GUEST_FUNCTION(cmd_spawn_at_focused, 0x08AFC2CC) {
    if (usage0(ctx, entry::team_usage_spawn)) return;
    const u32 o = gcall<entry::ui_object_find>(ctx, mode8() ? SPAWN_SCREEN_MODE8 : SPAWN_SCREEN, 1u);
    const u32 s = o != 0 && get(o, ui_object::focus_widget) != 0 ? gcall<entry::screen_current_get>(ctx) : 0u;
    const u32 f = s != 0 ? get(s, ui_object::focus_widget) : 0u;
    if (f != 0) {
        gcall<entry::ui_object_default_focus_set>(ctx, o, get(f, widget::id));
        const u32 i = get(f, widget::key) - SLOT_KEY_BASE;
        if (gcall<entry::spawn_marker_select>(ctx, i) != 0) {
            gcall<entry::spawn_marker_apply>(ctx);
            entry::chosen_spawn_slot.set(i);
            close_spawn_screens(ctx);
        }
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION(cmd_spawn_focus_restore, 0x08AFBF30) {
    if (usage0(ctx, entry::team_usage_spawn)) return;
    if (const u32 p = player(ctx)) focus_restore(ctx, p);
    map_layers_refresh(ctx);
    ctx.v0() = 1;
}

GUEST_FUNCTION(cmd_map_layers_refresh, 0x08AFD2AC) {
    if (usage0(ctx, 0)) return;
    map_layers_refresh(ctx);
    ctx.v0() = 1;
}

GUEST_FUNCTION(cmd_unit_list_trim, 0x08AFD334) {
    if (usage0(ctx, 0)) return;
    if (const u32 s = gcall<entry::screen_current_get>(ctx)) gcall<entry::map_unit_slots_clear>(ctx, screen_key(ctx, s));
    ctx.v0() = 1;
}

// UI commands.
// a0 selector, -1 for the player's team (none without a player).
GUEST_FUNCTION(cmd_profile_selector_set, 0x08AFD614) {
    if (usage_value(ctx, entry::team_usage_profile_selector)) return;
    u32 v = ctx.a0();
    if ((i32)v == -1) {
        const u32 p = player(ctx);
        v = p != 0 ? get(p, lpc::team) : NO_TEAM;
    }
    if (const u32 profile = gcall<entry::local_profile_current>(ctx)) wr32(profile + PROFILE_SELECTOR, v);
    gcall<entry::ui_object_open_by_key>(ctx, PROFILE_SCREEN, 1u, 1u);
    close_spawn_screens(ctx);
    ctx.v0() = 1;
}

GUEST_FUNCTION(cmd_panel_open, 0x08AFD5A4) {
    if (usage0(ctx, entry::team_usage_panel)) return;
    gcall<entry::ui_object_open_by_key>(ctx, PANEL_SCREEN, 1u, 1u);
    close_spawn_screens(ctx);
    ctx.v0() = 1;
}

// Every further entry closes what it has open; then entry 0 opens the entries' screen.
GUEST_FUNCTION(cmd_entries_reopen, 0x08AFD7B0) {
    if (usage0(ctx, entry::team_usage_entries_reopen)) return;
    for (u32 e = 1; e < entry::ui_entry_count.get(); ++e) {
        gcall<entry::ui_current_entry_set>(ctx, e);
        gcall<entry::ui_entry_pages_close>(ctx);
    }
    gcall<entry::ui_current_entry_set>(ctx, 0u);
    gcall<entry::ui_object_open_by_key>(ctx, ENTRIES_SCREEN, 1u, 0u);
    ctx.v0() = 1;
}

// The slider list of the current screen takes one step of the frame and keeps its position in
// its range.
GUEST_FUNCTION(cmd_slider_clamp, 0x08AFBD9C) {
    if (usage0(ctx, entry::team_usage_slider)) return;
    const u32 s = gcall<entry::screen_current_get>(ctx);
    const u32 w = s != 0 ? gcall<entry::widget_find_by_key>(ctx, s, SLIDER_KEY) : 0u;
    if (w != 0 && gcall<entry::widget_type_id_get>(ctx, w) == SLIDER_TYPE) {
        gcall_virtual(ctx, w, WIDGET_STEP_SLOT, entry::game_delta.get());
        const i32 max = (i32)gcall<entry::ui_list_max_rows_get>(ctx, w);
        i32 v = (i32)rd32(w + LIST_POSITION);
        if (v > max) v = max;
        if (v < 0) v = 0;
        gcall<entry::ui_list_select>(ctx, w, (u32)v);
    }
    ctx.v0() = 1;
}

// The roster rows: the own side's (6 to 11) and the other side's (12 to 17).
GUEST_FUNCTION(cmd_roster_name_own, 0x08AFC540) { roster_name(ctx, entry::team_usage_name_own, 1); }
GUEST_FUNCTION(cmd_roster_name_other, 0x08AFC4F8) { roster_name(ctx, entry::team_usage_name_other, 0); }
GUEST_FUNCTION(cmd_roster_status_own, 0x08AFC588) { roster_status(ctx, entry::team_usage_status_own, 1); }
GUEST_FUNCTION(cmd_roster_status_other, 0x08AFC5D0) { roster_status(ctx, entry::team_usage_status_other, 0); }
GUEST_FUNCTION(cmd_roster_icon_own, 0x08AFC618) { roster_icon(ctx, entry::team_usage_status_own, 1); }
GUEST_FUNCTION(cmd_roster_icon_other, 0x08AFC660) { roster_icon(ctx, entry::team_usage_status_own, 0); }
GUEST_FUNCTION(cmd_roster_stat_a_own, 0x08AFC6A8) { roster_stat(ctx, entry::team_usage_stat0_own, 1, entry::roster_stat_selector_a.get()); }
GUEST_FUNCTION(cmd_roster_stat_a_other, 0x08AFC6F4) { roster_stat(ctx, entry::team_usage_stat0_other, 0, entry::roster_stat_selector_a.get()); }
GUEST_FUNCTION(cmd_roster_stat_b_own, 0x08AFC740) { roster_stat(ctx, entry::team_usage_stat1_own, 1, entry::roster_stat_selector_b.get()); }
GUEST_FUNCTION(cmd_roster_stat_b_other, 0x08AFC78C) { roster_stat(ctx, entry::team_usage_stat1_other, 0, entry::roster_stat_selector_b.get()); }
GUEST_FUNCTION(cmd_roster_stat_c_own, 0x08AFC7D8) { roster_stat(ctx, entry::team_usage_stat2_own, 1, entry::roster_stat_selector_c.get()); }
GUEST_FUNCTION(cmd_roster_stat_c_other, 0x08AFCAB4) { roster_stat(ctx, entry::team_usage_stat2_other, 0, entry::roster_stat_selector_c.get()); }

// The queries over the session's players: a0 the player's number.
GUEST_FUNCTION(cmd_controller_name_print, 0x08AFC824) {
    if (usage_value(ctx, entry::team_usage_player_name)) return;
    const u32 m = member_numbered(ctx.a0());
    if (m == 0) return void(ctx.v0() = 0);
    const u32 group = gcall_virtual(ctx, m, MEMBER_GROUP_SLOT);
    const u32 t = gcall<entry::named_table_lookup>(ctx, group, get(m, member_name));
    gcall<entry::console_output>(ctx, u32{entry::team_player_name_format}, t);
    ctx.v0() = 1;
}
GUEST_FUNCTION(cmd_controller_state2_query, 0x08AFC8FC) { state2_query(ctx, true); }
GUEST_FUNCTION(cmd_controller_not_state2_query, 0x08AFC9D8) { state2_query(ctx, false); }
