// A UI object's control search by id over a menu of 8 panels with 16 controls each, looking up
// the last control of the last panel: with the focus cache taking the control on the first
// search, and with the cache locked, so every search walks the tree. The search, the cache, the
// tree walk and the child accessors are the built ones. ns per search.
//   ondrel_bench --benchmark_filter=UiObjectFindControl
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 TABLE = 0x09800000u;  // the image's Widget table, in a bench area
constexpr u32 PANELS = 8, CONTROLS = 16;
constexpr u32 PANEL_TYPE = 1001, CONTROL_TYPE = 2001;

u32 widget(CpuContext& ctx, u32 type, u32 id) {
    const u32 w = gcall<entry::cxx_operator_new>(ctx, 256u);
    guest_fill(w, 0, 256);
    gcall<entry::widget_base_init>(ctx, w);
    set(w, widget::type_id, type);
    set(w, widget::id, id);
    return w;
}
void children(CpuContext& ctx, u32 w, const u32* kids, u32 n) {
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
    for (u32 i = 0; i < n; ++i) {
        wr32(arr + 4 * i, kids[i]);
        set(kids[i], widget::parent, w);
    }
    set(w, widget::children, arr);
    set(w, widget::child_count, (u16)n);
    set(w, widget::child_capacity, (u16)n);
}

// The object and its tree; false without memory.
bool ready(CpuContext& ctx, u32& object) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    image_table_put(TABLE, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free)});
    image_table_put(TABLE + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
    entry::widget_vtable.set(TABLE);
    entry::widget_colour_unit.set(1.0f / 255.0f);
    object = widget(ctx, 1, 1);
    u32 panels[PANELS];
    for (u32 p = 0; p < PANELS; ++p) {
        u32 kids[CONTROLS];
        for (u32 c = 0; c < CONTROLS; ++c) kids[c] = widget(ctx, CONTROL_TYPE, 100 + p * CONTROLS + c);
        panels[p] = widget(ctx, PANEL_TYPE, 10 + p);
        children(ctx, panels[p], kids, CONTROLS);
    }
    children(ctx, object, panels, PANELS);
    return true;
}

void run(benchmark::State& state, bool cached) {
    bench::GuestScope scope;
    CpuContext ctx;
    u32 object = 0;
    if (!ready(ctx, object)) {
        state.SkipWithError("no guest memory");
        return;
    }
    set(u32{entry::ui_focus_cache}, focus_cache::locked, u8(cached ? 0 : 1));
    const u32 id = 100 + PANELS * CONTROLS - 1;
    for (auto _ : state) benchmark::DoNotOptimize(gcall<entry::ui_object_find_control>(ctx, object, id));
    const u32 found = gcall<entry::ui_object_find_control>(ctx, object, id);
    if (found == 0 || get(found, widget::id) != id) return state.SkipWithError("the control should be found");
    if (get(u32{entry::ui_focus_cache}, focus_cache::count) != (cached ? 1u : 0u))
        return state.SkipWithError("the cache should hold the control only when it is open");
    state.SetItemsProcessed(state.iterations());
}

void UiObjectFindControlCached(benchmark::State& state) { run(state, true); }
void UiObjectFindControlUncached(benchmark::State& state) { run(state, false); }
}  // namespace

BENCHMARK(UiObjectFindControlCached);
BENCHMARK(UiObjectFindControlUncached);
