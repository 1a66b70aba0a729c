// The UI core's view of its entry array: the entry being processed and the pages of the object
// table as the frame step and the drawing walk them.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/platform/entries.h"
#include "game/ui/objects/ui_objects.h"

namespace ui_module {
// The current UI entry's record; 0 without entries, or when the current index runs past them.
inline u32 current_entry() {
    const u32 first = entry::ui_entries.get(), i = entry::ui_entry_index.get();
    if (first == 0 || i >= entry::ui_entry_count.get()) return 0;
    return first + ui_entry::size * i;
}
// The page in table slot i (any slot below the table's capacity), 0 for an empty one.
inline u32 page_at(u32 i) { return i < ui_objects::CAPACITY ? rd32(entry::ui_object_table + 4u * i) : 0u; }
// Slot i is below the table's count and its page is shown in its entry.
inline bool page_open(u32 i) {
    return i < entry::ui_object_count.get() && (rd8(entry::ui_object_flags + i) & ui_objects::UOF_VISIBLE) != 0;
}
// The page is opening or closing.
inline bool page_moving(u32 p) { return (get(p, ui_object::ui_state) & (ui_object::OPENING | ui_object::CLOSING)) != 0; }
// The entry index the page belongs to, from its own table.
inline u32 page_entry(CpuContext& ctx, u32 p) {
    return ui_widgets::call_at_slot(ctx, p, entry::ui_object_entry_index_slot.get());
}
}  // namespace ui_module
