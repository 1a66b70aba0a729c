// The level's height grid: one float per square cell over the ground plane (x and z), sampled by
// the gameplay code under a position. The game flow makes it empty at game start, the level
// loader fills it, world setup empties it and the end of the game frees its cells. A position
// off the grid (or one that is not a number) takes the nearest edge cell.
#include "game/gameplay/entries.h"
#include "game/gameplay/height_grid.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace grid = height_grid;

u32 g() { return entry::height_grid; }

void init() {
    for (u32 i = 0; i < grid::HEADER_COUNT; ++i) wr32(g() + 4 * i, 0);
    set(g(), grid::cell_size, entry::height_grid_default_cell.get());
    set(g(), grid::origin_x, 0.0f);
    set(g(), grid::origin_z, 0.0f);
    set(g(), grid::columns, 0u);
    set(g(), grid::rows, 0u);
    set(g(), grid::count, 0u);
    set(g(), grid::cells, 0u);
}

void release(CpuContext& ctx) {
    if (const u32 cells = get(g(), grid::cells)) gcall<entry::cxx_operator_delete_array>(ctx, cells);
    set(g(), grid::cells, 0u);
}

i32 clamp_index(i32 v, u32 n) {
    const i32 last = (i32)n - 1;
    if (v < 0) v = 0;
    return v > last ? last : v;
}

// The clamped column and row of the cell under (x, z).
void cell_of(float x, float z, i32& column, i32& row) {
    const float inv = entry::height_grid_unit.get() / get(g(), grid::cell_size);
    column = clamp_index(f32_to_i32((x - get(g(), grid::origin_x)) * inv), get(g(), grid::columns));
    row = clamp_index(f32_to_i32((z - get(g(), grid::origin_z)) * inv), get(g(), grid::rows));
}
}  // namespace

// Game start: an empty grid.
GUEST_FUNCTION(flow_support_start, 0x08B545E8) { init(); }
// End of the game: the cells go; the rest is kept.
GUEST_FUNCTION(flow_support_stop, 0x08B54650) { release(ctx); }
// Emptied again when the world is set up and before the next level's grid comes in.
GUEST_FUNCTION(flow_support_reset, 0x08B54690) {
    release(ctx);
    init();
}

// a0 position (x, y, z), a1 column out, a2 row out.
GUEST_FUNCTION_ENTRY_UNKNOWN(height_grid_cell_coords) {
    const u32 p = ctx.a0();
    i32 column = 0, row = 0;
    cell_of(rdf(p), rdf(p + 8), column, row);
    wr32(ctx.a1(), (u32)column);
    wr32(ctx.a2(), (u32)row);
}

// a0 position: f0 the value of the cell under it, 0 without cells.
GUEST_FUNCTION(grid_cell_get, 0x08B546B4) {
    const u32 p = ctx.a0(), cells = get(g(), grid::cells);
    float value = 0.0f;
    if (cells != 0 && get(g(), grid::count) != 0) {
        GuestFrame cell(ctx, 8);
        gcall<entry::height_grid_cell_coords>(ctx, p, cell.at(0), cell.at(4));
        const u32 column = rd32(cell.at(0)), row = rd32(cell.at(4));
        value = rdf(cells + 4 * (column + row * get(g(), grid::columns)));
    }
    ctx.setf(0, value);
}
