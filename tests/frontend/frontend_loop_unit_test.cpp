// The front end's frame, drawing and exit as the game flow runs them, on the real services of
// the tree and the real scene slots (over scene nodes of a test class, tests/frontend/scene_nodes.h);
// the network close and the handler trees' release are not built yet and are watched at their
// entries. The online board is real: a board in its retry pause shows by its state word that the
// frame stepped it.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/frontend_state.h"
#include "game/frontend/online_board/entries.h"
#include "game/frontend/online_board/online_board.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/frontend/scene_nodes.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_open_probe.h"

namespace frontend_loop_unit_test {
namespace {
constexpr u32 NODE_FREE = 0x08900E90u;  // a free routine the object list may name, watched
constexpr u32 MODE_READY = 2, MODE_IDLE = 0, MODE_LOST = 5;
constexpr u32 UNTOUCHED = 0x55;
constexpr u32 MAIN_DEFAULT = 0x2673DD1Bu;  // the main scene an empty chain plays
constexpr u32 BOARD_PAUSED = 6;  // the board's retry pause

using Strings = std::vector<std::string>;
Strings g_log;
std::vector<u32> g_values;  // the objects in the list, to see when each is freed

// The placeholder `name` notes its name in the log when it runs and answers 0. A real run: where
// fe_handler_trees_release gives way to the image's code at start-up, handler_tree_walk_release (the
// one watched here) is not reached; else it logs once and goes on with 0.
#define WATCH(name) stand_in_placeholder(#name, [](CpuContext& c, u32) { g_log.push_back(#name), c.v0() = 0; })

class FrontendLoopTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // A routine not built yet that these paths reach: stood in at its entry, answering 0.
        stand_in_placeholder("net_close_connections", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        use_real_heap();
        g_log.clear();
        g_values.clear();
        // A real run: where fe_handler_trees_release gives way to the image's code at start-up,
        // handler_tree_walk_release is not reached; else it logs once and goes on with 0 here.
        stand_in_placeholder("handler_tree_walk_release", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        scene_nodes::install([this](u32 a, GuestFn fn) { register_double(a, fn); }, g_log);
        // A board waiting out its retry pause (the image's pause long enough for every test).
        image_table_put(entry::online_board_retry_pause.addr, {f2u(1000.0f)});
        const u32 b = gcall<entry::cxx_operator_new>(ctx, board::size);
        gcall<entry::online_board_init>(ctx, b);
        gcall<entry::online_board_state_set>(ctx, b, BOARD_PAUSED);
        entry::online_board_pointer.set(b);
        register_double(NODE_FREE, [](CpuContext& c, u32) {
            const std::vector<u32> live = heap_live_blocks();
            u32 still = 0;
            for (const u32 v : g_values) still += std::count(live.begin(), live.end(), v) != 0 ? 1u : 0u;
            g_log.push_back("node freed, objects left " + std::to_string(still));
            gcall<entry::cxx_operator_delete>(c, c.a0());
        });
        // What the image holds and the UI's frame and the render state's draw mode read.
        image_table_put(entry::draw_mode_cases, {static_cast<u32>(gfx_set_draw_mode_label::at_0894CD7C)});
        gcall<entry::fe_state_static_init_ctor>(ctx);
        gcall<entry::ui_entries_create>(ctx);
        gcall<entry::ui_event_queue_init>(ctx);
    }
    void TearDown() override {
        gcall<entry::cxx_operator_delete>(ctx, entry::online_board_pointer.get());
        entry::online_board_pointer.set(0);
        gcall<entry::ui_event_queue_shutdown>(ctx);
        gcall<entry::ui_entries_destroy>(ctx);
        GuestFixture::TearDown();
    }
    // A network that is up, a finished attempt, no ad hoc link, and the online service's status.
    void link(u32 mode, u32 conn, u8 finished, u32 status) {
        entry::net_connection_state.set(mode);
        entry::net_conn_word.set(conn);
        entry::attempt_finished.set(finished);
        entry::net_handle_word.set(0xFFFFFFFFu);  // signed out: the status is the last error
        entry::presence_error.set(status);
        entry::net_step_word.set(UNTOUCHED);
    }
    bool logged(const std::string& s) { return std::find(g_log.begin(), g_log.end(), s) != g_log.end(); }
    // Playing scenes in the ambient, stage, progress and main slots (keys A1 to A4) and the timed
    // scene under its image name, its clock well below the image's limit.
    void scenes_playing() {
        const u32 keys[] = {0xA1, 0xA2, 0xA3, 0xA4};
        image_text_put(entry::fe_scene_timed_name, "fe_timed");
        timed_key_ = gcall<entry::hash_path>(ctx, entry::fe_scene_timed_name);
        for (u32 i = 0; i < 4; ++i) wr8(scene_nodes::add(ctx, i, keys[i]) + scene_nodes::RUNNING, 1);
        scene_nodes::add(ctx, 4, timed_key_);
        entry::fe_scene_ambient_key.set(0xA1);
        entry::fe_scene_stage_key.set(0xA2);
        entry::fe_scene_progress_key.set(0xA3);
        entry::fe_scene_main_key.set(0xA4);
        put_float(entry::fe_scene_timed_limit.addr, 10.0f);
        entry::game_delta.set(0.0f);
    }
    u32 timed_key_ = 0;
};

TEST_F(FrontendLoopTest, TheFrameAnswersTheLeaveByte) {
    for (const u8 leave : {u8{0}, u8{1}, u8{0xFF}}) {
        entry::frontend_leave.set(leave);
        EXPECT_EQ(gcall<entry::frontend_frame_update>(ctx), u32{leave});
        EXPECT_EQ(entry::frontend_leave.get(), leave);
    }
}

TEST_F(FrontendLoopTest, ALostLinkLeavesItsReasonAndStopsTheSearch) {
    // The system calls the real take-down of the network makes (the online service's shutdown
    // raises its thread's priority; the access point and the network library are closed).
    for (const char* f : {"sceKernelChangeThreadPriority", "sceNetApctlDelHandler", "sceNetApctlTerm", "sceNetResolverTerm",
                          "sceNetInetTerm", "sceNetTerm"})
        import_double(f, [](CpuContext& c) { c.v0() = 0; });
    const struct {
        const char* name;
        u32 mode, conn;
        u8 finished;
        u32 status, reason;
    } cases[] = {
        {"dropped", MODE_READY, 0, 1, 6, 17},
        {"signed out", MODE_READY, 0, 1, 5, 102},
        {"another status", MODE_READY, 0, 1, 4, UNTOUCHED},
        {"no finished attempt", MODE_READY, 0, 0, 6, UNTOUCHED},
        {"an ad hoc link", MODE_READY, 1, 1, 6, UNTOUCHED},
        {"the network down", MODE_IDLE, 0, 1, 6, UNTOUCHED},
    };
    for (const auto& c : cases) {
        link(c.mode, c.conn, c.finished, c.status);
        g_log.clear();
        entry::online_board_state_mirror.set(0);
        gcall<entry::frontend_frame_update>(ctx);
        EXPECT_EQ(entry::net_step_word.get(), c.reason) << c.name;
        // With a reason the ready network is taken down: its mode word goes to 5 (link lost).
        EXPECT_EQ(entry::net_connection_state.get(), c.reason != UNTOUCHED ? MODE_LOST : c.mode) << c.name;
        EXPECT_EQ(entry::online_board_state_mirror.get(), (i32)BOARD_PAUSED) << c.name << ": the board was stepped";
    }
}

TEST_F(FrontendLoopTest, TheServicesStepLeavesOutTheLinkCheckAndTheBoard) {
    // The scenes' frame step shows by the default main scene it starts (and runs on by two steps).
    scene_nodes::add(ctx, 0, MAIN_DEFAULT);
    put_float(entry::fe_scene_play_step.addr, 0.5f);
    link(MODE_READY, 0, 1, 6);
    entry::online_board_state_mirror.set(0);
    gcall<entry::frontend_services_update>(ctx);
    EXPECT_EQ(g_log, (Strings{"start 2673DD1B", "update 2673DD1B 0.5", "update 2673DD1B 0.5"}));
    EXPECT_EQ(entry::online_board_state_mirror.get(), 0) << "the board is not stepped";
    EXPECT_EQ(entry::net_step_word.get(), UNTOUCHED);
    EXPECT_EQ(entry::net_connection_state.get(), MODE_READY) << "the network stays up";
}

TEST_F(FrontendLoopTest, NothingIsDrawnOrReleasedWhileTheFrontEndIsHidden) {
    WATCH(handler_tree_walk_release);
    scenes_playing();
    dlist_insert_value(ctx, entry::frontend_objects, gcall<entry::cxx_operator_new>(ctx, 16u), false);
    entry::play_word.set(7);
    entry::default_table_forced.set(0);
    gcall<entry::frontend_draw>(ctx);
    gcall<entry::frontend_exit>(ctx);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(entry::frontend_objects, dlist::count), 1u);
    EXPECT_EQ(entry::play_word.get(), 7u);
}

TEST_F(FrontendLoopTest, TheDrawPutsASecondViewBackOnlyWhenOneIsSelected) {
    scenes_playing();
    entry::default_table_forced.set(1);
    const struct {
        u32 count, index;
        bool reset;
    } cases[] = {{2, 1, true}, {0, 1, false}, {2, 0, false}};
    for (const auto& c : cases) {
        entry::view_count.set(c.count);
        entry::view_index.set(c.index);
        entry::view_current.set(0x1234);
        entry::view_dirty.set(0);
        entry::view_select_bit.set(0);
        g_log.clear();
        gcall<entry::frontend_draw>(ctx);
        EXPECT_EQ(entry::view_current.get(), c.reset ? entry::view_records : 0x1234u) << c.count << c.index;
        EXPECT_EQ(entry::view_index.get(), c.reset ? 0u : c.index);
        EXPECT_EQ(entry::view_dirty.get(), c.reset ? 1 : 0);
        EXPECT_EQ(entry::view_select_bit.get(), c.reset ? 1 : 0);
        EXPECT_EQ(g_log, (Strings{"draw 000000A1", "draw 000000A2", "draw 000000A3", "draw 000000A4", "draw " + scene_nodes::hex(timed_key_)}));
    }
}

TEST_F(FrontendLoopTest, TheExitDeletesTheObjectsBeforeTheNodesAndClosesWhatIsShown) {
    WATCH(handler_tree_walk_release);
    scenes_playing();
    ui_probe::object(ctx, 21, 21);
    ui_probe::object(ctx, 22, 22);
    set(entry::frontend_objects, dlist::node_free, NODE_FREE);
    for (u32 n = 0; n < 3; ++n) {
        g_values.push_back(gcall<entry::cxx_operator_new>(ctx, 24u));
        dlist_insert_value(ctx, entry::frontend_objects, g_values.back(), false);
    }
    entry::default_table_forced.set(1);
    entry::play_word.set(7);
    gcall<entry::frontend_exit>(ctx);
    EXPECT_EQ(g_log, (Strings{"stop 000000A4", "stop 000000A1", "node freed, objects left 0", "node freed, objects left 0",
                              "node freed, objects left 0", "handler_tree_walk_release"}));
    for (u32 off = 0; off < dlist::size; off += 4)
        if (off != 12) {
            EXPECT_EQ(rd32(entry::frontend_objects + off), 0u) << off;
        }
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"closed 22", "closed 21"}));  // the last shown first
    EXPECT_EQ(entry::default_table_forced.get(), 0);
    EXPECT_EQ(entry::play_word.get(), 0u);
    // An empty list: only its words are cleared.
    entry::default_table_forced.set(1);
    g_log.clear();
    gcall<entry::frontend_exit>(ctx);
    EXPECT_EQ(g_log, (Strings{"handler_tree_walk_release"})) << "the scenes stopped already";
}

TEST_F(FrontendLoopTest, APageSwitchClosesTheOldPageAndOpensTheNewOne) {
    // Shown pages of the test's page class, which the real opening can open.
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    set(ui_probe::object(ctx, 21, 21), widget::vtable, ui_open_probe::TABLE);
    const u32 page = ui_probe::object(ctx, 22, 22);
    set(page, widget::vtable, ui_open_probe::TABLE);
    set(page, ui_object::return_key, 99);
    // From no page: everything shown closes, the last first; then the new page opens as the
    // entry's screen, with no page to go back to.
    gcall<entry::fe_page_switch>(ctx, 22u);
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"closed 22", "closed 21", "opened 22"}));
    EXPECT_EQ(gcall<entry::screen_current_get>(ctx), page);
    EXPECT_EQ(get(page, ui_object::return_key), 0);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(entry::frontend_page_key.get(), 22u);
    // The page shown already: nothing at all.
    g_log.clear();
    gcall<entry::fe_page_switch>(ctx, 22u);
    EXPECT_TRUE(ui_probe::events(ctx).empty());
    EXPECT_TRUE(g_log.empty());
    // Back to no page: the old page closes, nothing opens.
    ui_probe::object(ctx, 23, 23);
    gcall<entry::fe_page_switch>(ctx, 0u);
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"closed 22"}));
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(entry::frontend_page_key.get(), 0u);
}
}  // namespace
}  // namespace frontend_loop_unit_test
#undef WATCH
