// The turned-box overlap test: the face-axis and edge-axis cases, a point-sized box, the floor
// below which a direction is passed over (the image's word), a box holding a NaN, the two
// interval comparisons as they round, and a cross-check over random box pairs against sampled
// points and bounding spheres.
#include <bit>
#include <cmath>
#include <random>

#include "game/math/entries.h"
#include "game/math/obb_overlap.h"
#include "tests/support/guest_fixture.h"

namespace math_obb_overlap_unit_test {
namespace {

constexpr u32 BOX_A = 0x09A50000u, BOX_B = BOX_A + 0x100;
constexpr float EPSILON = 1e-6f;  // stands in for the image's constant, whose value is not given

// The image's floor word, as the loaded image would hold it.
void epsilon_put(float v) { image_table_put(entry::obb_axis_epsilon.addr, {std::bit_cast<u32>(v)}); }
constexpr float H = 0.70710677f;  // cos 45°

struct V {
    float x, y, z;
};
struct Box {
    V half, centre, axis[3];
};
const Box UNIT = {{1, 1, 1}, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
Box at(Box b, V c) {
    b.centre = c;
    return b;
}
Box sized(Box b, V h) {
    b.half = h;
    return b;
}
const Box ABOUT_Z = {{1, 1, 1}, {0, 0, 0}, {{H, H, 0}, {-H, H, 0}, {0, 0, 1}}};
const Box ABOUT_X = {{1, 1, 1}, {0, 0, 0}, {{1, 0, 0}, {0, H, H}, {0, -H, H}}};

class ObbOverlapTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        epsilon_put(EPSILON);
    }
    void put(u32 at, const Box& b) {
        for (u32 w = 0; w < obb::size; w += 4) put_word(at + w, 0x7FC00000u);  // unread words hold NaN
        const V* rows[] = {&b.half, &b.centre, &b.axis[0], &b.axis[1], &b.axis[2]};
        for (u32 r = 0; r < 5; ++r) {
            put_float(at + 16 * r, rows[r]->x);
            put_float(at + 16 * r + 4, rows[r]->y);
            put_float(at + 16 * r + 8, rows[r]->z);
        }
    }
    u32 test(const Box& a, const Box& b) {
        put(BOX_A, a);
        put(BOX_B, b);
        return gcall<entry::vfpu_geom_routine_b>(ctx, BOX_A, BOX_B);
    }
};

TEST_F(ObbOverlapTest, Cases) {
    struct Case {
        const char* what;
        Box a, b;
        u32 want;
    } cases[] = {
        {"identical boxes", UNIT, UNIT, 1},
        {"faces touching 2 apart", UNIT, at(UNIT, {2, 0, 0}), 1},
        {"2.0001 apart: the first axis separates", UNIT, at(UNIT, {2.0001f, 0, 0}), 0},
        {"same axes, apart along y", UNIT, at(UNIT, {0.5f, 2.5f, 0}), 0},
        {"same axes, overlapping", UNIT, at(UNIT, {1.5f, 1.5f, 1.5f}), 1},
        {"crossed edges: only an edge axis separates", ABOUT_Z, at(ABOUT_X, {2.4f, 1.4f, 2.4f}), 0},
        {"crossed edges, closer", ABOUT_Z, at(ABOUT_X, {1.2f, 0.7f, 1.2f}), 1},
        {"a point inside", sized(at(UNIT, {0.5f, -0.5f, 0.25f}), {0, 0, 0}), ABOUT_Z, 1},
        {"a point on the face", sized(at(UNIT, {1, 0, 0}), {0, 0, 0}), UNIT, 1},
        {"a point outside", sized(at(UNIT, {1.01f, 0, 0}), {0, 0, 0}), UNIT, 0},
        {"a point outside a turned box", sized(at(UNIT, {0.9f, 0.9f, 0}), {0, 0, 0}), ABOUT_Z, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test(c.a, c.b), c.want) << c.what;
        EXPECT_EQ(test(c.b, c.a), c.want) << c.what << " (swapped)";
    }
    // Neither record is written.
    put(BOX_A, ABOUT_Z);
    put(BOX_B, ABOUT_X);
    std::vector<u32> before;
    for (u32 w = 0; w < 0x200; w += 4) before.push_back(rd32(BOX_A + w));
    gcall<entry::vfpu_geom_routine_b>(ctx, BOX_A, BOX_B);
    for (u32 w = 0; w < 0x200; w += 4) EXPECT_EQ(rd32(BOX_A + w), before[w / 4]);
}

// Each direction is judged by where the two intervals end, as the routine computes them: here
// the gap between B's start (0.93 - 0.35) and A's end (0.19 + 0.39) survives rounding, though the
// centre distance against the summed reaches rounds to touching.
TEST_F(ObbOverlapTest, IntervalEndsDecideAsTheyRound) {
    const Box a = sized(at(UNIT, {0.19f, 0, 0}), {0.39f, 1, 1}), b = sized(at(UNIT, {0.93f, 0, 0}), {0.35f, 1, 1});
    EXPECT_EQ(test(a, b), 0u);
    EXPECT_EQ(test(b, a), 0u);
}

// Any comparison with a NaN is false: a NaN neither passes a direction over nor separates along
// it, so a box holding one overlaps even a box far away.
TEST_F(ObbOverlapTest, ABoxHoldingANanOverlapsEverything) {
    const float nan = std::nanf("");
    const Box far = at(UNIT, {50, 0, 0});
    for (const Box& odd : {at(UNIT, {nan, 0, 0}), sized(UNIT, {nan, 1, 1}), Box{{1, 1, 1}, {0, 0, 0}, {{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}) {
        EXPECT_EQ(test(odd, far), 1u);
        EXPECT_EQ(test(far, odd), 1u);
    }
}

// Two long boxes whose long edges are nearly parallel (a turn of 5e-4 between them) lie side by
// side; only the product of the two long axes, of squared length about 5e-7, separates them:
// the long reach hides the gap along every face axis. The image's floor decides whether that
// direction counts: below the product's squared length it separates, above it is passed over.
TEST_F(ObbOverlapTest, TheImageFloorDecidesANearlyParallelEdgePair) {
    const float t = 5e-4f, n = 1.0f / std::sqrt(1.0f + 2.0f * t * t);
    const V b0{n, t * n, t * n};
    // B's other axes: perpendicular to b0 and close to y and z.
    const float q = 1.0f / std::sqrt(1.0f + t * t);
    const V b1{-t * q, q, 0};
    const V b2{b0.y * b1.z - b0.z * b1.y, b0.z * b1.x - b0.x * b1.z, b0.x * b1.y - b0.y * b1.x};
    const Box a{{1000, 1, 1}, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const float s = 3.0f / std::sqrt(2.0f);  // 3 apart along (0, -1, 1) / sqrt 2
    const Box b{{1000, 1, 1}, {0, -s, s}, {b0, b1, b2}};
    const float len2 = 2.0f * t * t * n * n;  // the product's squared length
    struct Case {
        float floor;
        u32 want;
    } const cases[] = {{1e-9f, 0}, {len2 * 0.5f, 0}, {len2 * 2.0f, 1}, {1e-3f, 1}};
    for (const Case& c : cases) {
        epsilon_put(c.floor);
        EXPECT_EQ(test(a, b), c.want) << "floor " << c.floor;
        EXPECT_EQ(test(b, a), c.want) << "floor " << c.floor << " (swapped)";
    }
}

// Random pairs: a point of A found inside B means overlap; boxes whose bounding spheres do not
// meet never overlap.
TEST_F(ObbOverlapTest, AgreesWithSampledPointsOverRandomPairs) {
    std::mt19937 rng(211);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), size(0.1f, 1.5f), place(-2.5f, 2.5f);
    auto random_box = [&] {
        // A rotation from a random quaternion.
        float q[4];
        float n = 0;
        do {
            n = 0;
            for (float& v : q) {
                v = unit(rng);
                n += v * v;
            }
        } while (n < 0.01f || n > 1.0f);
        const float s = 1.0f / std::sqrt(n);
        for (float& v : q) v *= s;
        const float w = q[0], x = q[1], y = q[2], z = q[3];
        Box b{};
        b.half = {size(rng), size(rng), size(rng)};
        b.centre = {place(rng), place(rng), place(rng)};
        b.axis[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
        b.axis[1] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
        b.axis[2] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
        return b;
    };
    auto inside = [](const Box& b, V p, float shrink) {
        const V d{p.x - b.centre.x, p.y - b.centre.y, p.z - b.centre.z};
        const float* h = &b.half.x;
        for (u32 i = 0; i < 3; ++i) {
            const V& a = b.axis[i];
            if (std::fabs(d.x * a.x + d.y * a.y + d.z * a.z) > h[i] * shrink) return false;
        }
        return true;
    };
    u32 overlaps = 0, apart = 0;
    constexpr int STEPS = 7;
    for (int pair = 0; pair < 300; ++pair) {
        const Box a = random_box(), b = random_box();
        const u32 got = test(a, b);
        bool shared = false;
        for (int i = 0; i <= STEPS && !shared; ++i)
            for (int j = 0; j <= STEPS && !shared; ++j)
                for (int k = 0; k <= STEPS && !shared; ++k) {
                    const float u = 2.0f * static_cast<float>(i) / STEPS - 1, v = 2.0f * static_cast<float>(j) / STEPS - 1,
                                t = 2.0f * static_cast<float>(k) / STEPS - 1;
                    const V p{a.centre.x + u * a.half.x * a.axis[0].x + v * a.half.y * a.axis[1].x + t * a.half.z * a.axis[2].x,
                              a.centre.y + u * a.half.x * a.axis[0].y + v * a.half.y * a.axis[1].y + t * a.half.z * a.axis[2].y,
                              a.centre.z + u * a.half.x * a.axis[0].z + v * a.half.y * a.axis[1].z + t * a.half.z * a.axis[2].z};
                    shared = inside(b, p, 0.999f);
                }
        const float dx = a.centre.x - b.centre.x, dy = a.centre.y - b.centre.y, dz = a.centre.z - b.centre.z;
        const float ra = std::sqrt(a.half.x * a.half.x + a.half.y * a.half.y + a.half.z * a.half.z);
        const float rb = std::sqrt(b.half.x * b.half.x + b.half.y * b.half.y + b.half.z * b.half.z);
        const bool far = std::sqrt(dx * dx + dy * dy + dz * dz) > (ra + rb) * 1.001f;
        if (shared) {
            EXPECT_EQ(got, 1u) << "pair " << pair << ": a point of A lies in B";
        }
        if (far) {
            EXPECT_EQ(got, 0u) << "pair " << pair << ": the bounding spheres do not meet";
        }
        overlaps += shared ? 1 : 0;
        apart += far ? 1 : 0;
    }
    // The sample must exercise both answers.
    EXPECT_GT(overlaps, 20u);
    EXPECT_GT(apart, 20u);
}

}  // namespace
}  // namespace math_obb_overlap_unit_test
