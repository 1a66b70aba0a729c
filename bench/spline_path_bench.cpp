// The spline path on a 100-point curved path that keeps its sampled length table and its point
// speeds: building the tables, mapping a time onto a segment and parameter, and the position at
// a time.
//   ondrel_bench --benchmark_filter=SplinePath
#include <benchmark/benchmark.h>
#include <cmath>
#include <utility>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/math/geometry.h"
#include "game/gameobjects/model/entries.h"
#include "game/math/spline_path.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace sp = spline_path;
constexpr u32 DATA = 0x0A000000u;
// SRC holds 100 points of 12 bytes, 0x4B0 bytes in all, so it ends at DATA + 0x5B0, well below OUT
// at DATA + 0x2000. SEG starts 16 bytes after OUT, which leaves OUT room for a position of three
// floats.
constexpr u32 PATH = DATA, SRC = DATA + 0x100, OUT = DATA + 0x2000, SEG = DATA + 0x2010;
constexpr u32 POINTS = 100;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    // The image's constants (uniform Catmull-Rom, 20 samples per segment, Hermite easing).
    const std::pair<const GuestVar<float>*, float> values[] = {
        {&entry::spline_rotation_w, 1.0f},       {&entry::spline_length_step, 0.05f},
        {&entry::spline_speed_scale, 1.0f},      {&entry::spline_speed_average, 0.5f},
        {&entry::spline_dist_param_clamp, 1.0f}, {&entry::spline_dist_param_step, 0.05f},
        {&entry::spline_time_param_clamp, 1.0f}, {&entry::spline_ease_e3, -2.0f},
        {&entry::spline_ease_e2, 3.0f},          {&entry::spline_ease_e2b, 4.0f},
        {&entry::spline_ease_scale, 1.0f},       {&entry::spline_time_param_step, 0.05f},
        {&entry::spline_line_one, 1.0f},         {&entry::catmull_rom_step, 0.05f},
        {&entry::catmull_rom_k1, 3.0f},          {&entry::catmull_rom_k2, 5.0f},
        {&entry::catmull_rom_k3, 4.0f},          {&entry::catmull_rom_k4, 0.5f},
    };
    for (const auto& [var, v] : values) var->set(v);
    return true;
}

// A winding path: one point per second along a wave.
void build(CpuContext& ctx) {
    for (u32 i = 0; i < POINTS; ++i) {
        const float x = (float)i;
        vec3_put(SRC + 12 * i, Vec3{x * 3.0f, std::sin(x * 0.7f) * 4.0f, std::cos(x * 0.3f) * 5.0f});
    }
    gcall<entry::spline_path_ctor>(ctx, PATH);
    set(PATH, sp::flags, sp::KEEP_TABLE | sp::KEEP_SPEEDS);
    gcall<entry::spline_path_set_points>(ctx, PATH, POINTS, SRC);
}

// Which picks the measured call: 0 rebuilds the tables, 1 maps a time onto a segment, 2 takes the
// position at a time. The choice is made by if constexpr, so the timed loop carries no branch for
// it.
template <int Which>
void run(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    // The tables are built once outside the timing, so the two lookups start from a finished path;
    // for Which 0 the loop repeats this same call.
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    float t = 0.0f, sum = 0.0f;
    for (auto _ : state) {
        if constexpr (Which == 0) {
            gcall<entry::spline_path_build_tables>(ctx, PATH);
            sum += get(PATH, sp::total_length);
        } else if constexpr (Which == 1) {
            gcall<entry::spline_path_locate_time>(ctx, PATH, OUT, SEG, 0u, t);
            sum += rdf(OUT);
        } else {
            gcall<entry::spline_path_pos_at_time>(ctx, PATH, OUT, 0u, t);
            sum += rdf(OUT);
        }
        // Steps of 0.37 keep the queries from landing on the same place. After 270 steps t is
        // about 99.9; the next step gives 100.27, which is above 100 and starts again at 0. Times
        // above 99, the index of the last point, are therefore asked for too.
        t += 0.37f;
        if (t > (float)POINTS) t = 0.0f;
        benchmark::DoNotOptimize(std::as_const(sum));
    }
    gcall<entry::spline_path_dtor>(ctx, PATH);
    // A NaN or an infinity never leaves a running sum, so this one test after the loop covers the
    // values added in all iterations.
    if (!std::isfinite(sum)) state.SkipWithError("not finite");
    // A build counts one item per segment, and 100 points have 99 segments; a lookup counts as one
    // item.
    state.SetItemsProcessed(state.iterations() * (Which == 0 ? POINTS - 1 : 1));
}
void BM_SplinePathBuildTables(benchmark::State& state) { run<0>(state); }
void BM_SplinePathLocateTime(benchmark::State& state) { run<1>(state); }
void BM_SplinePathPosAtTime(benchmark::State& state) { run<2>(state); }
BENCHMARK(BM_SplinePathBuildTables);
BENCHMARK(BM_SplinePathLocateTime);
BENCHMARK(BM_SplinePathPosAtTime);
}  // namespace
