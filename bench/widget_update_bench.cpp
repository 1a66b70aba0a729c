// The per-frame widget update over a menu of ~200 widgets, each shown under a visibility set of
// one condition entry, in its two forms: the variable form compares an integer console variable
// with its operand; the command form runs a console line through the real executor and parses
// what it printed. The sets are copied from one source set as a layout's copy makes them. The
// console, the parsers and the formatter are the built ones; the command's handler and the
// widgets' per-frame hook are small host stand-ins at code addresses of their own. ns per widget.
//   ondrel_bench --benchmark_filter=WidgetUpdate
#include <benchmark/benchmark.h>
#include <string>
#include <vector>
#include "bench/bench_guest.h"
#include "bench/ui_console_bench.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/libcxx/typed_arrays.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 TEXTS = S, TABLE = S + 0x400;
constexpr u32 HANDLER = 0x08A32000u, TICK = 0x08A32100u;
constexpr u32 SET_HIDDEN_SLOT = 0x50, TICK_SLOT = 0x54;  // where this image keeps them
constexpr u32 WIDGETS = 200;

void print_seven(CpuContext& c, u32) {
    gcall<entry::console_output>(c, TEXTS + 0x100);
    c.v0() = 1;
}
void tick(CpuContext&, u32) {}

// The console with one variable and one command, the image's data, and a root widget whose
// WIDGETS children each hold a copy of a one-entry visibility set; false without memory.
bool ready(CpuContext& ctx, bool command_form, u32& root) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{HANDLER, print_seven}, {TICK, tick}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    ui_console_bench::image_put(TEXTS);
    // The Widget table: destructors, update, child count and child, and the two operations the
    // update calls.
    image_table_put(TABLE, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free)});
    image_table_put(TABLE + 0x10, {guest_entry_address(entry::widget_update)});
    image_table_put(TABLE + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
    image_table_put(TABLE + SET_HIDDEN_SLOT, {guest_entry_address(entry::widget_set_hidden), TICK});
    entry::widget_vtable.set(TABLE);
    entry::widget_set_hidden_slot.set(SET_HIDDEN_SLOT);
    entry::widget_tick_slot.set(TICK_SLOT);
    entry::widget_colour_unit.set(1.0f / 255.0f);

    ui_console_bench::console_items_add(ctx, HANDLER);

    // The source set: one entry comparing with 5, which holds for the variable and for the
    // command's printout alike, so every widget stays shown.
    const u32 source = gcall<entry::cxx_operator_new>(ctx, condition_set::size);
    gcall<entry::condition_set_init>(ctx, source);
    counted_array_alloc(ctx, condition_set::entries.at(source), 1u, condition_entry::size);
    const u32 e = get(source, condition_set::entries);
    gcall<entry::condition_entry_init>(ctx, e);
    ui_console_bench::entry_fill(ctx, e, command_form);
    set(source, condition_set::entry_count, 1u);

    root = gcall<entry::cxx_operator_new>(ctx, widget::size);
    gcall<entry::widget_base_init>(ctx, root);
    const u32 kids = gcall<entry::cxx_operator_new_array>(ctx, 4 * WIDGETS);
    for (u32 i = 0; i < WIDGETS; ++i) {
        const u32 w = gcall<entry::cxx_operator_new>(ctx, widget::size);
        gcall<entry::widget_base_init>(ctx, w);
        gcall<entry::condition_set_copy>(ctx, w + widget::visibility, source);
        set(w, widget::parent, root);
        wr32(kids + 4 * i, w);
    }
    set(root, widget::children, kids);
    set(root, widget::child_count, (u16)WIDGETS);
    set(root, widget::child_capacity, (u16)WIDGETS);
    return true;
}

void run(benchmark::State& state, bool command_form) {
    bench::GuestScope scope;
    CpuContext ctx;
    u32 root = 0;
    if (!ready(ctx, command_form, root)) {
        state.SkipWithError("no guest memory");
        return;
    }
    for (auto _ : state) gcall<entry::widget_update>(ctx, root, 1.0f / 60.0f);
    for (u32 i = 0; i < WIDGETS; ++i)
        if ((get(rd32(get(root, widget::children) + 4 * i), widget::flags) & widget::WF_HIDDEN) != 0)
            return state.SkipWithError("every widget should stay shown");
    state.SetItemsProcessed(state.iterations() * WIDGETS);
}

void WidgetUpdateVariableVisibility(benchmark::State& state) { run(state, false); }
void WidgetUpdateCommandVisibility(benchmark::State& state) { run(state, true); }
}  // namespace

BENCHMARK(WidgetUpdateVariableVisibility);
BENCHMARK(WidgetUpdateCommandVisibility);
