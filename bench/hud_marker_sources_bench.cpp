// One frame of each marker source of a view over 64 and 512 listed units: the objective source
// (game type 1, every linked object), the unit source (every unit in range and in view), the
// side-object source (every object of the side resolved by id, with its progress) and the side
// marker collector (every unit of list B). The rate is ns per listed unit.
//
// The sources and their tables are the real ones; the units are of a test class whose slots
// answer from the unit's own words (present, in front of the camera, of the shown side). The
// sources' owner accessor is not built and stands in at its entry.
//   ondrel_bench --benchmark_filter=HudMarkerSources
#include <benchmark/benchmark.h>
#include <bit>
#include "bench/bench_guest.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_view.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated/objectives/entries.h"
#include "tests/hud/marker_units.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 B = 0x09C00000u;
constexpr u32 UNITS = B, SPAN = 0x400, POS_AT = 0x100, TEAM_AT = 0x110;
constexpr u32 UVT = B + 0x200000, RVT = UVT + 0x800, SVT = UVT + 0x1000, FN = UVT + 0x2000;
constexpr u32 VIEW = UVT + 0x4000, SRC = UVT + 0x4100, OFFSET = UVT + 0x4200, ENTITY = UVT + 0x8000;
constexpr u32 FIRST_ID = 1000, SIDE = 1;

u32 unit_of(u32 a) { return a >= ENTITY ? ENTITY : UNITS + (a - UNITS) / SPAN * SPAN; }
void one(CpuContext& c, u32) { c.v0() = 1; }
void position(CpuContext& c, u32) { c.v0() = unit_of(c.a0()) + POS_AT; }
void position_into(CpuContext& c, u32) {
    for (u32 i = 0; i < 3; ++i) wr32(c.a1() + 4 * i, rd32(unit_of(c.a0()) + POS_AT + 4 * i));
}
void team(CpuContext& c, u32) { c.v0() = rd32(unit_of(c.a0()) + TEAM_AT); }
void half(CpuContext& c, u32) { c.setf(0, 0.5f); }

void put_unit(u32 u, u32 id, float x, float z) {
    marker_units::unit_put(u, SPAN, UVT, RVT, SVT, id);
    wr32(u + 56, SIDE);  // the side code of a side object
    wr32(u + 44, OBJECT_ID_NONE);
    wrf(u + POS_AT, x);
    wrf(u + POS_AT + 8, z);
    wr32(u + TEAM_AT, SIDE);
}

bool ready(CpuContext& ctx, u32 count) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN + 16, bench::nothing},
                               {FN + 20, bench::nothing},
                               {FN + 24, one},
                               {FN + 28, position},
                               {FN + 48, half},
                               {FN + 52, half},
                               {FN + 56, one},
                               {FN + 60, position_into},
                               {FN + 80, bench::nothing},
                               {FN + 88, team},
                               {FN + 112, bench::nothing},
                               {FN + 316, position},
                               {FN + 440, one}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    marker_units::class_put(UVT);
    for (const u32 slot : {16u, 20u, 24u, 48u, 52u, 60u, 88u, 112u, 316u, 440u}) wr32(UVT + slot, FN + slot);
    wr32(RVT + 56, FN + 56);
    wr32(SVT + 28, FN + 28);
    wr32(SVT + 80, FN + 80);
    for (const u32 vt : {u32{entry::hud_unit_marker_vtable}, u32{entry::hud_objective_marker_vtable}, u32{entry::hud_side_marker_vtable},
                         u32{entry::side_marker_collector_vtable}})
        image_table_put(vt + 8, {entry::element_owner_get.addr});
    marker_units::view_put();
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::side_object_descriptor);
    gcall<entry::side_object_statics_ctor>(ctx);
    gcall<entry::marker_file_init_ctor>(ctx);
    id_table_init(ctx, entry::render_object_table, 2);
    gcall<entry::carryable_statics_ctor>(ctx);  // the linked objects' table
    put_unit(ENTITY, FIRST_ID - 1, 0.0f, 0.0f);
    set(VIEW, hudview::entity, ENTITY);
    for (u32 i = 0; i < count; ++i) {
        const u32 u = UNITS + SPAN * i;
        put_unit(u, FIRST_ID + i, (float)(i % 8), 10.0f + (float)(i % 16));
        for (const u32 t : {u32{entry::render_object_table}, u32{entry::linked_object_table}, u32{entry::object_id_table},
                            u32{entry::side_object_table}})
            id_table_insert(ctx, t, u, Flavour::id_vbase);
        gcall<entry::object_list_add_b>(ctx, u);
    }
    wrf(OFFSET, 0.0f);
    wrf(OFFSET + 4, 0.0f);
    return true;
}

template <typename Build, typename Update>
void run(benchmark::State& st, Build&& build, Update&& update) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    const u32 count = (u32)st.range(0);
    if (!ready(ctx, count)) return st.SkipWithError("no guest memory");
    build(ctx);
    update(ctx);  // the first frame sizes the vectors
    for (auto _ : st) update(ctx);
    st.SetItemsProcessed(st.iterations() * count);
    st.counters["ns_per_object"] =
        benchmark::Counter(static_cast<double>(st.iterations() * count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HudMarkerSourcesObjectives(benchmark::State& st) {
    run(st,
        [](CpuContext& ctx) {
            entry::session_game_type.set(1);
            gcall<entry::hud_objective_markers_construct>(ctx, SRC, VIEW);
        },
        [](CpuContext& ctx) { gcall<entry::hud_objective_markers_update>(ctx, SRC); });
}
BENCHMARK(BM_HudMarkerSourcesObjectives)->Arg(64)->Arg(512);

void BM_HudMarkerSourcesUnits(benchmark::State& st) {
    run(st,
        [](CpuContext& ctx) {
            gcall<entry::hud_unit_markers_construct>(ctx, SRC, VIEW, SIDE, OFFSET);
            wrf(SRC + 32, 1.0e6f);  // a range that takes every unit in
        },
        [](CpuContext& ctx) { gcall<entry::hud_unit_markers_update>(ctx, SRC); });
}
BENCHMARK(BM_HudMarkerSourcesUnits)->Arg(64)->Arg(512);

void BM_HudMarkerSourcesSideObjects(benchmark::State& st) {
    run(st, [](CpuContext& ctx) { gcall<entry::hud_side_markers_construct>(ctx, SRC, VIEW, SIDE); },
        [](CpuContext& ctx) { gcall<entry::hud_side_markers_update>(ctx, SRC); });
}
BENCHMARK(BM_HudMarkerSourcesSideObjects)->Arg(64)->Arg(512);

void BM_HudMarkerSourcesCollector(benchmark::State& st) {
    run(st, [](CpuContext& ctx) { gcall<entry::side_marker_collector_construct>(ctx, SRC, VIEW, SIDE, OFFSET); },
        [](CpuContext& ctx) { gcall<entry::side_marker_collect>(ctx, SRC); });
}
BENCHMARK(BM_HudMarkerSourcesCollector)->Arg(64)->Arg(512);
}  // namespace
