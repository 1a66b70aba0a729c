// The box narrow phase and the two box-triangle axis tests, one call per iteration. The pair
// pass runs the narrow phase of a link up to five times per island in a step, and a moving box
// meets every triangle of its proxy once per pass, so these are the per-call costs that add up.
// The contact-response callees are empty stand-ins; the box extent is computed on the host.
//   ondrel_bench --benchmark_filter=SimNarrow
#include <benchmark/benchmark.h>
#include <cmath>
#include "bench/bench_guest.h"
#include "game/simulation/entries.h"
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x09000000u;
constexpr u32 BODY_A = DATA, BODY_B = DATA + 0x200, SHAPE_A = DATA + 0x400, SHAPE_B = DATA + 0x440;
constexpr u32 LINK_ENTRY = DATA + 0x480, BOX = DATA + 0x500, TRI = DATA + 0x580, DISP = DATA + 0x5C0;
constexpr u32 NORMAL = DATA + 0x5D0, SLOT = DATA + 0x5E0, FLAG = DATA + 0x5E4, DEPTH = DATA + 0x5E8;

void put(u32 a, float x, float y, float z) {
    wrf(a, x), wrf(a + 4, y), wrf(a + 8, z), wrf(a + 12, 0.0f);
}

// a0 body, a1 unit axis, a2 centre out, a3 half width out.
void axis_extent(CpuContext& ctx, u32) {
    const u32 body = ctx.a0(), shape = get(body, simbody::shape);
    const Vec3 axis = vec3_at(ctx.a1());
    const float h[3] = {get(shape, simshape::extent_x), get(shape, simshape::extent_y), get(shape, simshape::extent_z)};
    float half = 0.0f;
    for (u32 i = 0; i < 3; ++i) half += h[i] * std::fabs(dot3(vec3_at(body + simbody::rows + 16 * i), axis));
    wrf(ctx.a2(), dot3(vec3_at(body + simbody::centre), axis));
    wrf(ctx.a3(), half);
}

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
    static const bool clean = bench::clean_guest_memory();
    (void)clean;
    bench::install_game_table({{entry::simbody_box_axis_extent.addr, axis_extent},
                               {entry::sim_contact_resolve.addr, bench::nothing},
                               {entry::sim_contact_notify.addr, bench::nothing},
                               {entry::simbody_contact_correct.addr, bench::nothing}});
    constants();
}

void run_box_box(benchmark::State& state, float prev_z, float now_z) {
    setup();
    box_pair(prev_z, now_z);
    CpuContext ctx;
    bench::fresh_context(ctx);
    const u32 link = simlink::of_entry(LINK_ENTRY);
    u32 touched = 0;
    for (auto _ : state) touched += gcall<entry::sim_narrow_box_box>(ctx, link);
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
    tri_setup(3.0f, -4.0f);
    CpuContext ctx;
    bench::fresh_context(ctx);
    float sum = 0.0f;
    for (auto _ : state) {
        wr32(SLOT, 0);
        sum += gcall_f<entry::sim_box_tri_sweep>(ctx, BOX, DISP, TRI, NORMAL, SLOT, FLAG, 1u);
    }
    benchmark::DoNotOptimize(sum);
}
// A box passing above: the separating axis kept from the last call decides at once.
void BM_SimBoxTriSweepKeptAxis(benchmark::State& state) {
    tri_setup(5.0f, -1.0f);
    CpuContext ctx;
    bench::fresh_context(ctx);
    wr32(SLOT, 0);
    float sum = 0.0f;
    for (auto _ : state) sum += gcall_f<entry::sim_box_tri_sweep>(ctx, BOX, DISP, TRI, NORMAL, SLOT, FLAG, 1u);
    benchmark::DoNotOptimize(sum);
}
// A box sunk into the triangle: all thirteen depths and the selection.
void BM_SimBoxTriOverlap(benchmark::State& state) {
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
