// Baked lighting sample points and dynamic light sums: the nearest-six search against a brute
// force over a real implicit tree, the blend, the fallback and its hook, empty and too-small
// trees, the dynamic falloff and the evaluation clamp.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/image_table.h"

namespace render_lighting_light_samples_unit_test {

namespace {
constexpr u32 RECORDS = 0x09100000u;
constexpr u32 M = 0x09080000u, POS = 0x09080100u, OUT = 0x09080200u, NORMAL = 0x09080300u;
constexpr u32 HOOK = 0x09081000u;
// Our sampling constants, as the start-up writes them.
constexpr float FALLBACK = 0.25f, EPS = 0.01f, NUM = 1.0f, UNIT = 2.0f, S0 = 0.5f, S1 = 0.25f, MAX = 1.5f;

using Mat = std::array<float, 12>;
struct Point {
    float x, y, z;
    std::array<u8, 12> v;
};

class LightSamples : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        // The sampling's constants are ours, from the start-up.
        for (const auto& [k, v] : {std::pair{entry::lighting_fallback_value, FALLBACK}, {entry::lighting_blend_epsilon, EPS},
                                   {entry::lighting_blend_numerator, NUM}, {entry::lighting_falloff_unit, UNIT},
                                   {entry::lighting_dynamic_scale_ambient, S0}, {entry::lighting_dynamic_scale_direction, S1},
                                   {entry::lighting_evaluate_max, MAX}})
            EXPECT_EQ(k.get(), v);
        tree = entry::light_sample_tree;
        gcall<entry::light_samples_init>(ctx, tree);
        for (u32 k = 0; k < 12; ++k) {
            wrf(tree + lstree::OFFSETS + 4 * k, 0.1f * (float)k - 0.3f);
            wrf(tree + lstree::SCALES + 4 * k, 0.01f + 0.002f * (float)k);
        }
    }
    // Writes the points as an implicit tree of `count` records (record 0 unused).
    void put_records(const std::vector<Point>& recs) {
        set(tree, lstree::count, (i32)recs.size());
        set(tree, lstree::records, RECORDS);
        for (size_t i = 0; i < recs.size(); ++i) {
            const u32 r = RECORDS + 24u * (u32)i;
            wrf(r, recs[i].x);
            wrf(r + 4, recs[i].y);
            wrf(r + 8, recs[i].z);
            for (u32 k = 0; k < 12; ++k) wr8(r + 12 + k, recs[i].v[k]);
        }
    }
    // Builds a balanced tree over 2^d - 1 points: the median along the node's axis splits the rest.
    void build(std::vector<Point> pts, u32 b, u32 depth, std::vector<Point>& recs) {
        if (pts.empty()) return;
        const u32 axis = depth % 3;
        auto coord = [axis](const Point& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
        std::sort(pts.begin(), pts.end(), [&](const Point& a, const Point& c) { return coord(a) < coord(c); });
        const size_t mid = pts.size() / 2;
        Point node = pts[mid];
        node.y = u2f((f2u(node.y) & ~3u) | axis);
        recs[b] = node;
        build(std::vector<Point>(pts.begin(), pts.begin() + (std::ptrdiff_t)mid), 2 * b, depth + 1, recs);
        build(std::vector<Point>(pts.begin() + (std::ptrdiff_t)mid + 1, pts.end()), 2 * b + 1, depth + 1, recs);
    }
    Mat value_of(const Point& p) const {
        Mat m{};
        for (u32 k = 0; k < 12; ++k)
            m[k] = rdf(tree + lstree::SCALES + 4 * k) * (float)p.v[k] + rdf(tree + lstree::OFFSETS + 4 * k);
        return m;
    }
    // The blend of the six nearest records, by brute force.
    Mat expected(const std::vector<Point>& recs, float x, float y, float z) const {
        std::vector<std::pair<float, size_t>> d;
        for (size_t i = 1; i < recs.size(); ++i) {
            const float dx = x - recs[i].x, dy = y - recs[i].y, dz = z - recs[i].z;
            d.push_back({dx * dx + dy * dy + dz * dz, i});
        }
        std::sort(d.begin(), d.end());
        d.resize(std::min<size_t>(d.size(), 6));
        Mat m{};
        float sum = 0;
        for (auto& [dist, i] : d) {
            const float w = NUM / (dist + EPS);
            sum += w;
            const Mat v = value_of(recs[i]);
            for (u32 k = 0; k < 12; ++k) m[k] += v[k] * w;
        }
        for (float& e : m) e *= NUM / sum;
        return m;
    }
    Mat sample_static(float x, float y, float z) {
        put_float(POS, x), put_float(POS + 4, y), put_float(POS + 8, z);
        for (u32 k = 0; k < 12; ++k) wrf(M + 4 * k, 99.0f);
        gcall<entry::lighting_sample_static>(ctx, tree, M, POS);
        return read_m();
    }
    Mat read_m() const {
        Mat m;
        for (u32 k = 0; k < 12; ++k) m[k] = rdf(M + 4 * k);
        return m;
    }
    u32 tree = 0;
};

Mat fallback_matrix() {
    Mat m{};
    m[2] = m[6] = m[10] = FALLBACK;
    return m;
}

TEST_F(LightSamples, TreesWithoutARootGiveTheFallback) {
    const Point p{1, 2, 3, {}};
    struct Case {
        i32 count;
        u32 records;
    };
    // No records, a zero count, and a count of 1 (record 1 would lie past the array).
    const Case cases[] = {{0, 0}, {5, 0}, {0, RECORDS}, {1, RECORDS}, {-4, RECORDS}};
    for (const Case& c : cases) {
        put_records({p, p});
        set(tree, lstree::count, c.count);
        set(tree, lstree::records, c.records);
        EXPECT_EQ(sample_static(0, 0, 0), fallback_matrix()) << c.count;
    }
}

int g_hook_result = 0;
std::vector<u32> g_hook_args;
TEST_F(LightSamples, FallbackHookDecidesFirst) {
    // As a run starts: no hook installed, so an empty tree gives the fallback entries alone.
    EXPECT_EQ(entry::lighting_fallback_hook.get(), 0u);
    EXPECT_EQ(sample_static(4, 5, 6), fallback_matrix());
    register_double(HOOK, [](CpuContext& c, u32) {
        g_hook_args = {c.a0(), c.a1()};
        wrf(c.a0(), 7.0f);
        c.v0() = (u32)g_hook_result;
    });
    entry::lighting_fallback_hook.set(HOOK);  // stands in for the game flow's installer, not built
    for (int result : {1, 0}) {
        g_hook_result = result;
        Mat want{};
        want[0] = 7.0f;
        if (result == 0) want[2] = want[6] = want[10] = FALLBACK;
        EXPECT_EQ(sample_static(4, 5, 6), want) << result;
        EXPECT_EQ(g_hook_args, (std::vector<u32>{M, POS}));
    }
}

TEST_F(LightSamples, NearestSixBlendMatchesBruteForce) {
    std::vector<Point> pts;
    for (u32 i = 0; i < 63; ++i) {
        Point p{(float)((i * 37) % 64) * 0.5f, (float)((i * 11) % 32) * 1.5f, (float)((i * 23) % 16), {}};
        for (u32 k = 0; k < 12; ++k) p.v[k] = (u8)((i * 7 + k * 13) & 0xFF);
        pts.push_back(p);
    }
    std::vector<Point> recs(64, Point{0, 0, 0, {}});
    build(pts, 1, 0, recs);
    put_records(recs);

    const float queries[][3] = {{0, 0, 0}, {10.25f, 20.5f, 7.5f}, {31, 46, 15}, {-50, 100, 3}, {16, 24, 8}};
    for (const auto& q : queries) {
        const Mat got = sample_static(q[0], q[1], q[2]);
        const Mat want = expected(recs, q[0], q[1], q[2]);
        for (u32 k = 0; k < 12; ++k) EXPECT_NEAR(got[k], want[k], 1e-4f * (1.0f + std::fabs(want[k]))) << q[0] << " " << k;
    }
    // Exactly on a sample point the weight stays finite and that point dominates.
    const Point& on = recs[5];
    const Mat got = sample_static(on.x, on.y, on.z);
    for (float e : got) EXPECT_TRUE(std::isfinite(e));
    EXPECT_EQ(sample_static(on.x, on.y, on.z), got);
}

TEST_F(LightSamples, SinglePointGivesItsOwnMatrix) {
    const Point p{3, 4, 5, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 255}};
    put_records({Point{}, p});
    const Mat got = sample_static(-8, 1, 2);
    const Mat want = value_of(p);
    for (u32 k = 0; k < 12; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f);
}

TEST_F(LightSamples, ClearAndShutdownFreeWhatTheTreeHolds) {
    const size_t held = live_blocks();
    set(tree, lstree::records, gcall<entry::cxx_operator_new_array>(ctx, 48u));
    set(tree, lstree::count, 2);
    gcall<entry::overlay_level_end>(ctx);
    EXPECT_EQ(get(tree, lstree::count), 0);
    EXPECT_EQ(get(tree, lstree::records), 0u);
    EXPECT_EQ(live_blocks(), held);
    gcall<entry::overlay_shutdown>(ctx);
    EXPECT_EQ(live_blocks(), held - 2);
    EXPECT_EQ(get(tree, lstree::candidate_points), 0u);
    EXPECT_EQ(get(tree, lstree::candidate_distances), 0u);
}

TEST_F(LightSamples, DynamicLightsFallOffWithDistance) {
    entry::light_pool.set(handle_pool_create(ctx));
    entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
    struct Case {
        float dx, range;
        u32 flags;
        bool released;
        float ambient, along_x;  // row 0 (red 0.8) before the output scales
    };
    const float a_half = UNIT - 1.0f * (UNIT / 4.0f);
    const Case cases[] = {
        {0, 4, 1, false, 0.8f * UNIT, 0},                // at the position: column 0 only
        {1, 4, 1, false, 0.8f * a_half, 0.8f * a_half},  // one unit along +x
        {4, 4, 1, false, 0, 0},                          // exactly at its range
        {1, 0, 1, false, 0, 0},                          // no range
        {1, 4, 0, false, 0, 0},                          // inactive
        {1, 4, 1, true, 0, 0},                           // handed back to the pool
    };
    put_float(POS, 2), put_float(POS + 4, 3), put_float(POS + 8, 4);
    for (const Case& c : cases) {
        gcall<entry::handle_pool_reset>(ctx);
        const u32 light = gcall<entry::handle_pool_acquire>(ctx);
        put_words(light, {f2u(2 + c.dx), f2u(3), f2u(4), f2u(c.range), f2u(0.8f), f2u(0.4f), f2u(0.2f)});
        set(light, light_elem::flags, c.flags);
        if (c.released) gcall<entry::handle_pool_release>(ctx, light);
        gcall<entry::lighting_sample_dynamic>(ctx, 0u, M, POS);
        const Mat m = read_m();
        EXPECT_FLOAT_EQ(m[0], c.ambient * S0) << c.dx << " " << c.range;
        EXPECT_FLOAT_EQ(m[1], c.along_x * S1) << c.dx;
        EXPECT_FLOAT_EQ(m[4], c.ambient * S0 * 0.5f);
        EXPECT_EQ(m[2], 0.0f);
        EXPECT_EQ(m[3], 0.0f);
    }
}

TEST_F(LightSamples, EvaluateClampsEveryComponent) {
    // One point whose matrix gives red -1, green 0.5 + 0.5 (through the normal), blue far over the maximum.
    put_records({Point{}, Point{0, 0, 0, {}}});
    for (u32 k = 0; k < 12; ++k) {
        wrf(tree + lstree::SCALES + 4 * k, 0.0f);
        wrf(tree + lstree::OFFSETS + 4 * k, 0.0f);
    }
    wrf(tree + lstree::OFFSETS + 0, -1.0f);
    wrf(tree + lstree::OFFSETS + 16, 0.5f);
    wrf(tree + lstree::OFFSETS + 24, 0.5f);
    wrf(tree + lstree::OFFSETS + 32, 9.0f);
    put_float(NORMAL, 0), put_float(NORMAL + 4, 1), put_float(NORMAL + 8, 0);
    struct Case {
        float alpha_in, alpha_out;
    };
    for (const Case c : {Case{-2.0f, 0.0f}, Case{0.75f, 0.75f}, Case{8.0f, MAX}}) {
        put_float(OUT + 12, c.alpha_in);
        ctx.t0() = 0;
        gcall<entry::lighting_evaluate>(ctx, tree, OUT, POS, NORMAL, 0u);
        EXPECT_FLOAT_EQ(rdf(OUT), 0.0f);
        EXPECT_FLOAT_EQ(rdf(OUT + 4), 1.0f);
        EXPECT_FLOAT_EQ(rdf(OUT + 8), MAX);
        EXPECT_FLOAT_EQ(rdf(OUT + 12), c.alpha_out);
    }
}
}  // namespace

}  // namespace render_lighting_light_samples_unit_test
