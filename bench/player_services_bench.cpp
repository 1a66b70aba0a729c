// The id-table find that about forty callers of the entity, vehicle and replicated-object classes
// use: 64 objects that keep their id in their main virtual base, in a table of 16 buckets (four a
// chain), looked up by ids that cycle through every object and, one call in eight, a missing id.
//   ondrel_bench --benchmark_filter=PlayerServices
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"

namespace {
constexpr u32 DATA = 0x09100000u;
constexpr u32 TABLE = DATA, BUCKETS = DATA + 0x100, VTABLE = DATA + 0x1000, NODES = DATA + 0x2000;
constexpr u32 OBJECTS = DATA + 0x10000;
constexpr u32 COUNT = 64, BUCKET_COUNT = 16, OBJECT_SIZE = 0x20, VBASE = 0x10;
constexpr u32 FIRST_ID = 2000;

void BM_PlayerServicesFindVbase(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({});
    bench::fresh_context(ctx);
    // The table as the game's adds leave it (built by hand: no guest heap here).
    guest_fill(TABLE, 0, idtab::record_size);
    guest_fill(BUCKETS, 0, 4 * BUCKET_COUNT);
    set(TABLE, idtab::buckets, BUCKETS);
    set(TABLE, idtab::size, BUCKET_COUNT);
    wr32(VTABLE - ID_VBASE_BACK, VBASE);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 obj = OBJECTS + OBJECT_SIZE * i, node = NODES + idnode::size * i, id = FIRST_ID + i;
        guest_fill(obj, 0, OBJECT_SIZE);
        wr32(obj, VTABLE);
        set(obj + VBASE, oroot::id, id);
        const u32 head = BUCKETS + 4 * (id & (BUCKET_COUNT - 1));
        set(node, idnode::item, obj);
        set(node, idnode::next, rd32(head));
        set(node, idnode::deleted, 0);
        wr32(head, node);
    }
    set(TABLE, idtab::count, COUNT);
    u32 k = 0, found = 0;
    for (auto _ : st) {
        const u32 id = (k & 7) == 7 ? FIRST_ID + COUNT + k % COUNT : FIRST_ID + k % COUNT;
        found += gcall<entry::id_table_find_vbase>(ctx, TABLE, id, 1u) != 0 ? 1u : 0u;
        ++k;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_PlayerServicesFindVbase);
}  // namespace
