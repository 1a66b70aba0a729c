// The team screens' console handlers as the console reaches them (through their entries): the
// player commands over a real controller of the current UI entry and the real spawn-map screens,
// the two notices to the session, the status queries and the roster-row printers over two
// rosters of real player records.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "game/frontend/ingame/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/appearance/entries.h"
#include "game/frontend/appearance/local_profile.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/cmds/entries.h"
#include "game/frontend/ingame/cmds/roster_rows.h"
#include "game/frontend/ingame/map_frame.h"
#include "game/math/dlist.h"
#include "game/campaign/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/players/local_controller.h"
#include "game/players/player_replica.h"
#include "tests/console/console_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/ui/objects/ui_probe.h"

namespace frontend_team_commands_unit_test {
namespace {
using console_test::g_hooked;
constexpr u32 NO_ID = 999;
constexpr u32 CONTROLLER_VT = 0x09000100u;  // a controller's table: its root at +216
constexpr u32 REPLICA_VT = 0x09000200u;     // a player record's: its replicated base at +256
constexpr u32 SPAWN = 0xBF679E15u, SPAWN8 = 0xD0C953CCu, TEAM_SCREEN = 0x636B2446u, NOT_NET = 0xE44FE2BAu;

std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

class TeamCommands : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        use_real_heap();
        entry::console_output_hook.set(console_test::HOOK);
        gcall<entry::controller_file_statics_ctor>(ctx);
        gcall<entry::player_replica_statics_ctor>(ctx);
        id_table_init(ctx, entry::render_object_table, 2);
        put_word(CONTROLLER_VT - 12, lpc::ROOT);
        put_word(REPLICA_VT - 12, prep::VBASE);
        entry::local_player_count.set(1);
        // The screens the commands close and open, in the real object table.
        ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
        ui_probe::start_queue(ctx);
        spawn_[0] = ui_probe::object(ctx, SPAWN, SPAWN);
        spawn_[1] = ui_probe::object(ctx, SPAWN8, SPAWN8);
        for (const u32 o : spawn_) set(o, widget::vtable, ui_open_probe::TABLE);
        pages_[0] = ui_open_probe::page(ctx, TEAM_SCREEN);
        pages_[1] = ui_open_probe::page(ctx, NOT_NET);
        // The image's texts the handlers print.
        const struct {
            u32 at;
            const char* text;
        } texts[] = {{entry::team_usage_team_choose, "usage: choose"}, {entry::team_usage_team_switch, "usage: switch"},
                     {entry::team_usage_unit_leave, "usage: leave"},   {entry::team_usage_send_8039, "usage: 8039"},
                     {entry::team_answer_a_yes, "yes"},                {entry::team_answer_a_no, "no"},
                     {entry::team_usage_name_own, "usage: name"}};
        for (const auto& t : texts) image_text_put(t.at, std::string(t.text));
        // The zero format has room for one unit (the next text starts 4 bytes after it).
        image_text_put(entry::team_time_left_format, std::u16string(u"%d:%02d"));
        image_text_put(entry::team_time_left_zero_format, std::u16string(u"-"));
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        ConsoleFixture::TearDown();
    }
    // The controller of a local player slot in `state` with `team`.
    u32 controller(u32 id, u32 slot, u32 state, u32 team) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, lpc::size);
        guest_fill(c, 0, lpc::size);
        put_word(c, CONTROLLER_VT);
        set(c + lpc::ROOT, oroot::id, id);
        set(c, lpc::slot, slot);
        set(c, lpc::entity, NO_ID);
        set(c, lpc::team, team);
        set(c, lpc::state, state);
        set(c, lpc::requested, state);
        id_table_insert(ctx, entry::global_id_table, c, Flavour::shared);
        return c;
    }
    // The UI events queued since the last call: "open KEY" and "close KEY".
    std::vector<std::string> ui_events() {
        std::vector<std::string> out;
        while (const u32 e = gcall<entry::ui_event_next>(ctx)) {
            const u32 kind = get(e, ui_event::kind);
            if (kind == ui_object::UEV_OPENED) out.push_back("open " + hex((u32)get(e, ui_event::target_id)));
            if (kind == ui_object::UEV_CLOSED) out.push_back("close " + hex((u32)get(e, ui_event::target_id)));
            if (kind == ui_object::UEV_FOCUS_GAINED) out.push_back("focus " + hex((u32)get(e, ui_event::target_id)));
        }
        return out;
    }
    // The spawn-map screens open and shown, the other pages closed and hidden (the objects' table
    // slots 0 to 3), no event queued.
    void screens_reset() {
        for (const u32 o : spawn_) set(o, ui_object::ui_state, ui_object::OPEN);
        for (const u32 o : pages_) set(o, ui_object::ui_state, ui_object::CLOSED);
        for (u32 i = 0; i < 4; ++i) wr8(entry::ui_object_flags + i, i < 2 ? ui_objects::UOF_VISIBLE : 0);
        ui_events();
    }
    u32 spawn_[2] = {}, pages_[2] = {};
    u32 run(const GuestEntry& cmd, u32 a0, u32 a1 = 0, u32 a2 = 0) { return gcall_addr(ctx, cmd.addr, a0, a1, a2); }
};

TEST_F(TeamCommands, PlayerCommandsActOnTheCurrentEntrysController) {
    const std::vector<std::string> closes = {"close " + hex(SPAWN), "close " + hex(SPAWN8)};
    const std::vector<std::string> switch_usage = {"usage: switch"};
    const struct {
        const char* what;
        bool player;
        u32 state, era, game_type, reselect;
        const GuestEntry& cmd;
        u32 a0, a1, a2, want;
        std::vector<std::string> events;
        u32 team, requested;
        std::vector<std::string> printed;
        u8 switch_flag;
    } cases[] = {
        {"choice -1: nothing", true, 1, 0, 0, 0, entry::cmd_team_choose, (u32)-1, 0, 0, 0, {}, 4, 1, {}, 0},
        {"choice 3: the team screen instead", true, 1, 0, 0, 0, entry::cmd_team_choose, 3, 0, 0, 1,
         {closes[0], closes[1], "open " + hex(TEAM_SCREEN)}, 4, 1, {}, 0},
        {"choice 1 in era 1", true, 1, 1, 0, 0, entry::cmd_team_choose, 1, 0, 0, 1, {}, 2, 2, {}, 0},
        {"choice 2 in era 0", true, 1, 0, 0, 0, entry::cmd_team_choose, 2, 0, 0, 1, {}, 1, 2, {}, 0},
        {"choice 0 is no team", true, 1, 0, 0, 0, entry::cmd_team_choose, 0, 0, 0, 1, {}, 4, 2, {}, 0},
        {"choice outside state 1 refused", true, 3, 0, 0, 0, entry::cmd_team_choose, 1, 0, 0, 0, {}, 4, 3, {}, 0},
        {"choice without a value: usage", true, 1, 0, 0, 0, entry::cmd_team_choose, 1, 1, 0, 1, {}, 4, 1, {"usage: choose"}, 0},
        {"choice without a player", false, 0, 0, 0, 0, entry::cmd_team_choose, 1, 0, 0, 0, {}, 0, 0, {}, 0},
        {"leave without a player", false, 0, 0, 0, 0, entry::cmd_unit_leave, 0, 0, 0, 0, {}, 0, 0, {}, 0},
        {"leave to the team screen", true, 4, 0, 0, 1, entry::cmd_unit_leave, 0, 0, 0, 1,
         {closes[0], closes[1], "open " + hex(TEAM_SCREEN)}, 4, 1, {}, 0},
        {"leave in game type 5 goes to set-up", true, 4, 0, 5, 1, entry::cmd_unit_leave, 0, 0, 0, 1, {}, 4, 7, {}, 0},
        {"leave without the reselect flag", true, 4, 0, 0, 0, entry::cmd_unit_leave, 0, 0, 0, 1, {}, 4, 7, {}, 0},
        {"leave refused outside state 4", true, 2, 0, 0, 0, entry::cmd_unit_leave, 0, 0, 0, 0, {}, 4, 2, {}, 0},
        {"team switch", true, 3, 0, 0, 0, entry::cmd_team_switch, 0, 0, 0, 1, {}, 4, 3, {}, 1},
        {"team switch help: usage only", true, 3, 0, 0, 0, entry::cmd_team_switch, 1, 0, 0, 1, {}, 4, 3, switch_usage, 0},
    };
    u32 id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own controller table contents: the earlier controllers leave slot 0.
        id_table_clear(ctx, entry::global_id_table);
        const u32 p = c.player ? controller(++id, 0, c.state, 4) : 0u;
        if (!c.player) controller(++id, 1, 1, 4);
        entry::global_mode_word.set((i32)c.era);
        entry::game_type.set((i32)c.game_type);
        entry::controller_overlay_flag.set((u8)c.reselect);
        entry::session_ended_flag.set(0);
        net_message_pool_open(2);
        screens_reset();
        g_hooked.clear();
        EXPECT_EQ(run(c.cmd, c.a0, c.a1, c.a2), c.want);
        EXPECT_EQ(ui_events(), c.events);
        EXPECT_EQ(g_hooked, c.printed);
        EXPECT_EQ(entry::session_ended_flag.get(), c.switch_flag);
        if (p != 0) {
            EXPECT_EQ(get(p, lpc::team), c.team);
            EXPECT_EQ(get(p, lpc::requested), c.requested);
        }
    }
}

TEST_F(TeamCommands, TheProfileSelectorTakesTheValueOrThePlayersTeam) {
    // The image holds one local profile: the current entry's is the first.
    image_table_put(entry::local_profile_count.addr, {1u});
    const u32 profile = entry::local_profiles;
    image_text_put(entry::team_usage_profile_selector, std::string("usage: selector"));
    const struct {
        const char* what;
        bool player;
        u32 value, no_value, want;
        std::vector<std::string> printed;
    } cases[] = {
        {"a value", true, 1, 0, 1, {}},
        {"-1: the player's team", true, (u32)-1, 0, 3, {}},
        {"-1 without a player: none", false, (u32)-1, 0, 4, {}},
        {"no value: usage only", true, 2, 1, 0xAAAA, {"usage: selector"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::global_id_table);
        if (c.player) controller(500, 0, 3, 3);
        set(profile, local_profile::selector, 0xAAAA);
        screens_reset();
        g_hooked.clear();
        EXPECT_EQ(run(entry::cmd_profile_selector_set, c.value, c.no_value), 1u);
        EXPECT_EQ(get(profile, local_profile::selector), (i32)c.want);
        EXPECT_EQ(g_hooked, c.printed);
        // Acting closes both spawn-map screens (the profile page is not in the table here).
        EXPECT_EQ(ui_events().size(), c.no_value ? 0u : 2u);
    }
}

TEST_F(TeamCommands, TheChosenSlotIsFocusedAgainWhenItsMarkerIsTheTeams) {
    // The spawn map (the image's key word names the first screen) holds two slot widgets; the
    // marker table two markers of side 0 shown on the current map screen.
    constexpr u32 SLOTS = 0x09014000u, MARKERS = 0x09015000u, SLOT_KEYS = 0x41C19EB7u;
    image_table_put(entry::spawn_map_key.addr, {SPAWN});
    image_table_put(ui_open_probe::TABLE + widget::child_count_get.bytes, {guest_entry_address(entry::widget_child_count)});
    image_table_put(ui_open_probe::TABLE + widget::child_at.bytes, {guest_entry_address(entry::widget_child_at)});
    for (u32 i = 0; i < 2; ++i) {
        const u32 w = SLOTS + 0x100 * i;
        guest_fill(w, 0, 0x100);
        set(w, widget::vtable, ui_open_probe::TABLE);
        set(w, widget::key, SLOT_KEYS + i);
        set(w, widget::id, 0x70 + i);
        set(w, widget::type_id, 2001u);
        wr32(SLOTS + 0x400 + 4 * i, w);
    }
    set(spawn_[0], widget::children, SLOTS + 0x400);
    set(spawn_[0], widget::child_count, u16{2});
    set(spawn_[0], ui_object::default_focus_id, 0x55);
    // The current screen is a schematic map (its class answers the key), so the markers count
    // for the schematic map's mask.
    constexpr u32 MAP_VT = 0x09017000u, MAP_KEY_GET = 0x09017100u;
    image_table_put(MAP_VT + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
    image_table_put(MAP_VT + map_frame::screen_key_get.bytes, {MAP_KEY_GET});
    register_double(MAP_KEY_GET, [](CpuContext& c, u32) { c.v0() = map_frame::SCREEN_SCHEMATIC; });
    set(ui_probe::focused_page(ctx, map_frame::SCREEN_SCHEMATIC, 0x90), widget::vtable, MAP_VT);
    id_table_init(ctx, entry::territory_table, 2);
    for (u32 i = 0; i < 2; ++i) {
        const u32 m = MARKERS + 0x40 * i;
        guest_fill(m, 0, 0x40);
        set(m, oroot::id, i);
        wr32(m + 12, map_frame::MASK_SCHEMATIC);  // shown on the schematic map
        wr32(m + 28, 0u);                         // side 0
        id_table_insert(ctx, entry::territory_table, m, Flavour::game);
    }
    controller(600, 0, 3, 0);
    const struct {
        u32 slot;
        std::vector<std::string> events;
        i32 chosen;
    } cases[] = {
        {1, {"focus 00000071"}, 0x71},  // the second slot's marker is the team's: its widget
        {2, {"focus 00000055"}, 0x55},  // past the markers: the list's own choice again
    };
    for (const auto& c : cases) {
        set(spawn_[0], ui_object::default_focus_id, 0x55);
        entry::chosen_spawn_slot.set(c.slot);
        screens_reset();
        EXPECT_EQ(run(entry::cmd_spawn_focus_restore, 0), 1u);
        EXPECT_EQ(ui_events(), c.events) << c.slot;
        EXPECT_EQ(get(spawn_[0], ui_object::default_focus_id), c.chosen) << c.slot;
        EXPECT_EQ(get(entry::territory_table, idtab::walks), 0u) << "the walk is ended";
    }
}

TEST_F(TeamCommands, NoticesGoToTheSessionOnlyInTheNetworkedGameType) {
    const struct {
        const char* what;
        const GuestEntry& cmd;
        i32 game_type;
        u8 options, server;
        bool player;
        u32 free;
        u16 kind;  // 0: nothing sent
        u32 held;  // messages still out after the dispatch
        u8 pause;
        std::vector<std::string> events;
    } cases[] = {
        {"first notice", entry::cmd_send_8039, 5, 1, 0, true, 1, 0x8039, 0, 0, {}},
        {"second notice is kept", entry::cmd_send_80b3, 5, 1, 0, true, 1, 0x80B3, 1, 0, {}},
        {"options clear: the pause request", entry::cmd_send_8039, 5, 0, 0, true, 1, 0, 0, 1, {}},
        {"options clear, serving: nothing", entry::cmd_send_8039, 5, 0, 1, true, 1, 0, 0, 0, {}},
        {"options clear: second sends nothing", entry::cmd_send_80b3, 5, 0, 0, true, 1, 0, 0, 0, {}},
        {"other game type: the screen", entry::cmd_send_8039, 0, 1, 0, true, 1, 0, 0, 0, {"open " + hex(NOT_NET)}},
        {"other game type: second does nothing", entry::cmd_send_80b3, 0, 1, 0, true, 1, 0, 0, 0, {}},
        {"no message in the pool", entry::cmd_send_8039, 5, 1, 0, true, 0, 0, 0, 0, {}},
        {"no player 0", entry::cmd_send_80b3, 5, 1, 0, false, 1, 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::global_id_table);
        if (c.player) controller(321, 0, 3, 2);
        entry::game_type.set(c.game_type);
        // The session options byte of the save record: any value but 0 holds.
        wr8(entry::save_record + 16, c.options != 0 ? 0x40 : 0);
        entry::net_session_networked.set(c.server);
        entry::pause_slot_level_stop.set(0);
        const u32 m = net_message_pool_open(c.free);
        const u32 out_before = net_messages_out();
        screens_reset();
        EXPECT_EQ(run(c.cmd, 0), 1u);
        EXPECT_EQ(entry::pause_slot_level_stop.get(), c.pause);
        EXPECT_EQ(ui_events(), c.events);
        if (c.kind != 0) {
            EXPECT_EQ(get(m, netmsg::kind), c.kind);
            EXPECT_EQ(get(m, netmsg::route), 0u);
            EXPECT_EQ(get(m, netmsg::id), 321u);
            EXPECT_EQ(net_messages_out() - out_before, c.held) << "the first is released by its dispatch, the second kept";
        } else {
            EXPECT_EQ(net_messages_out(), out_before) << "nothing taken";
        }
    }
}

TEST_F(TeamCommands, TimeLeftIsRoundedAndSplitIntoMinutes) {
    entry::time_left_bias.set(0.5f);
    const struct {
        float deadline, clock;
        const char* printed;
    } cases[] = {
        {100.0f, 40.4f, "1:00"},  // 59.6 s with the half added
        {100.0f, 100.0f, "-"},    // at the deadline
        {100.0f, 250.0f, "-"},    // long after it
        {200.0f, 74.0f, "2:06"},
    };
    for (const auto& c : cases) {
        entry::round_end_time.set(c.deadline);
        entry::sync_time.set(c.clock);
        g_hooked.clear();
        // The arguments are not read: a help request prints the time too.
        EXPECT_EQ(run(entry::cmd_time_left_print, 0, 1, 1), 0u);
        EXPECT_EQ(g_hooked, std::vector<std::string>{c.printed}) << c.deadline << " " << c.clock;
    }
}

TEST_F(TeamCommands, StatusCommandsPrintTheTimerTheMessageAndLeave) {
    // The formatter's conversion of f as the image's table names it (the test's tables know d).
    image_table_put(entry::wfmt_conv_table + 4 * ('f' - format_tables::CONV_FIRST), {(u32)text_format_alt_label::at_088537D0});
    image_text_put(entry::team_timer_format, std::u16string(u"%f"));
    image_text_put(entry::team_usage_message_print, std::u16string(u"usage: message"));
    image_text_put(entry::team_usage_session_leave, std::string("-"));
    entry::timer_print_default.set(-1.0f);
    entry::timer_print_limit.set(10.0f);
    const u32 p = controller(700, 0, 3, 0);
    // The timer, first held to the player's own limit (and kept so): at or above the print limit it
    // is printed; below it (a negative one counts as 0) the named text stands there, which this
    // image's text tables do not hold: nothing is written. Outside a session nothing else bounds it.
    entry::net_session_networked.set(0);
    const struct {
        float timer, own_limit;
        std::vector<std::string> printed;
        float kept;
    } timers[] = {{12.5f, 20.0f, {"12.500000"}, 12.5f},
                  {50.0f, 12.5f, {"12.500000"}, 12.5f},
                  {10.0f, 10.0f, {"10.000000"}, 10.0f},
                  {-4.0f, 20.0f, {}, -4.0f},
                  {30.0f, 9.0f, {}, 9.0f}};
    for (const auto& t : timers) {
        set(p, lpc::setup_time, t.timer);
        set(p, lpc::countdown, t.own_limit);
        g_hooked.clear();
        EXPECT_EQ(run(entry::cmd_timer_print, 0), 0u);
        EXPECT_EQ(g_hooked, t.printed) << t.timer;
        EXPECT_EQ(get(p, lpc::setup_time), t.kept) << t.timer;
    }
    // The message text: printed as it is (no format applies), nothing when empty; always 0.
    const struct {
        std::u16string text;
        u32 no_value;
        std::vector<std::string> printed;
    } messages[] = {{u"100% done", 0, {"100% done"}}, {u"", 0, {}}, {u"hello", 1, {"usage: message"}}};
    for (const auto& m : messages) {
        image_text_put(entry::message_text, m.text);
        g_hooked.clear();
        EXPECT_EQ(run(entry::cmd_message_print, 0, m.no_value), 0u);
        EXPECT_EQ(g_hooked, m.printed);
    }
    // Leaving: only in the networked game type and while the session is not held.
    const struct {
        i32 game_type;
        u32 hold;
        i32 pending;
    } leaves[] = {{5, 0, 8}, {5, 1, -1}, {0, 0, -1}};
    for (const auto& l : leaves) {
        entry::game_type.set(l.game_type);
        entry::session_leave_hold.set(l.hold);
        entry::session_state.set(4);
        entry::session_state_pending.set(-1);
        EXPECT_EQ(run(entry::cmd_session_leave, 0), 1u);
        EXPECT_EQ(entry::session_state_pending.get(), l.pending) << l.game_type << " " << l.hold;
    }
}

TEST_F(TeamCommands, QueriesAnswerWithTheImagesPair) {
    const struct {
        const char* what;
        const GuestEntry& cmd;
        bool player;
        u32 submode;
        const char* printed;
    } cases[] = {
        {"submode is the player's team", entry::cmd_submode_is_team_query, true, 2, "yes"},
        {"submode is another team", entry::cmd_submode_is_team_query, true, 1, "no"},
        {"no player: never the team", entry::cmd_submode_is_team_query, false, 2, "no"},
        {"submode none", entry::cmd_submode_none_query, false, 4, "yes"},
        {"submode set", entry::cmd_submode_none_query, false, 0, "no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::global_id_table);
        if (c.player) controller(400, 0, 3, 2);
        entry::round_winner.set(c.submode);
        g_hooked.clear();
        EXPECT_EQ(run(c.cmd, 0), 1u);
        EXPECT_EQ(g_hooked, std::vector<std::string>{c.printed});
    }
}

TEST_F(TeamCommands, PlayerQueriesFindTheNumberedMemberWithinTheListsCount) {
    // The session's player list: members 7 (state 2) and 8 (state 1) counted, 9 linked after
    // them but past the count.
    constexpr u32 MEMBERS = 0x09012000u, NODES = 0x09013000u;
    const u32 numbers[3] = {7, 8, 9}, states[3] = {2, 1, 2};
    for (u32 i = 0; i < 3; ++i) {
        const u32 m = MEMBERS + 0x100 * i, node = NODES + sorted_node::size * i;
        guest_fill(m, 0, 0x100);
        wr32(m + 92, numbers[i]);
        wr32(m + 84, states[i]);
        set(node, sorted_node::value, m);
        set(node, sorted_node::next, i < 2 ? node + sorted_node::size : 0u);
    }
    set(entry::session_player_list, sorted_list::head, NODES);
    set(entry::session_player_list, sorted_list::count, 2);
    // The two answers have one unit each (the second text starts 4 bytes after the first).
    image_text_put(entry::team_answer_b_yes, std::u16string(u"Y"));
    image_text_put(entry::team_answer_b_no, std::u16string(u"N"));
    const struct {
        const GuestEntry& cmd;
        u32 n, want;
        std::vector<std::string> printed;
    } cases[] = {
        {entry::cmd_controller_state2_query, 7, 1, {"Y"}},     {entry::cmd_controller_not_state2_query, 7, 1, {"N"}},
        {entry::cmd_controller_state2_query, 8, 1, {"N"}},     {entry::cmd_controller_not_state2_query, 8, 1, {"Y"}},
        {entry::cmd_controller_state2_query, 9, 0, {}},        {entry::cmd_controller_name_print, 9, 0, {}},
        {entry::cmd_controller_not_state2_query, 5, 0, {}},
    };
    for (const auto& c : cases) {
        g_hooked.clear();
        EXPECT_EQ(run(c.cmd, c.n), c.want) << c.n;
        EXPECT_EQ(g_hooked, c.printed) << c.n;
    }
}

// Two rosters of real player records: the own side's with three players, the other's empty.
class RosterRows : public TeamCommands {
protected:
    void SetUp() override {
        TeamCommands::SetUp();
        // The team screens' statics make both rosters empty; without a local player the own
        // side's roster is side 0's, the other one stays empty.
        gcall<entry::team_screen_statics_ctor>(ctx);
        const u32 own = gcall<entry::roster_for_side>(ctx, 0u);
        const char16_t* names[3] = {u"##alpha", u"bravo", u"x"};
        for (u32 i = 0; i < 3; ++i) {
            const u32 r = gcall<entry::cxx_operator_new>(ctx, prep::size);
            guest_fill(r, 0, prep::size);
            put_word(r, REPLICA_VT);
            set(r, prep::entity, NO_ID);
            for (u32 k = 0; names[i][k] != 0 || k == 0; ++k) {
                wr16(r + prep::name + 2 * k, names[i][k]);
                if (names[i][k] == 0) break;
            }
            rows_[i] = r;
            dlist_insert_value(ctx, own, r, false);
        }
        // No current screen: row 0 writes no heading.
    }
    void TearDown() override {
        gcall<entry::team_screen_statics_dtor>(ctx);
        TeamCommands::TearDown();
    }
    u32 rows_[3] = {};
};

TEST_F(RosterRows, RowsOutsideTheRosterPrintNothing) {
    set(rows_[0], prep::state_flags, 1u << 1);  // the tagged name
    set(rows_[2], prep::state_flags, 1u << 1);  // tagged, but shorter than the tag
    const struct {
        u32 n, own, want;
        std::vector<std::string> printed;
    } cases[] = {
        {0, 1, 1, {"alpha"}}, {1, 1, 1, {"bravo"}}, {2, 1, 1, {"x"}}, {3, 1, 0, {}}, {(u32)-1, 1, 0, {}}, {0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        g_hooked.clear();
        EXPECT_EQ(gcall<entry::roster_entry_name_print>(ctx, c.n, c.own), c.want) << c.n << " " << c.own;
        EXPECT_EQ(g_hooked, c.printed) << c.n;
        // The console command passes the row on and answers what the printer answered.
        g_hooked.clear();
        EXPECT_EQ(run(entry::cmd_roster_name_own, c.n), c.own ? c.want : (c.n < 3 ? 1u : 0u));
    }
}

TEST_F(RosterRows, RowZeroAlsoTitlesItsSide) {
    // The current screen holds the own side's heading widget (the image's key word names it).
    constexpr u32 SCREEN_KEY = 0x5C5C0001u, HEADING_KEY = 0x4EAD0001u, HEADING = 0x09016000u, KIDS = 0x09016200u;
    image_table_put(ui_open_probe::TABLE + widget::child_count_get.bytes, {guest_entry_address(entry::widget_child_count)});
    image_table_put(ui_open_probe::TABLE + widget::child_at.bytes, {guest_entry_address(entry::widget_child_at)});
    image_table_put(entry::roster_heading_key_own.addr, {HEADING_KEY});
    image_text_put(entry::roster_heading_team_format, std::u16string(u"T%d"));
    const u32 s = ui_probe::focused_page(ctx, SCREEN_KEY, 9);
    set(s, widget::vtable, ui_open_probe::TABLE);
    guest_fill(HEADING, 0, 0x100);
    set(HEADING, widget::vtable, ui_open_probe::TABLE);
    set(HEADING, widget::key, HEADING_KEY);
    wr32(KIDS, HEADING);
    set(s, widget::children, KIDS);
    set(s, widget::child_count, u16{1});
    ASSERT_EQ(gcall<entry::screen_current_get>(ctx), s);
    // A team game type: the side's score titles it (rows 0 and 1 are both of side 0).
    entry::game_type.set(1);
    wr16(entry::side_scores_local, 42);
    EXPECT_EQ(gcall<entry::roster_entry_name_print>(ctx, 1u, 1u), 1u);
    EXPECT_EQ(rd32(HEADING + 172), 0u) << "row 1 leaves the heading alone";
    EXPECT_EQ(gcall<entry::roster_entry_name_print>(ctx, 0u, 1u), 1u);
    ASSERT_NE(rd32(HEADING + 172), 0u);
    EXPECT_EQ(console_test::narrow(console_test::units_at(rd32(HEADING + 172))), "T42");
}

TEST_F(RosterRows, StatusFollowsTheUnitOrTheModeBits) {
    const struct {
        u32 flags, modes;
        u8 authority;
        u32 text;
    } cases[] = {
        {2u << 5, 2, 0, entry::roster_status_down},     // no unit, a mode bit shared with the flags
        {2u << 5, 4, 0, entry::roster_status_default},  // no shared bit
        {0, 0xF, 0, entry::roster_status_default},
    };
    image_text_put(entry::roster_status_down, std::u16string(u"down"));
    image_text_put(entry::roster_status_default, std::u16string(u"ready"));
    for (const auto& c : cases) {
        set(rows_[1], prep::state_flags, c.flags);
        entry::mode_flags.set(c.modes);
        entry::session_authority_flag.set(c.authority);
        g_hooked.clear();
        EXPECT_EQ(gcall<entry::roster_entry_status_print>(ctx, 1u, 1u), 1u);
        EXPECT_EQ(g_hooked, std::vector<std::string>{c.text == entry::roster_status_down ? "down" : "ready"}) << c.flags << " " << c.modes;
    }
    EXPECT_EQ(gcall<entry::roster_entry_status_print>(ctx, 3u, 1u), 0u);
}
TEST_F(RosterRows, CountersBySelectorAndThroughTheImagesSelectors) {
    image_text_put(entry::roster_stat_format, std::u16string(u"%d"));
    set(rows_[0], Field<i16, 24>{}, i16{5});
    set(rows_[0], Field<i16, 20>{}, i16{-3});
    set(rows_[0], Field<i16, 22>{}, i16{7});
    const struct {
        u32 which;
        const char* printed;
    } cases[] = {{0, "5"}, {1, "-3"}, {2, "7"}, {3, "0"}};
    for (const auto& c : cases) {
        g_hooked.clear();
        EXPECT_EQ(gcall<entry::roster_entry_stat_print>(ctx, 0u, 1u, c.which), 1u);
        EXPECT_EQ(g_hooked, std::vector<std::string>{c.printed}) << c.which;
    }
    EXPECT_EQ(gcall<entry::roster_entry_stat_print>(ctx, 3u, 1u, 0u), 0u);
    // The image's selectors of the three counter commands: 2, 0 and 1.
    image_table_put(entry::roster_stat_selector_a.addr, {2u | (0u << 16), 1u});
    const struct {
        const GuestEntry& cmd;
        const char* printed;
    } commands[] = {{entry::cmd_roster_stat_a_own, "7"}, {entry::cmd_roster_stat_b_own, "5"}, {entry::cmd_roster_stat_c_own, "-3"}};
    for (const auto& c : commands) {
        g_hooked.clear();
        EXPECT_EQ(run(c.cmd, 0), 1u);
        EXPECT_EQ(g_hooked, std::vector<std::string>{c.printed});
    }
}
}  // namespace
}  // namespace frontend_team_commands_unit_test
