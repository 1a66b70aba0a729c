// Looking a body up by id in the body map with 64 live bodies (eight blocks of eight): the same
// id again and again (the map's one-entry cache answers), and ids that change on every call (a
// walk over the blocks and a scan of one block's live indices, then the cache is refreshed).
//   ondrel_bench --benchmark_filter=SimBodyFind
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/platform/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 BODIES = 64;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{entry::mem_alloc.addr, bench::bump_alloc}, {entry::mem_free.addr, bench::nothing}});
    dispatch_route_built_calls(true);  // the heap stand-in answers built callers too
    bench::fresh_context(ctx);
    bench::bump.next = bench::ARENA;
    const u32 map = entry::sim_body_map;
    set(map, simidmap::head, 0u);
    set(map, simidmap::range_size, (i32)simids::BODY_BLOCK);
    set(map, simidmap::cached_handle, -1);
    set(map, simidmap::first_base, 0);
    // The proxy pools the construction empties stay empty; the construction only reads them.
    for (u32 i = 0; i < BODIES; ++i)
        if ((i32)gcall<entry::sim_body_map_alloc_id>(ctx, map) != (i32)i) return false;
    return true;
}

void BM_SimBodyFindCached(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    u32 found = 0;
    for (auto _ : state) {
        found += gcall<entry::sim_body_find>(ctx, entry::sim_body_map, 37u) != 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimBodyFindCached);

// Every call asks for another id (a stride through all 64), so the cache never answers; the
// oldest block is last in the walk, so these ids cost the most.
void BM_SimBodyFindMiss(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    u32 id = 0, found = 0;
    for (auto _ : state) {
        id = (id + 27) % BODIES;
        found += gcall<entry::sim_body_find>(ctx, entry::sim_body_map, id) != 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimBodyFindMiss);
}  // namespace
