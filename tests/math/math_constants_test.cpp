// The shared constant vectors written at start-up and the small float kernels of their file.
#include <gtest/gtest.h>
#include <cmath>
#include <initializer_list>
#include <limits>
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace math_math_constants_test {

namespace {
// Checks guest float routines by writing their inputs at fixed guest addresses, calling them and
// reading back the output words or the float result in ctx. SetUp() supplies the limits and scales
// that the routines read from guest memory, and some tests change one afterwards to show that it
// is really used. vec() and expect_vec() carry float lists to and from guest memory. Sentinel
// values placed before a call reveal words or results that the call did not write.
constexpr u32 A = 0x08A00000u, B = 0x08A00020u, P = 0x08A00040u, OUT = 0x08A00060u;
constexpr float PI = 3.14159265f;

class MathConstTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        entry::mathconst_unit.set(1.0f);
        entry::segment_clamp_hi.set(1.0f);
        entry::segment_clamp_hi4.set(1.0f);
        put_words(entry::vec3_zero, {0, 0, 0});
        entry::axis_angle_near_limit.set(1.0e-6f);
        entry::axis_angle_fallback_y.set(1.0f);
        entry::axis_angle_wrap_above.set(PI);
        entry::axis_angle_wrap_by.set(2.0f * PI);
        entry::from_to_opposite_dot.set(-1.0f);
        entry::from_to_axis_pick.set(0.9f);
        entry::from_to_w_bias.set(1.0f);
    }
    // Writes as many floats as the list holds, so three-float inputs leave the fourth word as it
    // was.
    void vec(u32 at, std::initializer_list<float> v) {
        for (float f : v) put_float(at, f), at += 4;
    }
    void expect_vec(u32 at, std::initializer_list<float> v, float tol = 1e-6f) {
        for (float f : v) {
            EXPECT_NEAR(rdf(at), f, tol) << std::hex << at;
            at += 4;
        }
    }
};

TEST_F(MathConstTest, StaticInitWritesTheTableAndLeavesUnsetWords) {
    // The pattern covers the whole range first. A word the initialiser skips still shows it, and
    // the rows below expect it there as X.
    for (u32 a = entry::mathconst_zero4_a; a < entry::rng_second + 8; a += 4) put_word(a, 0xDDDDDDDDu);
    gcall<entry::mathconst_static_init_call>(ctx);
    // The bit pattern of 1.0f; the rows compare raw words, not floats.
    const u32 u = 0x3F800000u, X = 0xDDDDDDDDu;
    struct Row {
        u32 at;
        u32 w[4];
    };
    const Row rows[] = {
        {entry::mathconst_zero4_a, {0, 0, 0, 0}}, {entry::mathconst_zero1, {0, X, X, X}},
        {entry::mathconst_zero3_a, {0, 0, 0, X}}, {entry::mathconst_zero4_b, {0, 0, 0, 0}},
        {entry::mathconst_unit_w, {0, 0, 0, u}},  {entry::mathconst_unit_x, {u, 0, 0, X}},
        {entry::mathconst_unit_y, {0, u, 0, X}},  {entry::mathconst_unit_z, {0, 0, u, X}},
        {entry::mathconst_identity, {u, 0, 0, 0}}, {entry::mathconst_identity + 16, {0, u, 0, 0}},
        {entry::mathconst_identity + 32, {0, 0, u, 0}}, {entry::mathconst_identity + 48, {0, 0, 0, u}},
        {entry::rng_main, {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0}},
    };
    for (const Row& r : rows)
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(r.at + 4 * i), r.w[i]) << std::hex << r.at << "+" << 4 * i;
}

// The finaliser wrapper calls the multi-hit file's initialiser with the finalise argument: it
// must leave the colours as they are, where the initialiser wrapper fills them.
TEST_F(MathConstTest, FinaliserWrapperCallsThePrecedingFilesRoutine) {
    entry::multihit_colour_scale.set(1.0f / 255.0f);
    // The finaliser has to run against this pattern before the initialiser does, since the
    // initialiser overwrites all it is checked for.
    guest_fill(entry::multihit_colours, 0x5A, 48);
    gcall<entry::idrecfile_static_fini_call>(ctx);
    for (u32 i = 0; i < 48; ++i) ASSERT_EQ(rd8(entry::multihit_colours + i), 0x5Au) << i;
    gcall<entry::multihit_static_init_call>(ctx);
    // The first colour value is 80 scaled by 1/255, about 0.314. Offset 44 is the last of the
    // twelve floats.
    EXPECT_FLOAT_EQ(rdf(entry::multihit_colours), 80.0f / 255.0f);
    EXPECT_FLOAT_EQ(rdf(entry::multihit_colours + 44), 1.0f);
}

TEST_F(MathConstTest, ClosestPointOnASegment) {
    struct Case {
        const char* what;
        std::initializer_list<float> a, b, p, want;
    };
    // The parameter is (P-A)·(B-A) / |B-A|², held between 0 and 1. "middle" gives 30/100 = 0.3,
    // "diagonal" 4/8 = 0.5, and "beyond B" 18/4 = 4.5, which is cut to 1. A segment of length 0
    // must give its own point in spite of the zero divisor.
    const Case cases[] = {
        {"middle", {0, 0, 0}, {10, 0, 0}, {3, 5, -2}, {3, 0, 0}},
        {"before A", {1, 1, 1}, {2, 1, 1}, {-5, 0, 0}, {1, 1, 1}},
        {"beyond B", {0, 0, 0}, {0, 2, 0}, {0, 9, 0}, {0, 2, 0}},
        {"point segment", {4, 5, 6}, {4, 5, 6}, {0, 0, 0}, {4, 5, 6}},
        {"diagonal", {0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vec(A, c.a), vec(B, c.b), vec(P, c.p);
        put_float(OUT + 12, 99.0f);
        gcall<entry::segment_closest_point>(ctx, A, B, P, OUT);
        expect_vec(OUT, c.want);
        EXPECT_EQ(rdf(OUT + 12), 99.0f);  // three floats only
    }
    // The upper clamp comes from the image.
    entry::segment_clamp_hi.set(0.5f);
    // The raw parameter is 36/16 = 2.25; cut to 0.5 it lands at x = 2 rather than at B.
    vec(A, {0, 0, 0}), vec(B, {4, 0, 0}), vec(P, {9, 0, 0});
    gcall<entry::segment_closest_point>(ctx, A, B, P, OUT);
    expect_vec(OUT, {2, 0, 0});
}

TEST_F(MathConstTest, ClosestPointFourFloatForm) {
    // w takes no part in the parameter; the w lane receives A.w + B.w.
    vec(A, {0, 0, 0, 3}), vec(B, {10, 0, 0, 4}), vec(P, {7, 1, 0, 1000});
    // x, y and z give 70/100 = 0.7. The 1000 in P.w would change that if it counted.
    gcall<entry::segment_closest_point4>(ctx, A, B, P, OUT);
    expect_vec(OUT, {7, 0, 0, 7});
    entry::segment_clamp_hi4.set(0.25f);
    gcall<entry::segment_closest_point4>(ctx, A, B, P, OUT);
    // The parameter is now 0.25, yet w is still 3 + 4 = 7, so that lane is a plain sum and not
    // interpolated.
    expect_vec(OUT, {2.5f, 0, 0, 7});
}

TEST_F(MathConstTest, NearEqualNeedsEveryDifferenceBelowTheTolerance) {
    constexpr u32 M = 0x08A01000u, N = 0x08A01100u;
    for (u32 i = 0; i < 9; ++i) put_float(M + 4 * i, (float)i), put_float(N + 4 * i, (float)i);
    auto near = [&](float e) { return gcall<entry::mat3_near_equal>(ctx, M, N, e); };
    EXPECT_EQ(near(0.001f), 1u);
    EXPECT_EQ(near(0.0f), 0u);  // equal but not below zero
    put_float(N + 32, 8.5f);    // the last pair counts too
    EXPECT_EQ(near(0.4f), 0u);
    EXPECT_EQ(near(0.6f), 1u);
    put_float(N, std::numeric_limits<float>::quiet_NaN());
    // A comparison with NaN is false, so no tolerance, however large, makes the matrices near.
    EXPECT_EQ(near(100.0f), 0u);
}

TEST_F(MathConstTest, QuaternionToAxisAndAngle) {
    const float s = std::sin(0.25f), c = std::cos(0.25f);  // a half-angle of 0.25 about z
    vec(A, {0, 0, 2 * s, c});  // axis length is normalised away
    // The angle comes back in float register 0. A value of -1 beforehand keeps an old result from
    // passing for a new one.
    ctx.setf(0, -1.0f);
    gcall<entry::quat_to_axis_angle>(ctx, A, OUT);
    EXPECT_NEAR(ctx.getf(0), 0.5f, 1e-5f);
    expect_vec(OUT, {0, 0, 1});

    // Angles beyond the wrap limit come back reduced.
    vec(A, {1, 0, 0, -0.5f});  // 2 acos(-0.5) = 4/3 pi
    gcall<entry::quat_to_axis_angle>(ctx, A, OUT);
    // 4/3 pi is above the wrap limit of pi, so 2 pi is taken off, leaving about -2.094.
    EXPECT_NEAR(ctx.getf(0), 4.0f / 3.0f * PI - 2.0f * PI, 1e-5f);
    // w outside [-1, 1] is clamped.
    vec(A, {0, 1, 0, 1.5f});
    gcall<entry::quat_to_axis_angle>(ctx, A, OUT);
    // A w of 1.5 is treated as 1, whose arc cosine is 0; unclamped, it would have no arc cosine.
    EXPECT_NEAR(ctx.getf(0), 0.0f, 1e-6f);

    // An axis at the reference gives the fallback axis and angle 0.
    vec(A, {0, 0, 0, 1});
    ctx.setf(0, -1.0f);
    gcall<entry::quat_to_axis_angle>(ctx, A, OUT);
    EXPECT_EQ(ctx.getf(0), 0.0f);
    // A zero vector has no direction to normalise, so the result is the y axis set up in SetUp().
    expect_vec(OUT, {0, 1, 0});
}

TEST_F(MathConstTest, RotationBetweenTwoDirections) {
    struct Case {
        const char* what;
        std::initializer_list<float> u, v, q;
    };
    const float h = std::sqrt(0.5f);
    // Quarter turn: the half-angle is 45 degrees, so z and w are both sqrt(0.5). For opposite
    // directions the cross product is zero and an axis must be picked; the two cases lie on either
    // side of the 0.9 limit on y. Signs matter here, although q and -q are the same rotation.
    const Case cases[] = {
        {"same direction", {1, 0, 0}, {1, 0, 0}, {0, 0, 0, 1}},
        {"x to y", {1, 0, 0}, {0, 1, 0}, {0, 0, h, h}},
        {"opposite, small y", {1, 0, 0}, {-1, 0, 0}, {0, 0, -1, 0}},
        {"opposite, large y", {0, 1, 0}, {0, -1, 0}, {-1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vec(B, c.u), vec(P, c.v);
        // The output address comes first here, unlike in the other routines of this file.
        gcall<entry::quat_from_to>(ctx, OUT, B, P);
        expect_vec(OUT, c.q, 1e-6f);
    }
}
}  // namespace

}  // namespace math_math_constants_test
