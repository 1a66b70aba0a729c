// Math kernels on guest memory: ray casts through a compressed box tree of 10 000 triangles,
// multi-hit casts through a world mesh of walls, and rotated-box overlap tests. The provider
// and the objects are small stand-ins.
//   ondrel_bench --benchmark_filter=Math
#include <benchmark/benchmark.h>
#include <random>
#include <vector>
#include "bench/bench_guest.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"
#include "tests/math/box_tree_builder.h"
#include "tests/simulation/plane_world.h"

namespace {
constexpr u32 DATA = 0x09000000u;  // vectors and records
constexpr u32 HEAP = 0x09400000u;  // node data
// A leaf callback is handed a leaf number but no ray, so leaf_hit reads the ray from O and D and
// keeps its result in BEST. A benchmark that casts with it must pass these same addresses.
constexpr u32 TREE = DATA + 0x100, O = DATA, D = DATA + 0x10, BEST = DATA + 0x20;
constexpr u32 P1 = DATA + 0x30, P2 = DATA + 0x40, P3 = DATA + 0x50, FACING = DATA + 0x60;
constexpr u32 Q = DATA + 0x200, PROV = DATA + 0x300, PROV_TABLE = DATA + 0x340, QUAT = DATA + 0x400;
constexpr u32 BOX_A = DATA + 0x420, BOX_B = DATA + 0x440;
constexpr u32 FN = 0x08A30000u;

std::vector<geo_test::Tri> g_tris;
// Maps a leaf number of the built tree to an index in g_tris. Both vectors have to match the tree
// in guest memory before a cast starts.
std::vector<u32> g_leaf_tri;

// Keeps the nearest hit. The leaf number is read from a0 before the nested call, which is made on
// the same context. ready() sets the miss value to -1, so the test for d >= 0 drops misses. With
// BEST at 1000, a hit at 40 lowers it to 40 and a later one at 55 changes nothing.
void leaf_hit(CpuContext& c, u32) {
    const geo_test::Tri& t = g_tris[g_leaf_tri[c.a0()]];
    vec3_put(P1, t.p[0]), vec3_put(P2, t.p[1]), vec3_put(P3, t.p[2]);
    const float d = gcall_f<entry::ray_triangle_intersect>(c, O, D, P1, P2, P3, FACING);
    if (d >= 0.0f && d < rdf(BEST)) wrf(BEST, d);
}
// This and the next three are constant answers for the provider's method table. The float ones
// answer in float register 0, the integer ones in v0.
void cost(CpuContext& c, u32) { c.setf(0, 0.05f); }
void big(CpuContext& c, u32) { c.setf(0, 1e9f); }
void unlimited(CpuContext& c, u32) { c.v0() = 0xFFFFFFFFu; }
void none(CpuContext& c, u32) { c.v0() = 0; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    // Binds guest addresses to host functions, so guest code can call them through a pointer. The
    // offsets must agree with the table built in BM_MathMultiHitCast and with the FN passed to the
    // tree cast.
    bench::install_game_table({{FN, leaf_hit},
                               {FN + 0x40, cost},
                               {FN + 0x80, big},
                               {FN + 0xC0, unlimited},
                               {FN + 0x100, none}});
    bench::fresh_context(ctx);
    // The routines take these constants from guest variables, so each benchmark has them written
    // before its first call instead of relying on what ran earlier.
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::ray_margin, 0.0f},           {&entry::tri_parallel_hi, 1e-6f},    {&entry::tri_parallel_lo, -1e-6f},
        {&entry::tri_miss_value, -1.0f},      {&entry::tri_bound, 1.0f},           {&entry::boxtree_up_y, 1.0f},
        {&entry::boxtree_ray_scale, 1.0f / 127.0f}, {&entry::boxtree_up_scale, 1.0f / 127.0f},
        {&entry::boxtest_start, -1.0f},       {&entry::boxtest_dir_low, 0.0f},     {&entry::boxtest_numerator, 1.0f},
        {&entry::boxtest_dir_high, 0.0f},     {&entry::multihit_final_threshold, 1.0f},
        {&entry::multihit_insert_threshold, 1.0f}, {&entry::multihit_world_threshold, 1.0f},
        {&entry::multihit_step, 0.01f},       {&entry::obb_rotated_identity_w, 1.0f}, {&entry::obb_rotated_half, 0.5f},
        {&entry::obb_axis_scale, 1.0f},
    };
    for (const auto& [var, v] : consts) var->set(v);
    return true;
}

Vec3 rnd(std::mt19937& rng, float r) {
    std::uniform_real_distribution<float> u(-r, r);
    // Braced initialisers are evaluated left to right, so x, y and z take their draws in a fixed
    // order and a seed gives the same points on every run.
    return Vec3{u(rng), u(rng), u(rng)};
}

void BM_MathBoxTreeRaycast10k(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    std::mt19937 rng(1);
    // The library may call this function several times while it settles the iteration count.
    // Without the clear, each call would add another 10000 triangles.
    g_tris.clear();
    for (int i = 0; i < 10000; ++i) {
        const Vec3 c = rnd(rng, 100);
        g_tris.push_back(geo_test::Tri{{c + rnd(rng, 2), c + rnd(rng, 2), c + rnd(rng, 2)}});
    }
    u32 heap = HEAP;
    // The allocator only moves forward, rounding sizes up to 16 bytes: a request for 20 advances
    // it by 32. Nothing is freed; the next run starts again at HEAP and overwrites the old tree.
    g_leaf_tri = geo_test::build_box_tree(TREE, g_tris, [&](u32 n) { const u32 p = heap; heap += (n + 15) & ~15u; return p; }).leaf_tri;
    std::vector<std::pair<Vec3, Vec3>> rays;
    for (int i = 0; i < 256; ++i) {
        Vec3 d = rnd(rng, 1);
        // Scaled to unit length, so the distances along different rays are in the same units as
        // BEST.
        d = d * (1.0f / std::sqrt(dot3(d, d)));
        rays.push_back({rnd(rng, 120), d});
    }
    u32 k = 0;
    for (auto _ : st) {
        const auto& r = rays[k++ % rays.size()];
        vec3_put(O, r.first), vec3_put(D, r.second);
        // leaf_hit only ever lowers BEST, so a short hit from the previous ray would hide this
        // one's. Corners stay within 102 and origins within 120 on each axis, so no hit can be
        // farther than about 385, well under 1000.
        wrf(BEST, 1000.0f);
        gcall<entry::box_tree_raycast>(ctx, TREE, O, D, BEST, FN, 0u);
        benchmark::DoNotOptimize(rdf(BEST));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_MathBoxTreeRaycast10k);

void BM_MathMultiHitCast(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    // Eight walls along the ray, 3 apart, in the level's world mesh.
    std::vector<plane_world::Wall> walls;
    // The walls stand at x = 3, 6, up to 24, numbered 1 to 8, and the ray below runs from the
    // origin along +x through them.
    for (int i = 1; i <= 8; ++i) walls.push_back({3.0f * (float)i, (u16)i});
    u32 heap = HEAP + 0x200000u;
    plane_world::build(entry::sim_world_mesh, walls, [&](u32 n) { const u32 p = heap; heap += (n + 15) & ~15u; return p; });
    entry::objspatial_in_use.set(0);
    // The index times four is the method's byte offset, so entry 6 (offset 24) answers 0xFFFFFFFF
    // and entry 7 (offset 28) answers 0. The first two entries are null and have no function
    // behind them.
    const u32 table[8] = {0, 0, FN + 0x40, FN + 0x40, FN + 0x80, FN + 0x80, FN + 0xC0, FN + 0x100};
    wr32(PROV, PROV_TABLE);
    for (u32 i = 0; i < 8; ++i) wr32(PROV_TABLE + 4 * i, table[i]);
    vec3_put(O, {0, 0, 0}), vec3_put(D, {1, 0, 0});
    // The query is set up once and reused by every iteration, which keeps its setup out of the
    // measured time.
    gcall<entry::query_init_a>(ctx, Q, O, D, 999u, 100.0f);
    for (auto _ : st) {
        gcall<entry::raycast_multi>(ctx, Q, PROV);
        benchmark::DoNotOptimize(entry::multihit_count.get());
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_MathMultiHitCast);

void BM_MathRotatedBoxOverlap(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    // The squares add up to about 0.9993, so this is very nearly a unit quaternion.
    const float q[4] = {0.1f, 0.3f, 0.2f, 0.927f};
    for (u32 i = 0; i < 4; ++i) wrf(QUAT + 4 * i, q[i]);
    std::mt19937 rng(2);
    std::vector<MinMaxBox> boxes;
    for (int i = 0; i < 64; ++i) {
        const Vec3 c = rnd(rng, 3);
        // Each box measures 2 by 1 by 1.4 around a centre within 3 of the origin on each axis.
        boxes.push_back(MinMaxBox{{c.x - 1, c.y - 0.5f, c.z - 0.7f}, {c.x + 1, c.y + 0.5f, c.z + 0.7f}});
    }
    box_put(BOX_A, boxes[0]);
    u32 k = 0;
    for (auto _ : st) {
        // Box A stays boxes[0] while B cycles through all 64, so one iteration in 64 tests two
        // equal boxes. The counter may wrap without a jump in the cycle, since 64 divides 2^32.
        box_put(BOX_B, boxes[k++ % boxes.size()]);
        benchmark::DoNotOptimize(gcall<entry::box_overlaps_rotated_box>(ctx, QUAT, BOX_A, BOX_B));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_MathRotatedBoxOverlap);
}  // namespace
