// The level's height grid as the level loader leaves it, for tests whose code samples the ground
// under a position through the real sampler (grid_cell_get). The grid's start (flow_support_start)
// runs once per test through height_grid_open; each put empties the grid the way the loader does
// before a new one (flow_support_reset, which gives the old cells back to the game heap) and then
// fills the six words and a cell array taken from the game heap. The fixture runs use_real_heap.
#pragma once
#include <vector>
#include "game/gameplay/entries.h"
#include "game/gameplay/height_grid.h"
#include "game/libcxx/entries.h"
#include "game/toolkit/toolkit.h"

namespace height_grid_put {
// The game start's empty grid. The sampler's unit is a constant of the image whose value is not
// known: the tests take 1, so a cell's edge is its size in world units.
inline void open(CpuContext& ctx) {
    entry::height_grid_unit.set(1.0f);
    gcall<entry::flow_support_start>(ctx);
}

// `columns` x `rows` cells of edge `cell` from (x0, z0); values row after row.
inline void put(CpuContext& ctx, float cell, float x0, float z0, u32 columns, u32 rows, const std::vector<float>& values) {
    namespace grid = height_grid;
    const u32 g = entry::height_grid;
    gcall<entry::flow_support_reset>(ctx);
    set(g, grid::cell_size, cell);
    set(g, grid::origin_x, x0);
    set(g, grid::origin_z, z0);
    set(g, grid::columns, columns);
    set(g, grid::rows, rows);
    set(g, grid::count, (u32)values.size());
    const u32 cells = gcall<entry::cxx_operator_new_array>(ctx, u32(4 * values.size()));
    for (u32 i = 0; i < values.size(); ++i) wrf(cells + 4 * i, values[i]);
    set(g, grid::cells, cells);
}

// One cell under the whole level: every position samples `height`.
inline void level(CpuContext& ctx, float height) { put(ctx, 1.0f, 0.0f, 0.0f, 1, 1, {height}); }
}  // namespace height_grid_put
