// The modal page loop's first frame as a run starts: nothing of ours asks the network layer for
// its extra step, so the frame goes on past it to the input step and on.
#include <gtest/gtest.h>
#include <string>
#include "game/frontend/entries.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "runtime/core/log.h"
#include "tests/support/guest_fixture.h"
#include "tests/ui/objects/ui_open_probe.h"

namespace modal_frame_unit_test {
namespace {
constexpr u32 PAGE = 78;
constexpr u32 ANSWERING_UPDATE = 0x08901FD8u;  // the test page class's update, in its test area
constexpr i32 ANSWER = 6;
bool g_extra_step = false;
int g_pad_reads = 0;

class ModalFrameTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_extra_step = false;
        g_pad_reads = 0;
        gcall<entry::ui_entries_create>(ctx);
        gcall<entry::ui_event_queue_init>(ctx);
    }
    void TearDown() override {
        gcall<entry::ui_event_queue_shutdown>(ctx);
        gcall<entry::ui_entries_destroy>(ctx);
        GuestFixture::TearDown();
    }
};

TEST_F(ModalFrameTest, TheFirstFrameGoesOnPastTheNetworkLayersExtraStep) {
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
}  // namespace modal_frame_unit_test
