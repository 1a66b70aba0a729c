// The frame clock on a scripted system timer: reset values, one frame's time steps, the cap's
// wait (a sleep, then polling), pause and fixed steps, the unit counter and the network clock.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/hle.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace engine_frame_clock_test {

namespace {
constexpr float TPS = 1000000.0f;  // timer ticks per second (microseconds)
constexpr float NOMINAL = 60.0f;

// The scripted timer and what the doubles saw.
struct World {
    u32 now = 0, mark = 0;
    u32 yield_advance = 0;  // ticks that pass during each yield
    u32 yields = 0;
    u32 timer_reads = 0;
    u32 sleep_late = 0;         // ticks a sleep lasts beyond what was asked
    std::vector<u32> sleeps;    // the delays asked for
    std::vector<std::string> calls;
};
World g;

// The platform clock reads the scripted system timer.
void time_syscall(CpuContext& ctx) {
    ++g.timer_reads;
    ctx.v0() = g.now;
}
void yield_syscall(CpuContext& ctx) {
    ++g.yields;
    g.now += g.yield_advance;
    ctx.v0() = 0;
}
void delay_syscall(CpuContext& ctx) {
    g.sleeps.push_back(ctx.a0());
    g.now += ctx.a0() + g.sleep_late;
    ctx.v0() = 0;
}

float rate_at(u32 i) { return rdf(entry::rate_history + 4 * i); }

class FrameClockTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g = World{};
        g.now = 5000000;
        std::vector<StubEntry> rows;
        add_stub(rows, "ThreadManForUser", "sceKernelRotateThreadReadyQueue");
        add_stub(rows, "ThreadManForUser", "sceKernelGetSystemTimeLow");
        add_stub(rows, "ThreadManForUser", "sceKernelDelayThread");
        install_stubs(rows);
        hle_register_name("sceKernelRotateThreadReadyQueue", yield_syscall);
        hle_register_name("sceKernelDelayThread", delay_syscall);
        hle_register_name("sceKernelGetSystemTimeLow", time_syscall);
        hle_resolve_stubs();

        entry::clock_value_a.set(TPS);
        entry::clock_value_b.set(NOMINAL);
        // The console's float variable is made for real on the game heap; its name is the image's
        // text (a stand-in here: the text is not known).
        use_real_heap();
        const char16_t name[] = u"timescale";
        for (u32 i = 0; i < sizeof name / 2; ++i) wr16(entry::clock_time_scale_name + 2 * i, (u16)name[i]);

        // The image's constants, with round values so the expectations read plainly.
        entry::clock_time_scale_max.set(10.0f);
        entry::clock_unit_factor.set(0.001f);        // a unit is a millisecond
        entry::clock_time_scale_default.set(1.0f);
        entry::clock_rate_numerator.set(1.0f);
        entry::clock_unit_rounding.set(0.5f);
        entry::clock_min_frame_rate.set(10.0f);
        entry::clock_rate_average_factor.set(0.1f);
        entry::clock_sync_band_high.set(0.01f);
        entry::clock_sync_slew_high.set(0.5f);
        entry::clock_sync_band_low.set(-0.01f);
        entry::clock_sync_slew_low.set(0.25f);
        entry::clock_lock_min_start.set(1.0e9f);
        entry::clock_lock_limit.set(0.1f);
        entry::clock_sync_mean_factor.set(1.0f / 30.0f);
        entry::clock_counter_factor.set(1000.0f);
        entry::clock_counter_rounding.set(0.5f);
        entry::clock_cap_numerator.set(1.0f);
    }
    void init() { gcall<entry::clock_init>(ctx); }
    // One frame whose work took `ticks` before the update ran.
    void frame(u32 ticks) {
        g.now += ticks;
        gcall<entry::clock_frame_update>(ctx);
    }
};

TEST_F(FrameClockTest, InitResetsTheClockAndRegistersTheTimeScale) {
    entry::frame_count.set(77);
    entry::unit_count.set(88);
    entry::real_time.set(3.0f);
    entry::frame_rate_cap.set(30.0f);
    entry::paused.set(1);
    entry::rate_history_index.set(4);
    init();
    EXPECT_EQ(entry::clock_mark_us.get(), g.now);
    EXPECT_EQ(entry::frame_count.get(), 0u);
    EXPECT_EQ(entry::unit_count.get(), 0u);
    EXPECT_EQ(entry::ticks_per_second.get(), TPS);
    EXPECT_FLOAT_EQ(entry::ticks_per_unit.get(), 1000.0f);
    for (const GuestVar<float>* v : {&entry::frame_rate, &entry::avg_frame_rate, &entry::frame_rate_copy})
        EXPECT_EQ(v->get(), NOMINAL);
    for (const GuestVar<float>* v : {&entry::frame_time, &entry::prev_frame_time, &entry::frame_time_copy})
        EXPECT_EQ(v->get(), 1.0f / NOMINAL);
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(rate_at(i), NOMINAL);
    EXPECT_EQ(entry::real_time.get(), 0.0f);
    EXPECT_EQ(entry::time_scale.get(), 1.0f);
    // The reset leaves the cap, the pause flag and the history index alone.
    EXPECT_EQ(entry::frame_rate_cap.get(), 30.0f);
    EXPECT_EQ(entry::paused.get(), 1u);
    EXPECT_EQ(entry::rate_history_index.get(), 4u);
    // The time scale is a console variable: a float bound to it, from 0 to the image's maximum.
    const u32 var = entry::console_variables.get();
    ASSERT_NE(var, 0u);
    EXPECT_EQ(get(var, cvar::next), 0u) << "one variable";
    EXPECT_EQ(get(var, cvar::kind), (i32)VAR_FLOAT);
    std::u16string var_name;
    for (u32 at = get(var, cvar::name), k = 0; rd16(at) != 0 && k < 64; at += 2, ++k) var_name += (char16_t)rd16(at);
    EXPECT_EQ(var_name, u"timescale");
    EXPECT_EQ(get(var, cvar::value), entry::time_scale.addr);
    EXPECT_EQ(u2f(get(var, cvar::minimum)), 0.0f);
    EXPECT_EQ(u2f(get(var, cvar::maximum)), 10.0f);

    // A later reset keeps the counters.
    entry::frame_rate_cap.set(0.0f);
    frame(20000);
    gcall<entry::clock_reset>(ctx);
    EXPECT_EQ(entry::frame_count.get(), 1u);
    EXPECT_EQ(entry::unit_count.get(), 20u);
    EXPECT_EQ(entry::real_time.get(), 0.0f);
    gcall<entry::clock_shutdown>(ctx);
}

TEST_F(FrameClockTest, OneFrameWithoutCapYieldsOnceAndMeasures) {
    init();
    frame(20000);  // 20 ms
    EXPECT_EQ(g.yields, 1u);
    EXPECT_FLOAT_EQ(entry::frame_rate.get(), 50.0f);
    EXPECT_FLOAT_EQ(entry::frame_time.get(), 0.02f);
    EXPECT_FLOAT_EQ(entry::prev_frame_time.get(), 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(entry::game_delta.get(), 0.02f);
    EXPECT_FLOAT_EQ(entry::real_time.get(), 0.02f);
    EXPECT_FLOAT_EQ(entry::game_time.get(), 0.02f);
    EXPECT_EQ(entry::unit_count.get(), 20u);
    EXPECT_EQ(entry::frame_count.get(), 1u);
    EXPECT_EQ(entry::rate_history_index.get(), 1u);
    EXPECT_FLOAT_EQ(rate_at(0), 50.0f);
    EXPECT_FLOAT_EQ(entry::avg_frame_rate.get(), 59.0f);
    EXPECT_FLOAT_EQ(entry::sync_time.get(), 0.02f);

    // The history ring wraps after ten frames and the average follows it.
    for (int i = 0; i < 10; ++i) frame(25000);
    EXPECT_EQ(entry::rate_history_index.get(), 1u);
    EXPECT_FLOAT_EQ(entry::avg_frame_rate.get(), 40.0f);
    EXPECT_EQ(entry::frame_count.get(), 11u);
}

TEST_F(FrameClockTest, FrameTimeStepsFollowPauseScaleAndLimits) {
    struct Case {
        const char* what;
        u32 ticks;
        bool paused;
        float scale, fixed;
        float rate, step, delta;
        u32 units;
        float sync;
    };
    const Case cases[] = {
        {"zero ticks take the nominal rate", 0, false, 1.0f, 0.0f, 60.0f, 1.0f / 60.0f, 1.0f / 60.0f, 0, 0.0f},
        {"a long frame is floored", 2000000, false, 1.0f, 0.0f, 10.0f, 0.1f, 0.1f, 2000, 2.0f},
        {"paused", 20000, true, 1.0f, 0.0f, 50.0f, 0.02f, 0.0f, 20, 0.02f},
        {"scaled", 20000, false, 2.0f, 0.0f, 50.0f, 0.02f, 0.04f, 20, 0.02f},
        {"fixed step", 20000, false, 2.0f, 0.05f, 50.0f, 0.02f, 0.1f, 20, 0.02f},
        {"fixed step paused", 20000, true, 2.0f, 0.05f, 50.0f, 0.02f, 0.0f, 20, 0.02f},
        {"unit rounding", 1600, false, 1.0f, 0.0f, 625.0f, 0.0016f, 0.0016f, 2, 0.0016f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        init();
        entry::paused.set(c.paused ? 1 : 0);
        entry::time_scale.set(c.scale);
        entry::fixed_frame_time.set(c.fixed);
        frame(c.ticks);
        EXPECT_FLOAT_EQ(entry::frame_rate.get(), c.rate);
        EXPECT_FLOAT_EQ(entry::frame_time.get(), c.step);
        EXPECT_FLOAT_EQ(entry::real_time.get(), c.step);
        EXPECT_FLOAT_EQ(entry::game_delta.get(), c.delta);
        EXPECT_FLOAT_EQ(entry::game_time.get(), c.delta);
        EXPECT_EQ(entry::unit_count.get(), c.units);
        EXPECT_FLOAT_EQ(entry::sync_time.get(), c.sync);
        EXPECT_EQ(entry::frame_count.get(), 1u);
    }
}

// The cap sleeps through its wait but for the last 2 ms, which it polls (timer read, yield) so
// that the frame ends on time even when the sleep ends late.
TEST_F(FrameClockTest, CapSleepsThenPollsTheLastStretchUntilTheWaitIsOver) {
    struct Case {
        const char* what;
        float cap, target;
        u32 work, per_yield, late;
        std::vector<u32> sleeps;
        u32 yields;
        float step;
    };
    const Case cases[] = {
        // 1/50 s: the first yield leaves 19.9 ms; a 17.9 ms sleep, then 20 polls of 0.1 ms.
        {"cap 50", 50.0f, 0.0f, 0, 100, 0, {17900}, 21, 0.02f},
        // The same sleep ending 0.9 ms late: the polling is 9 passes shorter, the frame as long.
        {"late wake-up", 50.0f, 0.0f, 0, 100, 900, {17900}, 12, 0.02f},
        // A sleep that overshoots the tail costs its lateness, never more.
        {"very late wake-up", 50.0f, 0.0f, 0, 100, 2500, {17900}, 1, 0.0205f},
        {"frame already long enough", 30.0f, 0.0f, 40000, 5000, 0, {}, 1, 0.045f},
        {"target time wins over the cap", 30.0f, 0.01f, 0, 100, 0, {7900}, 21, 0.01f},
        // Less than the tail and a millisecond to wait: polling only. The wait ends as soon as
        // the elapsed time reaches it (not strictly beyond).
        {"short wait", 0.0f, 0.0025f, 0, 500, 0, {}, 5, 0.0025f},
        {"no cap", 0.0f, 0.0f, 0, 5000, 0, {}, 1, 0.005f},
        {"negative cap", -5.0f, 0.0f, 1000, 5000, 0, {}, 1, 0.006f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        init();
        g.yields = 0;
        g.timer_reads = 0;
        g.sleeps.clear();
        g.yield_advance = c.per_yield;
        g.sleep_late = c.late;
        entry::frame_rate_cap.set(c.cap);
        entry::target_frame_time.set(c.target);
        frame(c.work);
        EXPECT_EQ(g.sleeps, c.sleeps);
        EXPECT_EQ(g.yields, c.yields);
        // One timer read per pass of the wait (the last read ends it), and the frame's own lap.
        const bool capped = c.cap > 0.0f || c.target > 0.0f;
        EXPECT_EQ(g.timer_reads, (capped ? c.yields + (u32)c.sleeps.size() : 0u) + 1u);
        EXPECT_FLOAT_EQ(entry::frame_time.get(), c.step);
        ctx.setf(0, -1.0f);
        gcall<entry::clock_target_frame_time>(ctx);
        EXPECT_FLOAT_EQ(ctx.getf(0), c.target > 0.0f ? c.target : (c.cap > 0.0f ? 1.0f / c.cap : 0.0f));
    }
}

TEST_F(FrameClockTest, ElapsedAndCounterReadTheCurrentFrame) {
    init();
    frame(20000);
    g.now += 2700;  // 2.7 ms into the next frame
    EXPECT_FLOAT_EQ(gcall_f<entry::clock_frame_elapsed>(ctx), 0.0027f);
    EXPECT_EQ(gcall<entry::clock_counter_now>(ctx), 20u + 3u);
    // Nothing moved: the mark and the counter stay.
    EXPECT_EQ(entry::unit_count.get(), 20u);
    EXPECT_EQ(gcall<entry::clock_counter_now>(ctx), 23u);
    // The counter wraps modulo 2^32.
    entry::unit_count.set(0xFFFFFFFFu);
    EXPECT_EQ(gcall<entry::clock_counter_now>(ctx), 2u);
}

// ---- Network clock ---------------------------------------------------------------------------------
class SyncClockTest : public FrameClockTest {
protected:
    void sample(float v, bool force = false) {
        ctx.a0() = force ? 0x101u : 0x100u;  // only the low byte counts
        ctx.setf(12, v);
        clock_sync_sample(ctx, entry::clock_sync_sample.addr);
    }
    bool locked() { return gcall<entry::clock_sync_locked>(ctx) == 1u; }
};

TEST_F(SyncClockTest, LockingNeedsATightTripleOrAForcedSample) {
    init();
    sample(5.0f);
    sample(5.05f);
    EXPECT_FALSE(locked());
    EXPECT_EQ(entry::lock_sample_count.get(), 2u);
    sample(5.02f);
    EXPECT_TRUE(locked());
    EXPECT_EQ(entry::lock_sample_count.get(), 0u);
    EXPECT_FLOAT_EQ(entry::sync_time.get(), 5.02f);
    for (u32 i = 0; i < 30; ++i) EXPECT_FLOAT_EQ(rdf(entry::sync_samples + 4 * i), 5.02f);

    // A spread at or beyond the limit discards the triple and collection starts again.
    gcall<entry::clock_reset>(ctx);
    EXPECT_FALSE(locked());
    sample(1.0f);
    sample(1.2f);
    sample(1.1f);
    EXPECT_FALSE(locked());
    EXPECT_EQ(entry::lock_sample_count.get(), 0u);
    EXPECT_EQ(entry::sync_time.get(), 0.0f);

    sample(9.0f, true);
    EXPECT_TRUE(locked());
    EXPECT_EQ(entry::sync_time.get(), 9.0f);
    EXPECT_EQ(entry::sync_offset.get(), 0.0f);
}

TEST_F(SyncClockTest, LockedSamplesSetTheOffsetAndFramesWorkItOff) {
    init();
    sample(10.0f, true);
    // One sample a second behind the others: the mean drops by 1/30 s.
    sample(9.0f);
    EXPECT_EQ(entry::sync_sample_index.get(), 1u);
    EXPECT_NEAR(entry::sync_offset.get(), 1.0f / 30.0f, 1e-5f);

    // Offset above the band: at most game delta x slew per frame comes off.
    frame(20000);
    const float m = 0.02f * 0.5f;
    EXPECT_NEAR(entry::sync_offset.get(), 1.0f / 30.0f - m, 1e-5f);
    EXPECT_NEAR(entry::sync_time.get(), 10.0f + 0.02f - m, 1e-5f);
    EXPECT_NEAR(rdf(entry::sync_samples), 9.0f + 0.02f, 1e-5f);  // samples age by the raw time

    // Paused: the game delta is 0, so nothing is worked off; sync time runs at real time.
    entry::paused.set(1);
    const float before = entry::sync_offset.get(), t0 = entry::sync_time.get();
    frame(20000);
    EXPECT_EQ(entry::sync_offset.get(), before);
    EXPECT_NEAR(entry::sync_time.get(), t0 + 0.02f, 1e-5f);
    entry::paused.set(0);

    // Below the band: worked off the other way at the low slew, never past zero.
    entry::sync_offset.set(-0.001f - 0.01f);
    const float t1 = entry::sync_time.get();
    frame(20000);
    EXPECT_NEAR(entry::sync_offset.get(), -0.011f + 0.005f, 1e-6f);
    EXPECT_NEAR(entry::sync_time.get(), t1 + 0.02f + 0.005f, 1e-5f);
    entry::sync_offset.set(-0.012f);
    entry::time_scale.set(100.0f);  // a slew larger than the offset takes all of it
    frame(20000);
    EXPECT_EQ(entry::sync_offset.get(), 0.0f);

    // Inside the band: exactly the raw seconds.
    entry::sync_offset.set(0.005f);
    const float t2 = entry::sync_time.get();
    frame(30000);
    EXPECT_FLOAT_EQ(entry::sync_time.get(), t2 + 0.03f);
    EXPECT_EQ(entry::sync_offset.get(), 0.005f);
}

TEST_F(SyncClockTest, SampleRingWrapsAfterThirty) {
    init();
    sample(1.0f, true);
    for (int i = 0; i < 31; ++i) sample(2.0f);
    EXPECT_EQ(entry::sync_sample_index.get(), 1u);
    EXPECT_NEAR(entry::sync_offset.get(), 1.0f - 2.0f, 1e-5f);
}
}  // namespace

}  // namespace engine_frame_clock_test
