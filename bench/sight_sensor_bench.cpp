// The sight sensor's frame: 200 hostile vehicles and 200 members listed around the owner, so the
// first scan fills its 24 candidates, which are ordered and rayed against an empty world (every
// ray reaches its target); two sightings are kept per frame. The heap recycles freed blocks.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "tests/support/image_table.h"
#include "game/animation/controllers/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/base/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 OBJS = 0x08F00000u;        // 401 objects, 0x200 apart (the owner first)
constexpr u32 TABLES = 0x08F40000u;      // one class table for them all (address point +0x20)
constexpr u32 METHODS = 0x08F41000u;     // their methods, 16 bytes apart
constexpr u32 SET = 0x08F42000u;
constexpr u32 POOL = 0x08F42100u;
constexpr u32 ID_BASE = 0x140, PLACE_BASE = 0x160, POS = 0x1A0, ROT = 0x1B0;
constexpr u32 COUNT = 200;

u32 obj_of(u32 a) { return OBJS + ((a - OBJS) & ~0x1FFu); }
void m_position(CpuContext& ctx, u32) { ctx.v0() = obj_of(ctx.a0()) + POS; }
void m_rotation(CpuContext& ctx, u32) { ctx.v0() = obj_of(ctx.a0()) + ROT; }
void m_zero(CpuContext& ctx, u32) { ctx.v0() = 0; }
void m_one(CpuContext& ctx, u32) { ctx.v0() = 1; }
void m_none(CpuContext& ctx, u32) { ctx.v0() = OBJECT_ID_NONE; }
void m_mode(CpuContext& ctx, u32) { ctx.v0() = 0x8; }
void m_aim(CpuContext& ctx, u32) { vec3_put(ctx.a1(), vec3_at(obj_of(ctx.a0()) + POS)); }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{entry::mem_alloc.addr, bench::recycling_alloc},
                               {entry::mem_free.addr, bench::recycling_free},
                               {METHODS, m_position},
                               {METHODS + 16, m_rotation},
                               {METHODS + 32, m_zero},
                               {METHODS + 48, m_one},
                               {METHODS + 64, m_aim},
                               {METHODS + 80, m_none},
                               {entry::id_in_high_range.addr, m_zero},
                               {entry::object_team_get.addr, m_mode},
                               {entry::has_object_id.addr, m_zero},
                               {entry::soldier_item_single_flag.addr, m_zero}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    bench::bump.next = bench::ARENA;
    return true;
}

u32 object(u32 i, u32 id, u32 team, Vec3 at) {
    const u32 o = OBJS + 0x200 * i;
    guest_fill(o, 0, 0x200);
    wr32(o, TABLES + 0x20);
    wr32(o + ID_BASE, TABLES + 0x20);
    wr32(o + PLACE_BASE, TABLES + 0x20);
    wr32(o + 4, team);
    wr32(o + 28, 0x2000);
    wr32(o + 156, OBJECT_ID_NONE);
    wr32(o + 160, OBJECT_ID_NONE);
    wr32(o + 300, OBJECT_ID_NONE);
    wr32(o + ID_BASE + 4, id);
    wr16(o + ID_BASE + 8, 0x8001);
    wrf(o + PLACE_BASE + 40, 100.0f);
    vec3_put(o + POS, at);
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (u32 k = 0; k < 9; ++k) wrf(o + ROT + 4 * k, rot[k]);
    return o;
}

void BM_SightSensorUpdate(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 vt = TABLES + 0x20;
    guest_fill(TABLES, 0, 0x100);
    wr32(vt - 16, ID_BASE);
    wr32(vt - 12, PLACE_BASE);
    const u32 slots[][2] = {{0x14, METHODS}, {0x18, METHODS + 16}, {0x1C, METHODS + 32}, {0x38, METHODS}, {0x3C, METHODS + 48},
                            {0x9C, METHODS + 64}, {0xBC, METHODS + 80}};
    for (const auto& s : slots) wr32(vt + s[0], s[1]);
    for (const u32 t : {u32{entry::entity_id_table}, u32{entry::member_table}, u32{entry::lod_entity_table},
                        u32{entry::type800b_objects_by_id}, u32{entry::vehicle_table}, u32{entry::flyer_companions_by_id},
                        u32{entry::objective_table}, u32{entry::vehicle_state_table}, u32{entry::walker_companions_by_id},
                        u32{entry::all_objects_table}, u32{entry::replicated_objects_by_id}, u32{entry::query_object_table}})
        id_table_init(ctx, t, 6);
    set(POOL, fpool::first_chunk, 0u);
    set(POOL, fpool::per_chunk, 32u);
    set(POOL, fpool::elem_size, percept::size);
    entry::percept_pool.set(POOL);
    const u32 owner = object(0, 7, 1, Vec3{0, 0, 0});
    id_table_push(ctx, entry::entity_id_table, owner, 7);
    id_table_push(ctx, entry::member_table, owner, 7);
    const u32 hostile = gcall<entry::opposing_team>(ctx, 1u);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 v = object(1 + i, 100 + i, hostile, Vec3{(float)(i % 20) - 10.0f, 0.0f, 5.0f + (float)(i / 20)});
        id_table_push(ctx, entry::vehicle_table, v, 100 + i);
        const u32 m = object(1 + COUNT + i, 400 + i, 2, Vec3{(float)(i % 20) - 10.0f, 1.0f, 6.0f + (float)(i / 20)});
        id_table_push(ctx, entry::member_table, m, 400 + i);
    }
    // The sight sensor's table as far as its update calls it.
    image_table_put(entry::sight_sensor_vtable + 0x1C, {guest_entry_address(entry::view_sensor_beyond_range)});
    image_table_put(entry::sight_sensor_vtable + 0x24, {guest_entry_address(entry::view_sensor_contains)});
    image_table_put(entry::sight_sensor_vtable + 0x28, {guest_entry_address(entry::sensor_method_nothing)});
    entry::view_sensor_angle_b.set(1.0f);
    entry::view_sensor_range_b.set(1.0f);
    entry::sight_range_default_b.set(100.0f);
    entry::sight_new_level.set(1.0f);
    entry::contact_priority_scale.set(1.0f);
    entry::sighting_lifetime.set(1.0e30f);
    entry::sight_ray_tolerance.set(0.1f);
    entry::tracked_lifetime.set(1.0e30f);
    gcall<entry::receiver_sensor_set_ctor>(ctx, SET, 0u, 7u);
    const u32 s = gcall<entry::sensor_set_make_sight>(ctx, SET);
    for (auto _ : state) {
        gcall<entry::sight_sensor_update>(ctx, s, 0.016f);
        benchmark::ClobberMemory();
    }
    state.counters["sightings"] = (double)get(s + view_sensor::table, idtab::count);
}
BENCHMARK(BM_SightSensorUpdate);
}  // namespace
