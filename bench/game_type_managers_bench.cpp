// A game-type manager's work in one frame: the vehicle assignment for 64 members asking for a
// vehicle among 100 (two passes over the vehicle table for every member; the requests and the
// claims are put back before every frame), and the merge pass over 24 squads.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "tests/support/image_table.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/managers/manager.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/entities/companion/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr u32 OBJECTS = 0x0A000000u;  // members and vehicles, 0x800 bytes apart
constexpr u32 TABLES = 0x0A100000u;   // their tables, 0x800 apart (address point at +0x20)
constexpr u32 MANAGER = 0x0A200000u;
constexpr u32 COMMANDER = 0x0A200400u;
constexpr u32 BODY_VT = 0x0A300000u;
constexpr u32 FN = 0x0A400000u;
constexpr u32 REC = 0x400, BODY = 0x500, POS = 0x600;
constexpr u32 MEMBERS = 64, VEHICLES = 100;

enum : u32 { F_POS, F_ACTIVE, F_CAN_A, F_CAN_B, F_COUNT, F_SWITCHED };
constexpr u32 fn(u32 i) { return FN + 16 * i; }
void body_pos(CpuContext& c, u32) { c.v0() = c.a0() - BODY + POS; }
void one(CpuContext& c, u32) { c.v0() = 1; }
void zero(CpuContext& c, u32) { c.v0() = 0; }

u32 object(CpuContext& ctx, u32 i, u32 id, Vec3 at, u16 type) {
    const u32 o = OBJECTS + 0x800 * i, vt = TABLES + 0x800 * i + 0x20;
    guest_fill(o, 0, 0x800);
    guest_fill(vt - 0x20, 0, 0x800);
    wr32(o, vt);
    wr32(vt - 16, REC);
    wr32(vt - 12, BODY);
    wr32(vt + 60, fn(F_ACTIVE));
    wr32(vt + 260, fn(F_CAN_A));
    wr32(vt + 264, fn(F_CAN_B));
    wr32(vt + 280, fn(F_SWITCHED));  // a vehicle hears of its seat switches changing: nothing to do
    wr32(o + REC, vt);
    wr32(o + REC + 4, id);
    wr16(o + REC + 8, type);
    gcall<entry::object_team_set>(ctx, o + REC, 2u);
    wr32(o + BODY, BODY_VT);
    wrf(o + BODY + 40, 10.0f);
    vec3_put(o + POS, at);
    return o;
}

void BM_ManagerAssignVehicles(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    bench::install_game_table({{fn(F_POS), body_pos}, {fn(F_ACTIVE), one}, {fn(F_CAN_A), zero}, {fn(F_CAN_B), zero},
                               {fn(F_SWITCHED), bench::nothing}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // The image's team mask (here one that keeps every team bit).
    image_table_put(entry::team_mask.addr, {0xFu});
    guest_fill(BODY_VT, 0, 64);
    wr32(BODY_VT + 20, fn(F_POS));
    id_table_init(ctx, entry::member_table, 6);
    id_table_init(ctx, entry::vehicle_table, 6);
    entry::vehicle_reach_close_sq.set(1.0e6f);
    entry::vehicle_reach_sq.set(1.0e6f);
    gcall<entry::manager_ctor>(ctx, MANAGER);
    set(MANAGER, manager::mode_mask, 2u);
    guest_fill(COMMANDER, 0, 0x200);
    set(MANAGER, manager::commander, COMMANDER);
    wr32(entry::rng_second, 0x12345678u);
    wr32(entry::rng_second + 4, 0x9ABCDEF0u);
    u32 members[MEMBERS];
    u32 vehicles[VEHICLES];
    for (u32 i = 0; i < MEMBERS; ++i) {
        members[i] = object(ctx, i, 1 + i, Vec3{u32_to_f32(i), 0.0f, 0.0f}, 0x8005);
        wr32(members[i] + 32, 5);
        id_table_push(ctx, entry::member_table, members[i], 1 + i);
    }
    for (u32 i = 0; i < VEHICLES; ++i) {
        vehicles[i] = object(ctx, MEMBERS + i, 500 + i, Vec3{u32_to_f32(i), 0.0f, 10.0f}, 0x8030);
        wr32(vehicles[i] + 4, 4);
        id_table_push(ctx, entry::vehicle_table, vehicles[i], 500 + i);
    }
    for (auto _ : state) {
        for (const u32 m : members) {
            wr32(m + 252, 0x60);
            wr32(m + 272, 999);
        }
        for (const u32 v : vehicles) wr8(v + 664, 0);
        gcall<entry::manager_assign_vehicles>(ctx, MANAGER);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MEMBERS);
}
BENCHMARK(BM_ManagerAssignVehicles);

// The merge pass over a commander's 24 squads of one member each, all near and of one lead (the
// leaders' lead words are all 0), with goals that lead every pair to the derived manager's
// handler (a stand-in that does nothing).
constexpr u32 SQUADS = 0x0A500000u;  // 24 squads, 0x200 apart; a leader each, read through the node at +0x1C0
constexpr u32 MANAGER_VT = 0x0A600000u;
constexpr u32 SQUAD_COUNT = 24;

void BM_ManagerMergePass(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    bench::install_game_table({{fn(F_POS), body_pos}, {fn(F_ACTIVE), one},
                               {fn(F_COUNT), bench::nothing}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // The image's team mask (here one that keeps every team bit).
    image_table_put(entry::team_mask.addr, {0xFu});
    gcall<entry::manager_ctor>(ctx, MANAGER);
    guest_fill(MANAGER_VT, 0, 64);
    wr32(MANAGER_VT + 28, fn(F_COUNT));
    wr32(MANAGER_VT + 32, fn(F_COUNT));
    set(MANAGER, manager::vtable, MANAGER_VT);
    set(MANAGER, manager::mode_mask, 2u);
    guest_fill(COMMANDER, 0, 0x200);
    wr32(COMMANDER + 156, SQUAD_COUNT);
    set(MANAGER, manager::commander, COMMANDER);
    entry::squad_near_sq.set(1.0e6f);
    // The squads' leaders are members of the member table (team word 2); the real member list
    // reads their team and position through each squad's logic node.
    guest_fill(BODY_VT, 0, 64);
    wr32(BODY_VT + 20, fn(F_POS));
    id_table_init(ctx, entry::member_table, 6);
    gcall<entry::member_group_statics_ctor>(ctx);  // the group table, as the start-up builds it
    for (u32 i = 0; i < SQUAD_COUNT; ++i) {
        const u32 s = SQUADS + 0x200 * i;
        guest_fill(s, 0, 0x200);
        // The planner's slot names the squad, which the group table finds by id.
        wr32(s + 4, 4000 + i);
        id_table_push(ctx, entry::type800b_objects_by_id, s, 4000 + i);
        wr32(COMMANDER + 60 + 4 * i, 4000 + i);
        wr32(s + 104, 1019);
        const u32 leader = object(ctx, i, 1 + i, Vec3{u32_to_f32(i), 0.0f, 0.0f}, 0x8005);
        id_table_push(ctx, entry::member_table, leader, 1 + i);
        for (u32 k = 0; k < 5; ++k) wr32(s + 192 + 4 * k, 999);
        wr32(s + 192, 1 + i);
        wr32(s + 212, 1);
        wr32(s + 0x1C0 + 52, s);
        wr32(s + 60, s + 0x1C0);
    }
    for (auto _ : state) {
        gcall<entry::manager_merge_pass>(ctx, MANAGER, 3u, 2u);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SQUAD_COUNT * (SQUAD_COUNT - 1));
}
BENCHMARK(BM_ManagerMergePass);
}  // namespace
