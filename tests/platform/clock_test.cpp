// The clock: local time into the date record, the counter arithmetic against the stored mark,
// and the unit conversion, with the RTC and the microsecond counter as doubles.
#include <gtest/gtest.h>
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/platform/platform_fixture.h"

namespace platform_clock_test {

namespace {
u32 g_now = 0;
u16 g_date[6] = {};
void time_low(CpuContext& ctx) { ctx.v0() = g_now; }
void local_time(CpuContext& ctx) {
    for (u32 i = 0; i < 6; ++i) wr16(ctx.a0() + 2 * i, g_date[i]);
    wr32(ctx.a0() + 12, 123456);
    ctx.v0() = 0;
}

class ClockTest : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        import_double("sceKernelGetSystemTimeLow", time_low);
        import_double("sceRtcGetCurrentClockLocalTime", local_time);
        // The image's month lengths, which the weekday reads.
        const u32 common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        for (u32 i = 0; i < 12; ++i) {
            put_word(entry::month_days_common + 4 * i, common[i]);
            put_word(entry::month_days_leap + 4 * i, i == 1 ? 29u : common[i]);
        }
    }
};

struct Seen {
    u8 rec[3][8] = {};
    u32 mark = 0, lap = 0, since = 0, mark_after = 0, since_start = 0;
    float units = 0, units_top = 0;
} g;

void clock_main(CpuContext& ctx, u32) {
    const u16 dates[3][6] = {{2009, 12, 31, 23, 59, 58}, {2010, 1, 1, 0, 0, 0}, {2009, 0x0106, 0x0203, 0x0304, 5, 6}};
    for (u32 d = 0; d < 3; ++d) {
        for (u32 i = 0; i < 6; ++i) g_date[i] = dates[d][i];
        gcall<entry::clock_local_time>(ctx);
        for (u32 i = 0; i < 8; ++i) g.rec[d][i] = rd8(entry::clock_date_time + i);
    }
    g_now = 1000;
    g.mark = gcall<entry::clock_mark>(ctx);
    g_now = 1500;
    g.since = gcall<entry::clock_since_mark_us>(ctx);
    g_now = 0x10;  // the counter wrapped
    g.lap = gcall<entry::clock_lap_us>(ctx);
    g.mark_after = entry::clock_mark_us.get();
    g.since_start = gcall<entry::clock_elapsed_since_us>(ctx, 0xFFFFFFF0u);
    entry::clock_top_bit_value.set(2147483648.0f);
    entry::clock_units_per_us.set(0.5f);
    g.units = gcall_f<entry::clock_us_to_units>(ctx, 3000u);
    g.units_top = gcall_f<entry::clock_us_to_units>(ctx, 0x80000002u);
}

TEST_F(ClockTest, LocalTimeMarksAndUnits) {
    run_main(clock_main);
    // year (little-endian), month - 1, day - 1, weekday (0 Sunday), hour, minute, second:
    // 31 December 2009 was a Thursday, 1 January 2010 a Friday, 3 June 2009 a Wednesday.
    const u8 want[3][8] = {{0xD9, 0x07, 11, 30, 4, 23, 59, 58},
                           {0xDA, 0x07, 0, 0, 5, 0, 0, 0},
                           {0xD9, 0x07, 5, 2, 3, 4, 5, 6}};  // only low bytes of the fields count
    for (u32 d = 0; d < 3; ++d)
        for (u32 i = 0; i < 8; ++i) EXPECT_EQ(g.rec[d][i], want[d][i]) << "date " << d << " byte " << i;
    EXPECT_EQ(g.mark, 1000u);
    EXPECT_EQ(g.since, 500u);
    EXPECT_EQ(g.lap, 0xFFFFFFFFu - 1000u + 0x10u) << "one short after a wrap";
    EXPECT_EQ(g.mark_after, 0x10u);
    EXPECT_EQ(g.since_start, 0x1Fu);
    EXPECT_FLOAT_EQ(g.units, 1500.0f);
    EXPECT_FLOAT_EQ(g.units_top, (2147483648.0f + 2.0f) * 0.5f);
}

}  // namespace

}  // namespace platform_clock_test
