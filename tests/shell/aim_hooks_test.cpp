/*
 * Checks how captured mouse counts become view and steering input for an entity in emulated
 * memory. Tests put counts into window_input, call a hook or the function beneath it, then read
 * stack slots, entity fields, float registers or log lines. The on-foot hooks add an angle
 * straight from the counts, while steering works out a smoothed rate and so needs an earlier call
 * to measure time from. That steering state outlives a single call, so the fixture drives it with
 * a clock that moves only when a test advances it.
 */
#include <gtest/gtest.h>
#include <functional>
#include <limits>
#include <string>
#include "runtime/core/guest_memory.h"
#include "runtime/shell/aim_hooks.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/guest_fixture.h"

namespace shell_aim_hooks_test {
namespace {

using namespace shell_test;

namespace {

constexpr u32 ENT = 0x09000000u;
constexpr u32 MAPPING = 0x09100000u;
// Radians per mouse count at 15 degrees per 100 counts, about 0.002618. Expected values built on
// it hold only while the configured aim speed is 15.
constexpr float RAD_PER_COUNT_15 = 15.0f * 0.017453292f / 100.0f;

// In microseconds. It is not reset between tests, so the steering code sees time go forward only.
u64 g_now_us = 0;
u64 fake_clock() { return g_now_us; }

// Starts each test with a captured, focused mouse, no pending counts and an entity that has an
// input mapping. The hooks act only when all of this holds, and several tests take one condition
// away.
class AimHooksTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        configure([](RuntimeSettings&) {});
        window_input.mouse_captured = 1;
        window_input.focused = 1;
        window_input.mouse_dx = 0;
        window_input.mouse_dy = 0;
        window_input.last_aim_us = 0;
        // 100 s is well over the 0.25 s gap that restarts steering, so smoothing left by another
        // test cannot leak in. It also keeps the clock above zero, so a last_aim_us of 0 means
        // that no aim was taken.
        g_now_us += 100000000;  // far from any earlier steering call
        aim_set_clock_for_test(fake_clock);
        put_word(ENT + ENTITY_INPUT_MAPPING, MAPPING);
        // The hooks receive only the context, so the entity has to reach them in registers. Both
        // registers hold it, and one setup serves all the hooks.
        ctx.r[R_S2] = ENT;
        ctx.r[R_S0] = ENT;
    }
    void TearDown() override {
        aim_set_clock_for_test(nullptr);
        window_input.mouse_captured = 0;
        window_input.focused = 0;
        GuestFixture::TearDown();
    }
    static void move(i32 dx, i32 dy) {
        window_input.mouse_dx = dx;
        window_input.mouse_dy = dy;
    }
    float slot(u32 off) { return rdf(ctx.r[R_SP] + off); }
    // One steering call `ms` milliseconds after the previous one.
    static i32 steer_after(u32 ms, u32 kind, i32 dx, i32 dy, float* x, float* y, u32 entity = ENT) {
        // The clock moves before the call, so `ms` becomes the time step the call measures,
        // provided the same entity and kind steered last.
        g_now_us += ms * 1000u;
        move(dx, dy);
        return mouse_steer(entity, kind, x, y);
    }
};

}  // namespace

TEST_F(AimHooksTest, OnFootTurnsByAimSpeed) {
    put_float(ctx.r[R_SP] + ONFOOT_YAW_SLOT, 0.1f);
    put_float(ctx.r[R_SP] + ONFOOT_PITCH_SLOT, 0.3f);
    move(100, 0);
    aim_hook_onfoot(ctx);
    // 15 degrees per 100 counts.
    EXPECT_NEAR(slot(ONFOOT_YAW_SLOT) - 0.1f, 0.2618f, 1e-4f);
    EXPECT_EQ(slot(ONFOOT_PITCH_SLOT), 0.3f);
    EXPECT_EQ(window_input.mouse_dx.load(), 0);
    EXPECT_NE(window_input.last_aim_us.load(), 0u);
}

// On foot a positive pitch looks down: the mouse moved towards the user looks down, moved
// forward looks up, and invert_y swaps the two.
TEST_F(AimHooksTest, PitchSign) {
    move(0, 10);  // towards the user
    aim_hook_onfoot(ctx);
    EXPECT_FLOAT_EQ(slot(ONFOOT_PITCH_SLOT), 10 * RAD_PER_COUNT_15);
    EXPECT_EQ(slot(ONFOOT_YAW_SLOT), 0.0f);
    // The hook adds to the slot. Without this reset the -10 counts would cancel the earlier +10
    // and leave 0.
    put_float(ctx.r[R_SP] + ONFOOT_PITCH_SLOT, 0.0f);
    move(0, -10);  // forward
    aim_hook_onfoot(ctx);
    EXPECT_FLOAT_EQ(slot(ONFOOT_PITCH_SLOT), -10 * RAD_PER_COUNT_15);

    configure([](RuntimeSettings& s) { s.invert_y = true; });
    put_float(ctx.r[R_SP] + ONFOOT_PITCH_SLOT, 0.0f);
    move(0, -10);
    aim_hook_onfoot(ctx);
    EXPECT_FLOAT_EQ(slot(ONFOOT_PITCH_SLOT), 10 * RAD_PER_COUNT_15);
}

TEST_F(AimHooksTest, SecondLookPathClearsPitchFlagAndRaisesGate) {
    ctx.r[R_S5] = 1;
    // The gate is raised to at least 0.25: -1 becomes 0.25 here, while the 0.5 set further down is
    // already above it and stays.
    put_float(ENT + SOLDIER_PITCH_GATE, -1.0f);
    move(40, 0);
    aim_hook_onfoot2(ctx);
    EXPECT_FLOAT_EQ(slot(ONFOOT2_YAW_SLOT), 40 * RAD_PER_COUNT_15);
    EXPECT_EQ(slot(ONFOOT2_PITCH_SLOT), 0.0f);
    EXPECT_EQ(ctx.r[R_S5], 1u) << "no pitch this call";
    EXPECT_EQ(rdf(ENT + SOLDIER_PITCH_GATE), 0.25f);
    EXPECT_EQ(slot(ONFOOT_YAW_SLOT), 0.0f) << "first-path slots untouched";

    // With vertical movement the hook also clears S5, which the horizontal move above left at 1.
    put_float(ENT + SOLDIER_PITCH_GATE, 0.5f);
    move(0, -4);  // forward: up
    aim_hook_onfoot2(ctx);
    EXPECT_FLOAT_EQ(slot(ONFOOT2_PITCH_SLOT), -4 * RAD_PER_COUNT_15);
    EXPECT_EQ(ctx.r[R_S5], 0u);
    EXPECT_EQ(rdf(ENT + SOLDIER_PITCH_GATE), 0.5f);
}

TEST_F(AimHooksTest, EntityWithoutInputMappingIsLeftAlone) {
    put_word(ENT + ENTITY_INPUT_MAPPING, 0);
    put_float(ENT + SOLDIER_PITCH_GATE, -1.0f);
    put_float(ENT + ENTITY_TURN_AXIS, 0.5f);
    ctx.r[R_S5] = 1;
    ctx.setf(0, 0.25f);
    move(50, 50);
    // Nothing may consume the counts for this entity, so all five hooks and mouse_steer can run in
    // a row and be checked together afterwards.
    aim_hook_onfoot(ctx);
    aim_hook_onfoot2(ctx);
    steer_hook_flyer(ctx);
    steer_hook_vehicle(ctx);
    steer_hook_walker(ctx);
    // The non-zero start values show that mouse_steer clears its outputs even when it returns 0.
    float x = 9, y = 9;
    EXPECT_EQ(mouse_steer(ENT, STEER_VEHICLE, &x, &y), 0);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(window_input.mouse_dx.load(), 50) << "counts are left for the input poll";
    EXPECT_EQ(window_input.mouse_dy.load(), 50);
    EXPECT_EQ(window_input.last_aim_us.load(), 0u);
    EXPECT_EQ(slot(ONFOOT_YAW_SLOT), 0.0f);
    EXPECT_EQ(slot(ONFOOT2_YAW_SLOT), 0.0f);
    EXPECT_EQ(ctx.r[R_S5], 1u);
    EXPECT_EQ(ctx.getf(0), 0.25f);
    EXPECT_EQ(rdf(ENT + SOLDIER_PITCH_GATE), -1.0f);
    EXPECT_EQ(rdf(ENT + ENTITY_TURN_AXIS), 0.5f);
}

TEST_F(AimHooksTest, TakesTheMouseOnlyWhileAiming) {
    struct Case {
        MouseMode mode;
        int captured, focused;
        int taken;
    } cases[] = {
        {MOUSE_AIM, 1, 1, 1},     {MOUSE_AIM, 0, 1, 0},     {MOUSE_AIM, 1, 0, 0},
        {MOUSE_BUTTONS, 1, 1, 0}, {MOUSE_ANALOG, 1, 1, 0}, {MOUSE_OFF, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " captured " << c.captured << " focused " << c.focused);
        configure([&](RuntimeSettings& s) { s.mode = c.mode; });
        window_input.mouse_captured = c.captured;
        window_input.focused = c.focused;
        move(7, -3);
        float yaw = 5, pitch = 5;
        EXPECT_EQ(take_aim_delta(&yaw, &pitch), c.taken);
        if (c.taken) {
            EXPECT_FLOAT_EQ(yaw, 7 * RAD_PER_COUNT_15);
            // Forward movement is positive here: dy of -3 gives 3 counts of pitch. The on-foot
            // slots use the opposite sign, where forward is negative.
            EXPECT_FLOAT_EQ(pitch, 3 * RAD_PER_COUNT_15);
            EXPECT_EQ(window_input.mouse_dx.load(), 0);
        } else {
            // A refusal leaves the outputs as they were, unlike mouse_steer, which zeroes them.
            EXPECT_EQ(yaw, 5.0f);
            EXPECT_EQ(pitch, 5.0f);
            EXPECT_EQ(window_input.mouse_dx.load(), 7);
            EXPECT_EQ(window_input.mouse_dy.load(), -3);
        }
    }
}

TEST_F(AimHooksTest, SteeringStartsOnSecondCallOfAController) {
    put_float(ENT + ENTITY_TURN_AXIS, 0.5f);
    put_float(ENT + ENTITY_PITCH_AXIS, 0.0f);
    move(10, -10);
    steer_hook_vehicle(ctx);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"mouse aim: vehicle controller 09000000"});
    EXPECT_EQ(rdf(ENT + ENTITY_TURN_AXIS), 0.5f) << "first call only starts the smoothing";
    EXPECT_EQ(window_input.mouse_dx.load(), 0) << "its movement is dropped";

    // 100 ms later (alpha 1): the value is the mouse rate, angle per second / (pi / 2).
    g_now_us += 100000;
    move(10, -10);
    steer_hook_vehicle(ctx);
    // 10 counts are 0.02618 rad; over 0.1 s and divided by pi / 2 that is 0.1667. The hook adds it
    // to the axis value already there, so 0.5 becomes 0.6667.
    const float rate = 10 * RAD_PER_COUNT_15 / (0.1f * 1.5708f);  // 0.1667
    EXPECT_NEAR(rdf(ENT + ENTITY_TURN_AXIS), 0.5f + rate, 1e-5f);
    EXPECT_NEAR(rdf(ENT + ENTITY_PITCH_AXIS), rate, 1e-5f) << "mouse moved away from the user: positive pitch axis";

    g_now_us += 100000;
    // 100 counts alone give a rate of 1.667, past the axis limit of 1.
    move(100, 0);
    steer_hook_vehicle(ctx);
    EXPECT_EQ(rdf(ENT + ENTITY_TURN_AXIS), 1.0f) << "clamped";
    EXPECT_EQ(log_lines().size(), 1u);

    // Another kind on the same entity restarts and logs once more.
    g_now_us += 100000;
    put_float(ENT + ENTITY_TURN_AXIS, 0.0f);
    move(10, 0);
    // Only 100 ms have passed, so it is the change of kind, not a gap, that restarts the smoothing
    // and leaves the axis at 0.
    steer_hook_walker(ctx);
    EXPECT_EQ(rdf(ENT + ENTITY_TURN_AXIS), 0.0f);
    EXPECT_EQ(log_lines().back(), "mouse aim: walker controller 09000000");
}

// Two vehicles steered on one machine ask in turn: the first keeps the steering, the second gets
// none and leaves the mouse counts to it; once the first stops asking the second takes over.
TEST_F(AimHooksTest, ASecondEntityWaitsWhileTheFirstSteers) {
    constexpr u32 ENT2 = 0x09200000u;
    put_word(ENT2 + ENTITY_INPUT_MAPPING, MAPPING);
    float x, y;
    steer_after(0, STEER_VEHICLE, 0, 0, &x, &y);
    log_capture_clear();
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(steer_after(50, STEER_VEHICLE, 10, 0, &x, &y), 1);
        EXPECT_GT(x, 0.0f);
        window_input.mouse_dx = 7;
        // Asked at the same clock time as the first entity. The refusal must not disturb the first
        // one's smoothing, or its next call in the loop would return 0.
        EXPECT_EQ(mouse_steer(ENT2, STEER_VEHICLE, &x, &y), 0);
        EXPECT_EQ(x, 0.0f);
        EXPECT_EQ(window_input.mouse_dx.load(), 7) << "the counts wait for the steering entity";
    }
    EXPECT_TRUE(log_lines().empty()) << "no restart while they alternate";

    // Just over the 250 ms limit, counted from the first entity's last call. The second entity's
    // refused calls did not extend the first one's hold.
    g_now_us += 251000;  // the first one stopped asking
    EXPECT_EQ(mouse_steer(ENT2, STEER_VEHICLE, &x, &y), 0) << "takes over: the smoothing starts afresh";
    EXPECT_EQ(log_lines(), std::vector<std::string>{"mouse aim: vehicle controller 09200000"});
    EXPECT_EQ(steer_after(50, STEER_WALKER, 10, 0, &x, &y), 0) << "and the first now waits";
    EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(AimHooksTest, VehicleSensitivityAndInversion) {
    configure([](RuntimeSettings& s) {
        s.vehicle_sensitivity = 100.0f;  // limited to 20
        s.vehicle_invert_y = true;
    });
    float x, y;
    steer_after(0, STEER_VEHICLE, 0, 0, &x, &y);
    // A single count keeps the result off the limit: a factor of 20 gives 0.333, while an
    // unlimited 100 would give 1.667. Forward would normally be positive, so the inversion makes y
    // negative.
    ASSERT_EQ(steer_after(100, STEER_VEHICLE, 1, -1, &x, &y), 1);
    const float rate = RAD_PER_COUNT_15 * 20.0f / (0.1f * 1.5708f);  // 0.333
    EXPECT_NEAR(x, rate, 1e-5f);
    EXPECT_NEAR(y, -rate, 1e-5f);
}

TEST_F(AimHooksTest, SmoothingDecaysAndSnapsToZero) {
    float x, y;
    steer_after(0, STEER_WALKER, 0, 0, &x, &y);
    // The smoothing factor is the time step over 100 ms, at most 1. At 50 ms the rate is 0.333 and
    // the factor 0.5, so the first value from rest is 0.1667.
    const float rate = 10 * RAD_PER_COUNT_15 / (0.05f * 1.5708f);  // 0.333
    ASSERT_EQ(steer_after(50, STEER_WALKER, 10, 0, &x, &y), 1);  // alpha 0.5
    EXPECT_NEAR(x, rate / 2, 1e-5f);
    float expect = rate / 2;
    int calls = 0;
    while (x != 0 && calls < 20) {
        ASSERT_EQ(steer_after(50, STEER_WALKER, 0, 0, &x, &y), 1);
        expect /= 2;
        // Halving alone would never reach zero soon, so values under 0.003 are cut to 0 and the
        // axis comes to rest.
        if (expect < 0.003f) expect = 0;
        EXPECT_NEAR(x, expect, 1e-6f);
        ++calls;
    }
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(calls, 6);  // 0.0833, 0.0417, 0.0208, 0.0104, 0.0052, then 0.0026 snaps to 0

    // Calls closer than 4 ms count as 4 ms: alpha 0.04.
    steer_after(50, STEER_WALKER, 0, 0, &x, &y);
    ASSERT_EQ(steer_after(1, STEER_WALKER, 10, 0, &x, &y), 1);
    EXPECT_NEAR(x, 0.04f * 10 * RAD_PER_COUNT_15 / (0.004f * 1.5708f), 1e-4f);
}

TEST_F(AimHooksTest, GapsAndReleaseRestartSilently) {
    float x, y;
    steer_after(0, STEER_VEHICLE, 0, 0, &x, &y);
    ASSERT_EQ(steer_after(100, STEER_VEHICLE, 10, 0, &x, &y), 1);
    log_capture_clear();

    EXPECT_EQ(steer_after(251, STEER_VEHICLE, 10, 0, &x, &y), 0) << "a gap over 0.25 s restarts";
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(steer_after(100, STEER_VEHICLE, 10, 0, &x, &y), 1);

    window_input.mouse_captured = 0;
    // 10 ms is far below the gap limit, so only the released mouse can cause this 0. The call
    // after recapture returns 0 too, since it has no earlier step to measure from.
    EXPECT_EQ(steer_after(10, STEER_VEHICLE, 10, 0, &x, &y), 0);
    window_input.mouse_captured = 1;
    EXPECT_EQ(steer_after(10, STEER_VEHICLE, 10, 0, &x, &y), 0) << "released mouse ends the smoothing";
    EXPECT_EQ(steer_after(10, STEER_VEHICLE, 10, 0, &x, &y), 1);
    // Restarts for the same entity and kind add no log line; a new entity or kind does.
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(AimHooksTest, FlyerCurve) {
    // 0.0001 rad per count: with dt 0.1 s the smoothed value is 0.001 per count.
    configure([](RuntimeSettings& s) { s.aim_speed = 0.01f / 0.017453292f * 100.0f / 100.0f; });
    float x, y;
    steer_after(0, STEER_FLYER, 0, 0, &x, &y);
    struct Case {
        i32 counts;
        float out;
    } cases[] = {{10, 0.206f}, {20, 0.412f}, {500, 0.7f}, {2000, 1.0f}, {-10, -0.206f}, {0, 0.0f}};
    // The curve is steep near the centre and flat further out: 10 counts (0.01) give 0.206, yet
    // 500 (0.5) give only 0.7. It is symmetric in sign, and zero stays zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts);
        // At 100 ms the smoothing factor is 1, so no case carries anything over from the one
        // before.
        ASSERT_EQ(steer_after(100, STEER_FLYER, c.counts, c.counts, &x, &y), 1);
        EXPECT_NEAR(x, c.out, 2e-4f);
        EXPECT_NEAR(y, c.out, 2e-4f) << "flyer: mouse towards the user pitches up";
    }
}

TEST_F(AimHooksTest, FlyerHookClampsItsAxisRegisters) {
    ctx.setf(0, 0.9f);
    ctx.setf(2, -0.95f);
    // The first call only starts the smoothing, so the axis registers must come back unchanged.
    steer_hook_flyer(ctx);
    EXPECT_EQ(ctx.getf(0), 0.9f);
    g_now_us += 100000;
    move(200, -200);
    steer_hook_flyer(ctx);
    EXPECT_EQ(ctx.getf(0), 1.0f);
    EXPECT_EQ(ctx.getf(2), -1.0f);
    EXPECT_EQ(rdf(ENT + ENTITY_TURN_AXIS), 0.0f) << "the flyer's entity fields are its own business";
}

TEST_F(AimHooksTest, DebugLine) {
    configure([](RuntimeSettings& s) { s.aim_debug = true; });
    put_float(AIM_DEBUG_CAM_A, 0.5f);
    put_float(AIM_DEBUG_CAM_B, -0.25f);
    float x, y;
    steer_after(0, STEER_FLYER, 0, 0, &x, &y);
    steer_after(100, STEER_FLYER, 0, 0, &x, &y);
    // Values are printed as integers scaled by 10000: 0.1 s becomes 1000 and -0.25 becomes -2500.
    EXPECT_EQ(log_lines().back(), "aim flyer dt=1000 m=(0,0) cam=(5000,-2500) dem=(0,0)");
    // Values without an int form still give a line.
    put_float(AIM_DEBUG_CAM_A, std::numeric_limits<float>::quiet_NaN());
    // Casting NaN or an out-of-range float to int is undefined in C++, so the line relies on a
    // defined conversion: NaN gives 0 and -1e30 the lowest 32-bit integer.
    put_float(AIM_DEBUG_CAM_B, -1e30f);
    steer_after(100, STEER_FLYER, 0, 0, &x, &y);
    EXPECT_EQ(log_lines().back(), "aim flyer dt=1000 m=(0,0) cam=(0,-2147483648) dem=(0,0)");
}

}  // namespace
}  // namespace shell_aim_hooks_test
