// The box hit zone's update as each frame runs it, over 64 living entities whose query says yes:
// half stand in the box and get a hit record, half stand beside it. The zone is made by its own
// create routine on the game heap; the entities' class is not built, so their id, life and
// position lie on the entity itself and their three methods are small host doubles at code
// addresses of the benchmark's.
//   ondrel_bench --benchmark_filter=BoxHitZone
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/level/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 DATA = 0x0A000000u;
constexpr u32 ENTITY_VT = DATA + 0x100, ENTITIES = DATA + 0x1000, ENTITY_SPAN = 0x100;
constexpr u32 FN = 0x0A030000u, FN_HIT = FN, FN_POSITION = FN + 0x10, FN_YES = FN + 0x20;
constexpr u32 POSITION_AT = 0x60, LIFE_AT = 40;
constexpr u32 ENTITY_COUNT = 64;
constexpr u32 BOUNDS_AT = 60, RATE_AT = 84, FLAGS_AT = 96, SWITCHED_ON = 1u << 1;

u64 g_hits = 0;
void hit(CpuContext&, u32) { ++g_hits; }
void position(CpuContext& c, u32) { c.v0() = c.a0() + POSITION_AT; }
void yes(CpuContext& c, u32) { c.v0() = 1; }

u32 build(CpuContext& ctx) {
    bench::install_game_table({{FN_HIT, hit}, {FN_POSITION, position}, {FN_YES, yes}});
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    gcall<entry::region_box_file_statics_ctor>(ctx);
    id_table_init(ctx, entry::entity_id_table, 5);  // the entities' table: no built start-up
    guest_fill(ENTITY_VT - 16, 0, 0x60);
    wr32(ENTITY_VT + 0x08, FN_HIT), wr32(ENTITY_VT + 0x14, FN_POSITION), wr32(ENTITY_VT + 0x3C, FN_YES);
    for (u32 i = 0; i < ENTITY_COUNT; ++i) {
        const u32 e = ENTITIES + ENTITY_SPAN * i;
        guest_fill(e, 0, ENTITY_SPAN);
        set(e, oroot::vtable, ENTITY_VT);
        set(e, oroot::id, 20000 + i);
        wrf(e + LIFE_AT, 100.0f);
        wrf(e + POSITION_AT, i % 2 == 0 ? 5.0f : 15.0f), wrf(e + POSITION_AT + 4, 5.0f), wrf(e + POSITION_AT + 8, 5.0f);
        id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
    }
    const u32 z = gcall<entry::box_hit_zone_create>(ctx, 160000u);
    const float bounds[6] = {0.0f, 10.0f, 0.0f, 10.0f, 0.0f, 10.0f};
    for (u32 k = 0; k < 6; ++k) wrf(z + BOUNDS_AT + 4 * k, bounds[k]);
    wrf(z + RATE_AT, 8.0f);
    wr32(z + FLAGS_AT, SWITCHED_ON);
    entry::game_delta.set(1.0f / 30.0f);
    return z;
}

void BM_BoxHitZoneUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::fresh_context(ctx);
    bench::use_real_heap();
    const u32 z = build(ctx);
    dispatch_route_built_calls(false);
    g_hits = 0;
    for (auto _ : st) {
        gcall<entry::box_hit_zone_update>(ctx, z);
        bench::consume(g_hits);
    }
    if (g_hits != (u64)st.iterations() * (ENTITY_COUNT / 2)) return st.SkipWithError("the hits did not go as set up");
    st.SetItemsProcessed(st.iterations() * ENTITY_COUNT);
}
BENCHMARK(BM_BoxHitZoneUpdate);
}  // namespace
