// The starfighter's flight steps: the speed model's damping, cruise and limit rules, the roll's
// decay, cap and levelling, the yaw and pitch turns with their axis smoothing, the body
// levelling, and the shared angle conversions against a double-precision reference and the
// vector unit's own instruction words.
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/math/rotation.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_records.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/vfpu.h"
#include "tests/support/guest_fixture.h"

namespace entities_flyer_flight_unit_test {
namespace {

// Builds a fake starfighter in guest memory, runs the real flight routines on it through gcall or
// call_addr, and compares the fields, matrices or return values left behind. The craft's vtable is
// filled with addresses that lead to one host function, which answers from the global g, so a test
// sets g and the entity fields before the call. SetUp clears both the guest area and g and sets
// neutral tuning values, which individual tests then override. The two conversion tests at the end
// need no craft: they check the angle maths against double-precision formulas and against vector
// unit instructions.
constexpr u32 S = 0x09500000u;
// The vtable, its fake function addresses, the entity, the handle and the body lie at separate
// offsets inside the 0x8000 bytes that SetUp clears. A new block must avoid these ranges,
// including the 0x300 bytes each of the vtable and the function addresses.
constexpr u32 ENT_T = S + 0x400, FN_E = S + 0x2000, ENT = S + 0x4000, HANDLE = S + 0x7800, BODY = S + 0x7900;
constexpr float PI = 3.14159265f;

// Host-side answers for the craft's virtual calls, plus a log of the turns it was handed. The
// defaults put no limit in the way of small speeds: cruise and maximum 100, minimum 0. The
// speed-hold test depends on tracked staying 999 as its case without a tracked object.
struct Craft {
    u32 tracked = 999, may_roll = 0;
    float top = 100.0f, least = 0.0f, cruise = 100.0f;
    std::vector<Mat3> turns;
    u32 body_pos = 0, body_rot = 0;
    Vec3 body_vel{};
} g;

// Stands in for the whole vtable. SetUp places slot n at FN_E + n, so subtracting FN_E from the
// called address recovers the byte offset of the slot. Integer and pointer answers go to v0, float
// answers to float register 0, and slots without a case return 0.
void method(CpuContext& c, u32 entry) {
    switch (entry - FN_E) {
    case 256: c.v0() = g.may_roll; break;
    case 348: c.v0() = g.tracked; break;
    case 644: c.setf(0, g.top); break;
    case 648: c.setf(0, g.least); break;
    case 652: c.setf(0, g.cruise); break;
    // The matrix is copied out of guest memory during the call, so a test can inspect it later
    // even if the caller has reused that memory. Entries follow call order.
    case 688: g.turns.push_back(mat3_at(c.a1())); break;
    case 312: c.v0() = g.body_rot; break;
    case 316: c.v0() = g.body_pos; break;
    // This slot returns its vector through the address in a1, unlike the position and rotation
    // slots, which return an address in v0.
    case 368: vec3_put(c.a1(), g.body_vel); break;
    default: c.v0() = 0;
    }
}

class FlyerFlight : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // g is a global and outlives each test, so without this reset recorded turns and limits
        // would leak into the next one; the yaw test relies on turns starting empty.
        g = Craft{};
        guest_fill(S, 0, 0x8000);
        // Covers 0x300 / 4 = 192 slots, past the highest one answered (688), so an unplanned
        // virtual call inside this range gets 0 instead of jumping to address 0.
        for (u32 slot = 0; slot < 0x300; slot += 4) {
            put_word(ENT_T + slot, FN_E + slot);
            register_double(FN_E + slot, method);
        }
        set(ENT, world_obj::vtable, ENT_T);
        // With a step of 1, rates per second equal changes per call, which keeps the expected
        // values simple. The speed cap of 1000 is too high to matter until a test lowers it.
        entry::game_delta.set(1.0f);
        entry::flyer_speed_cap.set(1000.0f);
        entry::flyer_angle_hi.set(PI);
        entry::flyer_angle_lo.set(-PI);
        entry::flyer_level_pitch_limit.set(1.0f);
        entry::flyer_level_dead_zone.set(0.5f);
        entry::flyer_level_strength.set(0.3f);
        entry::flyer_level_time.set(2.0f);
    }
    void velocity(Vec3 v) { vec3_put(ENT + vehicle::local_velocity, v); }
    Vec3 velocity() { return vec3_at(ENT + vehicle::local_velocity); }
    // Raw byte offsets from the entity are used for fields addressed by number here; the
    // one-argument overload reads the same field back.
    void f(u32 off, float v) { put_float(ENT + off, v); }
    float f(u32 off) { return rdf(ENT + off); }
    void orient(const Mat3& m) { mat3_put(ENT + vehicle::orientation, m); }
    Mat3 orientation() { return mat3_at(ENT + vehicle::orientation); }
};

// Each row sets up the same entity afresh and runs one step of length 1. Damping scales by 1 - k1
// * dt, so -4 with k1 0.5 becomes -2, and k1 4 stops sideways drift at 0 rather than reversing it.
// Thrust adds thr * gain: 18 + 10 = 28 is cut to cruise 20, while with flag 0x4 95 + 10 = 105 is
// cut only by the maximum of 100.
TEST_F(FlyerFlight, SpeedModelDampsDriftAndKeepsItsLimits) {
    struct Case {
        const char* what;
        Vec3 v;
        float k1, thr, gain, cap516, least, cruise, top, speed_cap;
        u32 flags;
        Vec3 want;
    } cases[] = {
        {"drift gone in one frame, forward kept", {2, 3, 5}, 4.0f, 0, 0, 0, 0, 100, 100, 1000, 0, {0, 0, 5}},
        {"backward speed damped", {0, 0, -4}, 0.5f, 0, 0, 0, -10, 100, 100, 1000, 0, {0, 0, -2}},
        {"above cruise: throttle capped, held at cruise", {0, 0, 50}, 0, 1, 10, 0, 0, 20, 100, 1000, 0, {0, 0, 50}},
        {"boost above cruise: only the maximum", {0, 0, 50}, 0, 1, 10, 0, 0, 20, 100, 1000, 0x4, {0, 0, 60}},
        {"boost: the maximum still holds", {0, 0, 95}, 0, 1, 10, 0, 0, 20, 100, 1000, 0x4, {0, 0, 100}},
        {"below cruise: thrust stops at it", {0, 0, 18}, 0, 1, 10, 0, 0, 20, 100, 1000, 0, {0, 0, 20}},
        {"the global cap under the class maximum", {0, 0, 50}, 0, 1, 10, 0, 0, 200, 100, 30, 0, {0, 0, 30}},
        {"exactly 0 jumps to the minimum", {0, 0, -1}, 0, 0.5f, 2, 0, 3, 100, 100, 1000, 0, {0, 0, 3}},
        {"exactly 0 with a negative minimum stays 0", {0, 0, -1}, 0, 0.5f, 2, 0, -2, 100, 100, 1000, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velocity(c.v);
        f(504, c.k1);
        // Drag is held at 0 so that only damping, thrust and the limits shape these results; the
        // next test covers drag.
        f(512, 0.0f);
        f(516, c.cap516);
        f(520, c.gain);
        // The gain goes into both 520 and 528, so a row's expected value is the same whichever of
        // the two the step reads.
        f(528, c.gain);
        f(748, c.thr);
        // These three reach the routine through virtual calls, not entity fields, so they must be
        // in g before the update runs.
        g.least = c.least, g.cruise = c.cruise, g.top = c.top;
        entry::flyer_speed_cap.set(c.speed_cap);
        set(ENT, vehicle::flags, c.flags);
        gcall<entry::flyer_update>(ctx, ENT);
        const Vec3 v = velocity();
        EXPECT_EQ(v.x, c.want.x);
        EXPECT_EQ(v.y, c.want.y);
        EXPECT_EQ(v.z, c.want.z);
    }
}

// Drag takes velocity * 0.5 * dt from each axis: x goes from 1 to 0.5, and z loses 5 of its 10.
// The thrust 1.5 * 2 = 3 is then added undragged, giving z = 8.
TEST_F(FlyerFlight, SpeedHoldWithoutATrackedObjectKeepsTheThrottleAndDragActsOnAll) {
    velocity({1, 0, 10});
    f(512, 0.5f);  // drag
    f(520, 2.0f);
    f(748, 1.5f);
    set(ENT, vehicle::byte724, u8{1});
    put_float(ENT + 728, 50.0f);
    gcall<entry::flyer_update>(ctx, ENT);
    EXPECT_EQ(f(768), 3.0f) << "the axis throttle times the gain";
    EXPECT_EQ(velocity().x, 0.5f);
    EXPECT_EQ(velocity().z, 10.0f - 5.0f + 3.0f);
}

TEST_F(FlyerFlight, RollDecaysToZeroAndHoldsItsCap) {
    f(488, 1.0f);   // decay
    f(764, 0.5f);
    gcall<entry::flyer_roll_update>(ctx, ENT);
    EXPECT_EQ(f(764), 0.0f) << "decay stops at zero";
    f(764, -0.5f);
    gcall<entry::flyer_roll_update>(ctx, ENT);
    EXPECT_EQ(f(764), 0.0f);
    f(492, 10.0f);  // acceleration
    f(496, 2.0f);   // cap
    entry::game_delta.set(0.25f);
    for (const float axis : {1.0f, -1.0f}) {
        f(744, axis);
        // One step can add 10 * 0.25 = 2.5, more than the cap of 2. Six steps leave ample room for
        // the second pass, which starts at +2 and has to swing across to -2.
        for (int i = 0; i < 6; ++i) gcall<entry::flyer_roll_update>(ctx, ENT);
        EXPECT_EQ(f(764), 2.0f * axis);
    }
    // Each call hands the craft a roll about its forward axis only.
    const Mat3 last = g.turns.back();
    // Entries 2, 5 and 8 form the third column of the row-major matrix. A column of (0, 0, 1)
    // means the forward axis maps onto itself, so the turn has no yaw or pitch. The sign of the
    // zero does not matter, since -0.0 equals 0.0.
    EXPECT_EQ(last.m[2], 0.0f);
    EXPECT_EQ(last.m[5], -0.0f);
    EXPECT_EQ(last.m[8], 1.0f);
    // The roll angle builds only while the craft allows it.
    f(772, 0.0f);
    // Slot 256 answered 0 until now. The axis and the roll rate remain at their last negative
    // values, so allowing the roll is enough to move the angle at 772 off zero.
    g.may_roll = 1;
    gcall<entry::flyer_roll_update>(ctx, ENT);
    EXPECT_NE(f(772), 0.0f);
}

TEST_F(FlyerFlight, LevellingBringsTheBankToZeroUnlessPitchedSteeply) {
    f(500, 1.0f);  // levelling rate; Q = 1 * 1 * (0.3 - 0) = 0.3
    set(ENT, vehicle::flags, 0x80u);
    // A bank of 0.1 is less than the 0.3 one step may remove, so it must land on exactly 0 and not
    // overshoot to -0.2. Reaching level also clears flag 0x80 and the roll angle at 772.
    orient(matrix_from_euler(0.0f, 0.0f, 0.1f));
    f(772, 0.7f);
    g.may_roll = 1;
    gcall<entry::flyer_roll_update>(ctx, ENT);
    EXPECT_EQ(f(772), 0.0f);
    EXPECT_EQ(get(ENT, vehicle::flags) & 0x80u, 0u);
    const Mat3 m = orientation();
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], i % 4 == 0 ? 1.0f : 0.0f) << i;

    // A bigger bank moves by Q and keeps levelling.
    set(ENT, vehicle::flags, 0x80u);
    orient(matrix_from_euler(0.0f, 0.0f, 1.0f));
    gcall<entry::flyer_roll_update>(ctx, ENT);
    // 1.0 - 0.3 = 0.7. The bank is not yet level, so flag 0x80 must survive for the next step to
    // continue.
    EXPECT_NEAR(euler_from_matrix(orientation()).z, 0.7f, 1e-5f);
    EXPECT_NE(get(ENT, vehicle::flags) & 0x80u, 0u);

    // Steep pitch: nothing changes and the flag stays.
    const Mat3 steep = matrix_from_euler(1.2f, 0.0f, 0.3f);
    orient(steep);
    gcall<entry::flyer_roll_update>(ctx, ENT);
    const Mat3 after = orientation();
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(after.m[i], steep.m[i]) << i;
    EXPECT_NE(get(ENT, vehicle::flags) & 0x80u, 0u);

    // An empty angle range leaves the angles unwrapped instead of turning them into NaN.
    entry::flyer_angle_hi.set(0.0f);
    entry::flyer_angle_lo.set(0.0f);
    orient(matrix_from_euler(0.0f, 0.0f, 0.1f));
    // Flag 0x80 is still set from the steep case, so this call does go through the levelling.
    gcall<entry::flyer_roll_update>(ctx, ENT);
    for (const float v : orientation().m) EXPECT_FALSE(std::isnan(v));
}

TEST_F(FlyerFlight, YawAndPitchTurnBySmoothedRates) {
    entry::game_delta.set(0.5f);
    // Yaw: centring 1/s, gain 2, limit 10; value 0.3 centres to 0, then the stick adds 0.5.
    f(476, 1.0f), f(480, 2.0f), f(484, 10.0f), f(760, 0.3f), f(740, 0.5f);
    gcall<entry::flyer_yaw_update>(ctx, ENT);
    EXPECT_EQ(f(760), 0.5f);
    ASSERT_EQ(g.turns.size(), 1u);
    const Mat3 y = g.turns[0];
    const float a = 0.25f;
    EXPECT_FLOAT_EQ(y.m[0], std::cos(a));
    EXPECT_FLOAT_EQ(y.m[2], std::sin(a));
    EXPECT_EQ(y.m[1], 0.0f);
    EXPECT_EQ(y.m[4], 1.0f);
    EXPECT_FLOAT_EQ(y.m[6], -std::sin(a));
    // Pitch at full stick stops at its limit; a turn about x only.
    f(464, 0.0f), f(468, 100.0f), f(472, 1.5f), f(756, 0.0f), f(736, 1.0f);
    gcall<entry::flyer_pitch_update>(ctx, ENT);
    EXPECT_EQ(f(756), 1.5f);
    const Mat3 p = g.turns[1];
    EXPECT_EQ(p.m[0], 1.0f);
    EXPECT_FLOAT_EQ(p.m[5], -std::sin(0.75f));
    EXPECT_FLOAT_EQ(p.m[7], std::sin(0.75f));
    // While tracking, the stick is ignored and the value eases toward scale x input.
    set(ENT, controllable::control_flags, 0x8000u);
    f(552, 2.0f), f(716, 1.0f), f(548, 5.0f), f(540, 1.0f), f(544, 1.0f), f(760, 0.0f);
    gcall<entry::flyer_yaw_update>(ctx, ENT);
    EXPECT_EQ(f(760), 0.5f) << "outward rate x dt toward the target 2";
}

// The cost of a step is step_rate * dt = 4 * 0.5 = 2. A reserve of 1 refuses it and keeps its
// value; with reserve_free set the call succeeds and takes nothing; a reserve of 3 pays and leaves
// 1.
TEST_F(FlyerFlight, DrainIsPaidFromTheReserve) {
    entry::game_delta.set(0.5f);
    set(ENT, vehicle::step_rate, 4.0f);
    set(ENT, vehicle::flags, 0x4u);  // no flat part
    set(ENT, controllable::reserve, 1.0f);
    EXPECT_EQ(gcall<entry::vehicle_drain_consume>(ctx, ENT), 0u) << "2 is more than the reserve";
    EXPECT_EQ(get(ENT, controllable::reserve), 1.0f);
    entry::reserve_free.set(1);
    EXPECT_EQ(gcall<entry::vehicle_drain_consume>(ctx, ENT), 1u);
    EXPECT_EQ(get(ENT, controllable::reserve), 1.0f);
    // This switch has to go back to 0, or the last call would succeed without lowering the reserve
    // from 3 to 1.
    entry::reserve_free.set(0);
    set(ENT, controllable::reserve, 3.0f);
    EXPECT_EQ(gcall<entry::vehicle_drain_consume>(ctx, ENT), 1u);
    EXPECT_EQ(get(ENT, controllable::reserve), 1.0f);
}

TEST_F(FlyerFlight, BodyLevellingEasesHeightAndAttitude) {
    set(ENT, world_obj::sim_handle, HANDLE);
    set(HANDLE, simhandle::body, BODY);
    // The setters take guest addresses, so the values pass through a temporary guest frame. Both
    // use the same 48 bytes, which is why the position is handed over before the rotation
    // overwrites it.
    auto place = [&](Vec3 p, const Mat3& r) {
        GuestFrame frame(ctx, 48);
        vec3_put(frame.at(0), p);
        gcall<entry::simbody_set_position>(ctx, HANDLE, frame.at(0));
        mat3_put(frame.at(0), r);
        gcall<entry::simbody_set_rotation>(ctx, HANDLE, frame.at(0));
    };
    set(ENT, flyer::level_height, 10.0f);
    // dt at the time constant: height and attitude snap.
    entry::game_delta.set(2.0f);
    place({1, 4, 2}, matrix_from_euler(0.4f, 0.7f, -0.3f));
    gcall<entry::flyer_body_level>(ctx, ENT);
    Vec3 p = vec3_at(gcall<entry::simbody_get_position>(ctx, HANDLE));
    EXPECT_EQ(p.y, 10.0f);
    EXPECT_EQ(p.x, 1.0f);
    Vec3 e = euler_from_matrix(mat3_at(gcall<entry::simbody_get_rotation>(ctx, HANDLE)));
    EXPECT_NEAR(e.x, 0.0f, 1e-6f);
    EXPECT_NEAR(e.z, 0.0f, 1e-6f);
    // Only pitch and bank are levelled; the heading must come through unchanged.
    EXPECT_NEAR(e.y, 0.7f, 1e-5f);
    // dt 0: nothing moves.
    entry::game_delta.set(0.0f);
    place({1, 4, 2}, matrix_from_euler(0.4f, 0.7f, -0.3f));
    gcall<entry::flyer_body_level>(ctx, ENT);
    EXPECT_EQ(vec3_at(gcall<entry::simbody_get_position>(ctx, HANDLE)).y, 4.0f);
    e = euler_from_matrix(mat3_at(gcall<entry::simbody_get_rotation>(ctx, HANDLE)));
    EXPECT_NEAR(e.x, 0.4f, 1e-5f);
    EXPECT_NEAR(e.z, -0.3f, 1e-5f);
    // Part way: pitch and bank scale by (A - dt); a bank past a half turn scales from where it lies.
    entry::game_delta.set(1.5f);
    Mat3 r = matrix_from_euler(0.2f, 0.0f, 3.0f);
    place({0, 4, 0}, r);
    // The starting angles are read back instead of assumed: a bank of 3.0 is reported as 3.0 - 2
    // pi, about -3.28. Halving that gives about -1.64, a different attitude from half of 3.0, so
    // the expected matrix is built from the reported value.
    const Vec3 before = euler_from_matrix(mat3_at(gcall<entry::simbody_get_rotation>(ctx, HANDLE)));
    gcall<entry::flyer_body_level>(ctx, ENT);
    EXPECT_FLOAT_EQ(vec3_at(gcall<entry::simbody_get_position>(ctx, HANDLE)).y, 0.5f * 4.0f + 1.5f * 10.0f);
    EXPECT_LT(before.z, -PI) << "the bank comes out unreduced";
    const Mat3 want = matrix_from_euler(before.x * 0.5f, before.y, before.z * 0.5f);
    const Mat3 got = mat3_at(gcall<entry::simbody_get_rotation>(ctx, HANDLE));
    for (u32 k = 0; k < 9; ++k) EXPECT_NEAR(got.m[k], want.m[k], 1e-5f) << k;
    // No body: nothing happens.
    set(ENT, world_obj::sim_handle, 0u);
    // Passing means returning normally with a zero handle; no value is compared afterwards.
    gcall<entry::flyer_body_level>(ctx, ENT);
}

TEST_F(FlyerFlight, Float160AnswersZeroWhileItsBitIsSet) {
    set(ENT, controllable::class_tunable, 2.5f);
    EXPECT_EQ(gcall_f<entry::flyer_float160_get>(ctx, ENT), 2.5f);
    set(ENT, vehicle::flags, 0x100u);
    EXPECT_EQ(gcall_f<entry::flyer_float160_get>(ctx, ENT), 0.0f);
}

TEST_F(FlyerFlight, LaterLabelsWithUnnamedRegistersAreFatal) {
    // Turns a fatal stop into a FatalError exception, so the loop can check each address without
    // ending the test run.
    fatal_throw_install();
    for (const u32 at : {0x08A47FA8u, 0x08A480D0u, 0x08A4764Cu, 0x08A6F218u}) {
        ctx.a0() = ENT;
        EXPECT_THROW(call_addr(ctx, at), FatalError) << std::hex << at;
    }
}

TEST_F(FlyerFlight, BodyExchangeMovesThePoseBetweenCacheAndBody) {
    constexpr u32 POS = S + 0x6000, ROT = S + 0x6010;
    // The body's pose is offered through the virtual slots even before a handle exists. If a pull
    // ignored the missing body, the values 1, 2, 3 would show up in the cache, which is expected
    // to stay 0.
    g.body_pos = POS, g.body_rot = ROT;
    vec3_put(POS, {1, 2, 3});
    const Mat3 r = matrix_from_euler(0.3f, -0.8f, 0.2f);
    mat3_put(ROT, r);
    g.body_vel = {4, -1, 2};
    // No body: the cache stays.
    velocity({9, 9, 9});
    gcall<entry::vehicle_body_pull_transform>(ctx, ENT);
    gcall<entry::vehicle_body_pull_pose>(ctx, ENT);
    EXPECT_EQ(velocity().x, 9.0f);
    EXPECT_EQ(rdf(ENT + vehicle::position_copy), 0.0f);
    gcall<entry::vehicle_body_push_transform>(ctx, ENT);  // nothing to write to

    set(ENT, world_obj::sim_handle, HANDLE);
    set(HANDLE, simhandle::body, BODY);
    // A step scale of 1 lets the stored step velocity be compared directly with the plain
    // velocity.
    entry::sim_world_step_scale.set(1.0f);
    // The pull brings the body's velocity w into the craft's frame as R^T w, and the push turns it
    // back with R. That round trip rounds, hence the tolerance on w, while the rotation is only
    // copied and must match exactly.
    gcall<entry::vehicle_body_pull_transform>(ctx, ENT);
    EXPECT_EQ(vec3_at(ENT + vehicle::position_copy).z, 3.0f);
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(orientation().m[k], r.m[k]);
    // Pushing back gives the body the rotation it had and R R^T w = w.
    gcall<entry::vehicle_body_push_transform>(ctx, ENT);
    const Vec3 w = vec3_at(BODY + simbody::step_velocity);
    EXPECT_NEAR(w.x, 4.0f, 1e-5f);
    EXPECT_NEAR(w.y, -1.0f, 1e-5f);
    EXPECT_NEAR(w.z, 2.0f, 1e-5f);
    // The pull takes its pose from the virtual slots and the push writes into BODY, which SetUp
    // cleared, so this match cannot come from leftover contents.
    const Mat3 back = mat3_at(gcall<entry::simbody_get_rotation>(ctx, HANDLE));
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(back.m[k], r.m[k]);
    // With no turn, the cache and the body velocity are exactly each other.
    mat3_put(ROT, matrix_from_euler(0, 0, 0));
    g.body_vel = {0.1f, 0.2f, 0.3f};
    gcall<entry::vehicle_body_pull_transform>(ctx, ENT);
    EXPECT_EQ(velocity().y, 0.2f);
    velocity({0.7f, -0.3f, 0.9f});
    gcall<entry::vehicle_body_push_transform>(ctx, ENT);
    EXPECT_EQ(vec3_at(BODY + simbody::step_velocity).x, 0.7f);
    EXPECT_EQ(vec3_at(BODY + simbody::step_velocity).z, 0.9f);
}

// The routine takes the entity in a0 and a matrix in a1 and turns the cached orientation. The
// cached velocity is relative to that orientation, so it must be re-expressed for their product,
// the world velocity, to stay the same.
TEST_F(FlyerFlight, TurningTheCachedFrameKeepsTheWorldMotion) {
    const Mat3 r = matrix_from_euler(0.2f, 0.5f, -0.1f), m = matrix_from_euler(-0.4f, 0.3f, 0.6f);
    orient(r);
    velocity({1, 2, 3});
    GuestFrame frame(ctx, 48);
    mat3_put(frame.at(0), matrix_from_euler(0, 0, 0));
    ctx.a0() = ENT, ctx.a1() = frame.at(0);
    call_addr(ctx, 0x08A6CDF0u);
    EXPECT_EQ(velocity().y, 2.0f) << "the identity leaves the cache";
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(orientation().m[k], r.m[k]);
    auto world = [&] {
        const Mat3 o = orientation();
        const Vec3 v = velocity();
        return Vec3{o.m[0] * v.x + o.m[1] * v.y + o.m[2] * v.z, o.m[3] * v.x + o.m[4] * v.y + o.m[5] * v.z,
                    o.m[6] * v.x + o.m[7] * v.y + o.m[8] * v.z};
    };
    const Vec3 before = world();
    mat3_put(frame.at(0), m);
    // The argument registers are loaded again because the earlier call may have changed them.
    ctx.a0() = ENT, ctx.a1() = frame.at(0);
    call_addr(ctx, 0x08A6CDF0u);
    const Vec3 after = world();
    EXPECT_NEAR(after.x, before.x, 1e-5f);
    EXPECT_NEAR(after.y, before.y, 1e-5f);
    EXPECT_NEAR(after.z, before.z, 1e-5f);
}

// ---- The shared conversions ---------------------------------------------------------------------
struct D3 {
    double m[9];
};
// The product Ry * Rx * Rz in row-major order, written out in double. Entry 5 is -sin(x) alone,
// which gives the pitch; entries 2 and 8 give the yaw, and entries 3 and 4 the bank.
D3 reference_matrix(double x, double y, double z) {
    const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z), sz = std::sin(z);
    return {{sx * sy * sz + cy * cz, sx * sy * cz - cy * sz, sy * cx, cx * sz, cx * cz, -sx, sx * cy * sz - sy * cz,
             sy * sz + sx * cy * cz, cx * cy}};
}

TEST(FlyerConversions, MatchADoubleReferenceAndRoundTrip) {
    std::mt19937 rng(7);
    // Pitch stays short of a quarter turn (about 1.571), where cos(x) reaches 0 and yaw and bank
    // can no longer be told apart. The fixed seed repeats the same samples on each run.
    std::uniform_real_distribution<float> pitch(-1.5f, 1.5f), angle(-3.1f, 3.1f);
    for (int i = 0; i < 200; ++i) {
        const float x = pitch(rng), y = angle(rng), z = angle(rng);
        const Mat3 m = matrix_from_euler(x, y, z);
        const D3 r = reference_matrix(x, y, z);
        for (u32 k = 0; k < 9; ++k) EXPECT_NEAR(m.m[k], r.m[k], 2e-6) << k;
        const Vec3 a = euler_from_matrix(m);
        // Matrices are compared rather than angles, because an angle may come back a full turn
        // away and still name the same rotation.
        const D3 back = reference_matrix(a.x, a.y, a.z);
        for (u32 k = 0; k < 9; ++k) EXPECT_NEAR(back.m[k], r.m[k], 2e-4) << "the angles name the same rotation";
    }
    // Straight up or down: no yaw.
    for (const float m5 : {1.0f, -1.0f}) {
        // Entries 2 and 8 are both 0, so nothing in the matrix determines a yaw, and the
        // conversion must settle on 0.
        Mat3 m{{0.6f, 0.8f, 0.0f, 0.0f, 0.0f, m5, -0.8f, 0.6f, 0.0f}};
        EXPECT_EQ(euler_from_matrix(m).y, 0.0f);
    }
    EXPECT_EQ(qatan2(0.0f, -1.0f), 2.0f * vq::QUARTER_TURN);
    EXPECT_EQ(qatan2(0.0f, 0.0f), 0.0f);
    EXPECT_EQ(qatan2(1.0f, 0.0f), vq::QUARTER_TURN);
    EXPECT_EQ(qatan2(-1.0f, 0.0f), -vq::QUARTER_TURN);
    // With a positive first argument and a negative second, the result is a full turn below
    // std::atan2: 2.678 - 6.283 = -3.605 radians, or about -2.295 quarter turns. This is the
    // source of the unreduced bank in the levelling test.
    const float q = qatan2(1.0f, -2.0f) / vq::QUARTER_TURN;
    EXPECT_GT(q, -2.5f);
    EXPECT_LT(q, -2.0f);
    EXPECT_NEAR(q, (std::atan2(1.0, -2.0) - 2.0 * 3.14159265358979) / 1.5707963267948966, 1e-5);
}

// The vector unit's words for the sequences these helpers stand for give the same numbers.
TEST(FlyerConversions, VectorUnitWordsAgreeWithTheLibrary) {
    CpuContext ctx{};
    // Element Smcr (matrix m, column c, row r) sits at 32 r + 4 m + c.
    auto s = [&](u32 m, u32 c, u32 r) -> float { return u2f(ctx.v[32 * r + 4 * m + c]); };
    auto put = [&](u32 m, u32 c, u32 r, float v) { ctx.v[32 * r + 4 * m + c] = f2u(v); };
    // vcst.s S703 = 2/pi; S700..S702 hold three angles scaled by it.
    vfpu_exec(ctx, 0xd065007cu);
    EXPECT_FLOAT_EQ(s(7, 0, 3), vq::TURNS_PER_RADIAN);
    const float ang[3] = {0.3f, -1.1f, 2.0f};
    // The unit's sine and cosine take quarter turns, not radians, so the angles are scaled before
    // being stored.
    for (u32 i = 0; i < 3; ++i) put(7, 0, i, ang[i] * vq::TURNS_PER_RADIAN);
    vfpu_exec(ctx, 0xd0139c1du);  // vcos.t C710, C700
    vfpu_exec(ctx, 0xd0129c1eu);  // vsin.t C720, C700
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_NEAR(s(7, 1, i), std::cos(ang[i]), 1e-6f);
        EXPECT_NEAR(s(7, 2, i), std::sin(ang[i]), 1e-6f);
    }
    // vasin.s S432, S431 in quarter turns.
    put(4, 3, 1, 0.5f);
    vfpu_exec(ctx, 0xd0173353u);
    EXPECT_NEAR(s(4, 3, 2), vq::asin_q(0.5f), 1e-6f);
}

}  // namespace
}  // namespace entities_flyer_flight_unit_test
