// Test support for widget layout and movement: the places the test's image gives the operations
// layout and movement reach through a widget's table, the base operations put there, and the
// image's anchor numbers set to plain values (the other layout constants are ours, put in place by
// the start-up).
#pragma once
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_layout.h"
#include "tests/support/image_table.h"

namespace widget_layout_test {
constexpr u32 CHILD_SCALE_SLOT = 0xC0, SCALE_TOLD_SLOT = 0xC4, ANCHORS_TOLD_SLOT = 0xC8, LINKED_COUNT_SLOT = 0xCC,
              LINKED_AT_SLOT = 0xD0, MOVE_BY_SLOT = 0xD4, CONTENT_OFFSET_SLOT = 0xD8;
// The test image's anchor numbers: an order other than the one the placements are listed in, so
// that a placement picked by position instead of through the image's numbers shows.
constexpr u32 ANCHOR_FULL = 0, ANCHOR_SCALED = 1, ANCHOR_FIXED = 2, ANCHOR_CROSS = 3, ANCHOR_FRACTION = 4;

inline void layout_constants_put() {
    entry::widget_anchor_fixed.set(ANCHOR_FIXED);
    entry::widget_anchor_fraction.set(ANCHOR_FRACTION);
    entry::widget_anchor_full.set(ANCHOR_FULL);
    entry::widget_anchor_scaled.set(ANCHOR_SCALED);
    entry::widget_anchor_cross_scaled.set(ANCHOR_CROSS);
    entry::widget_child_scale_slot.set(CHILD_SCALE_SLOT);
    entry::widget_content_offset_slot.set(CONTENT_OFFSET_SLOT);
    entry::widget_linked_count_slot.set(LINKED_COUNT_SLOT);
    entry::widget_linked_at_slot.set(LINKED_AT_SLOT);
    entry::widget_move_by_slot.set(MOVE_BY_SLOT);
    entry::widget_scale_flags_changed_slot.set(SCALE_TOLD_SLOT);
    entry::widget_anchors_changed_slot.set(ANCHORS_TOLD_SLOT);
}
// The base's layout and movement operations in a class table of the test's image.
inline void layout_ops_put(u32 table) {
    image_table_put(table + CHILD_SCALE_SLOT, {guest_entry_address(entry::widget_child_scale)});
    image_table_put(table + LINKED_COUNT_SLOT, {guest_entry_address(entry::widget_linked_count), guest_entry_address(entry::widget_linked_at),
                                                guest_entry_address(entry::widget_move_by),
                                                guest_entry_address(entry::widget_content_offset)});
}
}  // namespace widget_layout_test
