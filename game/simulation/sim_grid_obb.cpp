// Does any body filed in one of the broad-phase grids overlap an oriented box? The grid cells
// under the box's world bounds are visited and each body filed there is tested exactly against
// the box (the turned-box test of game/math/obb_overlap.h).
#include <cmath>
#include "game/math/entries.h"
#include "game/simulation/sim_grid_walk.h"
#include "game/simulation/sim_mover.h"

namespace {
using namespace simbody;

// The body's oriented box on the guest stack: shape half extents (zeros without a shape, the
// fourth word left as it was), centre of mass and rotation rows.
void body_obb(u32 at, u32 body) {
    const u32 s = get(body, shape);
    vec3_put(at + simobb::half, s != 0 ? Vec3{get(s, simshape::extent_x), get(s, simshape::extent_y),
                                              get(s, simshape::extent_z)}
                                       : Vec3{0.0f, 0.0f, 0.0f});
    for (u32 o = 0; o < 16; o += 4) wr32(at + simobb::centre + o, rd32(body + centre + o));
    for (u32 o = 0; o < 48; o += 4) wr32(at + simobb::axes + o, rd32(body + rows + o));
}
// One filed node's body against the box: skipped when it is the ignored one or disabled.
bool node_hits(CpuContext& ctx, u32 node, u32 box, i32 ignored) {
    const u32 b = get(node, simgrid::node::body);
    if (get(b, id) == ignored || has(b, DISABLED)) return false;
    VecFrame f(ctx, simobb::size);
    body_obb(f.at(0), b);
    return gcall<entry::vfpu_geom_routine_b>(ctx, f.at(0), box) != 0;
}
}  // namespace

// a0 grid, a1 cell key, a2 box, a3 ignored body id; v0 = 1 at the first body filed under the
// key that overlaps the box.
GUEST_FUNCTION(sim_grid_cell_obb_test, 0x08BBB9F8) {
    const u32 grid = ctx.a0(), key = ctx.a1(), box = ctx.a2();
    const i32 ignored = (i32)ctx.a3();
    ctx.v0() = simgrid::any_node(simgrid::bucket_head(grid, key), "sim grid bucket", [&](u32 n) {
        return get(n, simgrid::node::key) == key && node_hits(ctx, n, box, ignored);
    }) ? 1u : 0u;
}

// a0 grid, a1 box, a2 ignored body id; v0 = 1 as soon as some filed body meets the box.
GUEST_FUNCTION(sim_grid_obb_query, 0x08BBB0D0) {
    const u32 grid = ctx.a0(), box = ctx.a1(), ignored = ctx.a2();
    const SimObb q = sim_obb_at(box);
    const float inv = get(grid, simgrid::inv_cell), off = entry::sim_grid_obb_cell_offset.get();
    simgrid::CellRange r;
    for (u32 j = 0; j < 3; ++j) {
        const float ext = std::fabs(q.axis[0][j]) * q.half.x + std::fabs(q.axis[1][j]) * q.half.y +
                          std::fabs(q.axis[2][j]) * q.half.z;
        r.lo[j] = simgrid::cell_of(q.centre[j] - ext, inv, off);
        r.hi[j] = simgrid::cell_of(q.centre[j] + ext, inv, off);
    }
    const u64 cells = r.cells();
    bool hit;
    if (cells > simgrid::CELL_WALK_LIMIT) {
        simgrid::note_wide_query("sim_grid_obb_query", cells);
        hit = false;
        for (u32 k = 0; k < simgrid::BUCKETS && !hit; ++k)
            hit = simgrid::any_node(grid + 4 * k, "sim grid bucket",
                                    [&](u32 n) { return node_hits(ctx, n, box, (i32)ignored); });
    } else {
        hit = r.any_cell([&](u32 key) { return gcall<entry::sim_grid_cell_obb_test>(ctx, grid, key, box, ignored) != 0; });
    }
    ctx.v0() = hit ? 1u : 0u;
}

// a0 box, a1 ignored body id: the moving-body grid as the last step filed it.
GUEST_FUNCTION(sim_grid_dynamic_obb_query, 0x088E7024) {
    ctx.v0() = gcall<entry::sim_grid_obb_query>(ctx, u32{entry::sim_grid_dynamic}, ctx.a0(), ctx.a1());
}
GUEST_FUNCTION(sim_query_moving_bodies, 0x088E59B8) {
    ctx.v0() = gcall<entry::sim_grid_dynamic_obb_query>(ctx, ctx.a0(), ctx.a1());
}
// a0 box, a1 ignored body id: the static grid, filed again first when statics changed.
GUEST_FUNCTION(sim_grid_static_obb_query, 0x088E6FE0) {
    const u32 box = ctx.a0(), ignored = ctx.a1();
    gcall<entry::sim_grid_static_refresh>(ctx);
    ctx.v0() = gcall<entry::sim_grid_obb_query>(ctx, u32{entry::sim_grid_static}, box, ignored);
}
GUEST_FUNCTION(sim_query_static_bodies, 0x088E599C) {
    ctx.v0() = gcall<entry::sim_grid_static_obb_query>(ctx, ctx.a0(), ctx.a1());
}
