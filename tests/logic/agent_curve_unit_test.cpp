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
        g_rate = 0.0f;  // no pulse unless a test asks for it
    }
    void step(float budget = 1.0f) {
        put_float(BUDGET, budget);
        call(agent_follow_curve, entry::agent_follow_curve.addr, {AGENT, BUDGET});
    }
    float budget() const { return rdf(BUDGET); }
    float distance() const { return get(AGENT, wagent::curve_distance); }
    std::string fired() {
        std::string out;
        for (const std::string& c : g_calls)
            if (c.rfind("fire ", 0) == 0) out += (out.empty() ? "" : ",") + c.substr(5);
        g_calls.clear();
        return out;
    }
    u32 w = 0;
};

TEST_F(Curve, MovesAtTheTravelSpeedAndFiresOneEventAStep) {
    g_velocity = Vec3{3.0f, 0.0f, 4.0f};  // speed 5; the curve's metre is the speed measured
    step();
    EXPECT_FLOAT_EQ(distance(), 5.0f);
    EXPECT_EQ(budget(), 0.0f);
    EXPECT_EQ(get(AGENT, wagent::leg_time), 1.0f);
    EXPECT_EQ(joined(), "set_position 0 1,fire 0");  // two passed, one fired
    step();
    EXPECT_EQ(fired(), "1");
    step();
    EXPECT_EQ(fired(), "");  // 50 is not reached
}

TEST_F(Curve, ACurveThatEndsEarlyGivesBackTimeFiresTheRestAndArrives) {
    g_curve_length = 10.0f;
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
    g_curve_length = 10.0f;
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
    // The measured speed is twice the distance: the search swings between 1 and 0 for ever.
    entry::curve_speed_scale.set(2.0f);
    g_velocity = Vec3{1.0f, 0.0f, 0.0f};
    step();
    EXPECT_EQ(g_curve_evals, 52u);
    EXPECT_TRUE(std::isfinite(distance()));
    // A zero velocity: no step, and the search stops at once.
    g_curve_evals = 0;
    g_velocity = Vec3{0.0f, 0.0f, 0.0f};
    set(AGENT, wagent::curve_distance, 3.0f);
    step();
    EXPECT_EQ(g_curve_evals, 2u);
    EXPECT_EQ(distance(), 3.0f);
}

TEST_F(Curve, ZeroFrameTimeAndZeroDtStayFinite) {
    entry::game_delta.set(0.0f);
    g_curve_length = 10.0f;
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
    set(w, waypoint::events, EVENTS + 0x400);
    put_float(EVENTS + 0x400, 0.0f);
    put_float(EVENTS + 0x408, 0.5f);
    set(w, waypoint::event_count, 2);
    set(AGENT, wagent::curve_distance, 7.0f);
    step();
    EXPECT_EQ(distance(), 0.0f);
    EXPECT_EQ(get(AGENT, wagent::leg_time), 0.5f);  // scaled by the floor factor 0.5
    EXPECT_EQ(fired(), "0");
    step();
    EXPECT_EQ(fired(), "");  // 0.5 is never reached at distance 0
    // Time left beyond the leg: the budget shrinks and the agent arrives.
    g_time_left = 0.25f;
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
    g_curve_length = 1.0f;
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
    // 3 / speed, held within [0.5, 2]; no positive speed or no acceptance: the floor.
    for (const Case c : {Case{1, 3.0f, 1.0f}, Case{1, 1.0f, 2.0f}, Case{1, 12.0f, 0.5f}, Case{1, 0.0f, 0.5f},
                         Case{0, 3.0f, 0.5f}}) {
        g_leg_speed = c.speed;
        slot(0x64, c.accepts ? +[](CpuContext& x, u32) { x.v0() = 1; } : +[](CpuContext& x, u32) { x.v0() = 0; });
        call(agent_leg_speed_factor, entry::agent_leg_speed_factor.addr, {AGENT});
        EXPECT_EQ(ctx.getf(0), c.factor) << c.speed;
    }
    slot(0x5C, [](CpuContext& x, u32) { x.v0() = 1; });
    slot(0x60, [](CpuContext& x, u32) { x.setf(0, 7.0f); });
    call(agent_leg_speed_factor, entry::agent_leg_speed_factor.addr, {AGENT});
    EXPECT_EQ(ctx.getf(0), 7.0f);

    // The pulse: only on a curve whose rate is above the period, once the sum passes it.
    set(AGENT, wagent::dt, 0.25f);
    g_rate = 0.5f;
    call(agent_leg_pulse, entry::agent_leg_pulse.addr, {AGENT});
    EXPECT_EQ(get(AGENT, wagent::pulse_accumulator), 0.0f);
    g_rate = 1.0f;
    for (int i = 0; i < 3; ++i) call(agent_leg_pulse, entry::agent_leg_pulse.addr, {AGENT});
    EXPECT_EQ(joined(), "on_pulse");  // 0.25, 0.5 (not above), 0.75
    EXPECT_EQ(get(AGENT, wagent::pulse_accumulator), 0.0f);
}
}  // namespace
}  // namespace logic_agent_curve_unit_test
