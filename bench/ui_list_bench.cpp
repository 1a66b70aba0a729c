// A list control's frame as the UI runs it for every shown list: ten rows rebuilt from a template of
// four text children, each child filled by its console command run with the row's index through
// the real line executor (the command prints the index; the row keeps its text unless it
// differs), then each row's update. The console, the formatter, the widget classes and the
// factory are the built ones; the commands' handler and the widget base's draw-mode and per-frame
// hooks are small host stand-ins at code addresses of their own. ns per frame; "command" is the
// time per console command.
//   ondrel_bench --benchmark_filter=UiList
#include <benchmark/benchmark.h>
#include <string>
#include "bench/bench_guest.h"
#include "bench/ui_console_bench.h"
#include "game/ui/controls/list/ui_list.h"
#include "game/ui/core/entries.h"
#include "game/ui/widgets/text_widget.h"
#include "game/ui/controls/entries.h"
#include "game/ui/controls/list/entries.h"
#include "tests/ui/controls/list/list_image.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 TEXTS = S, PRINTED = S + 0x8800, ZERO_RECT = S + 0x8900, LIST_TABLE = S + 0x9000,
              ROW_TABLE = S + 0x9400, TEXT_TABLE = S + 0x9800, CONTROL_TABLE = S + 0x9C00;
constexpr u32 HANDLER = 0x08A32000u, EXTRA_GET = 0x08A32010u, EXTRA_SET = 0x08A32020u, TICK = 0x08A32030u;
constexpr u32 ROWS = 10, CHILDREN = 4;
u32 g_commands = 0;

void print_index(CpuContext& c, u32) {
    ++g_commands;
    const u32 text = PRINTED;
    const u32 index = c.a0();
    const std::string s = std::to_string(index);
    for (u32 i = 0; i < s.size(); ++i) wr16(text + 2 * i, (u16)s[i]);
    wr16(text + 2 * (u32)s.size(), 0);
    gcall<entry::console_output>(c, text);
    c.v0() = index < ROWS ? 1u : 0u;
}
void extra_get(CpuContext& c, u32) { c.v0() = get(c.a0(), widget::mode); }
void extra_set(CpuContext& c, u32) { set(c.a0(), widget::mode, c.a1()); }

u32 a(const GuestEntry& e) { return guest_entry_address(e); }

// The console, the image's tables and texts, and a list of ten rows object built once; false
// without memory.
bool ready(CpuContext& ctx, u32& l) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{HANDLER, print_index}, {EXTRA_GET, extra_get}, {EXTRA_SET, extra_set}, {TICK, bench::nothing}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    ui_console_bench::image_put(TEXTS);
    gcall<entry::console_add_command_kind2>(ctx, ui_console_bench::heap_text16(ctx, u"row_text"), HANDLER, 0u, 0u);

    for (const u32 t : {LIST_TABLE, ROW_TABLE, TEXT_TABLE, CONTROL_TABLE}) list_image::widget_ops_put(t, TICK, EXTRA_GET, EXTRA_SET);
    image_table_put(TEXT_TABLE, {a(entry::text_widget_destroy), a(entry::text_widget_destroy_and_free)});
    image_table_put(TEXT_TABLE + 0x10, {a(entry::content_widget_update)});
    image_table_put(TEXT_TABLE + list_image::COPY_SLOT, {a(entry::text_widget_copy)});
    image_table_put(LIST_TABLE + 0x10, {a(entry::ui_list_update)});
    image_table_put(LIST_TABLE + list_image::SELECTABLE_RESET_SLOT, {a(entry::ui_list_selectable_reset)});
    image_table_put(ROW_TABLE, {a(entry::list_row_destroy), a(entry::list_row_destroy_and_free)});
    image_table_put(ROW_TABLE + 0x10, {a(entry::ui_control_update)});
    image_table_put(ROW_TABLE + list_image::ADD_CHILD_SLOT, {a(entry::list_row_child_add)});
    image_table_put(ROW_TABLE + list_image::REMOVE_CHILD_SLOT, {a(entry::list_row_child_remove)});
    entry::widget_vtable.set(TEXT_TABLE);
    entry::content_widget_vtable.set(TEXT_TABLE);
    entry::text_widget_vtable.set(TEXT_TABLE);
    entry::control_vtable.set(CONTROL_TABLE);
    entry::control_2010_vtable.set(LIST_TABLE);
    entry::control_2011_vtable.set(ROW_TABLE);
    list_image::slots_put();
    entry::widget_colour_unit.set(1.0f / 255.0f);
    entry::widget_bounds_unit.set(1.0f);
    for (auto* v : {&entry::text_widget_scale_default, &entry::text_widget_spacing_default}) v->set(1.0f);
    l = gcall<entry::control_2010_create>(ctx);
    const float r[4] = {0.0f, 0.0f, 100.0f, 100.0f};
    for (u32 i = 0; i < 4; ++i) wrf(l + widget::rect + 4 * i, r[i]);
    const u32 t = l + ui_list::row_template;
    const u32 zero = ZERO_RECT;
    guest_fill(zero, 0, 16);
    for (u32 k = 0; k < CHILDREN; ++k) {
        const u32 w = gcall<entry::screen_create_by_id>(ctx, text_widget::TYPE_ID, zero);
        set(w, widget::id, 500 + k);
        gcall<entry::list_row_child_add>(ctx, t, w);
        const u32 b = gcall<entry::ui_list_binding_a_find>(ctx, l, 500 + k);
        if (b == 0) return false;
        heap_string_set(ctx, b + ui_command::command, ui_console_bench::heap_text8(ctx, "row_text"));
    }
    gcall<entry::ui_list_max_rows_set>(ctx, l, ROWS + 2);
    gcall<entry::ui_list_visible_rows_set>(ctx, l, 5u);
    gcall<entry::ui_list_update>(ctx, l, 0.0f);  // the rows and their children are made once
    return get(l, ui_list::row_count) == ROWS;
}

void UiListUpdate(benchmark::State& state) {
    bench::GuestScope scope;
    CpuContext ctx;
    u32 l = 0;
    if (!ready(ctx, l)) {
        state.SkipWithError("no guest memory, or the list did not build its rows");
        return;
    }
    g_commands = 0;
    for (auto _ : state) gcall<entry::ui_list_update>(ctx, l, 1.0f / 60.0f);
    if (get(l, ui_list::row_count) != ROWS) state.SkipWithError("the rows should stay");
    state.counters["command"] = benchmark::Counter((double)g_commands, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
}  // namespace

BENCHMARK(UiListUpdate);
