// Test support for the list controls shared by their tests and benchmark: where the test's image
// keeps the widget operations a list, its rows and the widgets a row copies reach through their
// tables, and the base operations put there.
#pragma once
#include "game/ui/controls/list/ui_list.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/controls/list/entries.h"
#include "tests/support/image_table.h"

namespace list_image {
constexpr u32 SET_RECT_SLOT = 0x2C, TICK_SLOT = 0x54, SET_NAME_SLOT = 0x58, ADD_CHILD_SLOT = 0x5C, COPY_SLOT = 0x60,
              REMOVE_CHILD_SLOT = 0x64, EXTRA_GET_SLOT = 0x84, EXTRA_SET_SLOT = 0x88, SELECTABLE_RESET_SLOT = 0x100;
// The Widget's operations in a class table: bounds, children, naming, the rectangle and child
// removal, with the image's per-frame hook and draw-mode pair (routines not built) at `tick`,
// `extra_get` and `extra_set`.
inline void widget_ops_put(u32 table, u32 tick, u32 extra_get, u32 extra_set) {
    const auto a = [](const GuestEntry& e) { return guest_entry_address(e); };
    image_table_put(table + 0x24, {a(entry::widget_bounds_ptr)});
    image_table_put(table + 0x30, {a(entry::widget_set_bounds_scaled)});
    image_table_put(table + 0x78, {a(entry::widget_child_count), a(entry::widget_child_at)});
    image_table_put(table + TICK_SLOT, {tick, a(entry::widget_name_set), a(entry::widget_child_add)});
    image_table_put(table + EXTRA_GET_SLOT, {extra_get, extra_set});
    image_table_put(table + SET_RECT_SLOT, {a(entry::widget_layout_rect_set)});
    image_table_put(table + REMOVE_CHILD_SLOT, {a(entry::widget_child_remove)});
}
// The places of those operations, as the image's constants.
inline void slots_put() {
    entry::widget_tick_slot.set(TICK_SLOT);
    entry::widget_set_name_slot.set(SET_NAME_SLOT);
    entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
    entry::widget_extra_get_slot.set(EXTRA_GET_SLOT);
    entry::widget_extra_set_slot.set(EXTRA_SET_SLOT);
    entry::widget_set_rect_slot.set(SET_RECT_SLOT);
    entry::widget_copy_from_slot.set(COPY_SLOT);
    entry::widget_child_remove_slot.set(REMOVE_CHILD_SLOT);
    entry::ui_list_selectable_reset_slot.set(SELECTABLE_RESET_SLOT);
}
}  // namespace list_image
