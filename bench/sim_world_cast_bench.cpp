// The static world mesh's queries on a synthetic level: a rolling ground of 3200 triangles in
// four parts, each under its own box tree and the parts under a tree of their own.
// `raycast_world` is run for a frame's worth of sixty segment queries (line-of-sight rays across
// the ground and downward traces) per iteration; a collision proxy moving over the ground is
// gathered again on every step. The proxy pools take their chunks from the game heap, whose
// pool comes from small stand-ins for the kernel's memory calls, so run it where the guest
// kernel has not been booted:
//   ondrel_bench --benchmark_filter=SimWorldCast
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>
#include "bench/bench_guest.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world_mesh.h"
#include "tests/math/box_tree_builder.h"

namespace {
constexpr u32 DATA = 0x09800000u, HEAP = 0x09900000u;  // the level's arrays and node data from HEAP
constexpr u32 GAME_HEAP_POOL = 0x09C00000u, GAME_HEAP_SIZE = 0x00400000u;
constexpr u32 QUERIES = DATA + 0x1000, VECS = DATA + 0x3000;  // sixty query records and their vectors
constexpr u32 CELLS = 40, PARTS = 4;
constexpr float CELL = 2.0f;

float ground(float x, float z) { return 2.0f * std::sin(x * 0.15f) * std::cos(z * 0.11f); }

void constants() {
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::ray_margin, 0.0f},       {&entry::tri_centroid_scale, 1.0f / 3.0f}, {&entry::tri_parallel_hi, 1e-6f},
        {&entry::tri_parallel_lo, -1e-6f}, {&entry::tri_miss_value, -1.0f},           {&entry::tri_bound, 1.0f},
        {&entry::boxtree_up_y, 1.0f},     {&entry::boxtree_ray_scale, 1.0f / 127.0f}, {&entry::boxtree_up_scale, 1.0f / 127.0f},
        {&entry::boxtest_start, -1.0f},   {&entry::boxtest_dir_low, 0.0f},          {&entry::boxtest_numerator, 1.0f},
        {&entry::boxtest_dir_high, 0.0f}, {&entry::sim_tri_box_face_scale, 0.5f},   {&entry::sim_segment_box_half, 0.5f},
        {&entry::sim_proxy_reset_min, 1e30f}, {&entry::sim_proxy_reset_max, -1e30f},
    };
    for (const auto& [var, v] : consts) var->set(v);
}

void max_free(CpuContext& ctx) { ctx.v0() = GAME_HEAP_SIZE + HEAP_SYSTEM_RESERVE; }
void create_pool(CpuContext& ctx) { ctx.v0() = 0x01000003u; }
void allocate_pool(CpuContext& ctx) {
    wr32(ctx.a1(), GAME_HEAP_POOL);
    ctx.v0() = 0;
}
void ignore(CpuContext& ctx) { ctx.v0() = 0; }

// An empty game heap whose pool is GAME_HEAP_POOL, and the proxy pools as the game's static
// initialiser leaves them (no chunks yet).
void game_heap_and_pools(CpuContext& ctx) {
    bench::install_kernel_stubs({{"sceKernelTotalFreeMemSize", max_free},
                                 {"sceKernelMaxFreeMemSize", max_free},
                                 {"sceKernelPrintf", ignore},
                                 {"sceKernelCreateFpl", create_pool},
                                 {"sceKernelTryAllocateFpl", allocate_pool}});
    guest_fill(entry::heap_state, 0, HEAP_STATE_SIZE);
    entry::heap_pool_pending.set(1);
    entry::heap_threads_active.set(0);
    gcall<entry::sim_static_init_proxy_pools>(ctx, 1u, 0xFFFFu);
}

// The level: CELLS × CELLS ground cells of two triangles, split into PARTS strips along x.
bool level(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::fresh_context(ctx);
    bench::install_game_table({});
    constants();
    game_heap_and_pools(ctx);
    u32 heap = HEAP;
    auto take = [&](u32 n) { const u32 p = heap; heap += (n + 15) & ~15u; guest_fill(p, 0, n); return p; };
    const u32 mesh = entry::sim_world_mesh, strip = CELLS / PARTS;
    const u32 tris_per_part = 2 * strip * CELLS, verts_per_part = 3 * tris_per_part;
    const u32 parts = take(simwpart::size * PARTS), quads = take(8 * tris_per_part * PARTS);
    const u32 verts = take(16 * verts_per_part * PARTS), surfaces = take(2 * PARTS), materials = take(2 * PARTS);
    const u32 features = take(tris_per_part * PARTS);
    guest_fill(mesh, 0, simwmesh::size);
    set(mesh, simwmesh::parts, parts), set(mesh, simwmesh::part_count, PARTS);
    set(mesh, simwmesh::quads, quads), set(mesh, simwmesh::quad_count, tris_per_part * PARTS);
    set(mesh, simwmesh::vertices, verts), set(mesh, simwmesh::vertex_count, verts_per_part * PARTS);
    set(mesh, simwmesh::surfaces, surfaces), set(mesh, simwmesh::surface_count, PARTS);
    set(mesh, simwmesh::materials, materials), set(mesh, simwmesh::material_count, PARTS);
    set(mesh, simwmesh::quad_features, features);
    guest_fill(features, 0x77, tris_per_part * PARTS);
    std::vector<geo_test::Tri> part_boxes;
    for (u32 pi = 0; pi < PARTS; ++pi) {
        std::vector<geo_test::Tri> ts;
        for (u32 cx = pi * strip; cx < (pi + 1) * strip; ++cx)
            for (u32 cz = 0; cz < CELLS; ++cz) {
                const float x0 = (float)cx * CELL, z0 = (float)cz * CELL, x1 = x0 + CELL, z1 = z0 + CELL;
                const Vec3 a{x0, ground(x0, z0), z0}, b{x1, ground(x1, z0), z0}, c{x1, ground(x1, z1), z1}, d{x0, ground(x0, z1), z1};
                ts.push_back({{a, c, b}}), ts.push_back({{a, d, c}});
            }
        const u32 p = parts + simwpart::size * pi;
        set(p, simwpart::first_quad, pi * tris_per_part), set(p, simwpart::first_vertex, pi * verts_per_part);
        set(p, simwpart::first_surface, pi), set(p, simwpart::first_material, pi), set(p, simwpart::flags, 3u);
        wr16(surfaces + 2 * pi, 0), wr16(materials + 2 * pi, 0xFFFF);
        const geo_test::TreeBuild tb = geo_test::build_box_tree(p + simwpart::quad_tree, ts, take);
        MinMaxBox all = geo_test::tri_box(ts[0]);
        for (u32 j = 0; j < ts.size(); ++j) {
            const geo_test::Tri& t = ts[tb.leaf_tri[j]];
            all = geo_test::box_union(all, geo_test::tri_box(t));
            const u32 v0 = 3 * j;
            for (u32 k = 0; k < 3; ++k) vec3_put(verts + 16 * (pi * verts_per_part + v0 + k), t.p[k]);
            const u32 q = quads + 8 * (pi * tris_per_part + j);
            wr16(q, (u16)v0), wr16(q + 2, (u16)(v0 + 1)), wr16(q + 4, (u16)(v0 + 2)), wr16(q + 6, 0xFFFF);
        }
        part_boxes.push_back({{Vec3{all.lo[0], all.lo[1], all.lo[2]}, Vec3{all.hi[0], all.hi[1], all.hi[2]}, Vec3{all.lo[0], all.lo[1], all.lo[2]}}});
    }
    const geo_test::TreeBuild pt = geo_test::build_box_tree(mesh + simwmesh::part_tree, part_boxes, take);
    // The part tree's leaves must name the parts in their own order.
    for (u32 k = 0; k < PARTS; ++k)
        if (pt.leaf_tri[k] != k) return false;
    return true;
}

void BM_SimWorldCastRaycastWorld(benchmark::State& st) {
    CpuContext ctx;
    if (!level(ctx)) return st.SkipWithError("no guest memory or level");
    struct Ray {
        Vec3 o, d;
        float reach;
    };
    std::vector<Ray> rays;
    const float span = (float)CELLS * CELL;
    for (u32 i = 0; i < 60; ++i) {
        const float a = (float)i * 0.37f, x = std::fmod((float)i * 7.3f, span), z = std::fmod((float)i * 11.9f, span);
        if (i % 3 == 0) {
            rays.push_back({{x, 10.0f, z}, {0.0f, -1.0f, 0.0f}, 20.0f});  // a downward trace
        } else {
            Vec3 d{std::cos(a), -0.05f, std::sin(a)};
            d = d * (1.0f / std::sqrt(dot3(d, d)));
            rays.push_back({{x, 1.5f, z}, d, 30.0f});  // line of sight at eye height
        }
    }
    // The callers' query records, set up once as each caller keeps its own: surfaces with flag
    // bit 2 excluded, no required bits.
    for (u32 i = 0; i < rays.size(); ++i) {
        vec3_put(VECS + 32 * i, rays[i].o), vec3_put(VECS + 32 * i + 16, rays[i].d);
        gcall<entry::query_init_f>(ctx, QUERIES + query::size * i, VECS + 32 * i, VECS + 32 * i + 16, 0u, 0u, 4u, 0xFFFFFFFFu,
                                   rays[i].reach);
    }
    u32 hits = 0;
    for (auto _ : st) {
        for (u32 i = 0; i < rays.size(); ++i) {
            const u32 r = gcall<entry::raycast_world>(ctx, QUERIES + query::size * i);
            hits += get(r, qresult::world_hit);
        }
    }
    st.counters["hits_per_frame"] = st.iterations() ? (double)hits / (double)st.iterations() : 0.0;
    st.SetItemsProcessed(st.iterations() * (int64_t)rays.size());
}
BENCHMARK(BM_SimWorldCastRaycastWorld);

}  // namespace

namespace {
void BM_SimWorldCastProxyRegather(benchmark::State& st) {
    CpuContext ctx;
    if (!level(ctx)) return st.SkipWithError("no guest memory or level");
    const u32 proxy = DATA, box = DATA + 0x40;
    guest_fill(proxy, 0, simproxy::size);
    set(proxy, simproxy::exclude_mask, simproxy::DEFAULT_EXCLUDE);
    const float span = (float)CELLS * CELL;
    u32 k = 0, faces = 0;
    for (auto _ : st) {
        const float x = 4.0f + std::fmod((float)k * 3.7f, span - 8.0f), z = 4.0f + std::fmod((float)k * 5.3f, span - 8.0f);
        ++k;
        const float b[6] = {x - 1.0f, x + 1.0f, -3.0f, 3.0f, z - 1.0f, z + 1.0f};
        for (u32 w = 0; w < 6; ++w) wrf(box + 4 * w, b[w]);
        gcall<entry::sim_proxy_update>(ctx, proxy, box, 0.5f);
        for (u32 e = get(proxy, simproxy::faces); e != 0; e = get(e, simproxy_face::next)) ++faces;
    }
    // Every entry goes back: the pools give their chunks back to the game heap.
    gcall<entry::sim_proxy_clear>(ctx, proxy);
    st.counters["faces_per_gather"] = st.iterations() ? (double)faces / (double)st.iterations() : 0.0;
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_SimWorldCastProxyRegather);
}  // namespace
