// The 0x801d vehicle's look-ahead probes against a real world mesh (a wall across +x, its face
// towards the vehicle), reached through the idle step as a frame reaches them: the least speed,
// the roll limit, each corner's acceptance of the turn, both corners in one frame, and the
// automatic turn's own edge cases.
#include <gtest/gtest.h>
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/objects/objects.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/math/geometry_fixture.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/guest_fixture.h"

namespace entities_vehicle_b_probes_unit_test {
namespace {

constexpr u32 S = 0x09340000u;
constexpr u32 V = S, V_T = S + 0x800, HANDLE = S + 0xA00, BODY = S + 0xB00, MESH_HEAP = S + 0x2000;
constexpr float DT = 0.125f;
constexpr float POS_K = 0.375f, NEG_K = 0.625f;  // least speed, height factor and turn length
constexpr float ROLL_LIMIT = 0.5f;
u32 g_mesh_top = MESH_HEAP;

class VehicleBProbes : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        reset(5.0f);
    }
    // A fresh vehicle before a wall at x (y from -1 to 1, z from -1 to 3), face towards it.
    void reset(float wall_x) {
        guest_fill(S, 0, 0x2000);
        geo_test::cast_constants_put();
        put_words(entry::vec3_zero, {0, 0, 0});
        g_mesh_top = MESH_HEAP;
        plane_world::build(entry::sim_world_mesh, {{wall_x, 1}}, [](u32 n) {
            const u32 p = g_mesh_top;
            g_mesh_top += (n + 15u) & ~15u;
            return p;
        });
        // The vehicle: its replicated part (the id the ray leaves out), a body with its box.
        put_word(V_T - 16, vehicle_b::REPLICATED_AT);
        put_word(V_T - 12, vehicle_b::MODEL_AT);
        set(V, world_obj::vtable, V_T);
        set(V + vehicle_b::REPLICATED_AT, oroot::id, 77u);
        set(HANDLE, simhandle::body, u32{BODY});
        set(V, world_obj::sim_handle, u32{HANDLE});
        const float box[6] = {-1.0f, 1.0f, -0.5f, 0.5f, 0.0f, 2.0f};
        for (u32 i = 0; i < 6; ++i) put_float(BODY + simbody::bounds + 4 * i, box[i]);
        facing_x(0.0f);
        speed(1.0f);
        // The image's constants.
        entry::game_delta.set(DT);
        entry::vehicle_b_turn_blend.set(1.0f);
        entry::vehicle_b_idle_period.set(10.0f);
        entry::vehicle_b_idle_axis.set(0.5f);
        entry::vehicle_b_probe_pos_speed.set(POS_K);
        entry::vehicle_b_probe_neg_speed.set(NEG_K);
        limit(ROLL_LIMIT);
        for (auto* k : {&entry::vehicle_b_probe_pos_margin, &entry::vehicle_b_probe_neg_margin}) k->set(0.5f);
        for (auto* k : {&entry::vehicle_b_probe_pos_reach, &entry::vehicle_b_probe_neg_reach}) k->set(10.0f);
        angle(90.0f);  // the turn the negative corner accepts: any at all (cos 90 degrees ~ 0)
    }
    // Nose along +x, rolled by r about it: columns side, up, nose.
    static void facing_x(float r) {
        const float c = std::cos(r), s = std::sin(r);
        const float rows[9] = {0.0f, 0.0f, 1.0f, s, c, 0.0f, -c, s, 0.0f};
        for (u32 i = 0; i < 9; ++i) wrf(V + vehicle::orientation + 4 * i, rows[i]);
    }
    static void limit(float r) {
        for (auto* k : {&entry::vehicle_b_probe_pos_roll, &entry::vehicle_b_probe_neg_roll}) k->set(r);
    }
    static void speed(float v) { vec3_put(V + vehicle::local_velocity, Vec3{v, 0.0f, 0.0f}); }
    // The class angle the negative corner's acceptance reads (no definition: its default).
    static void angle(float degrees) {
        entry::class_angle_default.set(degrees);
        entry::class_angle_scale.set(3.14159265f / 180.0f);
    }
    // One idle frame with both timers, or only the named one, running out.
    void frame(bool neg, bool pos) {
        set(V, vehicle_b::idle_timer_a, neg ? DT / 2 : 5.0f);
        set(V, vehicle_b::idle_timer_b, pos ? DT / 2 : 5.0f);
        gcall<entry::vehicle_b_idle_step>(ctx, V);
    }
    static float left() { return get(V, vehicle_b::idle_turn_time); }
    static Vec3 target() { return vec3_at(V + vehicle_b::idle_turn_direction); }
    static Vec3 nose() {
        return Vec3{rdf(V + vehicle::orientation + 8), rdf(V + vehicle::orientation + 20), rdf(V + vehicle::orientation + 32)};
    }
};

TEST_F(VehicleBProbes, AHitOnThePositiveCornerTurnsAlongTheWallAtOnce) {
    frame(false, true);
    // The wall's normal is -x and the target n x (-up) = +z: perpendicular to the nose (a = 0),
    // which this corner still takes. The first step runs in the frame of the hit.
    EXPECT_FLOAT_EQ(left(), POS_K - DT);
    EXPECT_EQ(target().x, 0.0f);
    EXPECT_EQ(target().z, 1.0f);
    const float w = 2.0f * (POS_K - DT), k = 1.0f / std::sqrt(w * w + (1.0f - w) * (1.0f - w));
    EXPECT_FLOAT_EQ(nose().x, w * k);
    EXPECT_FLOAT_EQ(nose().z, (1.0f - w) * k);
}

TEST_F(VehicleBProbes, SpeedRollReachAndAcceptanceDecideWhetherATurnStarts) {
    struct Case {
        const char* what;
        float speed, roll, limit, wall_x, angle;
        bool neg, pos, turns;
    };
    // The roll as the probe reads it back from the rows.
    const float phi = (float)std::atan2((double)std::sin(ROLL_LIMIT), (double)std::cos(ROLL_LIMIT));
    const float below = std::nextafter(POS_K, 0.0f);
    const Case cases[] = {
        {"exactly the least speed", POS_K, 0.0f, ROLL_LIMIT, 5.0f, 90.0f, false, true, true},
        {"just below it", below, 0.0f, ROLL_LIMIT, 5.0f, 90.0f, false, true, false},
        {"rolled exactly to the limit", 1.0f, ROLL_LIMIT, phi, 5.0f, 90.0f, false, true, true},
        {"rolled past it", 1.0f, ROLL_LIMIT, std::nextafter(phi, 0.0f), 5.0f, 90.0f, false, true, false},
        {"a wall beyond the reach", 1.0f, 0.0f, ROLL_LIMIT, 12.0f, 90.0f, false, true, false},
        {"negative corner, any turn accepted", 1.0f, 0.0f, ROLL_LIMIT, 5.0f, 90.0f, true, false, true},
        {"negative corner, the turn is too sharp", 1.0f, 0.0f, ROLL_LIMIT, 5.0f, 60.0f, true, false, false},
    };
    for (const Case& c : cases) {
        reset(c.wall_x);
        speed(c.speed);
        facing_x(c.roll);
        limit(c.limit);
        angle(c.angle);
        frame(c.neg, c.pos);
        EXPECT_EQ(left() > 0.0f, c.turns) << c.what;
    }
}

TEST_F(VehicleBProbes, BothCornersInOneFrameRunNegativeFirstAndThePositiveOneReplacesItsTurn) {
    // The negative corner's turn is set so that its first step leaves the nose on +x (2t equals
    // the blend), so the positive corner's ray still meets the wall after it.
    frame(true, true);
    EXPECT_FLOAT_EQ(left(), POS_K - DT) << "the positive corner's length, one step taken";
    EXPECT_EQ(target().z, 1.0f) << "the positive corner's target, n x (-up)";
    const float w = 2.0f * (POS_K - DT);
    EXPECT_FLOAT_EQ(nose().z / nose().x, (1.0f - w) / w) << "one step of each turn";
    // Alone, the negative corner turns the other way.
    reset(5.0f);
    frame(true, false);
    EXPECT_FLOAT_EQ(left(), NEG_K - DT);
    EXPECT_EQ(target().z, -1.0f);
}

TEST_F(VehicleBProbes, NoBodyOrBoxMeansNoProbe) {
    set(HANDLE, simhandle::body, u32{BODY});
    set(V, world_obj::sim_handle, 0u);
    frame(true, true);
    EXPECT_EQ(left(), 0.0f);
    EXPECT_EQ(get(V, vehicle_b::idle_timer_a), DT / 2 - DT + 10.0f) << "the timers still wrap";
}

TEST_F(VehicleBProbes, TheLastTurnStepEndsOnTheTargetAndANullDirectionKeepsTheRotation) {
    // The time runs out inside the step: it stops at 0 and the nose is the target, normalised.
    set(V, vehicle_b::idle_turn_time, DT / 2);
    vec3_put(V + vehicle_b::idle_turn_direction, Vec3{0.0f, 0.0f, 2.0f});
    gcall<entry::vehicle_b_idle_step>(ctx, V);
    EXPECT_EQ(left(), 0.0f);
    EXPECT_FLOAT_EQ(nose().z, 1.0f);
    EXPECT_FLOAT_EQ(nose().x, 0.0f);
    // A target that cancels the nose exactly: no direction at all, the rotation stays.
    facing_x(0.0f);
    const float t = 3.0f * DT;  // 2t after the step = 0.5 = blend - 2t
    set(V, vehicle_b::idle_turn_time, t);
    vec3_put(V + vehicle_b::idle_turn_direction, Vec3{-1.0f, 0.0f, 0.0f});
    gcall<entry::vehicle_b_idle_step>(ctx, V);
    EXPECT_FLOAT_EQ(left(), t - DT);
    EXPECT_EQ(nose().x, 1.0f);
    EXPECT_EQ(rdf(V + vehicle::orientation + 16), 1.0f) << "the up axis is left as it was";
}

TEST_F(VehicleBProbes, WhileATurnRunsTheProbeTimersStandStill) {
    // Both timers would run out this frame, but the turn under way takes the frame.
    set(V, vehicle_b::idle_turn_time, 4.0f * DT);
    vec3_put(V + vehicle_b::idle_turn_direction, Vec3{0.0f, 0.0f, 1.0f});
    set(V, vehicle_b::idle_timer_a, DT / 2);
    set(V, vehicle_b::idle_timer_b, DT / 2);
    gcall<entry::vehicle_b_idle_step>(ctx, V);
    EXPECT_EQ(get(V, vehicle_b::idle_timer_a), DT / 2);
    EXPECT_EQ(get(V, vehicle_b::idle_timer_b), DT / 2);
    EXPECT_FLOAT_EQ(left(), 3.0f * DT) << "only the turn stepped";
    EXPECT_EQ(target().z, 1.0f) << "no probe replaced the target";
}

}  // namespace
}  // namespace entities_vehicle_b_probes_unit_test
