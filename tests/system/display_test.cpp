// sceDisplay: the registered frame buffer, the vblank wait and the conversion of the frame
// buffer for software presentation.
#include <gtest/gtest.h>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/fb_convert.h"
#include "runtime/kernel/kernel.h"
#include "tests/system/system_fixture.h"

namespace system_display_test {
namespace {

namespace {
class DisplayTest : public SystemFixture {};
constexpr u64 P = VBLANK_PERIOD_US;
}  // namespace

TEST_F(DisplayTest, SetFrameBufCountsAddressChangesOnly) {
    DisplayState& d = display_state();
    EXPECT_EQ(d.fb_addr, 0x04000000u);
    EXPECT_EQ(d.stride, 512u);
    EXPECT_EQ(d.format, 3u);

    EXPECT_EQ(call_handler(sceDisplaySetFrameBuf, 0x04000000, 512, 3, 1), 0u);  // the start address
    EXPECT_EQ(d.frames_presented, 0u);
    call_handler(sceDisplaySetFrameBuf, 0x04088000, 512, 1, 1);
    call_handler(sceDisplaySetFrameBuf, 0x04088000, 256, 0, 1);  // same address: no new frame
    EXPECT_EQ(d.frames_presented, 1u);
    EXPECT_EQ(d.stride, 256u);
    EXPECT_EQ(d.format, 0u);
    for (int i = 0; i < 4; ++i) call_handler(sceDisplaySetFrameBuf, i % 2 ? 0x04088000 : 0x04000000, 512, 3, 1);
    EXPECT_EQ(d.frames_presented, 5u);

    // Address 0 changes nothing.
    EXPECT_EQ(call_handler(sceDisplaySetFrameBuf, 0, 64, 2, 1), 0u);
    EXPECT_EQ(d.fb_addr, 0x04088000u);
    EXPECT_EQ(d.stride, 512u);
    EXPECT_EQ(d.format, 3u);
    EXPECT_EQ(d.frames_presented, 5u);

    EXPECT_EQ(call_handler(sceDisplaySetMode, 0, 480, 272), 0u);
    EXPECT_EQ(call_handler(sceDisplayGetFrameBuf, 0x08A00000, 0x08A00004, 0x08A00008, 1), 0u);
    EXPECT_EQ(rd32(0x08A00000), 0x04088000u);
    EXPECT_EQ(rd32(0x08A00004), 512u);
    EXPECT_EQ(rd32(0x08A00008), 3u);
}

TEST_F(DisplayTest, VcountFollowsTheClock) {
    const u64 before = vblank_count();
    const u32 v = call_handler(sceDisplayGetVcount);
    EXPECT_GE(v, (u32)before);
    EXPECT_LE(v, (u32)vblank_count());
}

TEST_F(DisplayTest, WaitReturnsAtOnceOnlyEarlyInAnUnusedPeriod) {
    struct Case {
        u64 now, last_consumed;
        bool immediate;
    } cases[] = {
        {5 * P + 200, 4, true},  {5 * P + 1499, 0, true}, {5 * P + 1500, 4, false}, {5 * P + 1600, 4, false},
        {5 * P + 200, 5, false}, {5 * P, 4, true},        {5 * P - 1, 3, false},    {200, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vblank_wait_immediate(c.now, c.last_consumed), c.immediate) << c.now << " " << c.last_consumed;
}

namespace {
struct WaitRecord {
    u64 before, after, consumed;
    bool immediate;
};
std::vector<WaitRecord> g_waits;
u32 g_wait_v0 = 0;

void record_wait(CpuContext& ctx, void (*handler)(CpuContext&)) {
    const u32 imm0 = display_state().immediate_waits;
    const u64 before = kernel_clock_us();
    handler(ctx);
    const u64 after = kernel_clock_us();
    g_wait_v0 |= ctx.r[R_V0];
    g_waits.push_back({before, after, display_state().last_consumed, display_state().immediate_waits != imm0});
}
}  // namespace

// Real waits on the guest main thread. The checks hold however late the thread runs.
TEST_F(DisplayTest, WaitSleepsToTheNextBoundaryAndConsumesPeriods) {
    run_main(+[](CpuContext& ctx, u32) {
        for (int i = 0; i < 4; ++i) {
            record_wait(ctx, sceDisplayWaitVblankStart);
            record_wait(ctx, sceDisplayWaitVblankStart);  // right after: the period is used
            // Sleep to the next boundary, then wait: usually inside the immediate window.
            const u64 now = kernel_clock_us();
            sys_call(ctx, "sceKernelDelayThread", {(u32)((now / P + 1) * P - now)});
            record_wait(ctx, sceDisplayWaitVblankStart);
        }
    });
    ASSERT_EQ(g_waits.size(), 12u);
    EXPECT_EQ(g_wait_v0, 0u);
    EXPECT_EQ(display_state().vblank_waits, 12u);
    u32 immediate = 0;
    u64 prev_consumed = 0;
    for (std::size_t i = 0; i < g_waits.size(); ++i) {
        const WaitRecord& w = g_waits[i];
        EXPECT_GT(w.consumed, prev_consumed) << i;  // every wait uses a new period
        if (w.immediate) {
            ++immediate;
            EXPECT_GE(w.consumed, w.before / P) << i;
            EXPECT_LE(w.consumed, w.after / P) << i;
        } else {
            EXPECT_GE(w.after, (w.before / P + 1) * P) << i;  // slept to the next boundary
            EXPECT_GT(w.consumed, w.before / P) << i;
            EXPECT_LE(w.consumed, w.after / P) << i;
        }
        prev_consumed = w.consumed;
    }
    EXPECT_EQ(display_state().immediate_waits, immediate);
}

TEST_F(DisplayTest, ConvertsEveryPixelFormat) {
    struct Case {
        u32 format, pixel, expected;
    } cases[] = {
        {PIXEL_8888, 0xFF332211u, 0x00112233u}, {PIXEL_565, 0xFFFFu, 0x00F8FCF8u}, {PIXEL_565, 0x001Fu, 0x00F80000u},
        {PIXEL_565, 0xF800u, 0x000000F8u},      {PIXEL_5551, 0x7FFFu, 0x00F8F8F8u}, {PIXEL_5551, 0x8000u, 0u},
        {PIXEL_5551, 0x03E0u, 0x0000F800u},     {PIXEL_4444, 0x0FFFu, 0x00F0F0F0u}, {PIXEL_4444, 0xF00Fu, 0x00F00000u},
        {5, 0x0F00u, 0x000000F0u},
    };
    std::vector<u32> out(480 * 272);
    for (const Case& c : cases) {
        const u32 addr = 0x04100000;
        if (c.format == PIXEL_8888) {
            wr32(addr + 4 * 7, c.pixel);
        } else {
            wr16(addr + 2 * 7, (u16)c.pixel);
        }
        call_handler(sceDisplaySetFrameBuf, addr, 512, c.format, 1);
        ASSERT_EQ(fb_to_rgb32(out.data()), out.data());
        EXPECT_EQ(out[7], c.expected) << "format " << c.format << " pixel " << std::hex << c.pixel;
        call_handler(sceDisplaySetFrameBuf, 0x04000000, 512, 3, 1);
    }
}

TEST_F(DisplayTest, ConversionUsesTheStrideAndWrapsRows) {
    // Stride 1024: row r starts 1024 pixels after row r-1; columns past 479 are not shown.
    const u32 base = 0x04000000;
    for (u32 r = 0; r < 272; ++r) {
        wr32(base + (r * 1024 + 0) * 4, r & 0xFF);     // red = row
        wr32(base + (r * 1024 + 479) * 4, 0x00FF0000);  // blue
        wr32(base + (r * 1024 + 480) * 4, 0x0000FF00);  // beyond the picture
    }
    call_handler(sceDisplaySetFrameBuf, base + 0, 1024, PIXEL_8888, 1);
    u32* pic = fb_to_rgb32(nullptr);  // a new buffer
    ASSERT_NE(pic, nullptr);
    for (u32 r = 0; r < 272; ++r) {
        ASSERT_EQ(pic[r * 480], (r & 0xFF) << 16) << r;
        ASSERT_EQ(pic[r * 480 + 479], 0x000000FFu) << r;
    }
    // A frame buffer at the top of the 28-bit space continues at its bottom.
    const u32 top = 0x0FFFFF00;  // rows of 128 16-bit pixels: row 1 starts at 0 after masking
    wr16(0x00000000 + 2 * 3, 0xFFFF);
    call_handler(sceDisplaySetFrameBuf, 0x08000000 | top, 128, PIXEL_565, 1);
    fb_to_rgb32(pic);
    EXPECT_EQ(pic[480 + 3], 0x00F8FCF8u);
}

TEST_F(DisplayTest, ConversionPathsGiveTheSamePixels) {
    auto expected = [](u32 p) { return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF); };
    auto pattern = [](u32 i) { return i * 0x9E3779B1u; };
    // A row that runs past the top of the 28-bit space continues at address 0.
    const u32 top = 0x0FFFFF00;
    for (u32 x = 0; x < 480; ++x) wr32((top + 4 * x) & 0x0FFFFFFF, pattern(x));
    call_handler(sceDisplaySetFrameBuf, 0x08000000 | top, 512, PIXEL_8888, 1);
    std::vector<u32> out(480 * 272);
    fb_to_rgb32(out.data());
    for (u32 x = 0; x < 480; ++x) ASSERT_EQ(out[x], expected(pattern(x))) << x;
    // Converting in place (the picture buffer is the frame buffer itself) still converts every
    // pixel once; rows of 480 pixels follow each other without gaps.
    const u32 base = 0x04000000;
    for (u32 i = 0; i < 480 * 272; ++i) wr32(base + 4 * i, pattern(i));
    call_handler(sceDisplaySetFrameBuf, base, 480, PIXEL_8888, 1);
    u32* in_place = reinterpret_cast<u32*>(gptr(base));
    ASSERT_EQ(fb_to_rgb32(in_place), in_place);
    for (u32 i = 0; i < 480 * 272; ++i) ASSERT_EQ(rd32(base + 4 * i), expected(pattern(i))) << i;
    // And the usual case, a separate buffer.
    for (u32 i = 0; i < 480 * 272; ++i) wr32(base + 4 * i, pattern(i));
    fb_to_rgb32(out.data());
    for (u32 i = 0; i < 480 * 272; ++i) ASSERT_EQ(out[i], expected(pattern(i))) << i;
    call_handler(sceDisplaySetFrameBuf, 0x04000000, 512, 3, 1);
}

}  // namespace
}  // namespace system_display_test
