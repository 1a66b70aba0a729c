// The static-world sweeps of moving bodies: a four-sphere cover swept down onto a proxy of 200
// world-mesh faces and 300 edges (a 10 x 10 grid of squares, each cut into two triangles), and
// the integration of 200 box bodies per sub-step, with moves short enough to skip the sweep and
// long enough to take it. Items are sweeps or body updates; "allocs" counts heap calls (it stays 0).
//   ondrel_bench --benchmark_filter=SimSweep
#include <benchmark/benchmark.h>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/simulation/sim_cover.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world_mesh.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 W = 0x09400000u, QUADS = W + 0x1000, VERTS = W + 0x2000, SURF = W + 0x4000, MATS = W + 0x4400;
constexpr u32 ENTRIES = W + 0x5000, PROXY = W + 0x9000, COVER = W + 0x9100, DIR = W + 0x9200, OUT = W + 0x9300;
constexpr u32 SIDE = 10, FACES = 2 * SIDE * SIDE, EDGES = 300;
constexpr u32 BODIES = 0x09600000u, SHAPES = 0x09500000u, BODY_COUNT = 200;

void constants() {
    entry::sim_tri_unit.set(1.0f), entry::sim_tri_det_lo.set(-1e-6f), entry::sim_tri_det_hi.set(1e-6f);
    entry::sim_sweep_time_start.set(1.0f), entry::sim_sweep_one.set(1.0f);
    entry::sim_sweep_point_min_a.set(1e-6f), entry::sim_sweep_point_disc_factor.set(4.0f);
    entry::sim_sweep_segment_min_a.set(1e-6f), entry::sim_sweep_segment_disc_factor.set(4.0f);
    entry::sim_sweep_world_back_off.set(0.01f), entry::sim_sweep_contacts_back_off.set(0.01f);
    entry::sim_sweep_corner_near_sq.set(1e-4f);
    entry::sim_cover_max_spheres.set(4), entry::sim_cover_box_radius_scale.set(1.0f);
}

// The grid on y = 0, fronts up; the proxy lists every face and the first 300 grid edges.
void grid_world() {
    const u32 mesh = entry::sim_world_mesh;
    guest_fill(mesh, 0, simwmesh::size);
    guest_fill(W, 0, 0x1000);
    constexpr u32 N = SIDE + 1;
    set(mesh, simwmesh::parts, W), set(mesh, simwmesh::part_count, 1u);
    set(mesh, simwmesh::quads, QUADS), set(mesh, simwmesh::quad_count, FACES);
    set(mesh, simwmesh::vertices, VERTS), set(mesh, simwmesh::vertex_count, N * N);
    set(mesh, simwmesh::surfaces, SURF), set(mesh, simwmesh::surface_count, FACES);
    set(mesh, simwmesh::materials, MATS), set(mesh, simwmesh::material_count, FACES);
    for (u32 i = 0; i < N; ++i)
        for (u32 j = 0; j < N; ++j) vec_put(VERTS + VEC * (i * N + j), Vec3{(float)i - 5.0f, 0.0f, (float)j - 5.0f});
    u32 q = 0;
    auto tri = [&](u32 a, u32 b, u32 c) {
        wr16(QUADS + 8 * q, (u16)a), wr16(QUADS + 8 * q + 2, (u16)b), wr16(QUADS + 8 * q + 4, (u16)c);
        wr16(QUADS + 8 * q + 6, simwmesh::NO_CORNER);
        wr16(SURF + 2 * q, 0), wr16(MATS + 2 * q, 0xFFFF);
        ++q;
    };
    std::vector<std::pair<u32, u32>> edges;
    for (u32 i = 0; i < SIDE; ++i)
        for (u32 j = 0; j < SIDE; ++j) {
            const u32 a = i * N + j, b = a + 1, c = a + N, d = c + 1;
            tri(a, b, c), tri(b, d, c);  // both normals point up (+y)
            edges.push_back({a, c}), edges.push_back({a, b}), edges.push_back({b, c});
        }
    guest_fill(PROXY, 0, simproxy::size);
    u32 at = ENTRIES, link = simproxy::faces.at(PROXY);
    for (u32 f = 0; f < FACES; ++f, at += 16) {
        set(at, simproxy_face::key, wkey::face(0, f, 0)), set(at, simproxy_face::next, 0u);
        wr32(link, at), link = simproxy_face::next.at(at);
    }
    link = simproxy::edges.at(PROXY);
    for (u32 e = 0; e < EDGES; ++e, at += 16) {
        set(at, simproxy_edge::key_a, edges[e].first), set(at, simproxy_edge::key_b, edges[e].second);
        set(at, simproxy_edge::next, 0u);
        wr32(link, at), link = simproxy_edge::next.at(at);
    }
}

void setup_cover() {
    bench::guest_memory_ready();
    bench::install_game_table({});
    constants();
    grid_world();
    // Four spheres of radius 0.25 in a row 2 above the grid, off the grid lines.
    set(COVER, simcover::count, 4u), set(COVER, simcover::radius, 0.25f);
    for (u32 i = 0; i < 4; ++i) vec_put(COVER + simcover::centres + VEC * i, Vec3{0.3f + 0.5f * (float)i, 2.0f, 0.3f});
    vec_put(DIR, Vec3{0.0f, -1.0f, 0.0f});
}

void BM_SimSweepCoverWorld(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    setup_cover();
    CpuContext ctx;
    bench::fresh_context(ctx);
    const u64 allocs = bench::bump.allocs;
    float t = 0.0f;
    // (The float result is kept out of DoNotOptimize, which garbles floats in this build; the
    // call reaches guest memory, so it is never dropped.)
    for (auto _ : state) {
        t = gcall_f<entry::sim_sweep_cover_world>(ctx, COVER, DIR, PROXY, OUT, OUT + VEC, OUT + VEC + 4, 3.0f);
        bench::consume(t);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs"] = (double)(bench::bump.allocs - allocs);
    state.counters["time"] = t;  // 1.74: 1.75 less the back-off, the spheres land on the grid
}
BENCHMARK(BM_SimSweepCoverWorld);

// 200 box bodies with eight corners each, moving by `speed` along x per sub-step.
u32 body_at(u32 i) { return BODIES + i * 0x400; }
void setup_bodies(float speed) {
    bench::guest_memory_ready();
    bench::install_game_table({});
    constants();
    guest_fill(entry::sim_world_mesh, 0, simwmesh::size);  // no static world: sweeps run free
    entry::simbody_support_threshold.set(-0.5f), entry::simbody_move_fraction.set(1.0f);
    entry::simbody_integrate_box_min.set(1e30f), entry::simbody_integrate_box_max.set(-1e30f);
    entry::simbody_box_empty_min.set(1e30f), entry::simbody_box_empty_max.set(-1e30f);
    entry::simbody_sweep_proxy_margin.set(0.1f), entry::simbody_proxy_margin.set(0.1f);
    vec_put(entry::sim_world_gravity, Vec3{0.0f, -1.0f, 0.0f});
    const u32 shape = SHAPES, points = SHAPES + 0x40, local = SHAPES + 0x80;
    set(shape, simshape::points, points);
    set(shape, simshape::extent_x, 0.5f), set(shape, simshape::extent_y, 0.5f), set(shape, simshape::extent_z, 0.5f);
    set(points, simpoints::count, 8u), set(points, simpoints::points, local);
    for (u32 k = 0; k < 8; ++k)
        vec_put(local + VEC * k, Vec3{k & 1 ? 0.5f : -0.5f, k & 2 ? 0.5f : -0.5f, k & 4 ? 0.5f : -0.5f});
    using namespace simbody;
    for (u32 i = 0; i < BODY_COUNT; ++i) {
        const u32 b = body_at(i);
        guest_fill(b, 0, 0x400);
        for (u32 k = 0; k < 3; ++k) wrf(b + rows + VEC * k + 4 * k, 1.0f);
        set(b, simbody::shape, shape), set(b, shape_type, (u32)SHAPE_BOX);
        set(b, world_points_a, b + size), set(b, world_points_b, b + size + 8 * VEC);
        set(b, linear_retention, 1.0f), set(b, angular_retention, 1.0f);
        vec_put(b + centre, Vec3{3.0f * (float)i, 1.0f, 0.0f});
        vec_put(b + origin, Vec3{3.0f * (float)i, 1.0f, 0.0f});
        vec_put(b + step_velocity, Vec3{speed, 0.0f, 0.0f});
        vec_put(b + angular_velocity, Vec3{0.0f, 0.01f, 0.0f});
    }
}

void integrate(benchmark::State& state, float speed) {
    const bench::GuestScope guest_scope;
    setup_bodies(speed);
    CpuContext ctx;
    bench::fresh_context(ctx);
    const u64 allocs = bench::bump.allocs;
    for (auto _ : state)
        for (u32 i = 0; i < BODY_COUNT; ++i) gcall<entry::simbody_integrate>(ctx, body_at(i));
    state.SetItemsProcessed(state.iterations() * BODY_COUNT);
    state.counters["allocs"] = (double)(bench::bump.allocs - allocs);
}
void BM_SimSweepIntegrateShortMove(benchmark::State& state) { integrate(state, 0.25f); }
BENCHMARK(BM_SimSweepIntegrateShortMove);
void BM_SimSweepIntegrateSweptMove(benchmark::State& state) { integrate(state, 1.0f); }
BENCHMARK(BM_SimSweepIntegrateSweptMove);
}  // namespace
