// The ground vehicle's turret on the real path: the part set-up and release, the mount
// rotation, the aim (wrap, clamp, the active pitch, the change bit, the sweep switch, the node's
// quaternion), the view (spring-back, limits, the eye's extension, the hand-over to a host), the
// pose pass's idle test and the sweep's yaw patterns.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <iterator>
#include <initializer_list>
#include <limits>
#include <tuple>
#include "game/animation/skeletal/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_player_control.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/simulation/entries.h"
#include "tests/entities/starfighter/quad_world.h"
#include "tests/flow/registry_file.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/guest_fixture.h"

namespace entities_ground_vehicle_turret_unit_test {
namespace {

using namespace gveh;

constexpr u32 OBJS = 0x09400000u, VT = 0x09480000u, FN_POS = 0x09490000u, FN_ROT = 0x09490010u;
constexpr u32 POS = 0x094A0000u, ROT = 0x094A0100u, OUT = 0x094B0000u, OUT_ROT = 0x094B0100u;
constexpr u32 STRIDE = 0x800;

// Each test stands in for the image's turret constants it reads (thresholds, ranges, speeds): no
// rule can find them (their readers have no known entry, or compare values the routine computes), so
// a real run stops at the first read. The view extension is a variable of the game whose start
// value is the image's; the tests set it as the game would.
class GroundVehicleTurret : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the table every vehicle joins
        put_word(VT - 12, MODEL_AT);
        put_word(VT - 16, REPLICATED_AT);
        put_word(VT + controllable::vslot::position.bytes, FN_POS);
        put_word(VT + controllable::vslot::rotation.bytes, FN_ROT);
        register_double(FN_POS, [](CpuContext& c, u32) { c.v0() = POS + 0x10 * ((c.a0() - OBJS) / STRIDE); });
        register_double(FN_ROT, [](CpuContext& c, u32) { c.v0() = ROT; });
        mat3_put(ROT, matrix_from_euler(0.0f, 0.0f, 0.0f));
        for (u32 k = 0; k < 9; ++k) put_float(entry::mat3_identity + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);  // the image's
        // The image's constants these steps read.
        entry::turret_angle_lo.set(-3.0f);
        entry::turret_angle_hi.set(3.0f);
        entry::turret_change_threshold.set(0.01f);
        entry::turret_sweep_rate_start.set(0.5f);
        entry::turret_sweep_timer_start.set(2.0f);
        entry::turret_pose_tolerance.set(0.001f);
        entry::view_full_extent.set(1.0f);
        entry::view_extension.set(0.0f);
        entry::real_time.set(4.0f);
        entry::game_delta.set(0.1f);
    }
    // Vehicle i with id `id`, its host `host` (its own id when 0), in the table of all vehicles.
    u32 vehicle(u32 i, u32 id, u32 host = 0) {
        const u32 o = OBJS + STRIDE * i;
        guest_fill(o, 0, size);
        wr32(o, VT);
        set(o + REPLICATED_AT, oroot::id, id);
        set(o, host_id, host == 0 ? id : host);
        set(o, vehicle::occupant_id, 7u);
        set(o + MODEL_AT, mobj::level, 1.0f);
        set(o + MODEL_AT, mobj::attach_node, 0u);
        for (u32 k = 0; k < 9; ++k) wrf(o + base_rotation_applied + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        mat3_put(o + vehicle::orientation, mat3_at(o + base_rotation_applied));
        const u32 node = gcall<entry::cxx_operator_new>(ctx, tnode::size);
        gcall<entry::transform_node_init>(ctx, node);
        set(o, turret_node, node);
        id_table_insert(ctx, entry::vehicle_state_table, o, Flavour::id_vbase);
        return o;
    }
    // The static world mesh the view's ray meets, with the image's triangle-test constants.
    void level(const std::vector<quad_world::Quad>& quads) {
        entry::ray_margin.set(0.0f);
        entry::tri_centroid_scale.set(1.0f / 3.0f);
        entry::tri_parallel_hi.set(1e-6f);
        entry::tri_parallel_lo.set(-1e-6f);
        entry::tri_miss_value.set(-1.0f);
        entry::tri_bound.set(1.0f);
        quad_world::build(entry::sim_world_mesh, quads, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    }
    void turn(u32 v, float dpitch, float dyaw) {
        vec3_put(OUT, Vec3{dpitch, dyaw, 0.0f});
        gcall<entry::ground_vehicle_apply_turn>(ctx, v, OUT);
    }
};

TEST_F(GroundVehicleTurret, PartsModeSetUpAndReleaseOnAVehicleWithoutModel) {
    const u32 v = vehicle(0, 100);
    gcall<entry::turret_mode_from_def>(ctx, v);
    EXPECT_EQ(get(v, turret_mode), MODE_BOTH) << "no definition: both names default to 999, which counts";
    gcall<entry::turret_models_setup>(ctx, v);
    EXPECT_NE(get(v, turret_flags) & PARTS_ATTACHED, 0u) << "set before any attach, even with no model";
    gcall<entry::turret_models_release>(ctx, v);
    EXPECT_EQ(get(v, turret_flags) & PARTS_ATTACHED, 0u);
    set(v, turret_flags, 0x40u);
    gcall<entry::turret_models_release>(ctx, v);
    EXPECT_EQ(get(v, turret_flags), 0x40u) << "a second release does nothing";
}

// A model definition of the current registry named `name`, with named points of the given keys.
u32 model_def(CpuContext& ctx, const char* name, std::initializer_list<u32> points) {
    constexpr u32 NAME = 0x094C0000u;
    guest_write_bytes(NAME, name, (u32)std::strlen(name) + 1);
    GuestFrame f(ctx, 8);
    gcall<entry::model_registry_add_def>(ctx, entry::current_model_registry.get(), NAME, f.at(0));
    const u32 def = rd32(f.at(0));
    const u32 table = gcall<entry::cxx_operator_new>(ctx, (u32)points.size() * mdef::point_stride + 4);
    u32 i = 0;
    for (u32 k : points) wr32(table + mdef::point_stride * i++ + mdef::point_key, k);
    set(def, mdef::point_count, (i32)points.size());
    set(def, mdef::points, table);
    return def;
}

// The parts built from the level's model registry and hung on the vehicle's model through the
// node class's own attach: the definition decides the mode, the vehicle's model (or part B's,
// which carries part A) must have the part's named point, and the release gives back every block
// the set-up took.
TEST_F(GroundVehicleTurret, PartsAreBuiltFromTheRegistryAndHungOnTheModel) {
    constexpr u32 POINT_A = 0x17c13, POINT_B = 0x1c211, UNKNOWN_MODEL = 0x1234u;
    model_object_test::model_node_tables_put();
    image_table_put(entry::anim_layer_vtable,
                    {guest_entry_address(entry::anim_layer_destroy), guest_entry_address(entry::anim_layer_delete)});
    gcall<entry::resource_context_begin>(ctx, 1u, 0u);
    const u32 hull_a = model_def(ctx, "hull_a", {POINT_A}), hull_b = model_def(ctx, "hull_b", {POINT_B});
    const u32 turret_a = model_def(ctx, "turret_a", {});
    const u32 turret_b = model_def(ctx, "turret_b", {POINT_A});  // carries part A
    const u32 turret_c = model_def(ctx, "turret_c", {});         // a part B with no place for A
    auto key = [](u32 def) { return def == 0 ? 0u : get(def, mdef::name_hash); };
    struct Case {
        const char* what;
        u32 a, b;  // the definition's two model names (the registry's definitions), 0 for none
        u32 hull;
        u32 mode;
        bool a_on, b_on;
        u32 a_key = 0;  // a model key the registry does not hold
    };
    const Case cases[] = {
        {"part A alone, on the vehicle's model", turret_a, 0, hull_a, MODE_A, true, false},
        {"part B alone, on the vehicle's model", 0, turret_b, hull_b, MODE_B, false, true},
        {"both: B on the vehicle's model and A on B's", turret_a, turret_b, hull_b, MODE_BOTH, true, true},
        {"both, B finds no point: no part A either", turret_a, turret_b, hull_a, MODE_BOTH, false, false},
        {"both, A finds no point: B stays alone", turret_a, turret_c, hull_b, MODE_BOTH, false, true},
        {"a model the registry lacks builds nothing", 0, 0, hull_a, MODE_A, false, false, UNKNOWN_MODEL},
    };
    flow_registry::RegistryFile file;
    file.start(1).type(0x2222u, (u32)std::size(cases));
    for (u32 i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        file.entry(0x10u + i, 2)
            .ref_prop(0xacc75fa6u, c.a_key != 0 ? c.a_key : key(c.a), 0)
            .ref_prop(0x065bcc42u, key(c.b), 0);
    }
    flow_registry::load(ctx, file);
    for (u32 i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const u32 v = vehicle(2 + i, 300 + i);
        set(v + REPLICATED_AT, oroot::ref_category, 0x2222u);
        set(v + REPLICATED_AT, oroot::ref_name, 0x10u + i);
        const u32 hull = gcall<entry::cxx_operator_new>(ctx, minst::size);
        gcall<entry::model_instance_construct>(ctx, hull, key(c.hull));
        ASSERT_EQ(get(hull, minst::def), c.hull);
        set(v + MODEL_AT + mobj::model, mcomp::instance, hull);
        const size_t blocks = heap_live_blocks().size();

        gcall<entry::turret_mode_from_def>(ctx, v);
        EXPECT_EQ(get(v, turret_mode), c.mode);
        gcall<entry::turret_models_setup>(ctx, v);
        const u32 na = gcall<entry::model_instance_find_child>(ctx, hull, PART_A_KEY);
        const u32 nb = gcall<entry::model_instance_find_child>(ctx, hull, PART_B_KEY);
        EXPECT_EQ(na != 0, c.a_on);
        EXPECT_EQ(nb != 0, c.b_on);
        const u32 held_b = nb == 0 ? 0u : get(nb, model_anode::held);
        if (nb != 0) {
            EXPECT_EQ(get(nb, anode::owner), hull);
            EXPECT_EQ(get(held_b, minst::def), c.b);
            EXPECT_EQ(get(held_b, minst::parent), hull);
        }
        if (na != 0) {
            const u32 carrier = c.mode == MODE_BOTH ? held_b : hull;
            EXPECT_EQ(get(na, anode::owner), carrier) << "A hangs where its point is";
            EXPECT_EQ(get(get(na, model_anode::held), minst::def), c.a);
            EXPECT_EQ(get(get(na, model_anode::held), minst::parent), carrier);
        }
        const size_t built = (c.a_on ? 1u : 0u) + (c.b_on ? 1u : 0u);
        EXPECT_GE(heap_live_blocks().size(), blocks + 2 * built) << "a node and a model for each part";
        if (built == 0) {
            EXPECT_EQ(heap_live_blocks().size(), blocks) << "what a refused part took is given back";
        }

        gcall<entry::turret_models_release>(ctx, v);
        EXPECT_EQ(gcall<entry::model_instance_find_child>(ctx, hull, PART_A_KEY), 0u);
        EXPECT_EQ(gcall<entry::model_instance_find_child>(ctx, hull, PART_B_KEY), 0u);
        EXPECT_EQ(get(hull, minst::nodes), 0u);
        EXPECT_EQ(heap_live_blocks().size(), blocks) << "nodes and models are gone";
        EXPECT_EQ(get(v, turret_flags) & PARTS_ATTACHED, 0u);
    }
}

TEST_F(GroundVehicleTurret, MountRotationByHost) {
    const u32 v = vehicle(0, 100), host = vehicle(1, 200);
    mat3_put(v + vehicle::orientation, matrix_from_euler(0.1f, 0.2f, 0.3f));
    mat3_put(v + base_rotation_applied, matrix_from_euler(-0.4f, 0.0f, 0.0f));
    struct Case {
        const char* what;
        u32 host, point;
        Mat3 want;
    };
    const Mat3 mark = matrix_from_euler(1.0f, 1.0f, 1.0f);
    for (const Case& c : {Case{"its own host: its orientation", 100, 0, matrix_from_euler(0.1f, 0.2f, 0.3f)},
                          Case{"no host", OBJECT_ID_NONE, 0, matrix_from_euler(-0.4f, 0.0f, 0.0f)},
                          Case{"a host that is gone", 555, 0, matrix_from_euler(-0.4f, 0.0f, 0.0f)},
                          Case{"point 8 on a live host: the buffer stays", 200, 8, mark},
                          Case{"a host without a model: the buffer stays", 200, 3, mark}}) {
        SCOPED_TRACE(c.what);
        set(v, host_id, c.host);
        set(v, host_point, c.point);
        mat3_put(OUT, mark);
        gcall<entry::vehicle_transform_get>(ctx, v, OUT);
        for (u32 k = 0; k < 9; ++k) EXPECT_EQ(rdf(OUT + 4 * k), c.want.m[k]) << k;
    }
    (void)host;
}

TEST_F(GroundVehicleTurret, AimWrapsClampsAndTurnsTheActivePitch) {
    const u32 v = vehicle(0, 100);
    struct Case {
        const char* what;
        u32 mode;
        float yaw, pitch, dyaw, dpitch, pmin, pmax, want_yaw, want_pitch;
    };
    for (const Case& c : {Case{"a yaw landing on hi shifts down once", 0, 1.0f, 0, -2.0f, 0, 0, 0, -3.0f, 0.0f},
                          Case{"a yaw landing on lo stays", 0, -1.0f, 0, 2.0f, 0, 0, 0, -3.0f, 0.0f},
                          Case{"equal pitch limits: no clamp", 2, 0, 0.5f, 0, -2.0f, 0, 0, 0, 2.5f},
                          Case{"limits clamp after the wrap", 0, 0, 0.5f, 0, -2.0f, -1.0f, 1.0f, 0, 1.0f},
                          Case{"wrapped past hi, then clamped", 0, 0, 2.5f, 0, -1.0f, -1.0f, 1.0f, 0, -1.0f}}) {
        SCOPED_TRACE(c.what);
        set(v, turret_mode, c.mode);
        set(v, turret_yaw, c.yaw);
        set(v, turret_pitch, c.pitch);
        set(v, turret_pitch_min, c.pmin);
        set(v, turret_pitch_max, c.pmax);
        turn(v, c.dpitch, c.dyaw);
        EXPECT_FLOAT_EQ(get(v, turret_yaw), c.want_yaw);
        EXPECT_FLOAT_EQ(get(v, turret_pitch), c.want_pitch);
    }
    // Mode 1 aims with the alternate pitch; the yaw still turns.
    set(v, turret_mode, MODE_A);
    set(v, turret_pitch, 0.0f);
    set(v, turret_pitch_alt, 0.0f);
    set(v, turret_yaw, 0.0f);
    turn(v, 0.25f, 0.5f);
    EXPECT_EQ(get(v, turret_pitch), 0.0f);
    EXPECT_FLOAT_EQ(get(v, turret_pitch_alt), -0.25f);
    EXPECT_FLOAT_EQ(get(v, turret_yaw), -0.5f);
    EXPECT_FLOAT_EQ(gcall_f<entry::vehicle_aim_pitch_get>(ctx, v), -0.25f);
    EXPECT_FLOAT_EQ(gcall_f<entry::vehicle_aim_yaw_get>(ctx, v), -0.5f);
    for (u32 mode = 0; mode < 6; ++mode) {
        set(v, turret_mode, mode);
        EXPECT_EQ(gcall<entry::turret_primary_pitch_active>(ctx, v), mode == 0 || mode == 2 ? 1u : 0u) << mode;
    }
}

TEST_F(GroundVehicleTurret, SetAnglesNotesOnlyAMovePastTheThresholdAndTheSweepStartsOnce) {
    const u32 v = vehicle(0, 100);
    entry::turret_change_threshold.set(0.0078125f);
    set(v, turret_flags, ANGLE_CHANGED);
    gcall<entry::turret_set_angles>(ctx, v, 0.0f, 0.0f);
    EXPECT_EQ(get(v, turret_flags) & ANGLE_CHANGED, 0u) << "unchanged angles clear the bit";
    gcall<entry::turret_set_angles>(ctx, v, 0.0f, 0.5f);
    EXPECT_NE(get(v, turret_flags) & ANGLE_CHANGED, 0u);
    gcall<entry::turret_set_angles>(ctx, v, 0.25f, 0.5f);
    EXPECT_NE(get(v, turret_flags) & ANGLE_CHANGED, 0u) << "the pitch moved";
    gcall<entry::turret_set_angles>(ctx, v, 0.25f, 0.5f + 0.0078125f);
    EXPECT_EQ(get(v, turret_flags) & ANGLE_CHANGED, 0u) << "a change of exactly the threshold";

    gcall<entry::turret_sweep_set>(ctx, v, 1u);
    EXPECT_EQ(get(v, sweep_yaw), get(v, turret_yaw));
    EXPECT_EQ(get(v, sweep_rate), 0.5f);
    set(v, turret_yaw, 1.0f);
    set(v, sweep_timer, 0.25f);
    gcall<entry::turret_sweep_set>(ctx, v, 0x101u);
    EXPECT_NE(get(v, sweep_yaw), 1.0f) << "already on: nothing is captured again";
    EXPECT_EQ(get(v, sweep_timer), 0.25f);
    gcall<entry::turret_sweep_set>(ctx, v, 0u);
    EXPECT_EQ(get(v, turret_flags) & SWEEP_ON, 0u);
}

TEST_F(GroundVehicleTurret, TheNodeTakesTheRotationOfPitchAfterYaw) {
    const u32 v = vehicle(0, 100);
    const float a = 0.3f, b = -1.1f;
    gcall<entry::turret_node_orient>(ctx, v, a, b, 4.0f);
    const u32 node = get(v, turret_node);
    bool seen = false;
    for (u32 s = 0; s < 2; ++s) {
        const u32 sample = node + tnode::samples + tsample::size * s;
        if (rdf(sample + tsample::quat + 12) == 0.0f) continue;
        const Mat3 got = mat3_of_quat(quat_at(sample + tsample::quat));
        const Mat3 want = matrix_from_euler(a, b, 0.0f);
        for (u32 k = 0; k < 9; ++k) EXPECT_NEAR(got.m[k], want.m[k], 1e-5f) << k;
        seen = true;
    }
    EXPECT_TRUE(seen);
}

TEST_F(GroundVehicleTurret, ViewAnglesSpringBackStopAtTheirLimitsAndTheEyeSlidesOut) {
    const u32 v = vehicle(0, 100);
    set(v, view_return_x, 1.0f);   // with dt 0.1: factor times dt 0.1
    set(v, view_return_y, 15.0f);  // 1.5
    set(v, view_limit_x, 0.6f);
    set(v, view_limit_y, 2.0f);
    set(v, view_angle_x, 0.5f);
    set(v, view_angle_y, 0.5f);
    set(v, view_eye_z, 4.0f);
    set(v, view_extend_rate, 3.0f);
    gcall<entry::vehicle_view_transform>(ctx, v, OUT, OUT_ROT);
    EXPECT_FLOAT_EQ(get(v, view_angle_x), 0.45f);
    EXPECT_EQ(get(v, view_angle_y), 0.0f) << "no overshoot past 0";
    EXPECT_FLOAT_EQ(entry::view_extension.get(), 0.3f) << "a clear segment lets the eye out by rate times dt";
    const Mat3 r1 = mat3_at(OUT_ROT);
    const Mat3 a = matrix_from_euler(0.45f, 0.0f, 0.0f);
    EXPECT_NEAR(rdf(OUT + 8), 0.3f * -4.0f * a.m[8], 1e-5f) << "the eye sits 0.3 of the way out from the near point";

    set(v, vctl::view_axis_x, -1.0f);
    set(v, view_rate_x, 10.0f);
    for (int i = 0; i < 4; ++i) gcall<entry::vehicle_view_transform>(ctx, v, OUT, OUT_ROT);
    EXPECT_EQ(get(v, view_angle_x), 0.6f) << "driven past its limit, it stays there";
    EXPECT_EQ(entry::view_extension.get(), 1.0f) << "never past the full extent";
    EXPECT_NE(mat3_at(OUT_ROT).m[4], r1.m[4]);

    // A zero segment casts nothing and counts as clear; the rotation does not depend on it.
    set(v, view_eye_z, 0.0f);
    gcall<entry::vehicle_view_transform>(ctx, v, OUT, OUT_ROT);
    const Mat3 r2 = mat3_at(OUT_ROT);
    entry::view_extension.set(0.0f);
    gcall<entry::vehicle_view_transform>(ctx, v, OUT, OUT_ROT);
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(rdf(OUT_ROT + 4 * k), r2.m[k]);
}

// A wall between the near point and the eye: the eye comes in at once to the clear part less the
// margin (the ray runs along the unit direction for the segment's length), and a hit within the
// margin puts it on the near point. Without the wall it slides back out at its rate.
TEST_F(GroundVehicleTurret, AWallPullsTheEyeInAtOnceAndItSlidesBackOut) {
    const u32 v = vehicle(0, 100);
    set(v, view_eye_z, 4.0f);  // eye at z = -4, near point at the pivot
    set(v, view_extend_rate, 2.0f);
    const auto wall = [](float z) { return quad_world::Quad{Vec3{-5, -5, z}, Vec3{5, -5, z}, Vec3{5, 5, z}, Vec3{-5, 5, z}}; };
    struct Case {
        float wall, margin, want;
    } cases[] = {{-3.0f, 0.4f, 0.65f}, {-3.0f, 3.0f, 0.0f} /* the hit at the margin itself */, {-3.0f, 3.5f, 0.0f},
                 {-4.5f, 0.0f, 1.0f} /* past the eye */};
    for (const Case& c : cases) {
        level({wall(c.wall)});
        set(v, view_collision_margin, c.margin);
        entry::view_extension.set(1.0f);
        gcall<entry::vehicle_view_transform>(ctx, v, OUT, OUT_ROT);
        EXPECT_NEAR(entry::view_extension.get(), c.want, 1e-6f) << c.wall << " " << c.margin;
        EXPECT_NEAR(rdf(OUT + 8), -4.0f * c.want, 1e-5f);
        EXPECT_EQ(mat3_at(OUT_ROT).m[8], 1.0f) << "the rotation does not depend on the ray";
    }
    level({});
    entry::view_extension.set(0.5f);
    gcall<entry::vehicle_view_transform>(ctx, v, OUT, OUT_ROT);
    EXPECT_FLOAT_EQ(entry::view_extension.get(), 0.7f) << "rate 2 times dt 0.1";
}

TEST_F(GroundVehicleTurret, AViewHandedToTheHostEndsEvenWhenHostsPointAtEachOther) {
    const u32 a = vehicle(0, 100, 200), b = vehicle(1, 200, 100), alone = vehicle(2, 300);
    EXPECT_EQ(gcall<entry::host_link_active>(ctx, alone), 0u) << "its own host: it follows nobody";
    EXPECT_EQ(gcall<entry::host_link_active>(ctx, a), 1u);
    set(a, vehicle::occupant_id, OBJECT_ID_NONE);
    set(b, vehicle::occupant_id, OBJECT_ID_NONE);
    static u32 calls;
    calls = 0;
    // The view method of the host's class, whose slot is not known: here the host is a ground
    // vehicle, so its method is this one. A real run: entity_view_query logs once and goes on with
    // 0, and the handed-over view is left as it was.
    stand_in_placeholder("entity_view_query", [](CpuContext& c, u32) {
        ++calls;
        gcall<entry::vehicle_view_transform>(c, c.a0(), c.a1(), c.a2());
    });
    set(b, view_eye_z, 2.0f);
    entry::view_extension.set(1.0f);
    gcall<entry::vehicle_view_transform>(ctx, a, OUT, OUT_ROT);
    EXPECT_EQ(calls, 1u) << "one hand-over, then the host shows its own view";
    EXPECT_FLOAT_EQ(rdf(OUT + 8), -2.0f) << "the host's eye";
}

// With its occupant aboard, a vehicle hands its view to its host only when its health is at or
// below 0; a health that is no number is not.
TEST_F(GroundVehicleTurret, AnOccupiedVehicleHandsItsViewOverOnlyAtOrBelowZeroHealth) {
    const u32 a = vehicle(0, 100, 200);
    vehicle(1, 200, 100);
    static u32 calls;
    // A real run: entity_view_query logs once that it is not built and goes on with 0 here.
    stand_in_placeholder("entity_view_query", [](CpuContext&, u32) { ++calls; });
    struct Case {
        float health;
        u32 handed;
    } cases[] = {{1.0f, 0}, {0.0f, 1}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        calls = 0;
        set(a + MODEL_AT, mobj::level, c.health);
        gcall<entry::vehicle_view_transform>(ctx, a, OUT, OUT_ROT);
        EXPECT_EQ(calls, c.handed);
    }
}

TEST_F(GroundVehicleTurret, PosePassIdlesUntilSomethingItComparesMoves) {
    const u32 v = vehicle(0, 100);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
    gcall<entry::animnode_construct_a>(ctx, node, 0u, 0u);
    set(v + MODEL_AT, mobj::attach_node, node);
    auto posed = [&] {
        const bool p = (get(node, anode::flags) & anode::FIXED_ROTATION) != 0;
        set(node, anode::flags, get(node, anode::flags) & ~anode::FIXED_ROTATION);
        return p;
    };
    gcall<entry::turret_pose_pass>(ctx, v, 1u);
    EXPECT_TRUE(posed()) << "forced";
    gcall<entry::turret_pose_pass>(ctx, v, 0u);
    EXPECT_FALSE(posed()) << "nothing moved";
    set(v, turret_roll, 0.5f);
    set(v, turret_roll_alt, 0.5f);
    gcall<entry::turret_pose_pass>(ctx, v, 0u);
    EXPECT_FALSE(posed()) << "the rolls are not compared";
    set(v, turret_yaw, 0.5f);
    gcall<entry::turret_pose_pass>(ctx, v, 0u);
    EXPECT_TRUE(posed());
    // The mount off by less than the tolerance, then by the tolerance.
    wrf(v + vehicle::orientation + 4, 0.0009f);
    gcall<entry::turret_pose_pass>(ctx, v, 0u);
    EXPECT_FALSE(posed());
    wrf(v + vehicle::orientation + 4, 0.001f);
    gcall<entry::turret_pose_pass>(ctx, v, 0u);
    EXPECT_TRUE(posed());
    EXPECT_EQ(rdf(v + base_rotation_applied + 4), 0.001f) << "the pass keeps the mount it applied";
    set(v + MODEL_AT, mobj::attach_node, 0u);
}

TEST_F(GroundVehicleTurret, SweepPatterns) {
    entry::turret_yaw_small_range.set(0.5f);
    entry::turret_yaw_centre_factor.set(0.5f);
    entry::turret_yaw_wrap_threshold.set(3.0f);
    entry::turret_yaw_wrap_step.set(6.0f);
    entry::turret_sweep_half_width.set(1.0f);
    entry::turret_pitch_return_speed.set(0.5f);  // times dt: 0.05
    const u32 v = vehicle(0, 100);
    auto choose = [&](float lo, float hi) {
        set(v, turret_yaw_min, lo);
        set(v, turret_yaw_max, hi);
        set(v, turret_flags, 0u);
        gcall<entry::yaw_mode_choose>(ctx, v);
        EXPECT_NE(get(v, turret_flags) & YAW_MODE_CHOSEN, 0u);
        return get(v, yaw_mode);
    };
    EXPECT_EQ(choose(-0.2f, 0.2f), 4u);
    set(v, turret_yaw, 0.7f);
    set(v, turret_pitch, 0.01f);
    gcall<entry::turret_sweep_step>(ctx, v);
    EXPECT_EQ(get(v, turret_yaw), 0.0f) << "symmetric small limits centre at 0";
    EXPECT_EQ(get(v, turret_pitch), 0.0f) << "0.01 less 0.05 stops at 0";
    EXPECT_EQ(choose(-2.0f, 2.0f), 1u);
    set(v, turret_yaw, 2.0f);
    set(v, sweep_rate, 1.0f);
    guest_constant_mark_unknown(entry::turret_pitch_return_speed);  // a level pitch reads no speed
    gcall<entry::turret_sweep_step>(ctx, v);
    entry::turret_pitch_return_speed.set(0.5f);
    EXPECT_FLOAT_EQ(get(v, turret_yaw), 2.1f) << "exactly at the limit keeps its direction";
    gcall<entry::turret_sweep_step>(ctx, v);
    EXPECT_FLOAT_EQ(get(v, turret_yaw), 2.0f);
    EXPECT_EQ(choose(1.0f, 1.0f), 2u) << "no limits and a host that is no walker";
    // A walker host without a definition: the choice waits for the next frame.
    const u32 walker = vehicle(1, 200);
    set(walker + REPLICATED_AT, oroot::type_id, u16{0x8014});
    set(v, host_id, 200u);
    set(v, turret_flags, 0u);
    set(v, yaw_mode, 0u);
    gcall<entry::yaw_mode_choose>(ctx, v);
    EXPECT_EQ(get(v, yaw_mode), 2u);
    EXPECT_EQ(get(v, turret_flags) & YAW_MODE_CHOSEN, 0u);
    // A walker or 0x801d host with a definition: a fixed yaw named there spins, else it swings.
    flow_registry::RegistryFile file;
    file.start(1).type(0x2222u, 3);
    file.entry(0x10u, 1).bool_prop(0x510274d1u, true);
    file.entry(0x11u, 1).bool_prop(0x510274d1u, false);
    file.entry(0x12u, 0);
    flow_registry::load(ctx, file);
    set(walker + REPLICATED_AT, oroot::ref_category, 0x2222u);
    for (const auto& [type, key2, want] : {std::tuple{u16{0x8014}, 0x10u, 2u}, std::tuple{u16{0x8014}, 0x11u, 3u},
                                           std::tuple{u16{0x801d}, 0x12u, 3u}, std::tuple{u16{0x801d}, 0x10u, 2u}}) {
        set(walker + REPLICATED_AT, oroot::type_id, type);
        set(walker + REPLICATED_AT, oroot::ref_name, key2);
        set(v, turret_flags, 0u);
        gcall<entry::yaw_mode_choose>(ctx, v);
        EXPECT_EQ(get(v, yaw_mode), want) << std::hex << type << " " << key2;
        EXPECT_NE(get(v, turret_flags) & YAW_MODE_CHOSEN, 0u) << "decided";
    }
    set(v, host_id, 100u);
    set(v, turret_yaw, 2.95f);
    set(v, sweep_rate, 1.0f);
    gcall<entry::turret_sweep_step>(ctx, v);
    EXPECT_FLOAT_EQ(get(v, turret_yaw), 3.05f - 6.0f);
    // The swing: once its timer runs out it centres on 0.
    set(v, yaw_mode, 3u);
    set(v, sweep_yaw, 1.5f);
    set(v, sweep_timer, 0.05f);
    set(v, turret_yaw, 1.0f);
    gcall<entry::turret_sweep_step>(ctx, v);
    EXPECT_EQ(get(v, sweep_yaw), 0.0f);
    gcall<entry::turret_sweep_step>(ctx, v);
    EXPECT_EQ(get(v, sweep_yaw), 0.0f);
}

}  // namespace
}  // namespace entities_ground_vehicle_turret_unit_test
