// The root companion's share of a frame for 128 companions: the simulation part's step, the
// zone presence test (due for one companion in 32, which then walks the eight zone objects),
// the drift and absorber checks, the removal countdown and the removal mark. The class methods
// the step reaches (the body a companion without one asks for, the zone objects' point test)
// are small host doubles at code-range addresses.
//   ondrel_bench --benchmark_filter=CompanionBaseUpdate
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/objects/objects.h"

namespace {
constexpr u32 DATA = 0x09300000u;
constexpr u32 COMPANIONS = DATA, ZONES = DATA + 0x30000, VT = DATA + 0x40000, SIM_VT = VT + 0x400, ZONE_VT = VT + 0x800;
constexpr u32 FN_BODY = 0x08A32000u, FN_ZONE = 0x08A32010u, FN_POSITION = 0x08A32020u;
constexpr u32 COUNT = 128, STRIDE = 0x400, SIM_AT = 0x2A0, ROOT_AT = 0x340, ZONE_COUNT = 8, DUE_EVERY = 32;
constexpr u32 ZONE_COUNTDOWN = 184;

u64 g_zone_asks = 0;
void zone_contains(CpuContext& ctx, u32) {
    ++g_zone_asks;
    ctx.v0() = 0;
}
void position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() + 0x60; }

u32 companion_at(u32 i) { return COMPANIONS + STRIDE * i; }

void build(CpuContext& ctx) {
    guest_fill(VT - 0x20, 0, 0xC00);
    wr32(VT - 16, ROOT_AT);
    wr32(VT - 12, SIM_AT);
    wr32(VT + 0x68, FN_BODY);
    wr32(SIM_VT + 20, FN_POSITION);
    wr32(ZONE_VT + 152, FN_ZONE);
    entry::game_delta.set(1.0f / 30.0f);
    entry::zone_test_period_base.set(1.0f);
    entry::zone_test_period_scale.set(0.0f);
    entry::removal_check_window.set(1.0f);
    id_table_init(ctx, entry::companion_zone_table, 2);
    id_table_init(ctx, entry::vehicle_table, 2);
    for (u32 z = 0; z < ZONE_COUNT; ++z) {
        const u32 zone = ZONES + 0x80 * z;
        guest_fill(zone, 0, 0x80);
        wr32(zone, ZONE_VT);
        wr32(zone + 4, 3000 + z);
        id_table_insert(ctx, entry::companion_zone_table, zone, Flavour::game);
    }
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 c = companion_at(i);
        guest_fill(c, 0, STRIDE);
        wr32(c, VT);
        wr32(c + SIM_AT, SIM_VT);
        wr32(c + ROOT_AT + 4, 2000 + i);
        set(c + SIM_AT, simo::partner, 999u);
    }
}

void BM_CompanionBaseUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({{FN_BODY, bench::nothing}, {FN_ZONE, zone_contains}, {FN_POSITION, position}});
    bench::fresh_context(ctx);
    bench::use_real_heap();
    build(ctx);
    dispatch_route_built_calls(false);
    g_zone_asks = 0;
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) wrf(companion_at(i) + ZONE_COUNTDOWN, i % DUE_EVERY == 0 ? 0.0f : 100.0f);
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::companion_base_update>(ctx, companion_at(i));
    }
    if (g_zone_asks != (u64)st.iterations() * (COUNT / DUE_EVERY) * ZONE_COUNT)
        return st.SkipWithError("the zone tests did not run as due");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_CompanionBaseUpdate);
}  // namespace
