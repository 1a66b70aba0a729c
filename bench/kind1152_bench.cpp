// The kind-1152 node's update while travelling a 50-node route, for 64 units: per unit per frame
// the target point's projection and look-ahead along the route, the movement request and the
// two arrival tests. The units' position query is a small host double.
//   ondrel_bench --benchmark_filter=Kind1152Travel
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/route_node.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 DATA = 0x09280000u;
// The blocks are packed by hand, so a larger COUNT or NODE_SIZE must still fit: 64 nodes of 144
// bytes take 0x2400 of the 0x4000 bytes before BRAINS, and from 114 nodes on they would overwrite
// it.
constexpr u32 NODES = DATA, BRAINS = DATA + 0x4000, UNITS = DATA + 0x8000, VT = DATA + 0x10000, FN = 0x08A31000u;
constexpr u32 ROUTE = DATA + 0x11000, GRAPH_NODES = DATA + 0x12000;
constexpr u32 COUNT = 64, ROUTE_NODES = 50, NODE_SIZE = 144, UNIT_SIZE = 0x40, U_POS = 0x20;

// Returns the address of the position inside the entity, not a copy of it.
void position(CpuContext& c, u32) { c.v0() = c.a0() + U_POS; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    // The fill starts 0x20 bytes below VT, so the words in front of the table are zero as well.
    guest_fill(VT - 0x20, 0, 0x80);
    // The slot must hold the address that ready() bound to position().
    wr32(VT + nav_entity::POSITION.bytes, FN);
    // A zig-zag route of 50 graph nodes 10 units apart.
    const u32 g = entry::node_graph_singleton;
    set(g, node_graph::node_count, (u16)ROUTE_NODES);
    set(g, node_graph::nodes, GRAPH_NODES);
    for (u32 i = 0; i < ROUTE_NODES; ++i) {
        // Even nodes lie at z 0 and odd ones at z 4: node 3 is at (30, 0, 4), and the last, 49, at
        // (490, 0, 4), which is also each query's end point.
        vec3_put(GRAPH_NODES + graph_node::size * i, Vec3{10.0f * (float)i, 0.0f, (i % 2) ? 4.0f : 0.0f});
        wr16(ROUTE + 2 * i, (u16)i);
    }
    entry::segment_clamp_hi.set(1.0f);
    entry::kind1152_arrival_radius.set(1.0f);
    entry::kind1152_height_sq.set(4.0f);
    entry::kind1152_near_sq.set(25.0f);
    entry::kind1152_passed_sq.set(1.0f);
    entry::kind1152_look_ahead.set(25.0f);
    entry::kind1152_travel_fraction.set(0.5f);
    // One 4-byte word per state, hence offset 8 for state 2.
    image_table_put(entry::kind1152_update_table + 8, {(u32)kind1152_update_label::at_0899A320});  // state 2 travels
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 u = UNITS + UNIT_SIZE * i, b = BRAINS + 0x80 * i, n = NODES + NODE_SIZE * i;
        guest_fill(u, 0, UNIT_SIZE);
        wr32(u, VT);
        // Positions repeat after 40 units: unit 45 stands at x 28 with route index 5, like unit 5.
        // The modulo also keeps the starting index at 39 or less, short of the last node.
        vec3_put(u + U_POS, Vec3{3.0f + 5.0f * (float)(i % 40), 0.0f, 1.0f});
        guest_fill(b, 0, 0x80);
        set(b, node_agent::entity, u);
        wrf(b + 68, 2.0f);
        set(b, node_agent::max_speed, 10.0f);
        guest_fill(n, 0, NODE_SIZE);
        // Runs on the zeroed node and before the route fields are set, so nothing it writes can
        // replace them.
        gcall<entry::kind1152_ctor>(ctx, n, b);
        const u32 q = n + route_node::query;
        set(q, graph_query::route_length, (i32)ROUTE_NODES);
        set(q, graph_query::route, ROUTE);
        vec3_put(q + graph_query::end_point, Vec3{10.0f * (float)(ROUTE_NODES - 1), 0.0f, 4.0f});
        set(n, route_node::route_index, (i32)(i % 40));
        set(n, route_node::state, 2);
    }
}

void BM_Kind1152Travel(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    // build() ran once, so each pass starts from the node state the previous one left.
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) {
            // Loaded again for each unit because a callee may overwrite the argument register.
            ctx.setf(12, 0.02f);
            gcall<entry::kind1152_update>(ctx, NODES + NODE_SIZE * i);
        }
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_Kind1152Travel);
}  // namespace
