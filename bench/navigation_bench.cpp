// The kind-C navigation on a 32 x 32 grid of graph nodes (1024, each linked to its four
// neighbours, every fifth column closed to movement class 16): a route query corner to corner
// (per update, its block taken from the pools and given back), the three node searches (per
// search) and the route node's waypoint advance for 100 walking agents (per agent per frame).
// Nothing here uses the heap once the pools are made.
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "bench/graph_grid.h"
#include "game/effects/render/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/navigation/route_node.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/graph_search.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 SIDE = 32, COUNT = SIDE * SIDE;
constexpr u32 POINTS = 0x0A060000u, OUT = 0x0A060100u, MODE = 0x0A060110u;
constexpr u32 AGENTS = 0x0A100000u;   // agent k at +0x200k, its entity at +0x100
constexpr u32 ROUTES = 0x0A200000u;   // route node k at +0x100k
constexpr u32 ENTITY_VT = 0x0A300000u;
constexpr u32 FN_POSITION = 0x0A310000u;
constexpr u32 AGENT_COUNT = 100;
constexpr u32 CLASS_16 = 0x10000u;

// The entity's position is the three floats just after its table word.
void position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() + 4; }

constexpr bench::GraphGrid GRID{SIDE, SIDE, 0x0A000000u};
Vec3 grid_pos(u32 i) { return GRID.pos(i); }

// Every fifth column (from the third) is closed to movement class 16.
void build_grid() { bench::build_graph_grid(GRID, [](u32 i) { return i % SIDE % 5 == 2 ? 0x0100u : 0u; }); }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_POSITION, position}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    entry::nearest_scan_start.set(1.0e30f);
    entry::nearest_scan_scale.set(0.5f);
    entry::link_cost_length_scale.set(1.0f);
    entry::open_pop_start.set(1.0e30f);
    entry::segment_clamp_hi.set(1.0f);
    entry::graph_invalid_node_cost.set(1.0e9f);
    entry::nav_toward_pull.set(20.0f);
    entry::nav_ring_radius_start.set(60.0f);
    entry::nav_ring_radius_step.set(10.0f);
    entry::nav_direction_cosine.set(0.9f);
    entry::session_game_type.set(1);  // the at-range search then looks for no reference object
    entry::route_waypoint_reached_sq.set(4.0f);
    entry::route_look_ahead.set(15.0f);
    entry::graph_goal_index.set(GRAPH_GOAL_NONE);
    entry::path_pool_small_count.set(AGENT_COUNT + 8);
    entry::path_pool_medium_count.set(AGENT_COUNT + 8);
    entry::path_pool_large_count.set(AGENT_COUNT + 8);
    gcall<entry::block_pools_destroy>(ctx);
    gcall<entry::block_pools_create>(ctx);
    build_grid();
    return true;
}

void teardown(CpuContext& ctx) {
    gcall<entry::block_pools_destroy>(ctx);
    dispatch_route_built_calls(false);
}

void BM_GraphQueryUpdate(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    const u32 q = ROUTES;
    gcall<entry::graph_query_init>(ctx, q);
    vec3_put(POINTS, grid_pos(0));
    vec3_put(POINTS + 12, grid_pos(COUNT - 1));
    wr32(MODE, 3u);
    u32 ok = 0;
    for (auto _ : state) {
        ok = gcall<entry::graph_query_update>(ctx, q, POINTS, POINTS + 12, MODE, 0u, 999u);
        bench::consume(ok);
        gcall<entry::graph_query_release>(ctx, q);
    }
    if (ok == 0) state.SkipWithError("no route");
    teardown(ctx);
}
BENCHMARK(BM_GraphQueryUpdate);

// 0: nearest, 1: toward, 2: at range. The points lie on closed nodes, so the nearest searches
// run their graph search.
void BM_NodeSearch(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    const u32 agent = AGENTS, node = ROUTES;
    set(agent, node_agent::mode, CLASS_16 | 3u);
    set(node, logic_node::receiver, agent);
    vec3_put(POINTS + 12, Vec3{1.0f, 0.0f, 0.5f});
    u32 k = 0, found = 0;
    for (auto _ : state) {
        // A node of a closed column (x = 2, 7, ..., 27), rows spread over the grid.
        const u32 i = (k * 37u) % SIDE * SIDE + 2 + 5 * (k % 6);
        ++k;
        vec3_put(POINTS, grid_pos(i));
        switch (state.range(0)) {
        case 0: found += gcall<entry::nav_nearest_usable_node>(ctx, POINTS, CLASS_16 | 3u) != NO_NODE; break;
        case 1: found += gcall<entry::nav_nearest_usable_node_toward>(ctx, POINTS, POINTS + 12, CLASS_16 | 3u) != NO_NODE; break;
        default: found += gcall<entry::nav_find_node_at_range>(ctx, node, i, OUT); break;
        }
    }
    if (found == 0) state.SkipWithError("nothing found");
    teardown(ctx);
}
BENCHMARK(BM_NodeSearch)->Arg(0)->Arg(1)->Arg(2);

void BM_RouteNodeAdvance(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    wr32(ENTITY_VT + 0x14, FN_POSITION);
    wr32(ENTITY_VT - 12, 0u);
    wr32(MODE, 3u);
    for (u32 k = 0; k < AGENT_COUNT; ++k) {
        const u32 agent = AGENTS + 0x200 * k, entity = agent + 0x100, node = ROUTES + 0x100 * k;
        set(agent, node_agent::entity, entity);
        wr32(entity, ENTITY_VT);
        set(node, logic_node::receiver, agent);
        gcall<entry::graph_query_init>(ctx, node + route_node::query);
        // Along a row of the grid, from its start to its end.
        const u32 row = (k % SIDE) * SIDE;
        vec3_put(POINTS, grid_pos(row));
        vec3_put(POINTS + 12, grid_pos(row + SIDE - 1));
        if (gcall<entry::graph_query_update>(ctx, node + route_node::query, POINTS, POINTS + 12, MODE, 0u, 999u) == 0)
            return state.SkipWithError("no route");
        set(node, route_node::route_index, 0);
        vec3_put(entity + 4, grid_pos(row) + Vec3{3.0f, 0.0f, 1.0f});
    }
    u32 k = 0;
    for (auto _ : state) {
        const u32 node = ROUTES + 0x100 * (k++ % AGENT_COUNT);
        benchmark::DoNotOptimize(gcall<entry::route_node_advance>(ctx, node));
    }
    teardown(ctx);
}
BENCHMARK(BM_RouteNodeAdvance);
}  // namespace
