// Looking a body up by id in the body map with 64 live bodies (eight blocks of eight): the same
// id again and again (the map's one-entry cache answers), and ids that change on every call (a
// walk over the blocks and a scan of one block's live indices, then the cache is refreshed), also
// in maps of 64 to 4096 bodies.
//   ondrel_bench --benchmark_filter=SimBodyFind
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "bench/per_item.h"
#include "game/platform/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 BODIES = 64;

bool ready(CpuContext& ctx, u32 bodies = BODIES) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    const u32 map = entry::sim_body_map;
    set(map, simidmap::head, 0u);
    set(map, simidmap::range_size, (i32)simids::BODY_BLOCK);
    set(map, simidmap::cached_handle, -1);
    set(map, simidmap::first_base, 0);
    // The proxy pools the construction empties stay empty; the construction only reads them.
    for (u32 i = 0; i < bodies; ++i)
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
        bench::consume(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimBodyFindCached);

// Lookups that each ask for another id (a stride through all of them), so the cache never answers.
void find_misses(benchmark::State& state, u32 bodies) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx, bodies)) {
        state.SkipWithError("guest memory");
        return;
    }
    u32 id = 0, found = 0;
    for (auto _ : state) {
        id = (id + 27) % bodies;
        found += gcall<entry::sim_body_find>(ctx, entry::sim_body_map, id) != 0;
        bench::consume(found);
    }
}

// 64 bodies; the oldest block is last in the list the image walks, so these ids cost it the most.
void BM_SimBodyFindMiss(benchmark::State& state) {
    find_misses(state, BODIES);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimBodyFindMiss);

// The same misses in maps of 64 to 4096 bodies; per_item is the time of one lookup.
void BM_SimBodyFindMissAt(benchmark::State& state) {
    find_misses(state, (u32)state.range(0));
    bench::per_item(state, 1);
}
BENCHMARK(BM_SimBodyFindMissAt)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);
}  // namespace
