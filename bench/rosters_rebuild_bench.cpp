// One rebuild of the team screens' two rosters from 16 and 32 live player records, each insertion
// ranked through the game's rank comparator (a guest routine reached by address), as the in-game
// step runs it once per frame. Reported per rebuild.
//   ondrel_bench --benchmark_filter=RostersRebuild
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/math/dlist.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/player_replica.h"

namespace {
constexpr u32 REPLICA_VT = 0x09400020u;  // a class of player records: the root at +256
constexpr u32 RECORDS = 0x09410000u;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx, u32 n) {
    gcall<entry::controller_file_statics_ctor>(ctx);
    gcall<entry::player_replica_statics_ctor>(ctx);
    gcall<entry::team_screen_statics_ctor>(ctx);
    wr32(REPLICA_VT - 12, prep::VBASE);
    for (u32 i = 0; i < n; ++i) {
        const u32 r = RECORDS + 0x200 * i;
        guest_fill(r, 0, prep::size);
        wr32(r, REPLICA_VT);
        set(r + prep::VBASE, oroot::id, 100 + i);
        set(r, prep::state_flags, prep::S_SPAWNED);
        set(r, prep::side, i & 1u);
        set(r, prep::team, (i * 7u) % 5u);  // the rank's first key, with ties
        id_table_insert(ctx, entry::player_replica_table, r, Flavour::shared);
    }
}

void BM_RostersRebuild(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    const u32 n = (u32)st.range(0);
    build(ctx, n);
    for (auto _ : st) gcall<entry::rosters_rebuild>(ctx);
    if (get(entry::frontend_players_a, dlist::count) + get(entry::frontend_players_b, dlist::count) != n)
        st.SkipWithError("a record is missing from the rosters");
    gcall<entry::team_screen_statics_dtor>(ctx);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_RostersRebuild)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
}  // namespace
