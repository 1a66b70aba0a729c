// The team layer's lookups and walks over a table of locations (8 buckets, the ids kept in each
// object's game-object virtual base): one find by id, and one whole walk with the iterator
// advance that skips objects being removed, for 30, 100 and 500 objects. The planner runs both
// many times a frame.
//   ondrel_bench --benchmark_filter=TeamContainers
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/objects/objects.h"
#include "game/teams/common/entries.h"

namespace {
constexpr u32 DATA = 0x09200000u;
constexpr u32 TABLE = DATA, ITER = DATA + 0x40, VT = DATA + 0x100, OBJS = DATA + 0x1000;
constexpr u32 OBJ_SIZE = 0x60, ROOT_AT = 0x20;

bool ready(CpuContext& ctx, u32 count) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    id_table_init(ctx, TABLE, 3);
    wr32(VT - 16, ROOT_AT);
    for (u32 i = 0; i < count; ++i) {
        const u32 o = OBJS + OBJ_SIZE * i;
        guest_fill(o, 0, OBJ_SIZE);
        wr32(o, VT);
        set(o + ROOT_AT, oroot::id, 5000 + i);
        id_table_insert(ctx, TABLE, o, Flavour::id_vbase);
        if (i % 16 == 15) set(o + ROOT_AT, oroot::flags, oroot::REMOVING);
    }
    return true;
}

void BM_TeamContainersFind(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    const u32 count = static_cast<u32>(state.range(0));
    if (!ready(ctx, count)) return state.SkipWithError("no guest memory");
    u32 i = 0, found = 0;
    for (auto _ : state) {
        found += gcall<entry::id_table_find_live_vb>(ctx, u32{TABLE}, 5000 + i, 1u) != 0 ? 1u : 0u;
        i = i + 1 == count ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}

void BM_TeamContainersWalk(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    const u32 count = static_cast<u32>(state.range(0));
    if (!ready(ctx, count)) return state.SkipWithError("no guest memory");
    u32 seen = 0;
    for (auto _ : state) {
        wr32(ITER, TABLE);
        wr32(ITER + 4, 0);
        wr32(ITER + 8, 0);
        for (;;) {
            gcall<entry::id_table_iter_next_live_vb>(ctx, u32{ITER}, 1u);
            if (rd32(ITER + 8) == 0) break;
            ++seen;
        }
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TeamContainersFind)->Arg(30)->Arg(100)->Arg(500);
BENCHMARK(BM_TeamContainersWalk)->Arg(30)->Arg(100)->Arg(500);
}  // namespace
