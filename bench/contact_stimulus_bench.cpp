// The sensor set's contact and stimulus sensors over 200 objects. Contacts: 200 members around
// the owner, each with a bounding box (a square root per radius), 20 of them touching, so every
// frame prunes 20 contacts and refreshes them. Stimuli: 200 on the board, from 200 listed objects,
// all in reach, so every frame rebuilds and walks 200 records. The heap recycles freed blocks.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "tests/support/image_table.h"
#include "game/animation/controllers/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/stimulus_board.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/math/fixed_pool.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 OBJS = 0x08F00000u;     // 201 objects, 0x200 apart (the owner first)
constexpr u32 TABLES = 0x08F40000u;   // one class table for them all (address point +0x20)
constexpr u32 METHODS = 0x08F41000u;  // their methods, 16 bytes apart
constexpr u32 SET = 0x08F42000u;
constexpr u32 RECV = 0x08F42040u;     // the set's receiver: its word +4 is the owner's id
constexpr u32 POOL = 0x08F42100u;
constexpr u32 SHAPE = 0x08F42200u;    // one shape with a unit box for every object
constexpr u32 AT = 0x08F42300u;
// Byte offsets inside one object. They must stay below the 0x200 stride and clear of the fields
// object() writes by number: o + 300 is 0x12C, just under ID_BASE, and PLACE_BASE + 40 is 0x188,
// just under POS.
constexpr u32 ID_BASE = 0x140, PLACE_BASE = 0x160, POS = 0x1A0, ROT = 0x1B0;
constexpr u32 COUNT = 200;

// Rounds an address within an object down to its start, which works because the stride is a power
// of two. A method called on the base at OBJS + 0x360 computes 0x360 & ~0x1FF = 0x200 and so finds
// object 1.
u32 obj_of(u32 a) { return OBJS + ((a - OBJS) & ~0x1FFu); }
void m_position(CpuContext& ctx, u32) { ctx.v0() = obj_of(ctx.a0()) + POS; }
void m_rotation(CpuContext& ctx, u32) { ctx.v0() = obj_of(ctx.a0()) + ROT; }
void m_zero(CpuContext& ctx, u32) { ctx.v0() = 0; }
void m_one(CpuContext& ctx, u32) { ctx.v0() = 1; }

// Lists no objects itself: crowd() has to follow, once the tables exist. It returns false before
// any guest write.
bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{METHODS, m_position},
                               {METHODS + 16, m_zero},
                               {METHODS + 32, m_one},
                               {METHODS + 48, m_rotation}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    const u32 vt = TABLES + 0x20;
    guest_fill(TABLES, 0, 0x100);
    // The two words before the address point hold the distances from an object's start to its
    // bases, so they must match where object() puts the class pointers.
    wr32(vt - 16, ID_BASE);
    wr32(vt - 12, PLACE_BASE);
    wr32(vt + 0x14, METHODS);
    wr32(vt + 0x18, METHODS + 48);
    wr32(vt + 0x1C, METHODS + 16);
    wr32(vt + 0x3C, METHODS + 32);
    // All six tables are initialised, though crowd() lists objects in just two of them.
    for (const u32 t : {u32{entry::entity_id_table}, u32{entry::member_table}, u32{entry::lod_entity_table},
                        u32{entry::type800b_objects_by_id}, u32{entry::walker_companions_by_id}, u32{entry::all_objects_table}})
        id_table_init(ctx, t, 6);
    set(POOL, fpool::first_chunk, 0u);
    set(POOL, fpool::per_chunk, 32u);
    set(POOL, fpool::elem_size, percept::size);
    entry::percept_pool.set(POOL);
    // The box starts 4 bytes into the record this word points at, as a low and high pair for each
    // axis.
    wr32(SHAPE + 16, SHAPE + 0x20);
    const float box[6] = {0, 1, 0, 1, 0, 1};
    for (u32 k = 0; k < 6; ++k) wrf(SHAPE + 0x24 + 4 * k, box[k]);
    // The number 7 ties the set to its owner, which crowd() creates later under the same id.
    wr32(RECV + 4, 7);
    gcall<entry::receiver_sensor_set_ctor>(ctx, SET, RECV, 7u);
    return true;
}

u32 object(u32 i, u32 id, u32 team, Vec3 at) {
    const u32 o = OBJS + 0x200 * i;
    guest_fill(o, 0, 0x200);
    wr32(o, TABLES + 0x20);
    // Both bases can share the object's class table because obj_of() undoes the base offset.
    wr32(o + ID_BASE, TABLES + 0x20);
    wr32(o + PLACE_BASE, TABLES + 0x20);
    wr32(o + PLACE_BASE + 4, SHAPE);
    wr32(o + 4, team);
    wr32(o + 28, 0x2000);
    wr32(o + 32, OBJECT_ID_NONE);
    wr32(o + 156, OBJECT_ID_NONE);
    wr32(o + 160, OBJECT_ID_NONE);
    wr32(o + 300, OBJECT_ID_NONE);
    wr32(o + ID_BASE + 4, id);
    wr16(o + ID_BASE + 8, 0x8001);
    wrf(o + PLACE_BASE + 40, 100.0f);
    vec3_put(o + POS, at);
    return o;
}

// 200 objects of another team, listed in both tables, 20 of them close enough to touch.
void crowd(CpuContext& ctx) {
    const u32 owner = object(0, 7, 1, Vec3{0, 0, 0});
    id_table_push(ctx, entry::entity_id_table, owner, 7);
    id_table_push(ctx, entry::member_table, owner, 7);
    for (u32 i = 0; i < COUNT; ++i) {
        // Objects run along x from 0 to 0.05 * 199 = 9.95. The nearest twenty lie at 0 to 0.95, so
        // a change to this step, the box or the radius factor can change how many touch.
        const u32 o = object(1 + i, 100 + i, 2, Vec3{0.05f * u32_to_f32(i), 0.0f, 0.0f});
        id_table_push(ctx, entry::entity_id_table, o, 100 + i);
        id_table_push(ctx, entry::member_table, o, 100 + i);
    }
}

void BM_ContactsUpdate200(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    crowd(ctx);
    // Set before the sensor is built, so the values hold whether its constructor or its update
    // reads them.
    entry::contact_lifetime_default.set(1.0e30f);
    entry::contact_base_priority.set(1.0f);
    entry::contact_priority_scale.set(1.0f);
    entry::contact_radius_factor.set(0.5f);
    const u32 s = gcall<entry::cxx_operator_new>(ctx, notify_sensor::size);
    gcall<entry::contact_sensor_ctor>(ctx, s, SET);
    for (auto _ : state) {
        gcall<entry::contacts_update>(ctx, s, 0.016f);
        // The update's results live in guest memory, so the compiler must treat those writes as
        // observed.
        benchmark::ClobberMemory();
    }
    // Read after the last update, to show that the intended number of contacts was really being
    // handled.
    state.counters["contacts"] = (double)get(s + notify_sensor::table, idtab::count);
}
BENCHMARK(BM_ContactsUpdate200);

void BM_StimulusSensorUpdate200(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    crowd(ctx);
    entry::stimulus_pool_chunk.set(64);
    // The stimuli are posted once, before timing, so they must outlast however many iterations the
    // library picks. Short lifetimes would let the work shrink during the run.
    entry::stimulus_lifetime.set(1.0e30f);
    entry::stimulus_record_lifetime.set(1.0e30f);
    entry::second_sensor_gain.set(1.0f);
    image_table_put(entry::second_sensor_vtable + 0x1C, {guest_entry_address(entry::stimulus_filter_rejects)});
    const u32 board = gcall<entry::stimulus_board_new>(ctx, 0u);
    gcall<entry::stimulus_board_init>(ctx, board);
    // Neither the sensor's constructor nor its update is handed the board, so it is published here
    // first.
    entry::g_stimulus_board.set(board);
    for (u32 i = 0; i < COUNT; ++i) {
        // Slot 0 is the owner, so post i takes its place from object 1 + i, which crowd() gave the
        // id 100 + i.
        vec3_put(AT, vec3_at(OBJS + 0x200 * (1 + i) + POS));
        gcall<entry::stimulus_board_post>(ctx, board, 100 + i, 7u, AT, 1u, 0u, 100.0f);
    }
    const u32 s = gcall<entry::cxx_operator_new>(ctx, stimulus_sensor::size);
    // The range is set after construction so that the constructor's own initialising cannot
    // overwrite it.
    gcall<entry::second_sensor_ctor>(ctx, s, SET);
    set(s, sensor::range, 1.0f);
    for (auto _ : state) {
        gcall<entry::second_sensor_update>(ctx, s, 0.016f);
        benchmark::ClobberMemory();
    }
    state.counters["records"] = (double)get(s + stimulus_sensor::percepts, dlist::count);
}
BENCHMARK(BM_StimulusSensorUpdate200);
}  // namespace
