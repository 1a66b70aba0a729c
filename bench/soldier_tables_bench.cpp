// The soldier table as its many callers use it, 64 soldiers in 32 buckets: a walk by the callers'
// protocol through the soldier file's advance (counter raised, advance until the node is 0,
// counter lowered, purge when it reaches 0), and id lookups through the resource file's find,
// each against a native loop of the same shape (bucket chains of nodes, the id read through the
// offset that the object's class table keeps 16 bytes before its address point).
//   ondrel_bench --benchmark_filter='SoldierTable'
#include <benchmark/benchmark.h>
#include <vector>

#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x0A000000u;
constexpr u32 ITER = DATA, VT = DATA + 0x100, OBJS = DATA + 0x1000, STRIDE = 0x40, ROOT_AT = 0x20;
constexpr u32 COUNT = 64, FIRST_ID = 4000;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    const u32 table = entry::lod_entity_table;
    gcall<entry::soldier_file_static_init_ctor>(ctx);  // the soldier file's statics build the table
    wr32(VT - 16, ROOT_AT);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 o = OBJS + STRIDE * i;
        guest_fill(o, 0, STRIDE);
        wr32(o, VT);
        set(o + ROOT_AT, oroot::id, FIRST_ID + i);
        gcall<entry::soldier_table_insert>(ctx, table, o);
    }
    dispatch_route_built_calls(false);
    return true;
}

void BM_SoldierTableWalk(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 table = entry::lod_entity_table;
    u32 sum = 0;
    for (auto _ : state) {
        set(table, idtab::walks, get(table, idtab::walks) + 1);
        wr32(ITER, table);
        wr32(ITER + 4, 0);
        wr32(ITER + 8, 0);
        for (u32 n = gcall<entry::soldier_table_iter_next>(ctx, ITER, 1u); n != 0;
             n = gcall<entry::soldier_table_iter_next>(ctx, ITER, 1u))
            sum += rd32(get(n, idnode::item) + ROOT_AT + 4);
        set(table, idtab::walks, get(table, idtab::walks) - 1);
        if (get(table, idtab::walks) == 0) gcall<entry::soldier_table_purge_deleted>(ctx, table);
        bench::consume(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_SoldierTableWalk);

void BM_SoldierTableFind(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    u32 found = 0, k = 0;
    for (auto _ : state) {
        const u32 id = FIRST_ID + (k * 37) % COUNT;
        ++k;
        found += gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, id, 1u) != 0 ? 1u : 0u;
        bench::consume(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SoldierTableFind);

// The native yardstick: the same chains and objects in host memory.
struct NativeTable {
    struct Obj {
        const int* vt;  // vt[-4] holds where the root starts among the words
        int words[16];
    };
    struct Node {
        Obj* obj;
        Node* next;
        bool deleted;
    };
    std::vector<Node*> buckets = std::vector<Node*>(32, nullptr);
    std::vector<Node> nodes = std::vector<Node>(COUNT);
    std::vector<Obj> objs = std::vector<Obj>(COUNT);
    int table[8] = {4, 0, 0, 0, 0, 0, 0, 0};
    NativeTable() {
        for (u32 i = 0; i < COUNT; ++i) {
            objs[i].vt = &table[4];
            objs[i].words[4 + 1] = (int)(FIRST_ID + i);
            Node& n = nodes[i];
            n = {&objs[i], buckets[(FIRST_ID + i) & 31], false};
            buckets[(FIRST_ID + i) & 31] = &n;
        }
    }
    static int id_of(const Obj* o) { return o->words[o->vt[-4] + 1]; }
};

void BM_SoldierTableWalkNative(benchmark::State& state) {
    NativeTable t;
    u32 sum = 0;
    for (auto _ : state) {
        for (u32 b = 0; b < 32; ++b)
            for (NativeTable::Node* n = t.buckets[b]; n != nullptr; n = n->next)
                if (!n->deleted) sum += (u32)NativeTable::id_of(n->obj);
        bench::consume(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_SoldierTableWalkNative);

void BM_SoldierTableFindNative(benchmark::State& state) {
    NativeTable t;
    u32 found = 0, k = 0;
    for (auto _ : state) {
        const int id = (int)(FIRST_ID + (k * 37) % COUNT);
        ++k;
        for (NativeTable::Node* n = t.buckets[(u32)id & 31]; n != nullptr; n = n->next)
            if (!n->deleted && NativeTable::id_of(n->obj) == id) {
                ++found;
                break;
            }
        bench::consume(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SoldierTableFindNative);
}  // namespace
