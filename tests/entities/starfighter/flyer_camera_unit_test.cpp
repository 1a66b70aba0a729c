// The starfighter's chase camera against a real level of quads and the real world cast: the
// shared pull-in factor drops to a hit at once and grows back at its rate, never past one; the
// lock removes the lag and the speed term; the pitch lag's two limits apply in their order; the
// look-at mode holds or drifts the saved eye.
#include <gtest/gtest.h>
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/rotation.h"
#include "game/objects/objects.h"
#include "game/simulation/entries.h"
#include "tests/entities/starfighter/quad_world.h"
#include "tests/support/guest_fixture.h"

namespace entities_flyer_camera_unit_test {
namespace {
constexpr u32 CRAFT = 0x09200000u, VT = 0x09210000u, POS = 0x09230040u, EYE = 0x09230100u, TURN = 0x09230140u;
constexpr u32 D_POS = 0x09400010u, D_TARGET = 0x09400020u, ID_AT = 0x700, HOLDER = 0x09230200u;

// A wall across the view line at z = w, facing the craft at the origin.
quad_world::Quad wall(float w) { return {Vec3{-5, -5, w}, Vec3{5, -5, w}, Vec3{5, 5, w}, Vec3{-5, 5, w}}; }

class FlyerCamera : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(CRAFT, 0, 0x800);
        put_word(CRAFT, VT);
        put_word(VT - 16, ID_AT);
        set(CRAFT + ID_AT, oroot::id, 77u);
        put_word(VT + controllable::vslot::position.bytes, D_POS);
        put_word(VT + controllable::vslot::target_id.bytes, D_TARGET);
        register_double(D_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(D_TARGET, [](CpuContext& c, u32) { c.v0() = 5; });
        vec3_put(POS, Vec3{0.0f, 0.0f, 0.0f});
        for (u32 i = 0; i < 9; ++i) wrf(CRAFT + vehicle::orientation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        // The eye 10 behind the pivot, the ray from the pivot itself.
        wrf(CRAFT + 608, 10.0f);                   // base eye distance
        set(CRAFT, flyer::ramp, 1.0f);
        wrf(CRAFT + 628, 1.0f);                    // pull-out rate
        entry::game_delta.set(0.25f);
        entry::flyer_cam_one.set(1.0f);
        entry::flyer_cam_lag_gain.set(1.0f);
        entry::flyer_cam_bank_low.set(-1.0f);
        entry::flyer_cam_bank_high.set(1.0f);
        entry::flyer_cam_pull_in.set(1.0f);
        entry::ray_margin.set(0.0f);
        entry::tri_centroid_scale.set(1.0f / 3.0f);
        entry::tri_parallel_hi.set(1e-6f);
        entry::tri_parallel_lo.set(-1e-6f);
        entry::tri_miss_value.set(-1.0f);
        entry::tri_bound.set(1.0f);
        level({});
    }
    void level(const std::vector<quad_world::Quad>& quads) {
        quad_world::build(entry::sim_world_mesh, quads, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    }
    Vec3 pose() {
        gcall<entry::flyer_camera_pose>(ctx, CRAFT, EYE, TURN);
        return vec3_at(EYE);
    }
};

TEST_F(FlyerCamera, AHitPullsTheEyeInAtOnceAndItBacksOutAtItsRate) {
    // Hit at 6 of 10 with a clearance of 1: the factor drops from 1 to 0.5 in one frame.
    wrf(CRAFT + 624, 1.0f);
    level({wall(-6.0f)});
    EXPECT_NEAR(pose().z, -5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(entry::flyer_cam_pull_in.get(), 0.5f);
    // The wall gone: a quarter more each frame, up to one and no further.
    level({});
    const float want[] = {0.75f, 1.0f, 1.0f};
    for (const float g : want) {
        EXPECT_NEAR(pose().z, -10.0f * g, 1e-4f);
        EXPECT_FLOAT_EQ(entry::flyer_cam_pull_in.get(), g);
    }
    // A clearance past the hit puts the eye on the ray's origin.
    wrf(CRAFT + 624, 7.0f);
    level({wall(-6.0f)});
    EXPECT_NEAR(pose().z, 0.0f, 1e-4f);
    EXPECT_EQ(entry::flyer_cam_pull_in.get(), 0.0f);
    // The chase frame saved its pose for the look-at and blend.
    EXPECT_EQ(get(CRAFT, vehicle::byte1057), 1u);
    EXPECT_NEAR(rdf(CRAFT + vehicle::vector1028 + 8), 0.0f, 1e-4f);
}

TEST_F(FlyerCamera, TheLockRemovesLagAndSpeedAndThePitchLagIsCutHighFirst) {
    // Pitch rate drives the lag past both limits: the upper one applies, then the lower one.
    wrf(CRAFT + 584, 1.0f);   // pitch-lag gain
    wrf(CRAFT + 596, 0.2f);   // upper limit
    wrf(CRAFT + 592, -0.5f);  // lower limit: the lag stays at or above 0.5
    wrf(CRAFT + 600, 1.0f);
    set(CRAFT, vehicle::steer_pitch, 1.0f);  // a held stick: no decay
    set(CRAFT, vehicle::assist_pitch, -3.0f);
    pose();
    EXPECT_FLOAT_EQ(rdf(CRAFT + 848), 0.5f);
    // Locked on a target with the lock rate high: the blend is 1 and the eye is the plain chase
    // eye, whatever the lag and speed.
    set(CRAFT, vehicle::byte732, u8{1});
    wrf(CRAFT + 636, 100.0f);
    wrf(CRAFT + 632, 5.0f);
    set(CRAFT, vehicle::speed, 3.0f);
    const Vec3 e = pose();
    EXPECT_FLOAT_EQ(rdf(CRAFT + 988), 1.0f);
    EXPECT_NEAR(e.x, 0.0f, 1e-5f);
    EXPECT_NEAR(e.y, 0.0f, 1e-5f);
    EXPECT_NEAR(e.z, -10.0f, 1e-4f);
}
// While a component drives the craft the eye stays at the last chase point, drifting with the
// velocity saved there only in mode 4, and its progress stops at the image's top value.
TEST_F(FlyerCamera, TheLookAtModeHoldsOrDriftsTheSavedEye) {
    vec3_put(CRAFT + vehicle::local_velocity, Vec3{0.0f, 0.0f, 2.0f});
    pose();  // a chase frame saves the pose
    EXPECT_EQ(get(CRAFT, vehicle::byte1057), 1u);
    entry::flyer_cam_look_top.set(0.5f);
    guest_fill(HOLDER, 0, compholder::size);
    set(HOLDER, compholder::current, 0x1234u);
    set(CRAFT, controllable::components, HOLDER);
    EXPECT_NEAR(pose().z, -10.0f, 1e-4f);  // not drifting
    set(CRAFT, vehicle::word992, 4u);
    const float want_z[] = {-9.5f, -9.0f, -8.5f};
    const float want_t[] = {0.5f, 0.5f, 0.5f};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_NEAR(pose().z, want_z[i], 1e-4f) << i;
        EXPECT_FLOAT_EQ(rdf(CRAFT + 1052), want_t[i]) << i;
    }
    EXPECT_FLOAT_EQ(rdf(TURN), 1.0f);  // the saved angles were level: the turn is too
}

// A pose captured from another view is blended into the chase by the frame time: the eye from the
// captured point toward the chase eye, the turn from the captured angles toward the chase's,
// each angle first brought within half a turn of the captured one (here 2*pi - 0.2 against 0:
// the short way is +0.2, not -6.08). At the end of the blend the capture is let go and the plain
// chase follows.
TEST_F(FlyerCamera, ACapturedPoseBlendsIntoTheChaseTheShortWayRound) {
    entry::flyer_cam_half_period.set(3.14159265f);
    entry::flyer_cam_period.set(6.2831853f);
    set(CRAFT, vehicle::byte1057, u8{1});
    set(CRAFT, vehicle::view_captured, u8{1});
    vec3_put(CRAFT + vehicle::vector1028, Vec3{0.0f, 0.0f, -20.0f});
    vec3_put(CRAFT + vehicle::view_pitch.offset, Vec3{0.0f, 6.0831853f, 0.0f});
    wrf(CRAFT + 1052, 0.5f);
    struct Frame {
        float eye_z, yaw, t_after;
        u8 captured_after;
    };
    // The chase eye is at z = -10 with no turn; the saved angles follow the blended turn.
    const Frame frames[] = {{-15.0f, -0.1f, 0.75f, 1}, {-11.25f, -0.025f, 1.0f, 1}, {-10.0f, 0.0f, 1.0f, 0},
                            {-10.0f, 0.0f, 0.0f, 0}};
    for (const Frame& f : frames) {
        const Vec3 e = pose();
        EXPECT_NEAR(e.z, f.eye_z, 1e-4f);
        const Mat3 want = matrix_from_euler(0.0f, f.yaw, 0.0f), got = mat3_at(TURN);
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], want.m[i], 1e-4f) << f.eye_z << " " << i;
        EXPECT_FLOAT_EQ(rdf(CRAFT + 1052), f.t_after) << f.eye_z;
        EXPECT_EQ(get(CRAFT, vehicle::view_captured), f.captured_after) << f.eye_z;
        EXPECT_NEAR(rdf(CRAFT + vehicle::vector1028 + 8), f.eye_z, 1e-4f) << "the blended eye is saved";
    }
}
}  // namespace
}  // namespace entities_flyer_camera_unit_test
