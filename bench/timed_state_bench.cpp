// The timed target state's per-frame step for 100 nodes whose targets go in and out of range and
// cone (per node per frame); the item event senders are the real ones, which find no message pool
// here and send nothing.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/gameplay/timed_state.h"
#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"

namespace {
constexpr u32 STATES = 0x0A000000u;  // 64 bytes apart
constexpr u32 SUBJECT = 0x0A100000u;
constexpr u32 VECTORS = 0x0A110000u;  // facing, then one offset per node
constexpr u32 COUNT = 100;

void BM_TimedStateStep(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return state.SkipWithError("guest memory");
    bench::install_game_table({});
    bench::fresh_context(ctx);
    entry::timed_state_angle_unit.set(0.017453292f);
    entry::timed_ex_rest_low.set(0.5f);
    entry::timed_ex_rest_high.set(1.0f);
    entry::timed_ex_rest_scale.set(1.0f / 2147483648.0f);
    wr32(SUBJECT + 4, 1000001u);
    vec3_put(VECTORS, Vec3{1.0f, 0.0f, 0.0f});
    for (u32 k = 0; k < COUNT; ++k) {
        const u32 o = STATES + 64 * k;
        gcall<entry::timed_state_ex_ctor>(ctx, o, SUBJECT, k & 1u, 20.0f, 40.0f);
        set(o, timed_state::active_span, 0.3f);
        set(o, timed_state::rest_base, 0.2f);
        const float a = 0.1f * u32_to_f32(k);
        vec3_put(VECTORS + 16 + 12 * k, Vec3{10.0f - a, 0.5f * a, 3.0f + 0.2f * a});
    }
    u32 k = 0;
    for (auto _ : state) {
        const u32 i = k++ % COUNT;
        gcall<entry::timed_state_step>(ctx, STATES + 64 * i, 0.05f, VECTORS, VECTORS + 16 + 12 * i, 1u);
    }
}
BENCHMARK(BM_TimedStateStep);
}  // namespace
