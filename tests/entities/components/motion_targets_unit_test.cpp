// The base's motion targets: the rotation blend against a double-precision reference, the turn
// toward the reference rotation, the approach, and the two settle tests by flag bit.
#include <gtest/gtest.h>
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/components/motion_targets.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace entities_components_motion_targets_unit_test {
namespace {

constexpr u32 S = 0x09500000u;
constexpr u32 COMP_T = S + 0x100, ENT_T = S + 0x400, FN_C = S + 0x1000, FN_E = S + 0x2000;
constexpr u32 ENT = S + 0x4000, POS = S + 0x5000, ROT = S + 0x5010;
constexpr u32 MODEL_AT = 0x200, ID_AT = 0x300;
u32 g_follows = 0;

struct DQ {
    double x, y, z, w;
};
// The reference blend: spherical between the two (the shorter way), normalised.
DQ slerp_ref(DQ a, DQ b, double t) {
    double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0) b = {-b.x, -b.y, -b.z, -b.w}, d = -d;
    double wa = 1 - t, wb = t;
    if (d < 0.9995) {
        const double th = std::acos(d), s = std::sin(th);
        wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
    }
    DQ q{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}
DQ axis_angle(double ax, double ay, double az, double rad) {
    const double s = std::sin(rad / 2);
    return {ax * s, ay * s, az * s, std::cos(rad / 2)};
}
// Rows of the rotation the unit quaternion stands for.
void ref_matrix(DQ q, double m[9]) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
                         2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                         2 * (x * z - y * w),     2 * (y * z + x * w), 1 - 2 * (x * x + y * y)};
    for (int i = 0; i < 9; ++i) m[i] = r[i];
}

class MotionTargetsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_follows = 0;
        guest_fill(S, 0, 0x8000);
        for (u32 slot = 0; slot < 0x80; slot += 4) {
            put_word(COMP_T + slot, FN_C + slot);
            register_double(FN_C + slot, [](CpuContext& c, u32 e) { c.v0() = e - FN_C == 64 ? g_follows : 0u; });
        }
        for (u32 slot = 0; slot < 0x180; slot += 4) {
            put_word(ENT_T + slot, FN_E + slot);
            register_double(FN_E + slot, [](CpuContext& c, u32 e) {
                const u32 slot = e - FN_E;
                c.v0() = slot == 316 ? POS : slot == 312 ? ROT : 0u;
            });
        }
        put_word(ENT_T - 12, MODEL_AT);
        put_word(ENT_T - 16, ID_AT);
        set(ENT, oroot::vtable, ENT_T);
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_float(entry::quat_unit.addr, 1.0f);
        put_float(entry::quat_half.addr, 0.5f);
        // The image's constants of these routines (values of the test's choosing).
        entry::component_blend_linear_above.set(0.9995f);
        entry::component_pose_full.set(1.0f), entry::component_pose_slack.set(0.001f);
        entry::component_reach_full.set(1.0f), entry::component_reach_slack.set(0.001f);
        entry::component_turn_rate_reference.set(1.0f);
        entry::component_settle_radius.set(0.5f);
        entry::component_settle_frame_bound.set(0.0f);
        entry::component_approach_slow_within.set(1.0f), entry::component_approach_slow_offset.set(0.5f);
        const u32 holder = gcall<entry::cxx_operator_new>(ctx, compholder::size);
        gcall<entry::component_holder_init>(ctx, holder, ENT);
        set(ENT, controllable::components, holder);
        comp = gcall<entry::cxx_operator_new>(ctx, acomp::size);
        gcall<entry::component_base_init>(ctx, comp, holder, 5u);
        set(comp, acomp::vtable, COMP_T);
    }
    void put_reference(DQ q) {
        put_words(comp + acomp::reference_rotation, {f2u(float(q.x)), f2u(float(q.y)), f2u(float(q.z)), f2u(float(q.w))});
    }
    u32 comp = 0;
};

TEST_F(MotionTargetsTest, TheBlendFollowsTheSphericalReference) {
    struct Case {
        DQ a, b;
        double t;
    };
    const Case cases[] = {
        {axis_angle(0, 1, 0, 0.0), axis_angle(0, 1, 0, 1.5), 0.25},
        {axis_angle(1, 0, 0, 0.3), axis_angle(0, 0, 1, 2.0), 0.5},
        {axis_angle(0, 1, 0, 0.2), axis_angle(0, 1, 0, 0.2 + 0.01), 0.5},  // close: the linear weights
        {axis_angle(0, 1, 0, 0.5), axis_angle(0, 1, 0, 5.5), 0.7},         // the other side: the short way
    };
    for (const Case& c : cases) {
        const DQ want = slerp_ref(c.a, c.b, c.t);
        const Quat got = component_blend(Quat{float(c.a.x), float(c.a.y), float(c.a.z), float(c.a.w)},
                                         Quat{float(c.b.x), float(c.b.y), float(c.b.z), float(c.b.w)}, float(c.t));
        const double sign = (got.w * want.w + got.y * want.y + got.x * want.x + got.z * want.z) < 0 ? -1 : 1;
        EXPECT_NEAR(got.x, sign * want.x, 2e-5);
        EXPECT_NEAR(got.y, sign * want.y, 2e-5);
        EXPECT_NEAR(got.z, sign * want.z, 2e-5);
        EXPECT_NEAR(got.w, sign * want.w, 2e-5);
    }
    // q with -q: the linear weights, the second negated, give q back.
    const Quat q{0.0f, 0.6f, 0.0f, 0.8f}, r = component_blend(q, Quat{-q.x, -q.y, -q.z, -q.w}, 0.5f);
    EXPECT_NEAR(r.y, 0.6f, 1e-6);
    EXPECT_NEAR(r.w, 0.8f, 1e-6);
}

// Turning toward the reference: half way in one frame, the matrix of the blend; a full step
// reaches it and marks the component turned.
TEST_F(MotionTargetsTest, TheRotationTargetTurnsTowardTheReference) {
    const DQ ref = axis_angle(0, 1, 0, 1.2);
    put_reference(ref);
    const u32 out = S + 0x6000;
    put_float(out, 42.0f);
    set(comp, acomp::flags, get(comp, acomp::flags) & ~0x10000u);
    gcall<entry::component_anim_rotation>(ctx, comp, out);
    EXPECT_EQ(rdf(out), 42.0f) << "without bit 16 nothing is written";
    set(comp, acomp::flags, (get(comp, acomp::flags) | 0x10000u) & ~(acomp::TURNED | 0x100000u));
    entry::game_delta.set(0.5f);
    gcall<entry::component_anim_rotation>(ctx, comp, out);
    double m[9];
    ref_matrix(slerp_ref({0, 0, 0, 1}, ref, 0.5), m);
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(out + 4 * i), m[i], 2e-5) << i;
    EXPECT_EQ(get(comp, acomp::flags) & acomp::TURNED, 0u);
    entry::game_delta.set(1.0f);
    gcall<entry::component_anim_rotation>(ctx, comp, out);
    ref_matrix(ref, m);
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(out + 4 * i), m[i], 2e-5) << i;
    EXPECT_NE(get(comp, acomp::flags) & acomp::TURNED, 0u);
}

// The settle tests by flag bit, the entity far from the reference in place and turn.
TEST_F(MotionTargetsTest, TheSettleTestsAnswerByFlagBit) {
    put_reference(axis_angle(0, 1, 0, 2.0));
    put_words(POS, {f2u(3.0f), f2u(0.0f), f2u(0.0f)});
    struct Case {
        u32 set_bits, follows;
        u32 done, near;
    };
    const Case cases[] = {
        {0x10000, 1, 0, 0},           // turning toward a reference not reached: not done
        {0x10000 | 0x2000, 1, 1, 0},  // bit 13: the turn is not compared
        {0x20, 0, 1, 1},              // bit 5: finished
        {0x1000, 0, 0, 1},            // bit 12: follows the clip, settled in place
        {0x200, 1, 1, 0},             // bit 9 without a model: nothing to wait for
    };
    for (const Case& c : cases) {
        set(comp, acomp::flags, c.set_bits);
        g_follows = c.follows;
        EXPECT_EQ(gcall<entry::component_base_is_done>(ctx, comp), c.done) << std::hex << c.set_bits;
        EXPECT_EQ(gcall<entry::component_near_reference>(ctx, comp, 0u), c.near) << std::hex << c.set_bits;
    }
    // Inside the radius (the height not counted) it is near.
    set(comp, acomp::flags, 0u);
    put_words(POS, {f2u(0.3f), f2u(50.0f), f2u(0.0f)});
    EXPECT_EQ(gcall<entry::component_near_reference>(ctx, comp, 0u), 1u);
}

// The approach: along the way to the reference at the approach speed, slowed inside the bound,
// nothing at the reference itself.
TEST_F(MotionTargetsTest, TheApproachSlowsNearTheReference) {
    set(comp, acomp::approach_speed, 2.0f);
    const u32 out = S + 0x6000;
    struct Case {
        float x;
    };
    for (const Case& c : {Case{-4.0f}, Case{-1.0f}, Case{-0.5f}, Case{0.0f}}) {
        put_words(POS, {f2u(c.x), f2u(9.0f), f2u(0.0f)});
        gcall<entry::component_move_vector>(ctx, comp, out);
        const float len = std::fabs(c.x);
        const float k = len + 0.5f;
        const float speed = len < 1.0f ? 2.0f * k * k : 2.0f;
        EXPECT_FLOAT_EQ(rdf(out), c.x == 0.0f ? 0.0f : speed) << c.x;
        EXPECT_EQ(rdf(out + 4), 0.0f);
    }
}

}  // namespace
}  // namespace entities_components_motion_targets_unit_test
