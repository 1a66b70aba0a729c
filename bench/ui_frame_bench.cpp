// The UI's frame over a full table of pages: the frame update (input step and page updates) and
// the drawing of one entry, with the pages' own operations answered on the host.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/ui/core/entries.h"
#include "game/platform/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 PAGES = 0x09400000u, SPAN = 0x140, PAGE_TABLE = 0x09380000u;
constexpr u32 FN_DRAW = 0x08901F00u, FN_UPDATE = 0x08901F10u, FN_INPUT = 0x08901F20u, FN_ENTRY = 0x08901F30u;
constexpr u32 INPUT_SLOT = 0xA4, ENTRY_SLOT = 0xAC;
u32 g_calls = 0;

void counted(CpuContext&, u32) { ++g_calls; }
void entry_zero(CpuContext& c, u32) { c.v0() = 0; }

// One entry with every table slot holding an open page of that entry, the first one focused.
bool table_full(CpuContext& ctx) {
    bench::install_game_table({{FN_DRAW, counted}, {FN_UPDATE, counted}, {FN_INPUT, counted}, {FN_ENTRY, entry_zero}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    image_table_put(PAGE_TABLE + 0x08, {FN_DRAW});
    image_table_put(PAGE_TABLE + 0x10, {FN_UPDATE});
    image_table_put(PAGE_TABLE + INPUT_SLOT, {FN_INPUT});
    image_table_put(PAGE_TABLE + ENTRY_SLOT, {FN_ENTRY});
    entry::widget_handle_input_slot.set(INPUT_SLOT);
    entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
    gcall<entry::ui_entries_create>(ctx);
    for (u32 i = 0; i < ui_objects::CAPACITY; ++i) {
        const u32 p = PAGES + SPAN * i;
        guest_fill(p, 0, ui_object::size);
        set(p, widget::vtable, PAGE_TABLE);
        set(p, widget::type_id, 1u);
        set(p, widget::key, 0x1000u + i);
        set(p, widget::id, 1u + i);
        set(p, ui_object::ui_state, ui_object::OPEN);
        if (gcall<entry::ui_object_register>(ctx, p) != 1) return false;
        wr8(entry::ui_object_flags + i, ui_objects::UOF_VISIBLE);
    }
    // The first page takes the focus, named by its key (the focus by table index looks the page's
    // id up as a key, and here keys and ids differ).
    gcall<entry::ui_entry_screen_set>(ctx, 0x1000u);
    return entry::ui_object_count.get() == ui_objects::CAPACITY;
}

void BM_UiFrameUpdateAndDraw(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    if (!table_full(ctx)) return st.SkipWithError("the table did not fill");
    g_calls = 0;
    for (auto _ : st) {
        gcall<entry::ui_frame_update>(ctx);
        gcall<entry::ui_draw_layers>(ctx);
    }
    // Each frame: one input, an update and a draw per page.
    if (g_calls != st.iterations() * (1 + 2 * ui_objects::CAPACITY)) st.SkipWithError("a page was missed");
    st.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UiFrameUpdateAndDraw);
}  // namespace
