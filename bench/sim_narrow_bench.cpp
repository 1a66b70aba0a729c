// The box narrow phase and the two box-triangle axis tests, one call per iteration. The pair
// pass runs the narrow phase of a link up to five times per island in a step, and a moving box
// meets every triangle of its proxy once per pass, so these are the per-call costs that add up.
// The contact response, the positional correction and the contact notice are the real ones; they
// move and turn the bodies, so each box-box iteration first puts the pair back as it was (a copy
// of the two body records, small beside the narrow phase itself).
// Also the box against a 1000-triangle mesh (every triangle visited each call) and the broad
// phase filing 200 moving bodies into the grid, as one sub-step does (and 50 to 800 at the same
// density, and 50 to 800 bodies kept apart so that no pair forms a link).
//   ondrel_bench --benchmark_filter='SimNarrow|SimBoxTri|SimGrid'
#include <benchmark/benchmark.h>
#include <cmath>
#include <utility>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/platform/entries.h"
#include "bench/per_item.h"
#include "game/simulation/collision_mesh.h"
#include "game/simulation/narrowphase/sim_mesh.h"
#include "game/math/fixed_pool.h"
#include "game/simulation/sim_world.h"
#include "game/simulation/entries.h"
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x09000000u;
constexpr u32 HEAP = 0x09400000u;  // the game heap's pool, above every benchmark's data
constexpr u32 BODY_A = DATA, BODY_B = DATA + 0x200, SHAPE_A = DATA + 0x400, SHAPE_B = DATA + 0x440;
constexpr u32 LINK_ENTRY = DATA + 0x480, BOX = DATA + 0x500, TRI = DATA + 0x580, DISP = DATA + 0x5C0;
constexpr u32 NORMAL = DATA + 0x5D0, SLOT = DATA + 0x5E0, FLAG = DATA + 0x5E4, DEPTH = DATA + 0x5E8;

void put(u32 a, float x, float y, float z) {
    wrf(a, x), wrf(a + 4, y), wrf(a + 8, z), wrf(a + 12, 0.0f);
}

// a0 body, a1 unit axis, a2 centre out, a3 half width out.
void constants() {
    const struct {
        u32 addr;
        float v;
    } values[] = {
        {entry::sim_segment_param_max.addr, 1.0f},       {entry::sim_segment_pair_unit.addr, 1.0f},
        {entry::sim_clip_min_denominator.addr, 1e-6f},   {entry::sim_clip_polygon_unit.addr, 1.0f},
        {entry::sim_clip_segment_max.addr, 1.0f},        {entry::sim_support_face_cos.addr, 0.99f},
        {entry::sim_support_edge_cos.addr, 0.01f},       {entry::sim_boxbox_step_end.addr, 1.0f},
        {entry::sim_boxbox_skipped_depth.addr, 1e30f},   {entry::sim_boxbox_min_axis_len2.addr, 1e-6f},
        {entry::sim_boxbox_min_motion.addr, 1e-6f},      {entry::sim_boxbox_depth_start.addr, 1e30f},
        {entry::sim_boxbox_push_fraction.addr, 0.5f},    {entry::sim_tri_sweep_no_contact.addr, 1e30f},
        {entry::sim_tri_sweep_entry_start.addr, -1e30f}, {entry::sim_tri_sweep_end.addr, 1.0f},
        {entry::sim_tri_sweep_third.addr, 1.0f / 3.0f},  {entry::sim_tri_sweep_min_axis_len2.addr, 1e-6f},
        {entry::sim_tri_sweep_half.addr, 0.5f},          {entry::sim_tri_sweep_min_speed.addr, 1e-6f},
        {entry::sim_tri_sweep_no_entry.addr, -1.0f},     {entry::sim_tri_sweep_face_cos.addr, 0.7f},
        {entry::sim_tri_overlap_third.addr, 1.0f / 3.0f}, {entry::sim_tri_overlap_depth_init.addr, 1e30f},
        {entry::sim_tri_overlap_min_axis_len2.addr, 1e-6f}, {entry::sim_tri_overlap_half.addr, 0.5f},
        {entry::sim_tri_overlap_depth_start.addr, 1e30f},
    };
    for (const auto& v : values) wrf(v.addr, v.v);
}

// Two unit boxes, A turned a little about z; `prev_z` and `now_z` are A's centre heights.
void box_pair(float prev_z, float now_z) {
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    const float rows_a[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}}, rows_b[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (u32 i = 0; i < 3; ++i) {
        put(BODY_A + simbody::rows + 16 * i, rows_a[i][0], rows_a[i][1], rows_a[i][2]);
        put(BODY_B + simbody::rows + 16 * i, rows_b[i][0], rows_b[i][1], rows_b[i][2]);
    }
    put(BODY_A + simbody::prev_centre, 0.2f, 0.1f, prev_z);
    put(BODY_A + simbody::centre, 0.2f, 0.1f, now_z);
    put(BODY_B + simbody::prev_centre, 0, 0, 0);
    put(BODY_B + simbody::centre, 0, 0, 0);
    for (u32 shape : {SHAPE_A, SHAPE_B}) {
        set(shape, simshape::extent_x, 1.0f);
        set(shape, simshape::extent_y, 1.0f);
        set(shape, simshape::extent_z, 1.0f);
    }
    set(BODY_A, simbody::shape, SHAPE_A);
    set(BODY_B, simbody::shape, SHAPE_B);
    set(BODY_A, simbody::inv_mass, 1.0f);
    set(BODY_B, simbody::inv_mass, 1.0f);
    set(LINK_ENTRY, simlink::body_a, BODY_A);
    set(LINK_ENTRY, simlink::body_b, BODY_B);
    set(LINK_ENTRY, simlink::mass_share, 0.5f);
}

void setup() {
    bench::guest_memory_ready();
    bench::install_game_table({});
    bench::use_real_heap(HEAP);
    constants();
    // The response's and the correction's constants, as plausible values: no bounce, no rest snap
    // or spin damping, the whole push taken along its line and turned by half of its torque, and
    // the support thresholds of the contact notice.
    const std::pair<GuestVar<float>, float> response[] = {
        {entry::simlink_pair_one, 1.0f},      {entry::simlink_pair_rest, 0.0f},   {entry::simlink_pair_spin_damp, 0.0f},
        {entry::simlink_single_one, 1.0f},    {entry::simlink_single_rest, 0.0f}, {entry::simlink_single_spin_damp, 0.0f},
        {entry::simlink_support_up, 0.5f},    {entry::simlink_support_down, -0.5f},
        {entry::simbody_push_linear, 1.0f},   {entry::simbody_push_torque, 0.5f}, {entry::simbody_push_gain, 1.0f},
    };
    for (const auto& [var, v] : response) var.set(v);
}

// The two body records as the case starts, put back before each call.
struct PairSnapshot {
    std::vector<u32> words;
    PairSnapshot() {
        for (u32 o = 0; o < 2 * 0x200; o += 4) words.push_back(rd32(BODY_A + o));
    }
    void restore() const {
        for (u32 i = 0; i < words.size(); ++i) wr32(BODY_A + 4 * i, words[i]);
    }
};

void run_box_box(benchmark::State& state, float prev_z, float now_z) {
    const bench::GuestScope guest_scope;
    setup();
    box_pair(prev_z, now_z);
    CpuContext ctx;
    bench::fresh_context(ctx);
    const u32 link = simlink::of_entry(LINK_ENTRY);
    // A moves down on to B at 1 a step, B still: the response has an approach to answer.
    put(BODY_A + simbody::step_velocity, 0.0f, 0.0f, -1.0f);
    const PairSnapshot start;
    u32 touched = 0;
    for (auto _ : state) {
        start.restore();
        touched += gcall<entry::sim_narrow_box_box>(ctx, link);
    }
    state.counters["touching"] = state.iterations() ? (double)touched / (double)state.iterations() : 0.0;
    state.SetItemsProcessed(state.iterations());
}
// Resting face on face: all fifteen axes, then four contact pairs from a face clip.
void BM_SimNarrowBoxBoxResting(benchmark::State& state) { run_box_box(state, 1.9f, 1.9f); }
// Falling in during the step: all axes, the swept contact and its pairs.
void BM_SimNarrowBoxBoxSwept(benchmark::State& state) { run_box_box(state, 3.0f, 1.9f); }
// Apart: the first face axis separates them.
void BM_SimNarrowBoxBoxApart(benchmark::State& state) { run_box_box(state, 3.0f, 3.0f); }
BENCHMARK(BM_SimNarrowBoxBoxResting);
BENCHMARK(BM_SimNarrowBoxBoxSwept);
BENCHMARK(BM_SimNarrowBoxBoxApart);

void tri_setup(float cz, float dz) {
    setup();
    wrf(BOX, 0.5f), wrf(BOX + 4, 0.5f), wrf(BOX + 8, 1.0f);
    put(BOX + simobb::centre, 0.5f, 0.5f, cz);
    put(BOX + simobb::axes, 1, 0, 0);
    put(BOX + simobb::axes + 16, 0, 1, 0);
    put(BOX + simobb::axes + 32, 0, 0, 1);
    put(TRI, 0, 0, 0);
    put(TRI + 16, 2, 0, 0);
    put(TRI + 32, 0, 2, 0);
    put(DISP, 0.1f, 0.0f, dz);
}
// A box falling onto the triangle: every axis visited, a time of impact.
void BM_SimBoxTriSweepHit(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    tri_setup(3.0f, -4.0f);
    CpuContext ctx;
    bench::fresh_context(ctx);
    float sum = 0.0f;
    for (auto _ : state) {
        wr32(SLOT, 0);
        sum += gcall_f<entry::sim_box_tri_sweep>(ctx, BOX, DISP, TRI, NORMAL, SLOT, FLAG, 1u);
        bench::consume(sum);
    }
}
// A box passing above: the separating axis kept from the last call decides at once.
void BM_SimBoxTriSweepKeptAxis(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    tri_setup(5.0f, -1.0f);
    CpuContext ctx;
    bench::fresh_context(ctx);
    wr32(SLOT, 0);
    float sum = 0.0f;
    for (auto _ : state) {
        sum += gcall_f<entry::sim_box_tri_sweep>(ctx, BOX, DISP, TRI, NORMAL, SLOT, FLAG, 1u);
        bench::consume(sum);
    }
}
// A box sunk into the triangle: all thirteen depths and the selection.
void BM_SimBoxTriOverlap(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    tri_setup(0.7f, 0.0f);
    CpuContext ctx;
    bench::fresh_context(ctx);
    u32 hits = 0;
    for (auto _ : state) hits += gcall<entry::sim_box_tri_overlap>(ctx, BOX, TRI, DEPTH, NORMAL);
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_SimBoxTriSweepHit);
BENCHMARK(BM_SimBoxTriSweepKeptAxis);
BENCHMARK(BM_SimBoxTriOverlap);
}  // namespace

namespace {
// ---- Box against a mesh of 1000 triangles --------------------------------------------------------
constexpr u32 MESH = DATA + 0x1000, MESH_BODY = DATA + 0x1100, MESH_SHAPE = DATA + 0x1300;
constexpr u32 VERTS = DATA + 0x2000, FACES = DATA + 0x8000;
constexpr u32 QUADS_X = 25, QUADS_Z = 20;  // 500 quads, two triangles each

// A floor at z = 0 of QUADS_X by QUADS_Z unit quads around the origin, on a mesh body at rest,
// and box A (unit, turned a little about z) over it.
void mesh_scene(float prev_z, float now_z) {
    setup();
    wrf(entry::sim_mesh_step_end.addr, 1.0f);
    wrf(entry::sim_mesh_depth_bias.addr, 0.0f);
    wrf(entry::sim_tri_face_weight.addr, 1.0f);
    wrf(entry::sim_tri_support_face_cos.addr, 0.99f);
    wrf(entry::sim_tri_support_edge_cos.addr, 0.01f);
    box_pair(prev_z, now_z);
    u32 v = 0;
    for (u32 j = 0; j <= QUADS_Z; ++j)
        for (u32 i = 0; i <= QUADS_X; ++i, ++v) {
            wrf(VERTS + cmesh::VERTEX_BYTES * v, (float)i - (float)(QUADS_X / 2));
            wrf(VERTS + cmesh::VERTEX_BYTES * v + 4, (float)j - (float)(QUADS_Z / 2));
            wrf(VERTS + cmesh::VERTEX_BYTES * v + 8, 0.0f);
        }
    u32 f = 0;
    for (u32 j = 0; j < QUADS_Z; ++j)
        for (u32 i = 0; i < QUADS_X; ++i, ++f) {
            const u32 a = j * (QUADS_X + 1) + i;
            const u32 q[4] = {a, a + 1, a + QUADS_X + 2, a + QUADS_X + 1};
            for (u32 k = 0; k < 4; ++k) wr16(FACES + cmesh::FACE_BYTES * f + 2 * k, (u16)q[k]);
        }
    for (u32 k = 0; k < cmesh::size; k += 4) wr32(MESH + k, 0);
    set(MESH, cmesh::vertex_count, v);
    set(MESH, cmesh::vertices, VERTS);
    set(MESH, cmesh::face_count, f);
    set(MESH, cmesh::faces, FACES);
    for (u32 k = 0; k < simshape::size; k += 4) wr32(MESH_SHAPE + k, 0);
    set(MESH_SHAPE, simshape::mesh_or_word, MESH);
    for (u32 k = 0; k < simbody::size; k += 4) wr32(MESH_BODY + k, 0);
    put(MESH_BODY + simbody::rows, 1, 0, 0);
    put(MESH_BODY + simbody::rows + 16, 0, 1, 0);
    put(MESH_BODY + simbody::rows + 32, 0, 0, 1);
    set(MESH_BODY, simbody::shape, MESH_SHAPE);
    set(MESH_BODY, simbody::shape_type, (u32)simbody::SHAPE_MESH);
    set(MESH_BODY, simbody::flags, simbody::bit(simbody::STATIC));
    set(LINK_ENTRY, simlink::body_b, MESH_BODY);
}
void run_box_mesh(benchmark::State& state, float prev_z, float now_z) {
    const bench::GuestScope guest_scope;
    mesh_scene(prev_z, now_z);
    CpuContext ctx;
    bench::fresh_context(ctx);
    const u32 link = simlink::of_entry(LINK_ENTRY);
    u32 touched = 0;
    for (auto _ : state) {
        put(BODY_A + simbody::prev_centre, 0.2f, 0.1f, prev_z);
        put(BODY_A + simbody::centre, 0.2f, 0.1f, now_z);
        touched += gcall<entry::sim_narrow_box_mesh>(ctx, link, BODY_A, MESH_BODY);
    }
    state.counters["touching"] = state.iterations() ? (double)touched / (double)state.iterations() : 0.0;
    state.SetItemsProcessed(state.iterations() * 2 * QUADS_X * QUADS_Z);  // triangles
}
// Moving above the floor: a sweep against every triangle, none met.
void BM_SimNarrowBoxMeshSweptMiss(benchmark::State& state) { run_box_mesh(state, 3.0f, 2.5f); }
// Resting sunk into the floor: the overlap test on every triangle, contact pairs for the few
// under the box.
void BM_SimNarrowBoxMeshResting(benchmark::State& state) { run_box_mesh(state, 0.9f, 0.9f); }
BENCHMARK(BM_SimNarrowBoxMeshSweptMiss);
BENCHMARK(BM_SimNarrowBoxMeshResting);

// ---- The broad phase: 200 moving bodies filed per sub-step ----------------------------------------
constexpr u32 BODIES = 0x09100000u, GRID = 0x09180000u, GRID_BLOCK = 0x09200000u;
constexpr u32 POOL_CHUNK = 0x09380000u, POOL_AREA = 0x09380100u, POOL_LINKS = 4096;
constexpr u32 MOVING = 200;

// Bodies of size 0.5 to 1.5 scattered over a 24-unit cube (cells of 2 units), each filed under
// a few cells; a few dozen pairs touch. The link pool gets one chunk large enough for all.
// With `apart`, the bodies (of size 1) sit on a lattice 4 units apart instead: no two share a
// cell, so none of them meets another.
void grid_scene(u32 bodies = MOVING, float extent = 24.0f, bool apart = false) {
    setup();
    wrf(entry::sim_grid_cell_offset.addr, 0.5f);
    wrf(entry::sim_grid_size_limit.addr, 100.0f);
    wrf(entry::sim_link_share_unit.addr, 1.0f);
    u32 seed = 7;
    auto rnd = [&] { return (float)((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
    for (u32 i = 0; i < bodies; ++i) {
        const u32 b = BODIES + simbody::size * i;
        for (u32 k = 0; k < simbody::size; k += 4) wr32(b + k, 0);
        set(b, simbody::id, (i32)i);
        set(b, simbody::ignored_id, -1);
        set(b, simbody::category_mask, 1u);
        set(b, simbody::accept_mask, 1u);
        set(b, simbody::inv_mass, 1.0f);
        const u32 side = (u32)std::ceil(std::cbrt((float)bodies));
        const u32 cell[3] = {i % side, i / side % side, i / side / side};
        for (u32 k = 0; k < 3; ++k) {
            const float lo = apart ? 4.0f * (float)cell[k] + 0.25f : rnd() * extent - extent / 2;
            wrf(b + simbody::bounds + 8 * k, lo);
            wrf(b + simbody::bounds + 8 * k + 4, lo + (apart ? 1.0f : 0.5f + rnd()));
        }
    }
    const u32 esize = simlink::size;
    for (u32 i = 0; i < POOL_LINKS; ++i) wr32(POOL_AREA + i * esize, i + 1 < POOL_LINKS ? POOL_AREA + (i + 1) * esize : 0u);
    set(POOL_CHUNK, fchunk::area, POOL_AREA);
    set(POOL_CHUNK, fchunk::free_head, POOL_AREA);
    set(POOL_CHUNK, fchunk::used, 0u);
    set(POOL_CHUNK, fchunk::next, 0u);
    set(entry::sim_link_pool, fpool::first_chunk, POOL_CHUNK);
    set(entry::sim_link_pool, fpool::per_chunk, POOL_LINKS);
    set(entry::sim_link_pool, fpool::elem_size, esize);
    entry::sim_link_list.set(0);
    entry::sim_link_count.set(0);
    for (u32 k = 0; k < 140; k += 4) wr32(GRID + k, 0);
    wrf(GRID + 136, 0.5f);  // cells of 2 units
}

// One sub-step of `bodies`: the grid, the arena and the islands start empty, then every body
// searches and files itself. Links made in the first sub-step are found again in the later ones.
void grid_sub_step(benchmark::State& state, u32 bodies) {
    CpuContext ctx;
    bench::fresh_context(ctx);
    // The step arena as the simulation file's start-up makes it (its block from the game heap);
    // each sub-step starts it empty.
    gcall<entry::sim_static_init_arena_ctor>(ctx);
    for (auto _ : state) {
        for (u32 k = 0; k < 124; k += 4) wr32(GRID + k, 0);
        wr32(GRID + 124, GRID_BLOCK);
        wr32(GRID + 128, GRID_BLOCK);
        entry::sim_step_arena_cur.set(entry::sim_step_arena_base.get());
        entry::sim_island_list.set(0);
        entry::sim_step_stamp.set(entry::sim_step_stamp.get() + 1);
        for (u32 i = 0; i < bodies; ++i) set(BODIES + simbody::size * i, simbody::island, 0u);
        for (u32 i = 0; i < bodies; ++i) {
            const u32 b = BODIES + simbody::size * i;
            gcall<entry::sim_grid_insert_box>(ctx, GRID, b, b + simbody::bounds, 1u, 1u);
        }
    }
    state.counters["links"] = (double)entry::sim_link_count.get();
}

void BM_SimGridInsertMoving(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    grid_scene();
    grid_sub_step(state, MOVING);
    state.SetItemsProcessed(state.iterations() * MOVING);
}
BENCHMARK(BM_SimGridInsertMoving);

// The same sub-step at one density for 50 to 800 bodies (the cube grows with the count);
// per_item is the time per body.
void BM_SimGridInsertMovingAt(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    const u32 bodies = (u32)state.range(0);
    grid_scene(bodies, 24.0f * std::cbrt((float)bodies / (float)MOVING));
    grid_sub_step(state, bodies);
    bench::per_item(state, bodies);
}
BENCHMARK(BM_SimGridInsertMovingAt)->Arg(50)->Arg(200)->Arg(800);

// The same sub-step for 50 to 800 bodies apart: the filing and the search of each body's cells
// alone, with no link made at any size ("links" stays 0), so the cost per body grows only as the
// filing does.
void BM_SimGridInsertApartAt(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    const u32 bodies = (u32)state.range(0);
    grid_scene(bodies, 0.0f, true);
    grid_sub_step(state, bodies);
    if (entry::sim_link_count.get() != 0) return state.SkipWithError("bodies kept apart made links");
    bench::per_item(state, bodies);
}
BENCHMARK(BM_SimGridInsertApartAt)->Arg(50)->Arg(200)->Arg(800);
}  // namespace
