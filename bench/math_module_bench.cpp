// The math module's per-call kernels: a frame around a direction, the bounds of a rotated box
// and a random direction in a cone (which steps the game's generator).
//   ondrel_bench --benchmark_filter=MathModule
#include <benchmark/benchmark.h>
#include <initializer_list>
#include "bench/bench_guest.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/guest_memory.h"

namespace {
// Times three guest math calls on fixed inputs. Each benchmark runs ready, writes its operands
// with put, then loops over one call whose result lands in OUT. The first two share IN with
// different contents, so each must fill it before its loop.
constexpr u32 OUT = 0x09000000u, IN = 0x09000040u, MAT = 0x09000080u, AXIS = 0x090000C0u;

// Returns false before any guest write when memory is missing, and the callers then skip.
// Reseeding the generator here makes the cone benchmark start from the same state on every run.
bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::fresh_context(ctx);
    entry::math_half.set(0.5f);
    entry::cone_low.set(-1.0f);
    entry::cone_high.set(1.0f);
    entry::cone_rng_scale.set(4.656612873e-10f);
    entry::cone_disc_min.set(1.0e-6f);
    set(entry::rng_main, game_rng::a, game_rng::SEED_A);
    set(entry::rng_main, game_rng::b, game_rng::SEED_B);
    return true;
}

// Writes floats 4 bytes apart: the nine for MAT end at 0x090000A4, below AXIS.
void put(u32 at, std::initializer_list<float> v) {
    for (float f : v) wrf(at, f), at += 4;
}

void BM_MathModuleBasisFromDirection(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    put(IN, {0.3f, -0.5f, 0.8f});
    for (auto _ : st) {
        gcall<entry::basis_from_direction>(ctx, OUT, IN);
        benchmark::DoNotOptimize(rdf(OUT));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_MathModuleBasisFromDirection);

void BM_MathModuleAabbTransform(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    // The rows are orthonormal, e.g. 0.36² + 0.48² + 0.8² = 1, so this rotates without scaling.
    put(MAT, {0.36f, 0.48f, -0.8f, -0.8f, 0.6f, 0.0f, 0.48f, 0.64f, 0.6f});
    put(IN, {-1.0f, 2.0f, 0.5f, 3.0f, -4.0f, 1.0f});
    for (auto _ : st) {
        gcall<entry::aabb_transform>(ctx, OUT, IN, MAT, 0u);
        benchmark::DoNotOptimize(rdf(OUT));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_MathModuleAabbTransform);

void BM_MathModuleRandomUnitVectorInCone(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    put(AXIS, {0.0f, 1.0f, 0.2f});
    for (auto _ : st) {
        // Set again on every pass, because under the MIPS calling convention a callee may
        // overwrite f12 and f13.
        ctx.setf(12, 0.4f);
        ctx.setf(13, 0.1f);
        gcall<entry::random_unit_vector_in_cone>(ctx, OUT, AXIS);
        benchmark::DoNotOptimize(rdf(OUT));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_MathModuleRandomUnitVectorInCone);
}  // namespace
