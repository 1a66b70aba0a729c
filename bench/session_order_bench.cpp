// A frame of 16 session players on two teams: each puts itself first among its team and checks
// whether its side leads the other by two (both walk the whole player table: quadratic per frame).
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/flow/level/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/records/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 RECORDS = 0x0A000000u;  // the players' records, 0x200 bytes apart
constexpr u32 PLAYERS = 16;

void BM_SessionOrder16Players(benchmark::State& state) {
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
    gcall<entry::session_player_statics_ctor>(ctx);  // the player table, as the start-up builds it
    for (u32 i = 0; i < PLAYERS; ++i) {
        const u32 r = RECORDS + 0x200 * i;
        for (u32 k = 0; k < 0x200; k += 4) wr32(r + k, 0);
        wr32(r + 4, 5000 + i);
        wr32(r + 132, i < 10 ? 1u : 0u);  // ten on one team, six on the other
        wrf(r + 260, 100.0f - (float)i);
        id_table_insert(ctx, entry::player_table_e, r, Flavour::game);
    }
    u32 marked = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < PLAYERS; ++i) {
            const u32 r = RECORDS + 0x200 * i;
            gcall<entry::session_player_reorder>(ctx, r);
            gcall<entry::session_player_balance_check>(ctx, r);
        }
        benchmark::ClobberMemory();
    }
    for (u32 i = 0; i < PLAYERS; ++i) marked += (rd32(RECORDS + 0x200 * i + 140) >> 4) & 1u;
    state.counters["marked"] = benchmark::Counter((double)marked);
}
BENCHMARK(BM_SessionOrder16Players);
}  // namespace
