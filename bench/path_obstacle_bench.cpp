// Route smoothing and obstacle steering. The smoothing takes a 192-entry route along a line of
// 192 overlapping graph nodes (every straight walk succeeds, so the first entry's walks run to
// the end: the costliest case), restored before each pass. The steering runs one node among 50
// obstacle fields that all hold its owner, re-listing in every frame; each field lists one sphere,
// whose query (not built) gives a fixed answer, and runs its real push.
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/objects/entries.h"
#include "tests/support/image_table.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/graph_search.h"
#include "game/logic/sensors/entries.h"
#include "game/sides/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 ROUTE_ENTRIES = 192;
constexpr u32 NODES = 0x0A000000u, LINKS = 0x0A010000u;
constexpr u32 QUERY = 0x0A020000u, SIZE_OUT = 0x0A020100u;
constexpr u32 REC = 0x0A030000u, NODE = 0x0A030100u, OWNER = 0x0A030200u, OWNER_VT = 0x0A030300u;
constexpr u32 OWNER_POS = 0x0A030400u, METHOD = 0x0A030500u, OUT = 0x0A030600u, SPHERE_QUERY = 0x0A030700u;
constexpr u32 FIELDS = 0x0A040000u;  // 0x100 apart
constexpr u32 FIELD_COUNT = 50;

void m_position(CpuContext& ctx, u32) { ctx.v0() = OWNER_POS; }
void m_repulsion(CpuContext& ctx, u32) {
    vec3_put(ctx.a2(), Vec3{0.6f, 0.0f, -0.8f});
    wrf(ctx.a3(), 2.0f);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{METHOD, m_position},
                               {SPHERE_QUERY, m_repulsion}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // The image's team mask (here one that keeps every team bit).
    image_table_put(entry::team_mask.addr, {0xFu});
    return true;
}

void BM_PathSmooth(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    // The line of nodes, 10 apart with radius 8, each linked to its neighbours.
    const u32 g = entry::node_graph_singleton;
    u32 link = LINKS;
    for (u32 i = 0; i < ROUTE_ENTRIES; ++i) {
        const u32 a = NODES + i * graph_node::size;
        guest_fill(a, 0, graph_node::size);
        vec3_put(a, Vec3{10.0f * u32_to_f32(i), 0.0f, 0.0f});
        set(a, graph_node::links, link);
        set(a, graph_node::node_size, u16{8});
        u8 n = 0;
        for (const u32 t : {i - 1, i + 1}) {
            if (t >= ROUTE_ENTRIES) continue;
            set(link, graph_link::target, (u16)t);
            set(link, graph_link::attributes, u16{0});
            link += graph_link::size;
            ++n;
        }
        set(a, graph_node::link_count, n);
    }
    set(g, node_graph::node_count, (u16)ROUTE_ENTRIES);
    set(g, node_graph::nodes, NODES);
    entry::node_contain_scale.set(1.0f);
    entry::node_exit_scale.set(1.0f);
    entry::node_next_scale.set(1.0f);
    entry::threat_first_countdown_range.set(1.0f);
    entry::threat_first_countdown_scale.set(1.0f);
    entry::path_walk_min_step.set(0.5f);
    entry::path_smooth_margin.set(0.0f);
    entry::path_pool_small_count.set(1);
    entry::path_pool_medium_count.set(1);
    entry::path_pool_large_count.set(1);
    gcall<entry::block_pools_destroy>(ctx);
    gcall<entry::block_pools_create>(ctx);
    const u32 block = gcall<entry::block_pool_alloc>(ctx, ROUTE_ENTRIES, SIZE_OUT);
    if (block == 0) return state.SkipWithError("no block");
    set(QUERY, graph_query::route, block);
    i32 kept = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < ROUTE_ENTRIES; ++i) wr16(block + 2 * i, (u16)i);
        set(QUERY, graph_query::route_length, (i32)ROUTE_ENTRIES);
        gcall<entry::path_smooth>(ctx, QUERY);
        kept = get(QUERY, graph_query::route_length);
        bench::consume(kept);
    }
    state.counters["kept"] = (double)kept;
    gcall<entry::block_pools_destroy>(ctx);
    dispatch_route_built_calls(false);
}
BENCHMARK(BM_PathSmooth);

void BM_ObstacleAvoidanceSteer(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    id_table_init(ctx, entry::shape_field_table, 4);
    for (u32 k = 0; k < FIELD_COUNT; ++k) {
        const u32 f = FIELDS + 0x100 * k;
        guest_fill(f, 0, 0x100);
        wr32(f + 4, 100 + k);
        vec3_put(f + 60, Vec3{u32_to_f32(k % 5), 0.0f, u32_to_f32(k / 5)});
        wrf(f + 72, 400.0f);
        wr32(f + 76, f + 0x80);  // one sphere
        wr32(f + 0x80, entry::shape_sphere_vtable);
        id_table_insert(ctx, entry::shape_field_table, f, Flavour::game);
    }
    guest_fill(OWNER_VT - 16, 0, 0x40);
    wr32(OWNER_VT + 0x14, METHOD);
    wr32(OWNER, OWNER_VT);
    vec3_put(OWNER_POS, Vec3{2.0f, 0.0f, 5.0f});
    wr32(NODE + 52, OWNER);
    wrf(NODE + 136, 3.0f);
    vec3_put(NODE + 140, Vec3{0.0f, 0.0f, 1.0f});
    wr32(entry::shape_sphere_vtable + 8, SPHERE_QUERY);  // the image's word of the sphere's query
    entry::shape_push_weight.set(1.0f);
    entry::shape_push_distance_start.set(1000.0f);
    entry::obstacle_relist_interval.set(0.0f);  // re-listed in every frame
    entry::obstacle_push_scale.set(1.0f);
    entry::obstacle_reach_team.set(10.0f);
    entry::obstacle_reach_other.set(10.0f);
    entry::obstacle_proximity_offset.set(1.0f);
    entry::obstacle_push_gain.set(1.0f);
    gcall<entry::flock_record_ctor>(ctx, REC);
    u32 pushed = 0;
    for (auto _ : state) pushed += gcall<entry::flock_query>(ctx, REC, NODE, OUT, 0.016f);
    if (pushed == 0) state.SkipWithError("no push");
    dispatch_route_built_calls(false);
}
BENCHMARK(BM_ObstacleAvoidanceSteer);
}  // namespace
