// The loading-progress display: the value computed from a file position, its clamp, the redraw
// sequence, and the registration words the game flow sets and clears. The redraw's 2D frame is the
// render device's real one: its opening is seen as the device lock taken, its close as the
// frame's list handed to the GE.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/resources/resources.h"
#include "game/text/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/render/entries.h"
#include "game/render/textures.h"
#include "tests/render/render_fixture.h"

namespace resources_load_progress_unit_test {

namespace {
constexpr u32 DISPLAY = 0x09000000u, TABLE = 0x09000100u;
constexpr u32 SET_FN = 0x08920400u, DRAW_FN = 0x08920500u, CALLBACK_FN = 0x08920600u;

std::vector<std::string> g_calls;
bool g_changed = true;

// Turns what the system calls saw since the last look into the frame's opening ("2d begin": the
// device lock's wait) and close ("2d end": a list enqueued).
size_t g_seen = 0;
bool g_open = false;
void frame_events() {
    for (; g_seen < render_test::g_sys.size(); ++g_seen) {
        const std::string& l = render_test::g_sys[g_seen];
        if (!g_open && l.rfind("wait sema", 0) == 0) g_calls.push_back("2d begin"), g_open = true;
        if (g_open && l.rfind("enqueue", 0) == 0) g_calls.push_back("2d end"), g_open = false;
    }
}

void display_set(CpuContext& ctx, u32) {
    frame_events();
    char line[48];
    std::snprintf(line, sizeof line, "set %g", (double)ctx.getf(12));
    g_calls.push_back(line);
    wrf(ctx.a0() + 4, ctx.getf(12));
    ctx.v0() = g_changed ? 1u : 0u;
}
void display_draw(CpuContext& ctx, u32) {
    frame_events();
    g_calls.push_back(ctx.a0() == DISPLAY ? "draw" : "draw ?");
}
void callback(CpuContext&, u32) {
    frame_events();
    g_calls.push_back("callback");
}

class LoadProgressTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        install_more_stubs("Test", {"sceKernelDcacheInvalidateRange", "sceKernelSetGPO", "sceDisplayWaitVblankStartCB"});
        for (const char* name : {"sceKernelDcacheInvalidateRange", "sceKernelSetGPO", "sceDisplayWaitVblankStartCB"})
            hle_register_name(name, [](CpuContext& c) { c.v0() = 0; });
        hle_resolve_stubs();
        // The render device as its start-up leaves it.
        call(platform_device_init, entry::platform_device_init);
        call(render_device_statics, entry::render_device_statics, {1, 0xFFFF});
        call(gfx_texcache_init, entry::gfx_texcache_init);
        g_calls.clear();
        g_changed = true;
        render_test::g_sys.clear();
        g_seen = 0;
        g_open = false;
        register_double(SET_FN, display_set);
        register_double(DRAW_FN, display_draw);
        register_double(CALLBACK_FN, callback);
        put_vtable(TABLE, {0, 0, DRAW_FN, SET_FN});
        put_word(DISPLAY, TABLE);
        put_float(DISPLAY + 4, 2.0f);
        put_float(entry::progress_display_max.addr, 9.0f);
    }
    void update(u32 position) {
        call(progress_update, entry::progress_update, {position});
        frame_events();
    }
};

TEST_F(LoadProgressTest, RegistrationTakesTheDisplaysValueAsStartAndClearKeepsTheRange) {
    ctx.setf(12, 6.5f);
    call(progress_display_set, entry::progress_display_set, {DISPLAY, CALLBACK_FN});
    EXPECT_EQ(entry::progress_display.get(), DISPLAY);
    EXPECT_EQ(entry::progress_draw_callback.get(), CALLBACK_FN);
    EXPECT_EQ(entry::progress_start.get(), 2.0f);
    EXPECT_EQ(entry::progress_end.get(), 6.5f);
    call(progress_display_clear, entry::progress_display_clear);
    EXPECT_EQ(entry::progress_display.get(), 0u);
    EXPECT_EQ(entry::progress_draw_callback.get(), 0u);
    EXPECT_EQ(entry::progress_start.get(), 2.0f);
    EXPECT_EQ(entry::progress_end.get(), 6.5f);
    // Without a display an update does nothing.
    entry::progress_total.set(100.0f);
    update(50);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(LoadProgressTest, ValueFollowsThePositionWithinItsClamp) {
    struct Case {
        const char* what;
        float start, end, total;
        u32 position;
        bool changed;
        u32 callback;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a quarter of the way", 2.0f, 6.0f, 100.0f, 25, true, CALLBACK_FN,
         {"set 3", "2d begin", "callback", "draw", "2d end"}},
        {"no callback", 2.0f, 6.0f, 100.0f, 100, true, 0, {"set 6", "2d begin", "draw", "2d end"}},
        {"unchanged value draws nothing", 2.0f, 6.0f, 100.0f, 50, false, CALLBACK_FN, {"set 4"}},
        {"above the maximum", 2.0f, 20.0f, 100.0f, 100, true, 0, {"set 9", "2d begin", "draw", "2d end"}},
        {"below zero", 2.0f, -10.0f, 100.0f, 100, true, 0, {"set 0", "2d begin", "draw", "2d end"}},
        {"position above 2^31 is unsigned", 0.0f, 4.0f, 4294967296.0f, 0x80000000u, false, 0, {"set 2"}},
        {"total of zero disables it", 2.0f, 6.0f, 0.0f, 10, true, 0, {}},
        {"negative total disables it", 2.0f, 6.0f, -5.0f, 10, true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        g_changed = c.changed;
        entry::progress_display.set(DISPLAY);
        entry::progress_start.set(c.start);
        entry::progress_end.set(c.end);
        entry::progress_total.set(c.total);
        entry::progress_draw_callback.set(c.callback);
        const u32 list_index = entry::list_index.get();
        update(c.position);
        EXPECT_EQ(g_calls, c.calls);
        // A frame that closed handed its list over and left the device for the next one.
        const bool drew = std::find(c.calls.begin(), c.calls.end(), "2d end") != c.calls.end();
        EXPECT_EQ(entry::list_index.get(), drew ? 1u - (list_index & 1u) : list_index);
        EXPECT_EQ(get(entry::render_mutex, rmutex::count), 0) << "the device lock is given back";
    }
}

TEST_F(LoadProgressTest, TotalIsTakenAsAnUnsignedCount) {
    call(progress_total_set, 0, {0x80000000u});
    EXPECT_EQ(entry::progress_total.get(), 2147483648.0f);
    ctx.setf(12, 12.5f);
    call(progress_total_set_f32, 0);
    EXPECT_EQ(entry::progress_total.get(), 12.5f);
}
}  // namespace

}  // namespace resources_load_progress_unit_test
