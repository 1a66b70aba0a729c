// The math module's kernels: frames around a direction, rotated box bounds, the point-to-box
// push, random directions in a cone (against the generator they step) and the constants.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <random>
#include "game/animation/skeletal/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/models/math_module.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace models_math_module_unit_test {

namespace {
// The slots lie 64 bytes apart and the largest thing put in one is a matrix of nine floats, 36
// bytes, so an output never runs into a neighbouring input.
constexpr u32 OUT = 0x08A00000u, IN = 0x08A00040u, MAT = 0x08A00080u, AXIS = 0x08A000C0u;
// Scales a 31-bit draw to 0..1. The top is reached: 0x7FFFFFFF rounds up to 2^31 as a float, so
// bounds built on it must be inclusive.
constexpr float TWO_POW_M31 = 4.656612873e-10f;

struct Vec {
    float x, y, z;
};
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The vector must not be zero, as the length is divided by without a test.
Vec unit(Vec v) {
    const float l = std::sqrt(dot(v, v));
    return {v.x / l, v.y / l, v.z / l};
}

// The generator stepped on the host, to count the steps a routine takes.
struct HostRng {
    // The same seeds SetUp gives the guest's generator, so a fresh HostRng starts level with it.
    u32 a = game_rng::SEED_A, b = game_rng::SEED_B;
    u32 step() {
        // The sum uses b from before this step; b takes n in only afterwards. From a = 1, b = 2: n
        // = 65536 + 0 + 2 = 65538, then a = 65538, b = 65540 and the draw is 32769. From (0, 0)
        // the state never moves.
        const u32 n = guest_sll(a, 16) + guest_sra(a, 16) + b;
        a = n;
        b += n;
        // Dropping the low bit leaves 31 bits, so the callers' cast to i32 cannot turn negative.
        return n >> 1;
    }
};

class MathModule : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        entry::math_half.set(0.5f);
        entry::math_one.set(1.0f);
        // The step-counting test repeats the range -1..1 and the disc minimum 1e-6 as literals in
        // its host loop; a change here must be made there too, or the two generators part.
        entry::cone_low.set(-1.0f);
        entry::cone_high.set(1.0f);
        entry::cone_rng_scale.set(TWO_POW_M31);
        entry::cone_disc_min.set(1.0e-6f);
        entry::cone_length_scale.set(TWO_POW_M31);
        seed(game_rng::SEED_A, game_rng::SEED_B);
    }
    void seed(u32 a, u32 b) {
        set(entry::rng_main, game_rng::a, a);
        set(entry::rng_main, game_rng::b, b);
    }
    void put(u32 at, std::initializer_list<float> v) {
        for (float f : v) put_float(at, f), at += 4;
    }
    Vec get3(u32 at) { return {rdf(at), rdf(at + 4), rdf(at + 8)}; }
    // A random rotation (rows) from a random unit quaternion.
    void random_rotation(std::mt19937& rng) {
        // Four normal draws have no preferred direction, so once normalised they give evenly
        // spread rotations.
        std::normal_distribution<float> n;
        float q[4] = {n(rng), n(rng), n(rng), n(rng)};
        const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float& c : q) c /= l;
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        // Stored by rows, row r at MAT + 12 * r. For q = (0, 0, 0.7071, 0.7071) the rows are (0,
        // -1, 0), (1, 0, 0), (0, 0, 1), a quarter turn about z.
        put(MAT, {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),   //
                  2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w),   //
                  2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)});
    }
    void cone(Vec axis, float largest, float smallest) {
        put(AXIS, {axis.x, axis.y, axis.z});
        // The float arguments go into f12 and f13 by hand, the larger angle first; gcall is given
        // only the addresses. The routine returns its output address.
        ctx.setf(12, largest);
        ctx.setf(13, smallest);
        EXPECT_EQ(gcall<entry::random_unit_vector_in_cone>(ctx, OUT, AXIS), OUT);
    }
};

// Flag 0: the box of the eight transformed corners (each corner through the matrix).
TEST_F(MathModule, TransformedBoxEqualsTheBoxOfItsCorners) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-50.0f, 50.0f), size(0.0f, 20.0f);
    for (int round = 0; round < 200; ++round) {
        random_rotation(rng);
        const float x0 = coord(rng), y0 = coord(rng), z0 = coord(rng);
        // A box is stored as a min and max pair per axis, not as two corner points.
        const float b[6] = {x0, x0 + size(rng), y0, y0 + size(rng), z0, z0 + size(rng)};
        put(IN, {b[0], b[1], b[2], b[3], b[4], b[5]});
        gcall<entry::aabb_transform>(ctx, OUT, IN, MAT, 0u);
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (u32 c = 0; c < 8; ++c) {
            // Each bit of c picks min or max on one axis: c = 5 takes b[1], b[2] and b[5], that is
            // max x, min y, max z.
            const float p[3] = {b[c & 1], b[2 + (c >> 1 & 1)], b[4 + (c >> 2 & 1)]};
            for (u32 r = 0; r < 3; ++r) {
                const float v = rdf(MAT + 12 * r) * p[0] + rdf(MAT + 12 * r + 4) * p[1] + rdf(MAT + 12 * r + 8) * p[2];
                lo[r] = std::min(lo[r], v);
                hi[r] = std::max(hi[r], v);
            }
        }
        for (u32 r = 0; r < 3; ++r) {
            ASSERT_NEAR(rdf(OUT + 8 * r), lo[r], 1e-3f) << round << " axis " << r;
            ASSERT_NEAR(rdf(OUT + 8 * r + 4), hi[r], 1e-3f) << round << " axis " << r;
        }
    }
}

// The flag keeps the input's centre; an inverted box still gets non-negative half-extents; the
// output may be the input.
TEST_F(MathModule, TransformedBoxKeepsCentreAndHandlesInvertedBoxes) {
    put(MAT, {0, -1, 0, 1, 0, 0, 0, 0, 1});  // a quarter turn about z
    put(IN, {2, 4, 10, 16, -1, 1});
    // The centre (3, 13, 0) stays put while the half-extents (1, 3, 1) turn into (3, 1, 1), giving
    // x 0..6, y 12..14 and z -1..1.
    gcall<entry::aabb_transform>(ctx, OUT, IN, MAT, 1u);
    for (auto [i, want] : {std::pair{0, 0.0f}, {1, 6.0f}, {2, 12.0f}, {3, 14.0f}, {4, -1.0f}, {5, 1.0f}})
        EXPECT_FLOAT_EQ(rdf(OUT + 4 * i), want) << i;

    // Half of max minus min is now (-1, -3, -1). Used with its sign, it would give x from -10 to
    // -16, still inverted.
    put(IN, {4, 2, 16, 10, 1, -1});  // every min above its max
    gcall<entry::aabb_transform>(ctx, IN, IN, MAT, 0u);
    // Centre (3, 13, 0) turned to (-13, 3, 0); half-extents (3, 1, 1) from |e|.
    for (auto [i, want] : {std::pair{0, -16.0f}, {1, -10.0f}, {2, 2.0f}, {3, 4.0f}, {4, -1.0f}, {5, 1.0f}})
        EXPECT_FLOAT_EQ(rdf(IN + 4 * i), want) << i;
}

TEST_F(MathModule, BasisForAxesAndTheZeroVector) {
    struct Case {
        Vec d;
        float rows[9];
    };
    // Rows are listed, but the frame's vectors are the columns: for (0, 1, 0) the third column
    // reads 0, 1, 0, the direction itself. The length 5 case must give the same frame as length 1.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{0, 0, -1}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}},
        {{0, 1, 0}, {-1, 0, 0, 0, 0, 1, 0, 1, 0}},
        {{0, -1, 0}, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        {{0, 0, 0}, {-0.0f, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0, 0, 5}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        put(IN, {c.d.x, c.d.y, c.d.z});
        gcall<entry::basis_from_direction>(ctx, OUT, IN);
        for (u32 i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(rdf(OUT + 4 * i), c.rows[i]) << c.d.x << c.d.y << c.d.z << " " << i;
    }
    // The zero vector's u is (-0, 0, 0): a negative zero, not normalised.
    put(IN, {0, 0, 0});
    gcall<entry::basis_from_direction>(ctx, OUT, IN);
    // The float comparison above treats -0 and 0 as equal, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(rdf(OUT)));
}

TEST_F(MathModule, BasisIsOrthonormalWithTheDirectionAsThirdColumn) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> c(-10.0f, 10.0f);
    for (int round = 0; round < 300; ++round) {
        const Vec d{c(rng), c(rng), c(rng)};
        put(IN, {d.x, d.y, d.z});
        gcall<entry::basis_from_direction>(ctx, OUT, IN);
        Vec col[3];
        // Column k is gathered from one float in each row, 12 bytes apart.
        for (u32 k = 0; k < 3; ++k) col[k] = {rdf(OUT + 4 * k), rdf(OUT + 12 + 4 * k), rdf(OUT + 24 + 4 * k)};
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j) ASSERT_NEAR(dot(col[i], col[j]), i == j ? 1.0f : 0.0f, 1e-5f) << round;
        const Vec n = unit(d);
        // Two unit vectors have a dot product of 1 only when they point the same way; a reversed
        // third column would give -1.
        ASSERT_NEAR(dot(col[2], n), 1.0f, 1e-5f);
    }
}

TEST_F(MathModule, PushFromPointToBox) {
    put(IN, {0, 2, 0, 2, 0, 2});
    struct Case {
        Vec p, want;
    };
    // The result is the nearest box point minus the point: for (-1, 3, 1) the nearest is (0, 2,
    // 1), so the push is (1, -1, 0). A point inside gets zero.
    for (const Case& c : {Case{{1, 1, 1}, {0, 0, 0}}, Case{{-1, 3, 1}, {1, -1, 0}}, Case{{1, 1, 5}, {0, 0, -3}}}) {
        put(AXIS, {c.p.x, c.p.y, c.p.z});
        // Filled with nines so that the expected zeros must have been written by the call.
        put(OUT, {9, 9, 9});
        gcall<entry::box_point_offset>(ctx, IN, AXIS, OUT);
        const Vec got = get3(OUT);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.z, c.want.z);
    }
}

// Smallest angle above the largest: the normalised axis, the generator untouched.
TEST_F(MathModule, ConeWithSmallestAboveLargestReturnsTheAxis) {
    cone({0, 3, 4}, 0.1f, 0.2f);
    const Vec v = get3(OUT);
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_FLOAT_EQ(v.y, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    EXPECT_EQ(get(entry::rng_main, game_rng::a), game_rng::SEED_A);
    EXPECT_EQ(get(entry::rng_main, game_rng::b), game_rng::SEED_B);
}

// Every direction lies between the two angles, has unit length, and costs three generator steps
// plus two for every rejected disc sample.
TEST_F(MathModule, ConeDirectionsLieBetweenTheAnglesAndCountTheirSteps) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> c(-1.0f, 1.0f);
    // Lives across all 400 calls and is not reseeded, so each call must leave the guest exactly
    // where the next host round begins.
    HostRng host;
    u32 rejected_total = 0;
    struct Angles {
        float largest, smallest;
    };
    // The last pair has equal angles: that is not "smallest above largest", so the generator is
    // still stepped although the cone has shrunk to the axis.
    for (const Angles ab : {Angles{0.5f, 0.0f}, Angles{1.2f, 0.9f}, Angles{3.0f, 2.0f}, Angles{0.0f, 0.0f}}) {
        for (int round = 0; round < 100; ++round) {
            const Vec axis{c(rng), c(rng), c(rng) + 0.01f};
            // Expected steps from the host generator.
            u32 steps = 1;
            // The disc pairs are taken from the first steps of a call, as the accept test depends
            // on which draws it sees. A first pair accepted means 3 steps in all, one rejection 5.
            for (;;) {
                const float x1 = -1.0f + 2.0f * (i32_to_f32((i32)host.step()) * TWO_POW_M31);
                const float x2 = -1.0f + 2.0f * (i32_to_f32((i32)host.step()) * TWO_POW_M31);
                const float d2 = x1 * x1 + x2 * x2;
                steps += 2;
                if (d2 <= 1.0f && d2 >= 1.0e-6f) break;
                ++rejected_total;
            }
            // The one step outside the disc pairs. Its value is not needed, since the comparison
            // is of generator state.
            host.step();
            cone(axis, ab.largest, ab.smallest);
            ASSERT_EQ(get(entry::rng_main, game_rng::a), host.a) << steps << " steps expected";
            ASSERT_EQ(get(entry::rng_main, game_rng::b), host.b);
            const Vec v = get3(OUT);
            ASSERT_NEAR(dot(v, v), 1.0f, 1e-4f);
            // Rounding can push the dot product just past 1, where acos gives NaN and both range
            // checks would fail.
            const float angle = std::acos(std::clamp(dot(v, unit(axis)), -1.0f, 1.0f));
            // The slack is wide because acos is steep near 1: an error of 1e-7 in the dot product
            // already shows as about 4.5e-4 radians.
            ASSERT_GE(angle, ab.smallest - 2e-3f) << round;
            ASSERT_LE(angle, ab.largest + 2e-3f) << round;
        }
    }
    EXPECT_GT(rejected_total, 0u);  // the rejection path was exercised
}

// A generator stuck at (0, 0) never yields an accepted sample: the routine stops after its
// limit with the axis and a log line instead of spinning.
TEST_F(MathModule, StuckGeneratorFallsBackToTheAxis) {
    log_capture_start();
    // Every draw is then 0, so both disc coordinates are -1 and the squared distance is 2, outside
    // the disc each time.
    seed(0, 0);
    cone({2, 0, 0}, 1.0f, 0.5f);
    const Vec v = get3(OUT);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_TRUE(log_contains("no disc sample"));
}

// The length is drawn first, between the smallest and the largest length.
TEST_F(MathModule, RandomVectorLengthLiesBetweenTheBounds) {
    for (int round = 0; round < 50; ++round) {
        HostRng host;
        // The guest's generator has moved on in earlier rounds, so the host copies its present
        // state before predicting the next draw.
        host.a = get(entry::rng_main, game_rng::a);
        host.b = get(entry::rng_main, game_rng::b);
        // A draw of one half would give 0.5 * 3 + 2 = 3.5. This must be the call's first step; any
        // draw before it would change the length.
        const float len = i32_to_f32((i32)host.step()) * TWO_POW_M31 * (5.0f - 2.0f) + 2.0f;
        put(AXIS, {0, 0, 1});
        ctx.setf(12, 0.3f);
        ctx.setf(13, 0.1f);
        ctx.setf(14, 5.0f);
        ctx.setf(15, 2.0f);
        EXPECT_EQ(gcall<entry::random_vector_in_cone>(ctx, OUT, AXIS), OUT);
        const Vec v = get3(OUT);
        ASSERT_NEAR(std::sqrt(dot(v, v)), len, 1e-4f * len);
        ASSERT_GE(len, 2.0f);
        ASSERT_LE(len, 5.0f);
    }
}

TEST_F(MathModule, StaticsWriteTheConstantsOnlyForTheConstructPair) {
    const u32 blocks[] = {entry::vec2_zero, entry::vec3_zero, entry::mat3_identity, entry::quat_identity};
    // Nine words cover the largest block, the matrix. The pattern is neither 0 nor 1.0f, so an
    // unwritten word cannot pass for a constant.
    auto scribble = [&] {
        for (u32 b : blocks)
            for (u32 i = 0; i < 9; ++i) put_word(b + 4 * i, 0xDDDDDDDDu);
    };
    scribble();
    // Each of these two calls has one half of the pair right and the other wrong, so neither may
    // write.
    gcall<entry::math_constants_init>(ctx, 0u, GUEST_STATICS_PRIORITY);
    gcall<entry::math_constants_init>(ctx, 1u, 0u);
    EXPECT_EQ(rd32(entry::mat3_identity), 0xDDDDDDDDu);
    scribble();
    gcall<entry::math_statics>(ctx);
    EXPECT_EQ(rd32(entry::vec2_zero), 0u);
    EXPECT_EQ(rd32(entry::vec2_zero + 4), 0u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rd32(entry::vec3_zero + 4 * i), 0u);
    // Elements 0, 4 and 8 are the diagonal of the nine floats.
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(entry::mat3_identity + 4 * i), i % 4 == 0 ? 1.0f : 0.0f) << i;
    // The quaternion keeps its scalar part last, so the identity is (0, 0, 0, 1).
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(entry::quat_identity + 4 * i), i == 3 ? 1.0f : 0.0f) << i;
}
}  // namespace

}  // namespace models_math_module_unit_test
