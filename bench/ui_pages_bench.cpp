// The UI object table at its largest: 160 objects of 50 widgets each. A search by an id no widget
// has (every object and every widget tested), and the delivery of one event for every widget
// (each object's event operation a small host stand-in that takes it).
//   ondrel_bench --benchmark_filter=UiPages
#include <benchmark/benchmark.h>
#include <utility>
#include "bench/bench_guest.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 PAGES = ui_objects::CAPACITY, WIDGETS = 50;
constexpr u32 TABLE = 0x0A000000u, HANDLE = 0x0A010000u, HANDLE_SLOT = 0x98;
// Must lie outside both id ranges that build hands out, 1000 to 1159 for objects and 100000 to
// 107999 for widgets, or the miss search would end early on a hit.
constexpr u32 MISSING_ID = 0x7FFFFFF0u;

u64 g_handled = 0;
// Answers 1 in v0, which tells the caller the event was taken; the count lets the benchmark check
// delivery afterwards.
void handle(CpuContext& c, u32) {
    ++g_handled;
    c.v0() = 1;
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{HANDLE, handle}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    return true;
}

// The block is cleared before the base init, so fields the init leaves alone read as zero; type
// and id go in after it, so the init cannot overwrite them.
u32 widget_new(CpuContext& ctx, u32 bytes, u32 type, u32 id) {
    const u32 w = gcall<entry::cxx_operator_new>(ctx, bytes);
    guest_fill(w, 0, bytes);
    gcall<entry::widget_base_init>(ctx, w);
    set(w, widget::type_id, type);
    set(w, widget::id, id);
    return w;
}

// The objects, each with its widgets as direct children, registered in table order.
bool build(CpuContext& ctx) {
    guest_fill(TABLE, 0, 0x100);
    image_table_put(TABLE + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
    image_table_put(TABLE + HANDLE_SLOT, {HANDLE});
    entry::widget_vtable.set(TABLE);
    entry::widget_colour_unit.set(1.0f / 255.0f);
    entry::widget_handle_event_slot.set(HANDLE_SLOT);
    gcall<entry::ui_entries_create>(ctx);
    gcall<entry::ui_event_queue_init>(ctx);
    for (u32 p = 0; p < PAGES; ++p) {
        const u32 o = widget_new(ctx, ui_object::size, 1, 1000 + p);
        set(o, widget::key, 0x100 + p);
        // A plain array of 4-byte widget addresses, 200 bytes for 50 children, which becomes the
        // object's child list once it is filled.
        const u32 kids = gcall<entry::cxx_operator_new>(ctx, 4 * WIDGETS);
        for (u32 k = 0; k < WIDGETS; ++k) {
            // Ids run on across objects without overlap: object 159, child 49 gets 100000 + 7950 +
            // 49 = 107999.
            const u32 w = widget_new(ctx, 256, 5, 100000 + p * WIDGETS + k);
            set(w, widget::parent, o);
            wr32(kids + 4 * k, w);
        }
        set(o, widget::children, kids);
        set(o, widget::child_count, (u16)WIDGETS);
        set(o, widget::child_capacity, (u16)WIDGETS);
        if (gcall<entry::ui_object_register>(ctx, o) != 1) return false;
    }
    dispatch_route_built_calls(false);
    return true;
}

void BM_UiPagesFindByIdMiss(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx) || !build(ctx)) {
        state.SkipWithError("set-up");
        return;
    }
    u32 found = 0;
    for (auto _ : state) {
        // OR-ing the results means a hit in any single iteration still shows in the check after
        // the loop.
        found |= gcall<entry::ui_widget_find_by_id>(ctx, MISSING_ID);
        benchmark::DoNotOptimize(found);
    }
    if (found != 0) state.SkipWithError("an id nobody has was found");
    // One search counts as 160 * 51 = 8160 items, the extra one per object being the object
    // itself.
    state.SetItemsProcessed(state.iterations() * PAGES * (WIDGETS + 1));
}
BENCHMARK(BM_UiPagesFindByIdMiss);

void BM_UiPagesBroadcastEvent(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx) || !build(ctx)) {
        state.SkipWithError("set-up");
        return;
    }
    // The library may call this function several times while it settles on an iteration count, so
    // the global must restart at zero for the check below to hold.
    g_handled = 0;
    for (auto _ : state) {
        // Post and process stay paired inside the loop, so one event is handled per iteration and
        // the expected total is 160 times the iteration count.
        gcall<entry::ui_event_post_fields>(ctx, 0u, 0u, 4u, 0u, 0u);
        gcall<entry::ui_events_process>(ctx);
        benchmark::DoNotOptimize(std::as_const(g_handled));
    }
    if (g_handled != (u64)state.iterations() * PAGES) state.SkipWithError("an object missed the event");
    state.SetItemsProcessed(state.iterations() * PAGES);
}
BENCHMARK(BM_UiPagesBroadcastEvent);
}  // namespace
