// The front end's scene slots over scene nodes of a test class (tests/frontend/scene_nodes.h) in
// the current handler tree: the main chain's hand-overs, the slots that restart only what stopped,
// the drawers, the timed scene's clock, the scenes that follow saved progress and the four scene
// commands, with the real stage normaliser. The saved game's stage is not built and stands in at its
// placeholder.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <map>
#include <tuple>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/frontend/console_lines.h"
#include "tests/frontend/scene_nodes.h"
#include "tests/frontend/stage_cases.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/ui/objects/ui_probe.h"

namespace frontend_scene_slots_unit_test {
namespace {
using Strings = std::vector<std::string>;
constexpr u32 A = 0xA1, B = 0xB2, C = 0xC3, DEFAULT = 0x2673DD1Bu, AMBIENT = 0xB5E903A3u;
constexpr u32 QUIET_A = 0x925CD929u, QUIET_B = 0x607C5024u, MENU = 0x07B1D0D0u;

Strings g_log;

class SceneSlotsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        scene_nodes::install([this](u32 a, GuestFn fn) { register_double(a, fn); }, g_log);
        stage_cases::put();
        put_float(entry::fe_scene_play_step.addr, 0.5f);
        put_float(entry::fe_scene_advance_step.addr, 0.25f);
        put_float(entry::fe_scene_timed_limit.addr, 2.0f);
        image_text_put(entry::fe_scene_timed_name, "fe_timed");
        image_text_put(entry::fe_scene_timed_stop_name, "fe_timed_end");
        image_text_put(entry::scene_choice_usage, "choice usage");
        image_text_put(entry::scene_menu_usage, "menu usage");
        image_text_put(entry::profile_reset_usage, "reset usage");
        u32 i = 0;
        for (const u32 key : {A, B, C, DEFAULT, AMBIENT}) nodes_[key] = scene_nodes::add(ctx, i++, key);
    }
    u32 node(u32 key) { return nodes_.at(key); }
    void play(u32 key) { wr8(node(key) + scene_nodes::RUNNING, 1); }
    void chain(u32 main, u32 pending, u32 queued) {
        entry::fe_scene_main_key.set(main);
        entry::fe_scene_main_pending.set(pending);
        entry::fe_scene_main_queued.set(queued);
    }
    std::vector<u32> chain() {
        return {entry::fe_scene_main_key.get(), entry::fe_scene_main_pending.get(), entry::fe_scene_main_queued.get()};
    }
    static std::string k(u32 key) { return scene_nodes::hex(key); }
    static u32 progress_word() { return entry::save_record + save_rec::value_table + 4 * rd32(entry::save_record + 52); }
    void console_ring() { console_lines::open(ctx); }
    static Strings printed() { return console_lines::take(); }
    std::map<u32, u32> nodes_;
};

TEST_F(SceneSlotsTest, TheFrameStepMovesTheMainChainOn) {
    struct Case {
        const char* name;
        u32 main, pending, queued;
        bool playing;
        std::vector<u32> after;
        Strings log;
    };
    const Case cases[] = {
        {"playing, a change waiting", A, B, C, true, {A, B, C}, {}},
        {"the pending key is the playing one", A, A, C, true, {A, C, 0}, {}},
        {"the queued key is the playing one", A, B, A, true, {A, 0, 0}, {}},
        {"finished: the pending scene plays", A, B, C, false, {B, C, 0}, {"start " + k(B), "update " + k(B) + " 0.25", "update " + k(B) + " 0.25"}},
        {"finished with nothing pending", A, 0, 0, false, {DEFAULT, 0, 0},
         {"start " + k(DEFAULT), "update " + k(DEFAULT) + " 0.5", "update " + k(DEFAULT) + " 0.5"}},
        {"an empty chain plays the default", 0, 0, 0, false, {DEFAULT, 0, 0},
         {"start " + k(DEFAULT), "update " + k(DEFAULT) + " 0.5", "update " + k(DEFAULT) + " 0.5"}},
        {"a main key whose scene has gone stays", 0x5555, B, 0, true, {0x5555, B, 0}, {}},
    };
    play(AMBIENT);  // the ambient scene plays already
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const u32 key : {A, B, C, DEFAULT}) wr8(node(key) + scene_nodes::RUNNING, 0);
        if (c.playing) play(A);
        chain(c.main, c.pending, c.queued);
        g_log.clear();
        gcall<entry::fe_scene_frame_update>(ctx);
        if (c.name == std::string("finished with nothing pending")) {
            // The advance empties the slot; the next step plays the default scene.
            EXPECT_EQ(chain(), (std::vector<u32>{0, 0, 0}));
            EXPECT_TRUE(g_log.empty());
            gcall<entry::fe_scene_frame_update>(ctx);
        }
        EXPECT_EQ(chain(), c.after);
        EXPECT_EQ(g_log, c.log);
    }
}

TEST_F(SceneSlotsTest, PlayingWhileAChangeWaitsReplacesOnlyTheWaitingPair) {
    play(A);
    chain(A, B, 0);
    gcall<entry::fe_scene_main_play>(ctx, C, DEFAULT);
    EXPECT_EQ(chain(), (std::vector<u32>{A, C, DEFAULT}));
    EXPECT_TRUE(g_log.empty()) << "the playing scene goes on";
    // With nothing waiting the playing scene stops and the new one starts, its follower waiting.
    chain(A, 0, B);
    gcall<entry::fe_scene_main_play>(ctx, C, B);
    EXPECT_EQ(chain(), (std::vector<u32>{C, B, 0}));
    EXPECT_EQ(g_log, (Strings{"stop " + k(A), "start " + k(C), "update " + k(C) + " 0.5", "update " + k(C) + " 0.5"}));
    EXPECT_EQ(rd8(node(C) + scene_nodes::AUTO_UPDATE), 1);
    // Stopping leaves the waiting keys.
    g_log.clear();
    gcall<entry::fe_scene_main_stop>(ctx);
    EXPECT_EQ(chain(), (std::vector<u32>{0, B, 0}));
    EXPECT_EQ(g_log, (Strings{"stop " + k(C)}));
}

TEST_F(SceneSlotsTest, SingleSlotsRestartOnlyWhatStopped) {
    struct Case {
        const char* name;
        u32 held, key;
        bool playing;
        u32 after;
        Strings log;
    };
    const Case cases[] = {
        {"the same key, playing", A, A, true, A, {}},
        {"the same key, stopped", A, A, false, A, {"start " + k(A)}},
        {"a new key", A, B, true, B, {"stop " + k(A), "start " + k(B)}},
        {"a key without a scene", A, 0x5555, true, 0, {"stop " + k(A)}},
    };
    struct Slot {
        const char* name;
        GuestVar<u32> key;
        u32 start;
    };
    for (const Slot& s : {Slot{"progress", entry::fe_scene_progress_key, guest_entry_address(entry::fe_scene_progress_start)},
                          Slot{"stage", entry::fe_scene_stage_key, guest_entry_address(entry::fe_scene_stage_start)}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(s.name) + ": " + c.name);
            wr8(node(A) + scene_nodes::RUNNING, c.playing ? 1 : 0);
            wr8(node(B) + scene_nodes::RUNNING, 0);
            s.key.set(c.held);
            g_log.clear();
            gcall_addr(ctx, s.start, c.key);
            EXPECT_EQ(s.key.get(), c.after);
            EXPECT_EQ(g_log, c.log);
        }
    }
    // The ambient slot starts its scene even while it plays.
    play(AMBIENT);
    entry::fe_scene_ambient_key.set(AMBIENT);
    g_log.clear();
    gcall<entry::fe_scene_ambient_start>(ctx, AMBIENT);
    EXPECT_EQ(g_log, (Strings{"stop " + k(AMBIENT), "start " + k(AMBIENT)}));
    EXPECT_EQ(entry::fe_scene_ambient_key.get(), AMBIENT);
}

TEST_F(SceneSlotsTest, TheAmbientSceneComesBackExceptOnTwoScreens) {
    play(DEFAULT);
    entry::fe_scene_main_key.set(DEFAULT);
    ui_probe::start_queue(ctx);
    gcall<entry::ui_entries_create>(ctx);
    struct Case {
        u32 screen;  // the current screen's id, 0 for none
        bool playing;
        bool started;
    };
    const Case cases[] = {{0, false, true}, {0x1234, false, true}, {QUIET_A, false, false}, {QUIET_B, false, false}, {0x1234, true, false}};
    u32 n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        if (c.screen != 0) {
            ui_probe::object(ctx, 0x7000 + n, c.screen);
            gcall<entry::ui_entry_screen_set>(ctx, 0x7000 + n++);
        }
        wr8(node(AMBIENT) + scene_nodes::RUNNING, c.playing ? 1 : 0);
        g_log.clear();
        gcall<entry::fe_scene_frame_update>(ctx);
        EXPECT_EQ(g_log, c.started ? Strings{"start " + k(AMBIENT)} : Strings{});
    }
    gcall<entry::ui_entries_destroy>(ctx);
    ui_probe::stop_queue(ctx);
}

TEST_F(SceneSlotsTest, DrawersSkipScenesAtTheirEnd) {
    entry::fe_scene_stage_key.set(A);
    entry::fe_scene_progress_key.set(B);
    entry::fe_scene_main_key.set(C);
    entry::fe_scene_ambient_key.set(0);
    struct Case {
        float end, time;
        bool drawn;
    };
    for (const Case& c : {Case{0.0f, 3.0f, true}, Case{-0.0f, 0.0f, true}, Case{3.0f, 1.0f, true}, Case{3.0f, 3.0f, false}}) {
        SCOPED_TRACE(c.end);
        for (const u32 key : {A, B, C}) {
            wrf(node(key) + scene_nodes::END_TIME, c.end);
            wrf(node(key) + scene_nodes::TIME, c.time);
        }
        g_log.clear();
        gcall<entry::fe_scene_ambient_draw>(ctx);
        gcall<entry::fe_scene_stage_draw>(ctx);
        gcall<entry::fe_scene_progress_draw>(ctx);
        gcall<entry::fe_scene_main_draw>(ctx);
        const Strings drawn = {"draw " + k(A), "draw " + k(B), "draw " + k(C)};
        EXPECT_EQ(g_log, c.drawn ? drawn : Strings{});
    }
    // The ambient drawer leaves key 0 alone; the others look it up like any key.
    const u32 zero = scene_nodes::add(ctx, 9, 0u);
    (void)zero;
    entry::fe_scene_stage_key.set(0);
    g_log.clear();
    gcall<entry::fe_scene_ambient_draw>(ctx);
    gcall<entry::fe_scene_stage_draw>(ctx);
    EXPECT_EQ(g_log, (Strings{"draw 00000000"}));
}

TEST_F(SceneSlotsTest, TheTimedSceneStopsOnEveryFramePastItsLimit) {
    const u32 timed = gcall<entry::hash_path>(ctx, entry::fe_scene_timed_name);
    const u32 ending = gcall<entry::hash_path>(ctx, entry::fe_scene_timed_stop_name);
    scene_nodes::add(ctx, 10, timed);
    const u32 end_node = scene_nodes::add(ctx, 11, ending);
    wr8(end_node + scene_nodes::RUNNING, 1);
    entry::fe_scene_timed_clock.set(5.0f);
    gcall<entry::fe_scene_timed_start>(ctx);
    EXPECT_EQ(g_log, (Strings{"stop " + k(ending), "start " + k(timed)}));
    EXPECT_EQ(entry::fe_scene_timed_clock.get(), 0.0f);
    entry::game_delta.set(1.0f);
    const Strings per_frame[] = {{"draw " + k(timed)}, {}, {}};
    for (const Strings& want : per_frame) {
        wr8(end_node + scene_nodes::RUNNING, 1);  // it plays again each frame: each frame stops it
        g_log.clear();
        gcall<entry::fe_scene_timed_draw>(ctx);
        Strings expected = want;
        if (want.empty()) expected = {"stop " + k(ending)};
        EXPECT_EQ(g_log, expected);
    }
    EXPECT_EQ(entry::fe_scene_timed_clock.get(), 3.0f) << "the clock goes on past the limit";
}

TEST_F(SceneSlotsTest, SavedProgressPicksTheProgressAndStageScenes) {
    // The stage is the one before the progress; at progress 12 that stage is 11, the normaliser's
    // own selector for the same stage.
    struct Case {
        u32 progress, scene, stage_key;
    };
    const Case cases[] = {{0, 0xC95EE5CCu, 0xE9872EB9u}, {4, 0xC95EE5CCu, 0xCE3D38DDu},  {5, 0xC95EE5CDu, 0xBDB03EC6u},
                          {8, 0xC95EE5CDu, 0x05C2CBFEu}, {9, 0xC95EE5CEu, 0xAD002B05u}, {12, 0xC95EE5CEu, 0x4089E6DDu},
                          {0x80000000u, 0xC95EE5CEu, 0}};  // past every stage: none is picked
    u32 i = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        scene_nodes::add(ctx, i++, c.scene);
        if (c.stage_key != 0) scene_nodes::add(ctx, i++, c.stage_key);
        // Offline, the session value the save record holds selects the progress word.
        put_word(progress_word(), c.progress);
        entry::fe_scene_stage_key.set(0);
        gcall<entry::fe_scene_pick_by_progress>(ctx);
        EXPECT_EQ(entry::fe_scene_progress_key.get(), c.scene);
        EXPECT_EQ(entry::fe_scene_stage_key.get(), c.stage_key);
    }
}

TEST_F(SceneSlotsTest, TheSceneCommands) {
    console_ring();
    // The saved game, not built here, holds stage 12 (counted from 1). A real run: resume_state_read
    // logs once and goes on with 0 here, as if there were no saved data.
    stand_in_placeholder("resume_state_read", [](CpuContext& c, u32) { wr32(c.a0(), 12u), c.v0() = 1; });
    scene_nodes::add(ctx, 20, 0x4089E6DDu);
    put_word(progress_word(), 12);
    // The stage command: either flag prints its usage; a stage past 11 does nothing. The two
    // selectors name the stage before the progress (11) and the saved game's stage (12), both the
    // last one here.
    const struct {
        u32 value, no_arg, help;
        const char* usage;
        u32 stage_key;
    } choices[] = {{11, 0, 0, nullptr, 0x4089E6DDu}, {12, 0, 0, nullptr, 0x4089E6DDu}, {0xFFFFFFFFu, 0, 0, nullptr, 0}, {11, 1, 0, "choice usage", 0},
                   {11, 0, 1, "choice usage", 0}};
    for (const auto& c : choices) {
        SCOPED_TRACE(c.value);
        entry::fe_scene_stage_key.set(0);
        EXPECT_EQ(gcall<entry::cmd_scene_choice>(ctx, c.value, c.no_arg, c.help), 1u);
        EXPECT_EQ(entry::fe_scene_stage_key.get(), c.stage_key);
        EXPECT_EQ(printed(), c.usage ? Strings{c.usage} : Strings{});
    }
    // The flag command stores its value only without either flag, and prints nothing.
    for (const auto& [value, no_arg, help, after] : {std::tuple{5u, 0u, 0u, 5}, std::tuple{7u, 1u, 0u, 5}, std::tuple{8u, 0u, 1u, 5}}) {
        EXPECT_EQ(gcall<entry::cmd_frontend_flag_a_set>(ctx, value, no_arg, help), 1u);
        EXPECT_EQ(entry::fe_flag_a.get(), after);
    }
    EXPECT_TRUE(printed().empty());
    // The scene menu opens its page and notes it; with the help flag only the usage is printed.
    ui_probe::start_queue(ctx);
    gcall<entry::ui_entries_create>(ctx);
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    ui_open_probe::page(ctx, MENU);
    EXPECT_EQ(gcall<entry::cmd_open_scene_menu>(ctx, 1u), 1u);
    EXPECT_EQ(printed(), Strings{"menu usage"});
    EXPECT_EQ(entry::fe_scene_menu_opened.get(), 0);
    EXPECT_EQ(gcall<entry::cmd_open_scene_menu>(ctx, 0u), 1u);
    EXPECT_EQ(entry::fe_scene_menu_opened.get(), 1);
    EXPECT_EQ(ui_open_probe::opened(ctx), std::vector<u32>{MENU});
    gcall<entry::ui_entries_destroy>(ctx);
    ui_probe::stop_queue(ctx);
}

}  // namespace
}  // namespace frontend_scene_slots_unit_test
