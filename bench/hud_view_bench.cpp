// One frame of the entity display view: the controller lookup, the render view choice, the
// thirteen value sources' updates, the element pass and about sixty panels' updates, then the
// change set cleared. Run for one and for four views; the rate is views per second.
//
// The views are built and activated by their own routines on the game heap; the element pass
// runs for real over an entity whose class answers 0 almost everywhere. What is not built yet
// stands in at its entry: the panel binding (which makes sixty panels that each read the
// record's change set), the rectangle, the widget system's calls, the side flag counts, the team
// byte and the sources whose classes are still to come; the image sources run for real.
//   ondrel_bench --benchmark_filter=HudView
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/campaign/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/ui/entries.h"
#include "tests/hud/notify_image.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 B = 0x09C00000u;
constexpr u32 ENTITIES = B, ENTITY_VT = B + 0x1000, PLAYERS = B + 0x2000, PLAYER_VT = B + 0x2F10, VIEWS = B + 0x3000;
constexpr u32 SOURCE_VT = B + 0x4000, PANEL_VT = B + 0x4400, FN = B + 0x5000, TEXTS = B + 0x10000;
constexpr u32 FN_ID = FN, FN_KEY = FN + 4, FN_SOURCE_UPDATE = FN + 8, FN_PANEL_UPDATE = FN + 12, FN_ENTITY_ZERO = FN + 16;
constexpr u32 PANELS_PER_VIEW = 60;
constexpr u32 SPAN = 0x100;

u32 g_sink = 0;

void controller_id(CpuContext& c, u32) { c.v0() = 100 + (c.a0() - ENTITIES) / SPAN; }
void source_update(CpuContext& c, u32) { g_sink += rd32(c.a0() + 4); }
// A panel reads the record's change words through its view.
void panel_update(CpuContext& c, u32) {
    const u32 rec = get(rd32(c.a0() + 4), hudview::record);
    g_sink += rd32(rec + hudrec::changes) | rd32(rec + hudrec::changes + 8);
}
void bind_panels(CpuContext& c, u32) {
    const u32 view = c.a0();
    const u32 arr = gcall<entry::mem_alloc_checked>(c, 4 * PANELS_PER_VIEW);
    for (u32 i = 0; i < PANELS_PER_VIEW; ++i) {
        const u32 p = gcall<entry::cxx_operator_new>(c, 8u);
        wr32(p, PANEL_VT);
        wr32(p + 4, view);
        wr32(arr + 4 * i, p);
    }
    set(view, hudview::panels, arr);
    set(view, hudview::panel_count, PANELS_PER_VIEW);
}
// The sources whose constructors are still to come: a class whose update reads its owner.
void source_make(CpuContext& c, u32) {
    wr32(c.a0(), SOURCE_VT);
    wr32(c.a0() + 4, c.a1());
}

void BM_HudViewUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({
        {FN_ID, controller_id},
        {FN_KEY, bench::nothing},
        {FN_ENTITY_ZERO, bench::nothing},
        {FN_SOURCE_UPDATE, source_update},
        {FN_PANEL_UPDATE, panel_update},
        {entry::element_owner_get.addr, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 4); }},
        {entry::side_flags_count.addr, bench::nothing},
        {entry::team_byte_property.addr, bench::nothing},
        {entry::hud_view_rect.addr, bench::nothing},
        {entry::ui_current_entry_set.addr, bench::nothing},
        {entry::ui_frame_update.addr, bench::nothing},
        {entry::hud_view_bind_panels.addr, bind_panels},
        {entry::hud_aim_point_construct.addr, source_make},
        {entry::side_marker_collector_construct.addr, source_make},
        {entry::hud_side_markers_construct.addr, source_make},
        {entry::hud_unit_markers_construct.addr, source_make},
    });
    bench::use_real_heap();
    bench::fresh_context(ctx);
    u32 texts = TEXTS;
    if (!notify_test::notify_image_put(ctx, texts)) return st.SkipWithError("no room in the named table");
    // The image's class tables of the sources: the owner accessor and the updates, the image
    // sources' own and a stand-in for the classes still to come.
    for (const u32 vt : {u32{entry::hud_element_vtable}, u32{entry::hud_objective_marker_vtable}, u32{entry::hud_heading_vtable},
                         u32{entry::hud_target_point_vtable}})
        image_table_put(vt + 16, {FN_SOURCE_UPDATE});
    const std::pair<u32, u32> image_sources[] = {
        {entry::hud_weapon1_image_vtable, guest_entry_address(entry::hud_weapon1_image_update)},
        {entry::hud_weapon2_image_vtable, guest_entry_address(entry::hud_weapon2_image_update)},
        {entry::hud_state_image_vtable, guest_entry_address(entry::hud_state_image_update)}};
    for (const auto& [vt, update] : image_sources) image_table_put(vt + 8, {entry::element_owner_get.addr, 0u, update});
    wr32(SOURCE_VT + 16, FN_SOURCE_UPDATE);
    wr32(PANEL_VT + 16, FN_PANEL_UPDATE);
    for (u32 s = 0; s < 0x240; s += 4) wr32(ENTITY_VT + s, FN_ENTITY_ZERO);
    wr32(ENTITY_VT + 56, FN_ID);
    wr32(ENTITY_VT + 344, FN_KEY);
    gcall<entry::controller_file_statics_ctor>(ctx);
    wr32(PLAYER_VT - 12, 0);
    gcall<entry::hud_start>(ctx);
    const u32 count = (u32)st.range(0);
    for (u32 i = 0; i < count; ++i) {
        const u32 p = PLAYERS + SPAN * i, e = ENTITIES + SPAN * i, v = VIEWS + SPAN * i;
        wr32(p, PLAYER_VT);
        wr32(p + 4, 100 + i);
        wr32(p + 8, 0);
        wr32(p + 32, i & 1u);
        wr32(p + 92, 0);
        id_table_insert(ctx, entry::global_id_table, p, Flavour::shared);
        wr32(e, ENTITY_VT);
        gcall<entry::hud_view_construct>(ctx, v, e);
        gcall<entry::hud_view_update>(ctx, v);
        if ((get(v, hudview::flags) & hudview::ACTIVE) == 0) return st.SkipWithError("a view did not activate");
    }
    for (auto _ : st)
        for (u32 i = 0; i < count; ++i) gcall<entry::hud_view_update>(ctx, VIEWS + SPAN * i);
    benchmark::DoNotOptimize(g_sink);
    st.SetItemsProcessed(st.iterations() * count);
    st.counters["ns_per_view"] =
        benchmark::Counter(static_cast<double>(st.iterations() * count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HudViewUpdate)->Arg(1)->Arg(4);
}  // namespace
