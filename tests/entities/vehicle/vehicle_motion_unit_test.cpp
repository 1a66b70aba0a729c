// Motion of the vehicle base: who answers the pose queries, the banked rotation and its shared
// buffer, the rotation and angle helpers, the captured view angles, the turn handed to carried
// ground vehicles (their turrets turn), the chain of linked vehicles and drift damping.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_motion.h"
#include "game/engine/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/players/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/platform/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_records.h"
#include "tests/flow/registry_file.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/world_object_slots.h"

namespace entities_vehicle_motion_unit_test {
namespace {

using namespace vehicle;

constexpr u32 S = 0x09300000u;
constexpr u32 SPAN = 0x2000;            // one vehicle and its tables
constexpr u32 MODEL_AT = size, ID_AT = size + 300;
constexpr u32 HOLDER = S + 0xF000, COMPONENT = S + 0xF200, OUT = S + 0xF400;
constexpr u32 FN = S + 0xF800;
constexpr u32 FN_FROM_CACHE = FN, FN_ROTATION = FN + 0x10, FN_POSITION = FN + 0x20, FN_LEFT_OUT = FN + 0x30,
              FN_MANNED = FN + 0x40, FN_UNMANNED = FN + 0x50, FN_BODY_KIND = FN + 0x70, FN_BODY_MADE = FN + 0x80,
              FN_MODEL_POSITION = FN + 0x90, FN_MODEL_ROTATION = FN + 0xA0;
constexpr float PI = 3.14159265f;

u32 g_from_cache = 1;
u32 g_shape_special = 0;
constexpr u32 CLASS_KIND = 0x5A5A0051u, CLASS_NAME = 0x51;  // the vehicles' class entry
constexpr u32 SHAPE = S + 0xFA00, SHAPE_VT = S + 0xFB00, FN_SHAPE = FN + 0x60;
std::vector<std::pair<u32, char>> g_notes;   // vehicle, '+' manned / '-' unmanned

u32 vehicle_at(u32 i) { return S + SPAN * (i + 1); }

class VehicleMotion : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        guest_fill(S, 0, SPAN * 10);
        g_from_cache = 1;
        g_notes.clear();
        register_double(FN_FROM_CACHE, [](CpuContext& c, u32) { c.v0() = g_from_cache; });
        // The rotation and position slots run the vehicle's own queries, as the class tables do.
        register_double(FN_ROTATION, [](CpuContext& c, u32) { gcall<entry::vehicle_rotation>(c, c.a0()); });
        register_double(FN_POSITION, [](CpuContext& c, u32) { gcall<entry::vehicle_position>(c, c.a0()); });
        register_double(FN_LEFT_OUT, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_MANNED, [](CpuContext& c, u32) { g_notes.push_back({c.a0(), '+'}); });
        register_double(FN_UNMANNED, [](CpuContext& c, u32) { g_notes.push_back({c.a0(), '-'}); });
        g_shape_special = 0;
        // The body hooks of the vehicles' class: a dynamic body, which on creation takes the
        // class's shape and keeps the filter bit its own set-up chose.
        register_double(FN_BODY_KIND, [](CpuContext& c, u32) { c.v0() = 2; });
        register_double(FN_BODY_MADE, [](CpuContext& c, u32) {
            const u32 h = get(c.a0(), world_obj::sim_handle);
            set(h, simhandle::shape_source, SHAPE);
            set(get(h, simhandle::body) + simbody::proxy, simproxy::exclude_mask, u16{0x0001});
        });
        register_double(FN_MODEL_POSITION, [](CpuContext& c, u32) { c.v0() = OUT; });
        register_double(FN_MODEL_ROTATION, [](CpuContext& c, u32) { c.v0() = entry::mat3_identity; });
        register_double(FN_SHAPE, [](CpuContext& c, u32) { c.v0() = g_shape_special; });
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
        // The image's constants these routines read.
        entry::bank_roll_min.set(-0.5f);
        entry::bank_roll_max.set(0.5f);
        entry::sim_world_step_scale.set(1.0f);
        entry::simbody_velocity_k.set(1.0f);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);
        assumed_c_image_data_stand_in();
        // The logic side's id table, where a rebuilt body first looks for a shared one.
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
    }
    // A vehicle whose class makes its own body: the body hooks of its table and a model part
    // that answers its pose and hangs from nothing.
    void with_body_class(u32 v) {
        const u32 table = get(v, world_obj::vtable), model_table = table + 0x300;
        put_word(table + wobj::vslot::body_description.bytes, FN_BODY_KIND);
        wobj_slots::give();
        put_word(table + wobj_slots::on_body_created.bytes, FN_BODY_MADE);
        set(v + MODEL_AT, mobj::vtable, model_table);
        put_word(model_table + mobj::vslot::position.bytes, FN_MODEL_POSITION);
        put_word(model_table + mobj::vslot::rotation.bytes, FN_MODEL_ROTATION);
        set(v + MODEL_AT, mobj::attach_id, OBJECT_ID_NONE);
    }

    // A vehicle laid out like the complete object, with its own primary table.
    u32 make(u32 i, u32 id) {
        const u32 v = vehicle_at(i), table = v + SPAN - 0x400;
        set(v, world_obj::vtable, table);
        put_word(table - 12, MODEL_AT);
        put_word(table - 16, ID_AT);
        put_word(table + 660, FN_FROM_CACHE);
        put_word(table + controllable::vslot::rotation.bytes, FN_ROTATION);
        put_word(table + controllable::vslot::position.bytes, FN_POSITION);
        put_word(table + 112, FN_LEFT_OUT);
        put_word(table + 700, FN_MANNED);
        put_word(table + 704, FN_UNMANNED);
        set(v + ID_AT, oroot::vtable, table);
        set(v + ID_AT, oroot::id, id);
        set(v + ID_AT, oroot::type_id, u16{0x8004});
        set(v, occupant_id, OBJECT_ID_NONE);
        set(v, ring_next, OBJECT_ID_NONE);
        return v;
    }
    // A ground vehicle laid out like the complete object (its model and replicated parts where
    // the class has them), its turret level and free to turn (equal limits hold nothing).
    u32 make_ground(u32 i, u32 id) {
        const u32 v = vehicle_at(i), table = v + SPAN - 0x400;
        set(v, world_obj::vtable, table);
        put_word(table - 12, gveh::MODEL_AT);
        put_word(table - 16, gveh::REPLICATED_AT);
        set(v + gveh::REPLICATED_AT, oroot::vtable, table);
        set(v + gveh::REPLICATED_AT, oroot::id, id);
        set(v + gveh::REPLICATED_AT, oroot::type_id, u16{0x801e});
        set(v, occupant_id, OBJECT_ID_NONE);
        set(v, ring_next, OBJECT_ID_NONE);
        return v;
    }
    void listed(u32 v) { id_table_insert(ctx, entry::vehicle_state_table, v, Flavour::id_vbase); }
    u32 body() {
        const u32 h = gcall<entry::sim_handle_create>(ctx, 2u);
        return h;
    }
    static void rotation_put(u32 at, const Mat3& m) {
        for (u32 i = 0; i < 9; ++i) wrf(at + 4 * i, m.m[i]);
    }
};

Mat3 mul(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            for (u32 k = 0; k < 3; ++k) r.m[3 * i + j] += mat_el(a, i, k) * mat_el(b, k, j);
    return r;
}
void expect_near(const Mat3& a, const Mat3& b, float tol) {
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "entry " << i;
}

TEST_F(VehicleMotion, EachQueryTakesItsOwnSource) {
    enum Src { COMP, BODY, CACHE };
    const struct {
        const char* what;
        bool component;
        u32 comp_flags;
        bool handle, live_bit, local;
        u32 from_cache;
        Src position, rotation, velocity;
    } cases[] = {
        {"component without bits", true, 0, true, true, true, 0, COMP, BODY, BODY},
        {"component bit 0x2", true, 0x2, true, false, false, 1, CACHE, CACHE, COMP},
        {"component 0x2 and 0x8000", true, 0x8002, true, false, false, 1, CACHE, CACHE, CACHE},
        {"component 0x10000", true, 0x10000, false, false, false, 1, COMP, COMP, CACHE},
        {"no handle: caches whatever the flags", false, 0, false, true, true, 0, CACHE, CACHE, CACHE},
        {"remote, no live bit", false, 0, true, false, false, 0, CACHE, CACHE, CACHE},
        {"remote with the live bit", false, 0, true, true, false, 0, BODY, BODY, CACHE},
        {"local, slot says body", false, 0, true, false, true, 0, BODY, BODY, BODY},
        {"local, slot says cache", false, 0, true, false, true, 1, CACHE, CACHE, CACHE},
    };
    const u32 v = make(0, 10), h = body();
    set(v, controllable::components, HOLDER);
    wrf(HOLDER + compholder::velocity, 9.0f);
    // The default vector (the node's default place, ours: the origin) is the cache's velocity.
    // The body moved by 5 along x in its last step.
    wrf(get(h, simhandle::body) + simbody::centre, 5.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set(HOLDER, compholder::current, c.component ? COMPONENT : 0u);
        set(COMPONENT, action_comp::flags, c.comp_flags);
        set(v, world_obj::sim_handle, c.handle ? h : 0u);
        set(v, world_obj::flags, c.live_bit ? 0x200u : 0u);
        set(v, controllable::control_flags, c.local ? controllable::LOCAL_CONTROL : 0u);
        g_from_cache = c.from_cache;
        const u32 p = gcall<entry::vehicle_position>(ctx, v);
        EXPECT_EQ(p, c.position == COMP   ? HOLDER + compholder::position
                     : c.position == BODY ? h + simhandle::position_copy
                                          : v + MODEL_AT + placed::position);
        const u32 r = gcall<entry::vehicle_rotation>(ctx, v);
        EXPECT_EQ(r, c.rotation == COMP   ? HOLDER + compholder::rotation
                     : c.rotation == BODY ? h + simhandle::rotation_copy
                                          : v + MODEL_AT + placed::rotation);
        gcall<entry::vehicle_velocity>(ctx, v, OUT);
        EXPECT_EQ(rdf(OUT), c.velocity == COMP ? 9.0f : c.velocity == BODY ? 5.0f : 0.0f);
    }
}

TEST_F(VehicleMotion, BankedRotationRollsTheBodyInOneSharedBuffer) {
    const u32 v = make(0, 10), h = body();
    set(v, world_obj::sim_handle, h);
    set(v, controllable::control_flags, controllable::LOCAL_CONTROL);
    g_from_cache = 0;
    const Mat3 b = matrix_from_euler(0.3f, 0.7f, 0.0f);
    rotation_put(OUT, b);
    gcall<entry::simbody_set_rotation>(ctx, h, OUT);
    set(v, bank_roll_on, u8{1});
    const struct {
        const char* what;
        float axis, factor, roll;
    } cases[] = {
        {"no axis: the body rotation itself", 0.0f, 2.0f, 0.0f},
        {"within the range", 0.1f, 2.0f, 0.2f},
        {"clamped above", 3.0f, 2.0f, 0.5f},
        {"clamped below", -3.0f, 2.0f, -0.5f},
        {"a NaN product takes the lower bound", std::numeric_limits<float>::quiet_NaN(), 1.0f, -0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set(v, assist_yaw, c.axis);
        // The vehicle names no class here, so the factor is the image's default product.
        entry::vtun_225EC.set(c.factor);
        entry::vtun_225F0.set(1.0f);
        entry::vtun_225F4.set(1.0f);
        ASSERT_EQ(gcall<entry::vehicle_rotation>(ctx, v), u32{entry::bank_rotation_buffer});
        Mat3 got;
        for (u32 i = 0; i < 9; ++i) got.m[i] = rdf(entry::bank_rotation_buffer + 4 * i);
        expect_near(got, mul(b, matrix_from_euler(0.0f, 0.0f, c.roll)), 1e-5f);
        EXPECT_EQ(entry::bank_rotation_ready.get(), 1u);
    }
    // Outside the steerable update the plain body rotation answers.
    set(v, bank_roll_on, u8{0});
    EXPECT_EQ(gcall<entry::vehicle_rotation>(ctx, v), h + simhandle::rotation_copy);
}

TEST_F(VehicleMotion, RotationAndAngleHelpers) {
    // Ry · Rx · Rz from the three single-axis rotations.
    const float x = 0.4f, y = -1.1f, z = 2.0f;
    const Mat3 rx{{1, 0, 0, 0, std::cos(x), -std::sin(x), 0, std::sin(x), std::cos(x)}};
    const Mat3 ry{{std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y)}};
    const Mat3 rz{{std::cos(z), -std::sin(z), 0, std::sin(z), std::cos(z), 0, 0, 0, 1}};
    expect_near(matrix_from_euler(x, y, z), mul(mul(ry, rx), rz), 1e-5f);
    // Back to the angles; a roll past a quarter turn comes back a full turn lower.
    Vec3 back = euler_from_matrix(matrix_from_euler(x, y, 1.0f));
    EXPECT_NEAR(back.x, x, 1e-4f);
    EXPECT_NEAR(back.y, y, 1e-4f);
    EXPECT_NEAR(back.z, 1.0f, 1e-4f);
    back = euler_from_matrix(matrix_from_euler(x, y, z));
    EXPECT_NEAR(back.z, z - 2 * PI, 1e-4f);

    // The two limits are not mirror images; a NaN takes the first.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        Mat3 m;
        Vec3 want;
    } limits[] = {
        {"m12 = -1: roll from m01, m21", {{0, 1, -1, 0, 0, -1, 0, 1, 0}}, {PI / 2, 0.0f, PI / 4}},
        {"m12 = +1: roll from m20, m00", {{1, 0, 0, 0, 0, 1, 0, 0, 0}}, {-PI / 2, 0.0f, 0.0f}},
        {"m12 NaN", {{0, 0, 0, 0, 0, nan, 0, 1, 0}}, {PI / 2, 0.0f, 0.0f}},
    };
    for (const auto& c : limits) {
        SCOPED_TRACE(c.what);
        const Vec3 a = euler_from_matrix(c.m);
        EXPECT_NEAR(a.x, c.want.x, 1e-5f);
        EXPECT_EQ(a.y, 0.0f);
        EXPECT_NEAR(a.z, c.want.z, 1e-5f);
    }
    // The quarter-turn arctangent: a negative second argument lies a turn off.
    EXPECT_NEAR(qatan2(0.0f, -1.0f), PI, 1e-5f);
    EXPECT_NEAR(qatan2(1.0f, 0.0f), PI / 2, 1e-5f);
    EXPECT_EQ(qatan2(0.0f, 0.0f), 0.0f);
    EXPECT_NEAR(qatan2(1.0f, -1.0f), -2.5f * PI / 2, 1e-5f);
    // The wrap keeps the remainder's sign and then moves it into the range.
    EXPECT_NEAR(angle_wrap(-3.9f, -PI, PI), -3.9f + 2 * PI, 1e-5f);
    EXPECT_NEAR(angle_wrap(7.0f, -PI, PI), 7.0f - 2 * PI, 1e-5f);
    EXPECT_EQ(angle_wrap(PI, -PI, PI), -PI);
}

TEST_F(VehicleMotion, ABackwardViewStoresItsYawATurnOff) {
    const u32 v = make(0, 10), view = OUT + 0x100;
    entry::view_current.set(view);
    const float a = 135.0f * PI / 180.0f;
    rotation_put(view + rctx::ROTATION, Mat3{{std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)}});
    set(v, word1052, 7u);
    gcall<entry::view_angles_capture>(ctx, v);
    EXPECT_NEAR(get(v, view_yaw), -225.0f * PI / 180.0f, 1e-4f);
    EXPECT_NEAR(get(v, view_pitch), 0.0f, 1e-6f);
    EXPECT_EQ(get(v, word1052), 0u);
    EXPECT_EQ(get(v, view_captured), 1u);
}

TEST_F(VehicleMotion, TheTurnGoesToLocalGroundVehiclesUntilTheChainLeavesThem) {
    entry::angles_store_lo.set(-PI);
    entry::angles_store_hi.set(PI);
    entry::angles_turn_lo.set(-PI);
    entry::angles_turn_hi.set(PI);
    // The turret's angle bounds, the image's constants stood in for (no rule can find them).
    entry::turret_angle_lo.set(-PI);
    entry::turret_angle_hi.set(PI);
    gcall<entry::id_table_init>(ctx, u32{entry::ground_vehicle_table}, 2u);
    const u32 carrier = make(0, 10), fighter = make(1, 11), ground = make_ground(2, 12), remote = make_ground(3, 13);
    listed(carrier);
    listed(fighter);
    for (u32 g : {ground, remote}) id_table_insert(ctx, entry::ground_vehicle_table, g, Flavour::id_vbase);
    set(ground, controllable::control_flags, controllable::LOCAL_CONTROL);
    set(HOLDER, compholder::current, COMPONENT);
    set(COMPONENT, action_comp::flags, 0x10000u);
    set(carrier, controllable::components, HOLDER);
    // The turrets start level and straight ahead; a turn shows in what the turn routine writes.
    auto aim_reset = [&] {
        for (u32 g : {ground, remote}) {
            set(g, gveh::turret_pitch, 0.0f);
            set(g, gveh::turret_yaw, 0.0f);
        }
    };
    aim_reset();

    // Before any angles are stored nothing moves; storing then turning by 0.25 rad of yaw.
    rotation_put(HOLDER + compholder::rotation, matrix_from_euler(0.0f, 0.5f, 0.0f));
    set(carrier, ring_next, 12u);
    set(ground, ring_next, 10u);
    gcall<entry::vehicle_angles_propagate>(ctx, carrier);
    EXPECT_EQ(get(ground, gveh::turret_yaw), 0.0f);
    gcall<entry::vehicle_angles_store>(ctx, carrier);
    EXPECT_NEAR(get(carrier, stored_yaw), 0.5f, 1e-5f);
    rotation_put(HOLDER + compholder::rotation, matrix_from_euler(0.0f, 0.75f, 0.0f));

    // The carrier's yaw grew by 0.25: the carried turret turns back by as much, once per visit.
    const struct {
        const char* what;
        std::vector<std::pair<u32, u32>> links;  // vehicle, next id
        float ground_yaw;
    } cases[] = {
        {"no link", {{carrier, 999}}, 0.0f},
        {"carrier, ground, back", {{carrier, 12}, {ground, 10}}, -0.25f},
        {"a starfighter in between ends it", {{carrier, 11}, {fighter, 12}, {ground, 10}}, 0.0f},
        {"a remote ground vehicle is stepped over", {{carrier, 13}, {remote, 12}, {ground, 10}}, -0.25f},
        // The walk looks up as many members as the vehicle table holds (two): ground once.
        {"a loop that misses the start ends", {{carrier, 13}, {remote, 12}, {ground, 13}}, -0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        aim_reset();
        for (const auto& [v, next] : c.links) set(v, ring_next, next);
        gcall<entry::vehicle_angles_propagate>(ctx, carrier);
        EXPECT_NEAR(get(ground, gveh::turret_yaw), c.ground_yaw, 1e-5f);
        EXPECT_NEAR(get(ground, gveh::turret_pitch), 0.0f, 1e-6f) << "no pitch in the turn";
        EXPECT_EQ(get(remote, gveh::turret_yaw), 0.0f) << "a remote vehicle keeps its aim";
    }
    // A vehicle linked to itself neither stores nor hands on.
    set(carrier, ring_next, 10u);
    set(carrier, stored_yaw, 9.0f);
    gcall<entry::vehicle_angles_store>(ctx, carrier);
    EXPECT_EQ(get(carrier, stored_yaw), 9.0f);
}

TEST_F(VehicleMotion, ChainManningAndItsNotices) {
    const u32 a = make(0, 10), b = make(1, 11), c = make(2, 12);
    for (u32 v : {a, b, c}) listed(v);
    auto manned = [&](u32 v) { return gcall<entry::vehicle_chain_manned>(ctx, v); };
    // Alone: only its own occupant counts.
    set(a, ring_next, 10u);
    EXPECT_EQ(manned(a), 0u);
    set(a, occupant_id, 3u);
    EXPECT_EQ(manned(a), 1u);
    set(a, occupant_id, OBJECT_ID_NONE);
    set(a, ring_next, OBJECT_ID_NONE);
    EXPECT_EQ(manned(a), 0u);
    // A two-vehicle ring whose second vehicle is manned.
    set(a, ring_next, 11u);
    set(b, ring_next, 10u);
    set(b, occupant_id, 3u);
    EXPECT_EQ(manned(a), 1u);
    EXPECT_EQ(manned(b), 1u);
    // A loop that never returns to the start: the walk ends, the occupant outside it unseen.
    set(b, occupant_id, OBJECT_ID_NONE);
    set(b, ring_next, 12u);
    set(c, ring_next, 11u);
    EXPECT_EQ(manned(a), 0u);

    // The update tells every member once the chain's manning disagrees with the bit.
    set(b, ring_next, 12u);
    set(c, ring_next, 10u);
    set(c, occupant_id, 4u);
    gcall<entry::vehicle_chain_occupancy_update>(ctx, a);
    EXPECT_EQ(g_notes, (std::vector<std::pair<u32, char>>{{a, '+'}, {b, '+'}, {c, '+'}}));
    g_notes.clear();
    set(a, flags, get(a, flags) | RING_MANNED);
    gcall<entry::vehicle_chain_occupancy_update>(ctx, a);
    EXPECT_TRUE(g_notes.empty());
    set(c, occupant_id, OBJECT_ID_NONE);
    gcall<entry::vehicle_chain_occupancy_update>(ctx, a);
    EXPECT_EQ(g_notes, (std::vector<std::pair<u32, char>>{{a, '-'}, {b, '-'}, {c, '-'}}));
}

TEST_F(VehicleMotion, DriftDamping) {
    entry::drift_sign_pos.set(1.0f);
    entry::drift_sign_neg.set(-1.0f);
    entry::vtun_22618.set(10.0f);  // deceleration
    entry::vtun_2261C.set(2.0f);   // rate A
    entry::vtun_22620.set(3.0f);   // rate B
    entry::game_delta.set(0.1f);
    const u32 v = make(0, 10), h = body();
    set(v, world_obj::sim_handle, h);  // the body it drives
    set(v, dynamics_key, 0x1234u);  // a key no record answers: defaults
    for (u32 i = 0; i < 9; ++i) wrf(v + orientation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);

    // The flag mirror: bit 0x800 always follows, bit 0x8 only on the steering machine.
    set(v, flags_c, DRIFT_DAMPING);
    gcall<entry::vehicle_drift_damp>(ctx, v);
    EXPECT_EQ(get(v, flags) & (DRIFT_COPY | DRIFT_COPY_B), DRIFT_COPY_B);
    set(v, flags_c, 0u);
    set(v, controllable::control_flags, controllable::LOCAL_CONTROL);
    gcall<entry::vehicle_drift_damp>(ctx, v);
    EXPECT_EQ(get(v, flags) & (DRIFT_COPY | DRIFT_COPY_B), 0u);
    set(v, flags_c, DRIFT_DAMPING);

    const struct {
        const char* what;
        u16 type;
        Vec3 in, out;
        bool body_set;
    } cases[] = {
        {"at rest: no damping, no body velocity", 0x801D, {0, 0, 0}, {0, 0, 0}, false},
        {"both sides reduced by decel x dt", 0x801D, {3.0f, 5.0f, -4.0f}, {2.0f, 5.0f, -3.0f}, true},
        {"crossing zero ends at zero", 0x801D, {0.5f, 0.0f, -0.25f}, {0.0f, 0.0f, 0.0f}, true},
        {"a starfighter also damps y", 0x8004, {0.0f, 5.0f, 0.0f}, {0.0f, 4.0f, 0.0f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set(v + ID_AT, oroot::type_id, c.type);
        vec3_put(v + local_velocity, c.in);
        wrf(v + 572, 1.0f);
        wrf(v + 608, 1.0f);
        wrf(v + 616, 1.0f);
        vec3_put(OUT, {7.0f, 7.0f, 7.0f});
        gcall<entry::simbody_set_velocity>(ctx, h, OUT);
        gcall<entry::vehicle_drift_damp>(ctx, v);
        const Vec3 got = vec3_at(v + local_velocity);
        EXPECT_NEAR(got.x, c.out.x, 1e-5f);
        EXPECT_NEAR(got.y, c.out.y, 1e-5f);
        EXPECT_NEAR(got.z, c.out.z, 1e-5f);
        const Vec3 bv = vec3_at(get(h, simhandle::body) + simbody::step_velocity);
        EXPECT_NEAR(bv.x, c.body_set ? c.out.x : 7.0f, 1e-5f);
        // The three tunables grow in every case.
        EXPECT_NEAR(rdf(v + 572), 1.2f, 1e-5f);
        EXPECT_NEAR(rdf(v + 608), 1.2f, 1e-5f);
        EXPECT_NEAR(rdf(v + 616), 1.3f, 1e-5f);
    }
}

TEST_F(VehicleMotion, BodySetUpByTypeAndClassFlag) {
    put_word(SHAPE, SHAPE_VT);
    put_word(SHAPE_VT + 8, FN_SHAPE);
    const struct {
        const char* what;
        u16 type;
        u32 class_flag, shape_special;
        u16 group;
    } cases[] = {
        {"no class flag", 0x801D, 0, 0, 0x0800},
        {"type 0x801D with the flag", 0x801D, 1, 0, 0x1800},
        {"a starfighter with the flag", 0x8004, 1, 0, 0x9800},
        {"the shape asks for mode 3", 0x8004, 0, 1, 0x0800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 v = make(0, 10);
        with_body_class(v);
        set(v + ID_AT, oroot::type_id, c.type);
        set(v, body_link_id, OBJECT_ID_NONE);
        // The class flag is the boolean 0xDD7C3C54 of the vehicle's class entry in the registry.
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KIND, 1);
        if (c.class_flag != 0) f.entry(CLASS_NAME, 1).bool_prop(0xDD7C3C54u, true);
        else f.entry(CLASS_NAME, 0);
        flow_registry::load(ctx, f);
        set(v + ID_AT, oroot::ref_category, CLASS_KIND);
        set(v + ID_AT, oroot::ref_name, CLASS_NAME);
        g_shape_special = c.shape_special;
        gcall<entry::vehicle_body_sync>(ctx, v);
        // The rebuilt body; the filter bit its creation set stays.
        const u32 h = get(v, world_obj::sim_handle), b = get(h, simhandle::body);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(get(h, simhandle::shape_source), SHAPE);
        EXPECT_EQ(get(b + simbody::proxy, simproxy::exclude_mask), u16(c.group | 1));
        EXPECT_EQ(simbody::has(b, simbody::SOLVER_OPTION_A), c.class_flag != 0);
        EXPECT_TRUE(simbody::has(b, simbody::SEARCH_MOVING));
        EXPECT_TRUE(simbody::has(b, simbody::SOLVER_OPTION_C));
        EXPECT_EQ(get(b, simbody::category_mask), 4u);
        EXPECT_EQ(get(b, simbody::accept_mask), 0xFFFFFFFFu);
        EXPECT_EQ((get(v, flags) & BODY_MODE_3) != 0, c.shape_special != 0);
        EXPECT_EQ(get(b, simbody::shape_type), c.shape_special != 0 ? 3u : get(b, simbody::shape_type));
    }
    // No body after the rebuild (the sender's flags say it has none): nothing else happens.
    const u32 v = make(0, 10);
    with_body_class(v);
    set(v, wobj::sim_flags, wobj::SIM_NO_BODY);
    gcall<entry::vehicle_body_sync>(ctx, v);
    EXPECT_EQ(get(v, world_obj::sim_handle), 0u);
}

TEST_F(VehicleMotion, SteeringBlendFollowsTheAxes) {
    entry::steer_blend_limit.set(1.0f);
    entry::steer_blend_weight.set(0.75f);
    entry::steer_blend_aux_low.set(-0.5f);
    entry::steer_blend_aux_threshold.set(0.5f);
    entry::anim_phase_max.set(100.0f);
    entry::game_delta.set(0.25f);
    const u32 v = make(0, 10);
    wr32(v + MODEL_AT + mobj::model + mcomp::instance.offset, OUT + 0x200);  // any model
    const u32 tracks = OUT + 0x400, drivers = OUT + 0x800;
    for (u32 i = 0; i < 3; ++i) {
        wr32(v + blend_tracks + 4 * i, tracks + 0x100 * i);
        wr32(v + blend_drivers + 4 * i, drivers + 0x20 * i);
    }
    set(v, flags, STEER_BLEND);
    set(v, blend_rate, 1.0f);
    auto phase = [&](u32 i) { return rdf(v + blend_phases + 4 * i); };  // Neg, Pos, Aux
    auto weight = [&](u32 i) { return rdf(drivers + 0x20 * i + 12); };  // Neg, Pos, Aux
    auto step = [&](u32 n) {
        for (u32 i = 0; i < n; ++i) gcall<entry::steer_blend_update>(ctx, v);
    };
    // Full left: Neg rises by a quarter per frame to 1 and takes the weight.
    set(v, steer_yaw, -1.0f);
    step(1);
    EXPECT_EQ(phase(0), 0.25f);
    EXPECT_EQ(weight(0), 0.75f);
    EXPECT_EQ(weight(1), 0.0f);
    step(5);
    EXPECT_EQ(phase(0), 1.0f);
    EXPECT_EQ(phase(1), 0.0f);
    // Centred: back toward 0; once the phases meet the weights stay as last set.
    set(v, steer_yaw, 0.0f);
    step(5);
    EXPECT_EQ(phase(0), 0.0f);
    EXPECT_EQ(weight(0), 0.75f);
    // Aux: down toward 0.3 it stops on the target; a target below 0 leaves it at 0.
    wrf(v + blend_phases + 8, 1.0f);
    set(v, axis_blend, -0.3f);
    step(3);
    EXPECT_NEAR(phase(2), 0.3f, 1e-6f);
    EXPECT_EQ(weight(2), 0.0f);
    set(v, axis_blend, -0.9f);
    step(3);
    EXPECT_NEAR(phase(2), 0.9f, 1e-6f);
    EXPECT_EQ(weight(2), 0.75f);
    set(v, axis_blend, 1.0f);
    step(8);
    EXPECT_EQ(phase(2), 0.0f);
    // A running component, the pause bit or a missing track freeze everything.
    set(v, steer_yaw, 1.0f);
    set(v, controllable::components, HOLDER);
    set(HOLDER, compholder::current, COMPONENT);
    step(2);
    set(HOLDER, compholder::current, 0u);
    set(v, flags_b, BLEND_PAUSED);
    step(2);
    set(v, flags_b, 0u);
    wr32(v + blend_tracks, 0);
    step(2);
    EXPECT_EQ(phase(1), 0.0f);
    wr32(v + blend_tracks, tracks);
    step(1);
    EXPECT_EQ(phase(1), 0.25f);
    EXPECT_EQ(weight(1), 0.75f);
    EXPECT_EQ(weight(0), 0.0f);
}

TEST_F(VehicleMotion, SettlingPutsTheVehicleAtRestAndTellsTheOthersFromItsOwnMachine) {
    const struct {
        const char* what;
        bool handle, local;
        u32 free_records;
        bool sent;
    } cases[] = {
        {"steered here, with a body", true, true, 4, true},
        {"no body: own side only, message still", false, true, 4, true},
        {"steered elsewhere: no message", true, false, 4, false},
        {"an empty pool skips the message", true, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 v = make(0, 10), h = body(), b = get(h, simhandle::body);
        // A stale pose copy: the pull from the body replaces it.
        vec3_put(v + position_copy, {99.0f, 99.0f, 99.0f});
        set(v, world_obj::sim_handle, c.handle ? h : 0u);
        set(v, controllable::control_flags, c.local ? controllable::LOCAL_CONTROL : 0u);
        set(v, controllable::components, HOLDER);
        set(HOLDER, compholder::current, COMPONENT);
        set(COMPONENT, action_comp::flags, 0x10000u);
        rotation_put(HOLDER + compholder::rotation, matrix_from_euler(0.0f, 0.5f, 0.0f));
        vec3_put(v + local_velocity, {1.0f, 2.0f, 3.0f});
        set(v, flags, DRIFT_COPY | 0x1u);
        set(v, flags_b, 0x1u);
        set(v, speed, 4.0f);
        set(v, assist_yaw, 1.0f);
        set(v, assist_pitch, 1.0f);
        set(v, float764, 1.0f);
        const u32 rec = net_message_pool_open(c.free_records);
        gcall<entry::vehicle_settle>(ctx, v);
        EXPECT_EQ(get(v, flags), SETTLED | 0x1u);
        EXPECT_EQ(get(v, flags_b), FLAGS_B_START | 0x1u);
        EXPECT_EQ(get(v, speed), 0.0f);
        EXPECT_EQ(get(v, assist_yaw), 0.0f);
        EXPECT_EQ(get(v, assist_pitch), 0.0f);
        EXPECT_EQ(get(v, float764), 0.0f);
        const Vec3 copied = vec3_at(v + position_copy);
        if (c.handle) {
            const Vec3 at = vec3_at(gcall<entry::vehicle_position>(ctx, v));
            EXPECT_NE(copied.x, 99.0f);
            EXPECT_TRUE(copied.x == at.x && copied.y == at.y && copied.z == at.z) << "the pose was pulled from the body";
        } else {
            EXPECT_EQ(copied.x, 99.0f) << "no body: no pull";
        }
        EXPECT_EQ(rdf(v + local_velocity), c.handle ? 0.0f : 1.0f);
        EXPECT_EQ(simbody::has(b, simbody::DRIVE_MODE_3), c.handle);
        if (c.handle) { EXPECT_NEAR(rdf(b + simbody::rows + 8), -std::sin(0.5f), 1e-5f); }  // the body took R
        if (rec != 0) {
            EXPECT_EQ(get(rec, netmsg::kind) == 0x806B, c.sent);
            if (c.sent) { EXPECT_EQ(get(rec, netmsg::id), 10u); }
        }
        EXPECT_EQ(net_messages_out(), 0u);
    }
}

TEST_F(VehicleMotion, AClassWithoutAMotionEffectLeavesTheVehicleAlone) {
    const u32 v = make(0, 10);  // its definition reference names nothing
    set(v, trail_count, 5u);
    gcall<entry::vehicle_motion_effect>(ctx, v);
    EXPECT_EQ(get(v, trail_count), 5u);
    EXPECT_EQ(entry::motion_effect_vehicle.get(), 0u);
    // The motion reset stops the vehicle and clears the drift copy bit; with state clips
    // suppressed no clip is asked for.
    vec3_put(v + local_velocity, {1.0f, 2.0f, 3.0f});
    set(v, flags, DRIFT_COPY | NO_STATE_CLIPS | 0x1u);
    gcall<entry::vehicle_motion_reset>(ctx, v);
    EXPECT_EQ(vec3_at(v + local_velocity).z, 0.0f);
    EXPECT_EQ(vec3_at(v + local_velocity).x, 0.0f);
    EXPECT_EQ(get(v, flags), NO_STATE_CLIPS | 0x1u);
}

// The other entity's answers and the vehicle's team, for the active test.
struct Other {
    u32 a, b, team, weapon_kind;
};
Other g_other{};
u32 g_self_team = 0, g_self_left_out = 0;

TEST_F(VehicleMotion, ActiveTowardAnotherEntity) {
    constexpr u32 OTHER = OUT + 0x200, OTHER_T = OUT + 0x300, WEAPON = OUT + 0x380;
    constexpr u32 FN_A = FN + 0x100, FN_B = FN + 0x110, FN_TEAM = FN + 0x120, FN_WEAPON = FN + 0x130,
                  FN_SELF_TEAM = FN + 0x140, FN_SELF_OUT = FN + 0x150;
    register_double(FN_A, [](CpuContext& c, u32) { c.v0() = g_other.a; });
    register_double(FN_B, [](CpuContext& c, u32) { c.v0() = g_other.b; });
    register_double(FN_TEAM, [](CpuContext& c, u32) { c.v0() = g_other.team; });
    register_double(FN_WEAPON, [](CpuContext& c, u32) {
        wr32(WEAPON + 40, g_other.weapon_kind);
        c.v0() = g_other.weapon_kind != 0 ? WEAPON : 0u;
    });
    register_double(FN_SELF_TEAM, [](CpuContext& c, u32) { c.v0() = g_self_team; });
    register_double(FN_SELF_OUT, [](CpuContext& c, u32) { c.v0() = g_self_left_out; });
    wr32(OTHER, OTHER_T);
    put_word(OTHER_T + 16, FN_A);
    put_word(OTHER_T + 20, FN_B);
    put_word(OTHER_T + 88, FN_TEAM);
    put_word(OTHER_T + 472, FN_WEAPON);
    const u32 v = make(0, 10), table = get(v, world_obj::vtable);
    listed(v);
    put_word(table + 88, FN_SELF_TEAM);
    put_word(table + 112, FN_SELF_OUT);
    constexpr u32 KIND = 0xDA0CAE3Bu;
    const struct {
        const char* what;
        u32 occupant;
        u8 always;
        u32 world_flags;
        Other other;
        u32 self_team, left_out, want;
    } cases[] = {
        {"manned", 3, 0, 0, {0, 0, 1, 0}, 2, 1, 1},
        {"the class flag", 999, 1, 0, {0, 0, 1, 0}, 2, 1, 1},
        {"bit 0x20 and the other's first test, before left out", 999, 0, 0x20, {1, 0, 1, 0}, 2, 1, 1},
        {"bit 0x20 without it", 999, 0, 0x20, {0, 1, 1, 0}, 2, 0, 0},
        {"bit 0x10 and the other's second test, before left out", 999, 0, 0x10, {0, 1, 1, 0}, 2, 1, 1},
        {"left out", 999, 0, 0, {0, 0, 2, KIND}, 2, 1, 0},
        {"the weapon kind and the same team", 999, 0, 0, {0, 0, 2, KIND}, 2, 0, 1},
        {"the weapon kind, team code 4 counts for any team", 999, 0, 0, {0, 0, 1, KIND}, 4, 0, 1},
        {"the weapon kind, another team", 999, 0, 0, {0, 0, 1, KIND}, 2, 0, 0},
        {"another weapon, team code 4", 999, 0, 0, {0, 0, 1, 0x1234}, 4, 0, 0},
        {"no weapon", 999, 0, 0, {0, 0, 2, 0}, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set(v, occupant_id, c.occupant);
        set(v, always_active, c.always);
        set(v, world_obj::flags, c.world_flags);
        g_other = c.other;
        g_self_team = c.self_team;
        g_self_left_out = c.left_out;
        EXPECT_EQ(gcall<entry::vehicle_active_for>(ctx, v, OTHER), c.want);
    }
}

}  // namespace
}  // namespace entities_vehicle_motion_unit_test
