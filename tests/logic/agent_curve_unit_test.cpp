// The waypoint agent's curve step: the distance search and its bound, the leftover time when the
// curve ends early, the events, the time-driven and motion-driven branches, the refused move,
// the degenerate times, and the leg's speed factor and pulse.
#include <gtest/gtest.h>
#include <cmath>
#include "game/engine/entries.h"
#include "tests/logic/agent_fixture.h"

namespace logic_agent_curve_unit_test {
namespace {
using namespace agent_test;

constexpr u32 BUDGET = 0x09A70000u;

class Curve : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        entry::game_delta.set(1.0f);
        entry::curve_speed_scale.set(1.0f);
        entry::curve_error_tolerance.set(0.01f);
        entry::leg_factor_min.set(0.5f);
        entry::leg_factor_max.set(2.0f);
        entry::leg_speed_reference.set(3.0f);
        entry::leg_pulse_period.set(0.5f);
        build();
        w = waypoint_at(1, 40, {1.0f, 2.0f, 50.0f});
        set(AGENT, wagent::current_waypoint, w);
        set(AGENT, wagent::dt, 1.0f);
        set(AGENT, wagent::state, wagent::STATE_LEG);
    }
    void step(float budget = 1.0f) {
        put_float(BUDGET, budget);
        call(agent_follow_curve, entry::agent_follow_curve.addr, {AGENT, BUDGET});
    }
    float budget() const { return rdf(BUDGET); }
    float distance() const { return get(AGENT, wagent::curve_distance); }
    std::string fired() const { return fired_events(40); }
    u32 w = 0;
};

TEST_F(Curve, MovesAtTheTravelSpeedAndFiresOneEventAStep) {
    g_velocity = Vec3{3.0f, 0.0f, 4.0f};  // speed 5; the curve's metre is the speed measured
    step();
    EXPECT_FLOAT_EQ(distance(), 5.0f);
    EXPECT_EQ(budget(), 0.0f);
    EXPECT_EQ(get(AGENT, wagent::leg_time), 1.0f);
    EXPECT_EQ(joined(), "set_position 0 1");
    EXPECT_EQ(fired(), "0");  // two passed, one fired
    step();
    EXPECT_EQ(fired(), "1");
    step();
    EXPECT_EQ(fired(), "");  // 50 is not reached
}

TEST_F(Curve, ACurveThatEndsEarlyGivesBackTimeFiresTheRestAndArrives) {
    curve(w, 10.0f);
    g_velocity = Vec3{4.0f, 0.0f, 0.0f};
    set(AGENT, wagent::curve_distance, 8.0f);
    set(AGENT, wagent::curve_event_index, 1);
    step();
    // 12 asked, 10 reached: (12 - 10) / 4 = 0.5 s left of the 1 s.
    EXPECT_FLOAT_EQ(budget(), 0.5f);
    EXPECT_EQ(fired(), "1,2");
    // The arrival: the pause between legs, then the take-over of no object fails the agent.
    EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_FAILED));
    EXPECT_EQ(get(AGENT, wagent::state), wagent::STATE_FINISHED);
    EXPECT_EQ(get(AGENT, wagent::curve_event_index), 0);
}

TEST_F(Curve, ModeThreeStoresTheDistancePastTheEndAndDoesNotArrive) {
    curve(w, 10.0f);
    g_velocity = Vec3{4.0f, 0.0f, 0.0f};
    set(AGENT, wagent::curve_distance, 8.0f);
    set(AGENT, wagent::motion_mode, wagent::MOTION_PLAYING_TRANSFORM);
    step();
    EXPECT_EQ(distance(), 12.0f);
    EXPECT_EQ(get(AGENT, wagent::state), wagent::STATE_LEG);
    EXPECT_EQ(budget(), 0.0f);
    EXPECT_EQ(joined().find("set_position"), std::string::npos);
    EXPECT_EQ(get(AGENT, wagent::orientation_level), 3);  // forced from the curve
}

TEST_F(Curve, TheSearchMakesAtMost52Evaluations) {
    // On the straight curve the measured speed is 1.95 times the distance: each correction
    // overshoots the answer 1 / 1.95 and the error shrinks only by 0.95 a probe, so the search
    // never meets the tolerance. The first probe is at 1; the step stops at the 51st probe.
    entry::curve_speed_scale.set(1.95f);
    g_velocity = Vec3{1.0f, 0.0f, 0.0f};
    step();
    auto probe = [](u32 n) {
        float s = 1.0f;
        for (u32 k = 1; k < n; ++k) s -= 1.95f * s - 1.0f;
        return s;
    };
    EXPECT_NEAR(distance(), probe(51), 1e-4f);
    EXPECT_GT(std::fabs(probe(51) - probe(52)), 0.05f);  // one probe more or less would show
    // A zero velocity: no step, the search ends at the start.
    g_velocity = Vec3{0.0f, 0.0f, 0.0f};
    set(AGENT, wagent::curve_distance, 3.0f);
    step();
    EXPECT_EQ(distance(), 3.0f);
}

TEST_F(Curve, ZeroFrameTimeAndZeroDtStayFinite) {
    entry::game_delta.set(0.0f);
    curve(w, 10.0f);
    g_velocity = Vec3{4.0f, 0.0f, 0.0f};
    set(AGENT, wagent::curve_distance, 8.0f);
    step();  // G = S: the early end as before
    EXPECT_FLOAT_EQ(budget(), 0.5f);
    build();
    set(AGENT, wagent::current_waypoint, w);
    set(AGENT, wagent::dt, 0.0f);
    set(AGENT, wagent::curve_distance, 20.0f);  // past the end: the curve ends, with no time at all
    step();
    EXPECT_EQ(budget(), 0.0f);
    for (const float f : {distance(), get(AGENT, wagent::leg_time), get(AGENT, wagent::countdown)})
        EXPECT_TRUE(std::isfinite(f));
}

TEST_F(Curve, TimeDrivenLegsKeepDistanceZero) {
    g_velocity_supplied = 0;
    markers(w, {0.0f, 0.5f});
    keys(w, {{0.0f, 0.0f}, {1.0f, 1.25f}});  // the track's timing ends at 1.25 s
    set(AGENT, wagent::curve_distance, 7.0f);
    step();
    EXPECT_EQ(distance(), 0.0f);
    EXPECT_EQ(get(AGENT, wagent::leg_time), 0.5f);  // scaled by the floor factor 0.5
    EXPECT_EQ(fired(), "0");
    step();
    EXPECT_EQ(get(AGENT, wagent::leg_time), 1.0f);
    EXPECT_EQ(fired(), "");  // 0.5 is never reached at distance 0
    // Time beyond the track's end: 1.5 asked, 0.25 s past its end, so the budget shrinks by
    // 0.25 / 0.5 and the agent arrives.
    step();
    EXPECT_FLOAT_EQ(budget(), 0.5f);
    EXPECT_EQ(fired(), "1");
}

TEST_F(Curve, MotionVelocityWhileASequencePlays) {
    set(w, waypoint::flags, waypoint::F_MOTION_VELOCITY | waypoint::F_TURN_WITH_CURVE);
    set(AGENT, wagent::sequence, 0x09A71000u);
    g_velocity = Vec3{0.0f, 2.0f, 0.0f};
    g_velocity_supplied = 0;  // not asked
    step();
    EXPECT_EQ(distance(), 2.0f);
    EXPECT_EQ(get(AGENT, wagent::orientation_level), 2);
}

TEST_F(Curve, ARefusedMoveUsesTheBudgetAndKeepsTheLeg) {
    g_place_result = 0;
    g_velocity = Vec3{1.0f, 0.0f, 0.0f};
    set(AGENT, wagent::curve_distance, 1.5f);
    step();
    EXPECT_EQ(budget(), 0.0f);
    EXPECT_EQ(distance(), 1.5f);
    EXPECT_EQ(get(AGENT, wagent::leg_time), 0.0f);
    EXPECT_EQ(fired(), "");
}

TEST_F(Curve, ASavedNegativeEventIndexFiresNothing) {
    curve(w, 1.0f);
    g_velocity = Vec3{4.0f, 0.0f, 0.0f};
    set(AGENT, wagent::curve_event_index, -2);
    step();  // the curve ends: the rest of the events would run from -2
    EXPECT_EQ(fired(), "");
}

TEST_F(Curve, SpeedFactorAndPulse) {
    struct Case {
        u32 accepts;
        float speed;
        float factor;
    };
    // The track's value at the leg time is its one sample times base duration 2 over duration 4;
    // 3 / value, held within [0.5, 2]; no positive value or no acceptance: the floor.
    set(w, tptrack::base_duration, 2.0f);
    set(w, tptrack::duration, 4.0f);
    for (const Case c : {Case{1, 3.0f, 1.0f}, Case{1, 1.0f, 2.0f}, Case{1, 12.0f, 0.5f}, Case{1, 0.0f, 0.5f},
                         Case{0, 3.0f, 0.5f}}) {
        leg_value(w, 2.0f * c.speed);
        slot(0x64, c.accepts ? +[](CpuContext& x, u32) { x.v0() = 1; } : +[](CpuContext& x, u32) { x.v0() = 0; });
        call(agent_leg_speed_factor, entry::agent_leg_speed_factor.addr, {AGENT});
        EXPECT_EQ(ctx.getf(0), c.factor) << c.speed;
    }
    slot(0x5C, [](CpuContext& x, u32) { x.v0() = 1; });
    slot(0x60, [](CpuContext& x, u32) { x.setf(0, 7.0f); });
    call(agent_leg_speed_factor, entry::agent_leg_speed_factor.addr, {AGENT});
    EXPECT_EQ(ctx.getf(0), 7.0f);

    // The pulse: only on a track whose rate (length 100 over its own duration) is above the
    // period, once the sum passes it.
    set(AGENT, wagent::dt, 0.25f);
    set(w, tptrack::duration, 200.0f);  // 0.5
    call(agent_leg_pulse, entry::agent_leg_pulse.addr, {AGENT});
    EXPECT_EQ(get(AGENT, wagent::pulse_accumulator), 0.0f);
    set(w, tptrack::duration, 100.0f);  // 1
    for (int i = 0; i < 3; ++i) call(agent_leg_pulse, entry::agent_leg_pulse.addr, {AGENT});
    EXPECT_EQ(joined(), "on_pulse");  // 0.25, 0.5 (not above), 0.75
    EXPECT_EQ(get(AGENT, wagent::pulse_accumulator), 0.0f);
}
}  // namespace
}  // namespace logic_agent_curve_unit_test
