// The logic-side roots' id table: 500 objects that keep their id in a virtual base, in 1, 8 or
// 32 buckets. A find through the table's own find copy (ids cycling through every object, one in
// eight missing) and a full walk of the table with the skipping iterator, as the game's walks
// run it (depth raised, every node visited, depth lowered).
//   ondrel_bench --benchmark_filter='ReplicatedIdTable'
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

namespace {
constexpr u32 DATA = 0x09100000u;
constexpr u32 TABLE = DATA, BUCKETS = DATA + 0x100, VTABLE = DATA + 0x1000;
constexpr u32 NODES = DATA + 0x2000, OBJECTS = DATA + 0x10000;
constexpr u32 OBJECT_SIZE = 0x20, VBASE = 0x10, COUNT = 500;
constexpr u32 FIRST_ID = 100000;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::fresh_context(ctx);
    dispatch_route_built_calls(false);
    return true;
}

// The table as the constructors' inserts leave it (laid out here: the benchmark has no guest heap).
void build_table(u32 bucket_count) {
    guest_fill(TABLE, 0, idtab::record_size);
    guest_fill(BUCKETS, 0, 4 * bucket_count);
    set(TABLE, idtab::buckets, BUCKETS);
    set(TABLE, idtab::size, bucket_count);
    wr32(VTABLE - ID_VBASE_BACK, VBASE);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 obj = OBJECTS + OBJECT_SIZE * i, node = NODES + idnode::size * i, id = FIRST_ID + i;
        guest_fill(obj, 0, OBJECT_SIZE);
        wr32(obj, VTABLE);
        set(obj + VBASE, oroot::id, id);
        const u32 head = BUCKETS + 4 * (id & (bucket_count - 1));
        set(node, idnode::item, obj);
        set(node, idnode::next, rd32(head));
        set(node, idnode::deleted, 0);
        wr32(head, node);
    }
    set(TABLE, idtab::count, COUNT);
}

void BM_ReplicatedIdTableFind(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build_table(static_cast<u32>(st.range(0)));
    u32 k = 0, found = 0;
    for (auto _ : st) {
        const u32 id = (k & 7) == 7 ? FIRST_ID + COUNT + k % COUNT : FIRST_ID + k % COUNT;
        found += gcall<entry::id_table_find_u>(ctx, TABLE, id, 1u) != 0 ? 1u : 0u;
        ++k;
    }
    benchmark::DoNotOptimize(found);
}

void BM_ReplicatedIdTableWalk(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build_table(static_cast<u32>(st.range(0)));
    u32 visited = 0;
    for (auto _ : st) {
        set(TABLE, idtab::walks, get(TABLE, idtab::walks) + 1);
        IdIter it{TABLE, 0, 0};
        id_table_iter_step(it, true, Flavour::id_vbase);
        while (it.node != 0) {
            ++visited;
            id_table_iter_step(it, true, Flavour::id_vbase);
        }
        const u32 walks = get(TABLE, idtab::walks) - 1;
        set(TABLE, idtab::walks, walks);
        if (walks == 0) id_table_purge_deleted(ctx, TABLE);
    }
    benchmark::DoNotOptimize(visited);
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * COUNT);
}

BENCHMARK(BM_ReplicatedIdTableFind)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_ReplicatedIdTableWalk)->Arg(1)->Arg(8)->Arg(32);
}  // namespace
