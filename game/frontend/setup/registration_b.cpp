// The console registration of the front end's session, browser, account, profile and stage
// commands, with the file's fixed variables and the local players' control settings, and the
// file's static initialiser. The server-command registration runs it at every front-end entry;
// a later run adds only what the first did not (the console refuses a name it already has).
#include <cstdint>
#include "game/frontend/setup/setup.h"
#include "game/frontend/profile/entries.h"
#include "game/console/input/control_options.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/frontend/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/session/entries.h"
#include "game/frontend/profile/entries.h"

namespace {
constexpr u32 SESSION_SCOPED = 1;  // the flag word of every entry here
constexpr u32 NO_USER = 0;         // no permission check before the handler
constexpr u32 TEXT_UNITS = 21;     // the two text variables' capacity, terminator included
constexpr i32 LEVEL_STATE_SINGLE_A = 4, LEVEL_STATE_SINGLE_B = 5;
// The save record holds the control record of one local player (the save record's next field
// follows it), so the per-player variables are bound for that record only.
constexpr u32 CONTROL_RECORDS = 1;
constexpr u32 NAME_UNITS = 256;

// The console's wrapper a command goes through, by the kind of its argument: none, a flag, a
// signed number, a number the console refuses when negative, a UTF-16 text.
enum class Arg { none, flag, number, count, text };

struct Command {
    u32 name;
    Arg arg;
    u32 handler;
};

void add_command(CpuContext& ctx, const Command& c) {
    switch (c.arg) {
    case Arg::none: gcall<entry::console_add_command_kind0>(ctx, c.name, c.handler, SESSION_SCOPED, NO_USER); break;
    case Arg::flag: gcall<entry::console_add_command_kind1>(ctx, c.name, c.handler, SESSION_SCOPED, NO_USER); break;
    case Arg::number: gcall<entry::console_add_command_kind2>(ctx, c.name, c.handler, SESSION_SCOPED, NO_USER); break;
    case Arg::count: gcall<entry::console_add_command_kind3>(ctx, c.name, c.handler, SESSION_SCOPED, NO_USER); break;
    case Arg::text: gcall<entry::console_add_command_kind6>(ctx, c.name, c.handler, SESSION_SCOPED, NO_USER); break;
    }
}

void add_byte(CpuContext& ctx, u32 name, u32 at) {
    gcall<entry::console_add_bool>(ctx, name, at, SESSION_SCOPED, NO_USER);
}
void add_int(CpuContext& ctx, u32 name, u32 at, i32 low, i32 high) {
    gcall<entry::console_add_int>(ctx, name, at, (u32)low, (u32)high, SESSION_SCOPED, NO_USER);
}
void add_text(CpuContext& ctx, u32 name, u32 at) {
    gcall<entry::console_add_string>(ctx, name, at, TEXT_UNITS, SESSION_SCOPED, NO_USER);
}
void marks(CpuContext& ctx, u32 name, u32 help, bool read_only) {
    if (help != 0) gcall<entry::console_set_help>(ctx, name, help);
    if (read_only) gcall<entry::console_set_flag>(ctx, name);
}

#define CMD(fn, arg) Command{entry::fn##_name, Arg::arg, guest_entry_address(entry::fn)}

// The commands from the profile's first one to the flag command, in the order they are entered.
void commands_first(CpuContext& ctx) {
    const Command commands[] = {
        CMD(fe_profile_name_apply, none),    CMD(fe_profile_op2, none),           CMD(fe_save_state_clear, none),
        CMD(fe_save_result_ack, none),       CMD(fe_profile_save, flag),          CMD(fe_profile_create, flag),
        CMD(fe_host_game, none),             CMD(fe_local_start_kind_set, number), CMD(fe_local_start_kind6_set, number),
        CMD(fe_local_start_kind7_set, none), CMD(fe_local_start, none),           CMD(fe_stage_start, count),
        CMD(fe_stage_resume, none),          CMD(fe_stage_continue, none),        CMD(fe_stage_new, none),
        CMD(fe_value_describe, count),       CMD(fe_mode_table_select, number),   CMD(fe_setup_begin, none),
        CMD(fe_setup_reset_flag_set, flag),  CMD(fe_setup_pick, count),           CMD(fe_setup_back, count),
        CMD(fe_setup_reset, none),           CMD(fe_setup_choice_name, count),    CMD(fe_rotation_remove, count),
        CMD(fe_rotation_clear, none),        CMD(fe_rotation_entry_print, count), CMD(fe_rotation_add_random, none),
        CMD(fe_browser_refresh, none),       CMD(fe_browser_poll, none),          CMD(fe_browser_stop, none),
        CMD(fe_browser_name, count),         CMD(fe_browser_map, count),          CMD(fe_browser_mode, count),
        CMD(fe_browser_players, count),      CMD(fe_browser_era, count),          CMD(fe_browser_ping, count),
        CMD(fe_browser_join, count),         CMD(fe_screen_word_apply, none),     CMD(fe_nickname_select, count),
        CMD(fe_account_load, none),          CMD(fe_account_store, none),         CMD(fe_buddy_print, count),
        CMD(fe_buddy_details, count),        CMD(fe_buddy_print_selected, count), CMD(fe_request_print, count),
        CMD(fe_buddy_join_game, count),      CMD(fe_buddy_screen_open, none),     CMD(fe_buddy_add, none),
        CMD(fe_buddy_select, count),         CMD(fe_buddy_select_set, count),     CMD(fe_request_answer, none),
        CMD(fe_buddy_any_query, none),       CMD(fe_buddy_playing_query, none),   CMD(fe_profile_name_reload, none),
        CMD(fe_profile_name_fetch, none),    CMD(fe_screen_value_text, none),     CMD(fe_profile_op3, none),
        CMD(fe_screen_navigate, count),      CMD(cmd_scene_choice, count),        CMD(cmd_open_scene_menu, none),
        CMD(cmd_profile_reset, none),        CMD(fe_stage_focus, none),           CMD(fe_local_players_set, count),
        CMD(cmd_frontend_flag_a_set, flag),  CMD(fe_frontend_flag_b_set, flag),   CMD(fe_resource_load_by_name, text),
        CMD(fe_stages_unlock_all, none),     CMD(fe_map_played_query, count),     CMD(fe_frontend_active_query, none),
        CMD(fe_sound_value_apply, none),
    };
    for (const Command& c : commands) add_command(ctx, c);
}

// The fixed variables and the commands between them, in their order.
void variables_and_last_commands(CpuContext& ctx) {
    add_byte(ctx, entry::fe_notice_byte_a_name, entry::fe_flag_a.addr);
    marks(ctx, entry::fe_notice_byte_a_name, entry::fe_notice_byte_a_help, true);
    add_byte(ctx, entry::fe_notice_byte_b_name, entry::fe_frontend_flag_b.addr);
    marks(ctx, entry::fe_notice_byte_b_name, entry::fe_notice_byte_b_help, true);
    add_byte(ctx, entry::fe_query_condition_name, entry::net_query_fixed_flag.addr);
    marks(ctx, entry::fe_query_condition_name, 0, true);
    add_command(ctx, CMD(fe_net_flag_toggle, none));
    add_int(ctx, entry::fe_query_format_name, entry::net_query_format_select.addr, 0, 1);
    marks(ctx, entry::fe_query_format_name, 0, true);
    add_command(ctx, CMD(fe_net_format_toggle, none));
    add_byte(ctx, entry::fe_net_byte_name, entry::fe_remember_password.addr);
    marks(ctx, entry::fe_net_byte_name, entry::fe_net_byte_help, false);
    add_byte(ctx, entry::fe_autosave_name, entry::save_allowed.addr);
    marks(ctx, entry::fe_autosave_name, entry::fe_autosave_help, false);
    add_byte(ctx, entry::fe_rotation_full_name, entry::rotation_full.addr);
    marks(ctx, entry::fe_rotation_full_name, entry::fe_rotation_full_help, false);
    add_int(ctx, entry::fe_setup_step_name, entry::match_setup_step.addr, 0, 3);
    marks(ctx, entry::fe_setup_step_name, entry::fe_setup_step_help, false);
    add_text(ctx, entry::fe_profile_field_name, entry::fe_profile_name_field);
    marks(ctx, entry::fe_profile_field_name, entry::fe_profile_field_help, false);
    add_byte(ctx, entry::fe_profile_byte_name, entry::fe_profile_reload.addr);
    marks(ctx, entry::fe_profile_byte_name, entry::fe_profile_byte_help, false);
    add_text(ctx, entry::fe_buddy_field_name, entry::fe_buddy_field);
    marks(ctx, entry::fe_buddy_field_name, entry::fe_buddy_field_help, false);
    add_byte(ctx, entry::fe_profile_shown_name, entry::fe_profile_shown.addr);
    marks(ctx, entry::fe_profile_shown_name, entry::fe_profile_shown_help, true);
    add_int(ctx, entry::fe_sound_value_name, entry::fe_sound_value.addr, 0, 0x7FFFFFFF);
    marks(ctx, entry::fe_sound_value_name, entry::fe_sound_value_help, false);
    add_command(ctx, CMD(fe_resume_slot_set, count));
    add_command(ctx, CMD(fe_resume_slot_from_save, none));
    add_int(ctx, entry::fe_resume_slot_name, entry::fe_resume_slot.addr, 0, 7);
    marks(ctx, entry::fe_resume_slot_name, entry::fe_resume_slot_help, true);
}
#undef CMD

// The eight control variables of one local player, bound to control record `record` under names
// completed with `number`; an assignment that changes one marks the save record as changed.
void player_variables(CpuContext& ctx, u32 record, u32 number) {
    enum class Kind { byte, word, real };
    struct Var {
        u32 format;
        Kind kind;
        u32 offset;  // in the control record
    };
    const Var vars[] = {
        {entry::control_var_format_switch, Kind::byte, control_opts::switch24.offset},
        {entry::control_var_format_layout, Kind::word, control_opts::layout_index.offset},
        {entry::control_var_format_sensitivity, Kind::real, control_opts::sensitivity.offset},
        {entry::control_var_format_invert_soldier, Kind::byte, control_opts::invert_soldier.offset},
        {entry::control_var_format_auto_pitch, Kind::byte, control_opts::auto_pitch.offset},
        {entry::control_var_format_invert_vehicle, Kind::byte, control_opts::invert_vehicle.offset},
        {entry::control_var_format_invert_flyer, Kind::byte, control_opts::invert_flyer.offset},
        {entry::control_var_format_levelling, Kind::byte, control_opts::flyer_levelling.offset},
    };
    const u32 base = control_opts::of_player(entry::save_record, record);
    const u32 changed = save_rec::dirty.at(entry::save_record);
    GuestFrame frame(ctx, 2 * NAME_UNITS);
    for (const Var& v : vars) {
        const u32 name = gcall<entry::ui_format_pair>(ctx, v.format, number, frame.at(0), NAME_UNITS);
        const u32 at = base + v.offset;
        switch (v.kind) {
        case Kind::byte: add_byte(ctx, name, at); break;
        case Kind::word: add_int(ctx, name, at, INT32_MIN, INT32_MAX); break;
        case Kind::real:
            gcall<entry::console_add_float>(ctx, name, at, SESSION_SCOPED, NO_USER, entry::control_sensitivity_min.get(),
                                            entry::control_sensitivity_max.get());
            break;
        }
        gcall<entry::console_set_modified_flag>(ctx, name, changed);
    }
}

// One set for a single player (numbered 0); a set per player numbered from 1 otherwise. With the
// level state asking for a single-record set-up there is one set whatever the count says.
void control_variables(CpuContext& ctx) {
    const i32 level = entry::top_mode_request.get();
    const i32 players = entry::local_player_count.get();
    if (level == LEVEL_STATE_SINGLE_A || level == LEVEL_STATE_SINGLE_B || players <= 1)
        return player_variables(ctx, 0, 0);
    for (u32 i = 0; i < (u32)players && i < CONTROL_RECORDS; ++i) player_variables(ctx, i, i + 1);
}
}  // namespace

GUEST_FUNCTION_DIRECT(frontend_b_console_register) {
    gcall<entry::register_save_variables>(ctx);
    gcall<entry::net_console_register>(ctx);
    commands_first(ctx);
    variables_and_last_commands(ctx);
    control_variables(ctx);
}

// The file's three colours, each channel scaled by the image's factor.
GUEST_STATIC_INIT(frontend_b_static_init) {
    if (!construct) return;
    const float scale = entry::fe_setup_colour_scale.get();
    const float c[3][4] = {{80.0f, 108.0f, 179.0f, 255.0f}, {179.0f, 47.0f, 47.0f, 255.0f},
                           {255.0f, 255.0f, 255.0f, 255.0f}};
    for (u32 k = 0; k < 3; ++k)
        for (u32 i = 0; i < 4; ++i) wrf(entry::fe_setup_colours + 16 * k + 4 * i, c[k][i] * scale);
}
