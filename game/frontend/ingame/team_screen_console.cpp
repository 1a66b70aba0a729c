// The team screen's console: the commands its widgets run and the variables its screens show,
// registered with the developer console each time the server's registrations run; the class
// picker's commands follow. A name the console already holds keeps its first registration.
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/frontend/class_picker/entries.h"
#include "game/frontend/ingame/cmds/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/console/entries.h"
#include "game/frontend/entries.h"
#include "game/players/entries.h"

namespace {
// Shared by the command and variable registrations below, so a change here reaches all of them at
// once.
constexpr u32 FLAGS = 1;

// One row of the command table. The handler stays a GuestEntry here and becomes a guest address
// only when command_add registers the row.
struct Command {
    u32 name;
    GuestEntry handler;
    u32 kind;  // 0: help flag only; 2: signed value; 3: value the console keeps non-negative
};
// In the order they are registered.
constexpr Command COMMANDS[] = {
    {entry::team_cmd_name_01, entry::cmd_controller_state8, 0},
    {entry::team_cmd_name_02, entry::cmd_spawn_at_focused, 0},
    {entry::team_cmd_name_03, entry::cmd_team_choose, 2},
    {entry::team_cmd_name_04, entry::cmd_spawn_focus_restore, 0},
    {entry::team_cmd_name_05, entry::cmd_unit_message_resume, 0},
    {entry::team_cmd_name_06, entry::cmd_roster_name_own, 3},
    {entry::team_cmd_name_07, entry::cmd_roster_status_own, 3},
    {entry::team_cmd_name_08, entry::cmd_roster_icon_own, 3},
    {entry::team_cmd_name_09, entry::cmd_roster_stat_a_own, 3},
    {entry::team_cmd_name_10, entry::cmd_roster_stat_b_own, 3},
    {entry::team_cmd_name_11, entry::cmd_roster_stat_c_own, 3},
    {entry::team_cmd_name_12, entry::cmd_roster_name_other, 3},
    {entry::team_cmd_name_13, entry::cmd_roster_status_other, 3},
    {entry::team_cmd_name_14, entry::cmd_roster_icon_other, 3},
    {entry::team_cmd_name_15, entry::cmd_roster_stat_a_other, 3},
    {entry::team_cmd_name_16, entry::cmd_roster_stat_b_other, 3},
    {entry::team_cmd_name_17, entry::cmd_roster_stat_c_other, 3},
    {entry::team_cmd_name_18, entry::cmd_controller_name_print, 3},
    {entry::team_cmd_name_19, entry::cmd_controller_state2_query, 3},
    {entry::team_cmd_name_20, entry::cmd_controller_not_state2_query, 3},
    {entry::team_cmd_name_21, entry::cmd_team_switch, 0},
    {entry::team_cmd_name_22, entry::cmd_unit_leave, 0},
    {entry::team_cmd_name_23, entry::cmd_resume_hud, 0},
    {entry::team_cmd_name_24, entry::cmd_resume_if_shared, 0},
    {entry::team_cmd_name_25, entry::cmd_pause_request_set, 0},
    {entry::team_cmd_name_26, entry::cmd_scoreboard_layout, 0},
    {entry::team_cmd_name_27, entry::cmd_map_layers_refresh, 0},
    {entry::team_cmd_name_28, entry::cmd_unit_list_trim, 0},
    {entry::team_cmd_name_29, entry::cmd_timer_over_query, 0},
    {entry::team_cmd_name_30, entry::cmd_timer_print, 3},
    {entry::team_cmd_name_31, entry::cmd_time_left_print, 3},
    {entry::team_cmd_name_32, entry::cmd_profile_selector_set, 2},
    {entry::team_cmd_name_33, entry::cmd_panel_open, 0},
    {entry::team_cmd_name_34, entry::cmd_message_to_widget, 0},
    {entry::team_cmd_name_35, entry::cmd_message_print, 3},
    {entry::team_cmd_name_36, entry::cmd_entries_reopen, 0},
    {entry::team_cmd_name_37, entry::cmd_send_8039, 0},
    {entry::team_cmd_name_38, entry::cmd_send_80b3, 0},
    {entry::team_cmd_name_39, entry::cmd_session_leave, 0},
    {entry::team_cmd_name_40, entry::cmd_team_active_query, 0},
    {entry::team_cmd_name_41, entry::cmd_active_count_print, 0},
    {entry::team_cmd_name_42, entry::cmd_submode_is_team_query, 0},
    {entry::team_cmd_name_43, entry::cmd_submode_none_query, 0},
    {entry::team_cmd_name_44, entry::cmd_slider_clamp, 0},
    {entry::team_cmd_name_45, entry::cmd_authority_query, 0},
    {entry::team_cmd_name_46, entry::cmd_mode2_query, 0},
    {entry::team_cmd_name_47, entry::cmd_mode4_query, 0},
};

// Registers one row, with kind choosing the console call. The cmd_team_choose row, kind 2, goes
// through console_add_command_kind2, for example.
void command_add(CpuContext& ctx, const Command& c) {
    const u32 handler = guest_entry_address(c.handler);
    // Only 0 and 2 are tested, so any other kind lands in the last branch; a new kind needs its
    // own test before it.
    if (c.kind == 0)
        gcall<entry::console_add_command_kind0>(ctx, c.name, handler, FLAGS, 0u);
    else if (c.kind == 2)
        gcall<entry::console_add_command_kind2>(ctx, c.name, handler, FLAGS, 0u);
    else
        gcall<entry::console_add_command_kind3>(ctx, c.name, handler, FLAGS, 0u);
}

// The help text (when there is one), then the lock against console lines for the values only the
// game computes.
void finish(CpuContext& ctx, u32 name, u32 help, bool locked) {
    // Both calls find the entry by its name, so finish has to come after the console_add call for
    // that name. A help of 0 means there is no text to set.
    if (help != 0) gcall<entry::console_set_help>(ctx, name, help);
    if (locked) gcall<entry::console_set_flag>(ctx, name);
}
// The console receives the variable's address, not its value. The casts keep the bit pattern of
// the signed bounds, and integers added here are always locked.
void add_int(CpuContext& ctx, u32 name, u32 at, i32 low, i32 high, u32 help) {
    gcall<entry::console_add_int>(ctx, name, at, (u32)low, (u32)high, FLAGS, 0u);
    finish(ctx, name, help, true);
}
// Unlike add_int, this leaves the lock to the caller, because one of the flags must stay
// assignable.
void add_bool(CpuContext& ctx, u32 name, u32 at, u32 help, bool locked) {
    gcall<entry::console_add_bool>(ctx, name, at, FLAGS, 0u);
    finish(ctx, name, help, locked);
}
}  // namespace

// Registers the command table first, then the variables, then the class picker's commands. Since
// the first registration of a name is the one kept, this order decides which entry holds a name
// used twice.
GUEST_FUNCTION(team_screen_register_console, 0x08AFB640) {
    for (const Command& c : COMMANDS) command_add(ctx, c);
    // The team choice flag stays assignable: the controller services set and clear it too.
    add_bool(ctx, entry::team_var_reselect_name, entry::controller_overlay_flag.addr, entry::team_var_reselect_help, false);
    // team_screen_mirror_values refreshes the era on each in-game step; frontend_session_end puts
    // it at 2, the top of this range.
    add_int(ctx, entry::team_var_era_name, entry::team_screen_era.addr, 0, 2, entry::team_var_era_help);
    // The upper bound equals map_frame::TEAM_LIST_SLOTS but is written out here, so the two have
    // to be kept in step.
    add_int(ctx, entry::team_var_markers_name, entry::marker_count.addr, 0, 8, entry::team_var_markers_help);
    // Both options go back to 0 in frontend_session_end.
    add_bool(ctx, entry::team_var_option_a_name, entry::team_screen_option_a.addr, entry::team_var_option_a_help, true);
    add_bool(ctx, entry::team_var_option_b_name, entry::team_screen_option_b.addr, entry::team_var_option_b_help, true);
    // The limits are read once, at registration. The variable itself returns to
    // team_screen_float_start in frontend_session_end.
    gcall<entry::console_add_float>(ctx, u32{entry::team_var_float_name}, entry::team_screen_float.addr, FLAGS, 0u,
                                    entry::team_var_float_min.get(), entry::team_var_float_max.get());
    finish(ctx, entry::team_var_float_name, entry::team_var_float_help, true);
    // rosters_rebuild writes this code only while handling a record that counts, so with no such
    // record the previous value stays.
    add_int(ctx, entry::team_var_team_code_name, entry::local_team_code.addr, 0, INT32_MAX, entry::team_var_team_code_help);
    add_int(ctx, entry::team_var_game_type_name, entry::team_screen_game_type.addr, 0, 6, entry::team_var_game_type_help);
    // rosters_rebuild stores 1 when the two roster counts add up to 0, so counts of 3 and 0 give
    // 0. It has no help text, hence the 0.
    add_bool(ctx, entry::team_var_rosters_empty_name, entry::rosters_empty.addr, 0u, true);
    gcall<entry::class_picker_console_register>(ctx);
}

// The second copy of the team colours, kept by this file.
GUEST_STATIC_INIT(team_screen_colours_init, 0x08AFDDE8, 0x08AFDEA8, -) {
    // Teardown has nothing to do here, unlike team_screen_statics, which must free its two lists.
    if (!construct) return;
    // This copy has its own scale and storage, so changing team_colours_a does not alter it.
    store_scaled_colours(entry::team_colours_b, entry::team_colours_b_scale);
}
