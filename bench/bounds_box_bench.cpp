// The box shape's sphere-then-box ray test: one ray against 1000 placed boxes per iteration,
// a third of them met by the ray, the rest passed by the bounding sphere or the box itself.
//   ondrel_bench --benchmark_filter=RayTestSphereThenBox
#include <benchmark/benchmark.h>
#include <cmath>
#include <utility>
#include "bench/bench_guest.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/gameobjects/model/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x0A000000u;
constexpr u32 BOXES = DATA, PLACES = DATA + 0x10000, ROT = DATA + 0x20000, QUERY = DATA + 0x20100,
              RESULT = DATA + 0x20200;
constexpr u32 COUNT = 1000;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::bounds_box_widen, 0.01f},    {&entry::bounds_box_mid, 0.5f}, {&entry::ray_box_mid, 0.5f},
        {&entry::ray_margin, 0.0f},           {&entry::box_candidate_start, -1.0f},
        {&entry::box_dir_low, 0.0f},          {&entry::box_numerator, 1.0f},  {&entry::box_dir_high, 0.0f},
    };
    for (const auto& [var, v] : consts) var->set(v);
    return true;
}

void build(CpuContext& ctx) {
    // Boxes along x, each turned a little about z; every third one straddles the ray's line.
    for (u32 i = 0; i < COUNT; ++i) {
        const float y = i % 3 == 0 ? 0.0f : i % 3 == 1 ? 1.6f : 5.0f;
        gcall<entry::bounds_box_ctor_floats>(ctx, BOXES + bbox::size * i, -0.5f, 0.5f, -1.0f, 1.0f, -0.5f, 0.5f);
        vec3_put(PLACES + 12 * i, Vec3{3.0f * (float)i, y, 0.0f});
    }
    const float a = 0.3f, c = std::cos(a), s = std::sin(a);
    const float m[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    for (u32 k = 0; k < 9; ++k) wrf(ROT + 4 * k, m[k]);
    guest_fill(QUERY, 0, query::size);
    vec3_put(QUERY + query::origin, Vec3{-10.0f, 0.0f, 0.0f});
    vec3_put(QUERY + query::direction, Vec3{1.0f, 0.0f, 0.0f});
}

void BM_RayTestSphereThenBox(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    u32 hits = 0;
    for (auto _ : state) {
        guest_fill(RESULT, 0, qresult::size);
        set(RESULT, qresult::distance, 1.0e6f);
        for (u32 i = 0; i < COUNT; ++i)
            hits += gcall<entry::ray_test_sphere_then_box>(ctx, BOXES + bbox::size * i, PLACES + 12 * i, ROT, QUERY, RESULT);
        benchmark::DoNotOptimize(std::as_const(hits));
    }
    if (hits == 0) state.SkipWithError("no hit");
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_RayTestSphereThenBox);
}  // namespace
