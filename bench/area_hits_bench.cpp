// One area hit over 200 hittable objects of the replicated objects' table, 50 of them within its
// radius (all inside the reach where no ray is cast): the walk under the table's counter, each
// object's bases, slots and distance, the falloff of the 50 hits, and the pass that holds them back
// and hands each object its strongest. The objects' slots are small host doubles.
//   ondrel_bench --benchmark_filter=AreaHits
#include <benchmark/benchmark.h>
#include <utility>
#include "bench/bench_guest.h"
#include "game/entities/companion/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 OBJECTS = 200, IN_REACH = 50;
constexpr u32 DATA = 0x0A000000u, STRIDE = 0x300;
constexpr u32 MAIN = 0x40, SECONDARY = 0x80, SECONDARY_OWN = 0xC0, POS = 0x200;
constexpr u32 TABLES = 0x0A200000u, VT = TABLES + 0x100, MAIN_VT = TABLES + 0x200, SEC_VT = TABLES + 0x300;
constexpr u32 FN = 0x0A210000u;  // the doubles
constexpr u32 CENTRE = 0x0A220000u, DIR = 0x0A220010u;
constexpr u32 NONE = 999;
constexpr float RADIUS = 10.0f;

u64 g_hits = 0;
void take_hit(CpuContext&, u32) { ++g_hits; }
void hittable(CpuContext& c, u32) { c.v0() = 1; }
void position(CpuContext& c, u32) { c.v0() = c.a0() - SECONDARY + POS; }
u32 object(u32 i) { return DATA + STRIDE * i; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, take_hit}, {FN + 16, hittable}, {FN + 32, position}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    assumed_c_image_data_stand_in();
    gcall<entry::replicated_sim_file_statics_ctor>(ctx);
    gcall<entry::player_record_base_statics_ctor>(ctx);
    entry::area_hit_box_half.set(0.5f);
    entry::area_hit_ray_free_reach.set(2.0f * RADIUS);
    entry::area_hit_falloff.set(1.0f);
    entry::area_hit_direction_reach.set(100.0f);
    guest_fill(TABLES, 0, 0x400);
    wr32(VT - 16, MAIN);
    wr32(VT - 12, SECONDARY);
    wr32(VT + 8, FN);
    wr32(MAIN_VT + 60, FN + 16);
    wr32(SEC_VT - 12, SECONDARY_OWN - SECONDARY);
    wr32(SEC_VT + 20, FN + 32);
    guest_fill(CENTRE, 0, 32);
    for (u32 i = 0; i < OBJECTS; ++i) {
        const u32 at = object(i);
        guest_fill(at, 0, STRIDE);
        wr32(at, VT);
        wr32(at + MAIN, MAIN_VT);
        set(at + MAIN, oroot::id, 100 + i);
        set(at + MAIN, oroot::flags, u32{0x8007});
        wr32(at + SECONDARY, SEC_VT);
        wr32(at + SECONDARY + 68, 1);
        wrf(at + SECONDARY + 40, 1.0f);
        // The first 50 inside the radius, the rest well beyond it, on both sides of the centre.
        const float x = i < IN_REACH ? 0.18f * (float)i : RADIUS + 1.0f + 0.5f * (float)i;
        wrf(at + POS, (i & 1) != 0 ? -x : x);
        wrf(at + POS + 8, 0.5f);
        id_table_push(ctx, entry::replicated_objects_by_id, at, 100 + i);
    }
    dispatch_route_built_calls(false);
}

void BM_AreaHits(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    g_hits = 0;
    for (auto _ : state) {
        gcall<entry::area_hits_apply>(ctx, CENTRE, NONE, NONE, NONE, 0u, 0u, DIR, NONE, 100.0f, 50.0f, RADIUS);
        benchmark::DoNotOptimize(std::as_const(g_hits));
    }
    if (g_hits != (u64)state.iterations() * IN_REACH) state.SkipWithError("not every object in reach was hit once");
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_AreaHits);
}  // namespace
