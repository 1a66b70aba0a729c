// Oriented box tests and the vector spline.
#include <gtest/gtest.h>
#include <random>
#include "game/models/entries.h"
#include "tests/math/geometry_fixture.h"

namespace math_oriented_box_unit_test {
namespace {

using namespace geo_test;

namespace {
constexpr u32 BOX = SCRATCH, PT = SCRATCH + 0x40, OUT = SCRATCH + 0x50, QUAT = SCRATCH + 0x60;
constexpr u32 A = SCRATCH + 0x80, B = SCRATCH + 0xA0, REL = SCRATCH + 0x100, EXT = SCRATCH + 0x140;
constexpr float S45 = 0.70710678f;

class OrientedBoxTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        for (auto* v : {&entry::obb_contains_identity_w, &entry::obb_closest_identity_w, &entry::obb_axis_scale,
                        &entry::obb_rotated_identity_w})
            v->set(1.0f);
        for (auto* v : {&entry::obb_contains_half, &entry::obb_closest_half, &entry::obb_rotated_half}) v->set(0.5f);
    }
    void obox(const MinMaxBox& b, float qx, float qy, float qz, float qw) {
        box_put(BOX, b);
        floats(BOX + 24, {qx, qy, qz, qw});
    }
    u32 contains(Vec3 p) { return gcall<entry::box_contains_point>(ctx, BOX, vec(PT, p)); }
};

const MinMaxBox LONG_X{{-2, -1, -0.5f}, {2, 1, 0.5f}};

TEST_F(OrientedBoxTest, ContainsPointPlainAndRotated) {
    struct Case {
        const char* what;
        float qy, qw;
        Vec3 p;
        u32 want;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"on a face, unrotated", 0, 1, {2, 0, 0}, 1},
        {"beyond the face", 0, 1, {2.01f, 0, 0}, 0},
        {"NaN coordinate", 0, 1, {nan, 0, 0}, 0},
        {"quarter turn about y: the long side now runs along z", S45, S45, {0, 0, 1.5f}, 1},
        {"quarter turn: the old x extent is gone", S45, S45, {1.5f, 0, 0}, 0},
        {"NaN coordinate, rotated", S45, S45, {0, nan, 0}, 0},
    };
    for (const Case& c : cases) {
        obox(LONG_X, 0, c.qy, 0, c.qw);
        EXPECT_EQ(contains(c.p), c.want) << c.what;
    }
}

TEST_F(OrientedBoxTest, ClosestOffsetIsTheWorldVectorToTheBox) {
    struct Case {
        const char* what;
        float qy, qw;
        Vec3 p, want;
    };
    const Case cases[] = {
        {"inside", 0, 1, {1, 0, 0}, {0, 0, 0}},
        {"beside, unrotated", 0, 1, {3, 2, 0}, {-1, -1, 0}},
        {"inside, rotated", S45, S45, {0, 0, 1.9f}, {0, 0, 0}},
        {"beyond the rotated long side", S45, S45, {0, 0, 3}, {0, 0, -1}},
        {"beside the rotated short side", S45, S45, {1, 0, 0}, {-0.5f, 0, 0}},
    };
    for (const Case& c : cases) {
        obox(LONG_X, 0, c.qy, 0, c.qw);
        gcall<entry::box_closest_offset>(ctx, BOX, vec(PT, c.p), OUT);
        for (u32 k = 0; k < 3; ++k) EXPECT_NEAR(rdf(OUT + 4 * k), c.want[k], 1e-5) << c.what << " axis " << k;
    }
}

TEST_F(OrientedBoxTest, SeparatingAxesTouchingAndCrossAxes) {
    // Identical axes: separation along x exactly at the sum of the half extents overlaps.
    auto sat = [&](Vec3 t, Vec3 b0, Vec3 b1, Vec3 b2, Vec3 e2) {
        vec(REL, t), vec(REL + 12, b0), vec(REL + 24, b1), vec(REL + 36, b2), vec(REL + 48, e2);
        return gcall<entry::obb_overlap_sat>(ctx, vec(EXT, {1, 1, 1}), REL);
    };
    EXPECT_EQ(sat({3, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 1, 1}), 1u);
    EXPECT_EQ(sat({3.001f, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 1, 1}), 0u);
    // Two thin rods crossing at right angles, offset along the axis of neither: only a cross
    // product of their axes separates them.
    const float h = S45;
    EXPECT_EQ(sat({0, 0, 0}, {h, h, 0}, {-h, h, 0}, {0, 0, 1}, {5, 0.1f, 0.1f}), 1u);
    vec(EXT, {5, 0.1f, 0.1f});
    vec(REL, {0, 0, 1}), vec(REL + 12, {0, 1, 0}), vec(REL + 24, {-1, 0, 0}), vec(REL + 36, {0, 0, 1}),
        vec(REL + 48, {5, 0.1f, 0.1f});
    EXPECT_EQ(gcall<entry::obb_overlap_sat>(ctx, EXT, REL), 0u);
    vec(REL, {0, 0, 0.15f});
    EXPECT_EQ(gcall<entry::obb_overlap_sat>(ctx, EXT, REL), 1u);
}

TEST_F(OrientedBoxTest, RotatedBoxOverlapAgreesWithSampledPoints) {
    // Unrotated boxes that share a face overlap.
    floats(QUAT, {0, 0, 0, 1});
    box_put(A, {{0, 0, 0}, {1, 1, 1}});
    box_put(B, {{1, 0, 0}, {2, 1, 1}});
    EXPECT_EQ(gcall<entry::box_overlaps_rotated_box>(ctx, QUAT, A, B), 1u);
    box_put(B, {{1.01f, 0, 0}, {2, 1, 1}});
    EXPECT_EQ(gcall<entry::box_overlaps_rotated_box>(ctx, QUAT, A, B), 0u);

    // Random rotated boxes: a sampled point of rotated A inside B proves overlap; boxes far
    // apart must be separated.
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-1, 1), pos(-3, 3), size(0.2f, 1.5f);
    int overlaps = 0, separated = 0;
    for (int i = 0; i < 400; ++i) {
        float q[4] = {u(rng), u(rng), u(rng), u(rng)};
        const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float& x : q) x /= l;
        floats(QUAT, {q[0], q[1], q[2], q[3]});
        const Vec3 ca{pos(rng), pos(rng), pos(rng)}, cb{pos(rng), pos(rng), pos(rng)};
        const Vec3 ha{size(rng), size(rng), size(rng)}, hb{size(rng), size(rng), size(rng)};
        const MinMaxBox a{{ca.x - ha.x, ca.y - ha.y, ca.z - ha.z}, {ca.x + ha.x, ca.y + ha.y, ca.z + ha.z}};
        const MinMaxBox b{{cb.x - hb.x, cb.y - hb.y, cb.z - hb.z}, {cb.x + hb.x, cb.y + hb.y, cb.z + hb.z}};
        box_put(A, a), box_put(B, b);
        const u32 got = gcall<entry::box_overlaps_rotated_box>(ctx, QUAT, A, B);
        (got ? overlaps : separated)++;
        const Vec3 dc = ca - cb;
        if (std::sqrt(dot3(dc, dc)) > std::sqrt(dot3(ha, ha)) + std::sqrt(dot3(hb, hb))) {
            EXPECT_EQ(got, 0u) << i;
        }
        // Points of A in its own frame, turned by q about its centre, as the box tests do it.
        obox(a, q[0], q[1], q[2], q[3]);
        for (int s = 0; s < 200 && got == 0; ++s) {
            const Vec3 p{cb.x + u(rng) * hb.x, cb.y + u(rng) * hb.y, cb.z + u(rng) * hb.z};
            ASSERT_EQ(contains(p), 0u) << "a point of B inside rotated A, yet reported separate: " << i;
        }
    }
    EXPECT_GT(overlaps, 20);
    EXPECT_GT(separated, 20);
}

// ---- Vector spline ------------------------------------------------------------------------------
class SplineTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        // Catmull-Rom coefficients in the rows with no straight neighbour.
        entry::spline_k1.set(1.0f);
        entry::spline_k.set(0.5f);
        entry::spline_ka.set(5.0f);
        entry::spline_kd.set(4.0f);
        entry::spline_kf.set(3.0f);
        entry::spline_kb.set(2.0f);
        entry::spline_kc.set(3.0f);
        entry::spline_ke.set(1.0f);
        vec(P[0], {0, 0, 0}), vec(P[1], {1, 2, 0}), vec(P[2], {3, 2, 1}), vec(P[3], {4, 0, 1});
    }
    Vec3 eval(float u, u32 prev, u32 here, u32 next) {
        gcall<entry::spline_eval_vec3>(ctx, P[0], P[1], P[2], P[3], u, prev, here, next, OUT);
        return vec3_at(OUT);
    }
    static constexpr u32 P[4] = {SCRATCH, SCRATCH + 0x10, SCRATCH + 0x20, SCRATCH + 0x30};
};

TEST_F(SplineTest, EndsStraightSegmentsAndFlags) {
    for (u32 f = 0; f < 4; ++f) {
        const Vec3 v = eval(0.0f, f & 1, 0, f >> 1);
        EXPECT_EQ(v.x, 1.0f) << f;
        EXPECT_EQ(v.y, 2.0f) << f;
        EXPECT_EQ(v.z, 0.0f) << f;
    }
    const Vec3 end = eval(1.0f, 0, 0, 0);
    EXPECT_NEAR(end.x, 3.0f, 1e-6);
    EXPECT_NEAR(end.z, 1.0f, 1e-6);
    for (u32 f = 0; f < 4; ++f) {
        const Vec3 s = eval(0.25f, f & 1, 0x1, f >> 1);
        EXPECT_FLOAT_EQ(s.x, 1.5f) << "straight whatever the neighbours";
        EXPECT_FLOAT_EQ(s.z, 0.25f);
    }
    const Vec3 c = eval(0.25f, 0, 0x100, 0);
    EXPECT_NE(c.x, 1.5f) << "a flag of 0x100 counts as clear";
    // A straight span before it makes the curve start out in the direction from p0 to p1.
    const Vec3 lead = eval(1e-3f, 1, 0, 0) - Vec3{1, 2, 0};
    EXPECT_NEAR(lead.y / lead.x, 2.0f, 1e-2);
    EXPECT_NEAR(lead.z, 0.0f, 1e-5);
}
}  // namespace

}  // namespace
}  // namespace math_oriented_box_unit_test
