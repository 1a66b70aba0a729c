// The vblank clock and tick: one tick per period, the tick through the scheduler's idle loop,
// the frame-rate cap, the statistics report, frame dumps and the BMP writer.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/kernel/kernel.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"
#include "tests/support/stub_table.h"
#include "tests/system/system_fixture.h"

namespace system_vblank_test {
namespace {

namespace {
class VblankTest : public SystemFixture {};

u32 le32(const std::vector<u8>& b, std::size_t at) {
    return (u32)b[at] | (u32)b[at + 1] << 8 | (u32)b[at + 2] << 16 | (u32)b[at + 3] << 24;
}
u32 le16(const std::vector<u8>& b, std::size_t at) { return (u32)b[at] | (u32)b[at + 1] << 8; }

SettingsRestore set_fps_unlock(int n) {
    RuntimeSettings s = settings();
    s.fps_unlock = n;
    return settings_set_for_test(s, key_bindings());
}

// Results of the guest main thread.
struct IdleResult {
    u32 ticks_before, ticks_after;
    u32 samples_before, samples_after;
    u64 period_before, period_after;
} g_idle;
}  // namespace

TEST_F(VblankTest, ClockPeriodsAndBoundaries) {
    const u64 before = kernel_clock_us();
    const u64 p = vblank_count();
    const u64 next = vblank_next_boundary();
    const u64 after = kernel_clock_us();
    EXPECT_GE(p, before / VBLANK_PERIOD_US);
    EXPECT_LE(p, after / VBLANK_PERIOD_US);
    EXPECT_EQ(next % VBLANK_PERIOD_US, 0u);
    EXPECT_GT(next, before);
    EXPECT_LE(next, after + VBLANK_PERIOD_US);
}

// While the only guest thread sleeps, nothing but the idle loop runs, and the tick keeps
// sampling input once per period.
TEST_F(VblankTest, TicksThroughTheIdleLoopWhileEveryThreadWaits) {
    run_main(+[](CpuContext& ctx, u32) {
        g_idle.ticks_before = vblank_tick_count();
        g_idle.samples_before = ctrl_ring().write_count;
        g_idle.period_before = vblank_count();
        sys_call(ctx, "sceKernelDelayThread", {300000});
        g_idle.period_after = vblank_count();
        g_idle.ticks_after = vblank_tick_count();
        g_idle.samples_after = ctrl_ring().write_count;
    });
    const u32 ticks = g_idle.ticks_after - g_idle.ticks_before;
    EXPECT_GE(ticks, 2u);  // about 18 in 300 ms; a loaded machine may skip periods
    EXPECT_LE(ticks, g_idle.period_after - g_idle.period_before + 1);  // never twice per period
    EXPECT_EQ(g_idle.samples_after - g_idle.samples_before, ticks);    // one sample per tick
}

TEST_F(VblankTest, WorksAtMostOncePerPeriod) {
    const u64 p0 = vblank_count();
    const u32 t0 = vblank_tick_count();
    const u64 end = host_clock_us() + 100000;
    while (host_clock_us() < end) vblank_tick();
    const u64 p1 = vblank_count();
    const u32 ticks = vblank_tick_count() - t0;
    EXPECT_GE(ticks, 1u);
    EXPECT_LE(ticks, p1 - p0 + 1);
    EXPECT_EQ(ctrl_ring().write_count, ticks);
}

TEST_F(VblankTest, RaisesTheGamesFrameCapOnlyFromBelowTheSetting) {
    struct Case {
        int unlock;
        float cap, expected;
    } cases[] = {
        {60, 30.0f, 60.0f}, {60, 59.5f, 60.0f}, {60, 0.0f, 0.0f},   {60, 75.0f, 75.0f},
        {60, 60.0f, 60.0f}, {60, -5.0f, -5.0f}, {0, 30.0f, 30.0f},  {144, 30.0f, 144.0f},
    };
    for (const Case& c : cases) {
        const SettingsRestore restore = set_fps_unlock(c.unlock);
        wrf(FRAME_CAP_ADDR, c.cap);
        ASSERT_TRUE(tick_until(1));
        EXPECT_EQ(rdf(FRAME_CAP_ADDR), c.expected) << "unlock " << c.unlock << " cap " << c.cap;
    }
}

namespace {
void counting_handler(CpuContext& ctx) { ctx.r[R_V0] = 0; }
}  // namespace

TEST_F(VblankTest, ReportsStatisticsEvery120Periods) {
    // Eight system functions with known call counts in this period.
    static const char* const names[8] = {"fnA", "fnB", "fnC", "fnD", "fnE", "fnF", "fnG", "fnH"};
    const u32 counts[8] = {3, 7, 7, 1, 0, 9, 2, 5};
    std::vector<StubEntry> stubs;
    for (u32 i = 0; i < 8; ++i) add_stub_nid(stubs, "Test", 0x7E570000u + i);
    install_stubs(stubs);
    for (u32 i = 0; i < 8; ++i) hle_register(0x7E570000u + i, names[i], counting_handler);
    hle_resolve_stubs();
    for (u32 i = 0; i < 8; ++i)
        for (u32 k = 0; k < counts[i]; ++k) hle_dispatch(ctx, i);

    // Ten frame-buffer changes: 5 frames per second over the two seconds.
    for (int i = 0; i < 10; ++i) call_handler(sceDisplaySetFrameBuf, i % 2 ? 0x04200000u : 0x04100000u, 512, 3);
    display_state().vblank_waits = 7;
    display_state().immediate_waits = 3;
    KernelWaitStats& w = kernel_wait_stats();
    w.us[WAIT_SEMA] = 12345;
    w.last_object[WAIT_SEMA] = 0x1234;
    w.us[WAIT_VBLANK] = 2000999;
    w.last_object[WAIT_EVENT_FLAG] = 0xABC;

    ASSERT_TRUE(tick_until(VBLANK_STATS_PERIODS - 1 - vblank_tick_count()));
    EXPECT_FALSE(log_contains("[vblank]"));
    log_capture_clear();
    ASSERT_TRUE(tick_until(1));

    const std::vector<std::string> expected = {
        "[vblank] waits 7 (immediate 3)",
        "[hle] fnF=9 fnB=7 fnC=7 fnH=5 fnA=3 fnG=2 ",
        // Every tick ends the GE frame, so the frame-end cause counts all 120 periods.
        "[flush] 1:0 2:0 3:0 4:0 5:0 6:0 7:0 8:0 9:0 10:0 11:120 12:0 13:0 ",
        "[wait] delay 0 sleep 0 sema 12(1234) evf 0(ABC) thend 0 vblank 2000 audio 0 ms",
        "[ge] last 2s: 0 prims, 0 flushes, 5 fps, ge 0 ms (flush/raster 0 ms)",
    };
    EXPECT_EQ(log_lines(), expected);

    // Everything reported restarts at zero; the remembered objects stay.
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(hle_stub_period_calls(i), 0u);
    EXPECT_EQ(hle_stub_total_calls(5), 9u);
    EXPECT_EQ(display_state().frames_presented, 0u);
    EXPECT_EQ(display_state().vblank_waits, 0u);
    EXPECT_EQ(display_state().immediate_waits, 0u);
    EXPECT_EQ(w.us[WAIT_SEMA], 0u);
    EXPECT_EQ(w.us[WAIT_VBLANK], 0u);
    EXPECT_EQ(w.last_object[WAIT_SEMA], 0x1234u);

    // The next report comes 120 periods later, with an empty call list.
    log_capture_clear();
    ASSERT_TRUE(tick_until(VBLANK_STATS_PERIODS));
    EXPECT_TRUE(log_contains("[hle] "));
    EXPECT_TRUE(log_contains("[vblank] waits 0 (immediate 0)"));
    EXPECT_FALSE(log_contains("fnF="));
}

TEST_F(VblankTest, SoftwareRendererTakesNoFrameDump) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    host_set_base_dir(dir.c_str());
    window_input.dump_request.store(1);
    ASSERT_TRUE(tick_until(DUMP_DELAY_TICKS + 4));
    EXPECT_FALSE(vblank_dump_pending());
    EXPECT_TRUE(read_file(dir + "dump_sw.bmp").empty());
    EXPECT_FALSE(log_contains("dump: done"));
}

TEST_F(VblankTest, WriteBmpHeaderAndPixels) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    host_set_base_dir(dir.c_str());
    const u32 px[2] = {0x00112233u, 0x00A0B0C0u};
    write_bmp("two.bmp", px, 2, 1);
    const std::vector<u8> b = read_file(dir + "two.bmp");
    ASSERT_EQ(b.size(), 62u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 2), 62u);           // file size
    EXPECT_EQ(le32(b, 6), 0u);            // reserved
    EXPECT_EQ(le32(b, 10), 54u);          // pixel data offset
    EXPECT_EQ(le32(b, 14), 40u);          // info header size
    EXPECT_EQ(le32(b, 18), 2u);           // width
    EXPECT_EQ(le32(b, 22), 0xFFFFFFFFu);  // height -1: rows top to bottom
    EXPECT_EQ(le16(b, 26), 1u);           // planes
    EXPECT_EQ(le16(b, 28), 32u);          // bits per pixel
    EXPECT_EQ(le32(b, 30), 0u);           // no compression
    EXPECT_EQ(le32(b, 34), 8u);           // image size
    for (int i = 38; i < 54; ++i) EXPECT_EQ(b[i], 0) << i;
    const u8 pixels[8] = {0x33, 0x22, 0x11, 0x00, 0xC0, 0xB0, 0xA0, 0x00};  // blue, green, red, 0
    EXPECT_EQ(std::memcmp(b.data() + 54, pixels, 8), 0);

    // A 480 x 272 picture: the size the dump writes.
    std::vector<u32> big(480 * 272, 0x00FF0000u);
    write_bmp("dump_sw.bmp", big.data(), 480, 272);
    const std::vector<u8> d = read_file(dir + "dump_sw.bmp");
    ASSERT_EQ(d.size(), 480u * 272u * 4u + 54u);
    EXPECT_EQ(le32(d, 22), (u32)-272);

    // An existing file is emptied first; a file that cannot be created is skipped silently.
    write_bmp("dump_sw.bmp", px, 2, 1);
    EXPECT_EQ(read_file(dir + "dump_sw.bmp").size(), 62u);
    host_set_base_dir((dir + "missing/").c_str());
    write_bmp("x.bmp", px, 2, 1);
    EXPECT_TRUE(read_file(dir + "missing/x.bmp").empty());
}

}  // namespace
}  // namespace system_vblank_test
