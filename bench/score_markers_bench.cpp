// One draw pass of the floating score markers with seven live markers of the viewer, each over
// its own object: the list walk, the object lookups and their position slot (a small host
// double), the projection and the keep-or-expire decision. The text and the background are off
// (text disabled, no background sprite in the bank), so the pass measures the markers' own work.
//   ondrel_bench --benchmark_filter=ScoreMarkers
#include <benchmark/benchmark.h>
#include <utility>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/events/entries.h"
#include "game/sectors/containers.h"
#include "game/math/dlist.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 MARKERS = 7, SCORER = 41, FIRST_ID = 100;
constexpr u32 DATA = 0x0A000000u, STRIDE = 0x200, VT = 0x0A100100u, FN = 0x0A110000u;
constexpr u32 DEF = 0x0A121000u, REC = 0x0A121100u;

u64 g_placed = 0;
void position(CpuContext& c, u32) {
    ++g_placed;
    wrf(c.a1(), 1.0f);
    wrf(c.a1() + 4, 2.0f);
    wrf(c.a1() + 8, 3.0f);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    gcall<entry::game_events_file_statics_ctor>(ctx);  // the pool's array, as the start-up makes it
    gcall<entry::score_markers_reset>(ctx);
    entry::marker_full_fade.set(1.0f);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);
    gcall<entry::controller_file_statics_ctor>(ctx);
    guest_fill(VT - 16, 0, 0x100);
    wr32(VT - 16, 0x100);
    wr32(VT + 120, FN);
    const u32 v = render_ctx_record(0);
    guest_fill(v, 0, rctx::size);
    for (u32 i = 0; i < 3; ++i) wrf(v + rctx::rot(i, i), 1.0f);
    entry::view_current.set(v);
    entry::unit_count.set(5000);
    for (u32 i = 0; i < MARKERS; ++i) {
        const u32 o = DATA + STRIDE * i;
        guest_fill(o, 0, STRIDE);
        wr32(o, VT);
        wr32(o + 0x104, FIRST_ID + i);
        id_table_insert(ctx, entry::object_id_table, o, Flavour::id_vbase);
        wr8(DEF, 3);
        guest_fill(REC, 0, 96);
        wr32(REC + 64, FIRST_ID + i);
        wr32(REC + 68, SCORER);
        gcall<entry::score_marker_create>(ctx, DEF, REC);
    }
    dispatch_route_built_calls(false);
}

void BM_ScoreMarkersDraw(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    if (get(entry::score_marker_list, dlist::count) != MARKERS) {
        state.SkipWithError("the markers were not all created");
        return;
    }
    g_placed = 0;
    for (auto _ : state) {
        gcall<entry::score_markers_draw>(ctx, SCORER);
        benchmark::DoNotOptimize(std::as_const(g_placed));
    }
    if (g_placed != (u64)state.iterations() * MARKERS || get(entry::score_marker_list, dlist::count) != MARKERS)
        state.SkipWithError("a marker was not placed or was expired");
    state.SetItemsProcessed(state.iterations() * MARKERS);
}
BENCHMARK(BM_ScoreMarkersDraw);
}  // namespace
