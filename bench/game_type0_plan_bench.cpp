// The game type 0 manager's plan, once per plan period: 24 groups, 16 objectives in table Q and
// 100 objects in table E (each naming an objective), through the collection, three sweeps and
// the fallback. Each group has a leader in the member table and a logic node, read by the real
// member list, and stands in the group table under the id its planner slot names; the objects'
// methods are small host doubles, and each object has the manager's mode as its team word.
//   ondrel_bench --benchmark_filter=GameType0ManagerPlan
#include <benchmark/benchmark.h>
#include <utility>
#include "bench/bench_guest.h"
#include "tests/support/image_table.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/manager.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/session/messages/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/sides/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 DATA = 0x0A000000u;
constexpr u32 OBJECTIVES = DATA;           // 0x100 apart
constexpr u32 E_OBJECTS = DATA + 0x2000;   // 0x180 apart
constexpr u32 GROUPS = DATA + 0x14000;     // 0x120 apart
constexpr u32 TABLES = DATA + 0x20000;     // the objectives' class table (address point +0x20)
constexpr u32 E_VT = DATA + 0x20100;
constexpr u32 MANAGER = DATA + 0x20200, CMD = DATA + 0x20400;
constexpr u32 FN = DATA + 0x21000;
constexpr u32 LEADERS = DATA + 0x22000;  // 0x100 apart, the objectives' layout
constexpr u32 NODES = DATA + 0x24000;    // the groups' logic nodes, 0x40 apart
constexpr u32 ID_BASE = 0x40, FIRST_BASE = 0x20, POS = 0x60;
constexpr u32 N_GROUPS = 24, N_OBJECTIVES = 16, N_E = 100;
constexpr u32 MODE = 2;

u32 group(u32 i) { return GROUPS + 0x120 * i; }
void active(CpuContext& c, u32) { c.v0() = 1; }
void position(CpuContext& c, u32) { c.v0() = c.a0() - FIRST_BASE + POS; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, active},
                               {FN + 16, position}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // The image's team mask (here one that keeps every team bit).
    image_table_put(entry::team_mask.addr, {0xFu});
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(TABLES, 0, 0x100);
    wr32(TABLES + 0x20 - 16, ID_BASE);
    wr32(TABLES + 0x20 - 12, FIRST_BASE);
    wr32(TABLES + 0x20 + 0x3C, FN);
    wr32(TABLES + 0x20 + 0x14, FN + 16);
    guest_fill(E_VT, 0, 0x100);
    wr32(E_VT + 0x3C, FN);
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::capture_post_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
    gcall<entry::session_player_statics_ctor>(ctx);  // table E, as the start-up builds it
    id_table_init(ctx, entry::entity_id_table, 4);
    for (u32 i = 0; i < N_OBJECTIVES; ++i) {
        const u32 o = OBJECTIVES + 0x100 * i;
        guest_fill(o, 0, 0x100);
        wr32(o, TABLES + 0x20);
        wr32(o + ID_BASE, TABLES + 0x20);
        wr32(o + FIRST_BASE, TABLES + 0x20);
        wr32(o + ID_BASE + 4, 9000 + i);
        gcall<entry::object_team_set>(ctx, o + ID_BASE, MODE);  // every object is of the manager's mode
        wr32(o + 4, i % 3 == 0 ? 4u : i % 3);  // neutral, the other side, or the own side
        wrf(o + POS, 40.0f * (float)i);
        id_table_push(ctx, entry::objective_table, o, 9000 + i);
    }
    for (u32 i = 0; i < N_E; ++i) {
        const u32 x = E_OBJECTS + 0x180 * i;
        guest_fill(x, 0, 0x180);
        wr32(x, E_VT);
        wr32(x + 4, 12000 + i);
        gcall<entry::object_team_set>(ctx, x, MODE);
        wr32(x + 60, 999);
        wr32(x + 132, i % 2);
        wr32(x + 332, 9000 + i % N_OBJECTIVES);
        id_table_push(ctx, entry::player_table_e, x, 12000 + i);
    }
    id_table_init(ctx, entry::member_table, 4);
    guest_fill(CMD, 0, 0x200);
    set(CMD, team_commander::team, 0u);
    set(CMD, team_commander::squad_count, N_GROUPS);
    gcall<entry::member_group_statics_ctor>(ctx);  // the group table, as the start-up builds it
    for (u32 i = 0; i < N_GROUPS; ++i) {
        const u32 g = group(i);
        guest_fill(g, 0, 0x120);
        // The planner's slot names the group, which its table finds by id.
        wr32(g + 4, 4000 + i);
        id_table_push(ctx, entry::type800b_objects_by_id, g, 4000 + i);
        wr32(CMD + team_commander::squad_ids + 4 * i, 4000 + i);
        set(g, member_list::tracked_kind, 1019);
        set(g, member_list::goal_id, 999u);
        // Its leader at 25 i (the objectives' class: id base, body base, position) and its node.
        const u32 m = LEADERS + 0x100 * i, node = NODES + 0x40 * i;
        guest_fill(m, 0, 0x100);
        wr32(m, TABLES + 0x20);
        wr32(m + ID_BASE, TABLES + 0x20);
        wr32(m + FIRST_BASE, TABLES + 0x20);
        wr32(m + ID_BASE + 4, 7000 + i);
        gcall<entry::object_team_set>(ctx, m + ID_BASE, MODE);
        wrf(m + POS, 25.0f * (float)i);
        id_table_push(ctx, entry::member_table, m, 7000 + i);
        for (u32 k = 0; k < member_list::MAX_MEMBERS; ++k) wr32(g + member_list::ids + 4 * k, 999);
        wr32(g + member_list::ids, 7000 + i);
        set(g, member_list::count, 1u);
        guest_fill(node, 0, 0x40);
        wr32(node + 52, g);  // the node's owner: the group
        set(g, member_list::owner, node);
    }
    guest_fill(MANAGER, 0, 0x100);
    gcall<entry::manager_ctor>(ctx, MANAGER);
    set(MANAGER, manager::commander, CMD);
    set(MANAGER, manager::opponent, CMD + 0x100);
    set(CMD + 0x100, team_commander::team, 1u);
    set(MANAGER, manager::mode_mask, MODE);
    for (const GuestVar<float>* v : {&entry::game_type0_limit_linked, &entry::game_type0_limit_defend, &entry::game_type0_limit_capture,
                                     &entry::game_type0_limit_counter, &entry::game_type0_limit_attack, &entry::game_type0_limit_fallback})
        v->set(2500.0f);
}

void BM_GameType0ManagerPlan(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    u32 ordered = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < N_GROUPS; ++i) set(group(i), member_list::tracked_kind, 1019);
        gcall<entry::game_type0_manager_plan>(ctx, MANAGER);
        ordered = 0;
        for (u32 i = 0; i < N_GROUPS; ++i) ordered += get(group(i), member_list::tracked_kind) != 1019 ? 1u : 0u;
        benchmark::DoNotOptimize(std::as_const(ordered));
    }
    if (ordered == 0) state.SkipWithError("no group ordered");
}
BENCHMARK(BM_GameType0ManagerPlan);
}  // namespace
