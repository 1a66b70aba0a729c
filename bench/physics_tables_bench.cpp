// The physics-driven classes' id tables through their image entries: per iteration 64 objects
// filed, each found by id, a walk of the live set that removes every other object (marked while
// the walk holds the table, purged at its end), and the rest removed; at 4 and 32 buckets.
//   ondrel_bench --benchmark_filter=PhysicsIdTable
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/objects/objects.h"
#include "game/projectiles/entries.h"
#include "game/replicated_physics/items/entries.h"

namespace {
constexpr u32 DATA = 0x0A100000u;
constexpr u32 TABLE = DATA, OBJECTS = DATA + 0x10000, VT = DATA + 0x800, ITER = DATA + 0x900;
constexpr u32 COUNT = 64, OBJ = 0x100, ROOT_AT = 0x20, ID_BASE = 500;

u32 object(u32 i) { return OBJECTS + OBJ * i; }

void BM_PhysicsIdTable(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::use_real_heap();
    bench::fresh_context(ctx);
    const u32 exponent = static_cast<u32>(st.range(0));
    gcall<entry::id_table_init_physics>(ctx, TABLE, exponent);
    wr32(VT - ID_VBASE_BACK, ROOT_AT);
    for (u32 i = 0; i < COUNT; ++i) {
        wr32(object(i), VT);
        set(object(i) + ROOT_AT, oroot::id, ID_BASE + i);
        set(object(i) + ROOT_AT, oroot::flags, 0u);
        set(object(i), KEYLESS_STATE, 0u);
    }
    u32 found = 0;
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::type8011_table_insert>(ctx, TABLE, object(i));
        for (u32 i = 0; i < COUNT; ++i) found += gcall<entry::type8011_table_find>(ctx, TABLE, ID_BASE + i, 1u) != 0;
        set(TABLE, idtab::walks, get(TABLE, idtab::walks) + 1);
        wr32(ITER, TABLE), wr32(ITER + 4, 0), wr32(ITER + 8, 0);
        u32 k = 0;
        for (gcall<entry::segment_owner_iter_next>(ctx, ITER, 1u); rd32(ITER + 8) != 0; gcall<entry::segment_owner_iter_next>(ctx, ITER, 1u))
            if ((k++ & 1u) == 0) gcall<entry::type8011_table_remove>(ctx, TABLE, get(rd32(ITER + 8), idnode::item));
        set(TABLE, idtab::walks, get(TABLE, idtab::walks) - 1);
        gcall<entry::segment_owner_purge>(ctx, TABLE);
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::type8011_table_remove>(ctx, TABLE, object(i));
    }
    benchmark::DoNotOptimize(found);
    if (get(TABLE, idtab::count) != 0) st.SkipWithError("objects left in the table");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_PhysicsIdTable)->Arg(2)->Arg(5);
}  // namespace
