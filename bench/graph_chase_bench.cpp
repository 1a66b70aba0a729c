// The graph nodes' planning and chasing on a 192-node grid (16 x 12, 10 apart):
//  - GraphPickDestination: one at-range plan from the grid's middle: the ring estimate and goal
//    test called back by the graph search over five shrinking rings (arg 0: plain rings, only
//    the fifth reached; arg 1: biased toward a reference object, taken on the first ring);
//  - Kind1150Update: the chase node's update per unit per frame with its path child, the
//    target moving along a row so that the goal check re-plans the child every half second.
//   ondrel_bench --benchmark_filter='GraphPickDestination|Kind1150Update'
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "bench/graph_grid.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/navigation/route_node.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/graph_search.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 SIDE_X = 16, SIDE_Z = 12;
constexpr u32 OUT = 0x0A460000u;
constexpr u32 AGENTS = 0x0A500000u;  // agent k at +0x200k, its entity at +0x100
constexpr u32 VT = 0x0A600040u, AGENT_VT = 0x0A600140u, TARGET_VT = 0x0A600240u;
constexpr u32 TARGET = 0x0A610000u, REFERENCE = 0x0A611000u, RECORD = 0x0A612000u;
constexpr u32 TREC = 0x0A613000u, TENTRY = 0x0A613040u, PLAN_NODE = 0x0A614000u;
constexpr u32 FN = 0x0A620000u;
constexpr u32 FN_POSITION = FN, FN_STEER = FN + 0x10, FN_TRUE = FN + 0x20, FN_NOTHING = FN + 0x30, FN_TEAM = FN + 0x40;
constexpr u32 FN_AIM = FN + 0x50;
constexpr u32 UNITS = 32;
constexpr u32 OWNER_ID = 4000, TARGET_ID = 6000, REFERENCE_ID = 31;
constexpr float DT = 1.0f / 30.0f;

constexpr u32 POS = 0x20;  // where the benchmark's objects keep their position

void position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() + POS; }
void answer_true(CpuContext& ctx, u32) { ctx.v0() = 1; }
void team(CpuContext& ctx, u32) { ctx.v0() = 3; }
void aim_point(CpuContext& ctx, u32) { vec3_put(ctx.a1(), vec3_at(TARGET + POS)); }

constexpr bench::GraphGrid GRID{SIDE_X, SIDE_Z, 0x0A400000u};
Vec3 grid_pos(u32 i) { return GRID.pos(i); }

u32 agent_at(u32 k) { return AGENTS + 0x200 * k; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_POSITION, position},
                               {FN_STEER, answer_true},
                               {FN_TRUE, answer_true},
                               {FN_NOTHING, bench::nothing},
                               {FN_TEAM, team},
                               {FN_AIM, aim_point}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // The image's team mask (here one that keeps every team bit).
    image_table_put(entry::team_mask.addr, {0xFu});
    entry::nearest_scan_start.set(1.0e30f);
    entry::nearest_scan_scale.set(0.5f);
    entry::link_cost_length_scale.set(1.0f);
    entry::open_pop_start.set(1.0e30f);
    entry::segment_clamp_hi.set(1.0f);
    entry::graph_invalid_node_cost.set(1.0e9f);
    entry::nav_ring_invalid_distance.set(1.0e9f);
    entry::nav_toward_pull.set(20.0f);
    entry::nav_direction_cosine.set(0.9f);
    entry::nav_reference_max_sq.set(1.0e8f);
    entry::nav_reference_min_factor.set(0.25f);
    entry::graph_goal_index.set(GRAPH_GOAL_NONE);
    entry::path_pool_small_count.set(UNITS + 8);
    entry::path_pool_medium_count.set(UNITS + 8);
    entry::path_pool_large_count.set(UNITS + 8);
    gcall<entry::block_pools_destroy>(ctx);
    gcall<entry::block_pools_create>(ctx);
    bench::build_graph_grid(GRID, [](u32) { return 0u; });
    // The units' class: no virtual bases, a position, a target slot.
    guest_fill(VT - 0x40, 0, 0x100);
    wr32(VT + 0x14, FN_POSITION);
    wr32(VT + 0xC0, FN_NOTHING);
    // The agents' class: the ground receiver's factory, the pool's release, the steering request.
    guest_fill(AGENT_VT, 0, 0x60);
    wr32(AGENT_VT + 0x28, guest_entry_address(entry::ground_receiver_create_node));
    wr32(AGENT_VT + 0x2C, guest_entry_address(entry::node_release));
    wr32(AGENT_VT + 0x54, FN_STEER);
    for (u32 k = 0; k < UNITS; ++k) {
        const u32 agent = agent_at(k), entity = agent + 0x100;
        guest_fill(agent, 0, 0x200);
        wr32(agent, AGENT_VT);
        set(agent, node_agent::id, OBJECT_ID_NONE);
        set(agent, node_agent::entity, entity);
        set(agent, node_agent::mode, 3u);
        set(agent, node_agent::max_speed, 4.0f);
        set(agent, node_agent::target_record, TREC);
        wrf(agent + 68, 1.0f);
        wr32(entity, VT);
        wr32(entity + 4, OWNER_ID + k);
        gcall<entry::object_team_set>(ctx, entity, 3u);  // the owners' side
    }
    return true;
}

void teardown(CpuContext& ctx) {
    gcall<entry::block_pools_destroy>(ctx);
    dispatch_route_built_calls(false);
}

void BM_GraphPickDestination(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    const u32 start = 6 * SIDE_X + 8;  // (80, 0, 60): the nearest corner lies 100 away
    entry::nav_ring_radius_start.set(140.0f);
    entry::nav_ring_radius_step.set(10.0f);
    set(PLAN_NODE, logic_node::receiver, agent_at(0));
    if (state.range(0) == 0) {
        entry::session_game_type.set(1);
    } else {
        // A record of the owner's names an object off the grid's +x side.
        entry::session_game_type.set(0);
        id_table_init(ctx, entry::type800b_objects_by_id, 3);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        guest_fill(REFERENCE, 0, 0x100);
        wr32(REFERENCE, VT);
        wr32(REFERENCE + 4, REFERENCE_ID);
        vec3_put(REFERENCE + POS, Vec3{180.0f, 0.0f, 60.0f});
        id_table_insert(ctx, entry::objective_table, REFERENCE, Flavour::id_vbase);
        guest_fill(RECORD, 0, 0x100);
        wr32(RECORD + 4, 7000);
        gcall<entry::object_team_set>(ctx, RECORD, 3u);  // of the owners' side
        wr32(RECORD + 64, OWNER_ID);
        wr32(RECORD + 88, REFERENCE_ID);
        wr32(RECORD + 104, 1014);
        wr32(REFERENCE + 176, 0x20u);
        id_table_insert(ctx, entry::type800b_objects_by_id, RECORD, Flavour::game);
    }
    u32 found = 0;
    for (auto _ : state) found += gcall<entry::nav_find_node_at_range>(ctx, PLAN_NODE, start, OUT);
    if (found == 0) state.SkipWithError("nothing found");
    state.SetItemsProcessed(state.iterations());
    teardown(ctx);
}
BENCHMARK(BM_GraphPickDestination)->Arg(0)->Arg(1);

void BM_Kind1150Update(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    gcall<entry::node_pool_create>(ctx);
    // The kind-1152 class where the image has it (its activation not known: a stand-in), its
    // travel tables and tuning; kind 1150's tables: state 0 picks, 1 follows the path child.
    const u32 vt52 = entry::kind1152_vtable;
    for (u32 i = 0; i < 0x34; i += 4) wr32(vt52 + i, FN_NOTHING);
    wr32(vt52 + 0x00, guest_entry_address(entry::kind1152_dtor));
    wr32(vt52 + 0x14, FN_TRUE);
    wr32(vt52 + 0x18, guest_entry_address(entry::kind1152_stop));
    image_table_put(entry::kind1152_enter_table + 4, {(u32)kind1152_set_state_label::at_0899A578});
    for (const u32 i : {0u, 2u, 3u, 4u, 5u}) image_table_put(entry::kind1152_enter_table + 4 * i, {(u32)kind1152_set_state_label::at_0899A5F0});
    entry::kind1152_arrival_radius.set(1.0f);
    entry::kind1152_go_to_delay.set(3.0f);
    entry::kind1152_repath_delay.set(4.0f);
    entry::kind1152_check_interval.set(1.0f);
    entry::kind1152_passed_sq.set(1.0f);
    entry::kind1152_look_ahead.set(12.0f);
    image_table_put(entry::kind1150_update_table + 0, {(u32)kind1150_update_label::at_08998768});
    image_table_put(entry::kind1150_update_table + 4, {(u32)kind1150_update_label::at_089987FC});
    for (u32 i = 2; i < 7; ++i) image_table_put(entry::kind1150_update_table + 4 * i, {(u32)kind1150_update_label::at_089985F0});
    wr32(entry::kind1150_enter_table + 4, (u32)kind1150_set_state_label::at_08998D40);
    wr32(entry::kind1150_exit_table + 4, (u32)kind1150_set_state_label::at_08998DCC);
    for (const u32 i : {0u, 2u, 3u, 4u, 5u, 6u}) {
        wr32(entry::kind1150_enter_table + 4 * i, (u32)kind1150_set_state_label::at_08998D2C);
        wr32(entry::kind1150_exit_table + 4 * i, (u32)kind1150_set_state_label::at_08998CF8);
    }
    entry::k1150_near_sq.set(100.0f);
    entry::k1150_check_interval.set(0.5f);
    entry::k1150_replan_sq.set(4.0f);
    entry::k1150_arrival_radius.set(2.0f);
    // The target, listed, on the grid's far row; the tracker names it.
    set(TREC, target_record::target, TENTRY);
    wr32(TENTRY + 4, TARGET_ID);
    guest_fill(TARGET_VT - 0x40, 0, 0x100);
    wr32(TARGET_VT + 0x14, FN_POSITION);
    wr32(TARGET_VT + 0x3C, FN_AIM);
    wr32(TARGET, TARGET_VT);
    wr32(TARGET + 4, TARGET_ID);
    id_table_init(ctx, entry::entity_id_table, 3);
    id_table_insert(ctx, entry::entity_id_table, TARGET, Flavour::id_vbase);
    // The image's class descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::ground_companion_type_descriptor);
    gcall<entry::vehicle_companion_register_ctor>(ctx);  // the class's statics make its table
    // Each unit on the near row, chasing with a path child.
    u32 nodes[UNITS];
    for (u32 k = 0; k < UNITS; ++k) {
        vec3_put(agent_at(k) + 0x100 + POS, grid_pos(k % SIDE_X) + Vec3{1.0f, 0.0f, 1.0f});
        nodes[k] = gcall_virtual(ctx, agent_at(k), node_agent::CREATE_NODE, 1150u, 0u);
        if (nodes[k] == 0) return state.SkipWithError("no node");
    }
    u32 frame = 0;
    for (auto _ : state) {
        // The target walks along the far row and back.
        const float t = u32_to_f32(frame++ % 600) * (150.0f / 600.0f);
        vec3_put(TARGET + POS, Vec3{t, 0.0f, 110.0f});
        for (const u32 n : nodes) gcall<entry::kind1150_update>(ctx, n, DT);
    }
    state.SetItemsProcessed(state.iterations() * UNITS);
    gcall<entry::node_pool_destroy>(ctx);
    teardown(ctx);
}
BENCHMARK(BM_Kind1150Update);
}  // namespace
