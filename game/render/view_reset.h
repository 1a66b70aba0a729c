// The frame draws start from the first view record: a second view left selected from the last
// frame is put back.
#pragma once
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

inline void render_views_first_again() {
    if (entry::view_count.get() == 0 || entry::view_index.get() == 0) return;
    entry::view_current.set(entry::view_records);
    entry::view_dirty.set(1);
    entry::view_index.set(0);
    entry::view_select_bit.set(1);
}
