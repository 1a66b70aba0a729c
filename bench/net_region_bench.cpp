// One networked region's condition per update over 64 owners: the any-owner count walks every
// owner, finds its entity, asks for the entity's position and the region's point test, and
// looks the entity up among the vehicles; only the last owner stands inside, so every walk
// goes over all 64. The condition runs the same walk behind its mask step.
//
// The region, owners and entities are laid out by hand (the region's point test and the
// entities' position query answer from host stand-ins); the heap is the game heap.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/net_region.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 REGION = S, REGION_VT = S + 0x100, ENTITY_VT = S + 0x200, OWNER_VT = S + 0x300, FN = S + 0x400;
constexpr u32 ENTITIES = S + 0x1000, ENTITY_STRIDE = 0x100, OWNERS = S + 0x8000, OWNER_STRIDE = 0x40, COUNT = 64;
constexpr u32 END = OWNERS + OWNER_STRIDE * COUNT;
constexpr u32 ENTITY_ROOT = 0x40, OWNER_ROOT = 0x20, POS = 0x80;

void answer_inside(CpuContext& c, u32) { c.v0() = rdf(c.a1()) < 10.0f ? 1u : 0u; }
void answer_position(CpuContext& c, u32) { c.v0() = c.a0() + POS; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, answer_inside}, {FN + 4, answer_position}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    guest_fill(S, 0, END - S);
    gcall<entry::controller_file_statics_ctor>(ctx);  // the owners' table
    gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the vehicles' table
    id_table_init(ctx, entry::render_object_table, 6);
    wr32(REGION, REGION_VT);
    wr32(REGION_VT + 76, FN);
    set(REGION, netregion::side_filter, netregion::ANY_SIDE);
    set(REGION, netregion::linked_id, OBJECT_ID_NONE);
    set(REGION, netregion::conditions, netregion::WANT_ANY_OWNER);
    wr32(ENTITY_VT - 16, ENTITY_ROOT);
    wr32(ENTITY_VT + 316, FN + 4);
    wr32(OWNER_VT - 12, OWNER_ROOT);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 e = ENTITIES + ENTITY_STRIDE * i, o = OWNERS + OWNER_STRIDE * i;
        wr32(e, ENTITY_VT);
        wr32(e + 40, 1);  // its body
        set(e + ENTITY_ROOT, oroot::id, 100 + i);
        wrf(e + POS, i + 1 == COUNT ? 5.0f : 50.0f);
        id_table_insert(ctx, entry::render_object_table, e, Flavour::id_vbase);
        wr32(o, OWNER_VT);
        set(o + OWNER_ROOT, oroot::id, 1000 + i);
        wr32(o + 28, 100 + i);
        wr32(o + 32, i % 4);
        id_table_insert(ctx, entry::global_id_table, o, Flavour::shared);
    }
    return true;
}

void BM_NetRegionAnyOwnerInside(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st) benchmark::DoNotOptimize(gcall<entry::net_region_any_owner_inside>(ctx, REGION));
    st.SetItemsProcessed((int64_t)st.iterations() * COUNT);
    dispatch_route_built_calls(false);
}
BENCHMARK(BM_NetRegionAnyOwnerInside);

void BM_NetRegionConditionMet(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st) benchmark::DoNotOptimize(gcall<entry::net_region_condition_met>(ctx, REGION));
    st.SetItemsProcessed((int64_t)st.iterations() * COUNT);
    dispatch_route_built_calls(false);
}
BENCHMARK(BM_NetRegionConditionMet);
}  // namespace
