// The clip table a soldier's class gives its components: rows of pointers to clip words, picked by
// the entity's row and a column the component chooses.
#pragma once
#include "game/toolkit/toolkit.h"

namespace cliptable {
constexpr u32 ROWS = 4;                 // row r's pointer at +4 + 4r
constexpr Field<u32, 56> row_count;
constexpr Field<u32, 60> column_count;
constexpr Field<u32, 64> has_clips;
constexpr u32 FALLBACK = 0xDB3;          // the clip taken when the table gives none
constexpr VOff TABLE = 328_vb, ROW = 376_vb;  // the entity's slots

// The clip at (row, column) of `table`, or the fallback where the table has no such cell or word.
inline u32 pick(u32 table, u32 row, u32 column) {
    if (table == 0 || row >= get(table, row_count) || column >= get(table, column_count)) return FALLBACK;
    const u32 cells = rd32(table + ROWS + 4 * row);
    if (cells == 0 || get(table, has_clips) == 0) return FALLBACK;
    const u32 cell = rd32(cells + 4 * column);
    const u32 clip = cell == 0 ? 0u : rd32(cell);
    return clip != 0 ? clip : FALLBACK;
}
}  // namespace cliptable
