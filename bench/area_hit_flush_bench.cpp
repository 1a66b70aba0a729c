// The end of an area pass over 64 vehicle companions of table N, each holding six queued hits:
// the walk of the table under its counter, the pick of each vehicle's largest hit, its
// application through the vehicle's class table (a small host double) and the purge check.
//   ondrel_bench --benchmark_filter=AreaHitPassFlush
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/ref_slot.h"

namespace {
constexpr u32 DATA = 0x09300000u;
constexpr u32 VEHICLES = DATA, VT = DATA + 0x40000;
constexpr u32 FN = 0x08A32000u;
constexpr u32 COUNT = 64, STRIDE = 0x400, ROOT_AT = 0x340, HELD = 6;

u64 g_applied = 0;
void apply(CpuContext&, u32) { ++g_applied; }

u32 vehicle(u32 i) { return VEHICLES + STRIDE * i; }

void build(CpuContext& ctx) {
    guest_fill(VT - 0x20, 0, 0x40);
    wr32(VT - 16, ROOT_AT);
    wr32(VT + 8, FN);
    entry::vehicle_companion_colour_scale.set(1.0f);
    gcall<entry::vehicle_companion_static_init_ctor>(ctx);  // makes table N
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 v = vehicle(i);
        guest_fill(v, 0, STRIDE);
        wr32(v, VT);
        wr32(v + ROOT_AT, VT);
        wr32(v + ROOT_AT + 4, 2000 + i);
        for (u32 h = 0; h < HELD; ++h)
            set(v + vehicle_companion::hit_records + ref_slot::size * h, ref_slot::amount, (float)((h * 7 + i) % HELD) + 1.0f);
        id_table_insert(ctx, entry::vehicle_table, v, Flavour::id_vbase);
    }
}

void BM_AreaHitPassFlush(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({{FN, apply}});
    bench::fresh_context(ctx);
    bench::use_real_heap();
    build(ctx);
    dispatch_route_built_calls(false);
    g_applied = 0;
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) set(vehicle(i), vehicle_companion::hits_held, HELD);
        gcall<entry::area_hit_pass_begin>(ctx);
        gcall<entry::area_hit_pass_flush>(ctx);
    }
    if (g_applied != (u64)st.iterations() * COUNT) return st.SkipWithError("a vehicle's hit was not applied");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_AreaHitPassFlush);
}  // namespace
