// The stage games' commands on the real session words, rotation, record sequence, save record,
// console and scene slots (over the scene nodes of tests/frontend/scene_nodes.h); the game-flow
// routines that are not built yet (the saved game's stage, a map's counter index) stand in at
// their placeholders.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/profile/entries.h"
#include "game/frontend/profile/stages.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/registry_file.h"
#include "tests/flow/sequence_walk.h"
#include "tests/frontend/scene_nodes.h"
#include "tests/session/admin_fixture.h"
#include "tests/ui/objects/ui_probe.h"

namespace frontend_stages_unit_test {
namespace {
using Lines = std::vector<std::string>;
constexpr u32 STAGES = 10;
constexpr u32 SEQUENCE_TYPE = 0x06219B84u, SEQUENCE_KEY = 0xF7A90110u;  // the stage order's definition
constexpr u32 NO_STAGE = 0xDEAD0000u;           // the sequence start before any stage is picked

std::vector<std::string> g_scenes;          // what the scene nodes did
bool g_saved = false;                       // whether the saved game has data
i32 g_saved_stage = 0;

class StagesTest : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        gcall<entry::ui_entries_create>(ctx);
        g_scenes.clear();
        g_saved = false;
        add_map("stage1", "Stage One");
        // The stage order as the registry holds it: every numbered entry names the one map, so a
        // stage's rotation is never empty. The entries are named and visited by the real walk.
        sequence_walk::put([this](u32 at, GuestFn fn) { register_double(at, fn); });
        flow_registry::RegistryFile f;
        f.start(1).type(SEQUENCE_TYPE, 1).entry(SEQUENCE_KEY, STAGES);
        for (u32 i = 1; i <= STAGES; ++i)
            f.int_prop(gcall<entry::hash_path>(ctx, text8("level2_" + std::to_string(i))), gcall<entry::hash_path>(ctx, text8("stage1")));
        flow_registry::load(ctx, f);
        // A real run: where fe_stage_continue gives way to the image's code at start-up,
        // resume_state_read is not reached from it; else it logs once and goes on with 0 here: no
        // saved game.
        stand_in_placeholder("resume_state_read", [](CpuContext& c, u32) {
            if (g_saved) wr32(c.a0(), (u32)g_saved_stage);
            c.v0() = g_saved ? 1u : 0u;
        });
        // The scene slots run for real over test scene nodes: the one navigation plays from an
        // empty chain, and the timed scene.
        scene_nodes::install([this](u32 a, GuestFn fn) { register_double(a, fn); }, g_scenes);
        put_float(entry::fe_scene_play_step.addr, 0.5f);
        image_text_put(entry::fe_scene_timed_name, "fe_timed");
        image_text_put(entry::fe_scene_timed_stop_name, "fe_timed_end");
        scene_nodes::add(ctx, 0, 0xB41A0BD7u);
        scene_nodes::add(ctx, 1, timed_key());
        image_text_put(entry::fe_answer_no, std::string("no"));
        image_text_put(entry::fe_answer_yes, std::string("yes"));
        entry::cfg_sequence_length.set(STAGES);
        entry::net_session_networked.set(0);
        set(u32{entry::save_record}, save_rec::session_value_local, 1);  // the profile's slot
        printed();
    }
    void TearDown() override {
        gcall<entry::ui_entries_destroy>(ctx);
        AdminFixture::TearDown();
    }
    u32 run(const GuestEntry& e, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0) { return gcall_addr(ctx, guest_entry_address(e), a0, a1, a2); }
    static u32 progress_at(u32 k) { return entry::save_record + save_rec::value_table + 4 * k; }
    void progress(u32 p) { wr32(progress_at(1), p); }
    void fresh_session() {
        entry::session_game_type.set(0);
        entry::session_mode.set(0);
        entry::frontend_leave.set(0);
        entry::remote_start_flag.set(0);
        entry::session_server_flag.set(0);
        entry::networked_switch.set(1);
        entry::rotation_count.set(0);
        entry::cfg_sequence_start.set(NO_STAGE);
    }
    // The stage the record sequence was last started from, none when no stage was picked.
    static std::vector<u32> stages() {
        const u32 s = entry::cfg_sequence_start.get();
        return s == NO_STAGE ? std::vector<u32>{} : std::vector<u32>{s};
    }
    u32 timed_key() { return gcall<entry::hash_path>(ctx, entry::fe_scene_timed_name); }
    // The main chain: playing, pending, queued.
    static std::vector<u32> chain() {
        return {entry::fe_scene_main_key.get(), entry::fe_scene_main_pending.get(), entry::fe_scene_main_queued.get()};
    }
    bool started() { return entry::session_game_type.get() == 5 && entry::frontend_leave.get() == 1 && entry::session_mode.get() == 3; }
};

TEST_F(StagesTest, AStageStartsUpToTheProgressReached) {
    struct Case {
        u32 progress, stage;
        bool starts;
    };
    for (const Case& c : {Case{0, 1, true}, Case{0, 2, false}, Case{3, 3, true}, Case{3, 4, false}, Case{9, 9, true}}) {
        fresh_session();
        progress(c.progress);
        EXPECT_EQ(run(entry::fe_stage_start, c.stage), 1u);
        SCOPED_TRACE(testing::Message() << c.progress << " " << c.stage);
        EXPECT_EQ(started(), c.starts);
        EXPECT_EQ(stages(), c.starts ? std::vector<u32>{c.stage} : std::vector<u32>{});
        if (!c.starts) continue;
        EXPECT_EQ(entry::session_server_flag.get(), 1u);
        EXPECT_EQ(entry::networked_switch.get(), 0u);
        EXPECT_EQ(entry::cfg_name_flag.get(), c.stage > 8 ? 1u : 0u);
    }
}

TEST_F(StagesTest, NewResumeAndContinue) {
    // A new game only on a fresh profile, from stage 0.
    fresh_session();
    progress(2);
    run(entry::fe_stage_new);
    EXPECT_FALSE(started());
    progress(0);
    run(entry::fe_stage_new);
    EXPECT_TRUE(started());
    EXPECT_EQ(stages(), std::vector<u32>{0});
    // Resuming needs the profile's saved game.
    fresh_session();
    run(entry::fe_stage_resume);
    EXPECT_FALSE(started());
    wr8(entry::save_record + save_rec::buffer, 1);
    run(entry::fe_stage_resume);
    EXPECT_TRUE(started());
    EXPECT_EQ(entry::remote_start_flag.get(), 1u);
    EXPECT_EQ(stages(), std::vector<u32>{}) << "a resumed game keeps its own stage";
    // Continuing resumes the saved stage when it is the one reached, else starts the reached one.
    struct Case {
        bool saved;
        i32 saved_stage;
        u32 progress, result;
        bool resumes;
        std::vector<u32> stages;
    };
    const Case cases[] = {
        {true, 4, 4, 1, true, {}}, {true, 1, 0, 1, true, {}}, {true, 2, 4, 1, false, {4}},
        {true, 2, 0, 0, false, {}}, {false, 4, 4, 0, false, {}}, {true, 2, STAGES, 0, false, {}},
    };
    for (const Case& c : cases) {
        fresh_session();
        g_saved = c.saved;
        g_saved_stage = c.saved_stage;
        progress(c.progress);
        SCOPED_TRACE(testing::Message() << c.saved << " " << c.saved_stage << " " << c.progress);
        EXPECT_EQ(run(entry::fe_stage_continue), c.result);
        EXPECT_EQ(entry::remote_start_flag.get(), c.resumes ? 1u : 0u);
        EXPECT_EQ(stages(), c.stages);
    }
}

TEST_F(StagesTest, StageNumbersNormalise) {
    struct Case {
        i32 number;
        u32 progress;
        bool saved;
        i32 saved_stage, result;
    };
    const Case cases[] = {
        {11, 4, false, 0, 3}, {11, 0, true, 5, 0}, {11, 13, true, 5, 4},  {11, 13, false, 0, 0},
        {12, 0, true, 5, 4},  {12, 0, true, 0, 0}, {12, 0, false, 0, 0}, {7, 3, true, 5, 7},
    };
    constexpr u32 AT = admin_test::TEXTS + 0x800;
    for (const Case& c : cases) {
        progress(c.progress);
        g_saved = c.saved;
        g_saved_stage = c.saved_stage;
        wr32(AT, (u32)c.number);
        gcall<entry::fe_stage_number_normalise>(ctx, AT);
        EXPECT_EQ((i32)rd32(AT), c.result) << c.number << " " << c.progress << " " << c.saved;
    }
}

TEST_F(StagesTest, UnlockingEveryStageFillsEverySlot) {
    set(u32{entry::save_record}, save_rec::dirty, u8{0});
    for (u32 k = 0; k < 3; ++k) wr32(progress_at(k), STAGES - 1);
    run(entry::fe_stages_unlock_all);
    EXPECT_EQ(get(u32{entry::save_record}, save_rec::dirty), 0u) << "nothing changed";
    wr32(progress_at(2), 1);
    run(entry::fe_stages_unlock_all);
    EXPECT_EQ(get(u32{entry::save_record}, save_rec::dirty), 1u);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(rd32(progress_at(k)), STAGES - 1) << k;
}

TEST_F(StagesTest, NavigationPlaysTheSceneOfTheDirection) {
    // While a change waits (the pending scene is the current one) a played pair only replaces the
    // waiting pair; from an empty chain the pair's scene starts at once.
    const std::string timed = "start " + scene_nodes::hex(timed_key());
    const std::string b41 = scene_nodes::hex(0xB41A0BD7u);
    struct Case {
        u32 current, fallback, direction;
        std::vector<u32> after;  // the main chain afterwards
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {0x3F8D3DA3u, 0, 2, {0, 0x8E251BA7u, 0xADF0E21Bu}, {}},
        {0x3F8D3DA3u, 0, 3, {0, 0x3F8D3DA3u, 0}, {}},
        {0, 0xE1AB6AF1u, 4, {0xB41A0BD7u, 0x3F8D3DA3u, 0}, {"start " + b41, "update " + b41 + " 0.5", "update " + b41 + " 0.5"}},
        {0x104F9924u, 0, 1, {0, 0x104F9924u, 0}, {}},
        {0x104F9924u, 0, 3, {0, 0xE4A95652u, 0x1E12D76Du}, {}},
        {0xE4A95652u, 0, 1, {0, 0xA46C4E12u, 0x2673DD1Bu}, {}},
        {0x12345678u, 0, 1, {0, 0x12345678u, 0}, {}},
        {0x3F8D3DA3u, 0, 5, {0, 0x3F8D3DA3u, 0}, {}},
        {0x3F8D3DA3u, 0, 0, {0, 0xDF20C89Fu, 0x2673DD1Bu}, {timed}},  // the timed scene, then the pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.current << " " << c.direction);
        for (u32 i = 0; i < 2; ++i) wr8(scene_nodes::NODES + scene_nodes::NODE_SIZE * i + scene_nodes::RUNNING, 0);
        g_scenes.clear();
        entry::fe_scene_main_pending.set(c.current);
        entry::fe_scene_main_key.set(c.fallback);
        entry::fe_scene_main_queued.set(0);
        EXPECT_EQ(run(entry::fe_screen_navigate, c.direction), 1u);
        EXPECT_EQ(chain(), c.after);
        EXPECT_EQ(g_scenes, c.log);
    }
}

TEST_F(StagesTest, PlayedMapQueryAndResumeSlot) {
    // Without the image's map list the key is 0; a map record under it answers by the wins of
    // the profile's per-map statistics entry that holds the record's key.
    const u32 played = 0x0AAAu;
    struct Case {
        bool record;
        u32 index;  // the entry holding the record's key, 27: none
        i32 counter;
        const char* answer;
    };
    const Case cases[] = {
        {false, 0, 1, "no"}, {true, 3, 2, "yes"}, {true, 3, 0, "no"}, {true, 26, 1, "yes"},
        {true, 27, 1, "no"},  // no entry holds the key: nothing is read past the table
    };
    constexpr u32 STATS_ENTRIES = 116 + 72;  // the per-map entries: key, wins, best
    for (const Case& c : cases) {
        if (c.record) {
            const u32 r = gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, 0u, 0u, 0u);
            wr32(r, text8("unnamed"));
            wr32(r + 32, played);
        }
        for (u32 i = 0; i < 27; ++i) {
            wr32(entry::save_record + STATS_ENTRIES + 12 * i, 0x5000u + i);
            wr32(entry::save_record + STATS_ENTRIES + 12 * i + 4, 1);  // every other map was played
        }
        if (c.index < 27) {
            wr32(entry::save_record + STATS_ENTRIES + 12 * c.index, played);
            wr32(entry::save_record + STATS_ENTRIES + 12 * c.index + 4, (u32)c.counter);
        }
        EXPECT_EQ(run(entry::fe_map_played_query, 0), 1u);
        EXPECT_EQ(printed(), Lines{c.answer}) << c.index;
    }
    // The resume slot: none without the record, 7 when marked, else nothing found without the
    // image's map list.
    entry::fe_resume_slot.set(3);
    run(entry::fe_resume_slot_from_save);
    EXPECT_EQ(entry::fe_resume_slot.get(), 0);
    wr8(entry::save_record + 3344, 1);
    wr8(entry::save_record + 3364, 1);
    run(entry::fe_resume_slot_from_save);
    EXPECT_EQ(entry::fe_resume_slot.get(), 7);
    wr8(entry::save_record + 3364, 0);
    run(entry::fe_resume_slot_from_save);
    EXPECT_EQ(entry::fe_resume_slot.get(), 0);
    run(entry::fe_resume_slot_set, 5);
    EXPECT_EQ(entry::fe_resume_slot.get(), 5);
    // The front end's question: the forced table answers the first text.
    for (const auto& [forced, answer] : {std::pair<u8, const char*>{1, "no"}, {0, "yes"}}) {
        entry::default_table_forced.set(forced);
        run(entry::fe_frontend_active_query);
        EXPECT_EQ(printed(), Lines{answer});
    }
}
TEST_F(StagesTest, FocusMovesTheSceneAndCopiesTheProgress) {
    progress(4);
    entry::session_value_result.set(0);
    entry::fe_scene_main_pending.set(0xADF0E21Bu);
    EXPECT_EQ(run(entry::fe_stage_focus), 1u);
    EXPECT_EQ(chain(), (std::vector<u32>{0, 0xB41A0BD7u, 0x3F8D3DA3u}));
    EXPECT_EQ(entry::session_value_result.get(), 4u);
    // With the usage flag nothing happens.
    entry::fe_scene_main_pending.set(0xADF0E21Bu);
    entry::fe_scene_main_queued.set(0);
    run(entry::fe_stage_focus, 1);
    EXPECT_EQ(chain(), (std::vector<u32>{0, 0xADF0E21Bu, 0}));
}

TEST_F(StagesTest, TheValueTextNeedsACurrentScreen) {
    EXPECT_EQ(run(entry::fe_screen_value_text), 0u);
    const u32 screen = ui_probe::object(ctx, 0x7777u, 70);
    // The screen's class table as the image holds it, as far as the child search reaches it.
    constexpr u32 TABLE = admin_test::TEXTS + 0xA00;
    image_table_put(TABLE + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
    set(screen, widget::vtable, TABLE);
    gcall<entry::ui_entry_screen_set>(ctx, 0x7777u);
    // The screen holds no child with the value's key: its selection stays as it was.
    EXPECT_EQ(run(entry::fe_screen_value_text), 1u);
    EXPECT_EQ(get(screen, ui_object::default_focus_id), 0);
}
TEST_F(StagesTest, DateTextShowAgainAndNamedResource) {
    static std::vector<u32> s_calls;
    static float s_value = 0.0f;
    s_calls.clear();
    // A real run: where fe_value_describe, fe_screen_word_apply and fe_resource_load_by_name give way
    // to the image's code at start-up, the three below are not reached from them; else
    // stage_date_text, ui_screen_show and named_resource_load log once and go on with 0 here.
    stand_in_placeholder("stage_date_text", [](CpuContext& c, u32) {
        s_calls.push_back(c.a0());
        c.v0() = admin_test::TEXTS + 0xC00;
    });
    stand_in_placeholder("ui_screen_show", [](CpuContext& c, u32) { s_calls.push_back(c.a0()); });
    stand_in_placeholder("named_resource_load", [](CpuContext& c, u32) {
        s_calls.push_back(c.a0());
        s_calls.push_back(c.a1());
        s_value = c.getf(12);
    });
    admin_test::put_wide(admin_test::TEXTS + 0xC00, "2008-01-05");
    image_text_put(entry::fe_value_describe_format, std::u16string(u"%s/%d"));
    image_table_put(entry::fe_value_describe_word.addr, {42});
    image_table_put(entry::fe_resource_load_value.addr, {f2u(0.5f)});
    EXPECT_EQ(run(entry::fe_value_describe, 4), 1u);
    EXPECT_EQ(printed(), Lines{"2008-01-05/42"});
    run(entry::fe_screen_word_apply);
    entry::movie_trigger_byte.set(1);
    const u32 name = text8("level");
    run(entry::fe_resource_load_by_name, name);
    EXPECT_EQ(s_calls, (std::vector<u32>{4, 0, name, 1}));  // no current screen: its word is 0
    EXPECT_EQ(s_value, 0.5f);
}
}  // namespace
}  // namespace frontend_stages_unit_test
