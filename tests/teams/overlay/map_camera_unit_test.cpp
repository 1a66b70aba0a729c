// The map camera on the real view record: arrival snaps, the short way round, a step that would
// pass the target, braking that keeps the near speed, and no view at all.
#include <gtest/gtest.h>
#include <cmath>
#include "tests/teams/overlay/overlay_fixture.h"

namespace map_camera_unit_test {
namespace {
using namespace overlay_test;

constexpr u32 TARGET = S + 0x9000;  // the view target object: its camera position, then angles
constexpr float PI = 3.1415927f;

class MapCamera : public OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        // The image's constants stand in: arrival 0.01 (squared), turn arrival 1e-6, near 1,
        // near speed 2, acceleration 10, braking 20, top speed 50, unit 1, decay floor 0.5 and
        // rate 1, braking factor 0.5, turn rate 1.
        entry::map_camera_arrive_sq.set(0.01f);
        entry::map_camera_turn_arrive_sq.set(1e-6f);
        entry::map_camera_near.set(1.0f);
        entry::map_camera_near_speed.set(2.0f);
        entry::map_camera_accel.set(10.0f);
        entry::map_camera_brake.set(20.0f);
        entry::map_camera_top_speed.set(50.0f);
        entry::map_camera_unit.set(1.0f);
        entry::map_camera_decay_floor.set(0.5f);
        entry::map_camera_decay_rate.set(1.0f);
        entry::map_camera_brake_factor.set(0.5f);
        entry::map_camera_turn_rate.set(1.0f);
        // The view target objects are not built: one object, id 77, carries the pose. A real run:
        // where the start-up finds map_camera_track and lets it give way to the image's code, none of
        // the four is reached; else view_target_find logs once and goes on with 0 here, so the camera
        // finds no target and view_target_camera_refresh, view_target_camera_position and
        // view_target_camera_angles are never called (each would log once and go on with 0).
        stand_in_placeholder("view_target_find", [](CpuContext& c, u32) { c.v0() = c.a0() == 77 ? TARGET : 0u; });
        stand_in_placeholder("view_target_camera_refresh", [](CpuContext&, u32) {});
        stand_in_placeholder("view_target_camera_position", [](CpuContext& c, u32) { c.v0() = c.a0(); });
        stand_in_placeholder("view_target_camera_angles", [](CpuContext& c, u32) { c.v0() = c.a0() + 12; });
        gcall<entry::map_camera_create>(ctx);
        cam_ = entry::map_camera_ptr.get();
    }
    void target(Vec3 p, Vec3 angles = {0, 0, 0}) {
        vec3_put(TARGET, p);
        vec3_put(TARGET + 12, angles);
        gcall<entry::map_camera_set_target>(ctx, 77u);
    }
    static Vec3 position() {
        const u32 r = render_ctx_record(0);
        return {get(r, rctx::pos_x), get(r, rctx::pos_y), get(r, rctx::pos_z)};
    }
    Vec3 velocity() const { return vec3_at(cam_ + mcam::velocity); }
    u32 cam_ = 0;
};

TEST_F(MapCamera, WithinTheArrivalDistanceItSnapsAndStops) {
    target({0.05f, 0.0f, 0.0f});
    vec3_put(cam_ + mcam::velocity, Vec3{3.0f, 0.0f, 0.0f});
    gcall<entry::map_camera_step>(ctx);
    EXPECT_EQ(position().x, 0.05f);
    EXPECT_EQ(velocity().x, 0.0f);
    EXPECT_EQ(get(cam_, mcam::target_id), 77u);
}

TEST_F(MapCamera, AnAngleJustPastAHalfTurnTurnsTheShortWay) {
    // The turn per step is 0.1 (rate 1 over a step of 0.1).
    const struct {
        float yaw, want;
    } cases[] = {{PI + 0.2f, -0.1f}, {-PI - 0.2f, 0.1f}, {PI - 0.2f, 0.1f}, {0.05f, 0.05f}};
    for (const auto& c : cases) {
        set(render_ctx_record(0), rctx::yaw, 0.0f);
        target({0, 0, 0}, {0.0f, c.yaw, 0.0f});
        gcall<entry::map_camera_step>(ctx);
        EXPECT_NEAR(get(render_ctx_record(0), rctx::yaw), c.want, 1e-5f) << c.yaw;
    }
}

TEST_F(MapCamera, AStepThatWouldPassTheTargetSnapsToIt) {
    target({2.0f, 0.0f, 0.0f});
    vec3_put(cam_ + mcam::velocity, Vec3{100.0f, 0.0f, 0.0f});
    gcall<entry::map_camera_step>(ctx);
    EXPECT_EQ(position().x, 2.0f);
    EXPECT_EQ(velocity().x, 0.0f);
    // A slow camera far away only moves by its step.
    target({40.0f, 0.0f, 0.0f});
    gcall<entry::map_camera_step>(ctx);
    EXPECT_GT(position().x, 2.0f);
    EXPECT_LT(position().x, 40.0f);
}

TEST_F(MapCamera, BrakingKeepsTheNearSpeedWhileFartherThanNear) {
    // A braking factor this small makes every approach brake.
    entry::map_camera_brake_factor.set(0.001f);
    for (const float speed : {1.5f, 3.0f, 0.2f}) {
        set(render_ctx_record(0), rctx::pos_x, 0.0f);
        target({100.0f, 0.0f, 0.0f});
        vec3_put(cam_ + mcam::velocity, Vec3{speed, 0.0f, 0.0f});
        gcall<entry::map_camera_step>(ctx);
        const Vec3 v = velocity();
        EXPECT_GE(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0f - 1e-5f) << speed;
    }
}

TEST_F(MapCamera, WithoutAViewPositionAndAnglesStay) {
    target({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    set(render_ctx_record(0), rctx::pos_x, 5.0f);
    entry::view_current.set(0);
    EXPECT_EQ(gcall<entry::map_camera_offsets>(ctx, cam_), 0u);
    gcall<entry::map_camera_step>(ctx);
    gcall<entry::map_camera_snap>(ctx);
    EXPECT_EQ(get(render_ctx_record(0), rctx::pos_x), 5.0f);
    EXPECT_EQ(get(render_ctx_record(0), rctx::yaw), 0.0f);
}

TEST_F(MapCamera, AnUnknownTargetLeavesThePreviousOne) {
    target({1.0f, 2.0f, 3.0f});
    gcall<entry::map_camera_set_target>(ctx, 78u);
    EXPECT_EQ(get(cam_, mcam::target_id), 77u);
    EXPECT_EQ(vec3_at(cam_ + mcam::target_pos).y, 2.0f);
    EXPECT_EQ(gcall<entry::map_camera_active>(ctx), 0u);
}
}  // namespace
}  // namespace map_camera_unit_test
