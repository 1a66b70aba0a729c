// The level's height grid record: six values kept with the grid, the cell edge and the origin,
// the columns and rows, and the cell array (one float a cell, row after row).
#pragma once
#include "game/toolkit/toolkit.h"

namespace height_grid {
constexpr u32 HEADER_WORDS = 0;  // six words kept with the grid
constexpr u32 HEADER_COUNT = 6;
constexpr Field<float, 24> cell_size;
constexpr Field<float, 28> origin_x;
constexpr Field<float, 32> origin_z;
constexpr Field<u32, 36> columns;
constexpr Field<u32, 40> rows;
constexpr Field<u32, 44> count;
constexpr Field<u32, 48> cells;
constexpr u32 size = 52;
static_assert(fields_fit(size, cell_size, origin_x, origin_z, columns, rows, count, cells));
}  // namespace height_grid
