// Finds of the id table instances that most gameplay code calls: 1024 objects that keep their id
// in a virtual base, in a table of 256 buckets (four objects a chain), looked up by ids that
// cycle through every object and, one call in eight, an id that is not there.
//   ondrel_bench --benchmark_filter=IdTable
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/objects/objects.h"

namespace {
constexpr u32 DATA = 0x09100000u;
constexpr u32 TABLE = DATA, BUCKETS = DATA + 0x100, VTABLE = DATA + 0x1000;
constexpr u32 NODES = DATA + 0x2000, OBJECTS = DATA + 0x10000;
constexpr u32 COUNT = 1024, BUCKET_COUNT = 256, OBJECT_SIZE = 0x20, VBASE = 0x10;
constexpr u32 FIRST_ID = 100000;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build_table() {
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
}

template <const GuestEntry& E>
void BM_IdTableFind(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build_table();
    u32 k = 0, found = 0;
    for (auto _ : st) {
        const u32 id = (k & 7) == 7 ? FIRST_ID + COUNT + k % COUNT : FIRST_ID + k % COUNT;
        found += gcall<E>(ctx, TABLE, id, 1u) != 0 ? 1u : 0u;
        ++k;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK_TEMPLATE(BM_IdTableFind, entry::id_table_find_n);
BENCHMARK_TEMPLATE(BM_IdTableFind, entry::id_table_find_o);
}  // namespace
