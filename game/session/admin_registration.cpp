// The registration of the server-administration commands. Every session preparation runs it:
// the console first drops every session-scoped entry, then the commands of this file and the
// console entries of every other module are registered again, so each exists exactly once.
#include "game/entities/companion/entries.h"
#include "game/entities/voice/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/hud/entries.h"
#include "game/sides/entries.h"
#include "game/events/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/admin.h"
#include "game/console/entries.h"
#include "game/frontend/appearance/screen/entries.h"
#include "game/engine/engine.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/render/entries.h"
#include "game/players/entries.h"
#include "game/session/host/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/setup/entries.h"
#include "game/frontend/content_list/entries.h"
#include "game/frontend/online_board/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/session/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The console wrapper a command is registered through, by the kind of its argument.
enum class Kind { none, flag, count, number, text };

// The console receives the values of a row as separate arguments, not a pointer to the row, so the
// table holding the rows may vanish when add_commands returns.
struct Command {
    u32 name;
    // Has to fit the registers the handler reads. A none command such as cmd_host_server takes its
    // help flag in a0; a text command such as cmd_map takes the text in a0, the no-argument flag
    // in a1 and the help flag in a2. Registered as none, cmd_map would take the help flag for a
    // text address.
    Kind kind;
    u32 handler;  // guest address
};

// Registers one row by choosing the console wrapper that matches its kind. The wrapper is a
// template argument, fixed at compile time, so the choice needs a branch for each kind rather than
// a computed index.
void add(CpuContext& ctx, const Command& c) {
    // The scope flag is what lets console_reset find the entry at the next session preparation.
    // Without it the entry would survive the reset and be registered a second time.
    const u32 flags = admin::SESSION_SCOPED, user = 0;
    // There is no default branch: a Kind added to the enum without a case here would leave its
    // commands unregistered, with no message.
    switch (c.kind) {
    case Kind::none: gcall<entry::console_add_command_kind0>(ctx, c.name, c.handler, flags, user); break;
    case Kind::flag: gcall<entry::console_add_command_kind1>(ctx, c.name, c.handler, flags, user); break;
    // The wrapper numbers are not the enum's own values: count is 2 in Kind but goes to kind3, and
    // text is 4 but goes to kind6. Casting the enum to a wrapper number would pick the wrong one.
    case Kind::count: gcall<entry::console_add_command_kind3>(ctx, c.name, c.handler, flags, user); break;
    case Kind::number: gcall<entry::console_add_command_kind4>(ctx, c.name, c.handler, flags, user); break;
    // Text handlers get the address of a UTF-16 text, which cmd_map and cmd_add_map read two bytes
    // per character.
    case Kind::text: gcall<entry::console_add_command_kind6>(ctx, c.name, c.handler, flags, user); break;
    }
}

void add_commands(CpuContext& ctx) {
    using admin::argument_probe_address;
    using admin::flat_action_address;
    // The numbers given to flat_action_address and argument_probe_address equal the row's place in
    // this table, counted from 1: the host command is row 1, the first flat action row 15, the
    // last row 34. They are written out as literals, so a row inserted in the middle shifts the
    // places but not the numbers.
    const Command commands[] = {
        {entry::admin_name_host, Kind::none, guest_entry_address(entry::cmd_host_server)},
        {entry::admin_name_join, Kind::text, guest_entry_address(entry::cmd_join_server)},
        {entry::admin_name_map, Kind::text, guest_entry_address(entry::cmd_map)},
        {entry::admin_name_next_map, Kind::none, guest_entry_address(entry::cmd_next_map)},
        {entry::admin_name_add_map, Kind::text, guest_entry_address(entry::cmd_add_map)},
        {entry::admin_name_game_mode, Kind::text, guest_entry_address(entry::cmd_game_mode)},
        {entry::admin_name_remove_map, Kind::count, guest_entry_address(entry::cmd_remove_map)},
        {entry::admin_name_clear_rotation, Kind::none, guest_entry_address(entry::cmd_clear_map_rotation)},
        {entry::admin_name_list_rotation, Kind::none, guest_entry_address(entry::cmd_list_map_rotation)},
        {entry::admin_name_list_players, Kind::none, guest_entry_address(entry::cmd_list_players)},
        // The network layer's own handler removes a player.
        {entry::admin_name_remove_player, Kind::text, guest_entry_address(entry::net_kick_command)},
        {entry::admin_name_damage_player, Kind::none, guest_entry_address(entry::cmd_damage_player_zero)},
        {entry::admin_name_debug_byte, Kind::none, guest_entry_address(entry::cmd_toggle_debug_byte)},
        {entry::admin_name_control_option, Kind::none, guest_entry_address(entry::cmd_toggle_control_option)},
        {entry::admin_name_flat_15, Kind::none, flat_action_address(15)},
        {entry::admin_name_flat_16, Kind::none, flat_action_address(16)},
        {entry::admin_name_flat_17, Kind::none, flat_action_address(17)},
        {entry::admin_name_flat_18, Kind::none, flat_action_address(18)},
        {entry::admin_name_flat_19, Kind::none, flat_action_address(19)},
        {entry::admin_name_flat_20, Kind::none, flat_action_address(20)},
        {entry::admin_name_flat_21, Kind::none, flat_action_address(21)},
        {entry::admin_name_spawn_local, Kind::none, guest_entry_address(entry::cmd_spawn_local_companion)},
        {entry::admin_name_flat_23, Kind::none, flat_action_address(23)},
        {entry::admin_name_refill_local, Kind::none, guest_entry_address(entry::cmd_refill_local_items)},
        {entry::admin_name_probe_25, Kind::flag, argument_probe_address(25)},
        {entry::admin_name_probe_26, Kind::number, argument_probe_address(26)},
        {entry::admin_name_probe_27, Kind::count, argument_probe_address(27)},
        {entry::admin_name_probe_28, Kind::flag, argument_probe_address(28)},
        {entry::admin_name_spawn_all, Kind::none, guest_entry_address(entry::cmd_spawn_all_companions)},
        {entry::admin_name_spawn_alternate, Kind::none, guest_entry_address(entry::cmd_spawn_players_and_alternate)},
        {entry::admin_name_spawn_one_other, Kind::none, guest_entry_address(entry::cmd_spawn_players_and_one_other)},
        {entry::admin_name_entity_float, Kind::none, guest_entry_address(entry::cmd_set_player_entity_float)},
        {entry::admin_name_flat_33, Kind::none, flat_action_address(33)},
        {entry::admin_name_flat_34, Kind::none, flat_action_address(34)},
    };
    // Rows are registered from top to bottom, so the order of the table is the order in which the
    // console sees the commands.
    for (const Command& c : commands) add(ctx, c);
}

// The console entries of the other modules, in the order the game registers them.
void register_modules(CpuContext& ctx) {
    // The first of 35 calls. The entry rules below register_server_commands name two of them by
    // position from the end, so the order and number of calls here should stay in step with those
    // rules.
    gcall<entry::render_console_register_float>(ctx);
    gcall<entry::session_register_variables>(ctx);
    gcall<entry::session_commands_register>(ctx);  // the level's round switches and commands
    gcall<entry::team_managers_a_register_console>(ctx);
    gcall<entry::gameflow_register_variables>(ctx);
    gcall<entry::frontend_b_console_register>(ctx);
    gcall<entry::server_commands_hook>(ctx);
    gcall<entry::team_screen_register_console>(ctx);
    gcall<entry::loadout_console_register>(ctx);
    gcall<entry::register_customize_commands>(ctx);
    gcall<entry::board_console_register>(ctx);
    gcall<entry::hud_register_console>(ctx);
    gcall<entry::frontend_console_register>(ctx);
    gcall<entry::award_commands_register>(ctx);  // the game flow's second set
    // Defined further down in this file; it adds the overlay switches and two commands with the
    // same session scope as the table's commands.
    gcall<entry::register_session_helper_entries>(ctx);
    gcall<entry::services_register_console>(ctx);
    gcall<entry::content_console_register>(ctx);
    gcall<entry::team_managers_b_register_console>(ctx);
    gcall<entry::small_classes_register_console>(ctx);
    gcall<entry::replicated_base_register_console>(ctx);
    gcall<entry::controllable_register_console>(ctx);
    gcall<entry::soldier_register_console_vars>(ctx);
    // Call 23 of 35. With the last call as -1, this one is 23 - 36 = -13, the position its entry
    // rule gives.
    gcall<entry::properties_register_console>(ctx);
    gcall<entry::objects_b_register_console>(ctx);
    // Call 25 of 35, so 25 - 36 = -11 in its entry rule.
    gcall<entry::gameplay_helpers_register_console>(ctx);
    gcall<entry::services_b_register_console>(ctx);
    gcall<entry::vehicle_spawner_register_console>(ctx);
    gcall<entry::companion_register_hit_switch>(ctx);  // the class-side bases' one console switch
    gcall<entry::late_objects_a_register_console>(ctx);
    gcall<entry::late_objects_b_register_console>(ctx);
    gcall<entry::late_objects_c_register_console>(ctx);
    gcall<entry::load_time_register>(ctx);  // the zone loading's time
    gcall<entry::net_console_commands_register>(ctx);
    gcall<entry::presence_console_register_again>(ctx);
    gcall<entry::contact_notice_commands_register>(ctx);
}
}  // namespace

// a0 = 1 from every caller (not read). Drops the session-scoped console entries and registers
// them again.
GUEST_FUNCTION(register_server_commands, 0x08B347C8) {
    // Has to come first: run after either of the next two calls, it would drop the session-scoped
    // entries they had just added.
    gcall<entry::console_reset>(ctx);
    add_commands(ctx);
    register_modules(ctx);
}

// Modules not built yet whose registration the image's code then runs: the 23rd and 25th of
// the 35 module registrations that close the routine, counted from its last call.
GUEST_ENTRY_RULE(properties_register_console, call register_server_commands -13)
GUEST_ENTRY_RULE(gameplay_helpers_register_console, call register_server_commands -11)

// The snapshot overlay's three switches and the side-event and snapshot-status commands.
GUEST_FUNCTION_DIRECT(register_session_helper_entries) {
    // These entries are added again at every session preparation through register_modules, so they
    // need the scope that console_reset clears.
    const u32 flags = admin::SESSION_SCOPED, user = 0;
    // Each switch's address is this base plus the field's offset, so the console variable and
    // server_info_draw work on the same byte.
    const u32 globals = snapglob::at();
    // Turns on the log line, which server_info_draw draws even while the snapshot's active flag is
    // zero.
    gcall<entry::console_add_bool>(ctx, entry::admin_name_overlay_a, snapglob::overlay_a.at(globals), flags, user);
    // Turns on the mode stream and blob lines, which also need a nonzero active flag and an
    // existing store.
    gcall<entry::console_add_bool>(ctx, entry::admin_name_overlay_b, snapglob::overlay_b.at(globals), flags, user);
    // Unlike the other two, this switch is written by the game as well: server_info_draw sets it
    // back to zero in its last step.
    gcall<entry::console_add_bool>(ctx, entry::admin_name_overlay_c, snapglob::overlay_c.at(globals), flags, user);
    gcall<entry::console_add_command_kind0>(ctx, entry::admin_name_side_event, guest_entry_address(entry::side_event_send),
                                            flags, user);
    // Fits the argumentless wrapper because snapshot_status_print reads only a0, as its help flag:
    // it prints the status when the flag is clear, nothing when it is set, and returns 1 either
    // way.
    gcall<entry::console_add_command_kind0>(ctx, entry::admin_name_snapshot_status,
                                            guest_entry_address(entry::snapshot_status_print), flags, user);
}

// The file's colour copies.
GUEST_STATIC_INIT(server_admin_colours_init) {
    // Writes the colours only when construct is set; otherwise the call changes nothing. The
    // registration functions above do not read them.
    if (construct) store_scaled_colours(entry::admin_colours, entry::admin_colour_scale);
}
