// The gameplay layer's hot reads: a float property found three parents up (what every object's
// per-frame code does for its tunables), and a find by id in a table of 1024 objects. Tables and
// objects are built by hand in guest memory; nothing is allocated in the loops (the second
// figure counts host allocations per iteration, 0 expected).
#include <benchmark/benchmark.h>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/engine/property_tables.h"
#include "game/gameplay/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 TABLES = 0x08E80000u;  // four property tables, 0x400 bytes apart
constexpr u32 PROPS_PER_TABLE = 24;
constexpr u32 WANTED = 0x5EED0003u;  // held only by the last ancestor
constexpr u32 ID_TABLE = 0x08E90000u, BUCKETS = 0x08E90100u, NODES = 0x08E91000u, OBJECTS = 0x08EA0000u;
constexpr u32 OBJECT_COUNT = 1024, BUCKET_EXPONENT = 8, OBJECT_STRIDE = 0x20, ROOT_AT = 0x10;
constexpr u32 VTABLE = 0x08E9F000u;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::fresh_context(ctx);
    return true;
}

// Table t: its parent is table t + 1 (the last has none); PROPS_PER_TABLE float properties,
// sorted into the eight buckets by their low three bits.
u32 build_tables() {
    for (u32 t = 0; t < 4; ++t) {
        const u32 table = TABLES + 0x400 * t, array = table + 0x40, values = table + 0x300;
        set(table, registry_entry::parent, t < 3 ? table + 0x400 : 0u);
        const HashedTable h = eight_bucket_table(table + registry_entry::table);
        u32 n = 0;
        for (u32 b = 0; b < 8; ++b) {
            h.set_start(b, n);
            for (u32 i = 0; i < PROPS_PER_TABLE / 8; ++i, ++n) {
                const u32 key = (t == 3 && b == (WANTED & 7) && i == 2) ? WANTED : (0x1000u * (t + 1) + 8 * i + b);
                const u32 rec = array + property_record::size * n, val = values + value_node::size * n;
                set(rec, property_record::key, key);
                set(rec, property_record::op, property_record::OP_PLAIN);
                set(rec, property_record::count, 1u);
                set(rec, property_record::first, val);
                set(val, typed_value::type, typed_value::FLOAT);
                set(val, typed_value::real, 0.5f);
            }
        }
        h.set_start(8, n);
        h.set_count(n);
        h.set_array(array);
    }
    return TABLES;
}

void BM_GameplayParamFloatThreeParentsUp(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 table = build_tables();
    u64 right = 0;
    const u64 allocs = bench::host_allocations();
    for (auto _ : state) right += gcall_f<entry::param_get_float>(ctx, table, WANTED, 1.0f) == 0.5f ? 1u : 0u;
    if (right != (u64)state.iterations()) state.SkipWithError("wrong value");
    state.counters["host_allocs_per_iter"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)state.iterations());
}
BENCHMARK(BM_GameplayParamFloatThreeParentsUp);

void BM_GameplayIdTableFind1024(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 size = 1u << BUCKET_EXPONENT;
    wr32(VTABLE - SHARED_ROOT_VBASE_BACK, ROOT_AT);
    set(ID_TABLE, idtab::buckets, BUCKETS);
    set(ID_TABLE, idtab::size, size);
    for (u32 b = 0; b < size; ++b) wr32(BUCKETS + 4 * b, 0);
    for (u32 i = 0; i < OBJECT_COUNT; ++i) {
        const u32 obj = OBJECTS + OBJECT_STRIDE * i, node = NODES + idnode::size * i, id = 1000 + 7 * i;
        wr32(obj, VTABLE);
        set(obj + ROOT_AT, oroot::id, id);
        set(node, idnode::item, obj);
        set(node, idnode::next, rd32(BUCKETS + 4 * (id & (size - 1))));
        set(node, idnode::deleted, 0);
        wr32(BUCKETS + 4 * (id & (size - 1)), node);
    }
    set(ID_TABLE, idtab::count, OBJECT_COUNT);
    u32 i = 0, found = 0;
    const u64 allocs = bench::host_allocations();
    for (auto _ : state) {
        found += gcall<entry::id_table_find_d>(ctx, ID_TABLE, 1000 + 7 * (i & (OBJECT_COUNT - 1)), 1u) != 0 ? 1u : 0u;
        ++i;
    }
    if (found != i) state.SkipWithError("object not found");
    state.counters["host_allocs_per_iter"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)state.iterations());
}
BENCHMARK(BM_GameplayIdTableFind1024);
}  // namespace
