// The ground vehicle's aiming receiver: construction and the limits from the definition, the
// owner's take-over flag at start and stop, the per-frame aim at a limited rate within the
// limits, and the aim direction and origin the nodes ask for.
#include "game/entities/ground_vehicle/turret.h"
#include "tests/flow/registry_file.h"
#include "game/animation/skeletal/model_component.h"
#include "game/gameobjects/model/model_object.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/bare_model.h"

namespace logic_aiming_receiver_unit_test {
namespace {
using namespace logic_test;
using namespace vehicle_receiver;

// The receiver under test sits at this one guest address in every test; each call passes it as the
// object to work on.
constexpr u32 R = V_RECV;
constexpr u32 OWNER_ID = 5151;
constexpr float PI = 3.14159265f;

// The aim that the receiver turns lives in the owner's aim_pitch and aim_yaw; the receiver's own
// aim_pitch and aim_yaw are copies that the update and the stop refresh. Most tests therefore set
// and read the owner's angles, not the receiver's.
class Aiming : public VehicleFixture {
protected:
    u32 own = 0;
    void SetUp() override {
        VehicleFixture::SetUp();
        entry::aim_pitch_min_default.set(-0.5f);
        entry::aim_pitch_max_default.set(0.5f);
        entry::aim_yaw_min_default.set(-1.0f);
        entry::aim_yaw_max_default.set(1.0f);
        // Applied to limits loaded from a definition, not to the four defaults above: a loaded 0.6
        // becomes 0.3, while the default 0.5 stays 0.5.
        entry::aim_limit_scale.set(0.5f);
        entry::aim_wrap_above.set(PI);
        entry::aim_wrap_below.set(-PI);
        entry::aim_wrap_turn.set(2 * PI);
        // In radians per unit of dt, so one aim call turns each angle by at most 0.2 * dt.
        entry::aim_rate.set(0.2f);
        // The defaults have to be in place by now, because the constructor below copies them into
        // the receiver's limits.
        own = owner(0, OWNER_ID, {1.0f, 2.0f, 3.0f});
        gcall<entry::vehicle_receiver_ctor>(ctx, R, own);
    }
    // Clears bits 1 and 2 before setting the running flag and leaves the other flags alone.
    void running() { set(R, msg_receiver::flags, (get(R, msg_receiver::flags) & ~6u) | msg_receiver::FLAG_RUNNING); }
    void owner_aim(float pitch, float yaw) {
        set(own, vehicle_owner::aim_pitch, pitch);
        set(own, vehicle_owner::aim_yaw, yaw);
    }
    float pitch() { return get(own, vehicle_owner::aim_pitch); }
    float yaw() { return get(own, vehicle_owner::aim_yaw); }
    // The routine takes the direction by guest address, so this overwrites V_SCRATCH.
    void aim_along(Vec3 d, float dt) {
        vec3_put(V_SCRATCH, d);
        gcall<entry::vehicle_receiver_aim>(ctx, R, V_SCRATCH, dt);
    }
    // The unit direction whose aim angles are p and y. With no entity registered, aiming along
    // dir(p, y) should bring the owner to those same angles, rate and limits permitting.
    static Vec3 dir(float p, float y) { return mat3_forward(rotation_of_angles(Angles{p, y, 0.0f})); }
    // The ground vehicle: standing alone (its own host), so it is mounted with its orientation;
    // its turret aims with the primary pitch.
    u32 entity() {
        // Uses the same id as the plain owner but a second slot. Tests that need the case without
        // an entity simply don't call this function.
        const u32 e = owner(1, OWNER_ID);
        set(e, gveh::host_id, OWNER_ID);
        // Starts unrotated; a test that needs a turned vehicle replaces this through mounted().
        mat3_put(e + vehicle::orientation, mat3_at(entry::mat3_identity));
        register_in(entry::ground_vehicle_table, e);
        return e;
    }
    static void mounted(u32 e, const Mat3& t) { mat3_put(e + vehicle::orientation, t); }
    static void turret_aim(u32 e, float pitch, float yaw) {
        set(e, gveh::turret_pitch, pitch);
        set(e, gveh::turret_yaw, yaw);
    }
};

TEST_F(Aiming, ConstructionTakesTheImageDefaultsAndSilencesTheSensorSet) {
    EXPECT_EQ(get(R, msg_receiver::vtable), u32{entry::vehicle_receiver_vtable});
    EXPECT_EQ(get(R, pitch_min), -0.5f);
    EXPECT_EQ(get(R, pitch_max), 0.5f);
    EXPECT_EQ(get(R, yaw_min), -1.0f);
    EXPECT_EQ(get(R, yaw_max), 1.0f);
    EXPECT_EQ(get(R, aim_pitch), 0.0f);
    EXPECT_EQ(get(R, aim_flags), 0u);
    EXPECT_EQ(get(get(R, logic_receiver::sensor_set), receiver_c_set::enabled), 0u);
}

// The first load sets the yaw bit, so the second has to clear it and not merely leave it unset.
// TAKE_OVER and KEEP_FLAG must survive all three loads.
TEST_F(Aiming, LoadScalesTheLimitsAndSetsTheYawBitOnlyForTwoNonZeroLimits) {
    flow_registry::RegistryFile file;
    file.start(1).type(0x3333u, 3);
    // In order: pitch min, pitch max, yaw min, yaw max, each halved on load, so -0.4 gives -0.2
    // and 2.0 gives 1.0.
    file.entry(0x1u, 4).float_prop(0x3C89DD48u, -0.4f).float_prop(0x0E7EC6DAu, 0.6f).float_prop(0x3C89DD49u, -2.0f).float_prop(0x0E7EC6DBu, 2.0f);
    file.entry(0x2u, 1).float_prop(0x3C89DD49u, 0.0f);
    // Negative zero has a non-zero bit pattern, so this entry fails if the limit is tested as a
    // raw word instead of as a float.
    file.entry(0x3u, 1).float_prop(0x3C89DD49u, -0.0f);
    flow_registry::load(ctx, file);
    set(R, aim_flags, TAKE_OVER | KEEP_FLAG);
    gcall<entry::vehicle_receiver_load>(ctx, R, flow_registry::find(ctx, 0x3333u, 0x1u));
    EXPECT_FLOAT_EQ(get(R, pitch_min), -0.2f);
    EXPECT_FLOAT_EQ(get(R, pitch_max), 0.3f);
    EXPECT_FLOAT_EQ(get(R, yaw_min), -1.0f);
    EXPECT_FLOAT_EQ(get(R, yaw_max), 1.0f);
    EXPECT_EQ(get(R, aim_flags), TAKE_OVER | KEEP_FLAG | YAW_LIMITS);
    for (const u32 key2 : {0x2u, 0x3u}) {
        gcall<entry::vehicle_receiver_load>(ctx, R, flow_registry::find(ctx, 0x3333u, key2));
        EXPECT_EQ(get(R, aim_flags), TAKE_OVER | KEEP_FLAG) << key2;
    }
}

// Each angle moves on its own: pitch goes from 0.3 to 0 in three frames, yaw from -0.5 to 0 in
// five, and an angle that has arrived stays there without overshooting.
TEST_F(Aiming, TheAimTurnsAtTheRateTowardTheDirectionInTheVehiclesFrame) {
    const u32 e = entity();
    // The vehicle is turned a quarter about y: a world direction along its own forward axis is
    // straight ahead for the aim.
    const Mat3 t = rotation_of_angles(Angles{0.0f, PI / 2, 0.0f});
    mounted(e, t);
    owner_aim(0.3f, -0.5f);
    float p = 0.3f, y = -0.5f;
    for (u32 frame = 0; frame < 5; ++frame) {
        aim_along(mat3_forward(t), 0.5f);  // at most 0.1 per frame in each angle
        // The expected value follows the same rule: a full step of 0.1 while more than that
        // remains, then exactly the target.
        p = p > 0.1f ? p - 0.1f : 0.0f;
        y = y < -0.1f ? y + 0.1f : 0.0f;
        EXPECT_NEAR(pitch(), p, 1e-5f) << frame;
        EXPECT_NEAR(yaw(), y, 1e-5f) << frame;
    }
}

TEST_F(Aiming, WithoutAnEntityTheAimIsInWorldAxes) {
    owner_aim(0.0f, 0.0f);
    // The allowed step is 0.2 * 1.0, more than the 0.05 needed, so a single call arrives.
    aim_along(dir(0.0f, 0.05f), 1.0f);
    EXPECT_NEAR(yaw(), 0.05f, 1e-6f);
    EXPECT_NEAR(pitch(), 0.0f, 1e-6f);
}

TEST_F(Aiming, AYawErrorPastHalfATurnGoesTheShortWay) {
    entry::aim_rate.set(1.0f);
    // A yaw of 3.0 lies outside the limits of -1 and 1, which don't apply here because the
    // constructor leaves the yaw bit clear.
    owner_aim(0.0f, 3.0f);
    aim_along(dir(0.0f, -3.0f), 0.1f);  // -6 gains a turn: +0.283, clamped to +0.1
    EXPECT_NEAR(yaw(), 3.1f, 1e-5f);
}

TEST_F(Aiming, ThePitchLimitsPinTheAimAndTheYawLimitsOnlyWithTheirBit) {
    // Allows a step of 10 radians per call, so the rate never holds the aim back and only the
    // limits can stop it.
    entry::aim_rate.set(10.0f);
    set(R, pitch_min, 0.2f);
    owner_aim(0.3f, 0.0f);
    aim_along(dir(-0.4f, 1.5f), 1.0f);
    EXPECT_NEAR(pitch(), 0.2f, 1e-6f);
    EXPECT_NEAR(yaw(), 1.5f, 1e-5f);  // the yaw limits stand, but their bit is clear
    set(R, aim_flags, YAW_LIMITS);
    owner_aim(0.3f, 0.0f);
    aim_along(dir(0.0f, 1.5f), 1.0f);
    EXPECT_NEAR(yaw(), 1.0f, 1e-6f);
}

// TAKE_OVER suppresses both the aim and the copy, even with AIM_ALONG set; without AIM_ALONG
// neither happens.
TEST_F(Aiming, TheUpdateAimsOnlyWhenAskedAndMirrorsTheOwnersAngles) {
    entry::aim_rate.set(10.0f);
    vec3_put(R + aim_direction, dir(0.0f, 0.25f));
    running();
    const struct {
        u32 flags;
        bool aims, copies;
    } cases[] = {{AIM_ALONG, true, true}, {0u, false, false}, {TAKE_OVER | AIM_ALONG, false, false}};
    for (const auto& c : cases) {
        owner_aim(0.0f, 0.0f);
        set(R, aim_yaw, 9.0f);
        set(R, aim_flags, c.flags);
        gcall<entry::vehicle_receiver_update>(ctx, R, 1.0f);
        EXPECT_NEAR(yaw(), c.aims ? 0.25f : 0.0f, 1e-5f) << c.flags;
        // 9.0 is a marker no aim here produces, so any other value means that the copy ran.
        EXPECT_EQ(get(R, aim_yaw) != 9.0f, c.copies) << c.flags;
    }
    // Not running: no aim, but the copy still runs.
    set(R, msg_receiver::flags, get(R, msg_receiver::flags) & ~msg_receiver::FLAG_RUNNING);
    set(R, aim_flags, AIM_ALONG);
    owner_aim(0.1f, 0.2f);
    gcall<entry::vehicle_receiver_update>(ctx, R, 1.0f);
    // The stored direction has yaw 0.25; staying at 0.2 shows that the receiver did not aim.
    EXPECT_EQ(yaw(), 0.2f);
    EXPECT_EQ(get(R, aim_pitch), 0.1f);
    EXPECT_EQ(get(R, aim_yaw), 0.2f);
}

// Start raises bit 8 in the owner's flags only under TAKE_OVER, and stop lowers it again unless
// KEEP_FLAG is set too.
TEST_F(Aiming, StartAndStopSetAndClearTheOwnersFlag) {
    const struct {
        u32 flags;
        bool set_at_start, set_after_stop;
    } cases[] = {{0u, false, false}, {TAKE_OVER, true, false}, {TAKE_OVER | KEEP_FLAG, true, true}};
    for (const auto& c : cases) {
        set(own, vehicle_owner::flags, 0x10u);
        set(R, aim_flags, c.flags);
        gcall<entry::vehicle_receiver_start>(ctx, R);
        EXPECT_EQ((get(own, vehicle_owner::flags) & 8u) != 0, c.set_at_start) << c.flags;
        gcall<entry::vehicle_receiver_stop>(ctx, R);
        EXPECT_EQ((get(own, vehicle_owner::flags) & 8u) != 0, c.set_after_stop) << c.flags;
        // An unrelated bit, set beforehand, must come through both calls.
        EXPECT_NE(get(own, vehicle_owner::flags) & 0x10u, 0u);
    }
}

TEST_F(Aiming, StopTakesTheEntitysOwnAngles) {
    owner_aim(0.7f, 0.8f);
    gcall<entry::vehicle_receiver_stop>(ctx, R);  // no entity: the angles stay
    EXPECT_EQ(pitch(), 0.7f);
    // With the entity registered, stop overwrites the owner's angles with the turret's and copies
    // them to the receiver as well.
    turret_aim(entity(), 0.1f, -0.2f);
    gcall<entry::vehicle_receiver_stop>(ctx, R);
    EXPECT_EQ(pitch(), 0.1f);
    EXPECT_EQ(yaw(), -0.2f);
    EXPECT_EQ(get(R, aim_pitch), 0.1f);
    EXPECT_EQ(get(R, aim_yaw), -0.2f);
}

// The origin comes from the most specific source available: the weapon's attach point on the
// carrier's model, then the weapon's position, then the owner's position. The direction has no
// such fallback and leaves the output untouched without an entity.
TEST_F(Aiming, DirectionAndOriginComeFromTheEntity) {
    vec3_put(V_SCRATCH, Vec3{9, 9, 9});
    gcall<entry::vehicle_receiver_aim_direction>(ctx, R, V_SCRATCH);
    EXPECT_EQ(vec3_at(V_SCRATCH).x, 9.0f);  // no entity: unchanged
    gcall<entry::vehicle_receiver_aim_origin>(ctx, R, V_SCRATCH);
    EXPECT_EQ(vec3_at(V_SCRATCH).x, 1.0f);  // the owner's position
    EXPECT_EQ(vec3_at(V_SCRATCH).z, 3.0f);
    const u32 e = entity();
    // The two quarter turns cancel, so the world direction comes out as (0, 0, 1).
    turret_aim(e, 0.0f, PI / 2);  // aimed a quarter to the side of a vehicle turned a quarter back
    mounted(e, rotation_of_angles(Angles{0.0f, -PI / 2, 0.0f}));
    gcall<entry::vehicle_receiver_aim_direction>(ctx, R, V_SCRATCH);
    const Vec3 d = vec3_at(V_SCRATCH);
    EXPECT_NEAR(d.x, 0.0f, 1e-6f);
    EXPECT_NEAR(d.y, 0.0f, 1e-6f);
    EXPECT_NEAR(d.z, 1.0f, 1e-6f);
    gcall<entry::vehicle_receiver_aim_origin>(ctx, R, V_SCRATCH);
    EXPECT_EQ(vec3_at(V_SCRATCH).x, 1.0f);  // no weapon: the owner's position
    const u32 weapon = carried_item(e, 2, 7000, Vec3{4, 5, 6});
    gcall<entry::vehicle_receiver_aim_origin>(ctx, R, V_SCRATCH);
    EXPECT_EQ(vec3_at(V_SCRATCH).x, 4.0f);
    EXPECT_EQ(vec3_at(V_SCRATCH).z, 6.0f);
    // The carrier's model places the weapon's point: asked for in world terms.
    constexpr u32 POINT_KEY = 0x0A11u;
    set(weapon, weapon::attach_point, POINT_KEY);
    // The two offsets add up: x is 10 + 1 = 11 and z is 0 + 3 = 3, no longer the weapon's own 4
    // and 6.
    const u32 model = bare_model::put(v_object(10), POINT_KEY, Vec3{10.0f, 0.0f, 0.0f}, Vec3{1.0f, 2.0f, 3.0f});
    set(e + O_BODY + mobj::model, mcomp::instance, model);
    gcall<entry::vehicle_receiver_aim_origin>(ctx, R, V_SCRATCH);
    EXPECT_EQ(vec3_at(V_SCRATCH).x, 11.0f);
    EXPECT_EQ(vec3_at(V_SCRATCH).z, 3.0f);
}

TEST_F(Aiming, DefaultStartPushesKind1058OnAnEmptyStack) {
    gcall<entry::vehicle_receiver_start_default>(ctx, R);
    const u32 top = get(R, msg_receiver::stack_top);
    // Stops the test here on an empty stack, since the next line reads through this address.
    ASSERT_NE(top, 0u);
    EXPECT_EQ(get(top, logic_node::kind), 1058);
    // A second start finds the stack occupied and must push nothing, so the top stays the same
    // node.
    gcall<entry::vehicle_receiver_start_default>(ctx, R);
    EXPECT_EQ(get(R, msg_receiver::stack_top), top);
}
}  // namespace
}  // namespace logic_aiming_receiver_unit_test
