// One box body against the static world, per body and pass: its hull corners against 50 proxy
// triangles (a 5 x 5 floor of quads under it, the box 0.1 into it), its hull edges against 100
// static edges across its box, the whole-list velocity solver over 50 points (records of 15,
// 15, 15 and 15 points, cut at 50) and the depenetration passes over 4 records. The contact
// records the kernels fill come from a pool chunk made up front and are taken before the timing
// (a warm-up call), so the loop only merges into them; "allocs" counts heap calls (it stays 0),
// "records" and "points" what the body's contact list holds at the end.
//   ondrel_bench --benchmark_filter=SimStaticContacts
#include <benchmark/benchmark.h>
#include <cmath>
#include "bench/bench_guest.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world_mesh.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace simbody;
constexpr u32 DATA = 0x09100000u;
constexpr u32 BODY = DATA, SHAPE = DATA + 0x200, HULL = DATA + 0x240, CUR = DATA + 0x300, PREV = DATA + 0x380;
constexpr u32 PTS = DATA + 0x400, DIRS = DATA + 0x480, EDGES = DATA + 0x500, NORMALS = DATA + 0x680, TRIS = DATA + 0x740;
constexpr u32 PART = DATA + 0x800, QUADS = DATA + 0x900, VERTS = DATA + 0x1000, NODES = DATA + 0x4000;
constexpr u32 RECS = DATA + 0x8000, CHUNK = DATA + 0x9000, AREA = DATA + 0x9100;
constexpr u32 GRID = 5, STATIC_EDGES = 100;

void put(u32 a, float x, float y, float z) { wrf(a, x), wrf(a + 4, y), wrf(a + 8, z), wrf(a + 12, 0.0f); }
float sgn(u32 i, u32 bit) { return (i & bit) ? 1.0f : -1.0f; }

void constants() {
    const struct {
        u32 addr;
        float v;
    } values[] = {
        {entry::sim_tri_det_lo.addr, -1e-9f}, {entry::sim_tri_det_hi.addr, 1e-9f}, {entry::sim_tri_unit.addr, 1.0f},
        {entry::sim_line_par.addr, 1e-9f}, {entry::sim_line_unit.addr, 1.0f}, {entry::sim_tri_box_points_scale.addr, 0.5f},
        {entry::sim_segment_box_half.addr, 0.5f}, {entry::sim_contact_tolerance.addr, 1e-6f},
        {entry::sim_contact_support_start.addr, -1e30f}, {entry::simbody_ground_threshold.addr, -0.5f},
        {entry::simbody_facing_threshold.addr, 0.0f}, {entry::simbody_solve_all_one.addr, 1.0f},
        {entry::simbody_solve_all_bounce_max.addr, -0.1f}, {entry::simbody_solve_all_rest.addr, 1e-3f},
        {entry::simbody_push_linear.addr, 1.0f}, {entry::simbody_push_torque.addr, 1.0f},
        {entry::simbody_push_gain.addr, 1.0f}, {entry::simbody_depen_bias.addr, 0.0f},
        {entry::simbody_depen_share.addr, 0.5f}, {entry::simbody_depen_stop.addr, 1e-4f},
        {entry::simbody_drive_up.addr, 1.0f},
    };
    for (const auto& v : values) wrf(v.addr, v.v);
    put(entry::sim_world_gravity, 0, -1, 0);
}

// A box hull of half size 0.5 in the builder's layout (corners by bits x 4, y 2, z 1).
void hull() {
    const u32 words[8] = {8, PTS, DIRS, 12, EDGES, 12, NORMALS, TRIS};
    for (u32 i = 0; i < 8; ++i) wr32(HULL + 4 * i, words[i]);
    for (u32 i = 0; i < 8; ++i) {
        put(PTS + 16 * i, 0.5f * sgn(i, 4), 0.5f * sgn(i, 2), 0.5f * sgn(i, 1));
        put(DIRS + 16 * i, 0.5f * sgn(i, 4), 0.5f * sgn(i, 2), 0.5f * sgn(i, 1));
    }
    const u32 axis_bit[3] = {4, 2, 1};
    for (u32 f = 0; f < 6; ++f) {
        const u32 axis = f / 2;
        const float s = (f & 1) ? 1.0f : -1.0f;
        u32 c[4], k = 0;
        for (u32 i = 0; i < 8; ++i)
            if (sgn(i, axis_bit[axis]) == s) c[k++] = i;
        const u16 tri[6] = {(u16)c[0], (u16)c[1], (u16)c[3], (u16)c[3], (u16)c[2], (u16)c[0]};
        for (u32 t = 0; t < 2; ++t) put(NORMALS + 16 * (2 * f + t), axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f);
        for (u32 j = 0; j < 6; ++j) wr16(TRIS + 12 * f + 2 * j, tri[j]);
    }
    u32 e = 0;
    const float k = 1.0f / std::sqrt(2.0f);
    for (u32 i = 0; i < 8; ++i)
        for (u32 a = 0; a < 3; ++a) {
            if (i & axis_bit[a]) continue;
            put(EDGES + 32 * e, a == 0 ? 0.0f : sgn(i, 4) * k, a == 1 ? 0.0f : sgn(i, 2) * k, a == 2 ? 0.0f : sgn(i, 1) * k);
            wr16(EDGES + 32 * e + 16, (u16)i), wr16(EDGES + 32 * e + 18, (u16)(i | axis_bit[a]));
            ++e;
        }
}

// The floor quads (vertices 0 .. 35) and then the static edges' ends, all in one part.
void world() {
    const u32 m = entry::sim_world_mesh;
    for (u32 w = 0; w < simwmesh::size; w += 4) wr32(m + w, 0);
    for (u32 w = 0; w < simwpart::size; w += 4) wr32(PART + w, 0);
    const u32 floor_verts = (GRID + 1) * (GRID + 1), verts = floor_verts + 2 * STATIC_EDGES;
    set(m, simwmesh::parts, PART), set(m, simwmesh::part_count, 1u);
    set(m, simwmesh::quads, QUADS), set(m, simwmesh::quad_count, GRID * GRID);
    set(m, simwmesh::vertices, VERTS), set(m, simwmesh::vertex_count, verts);
    for (u32 i = 0; i <= GRID; ++i)
        for (u32 j = 0; j <= GRID; ++j) put(VERTS + 16 * (i * (GRID + 1) + j), -1.0f + 0.4f * (float)i, 0, -1.0f + 0.4f * (float)j);
    for (u32 i = 0; i < GRID; ++i)
        for (u32 j = 0; j < GRID; ++j) {
            const u32 q = QUADS + 8 * (i * GRID + j), v = i * (GRID + 1) + j;
            wr16(q, (u16)v), wr16(q + 2, (u16)(v + 1)), wr16(q + 4, (u16)(v + GRID + 2)), wr16(q + 6, (u16)(v + GRID + 1));
        }
    // Static edges across the box at varied heights, depths and slopes.
    for (u32 e = 0; e < STATIC_EDGES; ++e) {
        const float t = (float)e / (float)STATIC_EDGES;
        put(VERTS + 16 * (floor_verts + 2 * e), -1.0f, 0.1f + 0.8f * t, -0.6f + 1.2f * t);
        put(VERTS + 16 * (floor_verts + 2 * e + 1), 1.0f, 0.9f - 0.7f * t, 0.6f - 1.1f * t);
    }
    // The proxy lists: the 50 triangles and the 100 edges.
    u32 n = NODES, head = 0;
    for (u32 key = 0; key < 2 * GRID * GRID; ++key, n += 16) {
        wr32(n, wkey::face(0, key / 2, key % 2)), wr32(n + 12, head);
        head = n;
    }
    set(BODY + proxy, simproxy::faces, head);
    head = 0;
    for (u32 e = 0; e < STATIC_EDGES; ++e, n += 16) {
        wr32(n, floor_verts + 2 * e), wr32(n + 4, floor_verts + 2 * e + 1), wr32(n + 12, head);
        head = n;
    }
    set(BODY + proxy, simproxy::edges, head);
}

// The box, resting 0.1 deep in the floor, with its swept box and world corners.
void body() {
    put(BODY + rows, 1, 0, 0), put(BODY + rows + 16, 0, 1, 0), put(BODY + rows + 32, 0, 0, 1);
    put(BODY + world_inv_inertia, 1, 0, 0), put(BODY + world_inv_inertia + 16, 0, 1, 0);
    put(BODY + world_inv_inertia + 32, 0, 0, 1);
    put(BODY + centre, 0.05f, 0.4f, -0.03f), put(BODY + prev_centre, 0.05f, 0.45f, -0.03f);
    set(BODY, flags, 0u);
    set(BODY, inv_mass, 1.0f);
    set(BODY, shape, SHAPE);
    set(SHAPE, simshape::points, HULL);
    set(SHAPE, simshape::extent_x, 0.5f), set(SHAPE, simshape::extent_y, 0.5f), set(SHAPE, simshape::extent_z, 0.5f);
    set(BODY, world_points_a, CUR), set(BODY, world_points_b, PREV);
    for (u32 i = 0; i < 8; ++i) {
        put(CUR + 16 * i, 0.05f + 0.5f * sgn(i, 4), 0.4f + 0.5f * sgn(i, 2), -0.03f + 0.5f * sgn(i, 1));
        put(PREV + 16 * i, 0.05f + 0.5f * sgn(i, 4), 0.45f + 0.5f * sgn(i, 2), -0.03f + 0.5f * sgn(i, 1));
    }
    const float box[6] = {-0.45f, 0.55f, -0.1f, 0.95f, -0.53f, 0.47f};
    for (u32 k = 0; k < 6; ++k) wrf(BODY + bounds + 4 * k, box[k]);
    set(BODY, contacts, 0u);
}

// Four records of 15 points each, normals tilted a little from up, planes 0.1 above the centre.
void records() {
    u32 next = 0;
    for (u32 r = 4; r-- > 0;) {
        const u32 rec = RECS + simcontact::size * r;
        set(rec, simcontact::next, next);
        set(rec, simcontact::count, 15u);
        const float tilt = 0.05f * (float)r;
        put(rec + simcontact::normal, tilt, std::sqrt(1.0f - tilt * tilt), 0);
        set(rec, simcontact::support, 0.5f);
        for (u32 k = 0; k < 15; ++k) put(rec + simcontact::points + 16 * k, -0.45f + 0.06f * (float)k, -0.1f, 0.3f - 0.04f * (float)k);
        next = rec;
    }
    set(BODY, contacts, next);
}

void setup(CpuContext& ctx) {
    bench::guest_memory_ready();
    bench::install_game_table({});
    bench::fresh_context(ctx);
    constants();
    // The contact pool as its first allocation leaves it: one chunk of 128 free records.
    const u32 pool = entry::sim_contact_pool;
    set(pool, fpool::first_chunk, CHUNK);
    set(pool, fpool::per_chunk, 128u);
    set(pool, fpool::elem_size, simcontact::size);
    for (u32 i = 0; i < 128; ++i) wr32(AREA + i * simcontact::size, i + 1 < 128 ? AREA + (i + 1) * simcontact::size : 0u);
    set(CHUNK, fchunk::area, AREA);
    set(CHUNK, fchunk::free_head, AREA);
    set(CHUNK, fchunk::used, 0u);
    set(CHUNK, fchunk::next, 0u);
    hull();
    body();
    world();
}

template <typename Step>
void run(benchmark::State& state, Step step) {
    CpuContext ctx;
    setup(ctx);
    step(ctx);  // the contact records the loop merges into
    const u64 allocs = bench::bump.allocs;
    for (auto _ : state) step(ctx);
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs"] = (double)(bench::bump.allocs - allocs);
    u32 records = 0, points = 0;
    for (u32 r = get(BODY, contacts); r != 0 && records < 1000; r = get(r, simcontact::next))
        ++records, points += get(r, simcontact::count);
    state.counters["records"] = (double)records;
    state.counters["points"] = (double)points;
}

void BM_SimStaticContactsHullVertices50Triangles(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    run(state, [](CpuContext& ctx) { gcall<entry::simbody_collide_world_vertices>(ctx, BODY); });
}
BENCHMARK(BM_SimStaticContactsHullVertices50Triangles);

void BM_SimStaticContactsHullEdges100Edges(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    run(state, [](CpuContext& ctx) { gcall<entry::simbody_collide_world_edges>(ctx, BODY); });
}
BENCHMARK(BM_SimStaticContactsHullEdges100Edges);

void BM_SimStaticContactsSolveAll50Points(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    run(state, [](CpuContext& ctx) {
        records();
        put(BODY + step_velocity, 0.3f, -1.0f, 0.2f), put(BODY + angular_velocity, 0.1f, 0.4f, -0.2f);
        gcall<entry::simbody_contact_response_alt>(ctx, BODY, 0u);
    });
}
BENCHMARK(BM_SimStaticContactsSolveAll50Points);

void BM_SimStaticContactsDepenetrate4Records(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    run(state, [](CpuContext& ctx) {
        records();
        put(BODY + centre, 0.05f, 0.4f, -0.03f);
        put(BODY + rows, 1, 0, 0), put(BODY + rows + 16, 0, 1, 0), put(BODY + rows + 32, 0, 0, 1);
        gcall<entry::simbody_project_contacts>(ctx, BODY);
    });
}
BENCHMARK(BM_SimStaticContactsDepenetrate4Records);
}  // namespace
