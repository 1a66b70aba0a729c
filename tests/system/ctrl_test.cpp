// sceCtrl: reading back what the vblank tick sampled.
#include <gtest/gtest.h>
#include "runtime/core/guest_memory.h"
#include "runtime/kernel/kernel.h"
#include "tests/system/system_fixture.h"

namespace system_ctrl_test {
namespace {

namespace {
class CtrlTest : public SystemFixture {
protected:
    static constexpr u32 OUT = 0x08A00000;

    // n samples whose buttons word is their sample number and whose stick bytes are distinct.
    static void fill_ring(u32 n) {
        for (u32 i = 0; i < n; ++i) {
            vblank_sample_input();
            CtrlSample& s = ctrl_ring().samples[i % CTRL_RING_SIZE];
            s = CtrlSample{1000 + i, i, (u8)(i + 1), (u8)(200 - i)};
        }
    }
    void expect_entry(u32 index, u32 sample) {
        const u32 e = OUT + index * CTRL_DATA_SIZE;
        EXPECT_EQ(rd32(e), 1000 + sample) << index;
        EXPECT_EQ(rd32(e + 4), sample) << index;
        EXPECT_EQ(rd8(e + 8), (u8)(sample + 1)) << index;
        EXPECT_EQ(rd8(e + 9), (u8)(200 - sample)) << index;
        for (u32 k = 10; k < 16; ++k) EXPECT_EQ(rd8(e + k), 0) << index;
    }
    void dirty_out() { guest_fill(OUT, 0xFF, 100 * CTRL_DATA_SIZE); }
};
}  // namespace

TEST_F(CtrlTest, ReadReturnsTheNewestAndConsumesEveryUnreadSample) {
    fill_ring(16);
    dirty_out();
    EXPECT_EQ(call_handler(sceCtrlReadBufferPositive, OUT, 4), 4u);
    for (u32 i = 0; i < 4; ++i) expect_entry(i, 12 + i);  // oldest of the four first
    EXPECT_EQ(rd32(OUT + 4 * CTRL_DATA_SIZE), 0xFFFFFFFFu);  // nothing beyond
    EXPECT_EQ(ctrl_ring().read_index, 16u);

    // A count of 0 reads as 1.
    vblank_sample_input();
    ctrl_ring().samples[16] = CtrlSample{1016, 16, 17, 184};
    dirty_out();
    EXPECT_EQ(call_handler(sceCtrlReadBufferPositive, OUT, 0), 1u);
    expect_entry(0, 16);
    EXPECT_EQ(ctrl_ring().read_index, 17u);
}

TEST_F(CtrlTest, RingKeepsThe64NewestUnread) {
    fill_ring(70);
    EXPECT_EQ(ctrl_ring().write_count, 70u);
    EXPECT_EQ(ctrl_ring().read_index, 6u);  // the oldest of the 64 newest

    // Peek: at most 64 entries, nothing consumed.
    dirty_out();
    EXPECT_EQ(call_handler(sceCtrlPeekBufferPositive, OUT, 100), 64u);
    for (u32 i = 0; i < 64; ++i) expect_entry(i, 6 + i);
    EXPECT_EQ(ctrl_ring().read_index, 6u);
    EXPECT_EQ(call_handler(sceCtrlPeekBufferPositive, OUT, 0), 1u);
    expect_entry(0, 69);

    // Read with a huge (negative) count: still at most 64.
    dirty_out();
    EXPECT_EQ(call_handler(sceCtrlReadBufferPositive, OUT, 0xFFFFFFFFu), 64u);
    for (u32 i = 0; i < 64; ++i) expect_entry(i, 6 + i);
    EXPECT_EQ(ctrl_ring().read_index, 70u);
}

TEST_F(CtrlTest, FirstReadTakesASampleAtOnce) {
    EXPECT_EQ(ctrl_ring().write_count, 0u);
    dirty_out();
    EXPECT_EQ(call_handler(sceCtrlPeekBufferPositive, OUT, 8), 1u);
    EXPECT_EQ(ctrl_ring().write_count, 1u);
    // No input device in front: a neutral sample.
    EXPECT_EQ(rd32(OUT + 4), 0u);
    EXPECT_EQ(rd8(OUT + 8), 128);
    EXPECT_EQ(rd8(OUT + 9), 128);
    EXPECT_EQ(call_handler(sceCtrlReadBufferPositive, OUT, 8), 1u);
    EXPECT_EQ(ctrl_ring().read_index, 1u);
}

namespace {
u32 g_n = 0, g_time = 0, g_before = 0, g_count_before = 0, g_count_after = 0;
}

// With every sample read, the read sleeps until the tick brings a new one.
TEST_F(CtrlTest, ReadWaitsForTheNextSample) {
    run_main(+[](CpuContext& ctx, u32) {
        ctx.r[R_A0] = OUT;
        ctx.r[R_A1] = 1;
        sceCtrlReadBufferPositive(ctx);  // takes the first sample and reads it
        g_count_before = ctrl_ring().write_count;
        g_before = (u32)kernel_clock_us();
        ctx.r[R_A0] = OUT;
        ctx.r[R_A1] = 64;
        sceCtrlReadBufferPositive(ctx);
        g_n = ctx.r[R_V0];
        g_time = rd32(OUT);
        g_count_after = ctrl_ring().write_count;
    });
    EXPECT_GE(g_n, 1u);
    EXPECT_EQ(g_n, g_count_after - g_count_before);
    EXPECT_GE(g_time, g_before);  // a sample taken after the call
    EXPECT_EQ(ctrl_ring().read_index, ctrl_ring().write_count);
}

TEST_F(CtrlTest, SamplingSettersAnswerZero) {
    EXPECT_EQ(call_handler(sceCtrlSetSamplingCycle, 0), 0u);
    EXPECT_EQ(call_handler(sceCtrlSetSamplingMode, 1), 0u);
}

}  // namespace
}  // namespace system_ctrl_test
