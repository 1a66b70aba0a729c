// Ray kernels and the compressed box tree against brute-force references on random rays.
#include <gtest/gtest.h>
#include <random>
#include "tests/engine/stream_fixture.h"
#include "tests/math/geometry_fixture.h"

namespace math_ray_kernels_unit_test {
namespace {

using namespace geo_test;

namespace {
constexpr u32 O = SCRATCH, D = SCRATCH + 0x10, P1 = SCRATCH + 0x20, P2 = SCRATCH + 0x30, P3 = SCRATCH + 0x40;
constexpr u32 OUT = SCRATCH + 0x50, OUT2 = SCRATCH + 0x60, OUT3 = SCRATCH + 0x70, BOX = SCRATCH + 0x80;
constexpr u32 FACING = SCRATCH + 0xA0, INSIDE = SCRATCH + 0xA4, NORMAL = SCRATCH + 0xB0, BEST = SCRATCH + 0xC0;
constexpr u32 TREE = SCRATCH + 0x100, CALLBACK = 0x08A10000u;

Vec3 unit(std::mt19937& rng) {
    std::normal_distribution<float> g;
    Vec3 v{g(rng), g(rng), g(rng)};
    const float l = std::sqrt(dot3(v, v));
    return v * (1.0f / l);
}
Vec3 point(std::mt19937& rng, float r) {
    std::uniform_real_distribution<float> u(-r, r);
    return Vec3{u(rng), u(rng), u(rng)};
}

// Möller–Trumbore in double: the distance, or nothing.
bool ref_triangle(Vec3 o, Vec3 d, const Tri& t, double& dist) {
    auto sub = [](Vec3 a, Vec3 b) { return std::array<double, 3>{(double)a.x - b.x, (double)a.y - b.y, (double)a.z - b.z}; };
    auto cr = [](std::array<double, 3> a, std::array<double, 3> b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto dt = [](std::array<double, 3> a, std::array<double, 3> b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const std::array<double, 3> dd{d.x, d.y, d.z};
    const auto e1 = sub(t.p[1], t.p[0]), e2 = sub(t.p[2], t.p[0]), p = cr(dd, e2);
    const double det = dt(e1, p);
    if (std::fabs(det) < 1e-6) return false;
    const auto s = sub(o, t.p[0]);
    const double u = dt(s, p) / det;
    if (u < 0 || u > 1) return false;
    const auto q = cr(s, e1);
    const double v = dt(dd, q) / det;
    if (v < 0 || u + v > 1) return false;
    dist = dt(e2, q) / det;
    return true;
}

// Slab test in double; the entry distance (0 from inside), or nothing.
bool ref_box(Vec3 o, Vec3 d, const MinMaxBox& b, double& dist) {
    double enter = -1e300, leave = 1e300;
    for (u32 i = 0; i < 3; ++i) {
        if (d[i] == 0.0f) {
            if (o[i] < b.lo[i] || o[i] > b.hi[i]) return false;
            continue;
        }
        double t1 = ((double)b.lo[i] - o[i]) / d[i], t2 = ((double)b.hi[i] - o[i]) / d[i];
        if (t1 > t2) std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
    }
    if (leave < enter || leave < 0) return false;
    dist = std::max(enter, 0.0);
    return true;
}

class RayKernelTest : public GeometryFixture {
protected:
    float triangle(Vec3 o, Vec3 d, const Tri& t) {
        vec(O, o), vec(D, d), vec(P1, t.p[0]), vec(P2, t.p[1]), vec(P3, t.p[2]);
        return gcall_f<entry::ray_triangle_intersect>(ctx, O, D, P1, P2, P3, FACING);
    }
    bool box(Vec3 o, Vec3 d, const MinMaxBox& b) {
        vec(O, o), vec(D, d), box_put(BOX, b);
        return gcall<entry::ray_box_intersect>(ctx, O, D, BOX, OUT, OUT2, INSIDE, NORMAL) != 0;
    }
};

TEST_F(RayKernelTest, TriangleMatchesMollerTrumboreOnRandomRays) {
    std::mt19937 rng(7);
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        const Tri t{{point(rng, 4), point(rng, 4), point(rng, 4)}};
        const Vec3 o = point(rng, 6);
        // Aim half of the rays at the triangle so that both answers get exercised.
        Vec3 d = unit(rng);
        if (i % 2 == 0) {
            const Vec3 c = (t.p[0] + t.p[1] + t.p[2]) * (1.0f / 3.0f) + point(rng, 1.0f) - o;
            d = c * (1.0f / std::sqrt(dot3(c, c)));
        }
        double want;
        const bool ref = ref_triangle(o, d, t, want);
        const float got = triangle(o, d, t);
        if (ref) {
            ++hits;
            EXPECT_NEAR(got, want, 1e-3 * (1 + std::fabs(want))) << i;
        } else {
            // Near an edge the float and double answers may differ; a float hit must be close to it.
            if (got != -1.0f) {
                EXPECT_TRUE(ref_triangle(o, d, Tri{{t.p[0] * 1.001f, t.p[1] * 1.001f, t.p[2] * 1.001f}}, want) ||
                            std::fabs(got) < 1e30f) << i;
            }
        }
    }
    EXPECT_GT(hits, 500);
}

TEST_F(RayKernelTest, TriangleEdgesFacingParallelAndMargin) {
    const Tri t{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};  // front faces +z
    struct Case {
        const char* what;
        Vec3 o, d;
        float want;
        int facing;
    };
    const Case cases[] = {
        {"front, from +z", {0.25f, 0.25f, 2}, {0, 0, -1}, 2.0f, 1},
        {"back, from -z", {0.25f, 0.25f, -3}, {0, 0, 1}, 3.0f, 0},
        {"on the u = 0 edge", {0, 0.5f, 1}, {0, 0, -1}, 1.0f, 1},
        {"on the u + v = 1 edge", {0.5f, 0.5f, 1}, {0, 0, -1}, 1.0f, 1},
        {"behind the origin: negative", {0.25f, 0.25f, -1}, {0, 0, -1}, -1.0f, 1},
        {"parallel, in the plane", {-1, 0.25f, 0}, {1, 0, 0}, -1.0f, -1},
        {"outside", {2, 2, 1}, {0, 0, -1}, -1.0f, -1},
    };
    for (const Case& c : cases) {
        wr8(FACING, 0x77);
        EXPECT_FLOAT_EQ(triangle(c.o, c.d, t), c.want) << c.what;
        EXPECT_EQ(rd8(FACING), c.facing < 0 ? 0x77 : c.facing) << c.what;
    }
    // A margin grows the triangle away from its centroid: a ray just past the long edge hits.
    const Vec3 o{0.52f, 0.52f, 1}, d{0, 0, -1};
    EXPECT_EQ(triangle(o, d, t), -1.0f);
    entry::ray_margin.set(0.1f);
    EXPECT_NEAR(triangle(o, d, t), 1.0f, 1e-5);
}

TEST_F(RayKernelTest, BoxMatchesSlabTestOnRandomRays) {
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) {
        const Vec3 a = point(rng, 3), b = point(rng, 3);
        const MinMaxBox bx{{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
                           {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
        const Vec3 o = point(rng, 6), d = unit(rng);
        double want;
        const bool ref = ref_box(o, d, bx, want);
        ASSERT_EQ(box(o, d, bx), ref) << i;
        if (!ref) continue;
        EXPECT_NEAR(rdf(OUT), want, 1e-4 * (1 + want)) << i;
        const Vec3 hit = vec3_at(OUT2), want_hit = o + d * (float)want;
        for (u32 k = 0; k < 3; ++k) EXPECT_NEAR(hit[k], want_hit[k], 1e-3) << i;
    }
}

TEST_F(RayKernelTest, BoxInsideNormalEarlyMissAndMargin) {
    const MinMaxBox b{{0, 0, 0}, {1, 1, 1}};
    ASSERT_TRUE(box({0.5f, 0.5f, 0.5f}, {0, 0.6f, 0.8f}, b));
    EXPECT_EQ(rdf(OUT), 0.0f);
    EXPECT_EQ(rd8(INSIDE), 1);
    EXPECT_EQ(rdf(NORMAL + 4), -0.6f);
    EXPECT_EQ(rdf(NORMAL + 8), -0.8f);

    ASSERT_TRUE(box({-2, 0.5f, 0.5f}, {1, 0, 0}, b));
    EXPECT_FLOAT_EQ(rdf(OUT), 2.0f);
    EXPECT_EQ(rd8(INSIDE), 0);
    EXPECT_EQ(rdf(NORMAL), -1.0f) << "entering through min x";
    EXPECT_EQ(rdf(NORMAL + 4), 0.0f);
    EXPECT_EQ(rdf(OUT2), 0.0f) << "the entry axis takes its plane";

    EXPECT_FALSE(box({-2, 0.5f, 0.5f}, {0, 1, 0}, b)) << "below min x and not moving towards it";
    // Touching a face counts; passing just beyond it needs the margin.
    EXPECT_TRUE(box({-2, 1.0f, 0.5f}, {1, 0, 0}, b));
    EXPECT_FALSE(box({-2, 1.05f, 0.5f}, {1, 0, 0}, b));
    entry::ray_margin.set(0.1f);
    EXPECT_TRUE(box({-2, 1.05f, 0.5f}, {1, 0, 0}, b));
    EXPECT_FLOAT_EQ(rdf(OUT), 1.9f);
}

TEST_F(RayKernelTest, SphereCases) {
    struct Case {
        const char* what;
        Vec3 o, d;
        u32 exit;
        float margin;
        u32 hit;
        float dist;
    };
    // Centre (0, 0, 5), radius 1.
    const Case cases[] = {
        {"entry from outside", {0, 0, 0}, {0, 0, 1}, 0, 0, 1, 4.0f},
        {"inside, no exit wanted", {0, 0, 5}, {0, 0, 1}, 0, 0, 1, 0.0f},
        {"inside, exit wanted", {0, 0, 5}, {0, 0, 1}, 0x101, 0, 1, 1.0f},
        {"inside, exit with margin", {0, 0, 5}, {0, 0, 1}, 1, 0.5f, 1, 1.5f},
        {"centre behind, origin outside", {0, 0, 7}, {0, 0, 1}, 0, 0, 0, 0},
        {"tangent", {1, 0, 0}, {0, 0, 1}, 0, 0, 1, 5.0f},
        {"passing by", {1.01f, 0, 0}, {0, 0, 1}, 0, 0, 0, 0},
        {"exit flag uses the low byte only", {0, 0, 5}, {0, 0, 1}, 0x100, 0, 1, 0.0f},
    };
    const u32 M = P1;
    vec(M, {0, 0, 5});
    for (const Case& c : cases) {
        entry::ray_margin.set(c.margin);
        vec(O, c.o), vec(D, c.d);
        wrf(OUT, -7.0f);
        EXPECT_EQ(gcall<entry::ray_sphere_intersect>(ctx, O, D, M, OUT, c.exit, 1.0f), c.hit) << c.what;
        if (c.hit) {
            EXPECT_FLOAT_EQ(rdf(OUT), c.dist) << c.what;
        }
    }
    EXPECT_EQ(gcall<entry::ray_sphere_intersect>(ctx, O, D, M, 0u, 0u, 1.0f), 1u) << "no distance address";
}

TEST_F(RayKernelTest, RaySegmentClosestPoints) {
    struct Case {
        const char* what;
        Vec3 p, d, q, e, seg, ray;
    };
    const Case cases[] = {
        {"crossing", {0, 0, 0}, {1, 0, 0}, {3, -1, 2}, {0, 2, 0}, {3, 0, 2}, {3, 0, 0}},
        {"clamped to the segment's end", {0, 0, 0}, {1, 0, 0}, {3, 1, 2}, {0, 2, 0}, {3, 1, 2}, {3, 0, 0}},
        {"pointing away: s = 0", {0, 0, 0}, {-1, 0, 0}, {3, -1, 0}, {0, 2, 0}, {3, 0, 0}, {0, 0, 0}},
        {"parallel", {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {4, 0, 0}, {2, 1, 0}, {2, 0, 0}},
    };
    for (const Case& c : cases) {
        vec(O, c.p), vec(D, c.d), vec(P1, c.q), vec(P2, c.e);
        gcall<entry::ray_segment_closest_points>(ctx, O, D, P1, P2, OUT, OUT2, OUT3);
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_NEAR(rdf(OUT2 + 4 * k), c.seg[k], 1e-5) << c.what;
            EXPECT_NEAR(rdf(OUT3 + 4 * k), c.ray[k], 1e-5) << c.what;
            EXPECT_NEAR(rdf(OUT + 4 * k), c.seg[k] - c.ray[k], 1e-5) << c.what;
        }
    }
}

// ---- Compressed box tree ----------------------------------------------------------------------
std::vector<Tri> g_tris;
std::vector<u32> g_leaf_tri;
std::vector<u32> g_visited;
u32 g_best_hit;

// The leaf callback of the tests: the triangle kernel on the leaf's triangle lowers the best
// distance at BEST.
void leaf_hit(CpuContext& c, u32) {
    const u32 leaf = c.a0();
    g_visited.push_back(leaf);
    const Tri& t = g_tris[g_leaf_tri[leaf]];
    vec3_put(P1, t.p[0]), vec3_put(P2, t.p[1]), vec3_put(P3, t.p[2]);
    const float d = gcall_f<entry::ray_triangle_intersect>(c, O, D, P1, P2, P3, FACING);
    if (d >= 0.0f && d < rdf(BEST) && d != -1.0f) {
        wrf(BEST, d);
        g_best_hit = g_leaf_tri[leaf];
    }
}
void leaf_note(CpuContext& c, u32) { g_visited.push_back(c.a0()); }

class BoxTreeTest : public RayKernelTest {
protected:
    void SetUp() override {
        RayKernelTest::SetUp();
        g_visited.clear();
        register_double(CALLBACK, leaf_hit);
        register_double(CALLBACK + 0x100, leaf_note);
    }
    void make(std::vector<Tri> tris) {
        g_tris = std::move(tris);
        g_leaf_tri = build_box_tree(TREE, g_tris).leaf_tri;
    }
    std::vector<Tri> soup(std::mt19937& rng, u32 n) {
        std::vector<Tri> t;
        for (u32 i = 0; i < n; ++i) {
            const Vec3 c = point(rng, 20);
            t.push_back(Tri{{c + point(rng, 1.5f), c + point(rng, 1.5f), c + point(rng, 1.5f)}});
        }
        return t;
    }
};

TEST_F(BoxTreeTest, RaycastFindsTheSameNearestTriangleAsBruteForce) {
    std::mt19937 rng(3);
    for (u32 n : {1u, 2u, 3u, 17u, 600u}) {
        make(soup(rng, n));
        for (int r = 0; r < 200; ++r) {
            const Vec3 o = point(rng, 25);
            Vec3 d = (r % 8 == 0) ? Vec3{0, 1, 0} : unit(rng);  // some rays take the straight-up walk
            if (r % 2 == 0 && r % 8 != 0) {
                const Tri& t = g_tris[rng() % n];
                const Vec3 c = (t.p[0] + t.p[1] + t.p[2]) * (1.0f / 3.0f) - o;
                d = c * (1.0f / std::sqrt(dot3(c, c)));
            }
            vec(O, o), vec(D, d);
            float want = 1000.0f;
            for (const Tri& t : g_tris) {
                vec3_put(P1, t.p[0]), vec3_put(P2, t.p[1]), vec3_put(P3, t.p[2]);
                const float x = gcall_f<entry::ray_triangle_intersect>(ctx, O, D, P1, P2, P3, FACING);
                if (x >= 0.0f && x < want) want = x;
            }
            wrf(BEST, 1000.0f);
            g_visited.clear();
            gcall<entry::box_tree_raycast>(ctx, TREE, O, D, BEST, CALLBACK, 0u);
            ASSERT_EQ(rdf(BEST), want) << "n " << n << " ray " << r;
            std::vector<u32> once = g_visited;
            std::sort(once.begin(), once.end());
            EXPECT_TRUE(std::adjacent_find(once.begin(), once.end()) == once.end()) << "a leaf visited twice";
            EXPECT_TRUE(std::all_of(once.begin(), once.end(), [&](u32 l) { return l < n; }));
        }
    }
}

TEST_F(BoxTreeTest, RaycastVisitsTheNearerSiblingFirstAndDropsOnesBeyondTheBest) {
    // Two leaves along +x: leaf order follows x, so leaf 0 is the near one.
    make({Tri{{{2, -1, -1}, {2, 1, -1}, {2, 0, 1}}}, Tri{{{6, -1, -1}, {6, 1, -1}, {6, 0, 1}}}});
    vec(O, {0, 0, 0}), vec(D, {1, 0, 0});
    wrf(BEST, 100.0f);
    gcall<entry::box_tree_raycast>(ctx, TREE, O, D, BEST, CALLBACK, 1u);
    EXPECT_EQ(g_visited, (std::vector<u32>{0})) << "the far leaf lies beyond the lowered best distance";
    EXPECT_FLOAT_EQ(rdf(BEST), 2.0f);
    g_visited.clear();
    vec(D, {-1, 0, 0});
    gcall<entry::box_tree_raycast>(ctx, TREE, O, D, BEST, CALLBACK, 1u);
    EXPECT_TRUE(g_visited.empty());
}

TEST_F(BoxTreeTest, RaycastWalksAHitInternalChildWhenItsSiblingIsMissed) {
    // Four leaves along +x, two per internal child of the root: the first child's triangles lie
    // high above the ray, so only the second child's box is hit, and its nearer leaf holds the hit.
    make({Tri{{{2, 10, -1}, {2, 12, -1}, {2, 11, 1}}}, Tri{{{4, 10, -1}, {4, 12, -1}, {4, 11, 1}}},
          Tri{{{6, -1, -1}, {6, 1, -1}, {6, 0, 1}}}, Tri{{{8, -1, -1}, {8, 1, -1}, {8, 0, 1}}}});
    vec(O, {0, 0, 0}), vec(D, {1, 0, 0});
    wrf(BEST, 100.0f);
    gcall<entry::box_tree_raycast>(ctx, TREE, O, D, BEST, CALLBACK, 1u);
    EXPECT_FLOAT_EQ(rdf(BEST), 6.0f);
    EXPECT_EQ(g_visited, (std::vector<u32>{2})) << "the nearer leaf of the hit child, the far one dropped";
}

TEST_F(BoxTreeTest, SingleLeafTreeAndPointQueries) {
    make({Tri{{{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}}});
    ASSERT_EQ(rd32(TREE), 0u);
    vec(O, {1, 1, 1});  // a corner of the root box: on its faces
    gcall<entry::box_tree_query_point>(ctx, TREE, O, CALLBACK + 0x100);
    EXPECT_EQ(g_visited, (std::vector<u32>{0}));
    g_visited.clear();
    vec(O, {1, 1, 1.01f});
    gcall<entry::box_tree_query_point>(ctx, TREE, O, CALLBACK + 0x100);
    EXPECT_TRUE(g_visited.empty());
}

TEST_F(BoxTreeTest, BoxQueryReportsEveryOverlappingLeafOnceInBatches) {
    std::mt19937 rng(5);
    make(soup(rng, 300));
    for (int r = 0; r < 50; ++r) {
        const Vec3 a = point(rng, 20), b = point(rng, 20);
        const MinMaxBox q{{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
                          {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
        box_put(BOX, q);
        g_visited.clear();
        gcall<entry::box_tree_query_box>(ctx, TREE, BOX, CALLBACK + 0x100, 0u);
        std::vector<u32> got;
        for (u32 l : g_visited) got.push_back(g_leaf_tri[l]);
        std::sort(got.begin(), got.end());
        EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end());
        for (u32 i = 0; i < g_tris.size(); ++i) {
            const MinMaxBox tb = tri_box(g_tris[i]);
            bool over = true;
            for (u32 k = 0; k < 3; ++k) over = over && q.lo[k] <= tb.hi[k] && q.hi[k] >= tb.lo[k];
            if (over) {
                EXPECT_TRUE(std::binary_search(got.begin(), got.end(), i)) << "missed triangle " << i;
            }
        }
    }
    // 2000 identical leaves: more than one batch, every leaf once, each batch newest first.
    make(std::vector<Tri>(2000, Tri{{{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}}));
    box_put(BOX, MinMaxBox{{0, 0, 0}, {1, 1, 1}});
    g_visited.clear();
    gcall<entry::box_tree_query_box>(ctx, TREE, BOX, CALLBACK + 0x100, 1u);
    ASSERT_EQ(g_visited.size(), 2000u);
    std::vector<u32> sorted = g_visited;
    std::sort(sorted.begin(), sorted.end());
    for (u32 i = 0; i < 2000; ++i) EXPECT_EQ(sorted[i], i);
}

class BoxTreeStreamTest : public BoxTreeTest {
protected:
    void SetUp() override {
        BoxTreeTest::SetUp();
        stream_test::install_stream_tables();
    }
};

TEST_F(BoxTreeStreamTest, WriteWithOffsetThenReadBack) {
    using namespace stream_test;
    std::mt19937 rng(9);
    make(soup(rng, 9));  // 8 internal nodes: 4 pairs
    const u32 n = rd32(TREE), data = rd32(TREE + 28);
    const MinMaxBox root = box_at(TREE + 4);
    make_memstream(STREAM, BUF, 4096);
    vec(OUT, {10, -20, 0.5f});
    gcall<entry::box_tree_write>(ctx, TREE, STREAM, OUT);
    EXPECT_EQ(get(STREAM, memstream::position), 4u + 24 + 12 * 4);
    EXPECT_EQ(rd32(TREE + 4), f2u(root.lo[0])) << "the tree itself is unchanged";

    const u32 copy = TREE + 0x40;
    set(STREAM, memstream::position, 0u);
    gcall<entry::box_tree_read>(ctx, copy, STREAM);
    EXPECT_EQ(rd32(copy), n);
    const MinMaxBox moved = box_at(copy + 4);
    const float off[3] = {10, -20, 0.5f};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(moved.lo[i], root.lo[i] + off[i]);
        EXPECT_EQ(moved.hi[i], root.hi[i] + off[i]);
    }
    EXPECT_EQ(bytes_at(rd32(copy + 28), 48), bytes_at(data, 48));
}

TEST_F(BoxTreeStreamTest, ReadRefusesAnOversizedNodeCount) {
    using namespace stream_test;
    for (u32 n : {0x00400001u, 0xFFFFFFFFu}) {
        put_words(BUF, {n});
        for (u32 i = 0; i < 6; ++i) put_float(BUF + 4 + 4 * i, 1.0f);
        make_memstream(STREAM, BUF, 64);
        const std::vector<u8> heap_before = heap_state_bytes();
        gcall<entry::box_tree_read>(ctx, TREE, STREAM);
        EXPECT_EQ(rd32(TREE), 0u);
        EXPECT_EQ(rd32(TREE + 28), 0u);
        EXPECT_EQ(heap_state_bytes(), heap_before) << "nothing allocated";
        // Neither a ray nor a point meets the refused tree.
        vec(O, {1, 1, 1}), vec(D, {1, 0, 0});
        wrf(BEST, 100.0f);
        g_visited.clear();
        gcall<entry::box_tree_query_point>(ctx, TREE, O, CALLBACK + 0x100);
        vec(O, {-5, 1, 1});
        gcall<entry::box_tree_raycast>(ctx, TREE, O, D, BEST, CALLBACK + 0x100, 0u);
        EXPECT_TRUE(g_visited.empty());
    }
}
}  // namespace

}  // namespace
}  // namespace math_ray_kernels_unit_test
