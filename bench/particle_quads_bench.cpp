// The particle quad generators filling one 6144-vertex half of the effect-layer buffer, with one
// view (1024 particles) and with four views (256 particles each written four times). The
// generators write straight into guest memory: no allocation and no draw per particle.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/effects/entries.h"
#include "game/effects/render/particle_quads.h"
#include "runtime/core/guest_memory.h"
#include "tests/effects/generator_constants.h"

namespace {
constexpr u32 DEF = 0x09000000u, VALUES = 0x09001000u, FRAMES = 0x09002000u;
constexpr u32 PARTS = 0x09010000u;

// Stores the floats at values and a five-word header at at, whose first word is left untouched.
// The word at +4 is 1 whatever the length of vs, so the colour's four floats count as one entry,
// just like the single size float.
void table(u32 at, u32 values, std::initializer_list<float> vs) {
    u32 k = 0;
    for (float v : vs) wrf(values + 4 * k++, v);
    wr32(at + 4, 1);
    wr32(at + 8, values);
    wrf(at + 12, 0.0f);
    wrf(at + 16, 1.0f);
}

// Lays out what the basic and extended runs share; the flags, fade distances and trail time differ
// or matter per run, so the benchmark sets them after this returns true.
bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::fresh_context(ctx);
    fx_generators::constants_put();
    fxlayer::store3(entry::fxlayer_axis_a, {1, 0, 0});
    fxlayer::store3(entry::fxlayer_axis_b, {0, 1, 0});
    // The value arrays sit 0x20 bytes apart, so each has room for eight floats before it would run
    // into the next.
    table(DEF + fxlayer::pd::COLOUR, VALUES, {1.0f, 0.5f, 0.25f, 1.0f});
    table(DEF + fxlayer::pd::SIZE, VALUES + 0x20, {1.0f});
    table(DEF + fxlayer::pd::ROTATION, VALUES + 0x40, {0.3f});
    table(DEF + fxlayer::pd::SIZE_VAR, VALUES + 0x60, {0.1f});
    // Gives 0, 0, 1, 1, the data of the single frame counted below.
    for (u32 k = 0; k < 4; ++k) wrf(FRAMES + 4 * k, k < 2 ? 0.0f : 1.0f);
    set(DEF, fxlayer::pd::frames, FRAMES);
    set(DEF, fxlayer::pd::frame_count, 1u);
    set(DEF, fxlayer::pd::life, 1.0f);
    // 1024 records of 32 bytes, as many as the one-view run reads. The last float cycles from 0 to
    // 96/97, so it stays below 1.
    for (u32 i = 0; i < 1024; ++i) {
        const u32 p = PARTS + 32 * i;
        fxlayer::store3(p, {(float)i, 1.0f, 2.0f});
        fxlayer::store3(p + 12, {1.0f, 0.0f, 0.0f});
        wrf(p + 24, 0.5f);
        wrf(p + 28, (float)(i % 97) / 97.0f);
    }
    return true;
}

// range(0): views; range(1): 0 basic, 1 extended (near and far fades and a trail).
void BM_ParticleQuadsFillHalf(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("no guest memory");
        return;
    }
    const u32 views = (u32)state.range(0);
    const bool extended = state.range(1) != 0;
    entry::view_count.set(views);
    fxlayer::make_current(0);
    set(DEF, fxlayer::pd::flags, extended ? fxlayer::pd::NEAR_FADE | fxlayer::pd::FAR_FADE | fxlayer::pd::STRETCHED : 0u);
    set(DEF, fxlayer::pd::near_full, 0.5f);
    set(DEF, fxlayer::pd::far_full, 1e6f);
    set(DEF, fxlayer::pd::trail_time, 0.25f);
    // Six vertices per quad: 6144 / 6 / 1 = 1024 particles for one view, 6144 / 6 / 4 = 256 for
    // four, so either run fills the half exactly.
    const u32 n = fxlayer::HALF_VERTICES / 6 / views;
    // One low bit per view: 1 gives 0b1, 4 gives 0b1111.
    const u32 mask = (1u << views) - 1u;
    for (auto _ : state) {
        // Rewound in each pass, or the position would carry over from the previous one.
        entry::fxlayer_write_pos.set(0);
        entry::fxlayer_pending.set(0);
        if (extended)
            gcall<entry::fxgen_particles_ext>(ctx, mask, 0u, PARTS, n, DEF, 0u, 0u, 1.0f);
        else
            gcall<entry::fxgen_particles_basic>(ctx, mask, PARTS, n, DEF, 0u);
        benchmark::DoNotOptimize(entry::fxlayer_write_pos.get());
    }
    // Items are quads written, 1024 per pass for either view count, so the rates compare directly.
    state.SetItemsProcessed(state.iterations() * (int64_t)n * views);
    state.counters["vertices"] = (double)entry::fxlayer_write_pos.get();
}
BENCHMARK(BM_ParticleQuadsFillHalf)->Args({1, 0})->Args({4, 0})->Args({1, 1})->Args({4, 1});
}  // namespace
