// A simulation world for tests of code that looks for room to put an entity: the two broad-phase
// grids, the proxy pools and the (empty) static world mesh as their statics build them, static
// boxes that block the spots a test chooses, and a body handle with a box shape for the entity,
// so that the real shape query answers whether the entity fits where it is tried. The level's
// navigation nodes can be laid out too, for searches that start from the nearest node.
#pragma once
#include <vector>
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace blocking_world {
// The image floats the grids and the shape query read (their values are not known: these are
// the test's, chosen so that one cell is one unit and the query's box is the shape's own).
inline void constants() {
    entry::sim_grid_inv_cell_start.set(1.0f);
    entry::sim_grid_static_cell_scale.set(1.0f);
    entry::sim_grid_dynamic_cell_scale.set(1.0f);
    entry::sim_grid_cell_offset.set(0.5f);
    entry::sim_grid_query_cell_offset.set(0.5f);
    entry::sim_grid_obb_cell_offset.set(0.5f);
    entry::sim_grid_size_limit.set(1.0e6f);
    entry::sim_shape_box_k.set(0.5f);
    entry::sim_proxy_reset_min.set(1.0e30f);
    entry::sim_proxy_reset_max.set(-1.0e30f);
}

// The statics of the grids, the proxy pools and the world mesh, as the start-up runs them; no
// body anywhere yet.
inline void start(CpuContext& ctx) {
    constants();
    gcall<entry::sim_static_init_grids_ctor>(ctx);
    gcall<entry::sim_static_init_proxy_pools_ctor>(ctx);
    gcall<entry::sim_static_init_world_mesh_ctor>(ctx);
    entry::sim_moving_bodies.set(0);
    entry::sim_static_bodies.set(0);
    entry::sim_kinematic_bodies.set(0);
    entry::sim_statics_dirty.set(1);
}

// The bytes a static box takes from its address (the body, then its shape record).
constexpr u32 BOX_SHAPE_AT = simbody::size, BOX_BYTES = BOX_SHAPE_AT + 48;

// A static body at `at`, an axis-aligned box from `lo` to `hi`, put on the static list: the next
// static query files it in the static grid.
inline void static_box(u32 at, i32 body_id, Vec3 lo, Vec3 hi) {
    using namespace simbody;
    const u32 s = at + BOX_SHAPE_AT;
    guest_fill(at, 0, BOX_BYTES);
    const Vec3 c{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    for (u32 i = 0; i < 3; ++i) wrf(at + rows + 20 * i, 1.0f);
    vec3_put(at + centre, c);
    vec3_put(at + origin, c);
    set(at, shape, s);
    set(s, simshape::extent_x, (hi.x - lo.x) * 0.5f);
    set(s, simshape::extent_y, (hi.y - lo.y) * 0.5f);
    set(s, simshape::extent_z, (hi.z - lo.z) * 0.5f);
    set(at, flags, bit(STATIC));
    set(at, id, body_id);
    set(at, ignored_id, -1);
    set(at, category_mask, ~0u);
    set(at, accept_mask, ~0u);
    box_put(at + bounds, MinMaxBox{{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}});
    sim_body_list_push_front(entry::sim_static_bodies.addr, at);
    entry::sim_statics_dirty.set(1);
}
// Every static box taken off the list again (their memory is the test's).
inline void clear_static_boxes() {
    entry::sim_static_bodies.set(0);
    entry::sim_statics_dirty.set(1);
}

// The bytes an entity's body handle takes from its address (the handle, then its shape source).
constexpr u32 HANDLE_SOURCE_AT = 0x50, HANDLE_BYTES = HANDLE_SOURCE_AT + 28;

// A body handle at `at` whose shape source is a cube of half extent `half` about the entity's
// position, for the body `body_id` (which the query passes over).
inline u32 entity_handle(u32 at, i32 body_id, float half) {
    guest_fill(at, 0, HANDLE_BYTES);
    const u32 source = at + HANDLE_SOURCE_AT;
    set(at, simhandle::body_id, body_id);
    set(at, simhandle::shape_source, source);
    const float b[6] = {-half, half, -half, half, -half, half};
    for (u32 i = 0; i < 6; ++i) wrf(source + 4 + 4 * i, b[i]);
    return at;
}
// The level's navigation graph as its loader leaves it, without a node tree (so the nearest node
// is found by the scan over every node): the nodes at `at`, each of size `size`, linked in a
// ring (a lone node to itself) from the link block after them.
inline void nav_nodes(CpuContext& ctx, u32 at, const std::vector<Vec3>& points, u16 size = 2) {
    entry::nearest_scan_start.set(1.0e30f);
    entry::nearest_scan_scale.set(0.5f);
    const u32 g = entry::node_graph_singleton;
    gcall<entry::node_graph_static_init_ctor>(ctx);
    const u32 n = (u32)points.size();
    const u32 links = at + graph_node::size * n;
    for (u32 i = 0; i < n; ++i) {
        const u32 a = at + graph_node::size * i, l = links + graph_link::size * i;
        guest_fill(a, 0, graph_node::size);
        set(a, graph_node::x, points[i].x);
        set(a, graph_node::y, points[i].y);
        set(a, graph_node::z, points[i].z);
        set(a, graph_node::links, l);
        set(a, graph_node::link_count, u8{1});
        set(a, graph_node::node_size, size);
        guest_fill(l, 0, graph_link::size);
        set(l, graph_link::target, (u16)((i + 1) % n));
        set(l, graph_link::length, u16{1});
    }
    set(g, node_graph::node_count, (u16)n);
    set(g, node_graph::nodes, at);
    set(g, node_graph::tree, 0u);
}
}  // namespace blocking_world
