// Per-body kernels of the step over 200 moving bodies: the swept box with a proxy refresh (the
// body's box stays inside its proxy, so the broad phase keeps its lists), the world inverse
// inertia, and the sleep test. Items are body updates; "guest_heap_changed" is 1 when the loop
// left the real game heap's state record changed (it stays 0: nothing allocates).
//   ondrel_bench --benchmark_filter=SimBodyKernels
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "bench/guest_heap.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 BODIES = 0x09100000u, SHAPE = 0x09000000u;
constexpr u32 COUNT = 200;
constexpr u32 HEAP = 0x0C000000u;  // the game heap's pool, clear of the data above

u32 body_at(u32 i) { return BODIES + i * simbody::size; }

void setup() {
    bench::guest_memory_ready();
    bench::install_game_table({});
    bench::use_real_heap(HEAP);
    wrf(entry::simbody_box_empty_min.addr, 1.0e30f);
    wrf(entry::simbody_box_empty_max.addr, -1.0e30f);
    wrf(entry::simbody_proxy_margin.addr, 0.5f);
    wrf(entry::simbody_rest_move.addr, 0.01f);
    wrf(entry::simbody_rest_spin.addr, 0.01f);
    wrf(entry::simbody_rest_time.addr, 1.0e30f);  // nobody falls asleep during the run
    wrf(entry::sim_world_step_scale.addr, 1.0f / 30.0f);
    wrf(SHAPE + 4, 0.5f), wrf(SHAPE + 8, 1.0f), wrf(SHAPE + 12, 1.5f);
    wrf(SHAPE + 16, 0.1f), wrf(SHAPE + 20, 0.2f), wrf(SHAPE + 24, 0.3f);
    const float c = 0.8f, s = 0.6f;  // a turn about z
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 b = body_at(i);
        const float rows[12] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0};
        for (u32 k = 0; k < 12; ++k) wrf(b + 4 * k, rows[k]);
        wrf(b + simbody::inv_inertia, 1.0f), wrf(b + simbody::inv_inertia + 4, 2.0f), wrf(b + simbody::inv_inertia + 8, 3.0f);
        wrf(b + simbody::centre, (float)i), wrf(b + simbody::centre + 4, 1.0f), wrf(b + simbody::centre + 8, 2.0f);
        wrf(b + simbody::prev_centre, (float)i - 0.25f), wrf(b + simbody::prev_centre + 4, 1.0f);
        wrf(b + simbody::prev_centre + 8, 2.0f);
        wrf(b + simbody::angular_velocity + 4, 0.5f);
        set(b, simbody::shape, SHAPE);
        set(b, simbody::shape_type, (u32)simbody::SHAPE_BOX);
        set(b, simbody::flags, 0u);
        // A proxy far larger than any sweep of the run: the real refresh finds the box inside it
        // and leaves the broad phase's lists alone.
        for (u32 k = 0; k < 3; ++k) wrf(b + simbody::proxy + simproxy::box + 8 * k, -1.0e6f), wrf(b + simbody::proxy + simproxy::box + 8 * k + 4, 1.0e6f);
    }
}

template <typename Step>
void run(benchmark::State& state, Step step) {
    setup();
    CpuContext ctx;
    bench::fresh_context(ctx);
    const bench::HeapProbe heap;
    for (auto _ : state)
        for (u32 i = 0; i < COUNT; ++i) step(ctx, body_at(i));
    state.SetItemsProcessed(state.iterations() * COUNT);
    state.counters["guest_heap_changed"] = heap.changed();
}

void BM_SimBodyKernelsUpdateBoxRefresh(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    run(state, [](CpuContext& ctx, u32 b) { gcall<entry::simbody_update_box>(ctx, b, 1u); });
}
BENCHMARK(BM_SimBodyKernelsUpdateBoxRefresh);

void BM_SimBodyKernelsUpdateInertia(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    run(state, [](CpuContext& ctx, u32 b) { gcall<entry::simbody_update_inertia>(ctx, b); });
}
BENCHMARK(BM_SimBodyKernelsUpdateInertia);

void BM_SimBodyKernelsSleepTest(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    run(state, [](CpuContext& ctx, u32 b) { gcall<entry::simbody_sleep_update>(ctx, b); });
}
BENCHMARK(BM_SimBodyKernelsSleepTest);
}  // namespace
