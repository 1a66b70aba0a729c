// The walker's motion: turning and head pitch, the ground probe and the drawn rotation, the pose
// queries, the gait choice with the walk direction and running, and the bone bodies with their
// refresh stride. A walker record with its own primary table stands in for the image's class
// table; its slots name the walker's built routines. Bodies are real simulation bodies.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/gameplay/entries.h"
#include "game/flow/flow/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/entities/walker/walker_motion.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/math/quat_blend.h"
#include "game/objects/objects.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world_mesh.h"
#include "game/replicated/base/world_object.h"
#include "tests/entities/starfighter/quad_world.h"
#include "tests/flow/registry_file.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/world_object_slots.h"

namespace entities_walker_motion_unit_test {
namespace {

using namespace walker;

constexpr u32 S = 0x09300000u;
constexpr u32 W = S + 0x1000, VT = S + 0x400, INST = S + 0x3000, DEF = S + 0x3400, OUT = S + 0x3800;
constexpr u32 FN = S + 0x3C00, FN_USABLE = FN, FN_ZERO = FN + 0x10;
constexpr u32 WALKER_ID = 321;
constexpr float RIGHT = 0.5f, LEFT = -0.5f;

class WalkerMotion : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        guest_fill(S, 0, 0x8000);
        // The simulation's start-up, for real bodies.
        put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        image_table_put(entry::index_stack_vtable,
                        {entry::index_pool_dtor, entry::index_pool_delete, IMAGE_INDEX_STACK_GIVE_BACK});
        index_stack_give_back_put();
        put_words(entry::vec3_zero, {0, 0, 0, 0});
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init,
                             sim_link_pool_static_init, sim_handle_map_static_init})
            call(init, 0, {1u, 0xFFFFu});
        entry::sim_world_step_scale.set(1.0f);
        entry::quat_unit.set(1.0f);  // the image's constants of the matrix-to-quaternion step
        entry::quat_half.set(0.5f);
        entry::simbody_velocity_k.set(1.0f);
        // The image's tuning values the walker reads.
        entry::walker_turn_right_threshold.set(RIGHT);
        entry::walker_turn_left_threshold.set(LEFT);
        entry::walker_probe_lift.set(2.0f);
        entry::walker_probe_reach.set(10.0f);
        entry::walker_display_blend.set(0.25f);
        entry::walker_display_straight_dot.set(0.9995f);
        entry::walker_walk_dead_zone.set(0.2f);
        entry::walker_back_dead_zone.set(-0.2f);
        entry::walker_least_run_speed.set(1.0f);
        entry::walker_run_axis_min.set(0.5f);
        entry::walker_bone_far_sq.set(100.0f);
        entry::walker_bone_near_sq.set(1.0f);
        entry::walker_bone_turn_tolerance.set(0.01f);
        entry::game_delta.set(0.5f);
        // The walker's primary table as the image holds it, for the slots these routines call.
        set(W, world_obj::vtable, VT);
        put_word(VT - 12, MODEL_AT);
        put_word(VT - 16, REPLICATED_AT);
        for (u32 s = 0; s < 0x300; s += 4) put_word(VT + s, FN_ZERO);
        register_double(FN_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        put_word(VT + vslot::rotation.bytes, guest_entry_address(entry::walker_get_rotation));
        put_word(VT + vslot::position.bytes, guest_entry_address(entry::walker_get_position));
        put_word(VT + vslot::variant.bytes, guest_entry_address(entry::walker_variant_get));
        put_word(VT + vslot::rotate_by.bytes, guest_entry_address(entry::walker_apply_rotation));
        set(W + REPLICATED_AT, oroot::vtable, VT);
        set(W + REPLICATED_AT, oroot::id, WALKER_ID);
        mat3_put(W + orientation, mat3_at(entry::mat3_identity));
        mat3_put(W + display_rotation, mat3_at(entry::mat3_identity));
        wrf(W + vehicle::tunable_cache + 20, 100.0f);  // the yaw rate's limit
        wrf(W + vehicle::tunable_cache + 8, 100.0f);   // the pitch rate's limit
        local(true);
    }
    void local(bool on) {
        const u32 f = get(W, controllable::control_flags) & ~controllable::LOCAL_CONTROL;
        set(W, controllable::control_flags, on ? f | controllable::LOCAL_CONTROL : f);
    }
    // A class-2 machine (it turns) in `state`.
    u32 machine(i32 state) {
        const u32 m = alloc(gait::size);
        gcall<entry::gait_machine2_init>(ctx, m, W);
        set(m, gait::state, state);
        set(W, state_machine, m);
        return m;
    }
    u32 body_at(Vec3 p) {
        const u32 h = gcall<entry::sim_handle_create>(ctx, 3u);
        vec3_put(OUT, p);
        gcall<entry::simbody_set_position_plain>(ctx, h, OUT);
        return h;
    }
    static Vec3 vec(u32 a) { return vec3_at(a); }
    u32 alloc(u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); }
    // The static world mesh the world ray cast reads, with the image's triangle-test constants;
    // two-sided surfaces count from below as well.
    void level(const std::vector<quad_world::Quad>& quads, bool two_sided = true) {
        entry::ray_margin.set(0.0f);
        entry::tri_centroid_scale.set(1.0f / 3.0f);
        entry::tri_parallel_hi.set(1e-6f);
        entry::tri_parallel_lo.set(-1e-6f);
        entry::tri_miss_value.set(-1.0f);
        entry::tri_bound.set(1.0f);
        quad_world::build(entry::sim_world_mesh, quads, [&](u32 n) { return alloc(n); });
        for (u32 j = 0; j < quads.size(); ++j)
            wr16(get(entry::sim_world_mesh, simwmesh::surfaces) + 2 * j, two_sided ? 1u : 0u);
    }
    // The walker's class definition: entry `key2` of the walker type in a registry loaded from
    // `file` through the real loader, named by the walker's root.
    void definition(const flow_registry::RegistryFile& file, u32 key2) {
        flow_registry::load(ctx, file);
        set(W + REPLICATED_AT, oroot::ref_category, CLASS_KEY);
        set(W + REPLICATED_AT, oroot::ref_name, key2);
    }
};

void expect_mat(const Mat3& a, const Mat3& b, float tol, const char* what) {
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << what << " element " << i;
}

// ---- Steering ----------------------------------------------------------------------------------

TEST_F(WalkerMotion, TurningFollowsTheStrictThresholdsTheMachineAndTheClock) {
    struct Case {
        i32 state;       // 7 cannot turn
        float rate, dt;
        i32 pending;     // what the machine was asked: 9 right, 8 left, -1 nothing
        float rate_after;
        bool turned;
    } cases[] = {
        {0, RIGHT, 0.5f, gait::NONE, RIGHT, true},    // exactly at the threshold: no turning step
        {0, 0.75f, 0.5f, 9, 0.75f, true},
        {0, LEFT, 0.5f, gait::NONE, LEFT, true},
        {0, -0.75f, 0.5f, 8, -0.75f, true},
        {0, 0.75f, 0.0f, 9, 0.75f, false},            // paused clock: asked to turn, heading unchanged
        {7, 0.75f, 0.5f, gait::NONE, 0.0f, false},    // the machine cannot turn: the rate is dropped
    };
    for (const Case& c : cases) {
        const u32 m = machine(c.state);
        entry::game_delta.set(c.dt);
        mat3_put(W + orientation, mat3_at(entry::mat3_identity));
        vec3_put(W + move_vector, Vec3{0.0f, 0.0f, 1.0f});
        set(W, yaw_rate, c.rate);
        gcall<entry::walker_turn_update>(ctx, W);
        EXPECT_EQ(get(m, gait::pending_state), c.pending) << c.rate << " state " << c.state;
        EXPECT_FLOAT_EQ(get(W, yaw_rate), c.rate_after);
        const float step = c.turned ? c.rate * c.dt : 0.0f;
        const Mat3 d = matrix_from_euler(0.0f, step, 0.0f);
        expect_mat(mat3_at(W + orientation), d, 1e-6f, "heading");
        const Vec3 v = vec(W + move_vector);
        EXPECT_NEAR(v.x, d.m[2], 1e-6f);
        EXPECT_NEAR(v.z, d.m[8], 1e-6f);
    }
}

TEST_F(WalkerMotion, TheTurnAppliesInTheWalkersFrameAndToItsWalkDirection) {
    const Mat3 o = matrix_from_euler(0.3f, 0.2f, 0.1f), d = matrix_from_euler(0.0f, 0.7f, 0.0f);
    mat3_put(W + orientation, o);
    vec3_put(W + move_vector, Vec3{1.0f, 2.0f, 3.0f});
    mat3_put(OUT, d);
    gcall<entry::walker_apply_rotation>(ctx, W, OUT);
    expect_mat(mat3_at(W + orientation), mat3_mul(o, d), 1e-6f, "O D");
    const Vec3 v = vec(W + move_vector), want = mat3_apply(d, Vec3{1.0f, 2.0f, 3.0f});
    EXPECT_NEAR(v.x, want.x, 1e-6f);
    EXPECT_NEAR(v.y, want.y, 1e-6f);
    EXPECT_NEAR(v.z, want.z, 1e-6f);
}

TEST_F(WalkerMotion, HeadPitchStopsOnEitherLimitAndItsRateStartsAgainFromZero) {
    set(W, view_limit_x, 0.4f);
    set(W, view_limit_x_low, -0.3f);
    set(W, pitch_rate, 2.0f);  // one frame of 0.5 s overshoots the upper limit
    gcall<entry::walker_pitch_update>(ctx, W);
    EXPECT_EQ(get(W, head_pitch), 0.4f);
    EXPECT_EQ(get(W, pitch_rate), 0.0f);
    set(W, pitch_rate, -4.0f);
    gcall<entry::walker_pitch_update>(ctx, W);
    EXPECT_EQ(get(W, head_pitch), -0.3f);
    EXPECT_EQ(get(W, pitch_rate), 0.0f);
    set(W, pitch_rate, 0.2f);
    gcall<entry::walker_pitch_update>(ctx, W);
    EXPECT_FLOAT_EQ(get(W, head_pitch), -0.2f);
    EXPECT_FLOAT_EQ(get(W, pitch_rate), 0.2f);
}

// ---- Ground probe and drawn rotation ----------------------------------------------------------

TEST_F(WalkerMotion, WithoutGroundTheBodyPositionStandsAndTheDrawnRotationEasesTowardTheHeading) {
    const u32 h = body_at(Vec3{1.0f, 5.0f, -2.0f});
    set(W, world_obj::sim_handle, h);
    set(W, anim_overlay_index, 3);
    set(W, ground_probe_word, 7u);
    const Mat3 o = matrix_from_euler(0.0f, 1.2f, 0.0f);
    mat3_put(W + orientation, o);
    gcall<entry::walker_body_pose_sync>(ctx, W);
    const Vec3 g = vec(W + ground_position);
    EXPECT_EQ(g.x, 1.0f);
    EXPECT_EQ(g.y, 5.0f);
    EXPECT_EQ(g.z, -2.0f);
    EXPECT_EQ(get(W, anim_overlay_index), 0);
    EXPECT_EQ(get(W, ground_probe_word), 0u);
    // Without ground the target is the heading itself, so the blend lands on it.
    expect_mat(mat3_at(W + display_rotation), o, 1e-5f, "drawn");
    // The body takes the target's yaw only.
    expect_mat(mat3_at(gcall<entry::simbody_get_rotation>(ctx, h)), o, 1e-5f, "body");

    // A remote walker whose body keeps its own state is left alone; so is one without a body.
    local(false);
    set(W, world_obj::flags, SETTLED_BODY);
    mat3_put(W + orientation, mat3_at(entry::mat3_identity));
    gcall<entry::walker_body_pose_sync>(ctx, W);
    expect_mat(mat3_at(W + display_rotation), o, 1e-5f, "kept");
    set(W, world_obj::sim_handle, 0u);
    local(true);
    vec3_put(W + ground_position, Vec3{9.0f, 9.0f, 9.0f});
    gcall<entry::walker_body_pose_sync>(ctx, W);
    EXPECT_EQ(vec(W + ground_position).x, 9.0f);
}

// Ground under the walker. The ray runs from K below the body up through it, so it finds the
// faces that look down at it; it meets them at d and the body's ground position becomes
// height - K + d, the ground's own height (d counts in lengths of the ray's direction (0, K, 0):
// K = 1 makes them world units). Met from below, a flat face's normal points down and the
// slope-aligned target is the heading itself; on a slope the drawn rotation leans a quarter of
// the way toward it (the blend weight) while the body keeps only the target's turn about the
// vertical.
TEST_F(WalkerMotion, OnGroundTheBodyStandsOnItAndTheDrawnRotationLeansWithTheSlope) {
    const auto facing_down = [](const quad_world::Quad& q) { return quad_world::Quad{q[0], q[3], q[2], q[1]}; };
    entry::walker_probe_lift.set(1.0f);
    const u32 h = body_at(Vec3{1.0f, 5.0f, -2.0f});
    set(W, world_obj::sim_handle, h);
    const Mat3 o = matrix_from_euler(0.0f, 0.7f, 0.0f);
    struct Case {
        const char* what;
        float floor;
        bool down, two_sided, hit;
    } cases[] = {
        {"looking down at the ray", 4.5f, true, false, true},
        {"looking up, one-sided: met from behind", 4.5f, false, false, false},
        {"looking up, two-sided", 4.5f, false, true, true},
        {"below the ray's start", 3.5f, true, false, false},
        {"inside the reach of 10", 13.9f, true, false, true},
        {"at the reach itself", 14.0f, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const quad_world::Quad tile = quad_world::floor_tile(1.0f, -2.0f, c.floor, 3.0f);
        level({c.down ? facing_down(tile) : tile}, c.two_sided);
        mat3_put(W + orientation, o);
        mat3_put(W + display_rotation, o);
        vec3_put(W + ground_position, Vec3{9.0f, 9.0f, 9.0f});
        gcall<entry::walker_body_pose_sync>(ctx, W);
        EXPECT_NEAR(vec(W + ground_position).y, c.hit ? c.floor : 5.0f, 1e-5f);
        EXPECT_EQ(vec(W + ground_position).x, 1.0f);
        // (A face looking up gives the normal (0, 1, 0), whose target faces the other way: not
        // checked here.)
        if (c.down || !c.hit) expect_mat(mat3_at(W + display_rotation), o, 1e-5f, "flat: the heading");
    }

    // A slope rising along +z by the angle a through (1, 4.5, -2), the walker facing +z.
    const float a = 0.4f, t = std::tan(a);
    const auto y = [&](float z) { return 4.5f + (z + 2.0f) * t; };
    level({facing_down({Vec3{-2.0f, y(-5.0f), -5.0f}, Vec3{-2.0f, y(1.0f), 1.0f}, Vec3{4.0f, y(1.0f), 1.0f},
                        Vec3{4.0f, y(-5.0f), -5.0f}})},
          false);
    mat3_put(W + orientation, mat3_at(entry::mat3_identity));
    gcall<entry::walker_body_pose_sync>(ctx, W);
    EXPECT_NEAR(vec(W + ground_position).y, 4.5f, 1e-5f);
    const Mat3 d = mat3_at(W + display_rotation);
    // A quarter of the slope's pitch, nose up the slope.
    EXPECT_NEAR(d.m[5], std::sin(a * 0.25f), 1e-5f);
    EXPECT_NEAR(d.m[8], std::cos(a * 0.25f), 1e-5f);
    EXPECT_NEAR(d.m[2], 0.0f, 1e-5f);
    expect_mat(mat3_at(gcall<entry::simbody_get_rotation>(ctx, h)), mat3_at(entry::mat3_identity), 1e-5f,
               "the body: no yaw in the target, so no turn");
}

// The blend on its own, against values worked out by hand: two turns about the vertical axis
// 1.2 apart blend to a quarter of the way; a dot of exactly 0 flips the second weight, and so
// does a negative one, so the blend never cancels out.
TEST(WalkerDisplayBlend, ArcBlendAndTheFlipAtAndBelowZero) {
    const Quat q0{0.0f, 0.0f, 0.0f, 1.0f}, q1{0.0f, std::sin(0.6f), 0.0f, std::cos(0.6f)};
    const Quat q = quat_slerp_short(q0, q1, 0.25f, 0.9995f);
    EXPECT_NEAR(q.y, std::sin(0.15f), 1e-6f);
    EXPECT_NEAR(q.w, std::cos(0.15f), 1e-6f);
    const Quat r = quat_slerp_short(q0, Quat{1.0f, 0.0f, 0.0f, 0.0f}, 0.5f, 0.9995f);  // c = 0
    EXPECT_NEAR(r.x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(r.w, std::sqrt(0.5f), 1e-6f);
    const Quat z = quat_slerp_short(q0, Quat{0.0f, 0.0f, 0.0f, -1.0f}, 0.5f, 0.9995f);  // the same turn, other sign
    EXPECT_NEAR(z.w, 1.0f, 1e-6f);
}

// ---- Pose queries -----------------------------------------------------------------------------

// The walker has a live body (it keeps its body state) placed away from its own pose: steered
// here it still answers its own pose, steered elsewhere the vehicle's answer, here the body's.
TEST_F(WalkerMotion, LocalWalkersAnswerFromTheirOwnPoseRemoteOnesFromTheVehicleBase) {
    const u32 h = body_at(Vec3{4.0f, 5.0f, 6.0f});
    set(W, world_obj::sim_handle, h);
    set(W, world_obj::flags, get(W, world_obj::flags) | 0x200u);
    vec3_put(W + ground_position, Vec3{-1.0f, -2.0f, -3.0f});
    EXPECT_EQ(gcall<entry::walker_get_position>(ctx, W), W + ground_position);
    EXPECT_EQ(gcall<entry::walker_get_rotation>(ctx, W), W + display_rotation);
    local(false);
    const u32 body_pos = gcall<entry::simbody_get_position>(ctx, h), body_rot = gcall<entry::simbody_get_rotation>(ctx, h);
    EXPECT_EQ(gcall<entry::walker_get_position>(ctx, W), body_pos);
    EXPECT_EQ(vec(gcall<entry::walker_get_position>(ctx, W)).y, 5.0f);
    EXPECT_EQ(gcall<entry::walker_get_rotation>(ctx, W), body_rot);
}

TEST_F(WalkerMotion, VariantTwoModelRotationWithoutAnInstanceKeepsThePreviousStaticMatrix) {
    const Mat3 b = matrix_from_euler(0.0f, 0.5f, 0.0f);
    mat3_put(W + display_rotation, b);
    set(W, variant, 1);
    EXPECT_EQ(gcall<entry::walker_model_rotation>(ctx, W), W + display_rotation) << "other variants: the rotation";
    set(W, variant, 2);
    const u32 m = gcall<entry::walker_model_rotation>(ctx, W);
    EXPECT_EQ(m, u32{entry::walker_model_rotation_matrix});
    expect_mat(mat3_at(m), b, 1e-6f, "B times the identity");
    gcall<entry::walker_model_rotation>(ctx, W);
    expect_mat(mat3_at(m), mat3_mul(b, b), 1e-6f, "B times what was there");
    // With an instance its angles replace the matrix first.
    set(W + MODEL_AT + mobj::model, mcomp::instance, INST);
    vec3_put(INST + model_angles, Vec3{0.1f, 0.2f, 0.3f});
    gcall<entry::walker_model_rotation>(ctx, W);
    expect_mat(mat3_at(m), mat3_mul(b, matrix_from_euler(0.1f, 0.2f, 0.3f)), 1e-6f, "B A");
}

TEST_F(WalkerMotion, BodyPositionKeepsItsIndexInsideTheArrayAndTheGaitSpeedStoresUnderAPausedClock) {
    const u32 array = alloc(12), h = body_at(Vec3{4.0f, 5.0f, 6.0f});
    put_words(array, {h, 0, h});
    set(W, bodies, array);
    set(W, body_count, 2u);
    struct Case { u32 index; bool answered; } cases[] = {{0, true}, {1, false}, {2, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        vec3_put(OUT, Vec3{-1.0f, -1.0f, -1.0f});
        gcall<entry::walker_body_position>(ctx, W, c.index, OUT);
        EXPECT_EQ(vec(OUT).x, c.answered ? 4.0f : -1.0f) << c.index;
    }
    entry::game_delta.set(0.0f);
    EXPECT_EQ(gcall_f<entry::walker_set_gait_speed>(ctx, W, 1.75f), 0.0f);
    EXPECT_EQ(get(W, gait_speed), 1.75f);
    EXPECT_EQ(get(W + MODEL_AT + mobj::model, mcomp::transform_value), 0.0f);
}

// ---- Gait and travel --------------------------------------------------------------------------

TEST_F(WalkerMotion, TheStickPicksTheGaitAndTheWalkDirectionFallsBackInOrder) {
    struct Case {
        float axis, strafe;
        Vec3 before;
        bool walks;     // the machine was asked to walk (standing leaves nothing pending from rest)
        bool backward;
        Vec3 after;
    } cases[] = {
        {0.2f, 0.0f, {0.0f, 0.0f, 0.0f}, false, false, {0.0f, 0.0f, 1.0f}},   // at the dead zone: stands, faces ahead
        {0.2f, 0.0f, {0.0f, 0.0f, -3.0f}, false, false, {0.0f, 0.0f, -1.0f}}, // stopped: last direction, unit
        {0.0f, -0.0f, {2.0f, 0.0f, 0.0f}, false, false, {1.0f, 0.0f, 0.0f}},  // -0 strafe counts as none
        {0.8f, 0.0f, {0.0f, 0.0f, 0.0f}, true, false, {0.0f, 0.0f, 0.4f}},
        {-0.8f, 0.0f, {0.0f, 0.0f, 0.0f}, true, true, {0.0f, 0.0f, -0.4f}},
        {0.0f, 0.5f, {0.0f, 0.0f, 0.0f}, true, false, {0.25f, 0.0f, 0.0f}},           // sideways along the side axis
    };
    for (const Case& c : cases) {
        const u32 m = machine(gait::REST);
        set(W, walk_axis, c.axis);
        set(W, strafe_input, c.strafe);
        vec3_put(W + move_vector, c.before);
        gcall<entry::walker_gait_select>(ctx, W);
        EXPECT_EQ(get(m, gait::pending_state) != gait::NONE, c.walks) << c.axis << " " << c.strafe;
        EXPECT_EQ((get(W, walker_flags) & WALKING_BACKWARD) != 0, c.backward);
        const Vec3 v = vec(W + move_vector);
        EXPECT_NEAR(v.x, c.after.x, 1e-6f) << c.axis;
        EXPECT_NEAR(v.y, c.after.y, 1e-6f);
        EXPECT_NEAR(v.z, c.after.z, 1e-6f);
        if (!c.walks) { EXPECT_EQ(get(W, walk_axis), 0.0f) << "standing drops the walk axis"; }
    }
}

TEST_F(WalkerMotion, RunningNeedsTheButtonTheAxisTheSpeedAndTheReserveEveryFrame) {
    const u32 m = machine(gait::REST);
    set(W, run_speed, 2.0f);
    set(W, run_cost, 4.0f);                 // 2 per frame of 0.5 s
    set(W, controllable::reserve, 3.0f);
    set(W, walk_axis, 0.9f);
    set(W, walker_flags, RUN_HELD);
    gcall<entry::walker_run_update>(ctx, W);
    EXPECT_EQ(get(m, gait::running), 1);
    EXPECT_FLOAT_EQ(get(W, controllable::reserve), 1.0f);
    gcall<entry::walker_run_update>(ctx, W);
    EXPECT_EQ(get(m, gait::running), 0) << "the reserve cannot pay: running ends";
    set(W, controllable::reserve, 10.0f);
    set(W, walk_axis, 0.5f);  // the run threshold is strict
    gcall<entry::walker_run_update>(ctx, W);
    EXPECT_EQ(get(m, gait::running), 0);
    EXPECT_FLOAT_EQ(get(W, controllable::reserve), 10.0f);
    // No machine: nothing to tell, nothing to pay.
    set(W, state_machine, 0u);
    set(W, walk_axis, 0.9f);
    gcall<entry::walker_run_update>(ctx, W);
    gcall<entry::walker_gait_speed_update>(ctx, W);
    gcall<entry::walker_stand>(ctx, W);
    EXPECT_FLOAT_EQ(get(W, controllable::reserve), 10.0f);
    EXPECT_EQ(get(W, walk_axis), 0.0f);
}

// ---- Bone bodies ------------------------------------------------------------------------------

TEST_F(WalkerMotion, BoneBodiesRefreshOnTheFrameStrideAndOnlyWhenTheyMovedOrTurned) {
    set(W + MODEL_AT + mobj::model, mcomp::instance, INST);
    gcall<entry::walker_bone_bodies_update>(ctx, W);
    EXPECT_EQ(get(W, bodies), 0u) << "no skeleton: nothing is made";
    EXPECT_EQ(get(W, body_count), 0u);

    // Bodies made earlier; the bones have no pose, so each bone sits at the origin unturned.
    set(INST, minst::def, DEF);
    set(DEF, mdef::bone_count, 7);
    struct Case { u32 frame; std::vector<bool> moved; } cases[] = {
        {7, {true, false, true, false, true, false, true}},
        {8, {true, false, false, true, false, false, true}},
        {9, {true, true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        const u32 array = alloc(4 * 7);
        for (u32 i = 0; i < 7; ++i) wr32(array + 4 * i, body_at(Vec3{20.0f, 0.0f, 0.0f}));
        set(W, bodies, array);
        set(W, body_count, 7u);
        entry::frame_count.set(c.frame);
        gcall<entry::walker_bone_bodies_update>(ctx, W);
        for (u32 i = 0; i < 7; ++i)
            EXPECT_EQ(vec(gcall<entry::simbody_get_position>(ctx, rd32(array + 4 * i))).x == 0.0f, c.moved[i])
                << "frame " << c.frame << " bone " << i;
    }

    // The near threshold: exactly on it stays, just beyond it moves; a null entry is skipped.
    const u32 array = alloc(12), on = body_at(Vec3{1.0f, 0.0f, 0.0f}), beyond = body_at(Vec3{1.01f, 0.0f, 0.0f});
    put_words(array, {on, beyond, 0});
    set(W, bodies, array);
    set(W, body_count, 3u);
    entry::frame_count.set(9);
    gcall<entry::walker_bone_bodies_update>(ctx, W);
    EXPECT_EQ(vec(gcall<entry::simbody_get_position>(ctx, on)).x, 1.0f);
    EXPECT_EQ(vec(gcall<entry::simbody_get_position>(ctx, beyond)).x, 0.0f);
}

// ---- Main body settings ------------------------------------------------------------------------

// The vehicle's body set-up runs first (it makes the body), then the walker's own settings; the
// heavy drive is for the three named values of the drive property only. Variant 1 keeps a
// narrower accept mask.
TEST_F(WalkerMotion, BodyResetMakesTheBodyAndDrivesHeavyOnlyForTheThreeNamedValues) {
    constexpr u32 MVT = S + 0x5000, POS = S + 0x5400, ROT = S + 0x5440, DRIVE = 0x8703a534u;
    constexpr u32 FN_DESC = FN + 0x20, FN_MPOS = FN + 0x30, FN_MROT = FN + 0x40;
    // The walker's body description and its model part's pose, as its class tables answer them.
    put_word(VT + wobj::vslot::body_description.bytes, FN_DESC);
    register_double(FN_DESC, [](CpuContext& c, u32) { c.v0() = 3; });
    set(W + MODEL_AT, mobj::vtable, MVT);
    put_word(MVT + mobj::vslot::position.bytes, FN_MPOS);
    put_word(MVT + mobj::vslot::rotation.bytes, FN_MROT);
    register_double(FN_MPOS, [](CpuContext& c, u32) { c.v0() = POS; });
    register_double(FN_MROT, [](CpuContext& c, u32) { c.v0() = ROT; });
    vec3_put(POS, Vec3{2.0f, 3.0f, 4.0f});
    mat3_put(ROT, mat3_at(entry::mat3_identity));
    // Once made, the body gets its shape (the walker's own step for it is a method of its class);
    // the shape answers the vehicle's query for body mode 3 with 0.
    constexpr u32 SHAPE = S + 0x5600, SHAPE_VT = S + 0x5700, FN_SHAPED = FN + 0x50;
    wobj_slots::give();
    put_word(VT + wobj_slots::on_body_created.bytes, FN_SHAPED);
    register_double(FN_SHAPED, [](CpuContext& c, u32) { set(get(c.a0(), world_obj::sim_handle), simhandle::shape_source, SHAPE); });
    put_word(SHAPE, SHAPE_VT);
    put_word(SHAPE_VT + 8, FN_ZERO);
    entry::walker_body_float260.set(0.75f);
    entry::vehicle_body_float376.set(1.0f);

    flow_registry::RegistryFile file;
    file.start(1).type(CLASS_KEY, 5);
    const u32 values[] = {0x042e0af2u, 0x061fbb3bu, 0xe9cc81f1u, 0x042e0af3u};
    for (u32 i = 0; i < 4; ++i) file.entry(0x100u + i, 1).int_prop(DRIVE, values[i]);
    file.entry(0x104u, 1).int_prop(0x1234u, values[0]);  // the value under another name
    definition(file, 0x100u);
    struct Case {
        const char* what;
        u32 key2;
        i32 variant;
        bool heavy;
        u32 accept;
    } cases[] = {
        {"first value", 0x100u, 0, true, 6},  {"second value", 0x101u, 0, true, 6},
        {"third value", 0x102u, 1, true, 2},  {"a value next to them", 0x103u, 0, false, 6},
        {"no drive property", 0x104u, 1, false, 2}, {"no definition at all", 0x999u, 0, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(W + REPLICATED_AT, oroot::ref_name, c.key2);
        set(W, variant, c.variant);
        gcall<entry::walker_body_reset>(ctx, W);
        const u32 h = get(W, world_obj::sim_handle);
        ASSERT_NE(h, 0u);
        const u32 b = get(h, simhandle::body);
        EXPECT_EQ(simbody::has(b, simbody::DRIVE_MODE_3), c.heavy);
        EXPECT_EQ(simbody::has(b, simbody::DRIVE_MODE_1), !c.heavy);
        EXPECT_EQ(simbody::has(b, simbody::ROTATION_RESPONSE), c.heavy);
        EXPECT_TRUE(simbody::has(b, simbody::GRAVITY_ON));
        EXPECT_EQ(get(b, simbody::accept_mask), c.accept);
        EXPECT_EQ(get(b, simbody::category_mask), 2u);
        EXPECT_EQ(vec(gcall<entry::simbody_get_position>(ctx, h)).z, 4.0f) << "placed where the model stands";
        EXPECT_EQ(gcall_f<entry::simbody_get_float260>(ctx, h), 0.75f);
    }
}

// ---- Tunables -----------------------------------------------------------------------------------

// The variant: the five class names are tried as exact names, then by derivation at any depth,
// and a later match overwrites an earlier one; no match leaves the variant as it was. The
// walker's own cache slots and speeds come from the same definition.
TEST_F(WalkerMotion, TunablesReadTheDefinitionAndTheVariantFollowsNameThenDerivation) {
    flow_registry::RegistryFile file;
    file.start(1).type(CLASS_KEY, 6);
    file.entry(0x058d15fdu, 0);                 // exactly the third name
    file.entry(0x058d15edu, 0, 0x058d13bfu);    // the second name, deriving from the first
    file.entry(0x7777u, 0, 0x058d13bfu);        // derives from the first
    file.entry(0x9999u, 0, 0x7777u);            // two steps from the first
    file.entry(0x8888u, 0, 0x5555u);            // from nothing the walker knows
    file.entry(0x4444u, 4)
        .float_prop(0x20771220u, 3.0f)           // slot 0, scaled
        .float_prop(0xe6a27177u, 2.5f)           // slot 10, as it is
        .float_prop(0x78581f9cu, 1.5f)           // walking speed
        .float_prop(0xf9757aebu, 6.0f);          // running speed
    definition(file, 0x4444u);
    struct Case {
        u32 key2;
        i32 want;
    } cases[] = {{0x058d15fdu, 3}, {0x058d15edu, 1}, {0x7777u, 1}, {0x9999u, 1}, {0x8888u, -5}, {0x4444u, -5}};
    for (const Case& c : cases) {
        set(W + REPLICATED_AT, oroot::ref_name, c.key2);
        set(W, variant, -5);
        gcall<entry::walker_tunables_refresh>(ctx, W, 0u);
        EXPECT_EQ(get(W, variant), c.want) << std::hex << c.key2;
    }
    // Our defaults: one unit (twice that for slot 6), a scale of one.
    EXPECT_EQ(rdf(W + cache_slot(0)), 3.0f) << "scaled by one";
    EXPECT_EQ(rdf(W + cache_slot(10)), 2.5f);
    EXPECT_EQ(rdf(W + cache_slot(11)), 1.0f) << "the default of a name it lacks";
    EXPECT_EQ(rdf(W + cache_slot(1)), 1.0f) << "the product default";
    EXPECT_EQ(rdf(W + cache_slot(6)), 2.0f) << "the doubled default";
    EXPECT_EQ(rdf(W + cache_slot(12)), 0.0f) << "the zero default";
    EXPECT_EQ(get(W, walk_speed), 1.5f);
    EXPECT_EQ(get(W, run_speed), 6.0f);
}

// ---- Frame update -----------------------------------------------------------------------------

TEST_F(WalkerMotion, AnUnusableRemoteWalkerStandsAndTheOverrideSendsALocalOneTheRemoteWay) {
    put_word(VT + vslot::usable.bytes, FN_USABLE);
    register_double(FN_USABLE, [](CpuContext& c, u32) { c.v0() = 0; });
    struct Case { bool local; u8 override_flag; } cases[] = {{false, 0}, {true, 1}};
    for (const Case& c : cases) {
        local(c.local);
        entry::draw_override.set(c.override_flag);
        const u32 m = machine(gait::REST);
        set(W, walk_axis, 0.9f);
        set(W, strafe_input, 0.3f);
        set(W, yaw_rate, 0.75f);
        gcall<entry::walker_update>(ctx, W);
        EXPECT_EQ(get(W, walk_axis), 0.0f) << c.local;
        EXPECT_EQ(get(W, strafe_input), 0.0f);
        EXPECT_EQ(get(m, gait::pending_state), gait::NONE) << "no turning step on the remote way";
        expect_mat(mat3_at(W + orientation), mat3_at(entry::mat3_identity), 0.0f, "heading untouched");
    }
    // Steered here with no override: the walker turns and walks on.
    local(true);
    entry::draw_override.set(0);
    machine(gait::REST);
    set(W, walk_axis, 0.9f);
    set(W, yaw_rate, 0.75f);
    gcall<entry::walker_update>(ctx, W);
    EXPECT_FLOAT_EQ(get(W, walk_axis), 0.9f);
    EXPECT_NEAR(rdf(W + orientation + 8), std::sin(0.375f), 1e-5f) << "turned by rate times step";
}

// ---- Settings record --------------------------------------------------------------------------

// The records live in the current record set (here a set and its parent, real trees): the
// walker's own key finds its record through the parent, and a key the chain lacks gets the
// chain's default record. Both settings words take the answer.
TEST_F(WalkerMotion, WithoutADefinitionTheSettingsRecordIsLookedUpUnderTheWalkersOwnKey) {
    constexpr u32 SET = S + 0x6000, PARENT = S + 0x6040, DEFAULT_KEY = 0x43ae1c5du;
    set(SET, ktree::parent, PARENT);
    entry::anim_set_current.set(SET);
    const u32 own = ktree_insert_value(ctx, PARENT, 0x5150u, 68);
    const u32 fallback = ktree_insert_value(ctx, SET, DEFAULT_KEY, 68);
    struct Case { u32 key, want; } cases[] = {{0x5150u, own}, {0x5151u, fallback}};
    for (const Case& c : cases) {
        set(W + REPLICATED_AT, oroot::ref_name, c.key);
        gcall<entry::walker_class_record_load>(ctx, W);
        EXPECT_EQ(get(W, controllable::word88), c.want) << std::hex << c.key;
        EXPECT_EQ(get(W, controllable::word92), c.want) << std::hex << c.key;
    }
    EXPECT_NE(own, 0u);
}

}  // namespace
}  // namespace entities_walker_motion_unit_test
