// The status copies' sorted list: 500 copies with scattered order keys put in one after another
// through the list's sorted insert and the copies' order comparison (each insert walks the list
// to its place), then taken out again.
//   ondrel_bench --benchmark_filter=StatusReplicaSortedInsert
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/objects/placed.h"
#include "game/platform/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 COPIES = 0x0A000000u;  // 0x80 apart
constexpr u32 LIST = 0x0A100000u;
constexpr u32 COUNT = 500;
constexpr u32 ORDER_AT = placed::size + 8;

void run(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::use_real_heap();
    bench::fresh_context(ctx);
    for (u32 i = 0; i < COUNT; ++i) {
        guest_fill(COPIES + 0x80 * i, 0, 0x80);
        wr32(COPIES + 0x80 * i + ORDER_AT, (i * 7919u) % 1000u);
    }
    const u32 cmp = guest_entry_address(entry::status_order_compare);
    for (auto _ : state) {
        dlist_init(LIST, 0u, 0u);
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::dlist_insert_sorted>(ctx, LIST, COPIES + 0x80 * i, cmp);
        benchmark::DoNotOptimize(get(LIST, dlist::count));
        dlist_free_all(ctx, LIST);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * COUNT);
    dispatch_route_built_calls(false);
}
BENCHMARK(run)->Name("StatusReplicaSortedInsert")->Unit(benchmark::kMillisecond);
}  // namespace
