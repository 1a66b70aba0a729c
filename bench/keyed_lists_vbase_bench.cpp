// The object manager's merge of pending set entries for objects with a virtual identity part: 200
// entries over 30 type ids put back on the pending list and merged into their (existing) groups,
// as happens before each lookup and walk of such a set.
//   ondrel_bench --benchmark_filter=KeyedListsMergePendingVbase
#include <benchmark/benchmark.h>

#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x0A000000u;
constexpr u32 VT = DATA + 0x10, LISTS = DATA + 0x40, OBJS = DATA + 0x1000, ENTRIES = DATA + 0x4000;
constexpr u32 ROOT_AT = 16, OBJ_SIZE = 32, ENTRY_SIZE = 12;
constexpr u32 COUNT = 200, TYPES = 30;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    return true;
}

void build() {
    wr32(VT - 12, ROOT_AT);
    guest_fill(LISTS, 0, klists::size);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 o = OBJS + OBJ_SIZE * i;
        guest_fill(o, 0, OBJ_SIZE);
        wr32(o, VT);
        wr32(o + ROOT_AT + 8, 1 + (i * 7) % TYPES);
    }
}

// Every entry pending again, in one chain; the groups stay as the last merge left them.
void pend_all() {
    for (u32 g = get(LISTS, klists::groups); g != 0; g = get(g, kgroup::next)) set(g, kgroup::entries, 0u);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 e = ENTRIES + ENTRY_SIZE * i;
        set(e, kentry::object, OBJS + OBJ_SIZE * i);
        set(e, kentry::next, i + 1 < COUNT ? e + ENTRY_SIZE : 0u);
        set(e, kentry::deleted, u8{0});
    }
    set(LISTS, klists::pending, u32{ENTRIES});
}

void BM_KeyedListsMergePendingVbase(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    gcall<entry::engine_pools_init>(ctx);
    build();
    for (auto _ : state) {
        pend_all();
        gcall<entry::keyed_lists_merge_pending_vbase>(ctx, u32{LISTS});
    }
    u32 groups = 0;
    for (u32 g = get(LISTS, klists::groups); g != 0; g = get(g, kgroup::next)) ++groups;
    if (groups != TYPES || get(LISTS, klists::pending) != 0) state.SkipWithError("the entries did not all reach their 30 groups");
    state.counters["groups"] = static_cast<double>(groups);
    gcall<entry::engine_pools_shutdown>(ctx);
}
BENCHMARK(BM_KeyedListsMergePendingVbase);
}  // namespace
