// The starfighter's steering steps and the rotation <-> angles conversion every vehicle
// receiver shares: reference values from Python's math module.
#include "tests/logic/vehicle_fixture.h"

namespace logic_flyer_steering_unit_test {
namespace {
using namespace logic_test;
using namespace flyer_receiver;

constexpr u32 R = V_RECV;
constexpr float PI = 3.14159265f;

void expect_mat(const Mat3& a, const float (&b)[9], float tol) {
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b[i], tol) << "element " << i;
}

TEST(VehicleAngles, ConstructionMatchesTheReferenceAndExtractionUndoesIt) {
    const struct {
        Angles a;
        float m[9];
    } cases[] = {
        {{0.3f, -1.2f, 0.7f},
         {0.0997055f, -0.4441026f, -0.8904109f, 0.6154447f, 0.7306816f, -0.2955202f, 0.7818482f, -0.5185337f, 0.3461736f}},
        {{-0.9f, 2.5f, -2.8f},
         {0.9118976f, 0.1733396f, 0.3720163f, -0.2082320f, -0.5856948f, 0.7833269f, 0.3536695f, -0.7917796f, -0.4979989f}},
        {{1.2f, 3.0f, 0.1f},
         {-0.9719156f, 0.2297066f, 0.0511359f, 0.0361754f, 0.3605475f, -0.9320391f, -0.2325325f, -0.9040135f, -0.3587315f}},
    };
    for (const auto& c : cases) {
        expect_mat(rotation_of_angles(c.a), c.m, 2e-6f);
        const Angles back = angles_of_rotation(rotation_of_angles(c.a));
        EXPECT_NEAR(back.pitch, c.a.pitch, 2e-5f);
        EXPECT_NEAR(back.yaw, c.a.yaw, 2e-5f);
        EXPECT_NEAR(back.bank, c.a.bank, 2e-5f);
    }
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expect_mat(rotation_of_angles(Angles{0, 0, 0}), id, 0.0f);
    const Angles zero = angles_of_rotation(Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}});
    EXPECT_EQ(zero.pitch, 0.0f);
    EXPECT_EQ(zero.yaw, 0.0f);
    EXPECT_EQ(zero.bank, 0.0f);
}

TEST(VehicleAngles, StraightUpAndDownTakeTheBankFromOtherElements) {
    // m5 at +1: pitch -pi/2, bank from (m6, m0); at -1: pitch +pi/2, bank from (m1, m7).
    const Angles up = angles_of_rotation(Mat3{{0.8f, 0, 0, 0, 0, 1.0f, 0.6f, 0, 0}});
    EXPECT_NEAR(up.pitch, -PI / 2, 1e-6f);
    EXPECT_EQ(up.yaw, 0.0f);
    EXPECT_NEAR(up.bank, 0.6435011f, 1e-6f);
    const Angles down = angles_of_rotation(Mat3{{0, 0.6f, 0, 0, 0, -1.0f, 0, 0.8f, 0}});
    EXPECT_NEAR(down.pitch, PI / 2, 1e-6f);
    EXPECT_EQ(down.yaw, 0.0f);
    EXPECT_NEAR(down.bank, 0.6435011f, 1e-6f);
    // Beyond one (rounding) takes the same branches.
    EXPECT_NEAR(angles_of_rotation(Mat3{{1, 0, 0, 0, 0, 1.0000001f, 0, 0, 0}}).pitch, -PI / 2, 1e-6f);
    // The arctangent has the principal range in every quadrant.
    const struct {
        float y, x, want;
    } at[] = {{0.5f, 0.5f, 0.7853982f}, {0.5f, -0.5f, 2.3561945f}, {-0.5f, -0.5f, -2.3561945f}, {-0.5f, 0.5f, -0.7853982f},
              {0.0f, -1.0f, 3.1415927f}, {1.0f, 0.0f, 1.5707964f}, {0.2f, -3.0f, 3.0750245f}};
    for (const auto& c : at) EXPECT_NEAR(angle_atan2(c.y, c.x), c.want, 2e-6f) << c.y << " " << c.x;
}

class Steering : public VehicleFixture {
protected:
    u32 own = 0;
    void SetUp() override {
        VehicleFixture::SetUp();
        own = owner(0, 4242, {0.0f, 10.0f, 0.0f});
        entry::flyer_hold_rng_scale.set(0.0f);
        gcall<entry::flyer_receiver_ctor>(ctx, R, own);
        entry::turn_wrap_above.set(PI);
        entry::turn_wrap_below.set(-PI);
        entry::turn_wrap_turn.set(2 * PI);
        entry::turn_dead_band.set(0.05f);
        entry::turn_aligned_sq.set(0.01f);
        entry::pilot_turn_accel.set(1.0f);
        entry::pilot_turn_rate_max.set(1.5f);
        entry::probe_reach_scale.set(2.0f);
        entry::probe_near.set(1.0f);
        entry::probe_step_share.set(0.25f);
        entry::region_extent_xz.set(1.0f);
        entry::region_extent_y.set(1.0f);
    }
    u32 turn(Vec3 d, float dt) {
        vec3_put(V_SCRATCH, d);
        return gcall<entry::flyer_turn_toward>(ctx, R, V_SCRATCH, dt);
    }
    Vec3 probe(u32 mode, float reach, float limit, Vec3 prefill = {5, 5, 5}) {
        vec3_put(V_SCRATCH, prefill);
        wr8(V_SCRATCH + 16, 0);
        gcall<entry::flyer_terrain_probe>(ctx, R, V_SCRATCH, V_SCRATCH + 16, mode, reach, limit);
        return vec3_at(V_SCRATCH);
    }
    u8 danger() { return rd8(V_SCRATCH + 16); }
};

TEST_F(Steering, InsideTheDeadBandTheTurnStopsAndTheRotationStays) {
    set(R, turn_rate, 1.0f);
    const Mat3 now = rotation_of_angles(Angles{0.0f, 0.02f, 0.0f});
    mat3_put(own + O_ROT, now);
    EXPECT_EQ(turn(Vec3{0, 0, 1}, 0.5f), 1u);  // 0.02^2 is below the aligned tolerance
    EXPECT_EQ(get(R, turn_rate), 0.0f);
    EXPECT_EQ(g_world.rotations_set, 1u);
    const Mat3 after = rotation_of(own);
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(after.m[i], now.m[i], 1e-6f) << i;
    EXPECT_EQ(entry::turn_basis_made.get(), 1u);
    EXPECT_EQ(entry::turn_rotation_made.get(), 1u);
}

TEST_F(Steering, TheTurnRateGrowsToItsLimitAndClampsEachError) {
    // From yaw 0 toward yaw 1 (pitch 0): rate 0.5, then 1.0, 1.5, 1.5; each step turns rate x dt.
    const Vec3 target = mat3_forward(rotation_of_angles(Angles{0.0f, 1.0f, 0.0f}));
    float yaw = 0.0f;
    for (const float rate : {0.5f, 1.0f, 1.5f}) {
        EXPECT_EQ(turn(target, 0.5f), 0u);
        EXPECT_FLOAT_EQ(get(R, turn_rate), rate);
        yaw += rate * 0.5f;
        if (yaw > 1.0f) yaw = 1.0f;
        EXPECT_NEAR(angles_of_rotation(rotation_of(own)).yaw, yaw, 1e-5f);
    }
}

TEST_F(Steering, AnErrorPastHalfATurnGoesTheShortWay) {
    mat3_put(own + O_ROT, rotation_of_angles(Angles{0.0f, -3.0f, 0.0f}));
    set(R, turn_rate, 1.5f);
    turn(mat3_forward(rotation_of_angles(Angles{0.0f, 3.0f, 0.0f})), 1.0f);
    // 6 is above pi and loses a turn: -0.283 is within the step, so the craft arrives.
    EXPECT_NEAR(angles_of_rotation(rotation_of(own)).yaw, 3.0f, 1e-5f);
}

TEST_F(Steering, TheBankTurnsTowardTheReceiversTarget) {
    set(R, bank_target, 0.3f);
    set(R, turn_rate, 1.5f);
    turn(Vec3{0, 0, 1}, 1.0f);
    EXPECT_NEAR(angles_of_rotation(rotation_of(own)).bank, 0.3f, 1e-5f);
}

TEST_F(Steering, TerrainProbeSamplesAheadAndPushes) {
    set(R, speed, 10.0f);  // reach max(5, 20) - 1 = 19, samples at 1, 5.75, 10.5 and 15.25 ahead
    // Mode 0, nothing above the limit: no push at all.
    Vec3 out = probe(0, 5.0f, 20.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    // The first sample above the limit pushes down by twice the excess and marks the danger.
    out = probe(0, 5.0f, 4.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, -12.0f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_EQ(danger(), 1u);
    // Above a negative limit but below the ground: the push, and no danger.
    height_grid_put::level(ctx, 12.0f);
    out = probe(1, 5.0f, -5.0f);
    EXPECT_EQ(out.y, -6.0f);
    EXPECT_EQ(danger(), 0u);
    // Mode 1 with every sample below the limit: only y rises to the floor.
    height_grid_put::level(ctx, 0.0f);
    out = probe(1, 5.0f, 20.0f);
    EXPECT_EQ(out.x, 5.0f);
    EXPECT_EQ(out.y, 40.0f);
    EXPECT_EQ(out.z, 5.0f);
    // Without an owner nothing is written.
    set(R, receiver_c::owner, 0u);
    out = probe(0, 5.0f, 4.0f);
    EXPECT_EQ(out.y, 5.0f);
}

TEST_F(Steering, RegionReturnPullsBackOnlyFromOutside) {
    // The owner (at 0, 10, 0) is of side 2; its side's region is a box of size 1 around
    // (3, 10, 4).
    constexpr u32 SIDE = 2;
    const Vec3 centre{3.0f, 10.0f, 4.0f}, unit{1.0f, 1.0f, 1.0f};
    gcall<entry::object_team_set>(ctx, own + O_RECORD, SIDE);
    u32 region_now = region(centre, unit, SIDE);
    const auto replace = [&](Vec3 size, u32 team) {
        gcall<entry::region_delete>(ctx, region_now);
        region_now = region(centre, size, team);
    };
    wr32(own + O_BODY + 68, 1);
    const auto pull = [&]() {
        vec3_put(V_SCRATCH, Vec3{9, 9, 9});
        gcall<entry::flyer_region_return>(ctx, R, V_SCRATCH);
        return vec3_at(V_SCRATCH);
    };
    Vec3 v = pull();
    EXPECT_NEAR(v.x, 1.2f, 1e-6f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_NEAR(v.z, 1.6f, 1e-6f);
    // Inside the box: no pull.
    vec3_put(own + O_POS, Vec3{3.2f, 10.0f, 3.8f});
    EXPECT_EQ(pull().x, 9.0f);
    vec3_put(own + O_POS, Vec3{0.0f, 10.0f, 0.0f});
    replace(Vec3{1.0f, 0.0f, 1.0f}, SIDE);
    EXPECT_EQ(pull().x, 9.0f) << "a region of no height";
    replace(unit, 4u);
    EXPECT_EQ(pull().x, 9.0f) << "only another side's region";
    replace(unit, SIDE);
    wr32(own + O_BODY + 68, 0);
    EXPECT_EQ(pull().x, 9.0f);
    wr32(own + O_BODY + 68, 1);
    gcall<entry::flyer_receiver_push_1159>(ctx, R, 0u, 0u, 0u);  // a kind-1159 node on top is not a child
    EXPECT_NEAR(pull().x, 1.2f, 1e-6f);
}

TEST_F(Steering, ConeTestIsInRangeAndOutsideTheForwardCone) {
    set_rotation(own, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const u32 target = owner(7, 500);
    const struct {
        Vec3 at;
        float range, cone;
        u32 want;
    } cases[] = {
        {{0, 10, 10}, 5.0f, 0.5f, 0},   // too far: no cone test
        {{0, 10, 10}, 20.0f, 0.5f, 0},  // straight ahead: inside the cone
        {{10, 10, 0}, 20.0f, 0.5f, 1},  // to the side
        {{0, 10, 0}, 1.0f, 0.5f, 1},    // on the owner: a zero dot product against the cone
        {{0, 10, 0}, 1.0f, -0.5f, 0},
    };
    for (const auto& c : cases) {
        vec3_put(target + O_POS, c.at);
        EXPECT_EQ(gcall<entry::target_cone_test>(ctx, R, target, c.range, c.cone), c.want) << c.at.x << " " << c.at.z << " " << c.range;
    }
}
}  // namespace
}  // namespace logic_flyer_steering_unit_test
