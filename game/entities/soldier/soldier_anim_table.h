// The soldier's animation table (the answer of its slot +328): a row pointer per row from +4,
// each row an array of entry pointers, each entry an array of clip keys by variant. The counts
// come from definition files, so every index is checked against them before anything behind it
// is read; whatever is missing gives the "no animation" key.
#pragma once
#include "game/entities/soldier/soldier.h"

namespace soldier {
constexpr u32 ANIM_NONE = 3507;  // the key no clip carries

// The key of variant 0 of (row, column) in `table`, ANIM_NONE where the table lacks it.
inline u32 anim_table_key(u32 table, u32 row, u32 column) {
    if (row >= get(table, anim_table::row_count)) return ANIM_NONE;
    const u32 columns = rd32(table + anim_table::rows + 4 * row);
    if (columns == 0 || column >= get(table, anim_table::entry_count)) return ANIM_NONE;
    const u32 variants = rd32(columns + 4 * column);
    if (variants == 0 || get(table, anim_table::in_use) == 0) return ANIM_NONE;
    const u32 key = rd32(variants);
    return key != 0 ? key : ANIM_NONE;
}
}  // namespace soldier
