// A text list's per-frame update as the UI runs it for a shown list: ten rows emptied and filled
// again by running the list's row command once per row index through the real console (the
// command prints one line, which the list's output callback turns into the next row), then the
// rows laid out under the view. The console, the formatters, the factory's labels and the list
// are the built ones; the command's handler and the widget table's per-frame hook are small host
// stand-ins at addresses of their own. ns per frame; the counter gives ns per row command.
//   ondrel_bench --benchmark_filter=TextListUpdate
#include <benchmark/benchmark.h>
#include <string>
#include "bench/bench_guest.h"
#include "bench/ui_console_bench.h"
#include "game/console/entries.h"
#include "game/frontend/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/controls/entries.h"
#include "game/ui/controls/text_list.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 TEXTS = S, TABLE = S + 0x800, RECT = S + 0xC00;
constexpr u32 HANDLER = 0x08A32000u, TICK = 0x08A32100u;
constexpr u32 TICK_SLOT = 0x54, SET_RECT_SLOT = 0x2C, CHILD_SCALE_SLOT = 0xC0, CONTENT_OFFSET_SLOT = 0xC4;
constexpr u32 ROWS = 10;

void print_row(CpuContext& c, u32) {
    gcall<entry::console_output>(c, TEXTS + 0x100);
    c.v0() = 1;
}
void tick(CpuContext&, u32) {}
u32 addr(const GuestEntry& e) { return guest_entry_address(e); }

// The console with the row command, the image data the list, its rows and the layout read, and a
// list of ten rows; false without memory.
bool ready(CpuContext& ctx, u32& l) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{HANDLER, print_row}, {TICK, tick}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    ui_console_bench::image_put(TEXTS);
    gcall<entry::console_add_command_kind2>(ctx, ui_console_bench::heap_text16(ctx, u"rows"), HANDLER, 0u, 0u);
    // One class table of the test image for the list and its rows, holding the base operations.
    image_table_put(TABLE + 0x24, {addr(entry::widget_bounds_ptr)});
    image_table_put(TABLE + 0x30, {addr(entry::widget_set_bounds_scaled)});
    image_table_put(TABLE + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
    image_table_put(TABLE + SET_RECT_SLOT, {addr(entry::widget_layout_rect_set)});
    image_table_put(TABLE + TICK_SLOT, {TICK, addr(entry::widget_name_set)});
    image_table_put(TABLE + CHILD_SCALE_SLOT, {addr(entry::widget_child_scale), addr(entry::widget_content_offset)});
    for (auto* t : {&entry::widget_vtable, &entry::content_widget_vtable, &entry::text_widget_vtable, &entry::control_vtable,
                    &entry::text_list_vtable})
        t->set(TABLE);
    entry::widget_tick_slot.set(TICK_SLOT);
    entry::widget_set_name_slot.set(TICK_SLOT + 4);
    entry::widget_set_rect_slot.set(SET_RECT_SLOT);
    entry::widget_child_scale_slot.set(CHILD_SCALE_SLOT);
    entry::widget_content_offset_slot.set(CONTENT_OFFSET_SLOT);
    for (auto* v : {&entry::widget_colour_unit, &entry::text_widget_scale_default, &entry::text_widget_spacing_default,
                    &entry::widget_bounds_unit})
        v->set(1.0f);
    image_text_put(TEXTS + 0x100, std::u16string(u"Player"));

    l = gcall<entry::cxx_operator_new>(ctx, text_list::size);
    gcall<entry::ui_text_list_init>(ctx, l);
    const float r[4] = {0.0f, 0.0f, 200.0f, 100.0f};
    for (u32 i = 0; i < 4; ++i) wrf(RECT + 4 * i, r[i]);
    gcall<entry::widget_set_bounds_scaled>(ctx, l, RECT);
    gcall<entry::ui_text_list_layout_rect_set>(ctx, l, RECT);
    gcall<entry::ui_text_list_set_visible_rows>(ctx, l, 5u);
    heap_string_set(ctx, l + text_list::row_command + ui_command::command, ui_console_bench::heap_text8(ctx, "rows"));
    gcall<entry::ui_text_list_set_max_rows>(ctx, l, ROWS);
    return true;
}

void TextListUpdate(benchmark::State& state) {
    bench::GuestScope scope;
    CpuContext ctx;
    u32 l = 0;
    if (!ready(ctx, l)) {
        state.SkipWithError("no guest memory");
        return;
    }
    for (auto _ : state) gcall<entry::ui_text_list_update>(ctx, l, 1.0f / 60.0f);
    if (get(l, text_list::row_count) != ROWS) state.SkipWithError("the rows were not filled");
    state.counters["row_command"] =
        benchmark::Counter((double)state.iterations() * ROWS, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
}  // namespace

BENCHMARK(TextListUpdate);
