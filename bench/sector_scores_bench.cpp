// The sector scoring that every firing of a module timer runs: each source of the group looks
// for its nearest opponent among all sectors (so the pass grows with the square of the count),
// then every sector is scored by its links and threat and the three picks are drawn. 16, 64 and
// 128 sectors on a grid, a quarter of them sources, sides 0, 1 and neutral in turn, two links
// each; every sector in the group. "us_per_roll" is the time of one scoring.
//   ondrel_bench --benchmark_filter=SectorScoresUpdate
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/sectors/containers.h"
#include "game/sectors/entries.h"
#include "game/sectors/sector.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 SECTORS = 0x09800000u, SECTOR_SPAN = 0x80, LINKS = 0x09900000u;
constexpr u32 GROUP = 1;

void build(CpuContext& ctx, u32 n) {
    guest_fill(SECTORS, 0, n * SECTOR_SPAN);
    for (u32 i = 0; i < n; ++i) {
        const u32 s = SECTORS + i * SECTOR_SPAN;
        set(s, sector::id, 100 + i);
        set(s, sector::side, i % 3);
        set(s, sector::team_word, i % 3);
        set(s, sector::group_mask, GROUP);
        set(s, sector::capturable, u8{1});
        set(s, sector::is_source, i % 4 == 0 ? u8{1} : u8{0});
        set(s, sector::x, u32_to_f32(i % 8) * 10.0f);
        set(s, sector::z, u32_to_f32(i / 8) * 10.0f);
        id_table_init(ctx, s + sector::links, 2);
        for (u32 k = 0; k < 2; ++k) {
            const u32 l = LINKS + 16 * i + 8 * k;
            set(l, sector_link::neighbour_id, 100 + (i + 1 + k) % n);
            set(l, sector_link::weight, 1.0f + u32_to_f32(k));
            key0_table_insert(ctx, s + sector::links, l);
        }
        key0_table_insert(ctx, entry::sector_table, s);
    }
}

void BM_SectorScoresUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    assumed_c_image_data_stand_in();
    gcall<entry::replicated_sim_file_statics_ctor>(ctx);
    gcall<entry::destructible_target_statics_ctor>(ctx);  // no side has a standing target
    gcall<entry::sector_statics_ctor>(ctx);
    entry::stronger_side.set(sector::SIDE_NEUTRAL);
    game_rng_seed_all();
    const u32 n = static_cast<u32>(st.range(0));
    build(ctx, n);
    for (auto _ : st) gcall<entry::sector_scores_update>(ctx, GROUP);
    if (entry::sector_pick_boost.get() == 0) st.SkipWithError("the scoring picked nothing");
    st.SetItemsProcessed(st.iterations());
    st.counters["us_per_roll"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    gcall<entry::destructible_target_statics_dtor>(ctx);
}
BENCHMARK(BM_SectorScoresUpdate)->Arg(16)->Arg(64)->Arg(128);
}  // namespace
