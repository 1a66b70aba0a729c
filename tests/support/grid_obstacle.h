// A body filed in the simulation's moving-body grid, as the placement test over the real world
// query meets one: the grid's constants (words of the image at their places, stood in for here),
// the grid's one cell block, and a box body of half-extent 0.4 around the origin under `id`.
#pragma once
#include "game/libcxx/cxx_new.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "runtime/core/guest_memory.h"

namespace grid_obstacle {
inline u32 put(CpuContext& ctx, u32 id) {
    entry::sim_grid_cell_offset.set(0.5f);
    entry::sim_grid_obb_cell_offset.set(0.5f);
    entry::sim_grid_size_limit.set(100.0f);
    entry::sim_shape_box_k.set(0.5f);
    const u32 grid = entry::sim_grid_dynamic;
    const u32 block = gcall<entry::cxx_operator_new>(ctx, 0x400u);
    wr32(grid + 124, block), wr32(grid + 128, block), wrf(grid + 136, 1.0f);
    const u32 b = gcall<entry::cxx_operator_new>(ctx, simbody::size), shape = gcall<entry::cxx_operator_new>(ctx, simshape::size);
    for (u32 off = 0; off < simbody::size; off += 4) wr32(b + off, 0);
    for (u32 i = 0; i < 3; ++i) wrf(b + simbody::rows + 20 * i, 1.0f);
    set(b, simbody::shape, shape);
    set(shape, simshape::extent_x, 0.4f), set(shape, simshape::extent_y, 0.4f), set(shape, simshape::extent_z, 0.4f);
    set(b, simbody::id, id);
    for (u32 i = 0; i < 3; ++i) wrf(b + simbody::bounds + 8 * i, -0.4f), wrf(b + simbody::bounds + 8 * i + 4, 0.4f);
    gcall<entry::sim_grid_insert_box>(ctx, grid, b, b + simbody::bounds, 0u, 1u);
    return b;
}
}  // namespace grid_obstacle
