// Reading another player's render view: the weapon code makes that view current for a moment and
// puts the previous one back afterwards, on the same words the render device keeps.
#pragma once
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace weapon_view {
constexpr u32 RECORD_SIZE = 284;
constexpr u32 POSITION = 0;     // three floats
constexpr u32 ORIENTATION = 12; // nine floats, by rows
// Makes view `i` current; an index past the views, or the current one, changes nothing (so the
// same call puts a remembered view back).
inline void select(u32 i) {
    if (i >= entry::view_count.get() || i == entry::view_index.get()) return;
    entry::view_current.set(entry::view_records + RECORD_SIZE * i);
    entry::view_select_bit.set((u8)(1u << (i & 31)));
    entry::view_dirty.set(1);
    entry::view_index.set(i);
}
}  // namespace weapon_view
