// The rules classes' id table copies that run most: a find in the entity table (its copy has
// callers in over a dozen subsystems) and a whole walk of the objective table with its step copy,
// each over 1024 objects that keep their id in a virtual base.
#include <benchmark/benchmark.h>
#include "tests/support/image_table.h"
#include <utility>
#include "bench/bench_guest.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/rules/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/replicated/level/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 OBJECTS = 0x0A000000u;  // objects, 0x80 bytes apart
constexpr u32 TABLES = 0x0A100000u;   // their shared class table (address point at +0x20)
constexpr u32 ITER = 0x0A200000u;
constexpr u32 VBASE = 0x40;
constexpr u32 COUNT = 1024;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    return true;
}

// COUNT objects with ids 1000 + 7i in a built table.
void fill(CpuContext& ctx, u32 table) {
    wr32(TABLES + 0x20 - 16, VBASE);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 o = OBJECTS + 0x80 * i, id = 1000 + 7 * i;
        guest_fill(o, 0, 0x80);
        wr32(o, TABLES + 0x20);
        wr32(o + VBASE + 4, id);
        id_table_push(ctx, table, o, id);
    }
}

void BM_IdTableFindP(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    id_table_init(ctx, entry::entity_id_table, 8);  // 2^8 buckets
    fill(ctx, entry::entity_id_table);
    u32 i = 0, found = 0;
    for (auto _ : state) {
        found = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, 1000 + 7 * (i++ % COUNT), 1u);
        benchmark::DoNotOptimize(std::as_const(found));
    }
    if (found == 0) state.SkipWithError("not found");
}
BENCHMARK(BM_IdTableFindP);

// One whole walk per iteration, under the table's walk counter as the callers hold it.
void BM_IdTableWalkQ(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 table = entry::objective_table;
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::capture_post_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
    fill(ctx, table);
    u32 seen = 0;
    for (auto _ : state) {
        set(table, idtab::walks, get(table, idtab::walks) + 1);
        set(ITER, idtab_iter::table, table);
        set(ITER, idtab_iter::bucket, 0u);
        set(ITER, idtab_iter::entry, 0u);
        seen = 0;
        for (gcall<entry::id_table_iter_next_q>(ctx, u32{ITER}, 1u); get(ITER, idtab_iter::entry) != 0;
             gcall<entry::id_table_iter_next_q>(ctx, u32{ITER}, 1u))
            ++seen;
        const u32 walks = get(table, idtab::walks) - 1;
        set(table, idtab::walks, walks);
        if (walks == 0) gcall<entry::id_table_purge_deleted_q>(ctx, table);
        benchmark::DoNotOptimize(std::as_const(seen));
    }
    if (seen != COUNT) state.SkipWithError("walk missed objects");
}
BENCHMARK(BM_IdTableWalkQ);
}  // namespace
