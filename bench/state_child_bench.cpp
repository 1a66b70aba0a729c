// The state-child class's update for 200 nodes, each delivering a posted state per frame: the
// set_state call through the class table, then the exit and entry actions chosen through the
// image's tables (actions that do nothing here, so the dispatch is what is measured).
//   ondrel_bench --benchmark_filter=StateChildUpdate
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/logic/kind_c/kind_c.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 DATA = 0x09240000u;
constexpr u32 NODES = DATA, BRAIN = DATA + 0x10000, VT = DATA + 0x11000;
constexpr u32 COUNT = 200, NODE_SIZE = 0x40;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    using SL = state_child_set_state_label;
    guest_fill(BRAIN, 0, 0x100);
    guest_fill(VT, 0, 0x40);
    wr32(VT + kind_c::SET_STATE.bytes, guest_entry_address(entry::state_child_set_state));
    wr32(VT + kind_c::NEXT_KIND.bytes, guest_entry_address(entry::state_child_next_kind));
    for (u32 s = 0; s < 15; ++s) {
        image_table_put(entry::state_child_exit_table + 4 * s, {(u32)SL::at_08997E90});
        image_table_put(entry::state_child_entry_table + 4 * s, {(u32)(s % 2 == 0 ? SL::at_08997EE8 : SL::at_08997EEC)});
    }
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 n = NODES + NODE_SIZE * i;
        guest_fill(n, 0, NODE_SIZE);
        gcall<entry::state_child_ctor>(ctx, n, BRAIN, 1051u);
        set(n, logic_node::vtable, VT);
    }
}

void BM_StateChildUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    u32 frame = 0;
    for (auto _ : st) {
        ++frame;
        for (u32 i = 0; i < COUNT; ++i) {
            const u32 n = NODES + NODE_SIZE * i;
            set(n, state_base::pending, (i32)(1 + (i + frame) % 14));
            bench::consume(gcall<entry::state_child_update>(ctx, n));
        }
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_StateChildUpdate);
}  // namespace
