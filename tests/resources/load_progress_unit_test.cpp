// The loading-progress display: the value computed from a file position, its clamp, the redraw
// sequence, and the registration words the game flow sets and clears.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/resources/resources.h"
#include "game/text/entries.h"
#include "tests/support/guest_fixture.h"

namespace resources_load_progress_unit_test {

namespace {
constexpr u32 DISPLAY = 0x09000000u, TABLE = 0x09000100u;
constexpr u32 SET_FN = 0x08920400u, DRAW_FN = 0x08920500u, CALLBACK_FN = 0x08920600u;

std::vector<std::string> g_calls;
bool g_changed = true;

void display_set(CpuContext& ctx, u32) {
    char line[48];
    std::snprintf(line, sizeof line, "set %g", (double)ctx.getf(12));
    g_calls.push_back(line);
    wrf(ctx.a0() + 4, ctx.getf(12));
    ctx.v0() = g_changed ? 1u : 0u;
}
void display_draw(CpuContext& ctx, u32) {
    g_calls.push_back(ctx.a0() == DISPLAY ? "draw" : "draw ?");
}
void callback(CpuContext&, u32) { g_calls.push_back("callback"); }
void begin2d(CpuContext&, u32) { g_calls.push_back("2d begin"); }
void end2d(CpuContext&, u32) { g_calls.push_back("2d end"); }

class LoadProgressTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_calls.clear();
        g_changed = true;
        register_double(SET_FN, display_set);
        register_double(DRAW_FN, display_draw);
        register_double(CALLBACK_FN, callback);
        register_double(entry::draw2d_begin, begin2d);
        register_double(entry::draw2d_end, end2d);
        put_vtable(TABLE, {0, 0, DRAW_FN, SET_FN});
        put_word(DISPLAY, TABLE);
        put_float(DISPLAY + 4, 2.0f);
        put_float(entry::progress_display_max.addr, 9.0f);
    }
    void update(u32 position) { call(progress_update, entry::progress_update, {position}); }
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
        update(c.position);
        EXPECT_EQ(g_calls, c.calls);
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
