// The server-administration commands: their registration at every session preparation, the
// session and map-rotation commands over the game flow's rotation, and the player listing and
// debugging commands, all run through the console's own line executor.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/events/entries.h"
#include "game/entities/voice/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/hud/entries.h"
#include "game/sides/entries.h"
#include "game/objects/entries.h"
#include "game/teams/hub/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/console/services/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/appearance/screen/entries.h"
#include "game/frontend/setup/entries.h"
#include "game/frontend/content_list/entries.h"
#include "game/frontend/online_board/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/session/host/entries.h"
#include "game/session/host/player_slots.h"
#include "game/session/snapshot/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/entries.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/toolkit/image_texts.h"
#include "game/weapons/weapon_record.h"
#include "tests/session/admin_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "tests/teams/turn_console_texts.h"
#include "tests/teams/hub_console_texts.h"
#include "tests/support/eboot_builder.h"
#include "runtime/core/loader.h"
#include <cstring>
#include <iterator>

namespace session_server_admin_unit_test {
namespace {
// The player listing as each compiler built it (image/list_players.c).
struct ListBuild {
    const char* compiler;
    u32 gp;
    u32 text_at;
    const u32* text;
    u32 text_words;
    u32 cases_at;
    const u32* cases;
    u32 cases_words;
    u32 absent_row_way, return_way;
};
#define LIST_BUILD(name, ns)                                                                                                       \
    ListBuild {                                                                                                                    \
        name, ns::list_gp, ns::list_text_at, ns::list_text, (u32)std::size(ns::list_text), ns::list_cases_at, ns::list_cases,     \
            (u32)std::size(ns::list_cases), ns::list_absent_row_way, ns::list_return_way                                         \
    }
namespace clang_list {
#include "tests/session/image/list_players_bytes.inc"
}
namespace gcc_list {
#include "tests/session/image/list_players_gcc_bytes.inc"
}
const ListBuild LIST_BUILDS[] = {LIST_BUILD("Clang", clang_list), LIST_BUILD("Gcc", gcc_list)};
#undef LIST_BUILD
using admin_test::put_wide;
using admin_test::units_at;
using Lines = std::vector<std::string>;

// The command names the tests give the image's texts, in registration order.
struct Name {
    u32 at;
    const char* name;
};
const Name NAMES[] = {
    {entry::admin_name_host, "Host"},           {entry::admin_name_join, "Join"},
    {entry::admin_name_map, "Map"},             {entry::admin_name_next_map, "NextMap"},
    {entry::admin_name_add_map, "AddMap"},      {entry::admin_name_game_mode, "TRQ.GameMode"},
    {entry::admin_name_remove_map, "RemoveMap"}, {entry::admin_name_clear_rotation, "ClearMapRotation"},
    {entry::admin_name_list_rotation, "ListMapRotation"}, {entry::admin_name_list_players, "ListPlayers"},
    {entry::admin_name_remove_player, "RemovePlayer"}, {entry::admin_name_damage_player, "Damage0"},
    {entry::admin_name_debug_byte, "DebugByte"}, {entry::admin_name_control_option, "CtrlOption"},
    {entry::admin_name_flat_15, "Flat15"},      {entry::admin_name_flat_16, "Flat16"},
    {entry::admin_name_flat_17, "Flat17"},      {entry::admin_name_flat_18, "Flat18"},
    {entry::admin_name_flat_19, "Flat19"},      {entry::admin_name_flat_20, "Flat20"},
    {entry::admin_name_flat_21, "Flat21"},      {entry::admin_name_spawn_local, "SpawnLocal"},
    {entry::admin_name_flat_23, "Flat23"},      {entry::admin_name_refill_local, "Refill"},
    {entry::admin_name_probe_25, "Probe25"},    {entry::admin_name_probe_26, "Probe26"},
    {entry::admin_name_probe_27, "Probe27"},    {entry::admin_name_probe_28, "Probe28"},
    {entry::admin_name_spawn_all, "SpawnAll"},  {entry::admin_name_spawn_alternate, "SpawnAlt"},
    {entry::admin_name_spawn_one_other, "SpawnOne"}, {entry::admin_name_entity_float, "EntityFloat"},
    {entry::admin_name_flat_33, "Flat33"},      {entry::admin_name_flat_34, "Flat34"},
};
constexpr u32 COMMANDS = sizeof NAMES / sizeof NAMES[0];

std::vector<std::string> g_calls;
std::vector<u32> g_args;

void note(const char* what, u32 arg = 0) {
    g_calls.push_back(what);
    g_args.push_back(arg);
}

class ServerAdmin : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        // Routines not built yet that these paths reach: stood in at their entries, answering 0.
        for (const char* name : {"gameplay_helpers_register_console", "properties_register_console"})
            stand_in_placeholder(name, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        turn_console_test::turn_console_texts_put();  // the turn mode's items are registered too
        hub_console_test::hub_console_texts_put();    // and the hub's
        g_calls.clear();
        g_args.clear();
        for (const Name& n : NAMES) put_wide(n.at, n.name);
        put_wide(entry::admin_name_overlay_a, "Overlay.Log");
        put_wide(entry::admin_name_overlay_b, "Overlay.Streams");
        put_wide(entry::admin_name_overlay_c, "Overlay.Once");
        put_wide(entry::admin_name_side_event, "SideEvent");
        put_wide(entry::admin_name_snapshot_status, "SnapshotStatus");
        put_string(entry::session_info_format, "%s");
        // Callees that are not built yet.
        entry::ui_entry_index.set(1);  // the commands act for the second UI entry
        gcall<entry::register_server_commands>(ctx, 1u);
        printed();
    }

    u32 result_ = admin_test::LINE + 0x1000;
    // Runs a line; the handler's answer (the console's result byte).
    u32 line(const std::string& text) {
        put_wide(admin_test::LINE, text);
        wr8(result_, 0xEE);
        EXPECT_NE(gcall<entry::console_execute>(ctx, admin_test::LINE, result_, 0u), 0u) << text;
        return rd8(result_);
    }

    struct Entry {
        u32 record, type, era, zone;
        bool operator==(const Entry&) const = default;
    };
    static Entry rotation(u32 i) {
        const u32 e = entry::map_rotation + 16 * i;
        return {rd32(e), rd32(e + 4), rd32(e + 8), rd32(e + 12)};
    }
};

// ---- Registration ---------------------------------------------------------------------------

std::map<std::string, std::vector<u32>> commands_by_name() {
    std::map<std::string, std::vector<u32>> out;
    LoopBound bound("test command list", 4096);
    for (u32 c = entry::console_commands.get(); c != 0; c = get(c, ccmd::next)) {
        bound.step();
        out[units_at(get(c, ccmd::name))].push_back(get(c, ccmd::handler));
    }
    return out;
}

TEST_F(ServerAdmin, RegisteringAgainKeepsOneOfEachAndSparesOtherEntries) {
    const u32 keep = wide("Keep.Me"), drop = wide("Session.Thing");
    gcall<entry::console_add_command_kind0>(ctx, keep, guest_entry_address(entry::cmd_list_players), 0u, 0u);
    gcall<entry::console_add_command_kind0>(ctx, drop, guest_entry_address(entry::cmd_list_players), 1u, 0u);
    const auto before = commands_by_name();
    gcall<entry::register_server_commands>(ctx, 1u);
    const auto after = commands_by_name();
    for (const Name& n : NAMES) {
        ASSERT_EQ(after.count(n.name), 1u) << n.name;
        EXPECT_EQ(after.at(n.name).size(), 1u) << n.name;
        EXPECT_EQ(after.at(n.name), before.at(n.name)) << n.name;
    }
    EXPECT_EQ(after.at("Keep.Me").size(), 1u) << "an entry without the session flag survives";
    EXPECT_EQ(after.count("Session.Thing"), 0u) << "a session entry is dropped unless registered again";
    EXPECT_EQ(after.at("RemovePlayer"), std::vector<u32>{guest_entry_address(entry::net_kick_command)});
    EXPECT_EQ(after.at("SnapshotStatus"), std::vector<u32>{guest_entry_address(entry::snapshot_status_print)});
    EXPECT_EQ(after.at("SideEvent"), std::vector<u32>{guest_entry_address(entry::side_event_send)});
    // The handler families: each member at its own entry.
    std::vector<u32> flat;
    for (const char* n : {"Flat15", "Flat16", "Flat17", "Flat18", "Flat19", "Flat20", "Flat21", "Flat23", "Flat33", "Flat34"})
        flat.push_back(after.at(n)[0]);
    EXPECT_EQ(flat[0], guest_entry_address(entry::cmd_flat_action));
    for (u32 i = 1; i < flat.size(); ++i) EXPECT_GT(flat[i], flat[i - 1]);
    EXPECT_EQ(after.at("Probe26")[0], guest_entry_address(entry::cmd_argument_probe));
    // The argument kinds as registered.
    const std::map<std::string, u32> kinds = {{"Host", ARG_NONE},    {"Join", ARG_TEXT16},   {"RemoveMap", ARG_UINT},
                                              {"Probe25", ARG_BOOL}, {"Probe26", ARG_FLOAT}, {"Probe27", ARG_UINT},
                                              {"AddMap", ARG_TEXT16}};
    for (const auto& [name, kind] : kinds) {
        const u32 c = console::find_command(ctx, wide(name));
        ASSERT_NE(c, 0u) << name;
        EXPECT_EQ(get(c, ccmd::kind), kind) << name;
        EXPECT_EQ(get(c, ccmd::transient), 1u) << name;
    }
    for (const char* v : {"Overlay.Log", "Overlay.Streams", "Overlay.Once"}) EXPECT_NE(console::find_variable(ctx, wide(v)), 0u) << v;
    // The name reaches its command in any letter case.
    EXPECT_EQ(line("mAP"), 1u);
    EXPECT_EQ(printed(), (Lines{"no map", "maps:"}));
}

TEST_F(ServerAdmin, TheOtherModulesRegisterInTheirOrder) {
    struct Module {
        const char* name;
        u32 at;
    };
#define M(n) Module{#n, guest_entry_address(entry::n)}
    const Module ORDER[] = {
        M(team_managers_a_register_console),
        M(frontend_b_console_register),
        M(server_commands_hook),
        M(team_screen_register_console),
        M(loadout_console_register),
        M(register_customize_commands),
        M(board_console_register),
        M(hud_register_console),
        M(frontend_console_register),
        M(services_register_console),
        M(content_console_register),
        M(team_managers_b_register_console),
        M(small_classes_register_console),
        M(replicated_base_register_console),
        M(controllable_register_console),
        M(soldier_register_console_vars),
        M(properties_register_console),
        M(objects_b_register_console),
        M(gameplay_helpers_register_console),
        M(services_b_register_console),
        M(vehicle_spawner_register_console),
        M(companion_register_hit_switch),
        M(late_objects_a_register_console),
        M(late_objects_b_register_console),
        M(late_objects_c_register_console)};  // the announcer's console flag
#undef M
    static u32 s_overlay_name = 0;
    s_overlay_name = wide("Overlay.Log");
    // Each module's routine notes its name and whether the session helper entries exist yet.
    const GuestFn noting = [](CpuContext& c, u32 e) {
        const bool helpers = console::find_variable(c, s_overlay_name) != 0;
        note(helpers ? "after helpers" : "before helpers", e);
    };
    // The group planner's routine is built: it runs for real and registers its tunables under the
    // image's names (the first one shows it ran); every other module's routine notes its call.
    const u32 planner_names[] = {entry::planner_member_bonus_name, entry::planner_active_bonus_name,
                                 entry::planner_timed_bonus_name, entry::planner_site_bonus_a_name,
                                 entry::planner_site_bonus_view_name, entry::planner_site_bonus_b_name,
                                 entry::planner_site_own_max_name, entry::planner_site_foreign_min_name,
                                 entry::planner_near_radius_name, entry::planner_min_radius_name,
                                 entry::planner_chance_name};
    for (u32 i = 0; i < sizeof planner_names / sizeof planner_names[0]; ++i)
        put_wide(planner_names[i], "Planner.Tunable" + std::to_string(i));
    // The controllers' console variables are built too, under the image's two names.
    put_wide(entry::slot_console_flag_name, "Slot.Flag");
    put_wide(entry::slot_console_int_name, "Slot.Count");
    // And the debug markers' flag, and the idle watch's command, under the image's names.
    put_wide(entry::debug_marker_flag_name, "Marker.Flag");
    put_wide(entry::inactivity_command_name, "Idle.Text");
    // The soldier's variables are built too; its first name stands for all four.
    put_wide(entry::soldier_reserve_hold_name, "Soldier.Hold");
    // And the steerable entities' three flags.
    put_wide(entry::reserve_free_name, "Ctrl.FreeReserve");
    put_wide(entry::ctrl_console_flag_b_name, "Ctrl.FlagB");
    put_wide(entry::ctrl_console_flag_c_name, "Ctrl.FlagC");
    // The vehicle spawners' switch: the image's word names where its text lies.
    constexpr u32 SPAWNER_SWITCH_NAME = 0x09320000u;
    image_table_put(entry::vehicle_spawner_console_name.addr, {SPAWNER_SWITCH_NAME});
    put_wide(SPAWNER_SWITCH_NAME, "Spawner.NoGround");
    // The side values' switch, under the image's name, with side 0 shown (as after a level start
    // under custom rules).
    constexpr u32 SIDES_SWITCH_NAME = 0x09320100u;
    image_table_put(entry::side_vars_master_name.addr, {SIDES_SWITCH_NAME});
    put_wide(SIDES_SWITCH_NAME, "Sides.Enabled");
    entry::side_vars_side.set(0);
    // The voice lines' console switch, under the image's name.
    put_wide(entry::voice_console_name, "Voice.Flag");
    // The announcer's console flag, under the image's name.
    put_wide(entry::announcer_console_name, "Announcer.Flag");
    // The display's pause command, under the image's name.
    put_wide(entry::hud_pause_cmd_name, "Hud.Pause");
    // The vehicle companion's hit switch, under the image's name.
    put_wide(entry::companion_hit_switch_name, "Companion.HoldHits");
    // The front end's modal answer and default-button commands, under the image's names.
    constexpr u32 RESULT_CMD_NAME = 0x09320200u, DEFAULT_CMD_NAME = 0x09320300u;
    image_table_put(entry::ui_result_cmd_name.addr, {RESULT_CMD_NAME});
    image_table_put(entry::ui_default_cmd_name.addr, {DEFAULT_CMD_NAME});
    put_wide(RESULT_CMD_NAME, "Ui.Result");
    put_wide(DEFAULT_CMD_NAME, "Ui.Default");
    // The front end's session commands, under the image's name of the hosting command.
    image_text_put(entry::fe_host_game_name, u"TRQ.FE.HostGame");
    // The online board's commands and its state variable, under the image's names.
    const u32 board_names[] = {entry::board_name_create, entry::board_name_destroy, entry::board_name_entry_field0,
                               entry::board_name_entry_field1, entry::board_name_entry_field2, entry::board_name_entry_field3,
                               entry::board_name_entry_field4, entry::board_name_own_field0, entry::board_name_own_field1,
                               entry::board_name_own_field2, entry::board_name_own_field3, entry::board_name_own_field4,
                               entry::board_name_caption0, entry::board_name_caption1, entry::board_name_caption2,
                               entry::board_name_caption3, entry::board_name_caption4, entry::board_name_mode,
                               entry::board_name_page_next, entry::board_name_page_prev};
    for (u32 i = 0; i < sizeof board_names / sizeof board_names[0]; ++i) put_wide(board_names[i], "Board.Cmd" + std::to_string(i));
    put_wide(entry::board_name_state_var, "Board.State");
    // The content list's commands, under the image's names.
    const u32 content_names[] = {entry::content_name_text_a,  entry::content_name_text_b,  entry::content_name_picture2,
                                 entry::content_name_picture1, entry::content_name_picture0, entry::content_name_number2,
                                 entry::content_name_number1,  entry::content_name_number0,  entry::content_name_marked0,
                                 entry::content_name_marked1,  entry::content_name_marked2,  entry::content_name_bind,
                                 entry::content_name_unbind};
    for (u32 i = 0; i < sizeof content_names / sizeof content_names[0]; ++i) put_wide(content_names[i], "Content.Cmd" + std::to_string(i));
    // The team screen's first command and first variable, under the image's names.
    put_wide(entry::team_cmd_name_01, "Team.First");
    put_wide(entry::team_var_reselect_name, "Team.Reselect");
    // The loadout editor's first command, under the image's name.
    put_wide(entry::loadout_cmd_name_01, "Loadout.Open");
    // The appearance screen's commands, under the image's name of its opening command.
    image_text_put(entry::customize_name_open, u"TRQ.FE.Customize");
    const auto built = [](const Module& m) {
        const std::string n = m.name;
        return n == "team_managers_a_register_console" || n == "team_managers_b_register_console" || n == "small_classes_register_console" || n == "services_b_register_console" || n == "objects_b_register_console" ||
               n == "soldier_register_console_vars" || n == "controllable_register_console" || n == "services_register_console" ||
               n == "vehicle_spawner_register_console" || n == "late_objects_a_register_console" || n == "late_objects_b_register_console" ||
               n == "late_objects_c_register_console" || n == "hud_register_console" || n == "frontend_console_register" ||
               n == "frontend_b_console_register" || n == "board_console_register" || n == "content_console_register" ||
               n == "team_screen_register_console" || n == "loadout_console_register" || n == "register_customize_commands" ||
               n == "server_commands_hook" || n == "replicated_base_register_console" || n == "companion_register_hit_switch";
    };
    for (const Module& m : ORDER)
        if (!built(m)) stand_in_placeholder(m.name, noting);
    gcall<entry::register_server_commands>(ctx, 1u);
    EXPECT_NE(console::find_variable(ctx, wide("Planner.Tunable0")), 0u);
    EXPECT_NE(console::find_variable(ctx, wide("Slot.Flag")), 0u);
    EXPECT_NE(console::find_variable(ctx, wide("Slot.Count")), 0u);
    EXPECT_NE(console::find_variable(ctx, wide("Marker.Flag")), 0u);
    EXPECT_NE(console::find_variable(ctx, wide("Announcer.Flag")), 0u);
    EXPECT_NE(console::find_variable(ctx, wide("Sides.Enabled")), 0u);
    EXPECT_NE(console::find_variable(ctx, wide("Voice.Flag")), 0u);
    EXPECT_NE(console::find_command(ctx, wide("Idle.Text")), 0u);
    EXPECT_NE(console::find_command(ctx, wide("Hud.Pause")), 0u);
    EXPECT_NE(console::find_variable(ctx, wide("Companion.HoldHits")), 0u);
    for (const char* n : {"Ui.Result", "Ui.Default"}) EXPECT_NE(console::find_command(ctx, wide(n)), 0u) << n;
    EXPECT_NE(console::find_command(ctx, wide("Loadout.Open")), 0u);
    EXPECT_NE(console::find_variable(ctx, wide("Soldier.Hold")), 0u);
    EXPECT_NE(console::find_variable(ctx, wide("Spawner.NoGround")), 0u);
    for (const char* n : {"Ctrl.FreeReserve", "Ctrl.FlagB", "Ctrl.FlagC"}) EXPECT_NE(console::find_variable(ctx, wide(n)), 0u) << n;
    EXPECT_NE(console::find_command(ctx, wide("Turn.Reset")), 0u);
    EXPECT_NE(console::find_command(ctx, wide("TRQ.FE.HostGame")), 0u);
    for (const char* n : {"Board.Cmd0", "Board.Cmd19"}) EXPECT_NE(console::find_command(ctx, wide(n)), 0u) << n;
    EXPECT_NE(console::find_variable(ctx, wide("Board.State")), 0u);
    for (const char* n : {"Content.Cmd0", "Content.Cmd12"}) EXPECT_NE(console::find_command(ctx, wide(n)), 0u) << n;
    EXPECT_NE(console::find_command(ctx, wide("Team.First")), 0u);
    EXPECT_NE(console::find_variable(ctx, wide("Team.Reselect")), 0u);
    EXPECT_NE(console::find_command(ctx, wide("TRQ.FE.Customize")), 0u);
    // Every module not built yet is reached once, each built one registered its own items above.
    size_t unbuilt = 0;
    for (const Module& m : ORDER) unbuilt += built(m) ? 0 : 1;
    ASSERT_EQ(g_calls.size(), unbuilt);
    // Helper entries are registered between the screens-A routine (9th) and the services (10th).
    u32 i = 0;
    for (u32 k = 0; k < sizeof ORDER / sizeof ORDER[0]; ++k) {
        if (built(ORDER[k])) continue;
        EXPECT_EQ(g_calls[i], k < 9 ? "before helpers" : "after helpers") << ORDER[k].name;
        EXPECT_EQ(g_args[i], ORDER[k].at) << ORDER[k].name;  // entered at its own address, in order
        ++i;
    }
}

TEST_F(ServerAdmin, TheNetworkCommandOnlyOnANetworkedSession) {
    put_wide(entry::net_stats_cmd_name, "NetStats");
    const u32 name = wide("NetStats");
    for (const bool networked : {true, false, true}) {
        entry::net_session_networked.set(networked ? 1 : 0);
        gcall<entry::register_server_commands>(ctx, 1u);
        EXPECT_EQ(console::find_command(ctx, name) != 0, networked);
    }
    entry::net_session_networked.set(0);
}

TEST_F(ServerAdmin, TheSaveVariablesAreShownButNotSet) {
    entry::save_state_name_ref.set(wide("Save.State"));
    entry::save_variant_name_ref.set(wide("Save.Variant"));
    put_string(entry::save_state_help, "the save state");
    gcall<entry::register_save_variables>(ctx);
    entry::save_op_state.set(2);
    entry::save_variant_byte.set(1);
    line("Save.State 7");
    line("save.variant false");
    EXPECT_EQ(printed(), (Lines{"Save.State is read-only", "save.variant is read-only"}));
    EXPECT_EQ(entry::save_op_state.get(), 2u);
    EXPECT_EQ(entry::save_variant_byte.get(), 1);
    line("Save.State");
    line("Save.Variant");
    EXPECT_EQ(printed(), (Lines{"Save.State = 2", "Save.Variant = true"}));
    const u32 v = console::find_variable(ctx, wide("Save.State"));
    ASSERT_NE(v, 0u);
    EXPECT_EQ(get_string(get(v, cvar::help)), "the save state");
    EXPECT_EQ(get(v, cvar::transient), 1u);
    // Session-scoped: the next preparation drops them, and the front end's registration, which it
    // runs, registers them again.
    gcall<entry::register_server_commands>(ctx, 1u);
    EXPECT_NE(console::find_variable(ctx, wide("Save.State")), 0u);
}

// ---- Session and rotation commands ------------------------------------------------------------

class RotationCommands : public ServerAdmin {
protected:
    void SetUp() override {
        ServerAdmin::SetUp();
        fesk_ = add_map("fesk", "Fesk Plains");
        tatt_ = add_map("tatt", "Tatt");
        add_map("secr", "Secret", true);
        gcall<entry::rotation_clear>(ctx);
        entry::session_game_type.set(0);
        entry::global_mode_word.set(1);
        entry::mode_flags.set(0);
        g_calls.clear();
        printed();
    }
    u32 fesk_ = 0, tatt_ = 0;
};

TEST_F(RotationCommands, AddMapFillsWhatTheLineLeavesOut) {
    struct Case {
        const char* line;
        u32 result;
        const char* printed;
        u32 type, era, zone;  // of the new last entry
        bool fesk;
    };
    const Case cases[] = {
        // Only a map code, empty rotation: the session's game type and era, the combined map.
        {"AddMap fesk", 1, "added fesk type0 era1 Al", 0, 1, 0, true},
        // Only a map code after an entry: the last entry's game type and era.
        {"AddMap TATT", 1, "added TATT type0 era1 Al", 0, 1, 0, false},
        // An era word second: no game type, that word is the era.
        {"AddMap tatt classic Gr", 1, "added tatt type0 era0 Gr", 0, 0, 2, false},
        {"AddMap fesk  CTF   prequel   sp", 1, "added fesk type2 era1 Sp", 2, 1, 4, true},
        {"AddMap fesk Conquest pre In", 1, "added fesk type1 era1 In", 1, 1, 8, true},
        // A combined map with a game type that needs a zone: the rotation refuses it.
        {"AddMap fesk Duel classical", 0, "refused fesk", 0, 0, 0, true},
        // Neither an era nor a zone matches: the era of the last entry, the combined map.
        {"AddMap tatt campaign x Zz", 1, "added tatt type5 era1 Al", 5, 1, 0, false},
        // Unknown and hidden maps.
        {"AddMap nowhere", 0, "no such map nowhere", 0, 0, 0, false},
        {"AddMap secr", 0, "no such map secr", 0, 0, 0, false},
    };
    u32 count = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(line(c.line), c.result) << c.line;
        EXPECT_EQ(printed(), Lines{c.printed}) << c.line;
        if (c.result == 0) {
            EXPECT_EQ(entry::rotation_count.get(), count) << c.line;
            continue;
        }
        ASSERT_EQ(entry::rotation_count.get(), ++count) << c.line;
        EXPECT_EQ(rotation(count - 1), (Entry{c.fesk ? fesk_ : tatt_, c.type, c.era, c.zone})) << c.line;
    }
    // In a running session the zone defaults to the current mode flags.
    entry::session_state.set(3);
    entry::mode_flags.set(4);
    EXPECT_EQ(line("AddMap tatt"), 1u);
    EXPECT_EQ(rotation(count).zone, 4u);
    entry::session_state.set(0);
}

TEST_F(RotationCommands, AddMapUsageAndALongMapCode) {
    EXPECT_EQ(line("AddMap"), 1u);
    EXPECT_EQ(printed(), (Lines{"add usage", "add usage 2"}));
    // The longest line the console takes, and a longer argument handed to the handler itself:
    // the map code keeps 31 characters.
    EXPECT_EQ(line("AddMap " + std::string(110, 'q') + " CTF"), 0u);
    EXPECT_EQ(printed(), Lines{"no such map " + std::string(31, 'q')});
    EXPECT_EQ(call(cmd_add_map, entry::cmd_add_map, {wide(std::string(300, 'r') + " CTF classic"), 0u, 0u}), 0u);
    EXPECT_EQ(printed(), Lines{"no such map " + std::string(31, 'r')});
    // A 31-character code is kept whole and found.
    add_map(std::string(31, 's'), "Long");
    EXPECT_EQ(line("AddMap " + std::string(31, 's')), 1u);
}

TEST_F(RotationCommands, TheSeventeenthMapIsRefused) {
    for (u32 i = 0; i < 16; ++i) ASSERT_EQ(line("AddMap fesk"), 1u) << i;
    EXPECT_EQ(entry::rotation_full.get(), 1u) << "the front end's full flag";
    printed();
    EXPECT_EQ(line("AddMap tatt"), 0u);
    EXPECT_EQ(printed(), Lines{"refused tatt"});
    EXPECT_EQ(entry::rotation_count.get(), 16u);
}

TEST_F(RotationCommands, ListRemoveAndClear) {
    EXPECT_EQ(line("ListMapRotation"), 1u);
    EXPECT_EQ(printed(), Lines{"rotation empty"});
    line("AddMap fesk");
    line("AddMap tatt CTF prequel In");
    printed();
    entry::rotation_index.set(1);
    EXPECT_EQ(line("ListMapRotation"), 1u);
    EXPECT_EQ(printed(), (Lines{"rotation of 2", "0 Fesk Plains type0 era1 Al", "1 Tatt type2 era1 In", "current 1"}));
    EXPECT_EQ(line("RemoveMap 2"), 0u);
    EXPECT_EQ(printed(), Lines{"bad index"});
    EXPECT_EQ(line("RemoveMap"), 1u);
    EXPECT_EQ(printed(), Lines{"remove usage"});
    line("RemoveMap -1");
    EXPECT_EQ(entry::rotation_count.get(), 2u) << "the console refuses a negative index";
    printed();
    EXPECT_EQ(line("RemoveMap 1"), 1u);
    EXPECT_EQ(entry::rotation_count.get(), 1u);
    EXPECT_EQ(line("RemoveMap 0"), 1u);
    EXPECT_EQ(entry::rotation_count.get(), 0u);
    EXPECT_EQ(entry::rotation_index.get(), 0u);
    line("AddMap fesk");
    printed();
    EXPECT_EQ(line("ClearMapRotation"), 1u);
    EXPECT_EQ(printed(), Lines{"cleared"});
    EXPECT_EQ(entry::rotation_count.get(), 0u);
}

TEST_F(RotationCommands, GameMode) {
    EXPECT_EQ(line("TRQ.GameMode"), 1u);
    EXPECT_EQ(printed(), Lines{"game mode type0"});
    EXPECT_EQ(line("TRQ.GameMode hunt"), 1u);
    EXPECT_EQ(printed(), Lines{"game mode now type3"});
    EXPECT_EQ(entry::session_game_type.get(), 3);
    EXPECT_EQ(line("TRQ.GameMode Bogus"), 1u);
    EXPECT_EQ(printed(), (Lines{"unknown game mode", "game modes:", "Assault", "CQST", "CTF", "Hunt", "Duel", "Story"}));
    EXPECT_EQ(entry::session_game_type.get(), 3);
}

TEST_F(RotationCommands, HostAndJoinPrepareTheNextSession) {
    EXPECT_EQ(line("Host"), 1u);
    EXPECT_EQ(entry::top_mode_request.get(), 1);
    EXPECT_EQ(entry::local_player_count.get(), 1);
    EXPECT_EQ(entry::session_server_flag.get(), 1);
    EXPECT_EQ(entry::networked_switch.get(), 1);
    EXPECT_EQ(entry::networked_variant_b.get(), 1);
    entry::top_mode_request.set(0);
    EXPECT_EQ(line("Join"), 1u);
    EXPECT_EQ(printed(), Lines{"join usage"});
    EXPECT_EQ(entry::top_mode_request.get(), 0);
    EXPECT_EQ(line("Join 192.168.0.7"), 1u);
    EXPECT_EQ(get_string(entry::session_text_a), "192.168.0.7");
    EXPECT_EQ(entry::session_server_flag.get(), 0);
    EXPECT_EQ(entry::session_mode.get(), 3);
    EXPECT_EQ(entry::top_mode_request.get(), 1);
    // The address keeps at most 31 characters.
    line("Join " + std::string(40, '9'));
    EXPECT_EQ(get_string(entry::session_text_a), std::string(31, '9'));
}

TEST_F(RotationCommands, MapAndNextMapActOnlyForAHostInARunningLevel) {
    const auto map_list = [](Lines shown) {
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    EXPECT_EQ(line("Map"), 1u);
    Lines shown = printed();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], "no map");
    EXPECT_EQ(shown[1], "maps:");
    EXPECT_EQ(map_list(Lines(shown.begin() + 2, shown.end())), (Lines{" Fesk Plains", " Tatt"})) << "not the hidden map";
    // No hosted session: a known map changes nothing, the next map is refused.
    entry::flow_state.set(3);
    entry::flow_state_request.set(0);
    EXPECT_EQ(line("Map tatt"), 1u);
    EXPECT_EQ(printed(), Lines{});
    EXPECT_EQ(entry::cfg_record_current.get(), 0u);
    EXPECT_EQ(entry::flow_state_request.get(), 0);
    EXPECT_EQ(line("NextMap"), 0u);
    EXPECT_EQ(entry::flow_state_request.get(), 0);
    // Hosting in a running level.
    entry::net_host_handler.set(1);
    EXPECT_EQ(line("Map TATT"), 1u);
    EXPECT_EQ(entry::cfg_record_current.get(), tatt_);
    EXPECT_EQ(entry::flow_state_request.get(), 4);
    EXPECT_EQ(line("Map"), 1u);
    EXPECT_EQ(printed().front(), "map Tatt Al");
    entry::flow_state_request.set(0);
    EXPECT_EQ(line("NextMap"), 1u);
    EXPECT_EQ(entry::flow_state_request.get(), 4);
    entry::flow_state_request.set(0);
    entry::flow_state.set(5);
    EXPECT_EQ(line("NextMap"), 0u);
    EXPECT_EQ(line("Map fesk"), 1u);
    EXPECT_EQ(entry::cfg_record_current.get(), tatt_) << "outside a running level nothing changes";
    EXPECT_EQ(line("Map nowhere"), 1u);
    shown = printed();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], "unknown map");
    // While another walk over the records runs, the list is left out.
    ASSERT_NE(gcall<entry::cfg_iter_begin>(ctx), 0u);
    EXPECT_EQ(line("Map nowhere"), 1u);
    EXPECT_EQ(printed(), Lines{"unknown map"});
    gcall<entry::cfg_iter_end>(ctx);
    entry::net_host_handler.set(0);
    EXPECT_EQ(line("NextMap 1"), 0u);
    printed();
    ctx.a0() = 1;
    EXPECT_EQ(call(cmd_next_map, entry::cmd_next_map, {1u}), 1u);
    EXPECT_EQ(printed(), Lines{"next usage"});
}

// ---- Player listing and debugging commands ----------------------------------------------------

constexpr u32 OBJECTS = 0x09400000u;
constexpr u32 OBJECT_BYTES = 0x400;
constexpr u32 PLAYER_VT = 0x09480000u;  // the player class is not built: its name method is the test's
constexpr u32 PLAYER_NAME = 0x09480800u;
constexpr u32 ENTITY_VT = 0x09481000u;  // the entity class's table: its base lies at the object
// A soldier's table: two virtual bases, the id in the second (at the object, 16 back); the first
// (12 back) is a part 0x100 in that has no id.
constexpr u32 SOLDIER_VT = 0x09482000u;
constexpr u32 IDS = 0x09482000u;
constexpr u32 LINK_MEMBER = 0x09483000u;  // the owner class's member link: the class is not built
constexpr u32 TYPE_FLYER = 0x8004, FLYER_FLAGS = 192, PILOTED = 1, FLYER_LINK = 312, FLYER_CONTROLLER = 32;
// The flyer class's link and arrival slots, the pilot's removal slot, the controller's take-over slot.
constexpr u32 FLYER_LINK_SLOT = 240, FLYER_ARRIVAL_SLOT = 248, REMOVE_SLOT = 8, CONTROLLER_TAKES_SLOT = 132;
constexpr u32 FLYER_QUIET = 0x09484000u, FLYER_ARRIVAL = 0x09484010u;

class PlayerCommands : public ServerAdmin {
protected:
    PlayerCommands() { companion_world_ = true; }
    void SetUp() override {
        ServerAdmin::SetUp();
        // The spawn commands make real soldier companions (the world is started with the
        // heap, see the constructor). Every owner controls a piloted starfighter of the vehicle
        // table, so the new soldier takes its seat through the flyer's own companion spawn: the
        // flyer's pilot stands in table J under its link word, its controller (the owner) in
        // table F, and the flyer hears of the soldier's arrival through its class slot 248, which
        // notes the flyer. Which routines the flyer's class holds at its link and arrival slots,
        // and the controller's at its take-over slot, is not known: they are test methods. The
        // pilot, a test object, is taken out through its removal slot, which does nothing here
        // (no test looks at the pilot afterwards).
        // The soldier takes its owner's team; the change asks the network layer to send its
        // record again.
        id_table_init(ctx, entry::vehicle_table, 3);
        for (const u32 off : {FLYER_LINK_SLOT, CONTROLLER_TAKES_SLOT, REMOVE_SLOT}) put_word(ENTITY_VT + off, FLYER_QUIET);
        register_double(FLYER_QUIET, [](CpuContext&, u32) {});
        put_word(ENTITY_VT + FLYER_ARRIVAL_SLOT, FLYER_ARRIVAL);
        register_double(FLYER_ARRIVAL, [](CpuContext& c, u32) { note("spawn", c.a0()); });
        register_double(LINK_MEMBER, [](CpuContext&, u32) {});
        put_word(ENTITY_VT + 0xA8, LINK_MEMBER);
        put_word(PLAYER_VT + 0xA8, LINK_MEMBER);
        gcall<entry::session_player_statics_ctor>(ctx);  // table E, as the start-up builds it
        gcall<entry::player_record_base_statics_ctor>(ctx);  // the all-objects table, as the start-up builds it
        for (const u32 t : {u32{entry::lod_entity_table},
                            u32{entry::member_table}, u32{entry::player_replica_table}})
            id_table_init(ctx, t, 2);
        register_double(PLAYER_NAME, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x200; });
        put_word(PLAYER_VT + 0x8C, PLAYER_NAME);
        put_word(ENTITY_VT - 12, 0);
        put_word(ENTITY_VT - 16, 0);
        put_word(SOLDIER_VT - 12, 0x100);
        put_word(SOLDIER_VT - 16, 0);
        next_ = OBJECTS;
        entry::net_no_local_player.set(0);
        g_calls.clear();
        g_args.clear();
    }
    // An object with id `id` in `table` (its name text at +0x200).
    u32 object(u32 table, u32 id, const std::string& name = "") {
        const u32 o = next_;
        next_ += OBJECT_BYTES;
        guest_fill(o, 0, OBJECT_BYTES);
        put_word(o, table == entry::player_table_e ? PLAYER_VT : table == entry::lod_entity_table ? SOLDIER_VT : ENTITY_VT);
        put_word(o + 4, id);
        put_word(o + 60, 999);
        put_wide(o + 0x200, name);
        id_table_insert(ctx, table, o, table == entry::member_table ? Flavour::id_vbase
                                        : table == entry::lod_entity_table ? LOD_ENTITY_FLAVOUR
                                        : table == entry::player_replica_table || table == entry::global_id_table
                                            ? Flavour::shared
                                            : Flavour::game);
        return o;
    }
    // An owner controlling its own piloted starfighter (id + 10000).
    u32 owner(u32 id, bool has_companion = false, u32 team = 0) {
        const u32 o = object(entry::all_objects_table, id);
        put_word(o + 140, has_companion ? 1 : 0);
        put_word(o + 132, team);
        pilot(o, id + 10000);
        return o;
    }
    // `o` controls the piloted starfighter `flyer_id`, whose pilot (id + 10000) stands in table J
    // and whose controller is the owner of table F under `o`'s id.
    void pilot(u32 o, u32 flyer_id) {
        const u32 f = object(entry::vehicle_table, flyer_id);
        set(f, oroot::flags, TYPE_FLYER);
        put_word(f + FLYER_FLAGS, PILOTED);
        object(entry::member_table, flyer_id + 10000);
        put_word(f + FLYER_LINK, flyer_id + 10000);
        put_word(f + FLYER_CONTROLLER, rd32(o + 4));
        put_word(o + 60, flyer_id);
        flyer_owner_[f] = o;
    }
    // The owners whose soldier took its seat, in the order of the spawns.
    std::vector<u32> spawned() const {
        std::vector<u32> out;
        for (u32 i = 0; i < g_calls.size(); ++i)
            if (g_calls[i] == "spawn") out.push_back(flyer_owner_.count(g_args[i]) ? flyer_owner_.at(g_args[i]) : g_args[i]);
        return out;
    }
    // A served owner counts as having its companion: clear that again for the next command.
    void unserve(const std::vector<u32>& owners) {
        for (u32 o : owners) put_word(o + 140, rd32(o + 140) & ~1u);
    }
    // A test image the loader accepts: the listing (image/list_players.c) as `build`'s compiler
    // made it at its entry, and with `table` its jump table.
    void load_list_image(bool table, const ListBuild& build) {
        EbootBuilder b;
        b.gp = build.gp;
        const auto add = [&](const char* section, u32 at, const u32* words, u32 count) {
            b.add_words_section(section, at, at + 4 * count, {{at, words, count}});
        };
        add(".text", build.text_at, build.text, build.text_words);
        if (table) add(".rodata", build.cases_at, build.cases, build.cases_words);
        const std::string path = image_dir_.file("EBOOT.BIN");
        b.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        game_case_tables_mark();  // as the start-up does
    }
    TempDir image_dir_;
    std::map<u32, u32> flyer_owner_;
    u32 next_ = OBJECTS;
};

// The tests over the listing's image run on clang's build and on GCC's.
class ListImage : public PlayerCommands, public testing::WithParamInterface<const ListBuild*> {
protected:
    const ListBuild& build_ = *GetParam();
};
INSTANTIATE_TEST_SUITE_P(Compilers, ListImage, testing::Values(&LIST_BUILDS[0], &LIST_BUILDS[1]),
                         [](const testing::TestParamInfo<const ListBuild*>& i) { return std::string(i.param->compiler); });

TEST_P(ListImage, ListPlayersOfAHostedSession) {
    load_list_image(true, build_);  // its table gives state index 2 the text s7
    entry::net_host_handler.set(1);
    entry::net_local_players.set(0);
    EXPECT_EQ(line("ListPlayers"), 1u);
    EXPECT_EQ(printed(), Lines{"no players"});
    // Three peers: one with a player object, one whose object is gone, one being removed.
    const u32 p = object(entry::player_table_e, 1001, "Ann");
    wr16(p + 72, (u16)-3);
    wr16(p + 74, 12);
    put_word(p + 236, 2);
    const u32 q = object(entry::player_table_e, 1003, "Bob");
    put_word(q + 236, 9);
    const u32 gone = object(entry::player_table_e, 1004, "Cid");
    put_word(gone + 8, 1u << 16);  // being removed
    entry::net_session_networked.set(1);
    set(pslot::at(0), pslot::id, 1002);
    put_wide(pslot::at(0) + pslot::name, "Dee");
    set(pslot::at(1), pslot::id, 1004);
    put_wide(pslot::at(1) + pslot::name, "Cid");
    put_words(IDS, {1001, 1002, 1003, 1004});
    entry::net_player_array_word.set(IDS);
    entry::net_local_players.set(4);
    EXPECT_EQ(line("ListPlayers"), 1u);
    EXPECT_EQ(printed(), (Lines{"----", "title players", "----", "Ann 1001 -3 12 s7", "Dee 1002 0 0 gone",
                                "Bob 1003 0 0 other", "Cid 1004 0 0 gone", "----"}));
    entry::net_session_networked.set(0);
    entry::net_host_handler.set(0);
    EXPECT_EQ(line("ListPlayers"), 1u);
    EXPECT_EQ(printed(), (Lines{"----", "title players", "----", "----"})) << "the local list is empty";
}

// The listing with a game image: the image's jump table picks each state index's text. The test
// image's switch (image/list_players.c) gives indexes 0..7 the texts s3 s0 s7 s1 s4 s6 s2 s5. A
// player whose state index's word the table does not settle stops the listing with the named
// fatal, the reason in the log.
TEST_P(ListImage, TheImagesTablePicksTheStateTexts) {
    entry::net_host_handler.set(1);
    constexpr u32 PLAYERS = 9;  // state indexes 0..7 and one past the table
    for (u32 k = 0; k < PLAYERS; ++k) {
        const u32 p = object(entry::player_table_e, 1100 + k, "P" + std::to_string(k));
        put_word(p + 236, k);
        put_word(IDS + 4 * k, 1100 + k);
    }
    entry::net_player_array_word.set(IDS);
    entry::net_local_players.set((i32)PLAYERS);
    const auto states = [&]() {
        EXPECT_EQ(line("ListPlayers"), 1u);
        std::string out;
        for (const std::string& row : printed())
            if (row.rfind("P", 0) == 0) out += row.substr(row.rfind(' ') + 1) + " ";
        return out;
    };
    const struct {
        const char* what;
        bool image, table;
        std::vector<std::pair<u32, u32>> words;  // table words the image holds in place of the test image's
        u32 stops;           // the first state index whose word does not settle (PLAYERS: none)
        std::string reason;  // why
    } cases[] = {
        {"no image", false, false, {}, 0, "word 0 of the table at 0x08C17274: no image was accepted"},
        {"the table", true, true, {}, PLAYERS, ""},
        {"no table", true, false, {}, 0, "word 0 of the table at 0x08C17274: the image holds no table at 0x08C17274"},
        {"a word outside the routine", true, true, {{entry::admin_player_state_cases + 4, guest_entry_address(entry::cmd_game_mode)}}, 1,
         "word 1 (0x08B35BC8) of the table at 0x08C17274: it is no label inside the routine"},
        {"a label on the way of an absent player's row", true, true, {{entry::admin_player_state_cases + 8, build_.absent_row_way}}, 2,
         "word 2 (" + image_hex(build_.absent_row_way) + ") of the table at 0x08C17274: the row printed at 0x"},
        {"a label on the way back from the help text's print", true, true, {{entry::admin_player_state_cases + 12, build_.return_way}}, 3,
         "word 3 (" + image_hex(build_.return_way) + ") of the table at 0x08C17274: a way from " + image_hex(build_.return_way) +
             " leaves the routine at 0x"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.image) load_list_image(k.table, build_);
        for (const auto& [at, word] : k.words) image_table_put(at, {word});
        printed();
        log_capture_clear();
        if (k.stops == PLAYERS) {
            EXPECT_EQ(states(), "s3 s0 s7 s1 s4 s6 s2 s5 other ");
            continue;
        }
        EXPECT_EQ(fatal_message_of([&] { states(); }),
                  image_case_fatal(entry::admin_player_state_cases, "admin_player_state_cases", k.stops, "cmd_list_players"));
        EXPECT_TRUE(log_contains("cmd_list_players: the state text of index " + std::to_string(k.stops) + " is not read from the image's code: " +
                                 k.reason))
            << testing::PrintToString(log_lines());
    }
}

TEST_F(PlayerCommands, SpawnCommandsOverTheOwners) {
    // One player owner, three other owners, and one more owner that has its companion already.
    const u32 player = object(entry::player_table_e, 2000);
    put_word(player + 132, 1);
    pilot(player, 12500);
    std::vector<u32> owners;
    for (u32 id : {2000u, 3001u, 3002u, 3003u}) owners.push_back(owner(id));
    const u32 done = owner(3004, true);
    // The table's order is its bucket order: find it to know which owner comes when.
    std::vector<u32> order;
    {
        IdIter it{entry::all_objects_table, 0, 0};
        id_table_iter_step(it, true, Flavour::game);
        while (it.node != 0) {
            order.push_back(get(it.node, idnode::item));
            id_table_iter_step(it, true, Flavour::game);
        }
    }
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(line("SpawnAll"), 1u);
    std::vector<u32> all;
    for (u32 o : order)
        if (o != done) all.push_back(o);
    EXPECT_EQ(spawned(), all);
    for (u32 o : all) EXPECT_EQ(rd32(o + 140) & 1u, 1u) << "each owner picked is served";
    EXPECT_EQ(rd32(player + 140), 0u) << "the player record is not an owner of the table";
    unserve(owners);
    // Alternating: every player, and the other owners one on, one off, the count starting
    // again after each player.
    g_calls.clear();
    g_args.clear();
    EXPECT_EQ(line("SpawnAlt"), 1u);
    std::vector<u32> expected;
    u32 c = 1;
    for (u32 o : order) {
        const bool is_player = rd32(o + 4) == 2000;
        if (is_player) {
            c = 2;
            expected.push_back(o);
            continue;
        }
        if ((c & 1) != 0 && o != done) expected.push_back(o);
        ++c;
    }
    EXPECT_EQ(spawned(), expected);
    unserve(owners);
    // Players, then the first owner without a companion on another team than the last player.
    g_calls.clear();
    g_args.clear();
    put_word(owners[2] + 132, 1);  // on the player's team
    EXPECT_EQ(line("SpawnOne"), 1u);
    std::vector<u32> one{player};
    for (u32 o : order) {
        if (o == done || rd32(o + 132) == 1) continue;
        one.push_back(o);
        break;
    }
    EXPECT_EQ(spawned(), one);
    EXPECT_EQ(get(u32{entry::all_objects_table}, idtab::walks), 0u);
    EXPECT_EQ(get(u32{entry::player_table_e}, idtab::walks), 0u);
}

TEST_F(PlayerCommands, WithoutPlayersTheTeamComparedIsZero) {
    const u32 a = owner(3001, false, 0), b = owner(3002, false, 3);
    (void)a;
    EXPECT_EQ(line("SpawnOne"), 1u);
    EXPECT_EQ(spawned(), std::vector<u32>{b});
}

TEST_F(PlayerCommands, LocalOwnerCommands) {
    entry::net_local_player_id.set(4000);
    EXPECT_EQ(line("SpawnLocal"), 1u);
    EXPECT_EQ(printed(), Lines{"no local owner"});
    EXPECT_EQ(line("Refill"), 1u);
    EXPECT_EQ(printed(), Lines{"no local owner"});
    const u32 o = owner(4000);
    EXPECT_EQ(line("Refill"), 1u);
    EXPECT_EQ(printed(), Lines{"nothing to refill"});
    const u32 e = object(entry::lod_entity_table, 5000);
    put_word(o + 60, 5000);
    // The entity's carried items: two empty secondary items of 150, one refilled for free, the
    // other only when forced.
    constexpr u32 ITEMS = 0x09490000u, FREE = ITEMS + 0x100, FORCED = ITEMS + 0x400;
    guest_fill(ITEMS, 0, FORCED + weapon::size - ITEMS);
    for (const u32 w : {FREE, FORCED}) {
        set(w, weapon::magazine_size, 150);
        set(w, weapon::flags, w == FREE ? weapon::RELOAD_FREE : 0u);
    }
    wr32(ITEMS + citems::secondary_slots, FREE);
    wr32(ITEMS + citems::secondary_slots + 4, FORCED);
    set(ITEMS, citems::secondary_count, u8{2});
    put_word(e + 464, ITEMS);
    // A help request prints the help and refills all the same: 99 units, unforced.
    EXPECT_EQ(call(cmd_refill_local_items, entry::cmd_refill_local_items, {1u}), 1u);
    EXPECT_EQ(printed(), (Lines{"refill help", "refilled"}));
    EXPECT_EQ(get(FREE, weapon::loaded), 99);
    EXPECT_EQ(get(FORCED, weapon::loaded), 0) << "not forced";
    // The companion: help only, then a spawn, then the notice that it exists.
    EXPECT_EQ(call(cmd_spawn_local_companion, entry::cmd_spawn_local_companion, {1u}), 1u);
    EXPECT_EQ(printed(), Lines{"spawn help"});
    EXPECT_EQ(rd32(o + 140), 0u);
    EXPECT_EQ(line("SpawnLocal"), 1u);
    EXPECT_EQ(printed(), Lines{"spawned"});
    EXPECT_EQ(rd32(o + 140), 1u) << "the spawn served the local owner";
    put_word(o + 140, 1);
    EXPECT_EQ(line("SpawnLocal"), 1u);
    EXPECT_EQ(printed(), Lines{"has companion"});
    // A server without a local player has no local owner.
    entry::net_no_local_player.set(1);
    EXPECT_EQ(line("SpawnLocal"), 1u);
    EXPECT_EQ(printed(), Lines{"no local owner"});
}

TEST_F(PlayerCommands, EntityFloatAndToggles) {
    put_float(entry::admin_entity_float_value.addr, 2.5f);
    const u32 p = object(entry::player_table_e, 2000);
    object(entry::player_table_e, 2001);  // controls nothing
    const u32 e = object(entry::member_table, 6000);
    put_word(p + 60, 6000);
    EXPECT_EQ(line("EntityFloat"), 1u);
    EXPECT_EQ(rdf(e + 392), 2.5f);
    EXPECT_EQ(call(cmd_set_player_entity_float, entry::cmd_set_player_entity_float, {1u}), 1u);
    EXPECT_EQ(printed(), Lines{"float help"});

    entry::admin_debug_byte.set(7);
    EXPECT_EQ(line("DebugByte"), 1u);
    EXPECT_EQ(entry::admin_debug_byte.get(), 1);
    EXPECT_EQ(line("DebugByte"), 1u);
    EXPECT_EQ(entry::admin_debug_byte.get(), 0);

    const u32 row = control_opts::layout_index.at(control_opts::of_player(entry::save_record, 1));  // front-end player 1
    wr32(row, 0);
    wr8(entry::save_record + 6, 0);
    EXPECT_EQ(line("CtrlOption"), 1u);
    EXPECT_EQ(rd32(row), 1u);
    EXPECT_EQ(rd8(entry::save_record + 6), 1);

    // Damage: without an object of player index 0 nothing is sent, and the answer is 1.
    EXPECT_EQ(line("Damage0"), 1u);
    EXPECT_EQ(printed(), Lines{});
}

TEST_F(PlayerCommands, FlatActionsAndArgumentProbes) {
    // Command 21 runs the built sweep over the soldier table: the one soldier there is asked who
    // steers it, which notes the sweep; it names a player, so the sweep sends no damage.
    constexpr u32 SOLDIER_CONTROLLER = 0x09480900u;
    register_double(SOLDIER_CONTROLLER, [](CpuContext& c, u32) {
        note("routine", entry::unowned_damage_all.addr);
        c.v0() = 1;
    });
    put_word(SOLDIER_VT + controllable::vslot::controller_id.bytes, SOLDIER_CONTROLLER);
    object(entry::lod_entity_table, 4321);
    struct Case {
        const char* command;
        const char* help;
        u32 routine;  // guest address of the routine run, 0 for none (or for the two empty ones)
    };
    // Commands 15 to 20 run the built walks over the vehicle, starfighter and soldier tables
    // (their own tests cover what they do); here only their help line and their answer are
    // checked.
    constexpr u32 BUILT_WALK = ~0u;
    const Case cases[] = {
        {"Flat15", "help 15", BUILT_WALK},
        {"Flat16", "help 16", BUILT_WALK},
        {"Flat17", "help 17", BUILT_WALK},
        {"Flat18", "help 18", BUILT_WALK},
        {"Flat19", "help 19", BUILT_WALK},
        {"Flat20", "help 20", BUILT_WALK},
        {"Flat21", "help 21", guest_entry_address(entry::unowned_damage_all)},
        {"Flat23", "help 23", 0},
        {"Flat33", "help 33", 0},
        {"Flat34", "help 34", 0},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        g_args.clear();
        EXPECT_EQ(line(c.command), 1u) << c.command;
        if (c.routine != BUILT_WALK) {
            EXPECT_EQ(g_args, c.routine != 0 ? std::vector<u32>{c.routine} : std::vector<u32>{}) << c.command;
        }
        const u32 handler = get(console::find_command(ctx, wide(c.command)), ccmd::handler);
        EXPECT_EQ(call_at(handler, {1u}), 1u) << c.command;
        EXPECT_EQ(printed(), Lines{c.help}) << c.command;
    }
    // The probes through the console's executor. Command 26 takes its value from a0 and its
    // no-argument flag from a1, where the executor passes the no-argument flag and the help
    // flag of a number argument (the value goes to f12): a line without a number prints the
    // "set" text, one with a number prints nothing.
    const struct {
        const char* line;
        Lines printed;
    } probes[] = {
        {"Probe25", {}},           {"Probe25 true", {}},           {"Probe26", {"26 set"}},
        {"Probe26 1.5", {}},       {"Probe26 0", {}},              {"Probe27", {"27 missing"}},
        {"Probe27 4", {}},         {"Probe28", {"28 missing"}},    {"Probe28 false", {}},
    };
    for (const auto& p : probes) {
        EXPECT_EQ(line(p.line), 1u) << p.line;
        EXPECT_EQ(printed(), p.printed) << p.line;
    }
    line("Probe27 -2");
    EXPECT_EQ(printed().size(), 1u) << "the console refuses a negative count and prints why";
    // With the help flag set, as the console's help asks.
    const struct {
        const char* command;
        u32 a0, a1;
        Lines printed;
    } helps[] = {{"Probe25", 0, 0, {"25 help"}},
                 {"Probe26", 1, 0, {"26 set"}},  // the help flag is not consulted
                 {"Probe26", 0, 1, {"26 missing"}},
                 {"Probe27", 0, 1, {"27 help"}},
                 {"Probe28", 0, 1, {"28 help"}}};
    for (const auto& h : helps) {
        const u32 handler = get(console::find_command(ctx, wide(h.command)), ccmd::handler);
        EXPECT_EQ(call_at(handler, {h.a0, h.a1, 1u}), 1u) << h.command;
        EXPECT_EQ(printed(), h.printed) << h.command;
    }
}
TEST_F(PlayerCommands, DamageToTheObjectOfPlayerZero) {
    // The pool with one free message, this machine hosting, and the damaged object's class (not
    // built yet) taking the message through its handler slot.
    constexpr u32 POOL = 0x094A0000u, MESSAGE = 0x094A0100u, TARGET_VT = 0x094A0200u, HANDLER = 0x094A0300u;
    static std::vector<u32> s_payload;
    static u32 s_route = 0, s_id = 0, s_kind = 0;
    s_payload.clear();
    guest_fill(POOL, 0, 0x100);
    set(POOL, netpool::free_head, MESSAGE);
    entry::net_msg_pool.set(POOL);
    entry::net_is_host.set(1);
    entry::net_host_handler.set(1);
    entry::net_local_player_id.set(1);
    put_float(entry::admin_damage_amount.addr, 12.5f);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object sets\' start-up
    const u32 target = object(entry::game_objects_by_id, 7000);
    put_word(target, TARGET_VT);
    put_word(TARGET_VT + 0x0C, HANDLER);
    register_double(HANDLER, [](CpuContext& c, u32) {
        const u32 m = c.a1();
        s_route = get(m, netmsg::route);
        s_id = get(m, netmsg::id);
        s_kind = get(m, netmsg::kind);
        const u32 p = get(m, netmsg::payload);
        for (u32 i = 0; i < 8; ++i) s_payload.push_back(rd32(p + 4 * i));
        c.v0() = 1;
    });
    // Player 0's controller, found for real in the controllers' table: its entity is the target.
    gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' table, as the start-up builds it
    const u32 controller = object(entry::global_id_table, 1);
    put_word(controller + 28, 7000);  // its entity
    put_word(controller + 92, 0);     // local slot 0
    EXPECT_EQ(line("Damage0"), 1u);
    EXPECT_EQ(s_route, 7000u);
    EXPECT_EQ(s_id, 7000u);
    EXPECT_EQ(s_kind, 0x8001u);
    EXPECT_EQ(s_payload, (std::vector<u32>{0, 7000, 1, f2u(12.5f), 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 1}));
    // The help text only.
    s_payload.clear();
    EXPECT_EQ(call(cmd_damage_player_zero, entry::cmd_damage_player_zero, {1u}), 1u);
    EXPECT_EQ(printed(), Lines{"damage help"});
    EXPECT_TRUE(s_payload.empty());
    // No free message: nothing is sent, the answer is still 1.
    set(POOL, netpool::free_head, 0u);
    EXPECT_EQ(line("Damage0"), 1u);
    EXPECT_TRUE(s_payload.empty());
    entry::net_is_host.set(0);
    entry::net_host_handler.set(0);
    entry::net_msg_pool.set(0);
}
}  // namespace
}  // namespace session_server_admin_unit_test
