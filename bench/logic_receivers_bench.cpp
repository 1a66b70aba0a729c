// The sensing and receiver paths that run for every thinking object: a stimulus sensor's update
// over a board of 200 stimuli (per sensor per frame), a find in a 1024-object id table of the
// virtual-base kind (the member table's find has over a hundred callers) and a soldier
// receiver's retune over 500 players. The heap hands freed blocks out again.
#include <benchmark/benchmark.h>
#include <utility>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/sensors.h"
#include "game/logic/core/stimulus_board.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/math/fixed_pool.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 OBJECTS = 0x0A000000u;     // objects, 0x100 bytes apart
constexpr u32 TABLES = 0x0A200000u;      // their class tables, 0x80 apart (address point at +0x20)
constexpr u32 SENSOR = 0x0A300000u;
constexpr u32 PERCEPTS = 0x0A300100u;    // the percept pool's record
constexpr u32 TABLE = 0x0A300200u;       // an id table
constexpr u32 RECEIVER = 0x0A300300u;
constexpr u32 POSITION = 0x0A300400u;
constexpr u32 FN = 0x0A400000u;          // host stand-ins for the objects' methods
constexpr u32 ENTITIES = 0x0A500000u;    // the players' entities, 0x100 bytes apart
constexpr u32 ENTITY_VT = 0x0A4F0020u;   // their shared class table
constexpr u32 VBASE = 0x40, PLACE = 0x80, POS_OFF = 0xC0;
constexpr u32 STIMULUS_COUNT = 200, FIND_OBJECTS = 1024, PLAYERS = 500;

void place_position(CpuContext& ctx, u32);
void place_candidate(CpuContext& ctx, u32);
void entity_position(CpuContext& ctx, u32);

// Clean memory and the game's table; the retune also gets stand-ins for the players' methods
// and for the two neighbours it calls that are not built.
bool ready(CpuContext& ctx, bool retune = false) {
    if (!bench::guest_memory_ready()) return false;
    if (retune) {
        bench::install_game_table({{FN, place_position}, {FN + 16, place_candidate}, {FN + 32, entity_position}});
        bench::use_real_heap();
    } else {
        bench::install_game_table({});
        bench::use_real_heap();
    }
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// An object whose id lives in the virtual base its table names 16 bytes back; its placement
// base (12 bytes back) answers a position and a candidate test.
u32 object(u32 i, u32 id, Vec3 at) {
    const u32 o = OBJECTS + 0x100 * i, vt = TABLES + 0x80 * i + 0x20;
    guest_fill(o, 0, 0x100);
    guest_fill(vt - 0x20, 0, 0x80);
    wr32(o, vt);
    wr32(vt - 16, VBASE);
    wr32(vt - 12, PLACE);
    wr32(o + VBASE, vt);
    wr32(o + PLACE, vt);
    wr32(o + VBASE + 4, id);
    wr32(vt + 20, FN);       // position
    wr32(vt + 56, FN + 16);  // candidate
    vec3_put(o + POS_OFF, at);
    return o;
}
// A player of the replica table: the object above, driving an entity of the controllable table
// whose position slot answers where the player stands.
u32 player(CpuContext& ctx, u32 i, u32 id, Vec3 at) {
    const u32 o = object(i, id, at);
    const u32 e = ENTITIES + 0x100 * i;
    guest_fill(e, 0, 0x100);
    wr32(e, ENTITY_VT);
    wr32(e + VBASE + 4, id);
    vec3_put(e + POS_OFF, at);
    id_table_push(ctx, entry::render_object_table, e, id);
    wr32(o + 8, id);  // the entity the player controls
    return o;
}
void place_position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - PLACE + POS_OFF; }
void place_candidate(CpuContext& ctx, u32) { ctx.v0() = 1; }
void entity_position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() + POS_OFF; }

void BM_StimulusSensorUpdate(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 board_slots[5] = {guest_entry_address(entry::stimulus_board_dtor), guest_entry_address(entry::stimulus_board_delete),
                                guest_entry_address(entry::stimulus_board_init), guest_entry_address(entry::stimulus_board_update),
                                guest_entry_address(entry::stimulus_board_shutdown)};
    for (u32 i = 0; i < 5; ++i) wr32(entry::stimulus_board_vtable + 4 * i, board_slots[i]);
    for (u32 i = 0; i < 10; ++i) wr32(entry::stimulus_sensor_vtable + 4 * i, guest_entry_address(entry::sensor_method_zero));
    wr32(entry::stimulus_sensor_vtable + 28, guest_entry_address(entry::stimulus_sensor_reject));
    entry::stimulus_pool_chunk.set(64);
    entry::stimulus_lifetime.set(1.0e30f);
    const u32 board = gcall<entry::stimulus_board_new>(ctx, 0u);
    gcall<entry::stimulus_board_init>(ctx, board);
    entry::g_stimulus_board.set(board);
    for (u32 i = 0; i < STIMULUS_COUNT; ++i) {
        // Three in four within the sensor's reach.
        vec3_put(POSITION, Vec3{u32_to_f32(i % 20), u32_to_f32(i / 20), (i % 4) == 0 ? 500.0f : 1.0f});
        gcall<entry::stimulus_board_post>(ctx, board, i, 1u, POSITION, 0u, 0u, 1.0f);
    }
    set(PERCEPTS, fpool::first_chunk, 0u);
    set(PERCEPTS, fpool::per_chunk, 256u);
    set(PERCEPTS, fpool::elem_size, percept::size);
    entry::percept_pool.set(PERCEPTS);
    gcall<entry::stimulus_sensor_ctor>(ctx, SENSOR, 0u);
    set(SENSOR, sensor::gain, 1.0f);
    set(SENSOR, sensor::range, 100.0f);
    for (auto _ : state) {
        gcall<entry::stimulus_sensor_update>(ctx, SENSOR, 0.016f);
        benchmark::ClobberMemory();
    }
    state.counters["percepts"] = (double)get(SENSOR + stimulus_sensor::percepts, dlist::count);
}
BENCHMARK(BM_StimulusSensorUpdate);

void BM_IdTableFindJ(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    id_table_init(ctx, TABLE, 8);
    for (u32 i = 0; i < FIND_OBJECTS; ++i) id_table_push(ctx, TABLE, object(i, 1000 + 7 * i, Vec3{0, 0, 0}), 1000 + 7 * i);
    u32 i = 0, found = 0;
    for (auto _ : state) {
        found = gcall<entry::id_table_find_j>(ctx, TABLE, 1000 + 7 * (i++ % FIND_OBJECTS), 1u);
        benchmark::DoNotOptimize(std::as_const(found));
    }
    if (found == 0) state.SkipWithError("not found");
}
BENCHMARK(BM_IdTableFindJ);

void BM_ReceiverBRetune(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx, true)) {
        state.SkipWithError("guest memory");
        return;
    }
    gcall<entry::player_replica_statics_ctor>(ctx);  // the replicas' table
    id_table_init(ctx, entry::render_object_table, 6);
    guest_fill(ENTITY_VT - 0x20, 0, 0x200);
    wr32(ENTITY_VT - 16, VBASE);
    wr32(ENTITY_VT + 0x13C, FN + 32);  // position
    for (u32 i = 0; i < PLAYERS; ++i)
        id_table_push(ctx, entry::player_replica_table, player(ctx, i + 1, 2000 + i, Vec3{u32_to_f32(i % 25), 3.0f, u32_to_f32(i / 25)}), i);
    entry::retune_best_start.set(1.0e9f);
    wrf(entry::retune_band_limits, 10.0f);
    wrf(entry::retune_band_limits + 4, 30.0f);
    set(RECEIVER, msg_receiver::timer_id, -1);
    set(RECEIVER, logic_receiver::second_timer_id, -1);
    set(RECEIVER, logic_receiver::owner, object(0, 1999, Vec3{12.0f, 0.0f, 9.0f}));
    for (auto _ : state) {
        gcall<entry::receiver_b_retune>(ctx, RECEIVER);
        benchmark::ClobberMemory();
    }
    state.counters["players"] = (double)get(entry::player_replica_table, idtab::count);
}
BENCHMARK(BM_ReceiverBRetune);
}  // namespace
