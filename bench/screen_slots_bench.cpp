// The screen slots' frame: four open slot widgets whose conditions are guest routines reached
// through their addresses, asked, stepped and drawn once per frame. The widgets' own operations
// and the conditions are answered on the host.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/frontend_state.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 WIDGETS = 0x09400000u, SPAN = 0x140, SLOT_CLASS = 0x09380000u;
constexpr u32 FN_DRAW = 0x08901E00u, FN_PREPARE = 0x08901E10u, FN_UPDATE = 0x08901E20u, FN_BOUNDS_GET = 0x08901E30u,
              FN_BOUNDS_SET = 0x08901E40u, FN_HANDLE = 0x08901E50u, FN_ENTRY = 0x08901E60u, FN_CONDITION = 0x08901E70u;
constexpr u32 HANDLE_SLOT = 0x98, ENTRY_SLOT = 0xA0;
constexpr u32 SLOTS = 4;
u32 g_calls = 0;

void counted(CpuContext&, u32) { ++g_calls; }
void answer_zero(CpuContext& c, u32) { c.v0() = 0; }
void answer_one(CpuContext& c, u32) { c.v0() = 1; }
// Answers with an address inside the widget itself, so the caller works on that widget's own
// bounds field.
void bounds_get(CpuContext& c, u32) { c.v0() = c.a0() + widget::bounds; }

// Four popup widgets in the object table, a definition per widget, the slots rebuilt and opened
// by a first frame.
bool slots_open(CpuContext& ctx) {
    bench::install_game_table({{FN_DRAW, counted}, {FN_PREPARE, bench::nothing}, {FN_UPDATE, counted}, {FN_BOUNDS_GET, bounds_get},
                               {FN_BOUNDS_SET, bench::nothing}, {FN_HANDLE, answer_zero}, {FN_ENTRY, answer_zero},
                               {FN_CONDITION, answer_one}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    image_table_put(SLOT_CLASS + 0x08, {FN_DRAW, FN_PREPARE, FN_UPDATE});
    image_table_put(SLOT_CLASS + 0x24, {FN_BOUNDS_GET});
    image_table_put(SLOT_CLASS + 0x30, {FN_BOUNDS_SET});
    image_table_put(SLOT_CLASS + HANDLE_SLOT, {FN_HANDLE});
    image_table_put(SLOT_CLASS + ENTRY_SLOT, {FN_ENTRY});
    // The same two constants place FN_HANDLE and FN_ENTRY in the class table above, so table and
    // variables stay in step if an offset changes.
    entry::widget_handle_event_slot.set(HANDLE_SLOT);
    entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
    entry::game_delta.set(1.0f / 60.0f);
    gcall<entry::ui_entries_create>(ctx);
    gcall<entry::ui_event_queue_init>(ctx);
    // Three words per definition: the widget's key, a word left zero, and the condition's address.
    // The array has room for one more record than there are slots, and that last one stays all
    // zero.
    u32 defs[3 * (SLOTS + 1)] = {};
    for (u32 i = 0; i < SLOTS; ++i) {
        // SPAN must not be smaller than ui_object::size, or clearing one widget would wipe the end
        // of the one registered before it.
        const u32 w = WIDGETS + SPAN * i;
        guest_fill(w, 0, ui_object::size);
        set(w, widget::vtable, SLOT_CLASS);
        set(w, widget::type_id, 1u);
        set(w, widget::key, 0x2000u + i);
        set(w, widget::id, 1u + i);
        set(w, ui_object::ui_flags, 7u | ui_object::UOB_POPUP);
        if (gcall<entry::ui_object_register>(ctx, w) != 1) return false;
        defs[3 * i] = 0x2000u + i;
        defs[3 * i + 2] = FN_CONDITION;
    }
    image_table_put(entry::screen_slot_defs, defs, 3 * (SLOTS + 1));
    gcall<entry::screen_slots_rebuild>(ctx);
    // This opening frame runs before the timed loop, so the cost of opening the slots is not
    // measured.
    gcall<entry::screen_slots_update>(ctx);
    for (u32 i = 0; i < SLOTS; ++i)
        if (get(screen_slot::at(i), screen_slot::open) == 0) return false;
    return true;
}

void BM_ScreenSlotsUpdateAndDraw(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    if (!slots_open(ctx)) return st.SkipWithError("the slots did not open");
    // Drops the calls made while the slots were opening; from here 1000 frames must give exactly
    // 8000.
    g_calls = 0;
    for (auto _ : st) {
        gcall<entry::screen_slots_update>(ctx);
        gcall<entry::screen_slots_draw>(ctx);
    }
    // Each frame: an update and a draw per slot.
    if (g_calls != st.iterations() * 2 * SLOTS) st.SkipWithError("a slot was missed");
    // Rate and invert together give elapsed seconds divided by (frames * 1e-6): 1000 frames in
    // 0.002 s show as 2.
    st.counters["us_per_frame"] = benchmark::Counter(static_cast<double>(st.iterations()) * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScreenSlotsUpdateAndDraw);
}  // namespace
