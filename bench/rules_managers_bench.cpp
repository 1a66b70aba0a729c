// The team-mode manager: one replan at its worst (24 free groups that no pass can reach, so all
// four sweeps run every pass, the claim pass over 100 objects each time), and one frame of its
// four steps for a side of 64 members in 24 groups. The game type 5 manager: one assignment step
// (24 groups, three sites that take twelve of them, the other twelve drawing random targets
// among 100). The mode-8 manager: one crowding watch over 200 grouped members and 8 regions
// (each member's region test every frame).
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "tests/support/image_table.h"
#include "game/entities/companion/entries.h"
#include "game/objects/entries.h"
#include "game/flow/level/entries.h"
#include "game/match_events/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/manager.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/rules_node.h"
#include "game/logic/sensors/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/replicated/carryable/entries.h"
#include "game/session/messages/entries.h"
#include "game/players/records/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/level/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/sides/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 OBJECTS = 0x0A000000u;  // members, holdables and claimable objects, 0x800 apart
constexpr u32 TABLES = 0x0A100000u;   // their tables, 0x800 apart (address point at +0x20)
constexpr u32 MANAGER = 0x0A200000u;
constexpr u32 COMMANDER = 0x0A200400u;
constexpr u32 OPPONENT = 0x0A200600u;
constexpr u32 BODY_VT = 0x0A300000u;
constexpr u32 FN = 0x0A400000u;
constexpr u32 SQUADS = 0x0A500000u;  // 24 groups, 0x200 apart; a leader each (read through the node at +0x1C0)
constexpr u32 LEADER_SLOT = 480;     // the leaders' object slots
constexpr u32 REC = 0x400, BODY = 0x500, POS = 0x600;
constexpr u32 MEMBERS = 64, CLAIMABLE = 100, GROUPS = 24;

enum : u32 { F_POS, F_CHECK, F_COUNT };
constexpr u32 fn(u32 i) { return FN + 16 * i; }
void body_pos(CpuContext& c, u32) { c.v0() = c.a0() - BODY + POS; }
void one(CpuContext& c, u32) { c.v0() = 1; }

// An object with an id base and a positional part; objects of the direct tables also carry the
// id on themselves.
u32 object(CpuContext& ctx, u32 i, u32 id, Vec3 at) {
    const u32 o = OBJECTS + 0x800 * i, vt = TABLES + 0x800 * i + 0x20;
    guest_fill(o, 0, 0x800);
    guest_fill(vt - 0x20, 0, 0x800);
    wr32(o, vt);
    wr32(vt - 16, REC);
    wr32(vt - 12, BODY);
    wr32(vt + 60, fn(F_CHECK));
    wr32(o + 4, id);
    gcall<entry::object_team_set>(ctx, o, 2u);
    wr32(o + REC, vt);
    wr32(o + REC + 4, id);
    gcall<entry::object_team_set>(ctx, o + REC, 2u);
    wr32(o + BODY, BODY_VT);
    wrf(o + BODY + 40, 10.0f);
    vec3_put(o + POS, at);
    return o;
}

void side(CpuContext& ctx) {
    bench::install_game_table({{fn(F_POS), body_pos}, {fn(F_CHECK), one}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // The image's team mask (here one that keeps every team bit).
    image_table_put(entry::team_mask.addr, {0xFu});
    guest_fill(BODY_VT, 0, 64);
    wr32(BODY_VT + 20, fn(F_POS));
    for (const u32 t : {entry::member_table, entry::vehicle_table, entry::entity_id_table, entry::random_target_table})
        id_table_init(ctx, t, 6);
    gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::capture_post_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
    gcall<entry::session_player_statics_ctor>(ctx);  // table E, as the start-up builds it
    guest_fill(COMMANDER, 0, 0x200);
    guest_fill(OPPONENT, 0, 0x200);
    wr32(COMMANDER + 164, 2);
    wr32(OPPONENT + 164, 3);
    wr32(COMMANDER + 156, GROUPS);
    gcall<entry::team_mode_manager_ctor>(ctx, MANAGER);
    set(MANAGER, manager::mode_mask, 2u);
    set(MANAGER, manager::commander, COMMANDER);
    set(MANAGER, manager::opponent, OPPONENT);
    gcall<entry::member_group_statics_ctor>(ctx);  // the group table, as the start-up builds it
    for (u32 i = 0; i < GROUPS; ++i) {
        const u32 s = SQUADS + 0x200 * i;
        guest_fill(s, 0, 0x200);
        // The planner's slot names the group, which its table finds by id.
        wr32(s + 4, 4000 + i);
        id_table_push(ctx, entry::type800b_objects_by_id, s, 4000 + i);
        wr32(COMMANDER + 60 + 4 * i, 4000 + i);
        wr32(s + 104, 1019);
        // Its goal: its own point, where its leader stands.
        set(s, member_list::goal_id, 999u);
        vec3_put(s + member_list::goal_position, Vec3{u32_to_f32(i), 0.0f, 0.0f});
        // Its leader, a member of the member table at the same place (team word 2), read by the
        // real member list through the group's logic node; each leader's lead word is its own,
        // so no two groups share a lead.
        const u32 leader = object(ctx, LEADER_SLOT + i, 4100 + i, Vec3{u32_to_f32(i), 0.0f, 0.0f});
        wr32(leader + 156, 4200 + i);
        id_table_push(ctx, entry::member_table, leader, 4100 + i);
        for (u32 k = 0; k < 5; ++k) wr32(s + 192 + 4 * k, 999);
        wr32(s + 192, 4100 + i);
        wr32(s + 212, 1);
        wr32(s + 0x1C0 + 52, s);
        wr32(s + 60, s + 0x1C0);
    }
    entry::mode_flags.set(2);
    entry::session_game_type.set(2);
}

void BM_TeamModeReplan(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    side(ctx);
    // Our holdable lies away from its stand and the other one is free: every pass of a sweep has
    // work to look for, and with reaches of 0 no group is ever taken.
    set(MANAGER, team_mode::own_holdable, 81u);
    set(MANAGER, team_mode::other_holdable, 80u);
    vec3_put(MANAGER + team_mode::own_holdable_pos, Vec3{100.0f, 0.0f, 0.0f});
    for (u32 i = 0; i < CLAIMABLE; ++i) {
        const u32 o = object(ctx, i, 700 + i, Vec3{u32_to_f32(i), 0.0f, 5.0f});
        wr32(o + 132, 3);
        id_table_push(ctx, entry::player_table_e, o, 700 + i);
        // It controls itself: its +60 names it in id table P, so it is claimed where it stands.
        wr32(o + 60, 700 + i);
        id_table_insert(ctx, entry::entity_id_table, o, Flavour::id_vbase);
    }
    for (const u32 reach : {entry::team_mode_chase_dist2.addr, entry::team_mode_take_dist2.addr, entry::team_mode_claim_dist2.addr,
                            entry::team_mode_guard_dist2.addr, entry::team_mode_recover_dist2.addr, entry::team_mode_escort_dist2.addr})
        wrf(reach, 0.0f);
    entry::team_mode_at_stand_dist2.set(1.0f);
    for (auto _ : state) {
        gcall<entry::team_mode_replan>(ctx, MANAGER);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TeamModeReplan);

void BM_TeamModeSteps(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    side(ctx);
    // 64 members of the side, each already in a group (so none is offered one), and both
    // holdables lying free.
    for (u32 i = 0; i < MEMBERS; ++i) {
        const u32 o = object(ctx, i, 3000 + i, Vec3{u32_to_f32(i), 0.0f, 0.0f});
        wr32(o + 4, 2);
        wr32(o + 32, 5);
        wr32(o + 272, 999);
        wr8(o + 304, 1);
        id_table_push(ctx, entry::member_table, o, 3000 + i);
    }
    for (u32 i = 0; i < 2; ++i) {
        const u32 h = object(ctx, MEMBERS + i, 80 + i, Vec3{50.0f, 0.0f, u32_to_f32(i)});
        wr32(h + 4, 2 + i);
        wr32(h + BODY + 52, 999);
        id_table_push(ctx, entry::type8018_objects_by_id, h, 80 + i);
    }
    entry::squad_near_sq.set(1.0e6f);
    entry::team_mode_replan_period.set(1.0e30f);
    entry::game_delta.set(0.0f);
    for (auto _ : state) {
        gcall<entry::team_mode_step_track>(ctx, MANAGER);
        gcall<entry::team_mode_step_requests>(ctx, MANAGER);
        gcall<entry::team_mode_step_groups>(ctx, MANAGER);
        gcall<entry::team_mode_step_replan>(ctx, MANAGER);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TeamModeSteps);

void BM_GameType5StepAssign(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    side(ctx);
    gcall<entry::game_type5_manager_ctor>(ctx, MANAGER);
    set(MANAGER, manager::mode_mask, 2u);
    set(MANAGER, manager::commander, COMMANDER);
    set(MANAGER, manager::opponent, OPPONENT);
    for (u32 k = 0; k < game_type5::SITES; ++k) {
        const u32 s = object(ctx, k, 60 + k, Vec3{u32_to_f32(8 * k), 0.0f, 0.0f});
        vec3_put(s + task_site::position, Vec3{u32_to_f32(8 * k), 0.0f, 0.0f});
        set(s, task_site::objective, 999u);
        set(s, task_site::quota, 4u);
        wr32(MANAGER + game_type5::sites + 4 * k, s);
    }
    set(MANAGER, game_type5::site_count, game_type5::SITES);
    for (u32 i = 0; i < CLAIMABLE; ++i) id_table_push(ctx, entry::random_target_table, object(ctx, 8 + i, 900 + i, Vec3{}), 900 + i);
    entry::game_type5_site_reach_dist2.set(1.0e6f);
    entry::game_type5_arrive_dist2.set(1.0f);
    for (auto _ : state) {
        gcall<entry::game_type5_step_assign>(ctx, MANAGER);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameType5StepAssign);

constexpr u32 CROWD = 200, REGIONS = 8;
void region_holds(CpuContext& c, u32) { c.v0() = rdf(c.a0() + 0x780) == rdf(c.a1()) ? 1u : 0u; }

void BM_Mode8CrowdingStep(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    side(ctx);
    bench::install_game_table({{fn(F_POS), body_pos}, {fn(F_CHECK), one}, {fn(F_COUNT), region_holds}});  // the side's heap stays
    dispatch_route_built_calls(true);
    // The image's team mask (here one that keeps every team bit).
    image_table_put(entry::team_mask.addr, {0xFu});
    id_table_init(ctx, entry::side_region_table, 3);
    gcall<entry::mode8_manager_ctor>(ctx, MANAGER);
    set(MANAGER, manager::mode_mask, 8u);
    set(MANAGER, manager::commander, COMMANDER);
    set(MANAGER, mode8::crowd_limit, 0xFFFFFFFFu);  // counted, never released
    // Regions on our side, each holding one x; the members spread over them and beyond.
    for (u32 r = 0; r < REGIONS; ++r) {
        const u32 o = object(ctx, r, 600 + r, Vec3{});
        wr32(o + 84, 0);
        wr32(TABLES + 0x800 * r + 0x20 + 152, fn(F_COUNT));
        wrf(o + 0x780, u32_to_f32(r));
        id_table_push(ctx, entry::side_region_table, o, 600 + r);
    }
    for (u32 i = 0; i < CROWD; ++i) {
        const u32 o = object(ctx, REGIONS + i, 3000 + i, Vec3{u32_to_f32(i % (2 * REGIONS)), 0.0f, 0.0f});
        wr32(o + 4, 2);
        wr32(o + 32, 5);
        gcall<entry::object_team_set>(ctx, o + REC, 8u);
        wr8(o + 304, 1);
        wr32(o + 272, 999);
        id_table_push(ctx, entry::member_table, o, 3000 + i);
    }
    entry::mode_flags.set(8);
    entry::level_variant_b.set(0);
    entry::mode8_crowding_interval.set(0.0f);
    entry::game_delta.set(0.0f);
    for (auto _ : state) {
        gcall<entry::mode8_crowding_step>(ctx, MANAGER);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * CROWD);
}
BENCHMARK(BM_Mode8CrowdingStep);
}  // namespace
