// Finds of the id table instances that most gameplay code calls: objects that keep their id in a
// virtual base, four to a bucket chain, looked up by ids that cycle through every object and, one
// call in eight, an id that is not there. The object model's finds run over 1024 objects in 256
// buckets; the player services' main-base find, which about forty callers of the entity, vehicle
// and replicated-object classes use, over 64 objects in 16 buckets. The logic-side roots' table
// (500 objects in 1, 8 or 32 buckets): its find copy, and a full walk with the skipping iterator
// as the game's walks run it (depth raised, every node visited, depth lowered).
//   ondrel_bench --benchmark_filter='IdTable|PlayerServices'
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"

namespace {
constexpr u32 DATA = 0x09100000u;
constexpr u32 TABLE = DATA, BUCKETS = DATA + 0x100, VTABLE = DATA + 0x1000;
constexpr u32 NODES = DATA + 0x2000, OBJECTS = DATA + 0x10000;
constexpr u32 OBJECT_SIZE = 0x20, VBASE = 0x10;
constexpr u32 FIRST_ID = 100000;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// The table as the game's adds leave it (built here: the benchmark has no guest heap).
void build_table(u32 count, u32 bucket_count) {
    guest_fill(TABLE, 0, idtab::record_size);
    guest_fill(BUCKETS, 0, 4 * bucket_count);
    set(TABLE, idtab::buckets, BUCKETS);
    set(TABLE, idtab::size, bucket_count);
    wr32(VTABLE - ID_VBASE_BACK, VBASE);
    for (u32 i = 0; i < count; ++i) {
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
    set(TABLE, idtab::count, count);
}

// `direct`: built callees run as in a real run once the table is laid out.
template <const GuestEntry& E>
void run_finds(benchmark::State& st, u32 count, u32 bucket_count, bool direct = false) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build_table(count, bucket_count);
    if (direct) dispatch_route_built_calls(false);
    u32 k = 0, found = 0;
    for (auto _ : st) {
        const u32 id = (k & 7) == 7 ? FIRST_ID + count + k % count : FIRST_ID + k % count;
        found += gcall<E>(ctx, TABLE, id, 1u) != 0 ? 1u : 0u;
        ++k;
        bench::consume(found);
    }
}

template <const GuestEntry& E>
void BM_IdTableFind(benchmark::State& st) { run_finds<E>(st, 1024, 256); }
void BM_PlayerServicesFindVbase(benchmark::State& st) { run_finds<entry::id_table_find_vbase>(st, 64, 16); }
BENCHMARK_TEMPLATE(BM_IdTableFind, entry::id_table_find_n);
BENCHMARK_TEMPLATE(BM_IdTableFind, entry::id_table_find_o);
BENCHMARK(BM_PlayerServicesFindVbase);

constexpr u32 REPLICATED_COUNT = 500;
void BM_ReplicatedIdTableFind(benchmark::State& st) { run_finds<entry::id_table_find_u>(st, REPLICATED_COUNT, static_cast<u32>(st.range(0)), true); }
void BM_ReplicatedIdTableWalk(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    dispatch_route_built_calls(false);
    build_table(REPLICATED_COUNT, static_cast<u32>(st.range(0)));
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
        bench::consume(visited);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * REPLICATED_COUNT);
}
BENCHMARK(BM_ReplicatedIdTableFind)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_ReplicatedIdTableWalk)->Arg(1)->Arg(8)->Arg(32);
}  // namespace
