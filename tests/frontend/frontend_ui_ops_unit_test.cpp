// The front end's UI operations over the real UI object table, entries and event queue: the
// entry shift of two local players, popping pages with and without the focus, giving the focus,
// the input step a page-level focus change swallows, the modal loop's answer while a front-end
// menu page is open, and its first frame going on past the network layer's extra step.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/console/input/entries.h"
#include "game/engine/input_state.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/objects/entries.h"
#include "game/ui/module/entries.h"
#include "runtime/core/log.h"
#include "tests/frontend/console_lines.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/ui/objects/ui_open_probe.h"

namespace frontend_ui_ops_unit_test {
namespace {
constexpr u32 MENU_PAGE = 0xBDAECA73u;  // one of the front end's menu pages
constexpr u32 ACCEPT_INPUT = 4;          // a logical input of the binding record: pressed accept
constexpr u32 ACCEPT_CODE = 0x1C3;       // the key the UI binds to it
constexpr u32 INPUT_SLOT = 0xA4;         // where the test's page class keeps its input handler
using Strings = std::vector<std::string>;

class FrontendUiOpsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        gcall<entry::ui_entries_create>(ctx);
        gcall<entry::ui_event_queue_init>(ctx);
    }
    void TearDown() override {
        gcall<entry::ui_event_queue_shutdown>(ctx);
        gcall<entry::ui_entries_destroy>(ctx);
        GuestFixture::TearDown();
    }
    i32 focused() { return get(entry::ui_entries.get(), ui_entry::screen_index); }
};

TEST_F(FrontendUiOpsTest, TwoLocalPlayersInPhaseOneCountEntriesFromTheSecond) {
    entry::ui_entry_count.set(3);  // three entries, as the UI core (not built yet) makes them
    const struct {
        i32 players;
        u32 phase, set, current, answer;
    } cases[] = {{2, 1, 0, 1, 0}, {2, 1, 1, 2, 1}, {1, 1, 0, 0, 0}, {2, 0, 1, 1, 1}, {3, 2, 2, 2, 2}};
    for (const auto& c : cases) {
        entry::local_player_count.set(c.players);
        entry::flow_mode.set(c.phase);
        gcall<entry::ui_current_entry_set_adjusted>(ctx, c.set);
        EXPECT_EQ(entry::ui_entry_index.get(), c.current) << c.players << " " << c.phase << " " << c.set;
        EXPECT_EQ(gcall<entry::ui_current_entry_get>(ctx), c.answer) << c.players << " " << c.phase << " " << c.set;
    }
}

TEST_F(FrontendUiOpsTest, PoppingAPageMovesTheFocusOnlyWhenThatPageHadIt) {
    const u32 a = ui_probe::object(ctx, 31, 31);
    ui_probe::object(ctx, 32, 32);
    ui_probe::object(ctx, 33, 33);
    gcall<entry::ui_entry_screen_set>(ctx, 31u);
    ASSERT_EQ(focused(), 0);
    gcall<entry::ui_page_pop>(ctx, 32u);  // open, but not focused: the focus stays
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"closed 32"}));
    EXPECT_EQ(focused(), 0);
    set(a, ui_object::return_key, 33);  // the focused page goes back to the third
    gcall<entry::ui_page_pop>(ctx, 31u);
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"closed 31"}));
    EXPECT_EQ(focused(), 2);
    gcall<entry::ui_entry_screen_set>(ctx, 0u);  // nothing focused: the page closes, no focus
    gcall<entry::ui_page_pop>(ctx, 33u);
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"closed 33"}));
    EXPECT_EQ(focused(), -1);
}

TEST_F(FrontendUiOpsTest, TheFocusIsGivenOnlyToAControl) {
    EXPECT_EQ(gcall<entry::ui_focus_give>(ctx, 0u), 0u);
    EXPECT_TRUE(ui_probe::events(ctx).empty());
    EXPECT_EQ(gcall<entry::ui_focus_give>(ctx, 44u), 1u);
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"4 44"}));
}

TEST_F(FrontendUiOpsTest, APageLevelFocusChangeSwallowsOneInputStep) {
    // The UI's real binding record from the platform glue (its bindings' scale is the image's, 1
    // here), updated by two frames with the accept key up, then down: the pressed accept input
    // holds its value through the steps below, which run no update.
    entry::ui_binding_scale.set(1.0f);
    gcall<entry::ui_input_mapping_create>(ctx);
    gcall<entry::binding_set_update>(ctx, entry::ui_mapping.get());
    wr8(key_state_addr(ACCEPT_CODE), 0xFF);
    gcall<entry::binding_set_update>(ctx, entry::ui_mapping.get());
    ASSERT_NE(gcall<entry::ui_input_pressed>(ctx, ACCEPT_INPUT), 0u);
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    // The pages take no input and have nothing to update.
    image_table_put(ui_open_probe::TABLE + INPUT_SLOT, {ui_open_probe::NOTHING});
    image_table_put(ui_open_probe::TABLE + widget::update.bytes, {ui_open_probe::NOTHING});
    entry::widget_handle_input_slot.set(INPUT_SLOT);
    ui_open_probe::page(ctx, 51u);
    ui_open_probe::page(ctx, 52u);
    gcall<entry::ui_page_push>(ctx, 52u);
    const auto step = [this] {
        gcall<entry::ui_entry_input_step>(ctx, 0u);
        return get(entry::ui_entries.get(), ui_entry::last_buttons);
    };
    step();
    const u32 held = step();
    ASSERT_NE(held, 0u);
    gcall<entry::ui_focus_give>(ctx, 44u);  // a control's focus: no step lost
    EXPECT_EQ(step(), held);
    const struct {
        const char* what;
        void (*change)(CpuContext&);
    } cases[] = {
        {"pushed", [](CpuContext& c) { gcall<entry::ui_page_push>(c, 51u); }},
        {"popped", [](CpuContext& c) { gcall<entry::ui_page_pop>(c, 51u); }},
    };
    for (const auto& c : cases) {
        c.change(ctx);
        EXPECT_EQ(step(), 0u) << c.what << ": the step after the change reads nothing";
        EXPECT_EQ(step(), held) << c.what << ": the next one reads again";
    }
    EXPECT_EQ(get(entry::ui_entries.get(), ui_entry::screen_index), 1) << "back on the first pushed page";
}

TEST_F(FrontendUiOpsTest, AnOpenMenuPageKeepsTheAnswerAndTheModalLoopReturnsAtOnce) {
    gcall<entry::ui_modal_result_set>(ctx, 5u, 0u);
    EXPECT_EQ(entry::ui_modal_result.get(), 5);  // no menu page: taken
    ui_probe::object(ctx, MENU_PAGE, 40);
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    ui_open_probe::page(ctx, 77u);  // the modal page, closed
    gcall<entry::ui_modal_result_set>(ctx, 6u, 0u);
    EXPECT_EQ(entry::ui_modal_result.get(), 5);  // refused while the menu page is open
    EXPECT_EQ(gcall<entry::ui_modal_run>(ctx, 77u), 5u);
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"opened 77", "closed 77"}));  // pushed and popped, no frame run
    EXPECT_EQ(entry::ui_modal_result.get(), 5);  // and the reset refused again
    gcall<entry::ui_modal_result_command>(ctx, 9u, 0u, 0u);
    EXPECT_EQ(entry::ui_modal_result.get(), 9);  // the console command forces it
}

// Asked for help or given no value, the answer command prints our usage line (the start-up wrote
// it) and leaves the answer alone.
TEST_F(FrontendUiOpsTest, TheAnswerCommandPrintsItsUsageWhenAskedForIt) {
    console_lines::open(ctx);
    gcall<entry::ui_modal_result_set>(ctx, 3u, 1u);
    for (const auto& [missing, help] : {std::pair{1u, 0u}, std::pair{0u, 1u}}) {
        EXPECT_EQ(gcall<entry::ui_modal_result_command>(ctx, 9u, missing, help), 1u);
        EXPECT_EQ(console_lines::take(), Strings{"answers the waiting page: give the answer as a whole number"});
    }
    EXPECT_EQ(entry::ui_modal_result.get(), 3);
}

// The modal page loop's first frame as a run starts: nothing of ours asks the network layer for
// its extra step, so the frame goes on past it to the input step and on.
class ModalFrameTest : public FrontendUiOpsTest {};
bool g_extra_step = false;
int g_pad_reads = 0;

TEST_F(ModalFrameTest, TheFirstFrameGoesOnPastTheNetworkLayersExtraStep) {
    constexpr u32 PAGE = 78;
    constexpr u32 ANSWERING_UPDATE = 0x08901FD8u;  // the test page class's update, in its test area
    constexpr i32 ANSWER = 6;
    g_extra_step = false;
    g_pad_reads = 0;
    // A real run calls net_extra_step only while the network layer's flag is set, and it then logs
    // once and goes on with 0. The flag is clear here: the stand-in shows the step is not called.
    stand_in_placeholder("net_extra_step", [](CpuContext&, u32) { g_extra_step = true; });
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    // The page's update gives the loop its answer, so the loop ends with this frame.
    register_double(ANSWERING_UPDATE, [](CpuContext& c, u32) { gcall<entry::ui_modal_result_set>(c, (u32)ANSWER, 1u); });
    image_table_put(ui_open_probe::TABLE + widget::update.bytes, {ANSWERING_UPDATE});
    ui_open_probe::page(ctx, PAGE);
    // An idle pad, read by the frame's input step; a loop that never ends stops the test.
    import_double("sceCtrlReadBufferPositive", [](CpuContext& c) {
        if (++g_pad_reads > 3) runtime_fatal("test: the modal loop took no answer");
        c.v0() = 1;
    });
    import_double("sceKernelPowerTick", [](CpuContext& c) { c.v0() = 0; });
    EXPECT_EQ(entry::net_extra_step_flag.get(), 0u);
    const std::string stop = fatal_message_of([&] { gcall<entry::ui_modal_run>(ctx, PAGE); });
    EXPECT_EQ(stop.find("net_extra_step_flag"), std::string::npos) << stop;
    EXPECT_FALSE(g_extra_step);
    EXPECT_EQ(g_pad_reads, 1) << "the frame reached its input step; " << stop;
}
}  // namespace
}  // namespace frontend_ui_ops_unit_test
