// The target scan of the group strategy of kind 1017, per node per frame in game type 0: one
// walk of the objective table (table Q) of 200 objects, all of another team than the leader and
// active, for the nearest one. The objects' methods are small host doubles.
//   ondrel_bench --benchmark_filter=Kind1017ScanTarget
#include <benchmark/benchmark.h>
#include "tests/support/image_table.h"
#include <utility>
#include "bench/bench_guest.h"
#include "game/flow/level/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/replicated/level/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 OBJECTS = 0x0A000000u;  // the leader first, then the table's objects, 0x80 apart
constexpr u32 TABLES = 0x0A100000u;   // their shared class table (address point at +0x20)
constexpr u32 NODE = 0x0A180000u;
constexpr u32 OUT = 0x0A1C0000u;  // near byte, far byte, id word
constexpr u32 FN = 0x0A200000u;   // the doubles
constexpr u32 ID_BASE = 0x40, FIRST_BASE = 0x20, POS = 0x60;
constexpr u32 COUNT = 200;

void active(CpuContext& c, u32) { c.v0() = 1; }
void position(CpuContext& c, u32) { c.v0() = c.a0() - FIRST_BASE + POS; }

u32 object(u32 i) { return OBJECTS + 0x80 * i; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, active},
                               {FN + 16, position}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // The session's tier radius, the same in every variant.
    for (const GuestVar<float>& g : {entry::variant_g_zero, entry::variant_g_other, entry::variant_g_two}) g.set(3.0f);
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(TABLES, 0, 0x100);
    wr32(TABLES + 0x20 - 16, ID_BASE);
    wr32(TABLES + 0x20 - 12, FIRST_BASE);
    wr32(TABLES + 0x20 + 0x3C, FN);       // on the id base: active
    wr32(TABLES + 0x20 + 0x14, FN + 16);  // on the first base: position
    const u32 table = entry::objective_table;
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::capture_post_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
    for (u32 i = 0; i <= COUNT; ++i) {
        const u32 o = object(i);
        guest_fill(o, 0, 0x80);
        wr32(o, TABLES + 0x20);
        wr32(o + ID_BASE, TABLES + 0x20);
        wr32(o + FIRST_BASE, TABLES + 0x20);
        wr32(o + ID_BASE + 4, 7000 + i);
        wr32(o + 4, i == 0 ? 1u : 0u);  // the leader's team, then the others'
        wrf(o + POS, 10.0f + (float)((i * 37) % 101));
        wrf(o + POS + 8, (float)((i * 53) % 89));
        if (i != 0) id_table_push(ctx, table, o, 7000 + i);
    }
    guest_fill(NODE, 0, 0x120);
    wr32(NODE + 260, object(0));
    entry::kind1017_scan_start.set(1.0e9f);
    entry::kind1017_drop_margin.set(1.0f);
}

void BM_Kind1017ScanTarget(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    u32 id = 999;
    for (auto _ : state) {
        wr32(OUT, 0);
        wr32(OUT + 4, 999);
        gcall<entry::kind1017_scan_target>(ctx, NODE, OUT, OUT + 1, OUT + 4);
        id = rd32(OUT + 4);
        benchmark::DoNotOptimize(std::as_const(id));
    }
    if (id == 999) state.SkipWithError("no target found");
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Kind1017ScanTarget);
}  // namespace
