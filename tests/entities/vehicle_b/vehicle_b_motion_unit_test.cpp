// The 0x801d vehicle's movement steps: the speed model's drags, throttle and limits, the aim
// pitch at its limits, the strafe's channel, the idle timers, the camera's yaw offset and pitch
// tracking.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/console/input/input_mapping.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/live_effects.h"
#include "tests/support/stub_table.h"

namespace entities_vehicle_b_motion_unit_test {
namespace {

constexpr u32 S = 0x09340000u;
constexpr u32 V = S, V_T = S + 0x800, FN_E = S + 0xC00, MAP = S + 0x1000;
float g_top = 0, g_least = 0, g_cruise = 0;
std::vector<std::string> g_log;

void method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN_E;
    if (slot == 644) c.setf(0, g_top);
    else if (slot == 648) c.setf(0, g_least);
    else if (slot == 652) c.setf(0, g_cruise);
    else if (slot == 348) c.v0() = OBJECT_ID_NONE;
    else if (slot == 316) c.v0() = S + 0x1200;  // the position: the origin
    else c.v0() = 0;
}

class VehicleBMotion : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        guest_fill(S, 0, 0x1400);
        for (u32 slot = 0; slot < 0x300; slot += 4) {
            put_word(V_T + slot, FN_E + slot);
            register_double(FN_E + slot, method);
        }
        put_word(V_T - 16, vehicle_b::REPLICATED_AT);
        put_word(V_T - 12, vehicle_b::MODEL_AT);
        set(V, world_obj::vtable, V_T);
        set(V + vehicle_b::REPLICATED_AT, oroot::id, 77u);
        g_log.clear();
        g_top = 1000.0f, g_least = -1000.0f, g_cruise = 10.0f;
        entry::game_delta.set(1.0f);
        entry::vehicle_b_speed_ceiling.set(1000.0f);
    }
    void velocity(float x, float y, float z) {
        put_float(V + vehicle::local_velocity, x);
        put_float(V + vehicle::local_velocity + 4, y);
        put_float(V + vehicle::local_velocity + 8, z);
    }
    float v(u32 i) { return rdf(V + vehicle::local_velocity + 4 * i); }
};

TEST_F(VehicleBMotion, TheSpeedModelsDragsThrottleAndLimitsKeepTheirOrder) {
    struct Case {
        const char* what;
        float vx, vy, vz, drag_a, drag_b, throttle, boost;
        float want_x, want_y, want_z, want_gain;
    };
    // Thrust 10 (boost 100) per unit of throttle; the throttle above cruise is capped at 0.2.
    const Case cases[] = {
        {"above cruise: coasts down to it, throttle capped", 0, 0, 20, 0, 0.9f, 1, 0, 0, 0, 10, 2},
        {"at cruise: never pushed above it", 0, 0, 10, 0, 0, 1, 0, 0, 0, 10, 10},
        {"boosting: only the top speed holds", 0, 0, 5, 0, 0, 1, 1, 0, 0, 50, 100},
        {"first drag of a whole step: nothing sideways, up or back, no reversal", 3, -2, -4, 2, 0, 0, 0, 0, 0, 0, 0},
        {"first drag never cuts forward speed", 0, 0, 8, 2, 0, 0, 0, 0, 0, 8, 0},
    };
    put_float(V + 520, 10.0f);
    put_float(V + 528, 100.0f);
    put_float(V + 516, 0.2f);
    g_top = 50.0f;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        velocity(k.vx, k.vy, k.vz);
        put_float(V + 504, k.drag_a);
        put_float(V + 512, k.drag_b);
        set(V, vehicle::axis_blend, k.throttle);
        set(V, vehicle::flags, k.boost != 0 ? 0x4u : 0u);
        gcall<entry::vehicle_b_speed_step>(ctx, V);
        EXPECT_EQ(v(0), k.want_x);
        EXPECT_EQ(v(1), k.want_y);
        EXPECT_EQ(v(2), k.want_z);
        EXPECT_EQ(rdf(V + 768), k.want_gain);
    }
}

TEST_F(VehicleBMotion, AnAimPitchPastALimitStopsThereAndOnlyARatePushingOnIsStopped) {
    struct Case {
        float pitch, rate, want_pitch, want_rate;
    };
    put_float(V + 592, 1.0f);
    put_float(V + 596, -1.0f);
    put_float(V + 472, 100.0f);  // the rate's own limit: out of the way
    entry::game_delta.set(0.1f);
    for (const Case& k : {Case{0.9f, 5.0f, 1.0f, 0.0f}, Case{1.5f, -1.0f, 1.0f, -1.0f}, Case{-0.9f, -30.0f, -1.0f, 0.0f},
                          Case{0.0f, 2.0f, 0.2f, 2.0f}}) {
        set(V, vehicle_b::aim_pitch, k.pitch);
        set(V, vehicle::assist_pitch, k.rate);
        gcall<entry::vehicle_b_pitch_step>(ctx, V);
        EXPECT_FLOAT_EQ(get(V, vehicle_b::aim_pitch), k.want_pitch) << k.pitch << " " << k.rate;
        EXPECT_EQ(get(V, vehicle::assist_pitch), k.want_rate) << k.pitch << " " << k.rate;
    }
}

TEST_F(VehicleBMotion, StrafeUnderAFlaggedProfileWaitsForChannelSix) {
    put_float(V + 524, 2.0f);
    set(V, vehicle::axis752, 1.0f);
    entry::game_delta.set(0.5f);
    gcall<entry::vehicle_b_strafe_step>(ctx, V);
    EXPECT_EQ(v(0), 1.0f) << "no mapping: the plain strafe";
    set(V, controllable::input_mapping, MAP);
    set(MAP, imap::layout_flag, 1u);
    gcall<entry::vehicle_b_strafe_step>(ctx, V);
    EXPECT_EQ(v(0), 1.0f);
    set(V, controllable::control_flags, controllable::TARGET_LOCK);
    gcall<entry::vehicle_b_strafe_step>(ctx, V);
    EXPECT_EQ(v(0), 2.0f);
    EXPECT_EQ(v(2), 0.0f);
}

TEST_F(VehicleBMotion, AnIdleTimerFarBelowZeroWrapsIntoOnePeriodAndFiresOnce) {
    entry::game_delta.set(0.5f);
    entry::vehicle_b_idle_period.set(1.0f);
    entry::vehicle_b_idle_axis.set(0.1f);
    set(V, vehicle_b::idle_timer_a, -2.0f);
    set(V, vehicle_b::idle_timer_b, 5.0f);
    set(V, vehicle::axis752, -5.0f);  // deflected the other way: the comparison is signed
    gcall<entry::vehicle_b_idle_step>(ctx, V);
    EXPECT_EQ(get(V, vehicle_b::idle_timer_a), 0.5f);
    EXPECT_EQ(get(V, vehicle_b::idle_timer_b), 4.5f);
    // A deflected stick ends a turn at once and leaves the timers alone.
    set(V, vehicle_b::idle_turn_time, 3.0f);
    set(V, vehicle::steer_yaw, 0.5f);
    gcall<entry::vehicle_b_idle_step>(ctx, V);
    EXPECT_EQ(get(V, vehicle_b::idle_turn_time), 0.0f);
    EXPECT_EQ(get(V, vehicle_b::idle_timer_b), 4.5f);
}

TEST_F(VehicleBMotion, TheCameraYawOffsetDecaysWithoutCrossingAndBuildsOneWayOnly) {
    constexpr u32 OFFSET = 852;
    put_float(V + 580, 0.5f);  // decay
    put_float(V + 588, 1.0f);  // growth per unit of steering
    put_float(V + 600, 2.0f);  // limit
    entry::game_delta.set(1.0f);
    put_float(V + OFFSET, 1.0f);
    for (const float want : {0.5f, 0.25f}) {
        gcall<entry::vehicle_b_yaw_offset_step>(ctx, V);
        EXPECT_EQ(rdf(V + OFFSET), want);
    }
    put_float(V + 580, 3.0f);  // a decay that would overshoot stops at 0
    gcall<entry::vehicle_b_yaw_offset_step>(ctx, V);
    EXPECT_EQ(rdf(V + OFFSET), 0.0f);
    set(V, vehicle::steer_yaw, 1.0f);
    for (const float want : {-1.0f, -2.0f, -2.0f}) {
        gcall<entry::vehicle_b_yaw_offset_step>(ctx, V);
        EXPECT_EQ(rdf(V + OFFSET), want);
    }
    set(V, vehicle::steer_yaw, -1.0f);
    // The other way the offset climbs back through 0, and once positive restarts from 0 each
    // frame: it holds at one frame's term.
    for (const float want : {-1.0f, 0.0f, 1.0f, 1.0f}) {
        gcall<entry::vehicle_b_yaw_offset_step>(ctx, V);
        EXPECT_EQ(rdf(V + OFFSET), want);
    }
}

TEST_F(VehicleBMotion, PitchTrackingEasesTheRateAndStopsAtALimit) {
    put_float(V + 556, 1.0f);   // rise
    put_float(V + 560, 2.0f);   // fall
    put_float(V + 564, 1.5f);   // largest rate
    put_float(V + 568, 10.0f);  // gain
    put_float(V + 592, 0.5f);
    put_float(V + 596, -0.5f);
    entry::game_delta.set(0.1f);
    set(V, vehicle_b::aim_pitch, 0.0f);
    EXPECT_EQ(gcall_f<entry::vehicle_b_pitch_track>(ctx, V, 1.0f), 0.0f) << "the pitch before the step";
    EXPECT_FLOAT_EQ(get(V, vehicle_b::aim_pitch_rate), 0.1f);
    // Wanted where it is: the rate falls toward 0 by one step.
    set(V, vehicle_b::aim_pitch_rate, 1.0f);
    set(V, vehicle_b::aim_pitch, 0.2f);
    gcall_f<entry::vehicle_b_pitch_track>(ctx, V, 0.2f);
    EXPECT_FLOAT_EQ(get(V, vehicle_b::aim_pitch_rate), 0.9f);
    set(V, vehicle_b::aim_pitch, 0.45f);
    gcall_f<entry::vehicle_b_pitch_track>(ctx, V, 5.0f);
    EXPECT_EQ(get(V, vehicle_b::aim_pitch), 0.5f);
    EXPECT_EQ(get(V, vehicle_b::aim_pitch_rate), 0.0f);
}

// The engine effects run for real: the vehicle carries one live engine effect, which activation
// restarts (its age goes back to 0) once and deactivation ends at once.
TEST_F(VehicleBMotion, ActivationStartsAndStopsOncePerChangeAndAlwaysEndsWithTheHook) {
    constexpr u32 FX_CONTEXT = 0x52u, FX_KEY = 0x7B00u, FX_AT = S + 0x1F00;
    use_real_heap();
    one_thread_lock_stubs();
    live_fx::start(ctx, FX_CONTEXT);
    live_fx::add_live_effect(ctx, FX_KEY);
    vec3_put(FX_AT, Vec3{1.0f, 2.0f, 3.0f});
    const u32 id = gcall<entry::effect_create>(ctx, FX_AT, u32{entry::mat3_identity}, FX_KEY, 0u, 0u);
    const u32 fx = gcall<entry::keyed_table_get_constructed>(ctx, u32{entry::effect_table}, id);
    ASSERT_NE(fx, 0u);
    wr32(V + vehicle::engine_effects, id);
    set(V, vehicle::engine_effect_count, 1u);
    live_fx::age_put(fx, 0.5f);
    set(V, vehicle::flags, 0x20000u);  // an animated body: no standing clip to start
    gcall<entry::vehicle_b_deactivate>(ctx, V);
    EXPECT_FALSE(live_fx::marked_removed(fx)) << "nothing to undo";
    gcall<entry::vehicle_b_activate>(ctx, V);
    EXPECT_EQ(live_fx::age(fx), 0.0f) << "activating restarts the engine effect";
    live_fx::age_put(fx, 0.5f);
    gcall<entry::vehicle_b_activate>(ctx, V);
    EXPECT_EQ(live_fx::age(fx), 0.5f) << "an active vehicle restarts nothing";
    EXPECT_EQ(get(V, vehicle::flags), 0x30000u);
    gcall<entry::vehicle_b_deactivate>(ctx, V);
    EXPECT_EQ(get(V, vehicle::flags), 0x20000u);
    EXPECT_TRUE(live_fx::marked_removed(fx)) << "the engine effect ends at once";
}

// With nothing in the way the boom grows by its recovery rate each frame up to the full value and
// stays there; an aim point no farther ahead than the least distance leaves the wanted pitch where
// it is, so the pitch rate only eases off.
TEST_F(VehicleBMotion, AClearBoomGrowsToFullAndACloseAimPointOnlyEasesThePitchRate) {
    for (u32 i = 0; i < 9; ++i) put_float(V + vehicle::orientation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    put_float(V + 604, 1.0f);  // near point behind
    put_float(V + 608, 5.0f);  // eye behind
    put_float(V + 628, 0.5f);  // boom recovery
    put_float(V + 572, 0.0f);  // the default aim point sits on the vehicle
    put_float(V + 568, 1.0f);  // pitch gain
    put_float(V + 556, 1.0f);
    put_float(V + 560, 1.0f);
    put_float(V + 564, 10.0f);
    put_float(V + 592, 1.0f);
    put_float(V + 596, -1.0f);
    entry::vehicle_b_boom_full.set(1.0f);
    entry::vehicle_b_boom_weight.set(0.0f);
    entry::vehicle_b_aim_least_ahead.set(10.0f);  // the aim point lies 5 ahead of the eye
    entry::vehicle_b_bank_low.set(-1.0f);
    entry::vehicle_b_bank_high.set(1.0f);
    entry::game_delta.set(1.0f);
    set(V, vehicle_b::aim_pitch_rate, 0.5f);
    constexpr u32 EYE = S + 0x1300, ROT = S + 0x1340;
    for (const float want : {0.5f, 1.0f, 1.0f}) {
        gcall<entry::vehicle_b_camera_frame>(ctx, V, EYE, ROT);
        EXPECT_EQ(entry::vehicle_b_boom_weight.get(), want);
    }
    EXPECT_EQ(rdf(EYE + 8), -5.0f) << "the eye at the far point";
    EXPECT_EQ(get(V, vehicle_b::aim_flags), 0u) << "no usable aim point yet";
    EXPECT_EQ(get(V, vehicle_b::aim_pitch_rate), 0.0f) << "eased off toward the wanted rate of 0";
}

}  // namespace
}  // namespace entities_vehicle_b_motion_unit_test
