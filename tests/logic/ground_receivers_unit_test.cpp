// The ground receivers: the ground base with its definition speeds, the second vehicle type's
// turn, ramp, movement and role start, and the walker's turn, spin, movement, message forward
// and node factory.
#include "game/logic/navigation/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/logic/vehicle_fixture.h"

namespace logic_ground_receivers_unit_test {
namespace {
using namespace logic_test;
using namespace ground_receiver;

constexpr u32 R = V_RECV;
constexpr u32 OWNER_ID = 6161;

class GroundReceivers : public VehicleFixture {
protected:
    u32 own = 0;
    void SetUp() override {
        VehicleFixture::SetUp();
        entry::ground_speed_cap_default.set(4.0f);
        entry::ground_speed_b_default.set(3.0f);
        entry::ground_accel_default.set(2.0f);
        entry::ground_speed_cap_min.set(1.0f);
        entry::ground_speed_b_min.set(0.5f);
        entry::vehicle_b_turn_rate_default.set(0.4f);
        entry::vehicle_b_turn_rate_role.set(0.9f);
        entry::vehicle_b_zero_heading_y.set(1.0f);
        entry::vehicle_b_turn_aim.set(1.0f);
        entry::vehicle_b_turn_band.set(0.001f);
        entry::vehicle_b_turn_gain.set(2.0f);
        entry::vehicle_b_turn_min_step.set(0.05f);
        entry::walker_turn_rate_default.set(0.5f);
        entry::walker_turn_aim.set(1.0f);
        entry::walker_turn_band.set(0.001f);
        entry::walker_turn_gain.set(1.0f);
        own = owner(0, OWNER_ID, {0.0f, 0.0f, 0.0f});
    }
    void running(u32 r = R) { set(r, msg_receiver::flags, (get(r, msg_receiver::flags) & ~6u) | msg_receiver::FLAG_RUNNING); }
    float yaw_of_owner() { return angles_of_rotation(rotation_of(own)).yaw; }
    u32 turn_b(Vec3 d, float dt) {
        vec3_put(V_SCRATCH, d);
        return gcall<entry::vehicle_b_turn_toward>(ctx, R, V_SCRATCH, dt);
    }
    u32 turn_w(Vec3 d, float dt) {
        vec3_put(V_SCRATCH, d);
        return gcall<entry::walker_receiver_turn_towards>(ctx, R, V_SCRATCH, dt);
    }
};

TEST_F(GroundReceivers, GroundBaseDefaultsAndTheDefinitionsSpeedsWithTheirFloors) {
    gcall<entry::vehicle_b_receiver_ctor>(ctx, R, own);
    EXPECT_EQ(get(R, msg_receiver::vtable), u32{entry::vehicle_b_receiver_vtable});
    EXPECT_EQ(get(R, speed_cap), 4.0f);
    EXPECT_EQ(get(R, speed_b), 3.0f);
    EXPECT_EQ(get(R, acceleration), 2.0f);
    EXPECT_EQ(get(R, ground_id), 999u);
    EXPECT_EQ(get(R, vehicle_b_receiver::turn_rate), 0.4f);
    EXPECT_EQ(get(get(R, logic_receiver::sensor_set), receiver_c_set::enabled), 0u);
    flow_registry::RegistryFile file;
    file.start(1).type(0x4444u, 2);
    file.entry(0x1u, 3).float_prop(0x584780A7u, 0.25f).float_prop(0x8FBF2335u, 7.0f).float_prop(0xBF8F289Du, 0.0f);
    file.entry(0x2u, 0);
    flow_registry::load(ctx, file);
    gcall<entry::ground_receiver_load>(ctx, R, flow_registry::find(ctx, 0x4444u, 0x2u));
    EXPECT_EQ(get(R, speed_cap), 4.0f);  // nothing named: the defaults stay
    gcall<entry::ground_receiver_load>(ctx, R, flow_registry::find(ctx, 0x4444u, 0x1u));
    EXPECT_EQ(get(R, speed_cap), 1.0f);  // below the floor: the floor
    EXPECT_EQ(get(R, speed_b), 7.0f);
    EXPECT_EQ(get(R, acceleration), 0.0f);
}

TEST_F(GroundReceivers, SecondVehicleRampsMovesAndTurnsOnlyWithAHeading) {
    gcall<entry::vehicle_b_receiver_ctor>(ctx, R, own);
    running();
    set(R, desired_speed, 3.0f);
    for (const float want : {1.0f, 2.0f, 3.0f, 3.0f}) {
        gcall<entry::vehicle_b_receiver_update>(ctx, R, 0.5f);
        EXPECT_EQ(get(R, speed), want);
    }
    EXPECT_EQ(g_world.rotations_set, 0u);  // a zero heading turns nothing
    ASSERT_EQ(g_world.moves.size(), 4u);
    EXPECT_EQ(g_world.moves[3].z, 3.0f);
    set(R, acceleration, 0.0f);
    set(R, desired_speed, 9.0f);
    gcall<entry::vehicle_b_receiver_update>(ctx, R, 0.5f);
    EXPECT_EQ(get(R, speed), 3.0f);
    vec3_put(R + heading, Vec3{1.0f, 0.0f, 0.0f});
    gcall<entry::vehicle_b_receiver_update>(ctx, R, 0.5f);
    EXPECT_EQ(g_world.rotations_set, 1u);
    // Suspended: nothing at all.
    set(R, msg_receiver::flags, get(R, msg_receiver::flags) | msg_receiver::FLAG_SUSPENDED);
    gcall<entry::vehicle_b_receiver_update>(ctx, R, 0.5f);
    EXPECT_EQ(g_world.moves.size(), 6u);
}

TEST_F(GroundReceivers, SecondVehicleTurnStepsAtLeastTheMinimumAndAtMostTheRate) {
    gcall<entry::vehicle_b_receiver_ctor>(ctx, R, own);
    // Facing +z; the heading lies to the right (+x side for the right vector (f.z, 0, -f.x)).
    EXPECT_EQ(turn_b(Vec3{0.0f, 0.0f, 1.0f}, 1.0f), 1u);  // aligned: c = 1 = K, e = 0
    EXPECT_EQ(g_world.rotations_set, 0u);
    // A small error: e = K - c with s > 0; g = 2e is under the minimum step, which is taken.
    const float a = 0.05f;
    EXPECT_EQ(turn_b(Vec3{std::sin(a), 0.0f, std::cos(a)}, 1.0f), 0u);
    EXPECT_NEAR(yaw_of_owner(), 0.05f, 1e-5f);
    // A large error on the other side: the step is the rate limit, with e's sign (c - K < 0).
    set_rotation(own, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    turn_b(Vec3{-1.0f, 0.0f, 0.0f}, 0.5f);
    EXPECT_NEAR(yaw_of_owner(), -0.2f, 1e-5f);
    // A zero heading stands for straight up: c = 0 and s = 0, so e = c - K and the turn runs left.
    set_rotation(own, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(turn_b(Vec3{0.0f, 0.0f, 0.0f}, 0.5f), 0u);
    EXPECT_NEAR(yaw_of_owner(), -0.2f, 1e-5f);
    EXPECT_EQ(entry::vehicle_b_turn_made.get(), 1u);
}

TEST_F(GroundReceivers, SecondVehicleRolesChooseTheFirstNodeAndTheTurnRate) {
    const struct {
        u32 role;
        i32 kind;
        float rate;
    } cases[] = {{0xB391260Cu, 1056, 0.9f}, {0xE11220EAu, 1056, 0.9f}, {0x101B8A0Du, 1055, 0.4f}, {0x4523135Eu, 1055, 0.4f},
                 {0x12345678u, 0, 0.4f}};
    u32 i = 1;
    for (const auto& c : cases) {
        const u32 o = owner(i, 100 + i), r = v_recv(i);
        wr32(o + 256, c.role);
        gcall<entry::vehicle_b_receiver_ctor>(ctx, r, o);
        gcall<entry::vehicle_b_receiver_start_by_role>(ctx, r);
        const u32 top = get(r, msg_receiver::stack_top);
        EXPECT_EQ(top != 0 ? get(top, logic_node::kind) : 0, c.kind) << std::hex << c.role;
        EXPECT_EQ(get(r, vehicle_b_receiver::turn_rate), c.rate);
        ++i;
    }
}

class Walker : public GroundReceivers {
protected:
    void SetUp() override {
        GroundReceivers::SetUp();
        gcall<entry::walker_receiver_ctor>(ctx, R, own);
        running();
    }
    // The walker entity in the vehicle-state table, with an animated body whose definition is `def`.
    u32 walker(u32 def, bool body = true) {
        const u32 w = owner(2, OWNER_ID);
        register_in(entry::vehicle_state_table, w);
        if (body) {
            const u32 b = v_object(3);
            for (u32 off = 0; off < 0x200; off += 4) wr32(b + off, 0);
            wr32(b + 116, def);
            wr32(w + O_BODY + 104, b);
        }
        return w;
    }
};

TEST_F(Walker, ConstructionAndTheRootNode) {
    EXPECT_EQ(get(R, msg_receiver::vtable), u32{entry::walker_receiver_vtable});
    EXPECT_EQ(get(R, walker_receiver::spin_enabled), 1u);
    EXPECT_EQ(get(R, walker_receiver::turn_rate), 0.5f);
    EXPECT_EQ(gcall<entry::walker_receiver_owner>(ctx, R), own);
    gcall<entry::walker_receiver_ensure_1059>(ctx, R);
    const u32 top = get(R, msg_receiver::stack_top);
    ASSERT_NE(top, 0u);
    EXPECT_EQ(get(top, logic_node::kind), 1059);
    gcall<entry::walker_receiver_ensure_1059>(ctx, R);
    EXPECT_EQ(get(R, msg_receiver::stack_top), top);
}

TEST_F(Walker, TurnFacesTheDirectionAtTheRate) {
    // Facing the direction already (t.f = 1, t.s = 0): with K = 1 the error is 0 and no turn is made.
    EXPECT_EQ(turn_w(Vec3{0.0f, 0.0f, 2.0f}, 1.0f), 1u);
    EXPECT_EQ(g_world.rotations_set, 0u);
    entry::walker_turn_aim.set(0.5f);  // another K: the same direction is now an error
    EXPECT_EQ(turn_w(Vec3{0.0f, 0.0f, 2.0f}, 1.0f), 0u);
    EXPECT_NEAR(yaw_of_owner(), 0.5f, 1e-5f);  // e = 0.5, inside the rate limit
    entry::walker_turn_aim.set(1.0f);
    set_rotation(own, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    turn_w(Vec3{1.0f, 0.0f, 0.0f}, 0.5f);  // to the right side: e = K - 0, limited to 0.25
    EXPECT_NEAR(yaw_of_owner(), 0.25f, 1e-5f);
}

TEST_F(Walker, UpdateTurnsOnlyWithASteeringVectorAndMovesOnlyWithALiveWalker) {
    wr8(own + 668, 0);
    gcall<entry::walker_receiver_update>(ctx, R, 0.5f);
    EXPECT_EQ(rd8(own + 668), 0u);  // no steering vector: no turn request
    EXPECT_TRUE(g_world.moves.empty());  // no walker in the table: no movement either
    vec3_put(R + heading, Vec3{1.0f, 0.0f, 0.0f});
    gcall<entry::walker_receiver_update>(ctx, R, 0.5f);
    EXPECT_EQ(rd8(own + 668), 1u);
    EXPECT_EQ(g_world.rotations_set, 1u);
    // Suspended: only the base update.
    set(R, msg_receiver::flags, get(R, msg_receiver::flags) | msg_receiver::FLAG_SUSPENDED);
    gcall<entry::walker_receiver_update>(ctx, R, 0.5f);
    EXPECT_EQ(g_world.rotations_set, 1u);
}

TEST_F(Walker, AWalkerWithoutItsBodyGetsTheZeroVector) {
    walker(0, false);
    put_float(entry::vec3_zero, 0.0f);
    gcall<entry::walker_receiver_update>(ctx, R, 0.5f);
    ASSERT_EQ(g_world.moves.size(), 1u);
    EXPECT_EQ(g_world.moves[0].x, 0.0f);
    EXPECT_EQ(g_world.rotations_set, 0u);
    // Spin switched off: neither spin nor movement.
    set(R, walker_receiver::spin_enabled, u8{0});
    gcall<entry::walker_receiver_update>(ctx, R, 0.5f);
    EXPECT_EQ(g_world.moves.size(), 1u);
}

TEST_F(Walker, MessageKind801FIsForwardedAndAlwaysHandled) {
    set(R, receiver_c::side_object_id, 4321u);
    vlog();
    const u32 before = messages_out();
    EXPECT_EQ(gcall<entry::walker_receiver_on_message>(ctx, R, msg(0x801F)), 1u);
    EXPECT_EQ(vlog(), "");  // the base handler is not asked
    EXPECT_EQ(messages_out(), before);
    gcall<entry::walker_receiver_on_message>(ctx, R, msg(0x8020));
    EXPECT_EQ(vlog(), "filter");
}

TEST_F(Walker, KindDBuildsItsKindsAndHandsTheRestToTheGroundFactory) {
    const struct {
        i32 kind, built;
    } cases[] = {{1059, 1059}, {1113, 1113}, {1161, 1161}, {1162, 1162}, {1163, 1163}, {1101, 1101}, {1150, 1150}, {1060, 0}, {1050, 0}};
    // The built route node (kind 1163) and engage node (kind 1161) read constants when made: the
    // image's, which rules find on the user's image; a test has none, so they are stood in for.
    entry::route_arrival_radius.set(1.0f);
    entry::route_first_progress_period.set(1.0f);
    entry::engage_cone_cos.set(0.9f);
    entry::engage_burst_half_angle.set(10.0f);
    for (const auto& c : cases) {
        const i32 before = pool_in_use();
        const u32 n = gcall<entry::kind_d_create>(ctx, R, (u32)c.kind, 0u);
        EXPECT_EQ(n != 0 ? get(n, logic_node::kind) : 0, c.built) << c.kind;
        EXPECT_EQ(pool_in_use(), before + (n != 0 ? 1 : 0)) << c.kind;
    }
    std::vector<u32> held;
    while (const u32 e = node_pool_take()) held.push_back(e);
    for (const i32 kind : {1059, 1101, 1, 5}) EXPECT_EQ(gcall<entry::kind_d_create>(ctx, R, (u32)kind, 0u), 0u) << kind;
    for (const u32 e : held) node_pool_give(e);
}
}  // namespace
}  // namespace logic_ground_receivers_unit_test
