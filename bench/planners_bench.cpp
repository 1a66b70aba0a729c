// The group planners' selector: one step of a four-state table (the weights rewritten for one
// row each frame, as an owner does). The heap is a bump arena; the second figure reports the
// heap calls the loop made (none is expected: the step works in a fixed scratch vector).
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/planners/planners.h"
#include "game/math/game_rng.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
void BM_SquareTableStep4(benchmark::State& state) {
    CpuContext ctx;
    if (!bench::clean_guest_memory()) {
        state.SkipWithError("guest memory");
        return;
    }
    bench::install_game_table({{entry::mem_alloc.addr, bench::bump_alloc}, {entry::mem_free.addr, bench::nothing}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    bench::bump.next = bench::ARENA;
    entry::square_table_unit.set(1.0f);
    entry::square_table_chosen.set(1.0f);
    entry::square_table_draw_scale_a.set(1.0f / 2147483648.0f);
    entry::square_table_draw_scale_b.set(1.0f);
    game_rng_seed_all();
    const u32 t = gcall<entry::cxx_operator_new>(ctx, mode_chain::size);
    gcall<entry::square_table_init>(ctx, t, 4u);
    const u64 allocs = bench::bump.allocs;
    u32 r = 0;
    for (auto _ : state) {
        gcall<entry::square_table_clear>(ctx, t);
        square_table_fill_row(t, r, 1.0f);
        gcall<entry::square_table_step>(ctx, t);
        r = (r + 1) & 3u;
        benchmark::ClobberMemory();
    }
    state.counters["heap_calls"] = (double)(bench::bump.allocs - allocs);
}
BENCHMARK(BM_SquareTableStep4);
}  // namespace
