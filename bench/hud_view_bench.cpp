// One frame of the entity display view: the controller lookup, the render view choice, the
// thirteen value sources' updates, the element pass and about sixty panels' updates, then the
// change set cleared. Run for one and for four views; the rate is views per second.
//
// The views are built and activated by their own routines on the game heap; the element pass
// runs for real over an entity whose class answers 0 almost everywhere. What is not built yet
// stands in at its entry: the widget system's calls, the side flag counts, the team byte, the
// panels' small methods and the sources whose classes are still to come; the image sources run
// for real. Each view's screen is a test widget with sixty children of a plain key, which the
// real binding turns into sixty panels watching every record value.
// The panel pass alone is measured over one view with 0 and with 10 watched bits changed per
// frame; its rate is panels per second (with no change no widget is refreshed).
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
#include "game/session/online/entries.h"
#include "game/ui/entries.h"
#include "game/hud/hud_panel.h"
#include "tests/engine/format_tables.h"
#include "tests/hud/notify_image.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 B = 0x09C00000u;
constexpr u32 ENTITIES = B, ENTITY_VT = B + 0x1000, PLAYERS = B + 0x2000, PLAYER_VT = B + 0x2F10, VIEWS = B + 0x3000;
constexpr u32 FN = B + 0x5000, TEXTS = B + 0x10000;
constexpr u32 SCREEN = B + 0x6000, SCREEN_VT = B + 0x6100, CHILD_VT = B + 0x6200, CHILDREN = B + 0x8000;
constexpr u32 FN_ID = FN, FN_KEY = FN + 4, FN_SOURCE_UPDATE = FN + 8, FN_ENTITY_ZERO = FN + 16;
constexpr u32 FN_CHILD_COUNT = FN + 20, FN_CHILD_AT = FN + 24, FN_NAMES = FN + 28, FN_MASK = FN + 32;
constexpr u32 PANELS_PER_VIEW = 60;
constexpr u32 SPAN = 0x100;

u32 g_sink = 0;

void controller_id(CpuContext& c, u32) { c.v0() = 100 + (c.a0() - ENTITIES) / SPAN; }
void source_update(CpuContext& c, u32) { g_sink += rd32(c.a0() + 4); }
constexpr u32 CHILD_SPAN = 64;
void child_count(CpuContext& c, u32) { c.v0() = PANELS_PER_VIEW; }
void child_at(CpuContext& c, u32) { c.v0() = CHILDREN + CHILD_SPAN * c.a1(); }
// Every child lists one name: the hash every value name has while the image's name tables are empty.
void names(CpuContext& c, u32) {
    const u32 node = gcall<entry::cxx_operator_new>(c, 12u);
    wr32(node, 0u);
    wr32(node + 8, 0u);
    wr32(c.a1(), node);
}
void mask_of(CpuContext& c, u32) { c.v0() = c.a0() + hudpanel::mask; }
// The sources whose constructors are still to come: a class whose update reads its owner.
// Builds and activates `count` views, each bound to the test screen; false when one did not.
bool views_ready(CpuContext& ctx, u32 count) {
    bench::install_game_table({
        {FN_ID, controller_id},
        {FN_KEY, bench::nothing},
        {FN_ENTITY_ZERO, bench::nothing},
        {FN_SOURCE_UPDATE, source_update},
        {FN_CHILD_COUNT, child_count},
        {FN_CHILD_AT, child_at},
        {FN_NAMES, names},
        {FN_MASK, mask_of},
    });
    bench::use_real_heap();
    bench::fresh_context(ctx);
    u32 texts = TEXTS;
    if (!notify_test::notify_image_put(ctx, texts)) return false;
    format_tables::put();
    // The image's class tables of the sources: the owner accessor and the updates, the image
    // sources' own and a stand-in for the classes still to come.
    for (const u32 vt : {u32{entry::hud_element_vtable}, u32{entry::hud_objective_marker_vtable}, u32{entry::hud_heading_vtable},
                         u32{entry::hud_target_point_vtable}})
        image_table_put(vt + 8, {entry::element_owner_get.addr, 0u, FN_SOURCE_UPDATE});
    // The panel base's class table: its own methods, and stand-ins for its small ones.
    image_table_put(entry::hud_panel_vtable + 4, {entry::hud_panel_delete.addr, entry::hud_panel_refresh.addr, FN_ENTITY_ZERO,
                                                  entry::hud_panel_update.addr, entry::hud_panel_draw.addr, FN_ENTITY_ZERO,
                                                  FN_ENTITY_ZERO, FN_ENTITY_ZERO, entry::hud_panel_context.addr});
    image_table_put(entry::hud_panel_vtable + 56, {FN_MASK, entry::hud_panel_watch.addr});
    // The screen and its children.
    wr32(SCREEN, SCREEN_VT);
    wr32(SCREEN_VT + 120, FN_CHILD_COUNT);
    wr32(SCREEN_VT + 124, FN_CHILD_AT);
    for (u32 s = 0; s < 0x80; s += 4) wr32(CHILD_VT + s, FN_ENTITY_ZERO);
    wr32(CHILD_VT + 112, FN_NAMES);
    for (u32 i = 0; i < PANELS_PER_VIEW; ++i) {
        wr32(CHILDREN + CHILD_SPAN * i, CHILD_VT);
        wr32(CHILDREN + CHILD_SPAN * i + 52, 0x5A5A0000u + i);
    }
    const std::pair<u32, u32> image_sources[] = {
        {entry::hud_weapon1_image_vtable, guest_entry_address(entry::hud_weapon1_image_update)},
        {entry::hud_weapon2_image_vtable, guest_entry_address(entry::hud_weapon2_image_update)},
        {entry::hud_state_image_vtable, guest_entry_address(entry::hud_state_image_update)}};
    for (const auto& [vt, update] : image_sources) image_table_put(vt + 8, {entry::element_owner_get.addr, 0u, update});
    const std::pair<u32, u32> marker_sources[] = {
        {entry::hud_aim_point_vtable, guest_entry_address(entry::hud_aim_point_update)},
        {entry::side_marker_collector_vtable, guest_entry_address(entry::side_marker_collect)},
        {entry::hud_side_marker_vtable, guest_entry_address(entry::hud_side_markers_update)},
        {entry::hud_unit_marker_vtable, guest_entry_address(entry::hud_unit_markers_update)}};
    for (const auto& [vt, update] : marker_sources) image_table_put(vt + 8, {entry::element_owner_get.addr, 0u, update});
    for (u32 s = 0; s < 0x240; s += 4) wr32(ENTITY_VT + s, FN_ENTITY_ZERO);
    wr32(ENTITY_VT + 56, FN_ID);
    wr32(ENTITY_VT + 344, FN_KEY);
    gcall<entry::controller_file_statics_ctor>(ctx);
    wr32(PLAYER_VT - 12, 0);
    gcall<entry::hud_start>(ctx);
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
        if ((get(v, hudview::flags) & hudview::ACTIVE) == 0) return false;
        set(v, hudview::widget, SCREEN);
        gcall<entry::hud_view_bind_panels>(ctx, v);
        if (get(v, hudview::panel_count) != PANELS_PER_VIEW) return false;
    }
    return true;
}

void BM_HudViewUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    const u32 count = (u32)st.range(0);
    if (!views_ready(ctx, count)) return st.SkipWithError("a view did not activate");
    for (auto _ : st)
        for (u32 i = 0; i < count; ++i) gcall<entry::hud_view_update>(ctx, VIEWS + SPAN * i);
    benchmark::DoNotOptimize(g_sink);
    st.SetItemsProcessed(st.iterations() * count);
    st.counters["ns_per_view"] =
        benchmark::Counter(static_cast<double>(st.iterations() * count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HudViewUpdate)->Arg(1)->Arg(4);

// The panel pass of one view: sixty panels, with `changed` watched bits raised before each frame.
void BM_HudViewUpdatePanels(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    if (!views_ready(ctx, 1)) return st.SkipWithError("the view did not activate");
    const u32 changed = (u32)st.range(0);
    const u32 rec = get(VIEWS, hudview::record);
    for (auto _ : st) {
        for (u32 b = 0; b < changed; ++b) wr32(rec + hudrec::changes + 4 * (b / 32), rd32(rec + hudrec::changes + 4 * (b / 32)) | 1u << (b % 32));
        gcall<entry::hud_view_update_panels>(ctx, VIEWS);
    }
    st.SetItemsProcessed(st.iterations() * PANELS_PER_VIEW);
    st.counters["ns_per_panel"] = benchmark::Counter(static_cast<double>(st.iterations() * PANELS_PER_VIEW),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HudViewUpdatePanels)->Arg(0)->Arg(10);
}  // namespace
