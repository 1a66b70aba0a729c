// Logic nodes: one receiver's frame over a 64-node tree (root, 7 children, 8 grandchildren
// each, all running, base-class hooks), and one node taken from the pool by the base kind
// factory and given back by the release routine, on the real game heap. "guest_heap_changed" is 1
// when the loop left the heap's state record changed (none is expected: the pool's path is a list
// pop and push).
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "bench/guest_heap.h"
#include "game/effects/render/entries.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/dlist.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 RECEIVER = 0x08E80000u;
constexpr u32 SLOT = 0x08E80100u;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::use_real_heap();
    bench::fresh_context(ctx);
    // The base node class's table and the sequence node's destructor slot, as the image holds them.
    const u32 base[12] = {guest_entry_address(entry::node_base_destruct), guest_entry_address(entry::node_base_delete),
                          guest_entry_address(entry::node_base_load), guest_entry_address(entry::node_base_save),
                          guest_entry_address(entry::node_base_on_message), guest_entry_address(entry::node_base_on_activate),
                          guest_entry_address(entry::node_base_on_deactivate), guest_entry_address(entry::node_base_on_suspend),
                          guest_entry_address(entry::node_base_on_resume), guest_entry_address(entry::node_base_on_visit),
                          guest_entry_address(entry::node_base_update), guest_entry_address(entry::node_base_update_late)};
    for (u32 i = 0; i < 12; ++i) wr32(entry::node_base_vtable + 4 * i, base[i]);
    wr32(entry::sequence_node_vtable, guest_entry_address(entry::sequence_node_dtor));
    dlist_init(entry::receiver_list, 0u, 0u);
    gcall<entry::node_pool_create>(ctx);
    gcall<entry::msg_receiver_ctor>(ctx, RECEIVER, 1u);
    return true;
}

// A base-class node in a pool element, under `parent` (0 for none).
u32 base_node(CpuContext& ctx, u32 parent) {
    const u32 n = node_pool_take();
    gcall<entry::node_base_ctor>(ctx, n, 9, RECEIVER);
    if (parent != 0) gcall<entry::node_append_child>(ctx, parent, n);
    return n;
}

void BM_LogicNodeUpdate64(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 root = base_node(ctx, 0);
    for (u32 i = 0; i < 7; ++i) {
        const u32 c = base_node(ctx, root);
        for (u32 j = 0; j < 8; ++j) base_node(ctx, c);
    }
    gcall<entry::node_activate>(ctx, root);
    set(RECEIVER, msg_receiver::stack_top, root);
    set(RECEIVER, msg_receiver::flags, msg_receiver::FLAG_RUNNING);
    for (auto _ : state) {
        gcall<entry::msg_receiver_update>(ctx, RECEIVER, 0.016f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_LogicNodeUpdate64);

void BM_LogicNodeTakeAndGiveBack(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const bench::HeapProbe heap;
    for (auto _ : state) {
        const u32 n = gcall<entry::kind_base_create>(ctx, RECEIVER, 1u, 0u);
        wr32(SLOT, n);
        gcall<entry::node_release>(ctx, RECEIVER, SLOT);
    }
    state.counters["guest_heap_changed"] = heap.changed();
}
BENCHMARK(BM_LogicNodeTakeAndGiveBack);
}  // namespace
