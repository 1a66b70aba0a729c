// The entity camera's frame step on a hand-built owner in a real simulation world: zoom and
// height easing, the orientation easing of both modes, the eye position, and the follow mode
// with its rest and speed fractions, the probe sweep against a wall, the distance easing and the
// owner's fade.
#include <gtest/gtest.h>
#include <cmath>
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/gameplay/controllable.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/objects/objects.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/sim_mover.h"
#include "game/simulation/sim_world.h"
#include "tests/math/geometry_fixture.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_a_image_data.h"

namespace gameplay_camera_update_unit_test {
namespace {

constexpr u32 S = 0x09100000u;
constexpr u32 CAM = S, OUT = S + 0x100, DIR = S + 0x120, START = S + 0x140;
constexpr u32 OWNER = S + 0x1000, OWNER_VT = S + 0x0F80;
constexpr u32 MODEL_BASE = 0x200, ID_BASE = 0x300;
constexpr u32 OWNER_POS = OWNER + 0x100, OWNER_ROT = OWNER + 0x140;
constexpr u32 INST = S + 0x2000, DEF = S + 0x2400, POINTS = S + 0x2500, LAYER = S + 0x2800;
// Code addresses this test hands out for the owner's methods.
constexpr u32 FN_POSITION = 0x09F00100u, FN_ROTATION = 0x09F00200u, FN_LINKED_ID = 0x09F00300u,
              FN_VELOCITY = 0x09F00500u;
constexpr u32 OWNER_ID = 1234, VIEW = 1;
constexpr u32 HEAD = 0x0030CDE0u;

Vec3 g_velocity{0, 0, 0};

void put_v3(u32 a, Vec3 v) { vec3_put(a, v); }

class CameraUpdateTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        for (u32 off = 0; off < 0x3000; off += 4) put_word(S + off, 0);
        world();
        // The camera's own tuning.
        const std::pair<const GuestVar<float>*, float> tuning[] = {
            {&entry::camera_zoom_rate, 0.3f},           {&entry::camera_height_factor_min, 0.1f},
            {&entry::camera_height_snap_factor, 1.0f},  {&entry::camera_eye_weight, 0.0f},
            {&entry::camera_eye_threshold, 0.9999f},    {&entry::camera_eye_back_off, 0.5f},
            {&entry::camera_follow_threshold, 0.9999f},
            {&entry::camera_deceleration, 0.5f},        {&entry::camera_speed_factor_min, 0.1f},
            {&entry::camera_sweep_epsilon, 1e-4f},      {&entry::camera_probe_scale, 0.5f},
            {&entry::camera_probe_axis, 1.0f},          {&entry::camera_distance_factor_min, 0.1f},
            {&entry::camera_distance_snap_factor, 1.0f}, {&entry::camera_pitch_min, -1.0f},
            {&entry::camera_pitch_max, 1.0f},
        };
        for (const auto& [var, v] : tuning) var->set(v);
        // A probe cube of half size 0.25 about the moving point.
        floats(u32{image_data_stand_in(entry::camera_probe_bounds)}, {-0.25f, 0.25f, -0.25f, 0.25f, -0.25f, 0.25f});
        entry::game_delta.set(1.0f);
        entry::view_count.set(2);
        g_velocity = {0, 0, 0};

        // The owner: a controllable entity with its virtual bases, a model and a velocity.
        put_word(OWNER, OWNER_VT);
        put_word(OWNER_VT - 16, ID_BASE);
        put_word(OWNER_VT - 12, MODEL_BASE);
        put_word(OWNER_VT + 316, FN_POSITION);
        put_word(OWNER_VT + 312, FN_ROTATION);
        put_word(OWNER_VT + 348, FN_LINKED_ID);
        put_word(OWNER_VT + 368, FN_VELOCITY);
        register_double(FN_POSITION, [](CpuContext& c, u32) { c.v0() = OWNER_POS; });
        register_double(FN_ROTATION, [](CpuContext& c, u32) { c.v0() = OWNER_ROT; });
        register_double(FN_LINKED_ID, [](CpuContext& c, u32) { c.v0() = OBJECT_ID_NONE; });
        register_double(FN_VELOCITY, [](CpuContext& c, u32) { put_v3(c.a1(), g_velocity); });
        set(OWNER + ID_BASE, oroot::id, OWNER_ID);
        put_v3(OWNER_POS, {0, 0, 0});
        put_words(OWNER_ROT, {f2u(1.0f), 0, 0, 0, f2u(1.0f), 0, 0, 0, f2u(1.0f)});
        set(OWNER + MODEL_BASE + controllable::MODEL_COMPONENT, mcomp::instance, INST);
        set(INST, minst::def, DEF);
        set(INST, minst::root_layer, LAYER);
        wrf(INST + minst::rotation + 12, 1.0f);
        set(LAYER, alayer::pose_word, alayer::POSE_VALID);
        set(DEF, mdef::points, POINTS);
        id_table_init(ctx, entry::render_object_table, 3);
        id_table_insert(ctx, entry::render_object_table, OWNER, CONTROLLABLE_ROOT);

        // A camera as construction leaves it (snapping), following with an arm 10 long along +x.
        set(CAM, camera::owner, OWNER_ID);
        set(CAM, camera::view, VIEW);
        set(CAM, camera::snap, 1);
        put_words(CAM + camera::TARGET, {0, 0, 0, f2u(1.0f)});
        put_words(CAM + camera::ORIENTATION, {0, 0, 0, f2u(1.0f)});
        set(CAM, camera::zoom, 1.0f);
        set(CAM, camera::zoom_target, 1.0f);
        set(CAM, camera::full_speed, 10.0f);
        set(CAM, camera::rest_distance, 3.0f);
        set(CAM, camera::fade_start, 2.0f);
        set(CAM, camera::fade_end, 1.0f);
        set(CAM, camera::rate_in, 0.25f);
        set(CAM, camera::rate_out, 0.5f);
        put_v3(CAM + camera::ARM_OFFSET, {10, 0, 0});
    }
    // The simulation's empty world: grids, proxy pools and the constants its cast reads.
    void world() {
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::sim_grid_cell_offset, 0.5f}, {&entry::sim_grid_query_cell_offset, 0.5f},
            {&entry::sim_grid_obb_cell_offset, 0.5f}, {&entry::sim_grid_size_limit, 1.0e6f},
            {&entry::sim_grid_static_cell_scale, 1.0f}, {&entry::sim_tri_box_face_scale, 0.5f},
            {&entry::sim_proxy_reset_min, 1.0e30f}, {&entry::sim_proxy_reset_max, -1.0e30f},
            {&entry::math_half, 0.5f}, {&entry::sim_tri_sweep_no_contact, 1.0e30f},
            {&entry::sim_tri_sweep_entry_start, -1.0e30f}, {&entry::sim_tri_sweep_end, 1.0f},
            {&entry::sim_tri_sweep_third, 1.0f / 3.0f}, {&entry::sim_tri_sweep_min_axis_len2, 1e-6f},
            {&entry::sim_tri_sweep_half, 0.5f}, {&entry::sim_tri_sweep_min_speed, 1e-6f},
            {&entry::sim_tri_sweep_no_entry, -7.0f}, {&entry::sim_tri_sweep_face_cos, 0.7f},
            {&entry::sim_cast_box_empty_min, 1.0e30f}, {&entry::sim_cast_box_empty_max, -1.0e30f},
            {&entry::sim_cast_no_hit, 1.0e30f},    {&entry::sim_cast_face_limit, 0.001f},
            {&entry::sim_cast_skin, 0.01f},        {&entry::sim_cast_touched_time, -1.0f},
            {&entry::sim_cast_min_remaining, 0.001f}, {&entry::sim_cast_normal_low, 0.7f},
            {&entry::sim_cast_normal_high, 0.9f},  {&entry::sim_cast_flat_y, 0.0f},
            {&entry::sim_cast_slide_factor, 1.0f}, {&entry::sim_cast_min_slide, 0.001f},
        };
        for (const auto& [var, v] : consts) var->set(v);
        for (const u32 pool : {u32{entry::sim_proxy_face_pool}, u32{entry::sim_proxy_edge_pool}, u32{entry::sim_proxy_vertex_pool}})
            put_words(pool, {0, 32, 16});
        for (const u32 g : {u32{entry::sim_grid_dynamic}, u32{entry::sim_grid_static}}) {
            guest_fill(g, 0, sgrid::size);
            const u32 block = geo_test::heap_take(0x20000);
            set(g, sgrid::base, block);
            set(g, sgrid::next_free, block);
            set(g, sgrid::cell_scale, 1.0f);
        }
        entry::sim_moving_bodies.set(0);
        entry::sim_static_bodies.set(0);
        entry::sim_kinematic_bodies.set(0);
        entry::sim_statics_dirty.set(0);
        guest_fill(entry::sim_world_mesh, 0, simwmesh::size);
    }
    void wall_at(float x) { plane_world::build(entry::sim_world_mesh, {{x, 1}}, geo_test::heap_take); }
    void point(u32 key, Vec3 p) {
        const i32 n = get(DEF, mdef::point_count);
        const u32 e = POINTS + mdef::point_stride * (u32)n;
        put_v3(e, p);
        put_words(e + 12, {f2u(1.0f), 0, 0, 0, f2u(1.0f), 0, 0, 0, f2u(1.0f)});
        put_word(e + 48, 0xFFFFFFFFu);
        put_word(e + mdef::point_key, key);
        set(DEF, mdef::point_count, n + 1);
    }
    void update() { gcall<entry::camera_update>(ctx, CAM); }
    Vec3 position() { return vec3_at(CAM + camera::POSITION); }
    float quat(u32 i) { return rdf(CAM + camera::ORIENTATION + 4 * i); }
};

void expect_near(Vec3 got, Vec3 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-4) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4) << what;
}

// Zoom and height easing and the snap flag, in modes that run only the common steps.
TEST_F(CameraUpdateTest, ZoomAndHeightEaseWithoutOvershoot) {
    set(CAM, camera::mode, 2u);
    set(CAM, camera::zoom_target, 2.0f);
    for (float want : {1.3f, 1.6f, 1.9f, 2.0f, 2.0f}) {
        update();
        EXPECT_NEAR(get(CAM, camera::zoom), want, 1e-5f);
    }
    set(CAM, camera::zoom_target, 1.0f);
    for (float want : {1.7f, 1.4f, 1.1f, 1.0f}) {
        gcall<entry::camera_zoom_step>(ctx, CAM);
        EXPECT_NEAR(get(CAM, camera::zoom), want, 1e-5f);
    }
    expect_near(position(), {0, 0, 0}, "mode 2 places nothing");
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(VIEW));

    // Height: the snap factor once, then 2 x step within [minimum, snap factor].
    set(CAM, camera::height_target, 4.0f);
    set(CAM, camera::snap, 1);
    entry::game_delta.set(0.25f);
    update();
    EXPECT_FLOAT_EQ(get(CAM, camera::height), 4.0f);
    EXPECT_EQ(get(CAM, camera::snap), 0);
    set(CAM, camera::height_target, 0.0f);
    update();  // k = 0.5
    EXPECT_FLOAT_EQ(get(CAM, camera::height), 2.0f);
    entry::game_delta.set(0.01f);
    update();  // k raised to 0.1
    EXPECT_FLOAT_EQ(get(CAM, camera::height), 1.8f);

    // Game time standing still: height and zoom stay, even while snapping; snap still clears.
    entry::game_delta.set(0.0f);
    set(CAM, camera::snap, 1);
    set(CAM, camera::zoom_target, 3.0f);
    update();
    EXPECT_FLOAT_EQ(get(CAM, camera::height), 1.8f);
    EXPECT_FLOAT_EQ(get(CAM, camera::zoom), 1.0f);
    EXPECT_EQ(get(CAM, camera::snap), 0);
}

// Eye mode: the orientation eases (one step with a weight of 0, a blend along the shorter arc
// with a negative one), and the eye sits at the head's height backed off along the view axis.
TEST_F(CameraUpdateTest, EyeModeEasingAndPosition) {
    set(CAM, camera::mode, 1u);
    point(HEAD, {1, 5, 1});
    put_words(CAM + camera::TARGET, {0, f2u(2 * std::sin(0.5f)), 0, f2u(2 * std::cos(0.5f))});  // unnormalised
    update();
    EXPECT_NEAR(quat(1), std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(quat(3), std::cos(0.5f), 1e-5f);
    // Viewing axis: column 2 of the rotation by 1 radian about y, i.e. (sin 1, 0, cos 1).
    expect_near(position(), {-0.5f * std::sin(1.0f), 5, -0.5f * std::cos(1.0f)}, "eye");
    EXPECT_NEAR(rdf(CAM + camera::MATRIX + 8), std::sin(1.0f), 1e-5f);

    // The same target again: nothing moves.
    update();
    EXPECT_NEAR(quat(1), std::sin(0.5f), 1e-5f);

    // A weight of -0.5 against a target on the far side (negative dot product): the blend
    // flips the current orientation's share, i.e. interpolates towards -current.
    entry::camera_eye_weight.set(-0.5f);
    put_words(CAM + camera::ORIENTATION, {0, 0, 0, f2u(1.0f)});
    put_words(CAM + camera::TARGET, {0, f2u(std::sin(0.3f)), 0, f2u(-std::cos(0.3f))});
    update();
    // theta = acos(cos 0.3) = 0.3: kt = sin(0.45)/sin(0.3), kc = -sin(-0.15)/sin(0.3).
    const float kt = std::sin(0.45f) / std::sin(0.3f), kc = std::sin(0.15f) / std::sin(0.3f);
    const float y = kt * std::sin(0.3f), w = -kt * std::cos(0.3f) + kc, n = std::sqrt(y * y + w * w);
    EXPECT_NEAR(quat(1), y / n, 1e-4f);
    EXPECT_NEAR(quat(3), w / n, 1e-4f);

    // Without an owner: nothing of the mode step, but the common steps run.
    put_v3(CAM + camera::POSITION, {7, 7, 7});
    set(CAM, camera::owner, 4321u);
    set(CAM, camera::snap, 1);
    update();
    expect_near(position(), {7, 7, 7}, "no owner");
    EXPECT_EQ(get(CAM, camera::snap), 0);
}

// The distance easing: snapping, growing at the out rate, shrinking at the in rate, frame step
// 0, and the kept distance capped at the full length while the point uses the eased one.
TEST_F(CameraUpdateTest, DistanceStepRatesAndCap) {
    put_v3(START, {1, 0, 0});
    put_v3(DIR, {0, 0, 1});
    struct Case {
        const char* what;
        u8 snap;
        float step, distance, full, allowed, placed, kept;
    } const cases[] = {
        {"snap takes the allowed length", 1, 1.0f, 0.0f, 9.0f, 6.0f, 6.0f, 6.0f},
        {"grows at the out rate", 0, 1.0f, 2.0f, 9.0f, 6.0f, 4.0f, 4.0f},
        {"shrinks at the in rate", 0, 1.0f, 6.0f, 9.0f, 2.0f, 5.0f, 5.0f},
        {"rate raised to the minimum", 0, 0.01f, 6.0f, 9.0f, 2.0f, 5.6f, 5.6f},
        {"game time still", 0, 0.0f, 6.0f, 9.0f, 2.0f, 6.0f, 6.0f},
        {"game time still, snapping", 1, 0.0f, 6.0f, 9.0f, 2.0f, 2.0f, 2.0f},
        {"kept distance capped at the full length", 0, 0.0f, 6.0f, 5.0f, 2.0f, 6.0f, 5.0f},
    };
    for (const Case& c : cases) {
        set(CAM, camera::snap, c.snap);
        entry::game_delta.set(c.step);
        set(CAM, camera::distance, c.distance);
        gcall<entry::camera_distance_step>(ctx, CAM, START, DIR, OUT, c.full, c.allowed);
        expect_near(vec3_at(OUT), {1, 0, c.placed}, c.what);
        EXPECT_NEAR(get(CAM, camera::distance), c.kept, 1e-5f) << c.what;
    }
}

// Follow mode end to end: the follow point at rest and at full speed, a wall that stops the
// probe, and the owner's fade by the camera's distance from its head.
TEST_F(CameraUpdateTest, FollowModeRestSpeedWallAndFade) {
    set(OWNER, controllable::camera_link, 5u);
    update();  // at rest, snapping: the rest distance, nothing in the way
    expect_near(position(), {3, 0, 0}, "rest distance");
    EXPECT_FLOAT_EQ(get(CAM, camera::distance), 3.0f);
    EXPECT_FLOAT_EQ(get(OWNER, controllable::fade), 1.0f);
    EXPECT_EQ(get(OWNER, controllable::camera_link), OBJECT_ID_NONE);

    // At full speed (k = 1 at a step of 1): the follow point is the arm point; the distance
    // grows there at the out rate.
    g_velocity = {0, 0, 20};
    update();
    EXPECT_FLOAT_EQ(get(CAM, camera::speed), 20.0f);
    expect_near(position(), {6.5f, 0, 0}, "half way out at rate 0.5");
    // Slowing down: the speed falls at half the difference.
    g_velocity = {0, 0, 0};
    update();
    EXPECT_FLOAT_EQ(get(CAM, camera::speed), 10.0f);

    // A rest distance beyond the arm: the arm point. A full speed of 0 at rest is no speed.
    set(CAM, camera::speed, 0.0f);
    set(CAM, camera::full_speed, 0.0f);
    set(CAM, camera::rest_distance, 30.0f);
    set(CAM, camera::snap, 1);
    update();
    expect_near(position(), {10, 0, 0}, "rest beyond the arm");
    set(CAM, camera::rest_distance, 3.0f);
    set(CAM, camera::snap, 1);
    update();
    expect_near(position(), {3, 0, 0}, "full speed 0 at rest");

    // Fade: within fade end 0, between the square of the fraction, beyond fade start ONE.
    set(CAM, camera::full_speed, 10.0f);
    for (const auto& [rest, fade] : {std::pair{0.5f, 0.0f}, std::pair{1.5f, 0.25f}, std::pair{2.5f, 1.0f}}) {
        set(CAM, camera::rest_distance, rest);
        set(CAM, camera::snap, 1);
        update();
        EXPECT_NEAR(get(OWNER, controllable::fade), fade, 1e-5f) << rest;
    }

    // A wall at x = 5 with the owner at full speed: the probe stops short of it (less the
    // skin) and the distance shrinks towards that at the in rate, frame by frame.
    wall_at(5.0f);
    set(CAM, camera::rest_distance, 3.0f);
    set(CAM, camera::distance, 10.0f);
    set(CAM, camera::snap, 0);
    g_velocity = {0, 0, 20};
    set(CAM, camera::speed, 20.0f);
    update();
    const float allowed = 4.74f;  // 5 less the probe's half size and the cast's skin
    const float d = 0.75f * 10.0f + 0.25f * allowed;
    expect_near(position(), {d, 0, 0}, "shrinking at the in rate");
    EXPECT_NEAR(get(CAM, camera::distance), d, 1e-4f);
    set(CAM, camera::snap, 1);
    update();
    expect_near(position(), {allowed, 0, 0}, "snapped against the wall");
    EXPECT_LE(get(CAM, camera::distance), 10.0f);
}

// The sweep alone: points within the epsilon place the camera at `from` without a query;
// without an owner nothing is written.
TEST_F(CameraUpdateTest, SweepShortSegmentAndNoOwner) {
    put_v3(START, {1, 2, 3});
    put_v3(DIR, {1, 2, 3.001f});
    put_v3(OUT, {9, 9, 9});
    gcall<entry::camera_sweep>(ctx, CAM, START, DIR, OUT);
    expect_near(vec3_at(OUT), {1, 2, 3}, "within the epsilon");
    gcall<entry::camera_sweep>(ctx, CAM, START, DIR, 0u);  // no output: nothing to write
    put_v3(OUT, {9, 9, 9});
    set(CAM, camera::owner, 4321u);
    put_v3(DIR, {1, 2, 8});
    gcall<entry::camera_sweep>(ctx, CAM, START, DIR, OUT);
    expect_near(vec3_at(OUT), {9, 9, 9}, "no owner");
}

}  // namespace
}  // namespace gameplay_camera_update_unit_test
