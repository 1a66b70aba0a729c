// One screen slot for tests of code that steps, draws or refills the screen slots: the image's
// slot definition table with one row, and, when asked for, a popup widget of that row's key in
// the real UI object table. The row's condition and the widget class's routines are routines of
// the image, watched at addresses of the test: the condition answers `answer` and notes each
// question through `on_ask`, the widget's draw notes through `on_draw`. The real slot routines
// run over them, so the slot's own words show each refill (its key) and each opening.
#pragma once
#include <functional>
#include "game/frontend/entries.h"
#include "game/frontend/frontend_state.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "runtime/core/dispatch.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"

namespace screen_slot_probe {
constexpr u32 KEY = 0x5107A0B1u, WIDGET_ID = 77;
constexpr u32 WIDGET_TABLE = 0x09360000u;  // the image's Widget table, in a test area
constexpr u32 SLOT_CLASS = 0x09360200u;    // the image's table of the slot widget's class
// The image's routines of that class and the row's condition, at addresses of the test.
constexpr u32 DRAW = 0x08901F00u, PREPARE = 0x08901F10u, UPDATE = 0x08901F20u, BOUNDS_SET = 0x08901F40u,
              TICK = 0x08901F50u, HANDLE = 0x08901F60u, ENTRY_INDEX = 0x08901F70u, CONDITION = 0x08901F80u;
constexpr u32 TICK_SLOT = 0x90, HIDDEN_SLOT = 0x94, HANDLE_SLOT = 0x98, DURATION_SLOT = 0x9C, ENTRY_SLOT = 0xA0;

inline std::function<void()> g_on_ask, g_on_draw;
inline std::function<void(u32)> g_on_prepare;  // handed the object each opening prepares
inline u32 g_answer = 0;
inline u32 g_entry_of_object = 0;  // the UI entry every widget of the class answers it belongs to

// The class SLOT_CLASS of widgets that open and close: the built widget routines where its
// slots are known, routines of the test's image at test addresses for the rest (the draw notes
// through `g_on_draw`), and the image's constants an opening reads. `reg` places a double at a
// test address.
template <typename Reg>
void class_put(Reg reg) {
    g_on_prepare = {};
    g_entry_of_object = 0;
    image_table_put(WIDGET_TABLE, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free)});
    image_table_put(SLOT_CLASS, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free), DRAW,
                                 PREPARE, UPDATE});
    for (const u32 t : {WIDGET_TABLE, SLOT_CLASS}) {
        image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        image_table_put(t + TICK_SLOT, {TICK, guest_entry_address(entry::widget_set_hidden), HANDLE,
                                        guest_entry_address(entry::widget_transition_duration)});
    }
    image_table_put(SLOT_CLASS + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
    image_table_put(SLOT_CLASS + 0x30, {BOUNDS_SET});
    image_table_put(SLOT_CLASS + DURATION_SLOT, {guest_entry_address(entry::ui_object_transition_duration), ENTRY_INDEX});
    reg(DRAW, [](CpuContext&, u32) {
        if (g_on_draw) g_on_draw();
    });
    for (const u32 quiet : {UPDATE, BOUNDS_SET, TICK}) reg(quiet, [](CpuContext&, u32) {});
    reg(PREPARE, [](CpuContext& c, u32) {
        if (g_on_prepare) g_on_prepare(c.a0());
    });
    reg(HANDLE, [](CpuContext& c, u32) { c.v0() = 0; });
    reg(ENTRY_INDEX, [](CpuContext& c, u32) { c.v0() = g_entry_of_object; });
    entry::widget_vtable.set(WIDGET_TABLE);
    entry::widget_colour_unit.set(1.0f / 255.0f);
    entry::widget_tick_slot.set(TICK_SLOT);
    entry::widget_set_hidden_slot.set(HIDDEN_SLOT);
    entry::widget_handle_event_slot.set(HANDLE_SLOT);
    entry::widget_transition_duration_slot.set(DURATION_SLOT);
    entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
    entry::ui_object_duration_cap.set(2.0f);
    entry::ui_object_centre_factor.set(0.5f);
}

// The definition row (a slot that stays live in mode 5 too, and the key 0 that ends the table),
// the condition's watch, and with
// `widget` the slot widget (of the class above) itself, in the current UI object table (the UI
// entries and the event queue must be up).
template <typename Reg>
u32 put(CpuContext& ctx, Reg reg, bool widget, std::function<void()> on_ask,
        std::function<void()> on_draw = {}) {
    g_on_ask = std::move(on_ask);
    g_on_draw = std::move(on_draw);
    g_answer = 0;
    reg(CONDITION, [](CpuContext& c, u32) {
        if (g_on_ask) g_on_ask();
        c.v0() = g_answer;
    });
    image_table_put(entry::screen_slot_defs, {KEY, 1u, CONDITION, 0u, 0u, 0u});  // live in every mode
    if (!widget) return 0;
    class_put(reg);
    return ui_probe::loaded_object(ctx, SLOT_CLASS, KEY, WIDGET_ID, ui_probe::DEFAULT_FLAGS | ui_object::UOB_POPUP);
}

// The slot's words as the refill leaves them: its key, and whether it holds its widget open.
inline u32 key() { return get(screen_slot::at(0), screen_slot::key); }
inline bool open() { return get(screen_slot::at(0), screen_slot::open) != 0; }
}  // namespace screen_slot_probe
