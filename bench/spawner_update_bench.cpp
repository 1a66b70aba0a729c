// The spawners' frame update: 32 spawners of 4 slots each, every slot holding a spawn record of a
// 256-record table whose unit lives, so each frame prunes (a record and a unit lookup per slot),
// tests the cycle's end, counts time and finds every slot taken.
//
// Spawners, records, units and points are laid out by hand (the spawners' base constructor calls
// into a layer not built yet); their classes' active test is a small host double at a code
// address that answers the object's state bit. The tables are made by their files' start-up.
//   ondrel_bench --benchmark_filter=SpawnerUpdate
#include <benchmark/benchmark.h>
#include <utility>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/auto_player.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawner.h"
#include "game/replicated/level/spawner_point.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 DATA = 0x0A000000u;
constexpr u32 RECORDS = DATA;               // 0x200 apart
constexpr u32 UNITS = DATA + 0x40000;       // 0x80 apart
constexpr u32 POINTS = DATA + 0x50000;      // 0x100 apart
constexpr u32 ARRAYS = DATA + 0x60000;      // each spawner's arrays, 0x40 apart
constexpr u32 RECORD_VT = DATA + 0x70020, UNIT_VT = DATA + 0x70120, POINT_VT = DATA + 0x70220;
constexpr u32 FN = DATA + 0x71000;
constexpr u32 SPAWNER_AT = DATA + 0x72000;
constexpr u32 SPAWNERS = 32, SLOTS = 4, RECORD_COUNT = 256, POINT_COUNT = 8;

void state_on(CpuContext& c, u32) { c.v0() = (get(c.a0(), oroot::flags) & oroot::STATE_ON) != 0 ? 1u : 0u; }

void BM_SpawnerUpdate(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    bench::install_game_table({{FN, state_on}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    gcall<entry::auto_player_statics_ctor>(ctx);      // the records' table
    gcall<entry::spawner_point_statics_ctor>(ctx);    // the points' table
    id_table_init(ctx, entry::entity_id_table, 5);   // the units' classes' start-up is not built
    image_table_put(entry::spawner_vtable + 0x3C, {FN});
    for (const u32 vt : {RECORD_VT, UNIT_VT, POINT_VT}) guest_fill(vt - 0x20, 0, 0x100);
    wr32(RECORD_VT + 0x3C, FN);
    wr32(POINT_VT + 0x3C, FN);
    for (u32 i = 0; i < POINT_COUNT; ++i) {
        const u32 p = POINTS + 0x100 * i;
        guest_fill(p, 0, 0x100);
        wr32(p, POINT_VT);
        wr32(p + 4, 30000 + i);
        set(p, oroot::flags, oroot::STATE_ON);
        id_table_insert(ctx, entry::spawner_point_table, p, Flavour::game);
    }
    for (u32 i = 0; i < RECORD_COUNT; ++i) {
        const u32 r = RECORDS + 0x200 * i, u = UNITS + 0x80 * i;
        guest_fill(r, 0, aplayer::size);
        wr32(r, RECORD_VT);
        wr32(r + 4, 20000 + i);
        set(r, oroot::flags, oroot::STATE_ON);
        set(r, prb::controlled, 10000 + i);
        id_table_insert(ctx, entry::spawner_table, r, Flavour::game);
        guest_fill(u, 0, 0x80);
        wr32(u, UNIT_VT);
        wr32(u + 4, 10000 + i);
        set(u, UNIT_HEALTH, 1.0f);
        id_table_insert(ctx, entry::entity_id_table, u, UNIT_FLAVOUR);
    }
    u32 spawners[SPAWNERS];
    for (u32 k = 0; k < SPAWNERS; ++k) {
        const u32 o = SPAWNER_AT + spawner::size * k, a = ARRAYS + 0x40 * k;
        guest_fill(o, 0, spawner::size);
        wr32(o, entry::spawner_vtable);
        wr32(o + 4, 40000 + k);
        set(o, oroot::flags, spawner::TYPE_ID | oroot::STATE_ON);
        for (u32 s = 0; s < SLOTS; ++s) wr32(a + 4 * s, 20000 + (k * 7 + s * 61) % RECORD_COUNT);
        wr32(a + 16, 30000 + k % POINT_COUNT);
        wrf(a + 20, 1.0f);
        set(o, spawner::slots, a);
        set(o, spawner::slot_count, SLOTS);
        set(o, spawner::point_count, 1u);
        set(o, spawner::point_ids, a + 16);
        set(o, spawner::point_weights, a + 20);
        set(o, spawner::definition_count, 1u);
        set(o, spawner::definition_weights, a + 20);
        set(o, spawner::period, 1.0f);
        set(o, spawner::limit, spawner::NO_LIMIT);
        spawners[k] = o;
    }
    entry::game_delta.set(1.0f / 60.0f);
    for (auto _ : state) {
        for (const u32 o : spawners) gcall<entry::spawner_update>(ctx, o);
    }
    u32 live = 0;
    for (const u32 o : spawners) live += gcall<entry::spawner_live_count>(ctx, o);
    benchmark::DoNotOptimize(std::as_const(live));
    if (live != SPAWNERS * SLOTS) state.SkipWithError("a slot was freed");
    state.SetItemsProcessed(state.iterations() * SPAWNERS);
}
BENCHMARK(BM_SpawnerUpdate);
}  // namespace
