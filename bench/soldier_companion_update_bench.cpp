// The soldier companion's frame for 64 companions, each with its soldier in the soldier table:
// hazard damage for one companion in four, the two periodic reports to the logic-event service
// (every half second), regeneration towards the maximum, one running timed effect each and the
// root companion's share of the frame (its zone test due once a second). The companions are
// driven by the game's logic (owner ids below the players' range). Their class methods, the
// soldier's column query, the zone objects' point test and the service's report are small host
// doubles at code-range addresses. Each step first puts the 64 health values back, so that the
// regeneration runs in every step (64 stores, next to 64 frames).
//   ondrel_bench --benchmark_filter=SoldierCompanionUpdate
#include <benchmark/benchmark.h>

#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/core/entries.h"
#include "game/objects/objects.h"

namespace {
namespace sc = soldier_companion;
constexpr u32 DATA = 0x0A000000u;
constexpr u32 VT = DATA + 0x100, SIM_VT = DATA + 0x400, SOL_VT = DATA + 0x800, SERVICE = DATA + 0xC00, SERVICE_VT = DATA + 0xC40;
constexpr u32 ZONE = DATA + 0xD00, ZONE_VT = DATA + 0xE00, WEAPON = DATA + 0x1000;
constexpr u32 COMPANIONS = DATA + 0x10000, CSTRIDE = 0x300, SOLDIERS = DATA + 0x30000, SSTRIDE = 0x500;
constexpr u32 WEAPON_SETS = DATA + 0x50000, HAZARDS = DATA + 0x58000, POSITIONS = DATA + 0x5C000;
constexpr u32 FN = 0x08A2B000u;  // code addresses of the doubles
constexpr u32 F_DAMAGE = FN, F_HAZARD = FN + 4, F_REGEN = FN + 8, F_POS = FN + 12, F_BODY = FN + 16, F_ZONE = FN + 20,
              F_REPORT = FN + 24, F_COLUMN = FN + 28;
constexpr u32 COUNT = 64, HAZARD_EVERY = 4, SOLDIER_FIRST_EVENT = 1u << 2, COLUMN = 6;
constexpr float HEALTH = 50.0f, DT = 1.0f / 60.0f;

u64 g_damages = 0, g_reports = 0;
u32 index_of(u32 c) { return (c - COMPANIONS) / CSTRIDE; }
u32 companion_at(u32 i) { return COMPANIONS + CSTRIDE * i; }
void take_damage(CpuContext&, u32) { ++g_damages; }
void hazard(CpuContext& c, u32) { c.v0() = HAZARDS + 16 * index_of(c.a0()); }
void regenerates(CpuContext& c, u32) { c.v0() = 1; }
void position(CpuContext& c, u32) { c.v0() = POSITIONS + 16 * index_of(c.a0() - sc::SIM_AT); }
void column(CpuContext& c, u32) { c.v0() = COLUMN; }
void zone_contains(CpuContext& c, u32) { c.v0() = 0; }
void report(CpuContext&, u32) { ++g_reports; }

void build(CpuContext& ctx) {
    entry::game_delta.set(DT);
    entry::soldier_companion_hazard_limit.set(0.5f);
    entry::soldier_companion_hazard_damage.set(7.0f);
    entry::soldier_companion_regen_rate.set(4.0f);
    entry::soldier_companion_event_period.set(0.5f);
    entry::hub_active.set(0);
    entry::zone_test_period_base.set(1.0f);
    entry::zone_test_period_scale.set(0.0f);
    wr32(VT - 16, sc::OBJECT_AT);
    wr32(VT - 12, sc::SIM_AT);
    wr32(VT + 8, F_DAMAGE);
    wr32(VT + 56, F_HAZARD);
    wr32(VT + 0x68, F_BODY);
    wr32(VT + 172, F_REGEN);
    wr32(SIM_VT + 20, F_POS);
    wr32(SOL_VT - 16, soldier::REPLICATED_AT);
    wr32(SOL_VT - 12, soldier::MODEL_AT);
    wr32(SOL_VT + 380, F_COLUMN);
    wr32(SERVICE, SERVICE_VT);
    wr32(SERVICE_VT + 20, F_REPORT);
    entry::g_stimulus_board.set(SERVICE);
    wr32(ZONE, ZONE_VT);
    wr32(ZONE + 4, 3000);
    wr32(ZONE_VT + 152, F_ZONE);
    id_table_init(ctx, entry::companion_zone_table, 2);
    id_table_insert(ctx, entry::companion_zone_table, ZONE, Flavour::game);
    gcall<entry::soldier_file_static_init_ctor>(ctx);  // the soldier table
    wrf(WEAPON + 92, 9.0f);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 c = companion_at(i), s = SOLDIERS + SSTRIDE * i, w = WEAPON_SETS + 0x80 * i;
        guest_fill(c, 0, CSTRIDE);
        wr32(c, VT);
        wr32(c + sc::SIM_AT, SIM_VT);
        set(c + sc::OBJECT_AT, oroot::id, 2000 + i);
        set(c + sc::OBJECT_AT, oroot::type_id, u16{0x8005});
        wr32(c + 32, 42 + i);  // driven by the game's logic
        set(c + sc::SIM_AT, simo::health_max, 100.0f);
        set(c + sc::SIM_AT, simo::partner, 999u);
        set(c, sc::team, (i32)(i & 1));
        // One timed effect that runs for the whole benchmark.
        set(c, sc::effects_on, 1u);
        wrf(c + sc::effect_duration, 1.0e30f);
        guest_fill(w, 0, 0x80);
        wr32(w + 4, WEAPON);  // the first of the twelve, selected
        set(c, sc::weapon_set, w);
        wrf(HAZARDS + 16 * i + 4, i % HAZARD_EVERY == 0 ? 0.75f : 0.0f);
        wrf(POSITIONS + 16 * i, (float)i);
        guest_fill(s, 0, SSTRIDE);
        wr32(s, SOL_VT);
        set(s, soldier::object_id, 2000 + i);
        set(s, soldier::state_flags, SOLDIER_FIRST_EVENT);
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, s);
    }
}

void BM_SoldierCompanionUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({{F_DAMAGE, take_damage}, {F_HAZARD, hazard}, {F_REGEN, regenerates}, {F_POS, position},
                               {F_BODY, bench::nothing}, {F_ZONE, zone_contains}, {F_REPORT, report}, {F_COLUMN, column}});
    bench::fresh_context(ctx);
    bench::use_real_heap();
    build(ctx);
    dispatch_route_built_calls(false);
    g_damages = g_reports = 0;
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) set(companion_at(i) + sc::SIM_AT, simo::health, HEALTH);
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::soldier_companion_update>(ctx, companion_at(i));
    }
    // The paths the frame is meant to take: the hazards hurt, the reports went out, the
    // regeneration ran.
    if (g_damages != static_cast<u64>(st.iterations()) * (COUNT / HAZARD_EVERY)) return st.SkipWithError("the hazard damage did not run as set");
    if (st.iterations() > 60 && g_reports == 0) return st.SkipWithError("no report went out");
    if (!(get(companion_at(1) + sc::SIM_AT, simo::health) > HEALTH)) return st.SkipWithError("no regeneration");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_SoldierCompanionUpdate);
}  // namespace
