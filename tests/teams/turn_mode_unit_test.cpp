// The turn mode on its real path: the hub made by the real create step, the machine driven tick
// by tick through the game flow's entry, and the engine's frame lists running for real on a
// started render device. Doubles stand only at the UI and front-end callees not built yet and
// at the team layer's placeholders; the hub's own operations, the refresh phase, the game flow's
// round reset and the mode's text groups run for real.
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "game/campaign/entries.h"
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/frontend/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/replicated/graph/entries.h"
#include "game/session/online/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_controller.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "game/teams/planner/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/teams/turnmode/turn_mode.h"
#include "game/teams/overlay/entries.h"
#include "game/teams/overlay/overlay.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/started_device.h"
#include "tests/support/case_tables_image.h"
#include "tests/support/team_accounts_start.h"
#include "tests/teams/planner/planner_constants.h"
#include "tests/teams/turn_console_texts.h"
#include "tests/teams/hub_console_texts.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"
#include "game/ui/module/entries.h"
#include "game/ui/widgets/entries.h"
#include "tests/support/ui_entry_pages.h"
#include "tests/support/board_overlay_popup.h"
#include "tests/support/session_var_names.h"
#include "tests/teams/hub_count_rate.h"
#include "game/console/console.h"
#include "game/flow/flow/entries.h"
#include "game/players/entries.h"
#include "game/sound/entries.h"
#include "tests/flow/round_world.h"

namespace teams_turn_mode_unit_test {
namespace {
using Trace = std::vector<std::string>;
using namespace turn_mode;

constexpr u32 S = 0x09B00000u;
constexpr u32 RESOURCE_LIST = S;
// A component of a test class: its table and the two entry operations the test hands out.
constexpr u32 COMPONENT = S + 0x100, COMPONENT_TABLE = S + 0x200, M_ENTER = S + 0x300, M_RESUME = S + 0x310;
constexpr u32 SAVE_RUNNING = 1, SAVE_DONE = 2;
// The three snapshots the load may restore the hub from, each with a current team of its own.
const std::pair<u32, u32> SNAPSHOTS[] = {{entry::turn_battle_snapshot, 9101},
                                         {entry::save_record + save_rec::queue1, 9102},
                                         {entry::save_record + save_rec::queue2, 9103}};
// The board overlay's UI object and its one child, their widget table, its methods, and the
// overlay's name.
constexpr u32 OVERLAY_KIDS = S + 0x600, OVERLAY_CHILD = S + 0x700, WIDGET_TABLE = S + 0x800, OVERLAY_NAME = S + 0x900;
constexpr u32 OVERLAY_TABLE = S + 0xC00;  // the overlay object's own class: the widgets' but for its update
namespace popup = board_overlay_popup;
constexpr u32 M_NOOP = S + 0x500, M_CHILD_COUNT = S + 0x520, M_CHILD_AT = S + 0x530, M_SCREENS = S + 0x540;

Trace g_trace;
u8 g_latches[3] = {};  // finish, battle, save: raised in each hub frame, as the board's screens would

// The mode's text groups: the image's list for the first side names one group, which the tree
// holds before each step (so a load finds it there and opens no file); a drop of the mode's
// groups shows when it leaves the tree.
constexpr u32 MODE_GROUP = 0x4001u, MODE_GROUP_FILE = S + 0xD00;
CpuContext* g_ctx = nullptr;
std::function<void(CpuContext&)> g_main_body;
bool group_present() { return gcall<entry::named_table_find_group>(*g_ctx, MODE_GROUP) != 0; }

// The round reset and the drop of the mode's groups show in the trace where they happened: the
// reset by its call of the flow's support stop (which the round's world records), the drop by
// the group gone.
bool g_reset_noted = false, g_groups_noted = false;
// The zone's loading shows as the game flow's load state changes: begun (1), done by the loader
// thread (2), closed again (0); within one step it comes after the reset, which goes first.
i32 g_load_state = 0;
void seen() {
    if (!g_reset_noted && !round_world::g_unbuilt.empty()) {
        g_reset_noted = true;
        g_trace.push_back("world reset");
    }
    if (!g_groups_noted && g_ctx != nullptr && !group_present()) {
        g_groups_noted = true;
        g_trace.push_back("resources released");
    }
    if (const i32 now = entry::zone_load_state.get(); now != g_load_state) {
        g_load_state = now;
        g_trace.push_back(now == 1 ? "loading" : now == 2 ? "zone loaded" : "loading closed");
    }
}
void note(const std::string& s) {
    seen();
    g_trace.push_back(s);
}

// The board overlay's UI object as the board's zone brings it with its level UI: registered
// again by each zone load (a world reset before it has released the UI objects).
void overlay_put(CpuContext& ctx) {
    popup::root_put(ctx, OVERLAY_TABLE, OVERLAY_NAME, 0.0f, 0.0f, 480.0f, 272.0f);
    set(popup::ROOT, widget::children, OVERLAY_KIDS);
    set(popup::ROOT, widget::child_count, u16{1});
    wr32(OVERLAY_KIDS, OVERLAY_CHILD);
}
std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

class TurnModeTest : public render_test::StartedDeviceFixture {
protected:
    void SetUp() override {
        StartedDeviceFixture::SetUp();
        // Routines not built yet that these paths reach: stood in at their entries, answering 0.
        for (const char* name : {"fx_manager_clear_held", "gameplay_helpers_register_console",
                                       "properties_register_console", "sound_defs_reset_handles"})
            stand_in_placeholder(name, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        g_ctx = nullptr;
        main_ = nullptr;
        case_tables_image_load();  // the image's own case code: the turn's save record prices its loadouts
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::campaign_variant_word); image_data_stand_in(entry::campaign_side_word); image_data_stand_in(entry::snapshot_view_mode_keep); image_data_stand_in(entry::status_view_field_names); image_data_stand_in(entry::team_overview_field_names); image_data_stand_in(entry::location_view_field_names); image_data_stand_in(entry::purchase_view_field_names); image_data_stand_in(entry::hub_status_console_prefix); image_data_stand_in(entry::hub_view_console_format); image_data_stand_in(entry::hub_view_name_format); image_data_stand_in(entry::hub_view_record_names);
        hub_count_rate_test::hub_count_rate_stand_in();  // and the rate its overviews count at
        session_var_names_stand_in();  // the session variables' names (a round's start registers them): none looked up here
        image_word_put(entry::phase_resume_flag, 0);  // the image's resume byte: no saved turn continued
        image_data_stand_in(entry::planner_random_spread);  // the image's planner setting, which each planner's start sets
        use_real_heap();
        start_device();
        render_test::mode_case_tables_put();
        fatal_throw_install();
        g_trace.clear();
        g_reset_noted = g_groups_noted = true;  // nothing to note before a step is made ready
        g_load_state = entry::zone_load_state.get();
        // The image's stream tables: the snapshot's blob stream, and the stream the restore reads
        // it through, are real.
        stream_test::install_stream_tables();
        stream_test::put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                                         {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
        // A real run: team_count_refresh runs the image's code here where its rule finds the routine (else logs once
        // and goes on with 0).
        stand_in_placeholder("team_count_refresh", [](CpuContext&, u32) { note("team count"); });
        // The round's services as their start-ups make them, for the real round reset.
        image_data_stand_in(entry::sound_definition_table);  // the image's data the reset reads, as zeros
        gcall<entry::console_preinit>(ctx);
        round_world::start(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        // The first side's list of text groups as the image holds it, one group long.
        put_bytes(MODE_GROUP_FILE, reinterpret_cast<const u8*>("SIDE_A"), 7);
        image_table_put(entry::text_groups_side_a, {MODE_GROUP, MODE_GROUP_FILE, 0u, 0u});
        g_ctx = &ctx;
        // The team accounts are real.
        team_accounts_start(ctx);
        // The computer's controller is the real one; its planner's start weights are the image's.
        planner_test::planner_start_weights_put(1.0f);
        // The server commands the turn mode registers include its own console items.
        turn_console_test::turn_console_texts_put();
        hub_console_test::hub_console_texts_put();
        // The hub's frame and the board view are real. The overlay's UI object is a popup of a
        // test widget class in the real UI object table (the widget classes are not built), with
        // one plain child, whose update stands for the board's screens: it marks the frame and
        // raises this frame's latches. The real popup open prepares the overlay: the test notes
        // it taken there, after noting it given back when the real close has left it closing.
        g_latches[0] = g_latches[1] = g_latches[2] = 0;
        put_word(OVERLAY_CHILD, WIDGET_TABLE);
        popup::table_put(OVERLAY_TABLE);
        for (const auto& [at, fn] : popup::methods()) register_double(at, fn);
        popup::g_on_prepare = [] {
            if (popup::state() == ui_object::CLOSING) note("overlay back");
            note("overlay taken");
        };
        for (const u32 t : {WIDGET_TABLE, OVERLAY_TABLE}) {
            put_word(t + ui_object::get_bounds.bytes, guest_entry_address(entry::widget_bounds_ptr));
            put_word(t + overlay::W_SET_RECT.bytes, M_NOOP);
            put_word(t + overlay::W_DRAW.bytes, M_NOOP);
            put_word(t + overlay::W_CHILD_COUNT.bytes, M_CHILD_COUNT);
            put_word(t + overlay::W_CHILD_AT.bytes, M_CHILD_AT);
        }
        // The round reset releases the level's UI objects through their class's slot +4 (the
        // deleting destructor): the test classes' own, which frees nothing (the objects are
        // the test's).
        for (const u32 t : {WIDGET_TABLE, OVERLAY_TABLE}) put_word(t + 4, M_NOOP);
        put_word(WIDGET_TABLE + overlay::W_UPDATE.bytes, M_SCREENS);
        put_word(OVERLAY_TABLE + overlay::W_UPDATE.bytes, M_NOOP);  // the UI frame's step of an opening page
        register_double(M_NOOP, [](CpuContext&, u32) {});
        register_double(M_CHILD_COUNT, [](CpuContext& c, u32) { c.v0() = c.a0() == popup::ROOT ? 1u : 0u; });
        register_double(M_CHILD_AT, [](CpuContext& c, u32) { c.v0() = OVERLAY_CHILD; });
        register_double(M_SCREENS, [](CpuContext&, u32) {
            note("hub frame");
            wr8(entry::hub_input + hub_in::LATCH_FINISH, g_latches[0]);
            wr8(entry::hub_input + hub_in::LATCH_BATTLE, g_latches[1]);
            wr8(entry::hub_input + hub_in::LATCH_SAVE_PROMPT, g_latches[2]);
        });
        // The board view's and the link display's constants: the image's.
        put_bytes(OVERLAY_NAME, reinterpret_cast<const u8*>("board"), 6);
        overlay_put(ctx);
        entry::board_overlay_name.set(OVERLAY_NAME);
        entry::link_style_effect_name.set(OVERLAY_NAME);
        for (const auto c : {&entry::board_view_param, &entry::board_view_angle, &entry::board_view_aspect,
                             &entry::link_style_g0, &entry::link_style_g1, &entry::link_style_g2, &entry::link_style_g3,
                             &entry::map_camera_arrive_sq, &entry::map_camera_turn_arrive_sq, &entry::map_camera_near,
                             &entry::map_camera_near_speed, &entry::map_camera_accel, &entry::map_camera_brake,
                             &entry::map_camera_top_speed, &entry::map_camera_unit, &entry::map_camera_decay_floor,
                             &entry::map_camera_decay_rate, &entry::map_camera_brake_factor, &entry::map_camera_turn_rate})
            c->set(1.0f);
        // The board refresh is real (over empty board tables); its last step, not built yet, marks it.
        // Its last step too: the check of the saved mode entries against the sides' chain values
        // (the default's, for slots without an account, is the image's).
        entry::team_chain_default.set(3);
        entry::move_selection_wait_duration.set(2.0f);  // the image's wait, which the hub's members copy
        entry::auto_battle_round_interval.set(1.0f);  // and the automatic battle's interval
        // The board's resource list (no file) and display size, and the UI scale: the image's.
        put_word(RESOURCE_LIST, 0);
        image_global_stand_in(entry::hub_display_width).set(480.0f);
        image_global_stand_in(entry::hub_display_height).set(272.0f);
        entry::hub_resource_list.set(RESOURCE_LIST);
        entry::hub_ui_scale_x.set(1.0f);
        entry::hub_ui_scale_y.set(1.0f);
        gcall<entry::turn_mode_create>(ctx);
        hub_ = entry::turn_hub_ref.get();
        // The restore is real: each snapshot the load may pick names its own current team (and
        // no phase, so the restore enters none).
        for (const auto& [record, team] : SNAPSHOTS) {
            set(record, queue_rec::current_team, team);
            set(record, queue_rec::phase_code, u32{hub::PHASE_COUNT});
        }
    }

    void TearDown() override {
        if (kernel_threads_) kernel_end(fatal_message_);
        StartedDeviceFixture::TearDown();
    }
    // Runs `body` on the game's main thread, with the game's zone loader thread started as the
    // game's start-up starts it: the tests that load a zone run there, so that the loader thread
    // really does the loading the game flow's loading start hands it.
    void on_main(std::function<void(CpuContext&)> body) {
        // The kernel's threads, beside the kernel's memory and locks the heap already uses.
        kernel_boot(true);
        kernel_threads_ = true;
        put_string(entry::loading_flag_name, "LoadFlag");  // the loader's names: stand-ins for the image's texts
        put_string(entry::loading_thread_name, "Loader");
        // The loading start's viewport set-up (`render_mode_defaults`) reads the full scale, a
        // constant of the image that no rule reads from the image's code (its row says why). A
        // real run's set-up gives way to the image's own code, which holds the value; a test has
        // no such code, so our set-up runs, with a value set here that these tests do not look at.
        entry::view_full_scale.set(1.0f);
        g_main_body = [this, body = std::move(body)](CpuContext& c) {
            main_ = g_ctx = &c;
            gcall<entry::loading_worker_start>(c);
            settle(c);
            body(c);
            main_ = nullptr;
            g_ctx = &ctx;
        };
        kernel_run_main([](CpuContext& c, u32) { g_main_body(c); }, fatal_message_,
                        [this](u32 at, GuestFn fn) { register_double(at, fn); });
        EXPECT_EQ(fatal_message_, "");
    }
    // The context the steps run on: the main thread's while a body runs there.
    CpuContext& cx() { return main_ != nullptr ? *main_ : ctx; }

    // Before a step: the round's world and the mode's groups as a step finds them, and no trace.
    void step_ready() {
        round_world::g_unbuilt.clear();
        if (!group_present()) gcall<entry::named_table_add_group>(cx(), MODE_GROUP, 8u, 8u);
        g_reset_noted = g_groups_noted = false;
        g_trace.clear();
    }
    // One frame of the mode. On the main thread the frame's end gives the processor away (as the
    // game's frame does at its display wait), so the zone loader thread runs once it is woken;
    // the zone's board overlay, which the zone's level UI brings, is in place once it has.
    Trace tick() {
        step_ready();
        gcall<entry::turn_mode_tick>(cx());
        seen();
        if (main_ != nullptr) {
            settle(*main_);
            seen();
            if (g_load_state == 2) overlay_put(*main_);
        }
        return g_trace;
    }
    // Begins the mode and ticks until its Run state has had one frame.
    void run_to_board() {
        gcall<entry::turn_mode_begin>(cx());
        for (int i = 0; i < 5; ++i) tick();
        ASSERT_EQ(entry::turn_state.get(), RUN);
        ASSERT_EQ(entry::turn_prev_state.get(), RUN);
    }
    void latches(bool finish, bool battle, bool save) {
        // The hub's frame clears its latches first; they are raised again within it.
        g_latches[0] = finish ? 1 : 0;
        g_latches[1] = battle ? 1 : 0;
        g_latches[2] = save ? 1 : 0;
    }
    // The live team accounts, in table order.
    std::vector<u32> live_accounts() {
        std::vector<u32> v;
        id_table_each(cx(), entry::owner_logic_table, true, Flavour::game, [&](u32 a) {
            v.push_back(a);
            return false;
        });
        return v;
    }
    // Which snapshot the hub's current team came from.
    std::string restored_from() const {
        const u32 team = get(hub_, hub::current_team);
        for (const auto& [record, t] : SNAPSHOTS)
            if (t == team)
                return record == entry::turn_battle_snapshot ? "battle" : record == entry::save_record + save_rec::queue1 ? "save 1" : "save 2";
        return "none";
    }
    u32 hub_ = 0;
    CpuContext* main_ = nullptr;
    FatalText fatal_message_;
    bool kernel_threads_ = false;
};

// ---- The machine -------------------------------------------------------------------------------
TEST_F(TurnModeTest, EachStateLastsItsFramesAndAStillTickRunsNoStep) {
    on_main([&](CpuContext& ctx) {
        step_ready();
        gcall<entry::turn_mode_begin>(ctx);
        seen();
        EXPECT_EQ(g_trace, Trace{});  // the mode's groups loaded: the one listed is there already
        EXPECT_EQ(entry::turn_state.get(), PREPARE);
        EXPECT_EQ(entry::hub_active.get(), 1);
        EXPECT_EQ(entry::turn_begun.get(), 1);
        EXPECT_EQ(entry::subtitle_draw_hook.get(), guest_entry_address(entry::turn_caption_line_none));

        struct Step {
            i32 state_after;
            Trace trace;
        };
        const Step steps[] = {
            {LOAD, {"team count"}},                                                       // Prepare: one frame
            // Loading begun after the world reset: the loader thread loads the zone while the
            // frame gives the processor away; the next frame's poll finds it done and closes it.
            {LOAD, {"world reset", "loading", "zone loaded"}},
            {START, {"loading closed"}},
            {RUN, {"overlay back", "overlay taken"}},                                     // Start: one frame
            {RUN, {"hub frame"}},                                                         // Run entered
            {RUN, {"hub frame"}},                                                         // no change: no step
        };
        for (const Step& s : steps) {
            const i32 before = entry::turn_state.get();
            EXPECT_EQ(tick(), s.trace) << "from state " << before;
            EXPECT_EQ(entry::turn_state.get(), s.state_after) << "from state " << before;
        }
        EXPECT_EQ(entry::turn_restored.get(), 1);
        EXPECT_EQ(restored_from(), "save 1");
        // The load made the campaign's two accounts: the player's controller serves the hub, the
        // second account is the computer's.
        std::vector<u32> made = live_accounts();
        ASSERT_EQ(made.size(), 2u);
        const auto table_of = [](u32 acc) { return get(get(acc, account::controller), tctrl::vtable); };
        if (table_of(made[0]) == u32{entry::computer_controller_vtable}) std::swap(made[0], made[1]);
        EXPECT_EQ(table_of(made[0]), u32{entry::player_controller_vtable});
        EXPECT_EQ(get(get(made[0], account::controller), tctrl::hub), hub_);
        EXPECT_EQ(table_of(made[1]), u32{entry::computer_controller_vtable});
        EXPECT_NE(get(hub_, hub::board_view), 0u);
        EXPECT_EQ(get(get(hub_, hub::board_view), board_view::paused), 0);
    });
}

TEST_F(TurnModeTest, TheLoadStateRestoresTheHubFromTheRightSnapshot) {
    on_main([&](CpuContext& ctx) {
        struct Case {
            u8 battle, reset_pending;
            i32 select;
            Trace load_enter;
            const char* from;
            u8 restored;
        };
        const Case cases[] = {
            {0, 0, 0, {"world reset"}, "save 1", 1},
            {0, 0, 5, {"world reset"}, "save 2", 1},
            {0, 1, 0, {"world reset"}, "none", 0},            // a fresh start: nothing restored
            {1, 0, 0, {}, "battle", 0xEE},      // after a battle: the battle's snapshot
            {1, 1, 0, {}, "battle", 0xEE},      // even with a fresh start pending
        };
        for (const Case& c : cases) {
            entry::turn_battle_in_progress.set(c.battle);
            set(hub_, hub::reset_pending, c.reset_pending);
            entry::hub_table_select.set(c.select);
            entry::turn_restored.set(0xEE);
            set(hub_, hub::current_team, hub::NO_ID);
            entry::turn_state.set(LOAD);
            entry::turn_prev_state.set(PREPARE);
            const size_t accounts_before = live_accounts().size();
            Trace enter = tick();
            // Both new accounts are live; a world reset before them has released the earlier ones.
            EXPECT_EQ(live_accounts().size(), (c.load_enter.empty() ? accounts_before : 0) + 2);
            EXPECT_EQ(enter, (c.load_enter.empty() ? Trace{"loading", "zone loaded"}
                                                   : Trace{"world reset", "loading", "zone loaded"}));
            EXPECT_EQ(entry::turn_state.get(), LOAD);
            EXPECT_EQ(tick(), Trace{"loading closed"});
            EXPECT_EQ(entry::turn_state.get(), START);
            tick();
            EXPECT_EQ(restored_from(), c.from) << int(c.battle) << int(c.reset_pending) << c.select;
            EXPECT_EQ(entry::turn_restored.get(), c.restored) << int(c.battle) << int(c.reset_pending) << c.select;
        }
    });
}

TEST_F(TurnModeTest, TheBoardAnswersTheHubsLatches) {
    on_main([&](CpuContext& ctx) {
        run_to_board();
        // One UI entry with the two screens the save prompt may open, closed, as real pages of the
        // UI tests' page class, whose draw, update and input take nothing here; the UI frame reads
        // the image's stand-ins below (their values are not known here).
        ui_entry_pages::start(ctx, 1, [&](u32 a, GuestFn f) { register_double(a, f); });
        const ui_entry_pages::Page screens[] = {ui_entry_pages::page(ctx, 0, SAVE_SCREEN_KEY, false),
                                                ui_entry_pages::page(ctx, 0, SAVING_OFF_KEY, false)};
        constexpr u32 INPUT_SLOT = 0xB0;
        entry::widget_handle_input_slot.set(INPUT_SLOT);
        for (const u32 slot : {0x08u, 0x10u, INPUT_SLOT}) image_table_put(ui_entry_pages::TABLE + slot, {ui_open_probe::NOTHING});
        struct Case {
            bool finish, battle, save;
            u8 saving_enabled;
            i32 state, activity;
            Trace opened;
        };
        const Case cases[] = {
            {true, true, false, 0, FINISH, -7, {}},  // leaving wins: no battle is asked for
            {false, true, false, 0, RUN, ACTIVITY_BATTLE, {}},
            {false, false, true, 0, RUN, -7, {"open c69785b6"}},  // saving is off: the notice
            {false, false, true, 1, RUN, -7, {"open 681c035f"}},
            {true, false, true, 1, FINISH, -7, {"open 681c035f"}},
            {false, false, false, 1, RUN, -7, {}},
        };
        for (const Case& c : cases) {
            entry::turn_state.set(RUN);
            entry::turn_prev_state.set(RUN);
            entry::top_mode_request.set(-7);
            set(entry::save_record, save_rec::dirty, u8{0});
            set(entry::save_record, save_rec::save_enable, c.saving_enabled);
            latches(c.finish, c.battle, c.save);
            Trace t = tick();
            t.erase(t.begin());  // the hub's frame
            for (const u32 key : ui_open_probe::opened(ctx)) t.push_back("open " + hex(key));  // what the real opening queued
            EXPECT_EQ(t, c.opened) << c.finish << c.battle << c.save;
            EXPECT_EQ(entry::turn_state.get(), c.state) << c.finish << c.battle << c.save;
            EXPECT_EQ(entry::top_mode_request.get(), c.activity) << c.finish << c.battle << c.save;
            EXPECT_EQ(get(entry::save_record, save_rec::dirty), c.save ? 1 : 0) << c.finish << c.battle << c.save;
            EXPECT_EQ(entry::hub_active.get(), 1);
            // The screen opened becomes the entry's focus; both go back to closed for the next case.
            const i32 focus = get(entry::ui_entries.get(), ui_entry::screen_index);
            EXPECT_EQ(focus >= 0, !c.opened.empty()) << c.finish << c.battle << c.save;
            gcall<entry::ui_entry_screen_set>(ctx, 0u);
            for (const ui_entry_pages::Page& p : screens) ui_entry_pages::restore(p);
            ui_probe::events(ctx);
        }
    });
}

TEST_F(TurnModeTest, FinishWaitsForTheSaveAndTheUiBeforeLeaving) {
    entry::hub_active.set(1);
    entry::turn_state.set(FINISH);
    entry::turn_prev_state.set(FINISH);
    entry::top_mode_request.set(-7);
    // A save operation still running (held for its minimum time), then none while the first used
    // UI entry answers the entry count (no page focused), then nothing holding the board (a page
    // focused in entry 0: the answer is 0).
    ui_entry_pages::start(ctx, 1, [&](u32 a, GuestFn f) { register_double(a, f); });
    const ui_entry_pages::Page page = ui_entry_pages::page(ctx, 0, 0x5C4E0003u);
    // What the UI frame then reads of the image (stand-ins: their values are not known here),
    // and the page class's draw, update and input operations, which take nothing here.
    constexpr u32 INPUT_SLOT = 0xB0;
    entry::widget_handle_input_slot.set(INPUT_SLOT);
    for (const u32 slot : {0x08u, 0x10u, INPUT_SLOT}) image_table_put(ui_entry_pages::TABLE + slot, {ui_open_probe::NOTHING});
    entry::save_op_state.set(SAVE_RUNNING);
    entry::save_hold.set(1);
    tick();
    EXPECT_EQ(entry::top_mode_request.get(), -7);
    entry::save_op_state.set(SAVE_DONE);
    ASSERT_EQ(gcall<entry::ui_first_used_entry>(ctx), 1u);
    tick();
    EXPECT_EQ(entry::top_mode_request.get(), -7);
    EXPECT_EQ(entry::hub_active.get(), 1);
    gcall<entry::ui_entry_screen_set>(ctx, page.id);
    ASSERT_EQ(gcall<entry::ui_first_used_entry>(ctx), 0u);
    tick();
    EXPECT_EQ(entry::top_mode_request.get(), ACTIVITY_LEAVE);
    EXPECT_EQ(entry::hub_active.get(), 0);
    EXPECT_EQ(entry::turn_state.get(), FINISH);
}

TEST_F(TurnModeTest, ASessionEndResetsOnlyAnInactiveMode) {
    struct Case {
        u8 active, battle;
        i32 state_after;
        u32 team_after;
        Trace trace;
    };
    const Case cases[] = {
        {0, 0, PREPARE, NO_TEAM, {"world reset", "resources released"}},
        {1, 0, RUN, 1, {"world reset", "resources released"}},
        {0, 1, PREPARE, NO_TEAM, {"resources released"}},  // the world stays for the battle's return
    };
    for (const Case& c : cases) {
        entry::hub_active.set(c.active);
        entry::turn_battle_in_progress.set(c.battle);
        entry::turn_state.set(RUN);
        entry::turn_begun.set(1);
        entry::battle_team_code.set(1);
        step_ready();
        gcall<entry::turn_mode_session_end>(ctx);
        seen();
        EXPECT_EQ(g_trace, c.trace) << int(c.active) << int(c.battle);
        EXPECT_EQ(entry::turn_state.get(), c.state_after) << int(c.active) << int(c.battle);
        EXPECT_EQ(entry::battle_team_code.get(), c.team_after) << int(c.active) << int(c.battle);
        EXPECT_EQ(entry::turn_begun.get(), 0);
    }
}

TEST_F(TurnModeTest, CancelDropsTheCampaignAndItsCancelRequest) {
    entry::hub_active.set(1);
    entry::hub_done.set(1);
    entry::turn_battle_in_progress.set(1);
    entry::battle_team_code.set(0);
    entry::turn_state.set(RUN);
    gcall<entry::turn_mode_cancel>(ctx);
    EXPECT_EQ(entry::hub_active.get(), 0);
    EXPECT_EQ(entry::hub_done.get(), 0) << "left set, every later return from gameplay would cancel again";
    EXPECT_EQ(entry::turn_battle_in_progress.get(), 0);
    EXPECT_EQ(entry::battle_team_code.get(), NO_TEAM);
    EXPECT_EQ(entry::turn_state.get(), PREPARE);
}

TEST_F(TurnModeTest, TheHubQueriesOfTheGameFlow) {
    gcall<entry::turn_mode_mark_returned>(ctx, 0x101u);
    EXPECT_EQ(get(hub_, hub::battle_returned), 1) << "the low byte";
    EXPECT_EQ(get(hub_, hub::reset_pending), 0);
    EXPECT_EQ(gcall<entry::turn_mode_new_campaign_clear>(ctx), 1u);
    set(hub_, hub::new_campaign, u8{1});
    EXPECT_EQ(gcall<entry::turn_mode_new_campaign_clear>(ctx), 0u);
    gcall<entry::turn_mode_destroy>(ctx);
    EXPECT_EQ(gcall<entry::turn_mode_new_campaign_clear>(ctx), 1u) << "no hub";
    gcall<entry::turn_mode_mark_returned>(ctx, 1u);  // no hub: nothing to mark
    EXPECT_EQ(gcall<entry::turn_hub_record>(ctx), u32{entry::turn_battle_snapshot});
}

// ---- The hub -----------------------------------------------------------------------------------
TEST_F(TurnModeTest, TheHubStartsWithNoIdsAndEmptyRecords) {
    ASSERT_NE(hub_, 0u);
    EXPECT_EQ(entry::manager_singleton.get(), hub_);
    EXPECT_EQ(get(hub_, hub::current), 0u);
    for (const u32 off : {256u, 260u, 264u, 268u, 284u, 288u, 296u}) EXPECT_EQ(rd32(hub_ + off), 999u) << off;
    EXPECT_EQ(rd32(hub_ + 272), 4u) << "move mode";
    EXPECT_EQ(rd32(hub_ + 276), 4u) << "acting team";
    EXPECT_EQ(rd32(hub_ + 280), 1u) << "view mode";
    EXPECT_EQ((i32)rd32(hub_ + 800), -1) << "voice handle";
    EXPECT_EQ(rd8(hub_ + 253), 0) << "battle returned";
    EXPECT_EQ(rd8(hub_ + 301), 0) << "new campaign";
    for (const u32 rec : {316u, 344u}) {
        EXPECT_EQ(rd32(hub_ + rec), 999u) << rec;
        for (u32 w = 4; w < team_rec::size; w += 4) EXPECT_EQ(rd32(hub_ + rec + w), 0u) << rec << "+" << w;
    }
    EXPECT_EQ(rd32(hub_ + hub::refresh), u32{entry::refresh_phase_vtable});
    EXPECT_EQ(entry::hub_active.get(), 0);
    EXPECT_EQ(entry::turn_map_key.get(), 0u);
}

// The view records' names are the image's texts: where no rule finds their table, making the hub
// stops naming it.
TEST_F(TurnModeTest, TheHubWithoutTheImagesViewNames) {
    gcall<entry::turn_mode_destroy>(ctx);
    image_data_unplace(entry::hub_view_record_names);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::turn_mode_create>(ctx); }),
              "image data: hub_view_record_names is used, but where the game image keeps it is not known");
}

TEST_F(TurnModeTest, DestroyingTheHubClearsItsPointerAndASecondFindsNone) {
    gcall<entry::turn_mode_destroy>(ctx);
    EXPECT_EQ(entry::manager_singleton.get(), 0u);
    EXPECT_EQ(entry::turn_hub_ref.get(), 0u);
    gcall<entry::turn_mode_destroy>(ctx);  // a second shutdown finds no hub to free again
    EXPECT_EQ(entry::turn_hub_ref.get(), 0u);
}

TEST_F(TurnModeTest, ATurnResetWithoutAnAccountStartsAtTheRefreshPhase) {
    set(hub_, hub::current_team, 5u);
    set(hub_, hub::own_object, 77u);
    set(hub_, hub::view_mode, 3u);
    set(hub_, hub::phase_code, 8);
    set(entry::hub_input, hub_in::requested_phase, 8);
    set(hub_ + hub::refresh, refresh_phase::refreshed, u8{1});
    for (u32 i = 0; i < hub_st::WORDS; ++i) wr32(entry::hub_status + 4 * i, 9);
    wr8(entry::hub_flags + 2, 1);
    gcall<entry::turn_hub_reset>(ctx, hub_);
    EXPECT_EQ(get(hub_, hub::current_team), 999u);
    EXPECT_EQ(get(hub_, hub::phase_code), 0);
    EXPECT_EQ(get(hub_, hub::current), hub_ + hub::refresh);
    EXPECT_EQ(get(entry::hub_input, hub_in::requested_phase), 0);
    EXPECT_EQ(get(hub_ + hub::refresh, refresh_phase::refreshed), 0) << "entered";
    for (u32 i = 0; i < hub_st::WORDS; ++i) EXPECT_EQ(rd32(entry::hub_status + 4 * i), 0u) << i;
    EXPECT_EQ(get(entry::hub_flags, hub_fl::third_overlay_open), 0);
    EXPECT_EQ(get(entry::hub_flags, hub_fl::notice), 0);
    EXPECT_EQ(get(hub_, hub::view_mode), 1u);
    EXPECT_EQ(get(hub_, hub::view_target), 77u);
}

// The board's opening sizes the UI area: the current UI entry's rectangle runs from the origin to
// the display's size times the UI scale, and is marked changed; another entry keeps its own.
TEST_F(TurnModeTest, OpeningTheBoardSizesTheCurrentUiEntryFromTheOrigin) {
    ui_entry_pages::start(ctx, 2, [&](u32 a, GuestFn f) { register_double(a, f); });
    gcall<entry::ui_current_entry_set>(ctx, 1u);
    entry::hub_ui_scale_x.set(0.5f);
    entry::hub_ui_scale_y.set(2.0f);
    const u32 first = entry::ui_entries.get(), current = first + ui_entry::size;
    const auto rect = [](u32 e) {
        std::vector<float> r;
        for (u32 k = 0; k < 4; ++k) r.push_back(rdf(e + ui_entry::rect + 4 * k));
        return r;
    };
    const std::vector<float> first_before = rect(first);
    gcall<entry::turn_hub_enter_map>(ctx, hub_);
    EXPECT_EQ(rect(current), (std::vector<float>{0.0f, 0.0f, 240.0f, 544.0f}));
    EXPECT_EQ(get(current, ui_entry::rect_changed), 1);
    EXPECT_EQ(rect(first), first_before);
    EXPECT_EQ(get(first, ui_entry::rect_changed), 0);
}

TEST_F(TurnModeTest, DestroyingTheBoardViewTwiceOnlyClearsThePointer) {
    gcall<entry::turn_hub_enter_map>(ctx, hub_);
    ASSERT_NE(get(hub_, hub::board_view), 0u);
    g_trace.clear();
    const u32 closing_before = get(entry::ui_closing_list, ui_closing::count);
    gcall<entry::board_view_destroy>(ctx, hub_);
    gcall<entry::board_view_destroy>(ctx, hub_);
    EXPECT_TRUE(g_trace.empty());
    // Stopped once: the overlay is given back, and joins the closing pages once.
    EXPECT_EQ(popup::state(), ui_object::CLOSING);
    EXPECT_EQ(get(entry::ui_closing_list, ui_closing::count), closing_before + 1);
    EXPECT_EQ(get(hub_, hub::board_view), 0u);
}

// ---- The phases --------------------------------------------------------------------------------
// The resume byte is the image's, which the front end sets when it continues a saved turn: set, the
// next entry resumes and clears it; where no rule finds it, entering a phase stops.
TEST_F(TurnModeTest, AResumedTurnResumesOnceThenEntersAgain) {
    put_word(COMPONENT, COMPONENT_TABLE);
    put_word(COMPONENT_TABLE + phase::ENTER.bytes, M_ENTER);
    put_word(COMPONENT_TABLE + phase::RESUME.bytes, M_RESUME);
    register_double(M_ENTER, [](CpuContext&, u32) { note("enter"); });
    register_double(M_RESUME, [](CpuContext&, u32) { note("resume"); });
    image_word_put(entry::phase_resume_flag, 1);
    gcall<entry::phase_enter>(ctx, COMPONENT);
    gcall<entry::phase_enter>(ctx, COMPONENT);
    EXPECT_EQ(g_trace, (Trace{"resume", "enter"}));
    EXPECT_EQ(entry::phase_resume_flag.get(), 0);
    image_data_unplace(entry::phase_resume_flag.data);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::phase_enter>(ctx, COMPONENT); }),
              "image data: phase_resume_flag is used, but where the game image keeps it is not known");
}

TEST_F(TurnModeTest, TheRefreshPhaseNeverRequestsOnTheUpdateThatRefreshes) {
    const u32 phase = hub_ + hub::refresh;
    set(entry::hub_input, hub_in::requested_phase, -1);
    // The refresh's last step puts back a saved mode entry whose options cost more than its
    // slot's chain value: the mark of a refresh.
    const u32 saved_entry = gcall<entry::mode_table_entry_get>(ctx, u32{entry::save_record}, 0u, 4u);
    ASSERT_NE(saved_entry, 0u);
    auto refreshed = [&] {
        const bool put_back = get(saved_entry, mode_set::total) != 0x7FFFFFFF;
        set(saved_entry, mode_set::total, 0x7FFFFFFF);
        return put_back;
    };
    refreshed();
    for (int round = 0; round < 2; ++round) {
        g_trace.clear();
        gcall_virtual(ctx, phase, phase::UPDATE);
        EXPECT_TRUE(refreshed()) << round;
        EXPECT_EQ(get(entry::hub_input, hub_in::requested_phase), -1) << round;
        g_trace.clear();
        gcall_virtual(ctx, phase, phase::UPDATE);
        EXPECT_FALSE(refreshed()) << round;
        EXPECT_EQ(g_trace, Trace{}) << round;
        EXPECT_EQ(get(entry::hub_input, hub_in::requested_phase), hub::PHASE_INCOME) << round;
        set(entry::hub_input, hub_in::requested_phase, -1);
    }
    // The switch's table covers the codes 0..11 only; 12, the restore's "no phase", has none, and
    // asking for it reads nothing of the image's table (whose place this test does not give).
    EXPECT_FALSE(phase_table_entry(12).has_value());
    EXPECT_FALSE(phase_table_entry(-1).has_value());
}
TEST_F(TurnModeTest, TheConsoleResetWaitsForTheCampaignAndTheActiveSwitchIsTheModesByte) {
    gcall<entry::team_managers_b_register_console>(ctx);
    struct Reset {
        u8 begun, usage;
        i32 phase_after;
    };
    for (const Reset r : {Reset{1, 0, 8}, Reset{0, 1, 8}, Reset{0, 0, 0}}) {
        set(hub_, hub::phase_code, 8);
        entry::turn_begun.set(r.begun);
        ctx.v0() = 0;
        gcall_addr(ctx, guest_entry_address(entry::turn_console_reset), u32{r.usage});
        EXPECT_EQ(ctx.v0(), 1u) << int(r.begun) << int(r.usage);
        EXPECT_EQ(get(hub_, hub::phase_code), r.phase_after) << int(r.begun) << int(r.usage);
    }
    entry::turn_begun.set(0);
    // The active item and the record select are the mode's own words, locked and explained.
    const auto var = [&](const char16_t* name) {
        const u32 at = turn_console_test::TEXTS + 0xF00;
        image_text_put(at, std::u16string(name));
        return console::find_variable(ctx, at);
    };
    const u32 active = var(u"Turn.Active"), select = var(u"Turn.Select");
    ASSERT_NE(active, 0u);
    ASSERT_NE(select, 0u);
    EXPECT_EQ(get(active, cvar::value), u32{entry::hub_active.addr});
    EXPECT_EQ(get(select, cvar::value), u32{entry::hub_table_select.addr});
    EXPECT_EQ(get(active, cvar::locked), 1);
    EXPECT_NE(get(select, cvar::help), 0u);
    const u32 last = var(u"Turn.Amount7");
    ASSERT_NE(last, 0u);
    EXPECT_EQ(u2f(get(last, cvar::maximum)), turn_console_test::AMOUNT_TOP_LAST);
    EXPECT_EQ(u2f(get(var(u"Turn.Amount6"), cvar::maximum)), turn_console_test::AMOUNT_TOP);
}

}  // namespace
}  // namespace teams_turn_mode_unit_test
