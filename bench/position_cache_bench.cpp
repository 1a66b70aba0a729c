// One frame of 1,000 world objects reporting their place to the position cache, ids in rising
// order: the cache's tree never rebalances, so it is a chain and every report walks it. The
// figure per item is one report (its view point slot, the find-or-insert and the store). The
// objects' class answers the view point on the host; the heap is the game heap.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/events/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 VT = S + 0x400, FN = S + 0x600, OBJS = S + 0x1000, STRIDE = 32, COUNT = 1000, ROOT_AT = 8;

void answer_view_point(CpuContext& c, u32) {
    const float id = (float)rd32(c.a0() + ROOT_AT + 4);
    for (u32 i = 0; i < 3; ++i) wrf(c.a1() + 4 * i, id);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, answer_view_point}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    guest_fill(S, 0, OBJS + STRIDE * COUNT - S);
    gcall<entry::side_status_file_statics_ctor>(ctx);
    wr32(VT - 16, ROOT_AT);
    wr32(VT + wobj::vslot::view_position.bytes, FN);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 o = OBJS + STRIDE * i;
        wr32(o, VT);
        wr32(o + ROOT_AT + 4, 100 + i);
    }
    return true;
}

void BM_PositionCacheRisingIds(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st)
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::view_position_record>(ctx, OBJS + STRIDE * i);
    st.SetItemsProcessed((int64_t)st.iterations() * COUNT);
    gcall<entry::side_status_file_statics_dtor>(ctx);
    dispatch_route_built_calls(false);
}
BENCHMARK(BM_PositionCacheRisingIds);
}  // namespace
