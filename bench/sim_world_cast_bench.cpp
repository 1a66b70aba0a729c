// The static world mesh's queries on a synthetic level: a rolling ground of 3200 triangles in
// four parts, each under its own box tree and the parts under a tree of their own.
// `raycast_world` is run for a frame's worth of sixty segment queries (line-of-sight rays across
// the ground and downward traces) per iteration; a collision proxy moving over the ground is
// gathered again on every step. The proxy pools take their chunks from the game heap, whose
// pool comes from small stand-ins for the kernel's memory calls, so run it where the guest
// kernel has not been booted:
// The world cast (a box carried along the ground, sliding, up to ten passes) and the free-box
// query (moving grid, static grid, world faces) run on the same level with bodies filed in the
// two grids. The cast tests the world only: its body sweep's box-against-box kernel is not
// built yet.
//   ondrel_bench --benchmark_filter=SimWorldCast
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>
#include "bench/bench_guest.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/simulation/narrowphase/entries.h"
#include "game/simulation/sim_world.h"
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
    const bench::GuestScope guest_scope;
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
    const bench::GuestScope guest_scope;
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

namespace {
constexpr u32 BODIES = 0x09A00000u, CAST = 0x09B00000u;  // 0x200 per body; the casts' records
constexpr u32 STATIC_BODIES = 120, KINEMATIC_BODIES = 40;

// The world cast's and the grid queries' image constants, and the box-triangle sweep's.
void query_constants() {
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::sim_cast_box_empty_min, 1.0e30f}, {&entry::sim_cast_box_empty_max, -1.0e30f},
        {&entry::sim_cast_no_hit, 1.0e30f},        {&entry::sim_cast_face_limit, 0.0001f},
        {&entry::sim_cast_skin, 0.01f},            {&entry::sim_cast_touched_time, -1.0f},
        {&entry::sim_cast_min_remaining, 0.001f},  {&entry::sim_cast_normal_low, 0.7f},
        {&entry::sim_cast_normal_high, 0.9f},      {&entry::sim_cast_flat_y, 0.0f},
        {&entry::sim_cast_slide_factor, 0.9f},     {&entry::sim_cast_min_slide, 0.001f},
        {&entry::sim_tri_sweep_no_contact, 1.0e30f}, {&entry::sim_tri_sweep_entry_start, -1.0e30f},
        {&entry::sim_tri_sweep_end, 1.0f},         {&entry::sim_tri_sweep_third, 1.0f / 3.0f},
        {&entry::sim_tri_sweep_min_axis_len2, 1e-6f}, {&entry::sim_tri_sweep_half, 0.5f},
        {&entry::sim_tri_sweep_min_speed, 1e-6f},  {&entry::sim_tri_sweep_no_entry, -7.0f},
        {&entry::sim_tri_sweep_face_cos, 0.7f},    {&entry::sim_grid_cell_offset, 0.5f},
        {&entry::sim_grid_query_cell_offset, 0.5f}, {&entry::sim_grid_obb_cell_offset, 0.5f},
        {&entry::sim_grid_size_limit, 64.0f},      {&entry::sim_grid_static_cell_scale, 0.25f},
        {&entry::sim_shape_box_k, 0.5f},           {&entry::sim_shape_tri_mean_divisor, 3.0f},
        {&entry::sim_shape_tri_box_k, 0.5f},       {&entry::math_half, 0.5f},
    };
    for (const auto& [var, v] : consts) var->set(v);
}

// Static crates on the ground and kinematic ones above it, filed in the two grids.
bool populated_level(CpuContext& ctx) {
    if (!level(ctx)) return false;
    query_constants();
    for (const u32 g : {u32{entry::sim_grid_dynamic}, u32{entry::sim_grid_static}}) {
        guest_fill(g, 0, sgrid::size);
        const u32 block = HEAP + 0x00600000u + (g == entry::sim_grid_static ? 0x20000u : 0u);
        set(g, sgrid::base, block), set(g, sgrid::next_free, block), set(g, sgrid::cell_scale, 0.25f);
    }
    entry::sim_static_bodies.set(0), entry::sim_moving_bodies.set(0), entry::sim_kinematic_bodies.set(0);
    const float span = (float)CELLS * CELL;
    for (u32 i = 0; i < STATIC_BODIES + KINEMATIC_BODIES; ++i) {
        const u32 b = BODIES + 0x200 * i, shape = b + 0x1A0;
        guest_fill(b, 0, 0x200);
        for (u32 r = 0; r < 3; ++r) wrf(b + simbody::rows + 20 * r, 1.0f);
        const float x = std::fmod((float)i * 13.1f, span), z = std::fmod((float)i * 7.7f, span), h = 0.5f;
        const bool kinematic = i >= STATIC_BODIES;
        const Vec3 c{x, ground(x, z) + (kinematic ? 3.0f : h), z};
        vec3_put(b + simbody::centre, c), vec3_put(b + simbody::origin, c);
        set(b, simbody::shape, shape);
        set(shape, simshape::extent_x, h), set(shape, simshape::extent_y, h), set(shape, simshape::extent_z, h);
        set(b, simbody::id, (i32)i), set(b, simbody::ignored_id, -1);
        set(b, simbody::category_mask, ~0u), set(b, simbody::accept_mask, ~0u);
        set(b, simbody::flags, kinematic ? simbody::bit(simbody::KINEMATIC) : simbody::bit(simbody::STATIC));
        box_put(b + simbody::bounds, MinMaxBox{{c.x - h, c.y - h, c.z - h}, {c.x + h, c.y + h, c.z + h}});
        if (kinematic) {
            sim_body_list_push_front(entry::sim_kinematic_bodies.addr, b);
            gcall<entry::sim_grid_insert_box>(ctx, u32{entry::sim_grid_dynamic}, b, b + simbody::bounds, 0u, 1u);
        } else {
            sim_body_list_push_front(entry::sim_static_bodies.addr, b);
        }
    }
    entry::sim_statics_dirty.set(1);
    gcall<entry::sim_grid_static_refresh>(ctx);
    return true;
}

// Sixty casts a frame of a crate sliding down and along the rolling ground, against the world.
void BM_SimWorldCastBoxCast(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!populated_level(ctx)) return st.SkipWithError("no guest memory or level");
    const u32 desc = CAST, result = CAST + 0x100, start = CAST + 0x140, motion = CAST + 0x150, box = CAST + 0x160;
    guest_fill(box, 0, 80);
    for (u32 i = 0; i < 3; ++i) wrf(box + 4 * i, 0.4f), wrf(box + 32 + 20 * i, 1.0f);
    const float span = (float)CELLS * CELL;
    double passes_moved = 0;
    for (auto _ : st) {
        for (u32 i = 0; i < 60; ++i) {
            const float x = 8.0f + std::fmod((float)i * 5.3f, span - 16.0f), z = 8.0f + std::fmod((float)i * 3.1f, span - 16.0f);
            vec3_put(start, {x, ground(x, z) + 1.0f, z}), wrf(start + 12, 1.0f);
            vec3_put(motion, {std::cos((float)i), -3.0f, std::sin((float)i) * 2.0f}), wrf(motion + 12, 0.0f);
            gcall<entry::simbody_desc_init>(ctx, desc, start, motion, box, 0u, 4u, 0u, 0u, 0u, 0u, 1u, 0u, ~0u, ~0u);
            gcall<entry::simbody_create>(ctx, result, desc);
            passes_moved += (double)std::sqrt(dot3(vec3_at(result), vec3_at(result)));
        }
    }
    st.counters["moved_per_cast"] = st.iterations() ? passes_moved / (double)(60 * st.iterations()) : 0.0;
    st.SetItemsProcessed(st.iterations() * 60);
}
BENCHMARK(BM_SimWorldCastBoxCast);

// Sixty free-box tests a frame with all three sources, half of them on a crate.
void BM_SimWorldCastShapeQuery(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!populated_level(ctx)) return st.SkipWithError("no guest memory or level");
    const u32 source = CAST, pos = CAST + 0x40, rot = CAST + 0x80;
    const float local[6] = {-0.6f, 0.6f, -0.6f, 0.6f, -0.6f, 0.6f};
    for (u32 i = 0; i < 6; ++i) wrf(source + 4 + 4 * i, local[i]);
    for (u32 i = 0; i < 9; ++i) wrf(rot + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    const float span = (float)CELLS * CELL;
    u32 free_count = 0;
    for (auto _ : st) {
        for (u32 i = 0; i < 60; ++i) {
            Vec3 p;
            if (i % 2 == 0) {
                p = vec3_at(BODIES + 0x200 * (i % (STATIC_BODIES + KINEMATIC_BODIES)) + simbody::centre);
            } else {
                const float x = std::fmod((float)i * 9.7f, span), z = std::fmod((float)i * 4.9f, span);
                p = {x, ground(x, z) + 0.7f, z};
            }
            vec3_put(pos, p);
            free_count += gcall<entry::sim_world_shape_query>(ctx, pos, rot, source, 0x1004u, 0xFFFFFFFFu, 0xFFFFu, 1u, 1u, 1u);
        }
    }
    st.counters["free_per_frame"] = st.iterations() ? (double)free_count / (double)st.iterations() : 0.0;
    st.SetItemsProcessed(st.iterations() * 60);
}
BENCHMARK(BM_SimWorldCastShapeQuery);
}  // namespace
