// A region's trigger condition with the mask 0x0F, as each update asks it, over 64 owners whose
// companions stand outside and 128 objects of the kind-hash table, none of them a marker inside:
// the any-owner walk goes through every owner, the all-owners test stops at the first, and the
// marker walk asks every object its kind. The region, the owners and the objects are records of
// the benchmark's own with small host doubles as their class methods.
//   ondrel_bench --benchmark_filter=RegionCondition
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/teamed_base.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/region.h"
#include "game/replicated_physics/items/entries.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 DATA = 0x09300000u;
constexpr u32 REGION = DATA, REGION_VT = DATA + 0x100, THING_VT = DATA + 0x500, PART_VT = DATA + 0x700, OWNER_VT = DATA + 0x900;
constexpr u32 FN = 0x08A34000u;
constexpr u32 FN_CONTAINS = FN, FN_POSITION = FN + 0x10, FN_YES = FN + 0x20, FN_NO = FN + 0x30, FN_KIND = FN + 0x40;
constexpr u32 THINGS = DATA + 0x1000, THING_SPAN = 0x200, OWNERS = DATA + 0x40000, OWNER_SPAN = 0x100;
constexpr u32 OWNER_COUNT = 64, OBJECT_COUNT = 128;
constexpr u32 PART_AT = 0x80, POSITION_AT = 0x10, KIND_AT = 0x100;
constexpr u32 MARKER = 0x3E2C2AC5u, TRIO = 0xE374C413u;

u64 g_contains = 0;
// Inside means x below 10.
void contains(CpuContext& c, u32) {
    ++g_contains;
    c.v0() = rdf(c.a1()) < 10.0f ? 1u : 0u;
}
void position(CpuContext& c, u32) { c.v0() = c.a0() + POSITION_AT; }
void yes(CpuContext& c, u32) { c.v0() = 1; }
void no(CpuContext& c, u32) { c.v0() = 0; }
void kind(CpuContext& c, u32) { c.v0() = rd32(c.a0() + KIND_AT); }

u32 thing(u32 i, u32 id, float x, u32 team, u32 kind_hash) {
    const u32 t = THINGS + THING_SPAN * i;
    set(t, oroot::vtable, THING_VT);
    set(t, oroot::id, id);
    set(t, tbase::team, team);
    set(t + PART_AT, oroot::vtable, PART_VT);
    set(t + PART_AT, oroot::id, id);
    wrf(t + PART_AT + POSITION_AT, x);
    wr32(t + KIND_AT, kind_hash);
    return t;
}

void build(CpuContext& ctx) {
    bench::install_game_table({{FN_CONTAINS, contains}, {FN_POSITION, position}, {FN_YES, yes}, {FN_NO, no}, {FN_KIND, kind}});
    image_table_put(entry::team_mask.addr, {0xFu});
    gcall<entry::session_player_statics_ctor>(ctx);  // the owners' table, as the start-up builds it
    assumed_c_image_data_stand_in();
    gcall<entry::item_statics_ctor>(ctx);            // the kind-hash objects' table
    id_table_init(ctx, entry::entity_id_table, 5);   // the companions' table: no built start-up
    wr32(THING_VT - 12, PART_AT), wr32(THING_VT - 16, 0);
    wr32(THING_VT + 0x1C, FN_NO), wr32(THING_VT + 0x3C, FN_YES), wr32(THING_VT + 0x8C, FN_KIND);
    wr32(PART_VT + 0x14, FN_POSITION);
    wr32(OWNER_VT + 0x98, FN_NO);
    wr32(REGION_VT + 0x98, FN_CONTAINS);
    set(REGION, oroot::vtable, REGION_VT);
    set(REGION, oroot::id, 7000u);
    set(REGION, region::team, 1u);
    set(REGION, region::side_filter, region::ANY_SIDE);
    set(REGION, region::linked_id, OBJECT_ID_NONE);
    set(REGION, region::conditions, 0x0Fu);
    for (u32 i = 0; i < OWNER_COUNT; ++i) {
        const u32 c = thing(i, 20000 + i, 50.0f, 1u, 0u);
        id_table_insert(ctx, entry::entity_id_table, c, Flavour::id_vbase);
        const u32 o = OWNERS + OWNER_SPAN * i;
        set(o, oroot::vtable, OWNER_VT);
        set(o, oroot::id, 1000 + i);
        wr32(o + 60, 20000 + i);
        wr32(o + 132, i % 2);
        id_table_insert(ctx, entry::player_table_e, o, Flavour::game);
    }
    // Markers of another team inside and markers of the region's team outside: none counts.
    for (u32 i = 0; i < OBJECT_COUNT; ++i) {
        const bool inside = i % 2 == 0;
        const u32 t = thing(OWNER_COUNT + i, 30000 + i, inside ? 5.0f : 50.0f, inside ? 2u : 1u, i % 4 == 3 ? TRIO : MARKER);
        id_table_insert(ctx, entry::threat_table, t, Flavour::id_vbase);
    }
}

void BM_RegionConditionMask0F(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::fresh_context(ctx);
    bench::use_real_heap();
    build(ctx);
    dispatch_route_built_calls(false);
    g_contains = 0;
    u32 met = 0;
    for (auto _ : st) {
        met = gcall<entry::region_condition_met>(ctx, u32{REGION});
        bench::consume(met);
    }
    if (met != 0 || g_contains < (u64)st.iterations() * OWNER_COUNT) return st.SkipWithError("the walks did not run as set up");
    st.SetItemsProcessed(st.iterations() * (OWNER_COUNT + OBJECT_COUNT));
}
BENCHMARK(BM_RegionConditionMask0F);
}  // namespace
