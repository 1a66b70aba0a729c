// One emitter's frame with 1000 lit, turbulent particles: ageing, the lighting tint (sampled once
// while the emitter stands still, again each frame when it moves) and the motion step with its
// three noise lookups per particle. No births: the rate table is empty.
//
// The heap is the game heap, its pool made by host answers to its system calls, so no guest
// kernel is needed.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/console/entries.h"
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 EM = S, EDEF = S + 0x100, PDEF = S + 0x300, INST = S + 0x500, TINT = S + 0x700, CURVE_VALUES = S + 0x800;
constexpr u32 PARTS = S + 0x1000;
constexpr u32 COUNT = 1000;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    guest_fill(S, 0, PARTS + COUNT * particle::size - S);
    wr32(entry::rng_main, 0x12345u);
    wr32(entry::rng_main + 4, 0x6789u);
    entry::noise_ready.set(0);
    entry::noise_cand_low.set(-1.0f);
    entry::noise_cand_scale.set(1.0f / 2147483648.0f);
    entry::noise_len_max.set(1.0f);
    entry::noise_len_sq_min.set(0.01f);
    gcall<entry::noise_init>(ctx);
    entry::noise3_unit.set(1.0f);
    entry::noise3_fade.set(3.0f);
    entry::noise3_fade_slope.set(6.0f);
    entry::emitter_unit.set(1.0f);
    entry::emitter_tint_full.set(1.0f);
    entry::game_delta.set(1.0f / 60.0f);

    set(INST, fxbase::emit_scale, 1.0f);
    set(INST, fxbase::size_scale, 1.0f);
    set(EM, emitter::owner, INST);
    set(EM, emitter::def, EDEF);
    set(EM, emitter::pdef, PDEF);
    set(EM, emitter::flags, emitter::ACTIVE);
    set(EM, emitter::particles, PARTS);
    set(EM, emitter::count, COUNT);
    set(EM, emitter::tint, TINT);
    gcall<entry::spatial_cache_init>(ctx, TINT + emitter_tint::cache, 1u, 0u);
    wrf(EDEF + 176, 1e9f);             // the emitter never ends
    wr32(EDEF + 228, 0x80 | 0x200);    // turbulence and drag
    wrf(EDEF + 180, 0.1f);
    wrf(EDEF + 204, 0.25f);
    wrf(CURVE_VALUES, 3.0f);           // a flat turbulence strength
    wr32(EDEF + 140 + 4, 1);
    wr32(EDEF + 140 + 8, CURVE_VALUES);
    wrf(EDEF + 140 + 16, 1.0f);
    set(PDEF, pdef::life, 1e9f);
    set(PDEF, pdef::flags, pdef::LIT);
    wrf(PDEF + 104, 0.5f);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 q = PARTS + particle::size * i;
        const float f = (float)i;
        wrf(q, 0.01f * f);
        wrf(q + 4, 0.02f * f);
        wrf(q + 8, 0.03f * f);
        wrf(q + 12, 1.0f);
    }
    return true;
}

void run(benchmark::State& st, bool moving) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    float x = 0.0f;
    for (auto _ : st) {
        if (moving) {
            x += 100.0f;
            wrf(EM + emitter::position, x);
        }
        gcall<entry::effect_emitter_update>(ctx, EM, 1u, 1u, 0u);
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}

void BM_EmitterUpdateStill(benchmark::State& st) { run(st, false); }
void BM_EmitterUpdateMoving(benchmark::State& st) { run(st, true); }
BENCHMARK(BM_EmitterUpdateStill);
BENCHMARK(BM_EmitterUpdateMoving);
}  // namespace
