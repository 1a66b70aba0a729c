// Nearest-node queries on the level's graph: for a point, the node with the closest sphere
// surface, looked up through the node tree (retrying with a wider box when allowed) or by a
// scan of all nodes; plus two inside-the-sphere checks for a single node.
//
// The inner labels of these routines are branch targets of their own code only.
#include <cmath>
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"

namespace {
constexpr u16 ANY_GROUP = 0xFFFCu;
constexpr u32 NONE = 0xFFFFFFFFu;  // -1: no node

Vec3 vec3_read(u32 a) { return vec3_at(a); }

float distance_squared(const Vec3& p, u32 node) {
    const float dx = p.x - get(node, graph_node::x), dy = p.y - get(node, graph_node::y), dz = p.z - get(node, graph_node::z);
    return dx * dx + dy * dy + dz * dz;
}
// Distance from p to the node's sphere surface; below 0 inside the sphere.
float node_metric(const Vec3& p, u32 node, float scale) {
    return std::sqrt(distance_squared(p, node)) - u32_to_f32(get(node, graph_node::node_size)) * scale;
}

// Widens a box (low/high pair per axis) until the point lies in it.
void box_take(float (&b)[6], const Vec3& p) {
    const float c[3] = {p.x, p.y, p.z};
    for (u32 k = 0; k < 3; ++k) {
        if (c[k] > b[2 * k + 1]) b[2 * k + 1] = c[k];
        if (c[k] < b[2 * k]) b[2 * k] = c[k];
    }
}

bool filtered_out(u32 node, u16 group_filter, bool skip_linkless) {
    if (skip_linkless && get(node, graph_node::link_count) == 0) return true;
    return group_filter != ANY_GROUP && get(node, graph_node::group) != group_filter;
}
}  // namespace

// a0 graph, a1 point, a2 metric in/out (0 = none), a3 group filter, t0 inside only, t1 skip
// nodes without links, t2 use the wider second box; v0 = the nearest node reported by the node
// tree, or -1.
GUEST_FUNCTION(graph_nearest_node_tree, 0x0881065C) {
    const u32 g = ctx.a0(), point = ctx.a1(), metric_out = ctx.a2();
    const u16 filter = (u16)ctx.a3();
    const u8 inside_only = (u8)ctx.t0(), skip_linkless = (u8)ctx.t1();
    const bool second = (ctx.t2() & 0xFFu) != 0;
    const u32 tree = get(g, node_graph::tree);
    if (tree == 0) {
        ctx.v0() = NONE;
        return;
    }
    const Vec3 p = vec3_read(point);
    Vec3 q1, q2;
    if (second) {
        q1 = Vec3{p.x - entry::nearest_box_604.get(), p.y - entry::nearest_box_608.get(), p.z - entry::nearest_box_604.get()};
        q2 = Vec3{q1.x + entry::nearest_box_60c.get(), q1.y + entry::nearest_box_610.get(), q1.z + entry::nearest_box_60c.get()};
    } else {
        q1 = Vec3{p.x - entry::nearest_box_614.get(), p.y - entry::nearest_box_618.get(), p.z - entry::nearest_box_614.get()};
        q2 = Vec3{q1.x + entry::nearest_box_618.get(), q1.y + entry::nearest_box_608.get(), q1.z + entry::nearest_box_618.get()};
    }
    const float lo = entry::nearest_tree_start.get(), hi = entry::nearest_box_empty_max.get();
    float box[6] = {lo, hi, lo, hi, lo, hi};
    box_take(box, p);
    box_take(box, q1);
    box_take(box, q2);

    entry::nearest_query_point.set(point);
    entry::nearest_best_metric.set(metric_out != 0 ? rdf(metric_out) : entry::nearest_tree_start.get());
    entry::nearest_group_filter.set(filter);
    entry::nearest_inside_only.set(inside_only);
    entry::nearest_skip_linkless.set(skip_linkless);
    entry::nearest_best_index.set(-1);
    entry::nearest_graph.set(g);
    {
        GuestFrame frame(ctx, sizeof box);
        for (u32 i = 0; i < 6; ++i) wrf(frame.at(4 * i), box[i]);
        gcall<entry::bbox_tree_query>(ctx, tree, frame.at(0), entry::graph_nearest_node_cb);
    }
    entry::nearest_graph.set(0);
    if (metric_out != 0) wrf(metric_out, entry::nearest_best_metric.get());
    ctx.v0() = (u32)entry::nearest_best_index.get();
}

// a0 = item id from the node tree: keeps the node when it passes the query's filters and is
// nearer than the best so far; v0 = 1 to go on, 0 when no query runs. An id beyond the node
// count (damaged level data) is passed over.
GUEST_FUNCTION(graph_nearest_node_cb, 0x088100F8) {
    const u32 g = entry::nearest_graph.get();
    if (g == 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = 1;
    const u32 item = ctx.a0() & 0xFFFFu;
    if (item >= get(g, node_graph::node_count)) return;
    const u32 n = graph_node_at(g, item);
    if (filtered_out(n, entry::nearest_group_filter.get(), entry::nearest_skip_linkless.get() != 0)) return;
    const float m = node_metric(vec3_read(entry::nearest_query_point.get()), n, entry::nearest_tree_scale.get());
    if (entry::nearest_inside_only.get() != 0 && m > 0.0f) return;
    if (m < entry::nearest_best_metric.get()) {
        entry::nearest_best_metric.set(m);
        entry::nearest_best_index.set((i32)item);
    }
}

// a0 graph, a1 point, a2 metric in/out (0 = none), a3 group filter, t0 inside only, t1 skip
// nodes without links; v0 = the nearest node over all nodes, or -1. A later node at an equal
// metric wins.
GUEST_FUNCTION(graph_nearest_node_scan, 0x08810880) {
    const u32 g = ctx.a0(), metric_out = ctx.a2();
    const Vec3 p = vec3_read(ctx.a1());
    const u16 filter = (u16)ctx.a3();
    const bool inside_only = (ctx.t0() & 0xFFu) != 0, skip_linkless = (ctx.t1() & 0xFFu) != 0;
    const float scale = entry::nearest_scan_scale.get();
    float best = metric_out != 0 ? rdf(metric_out) : entry::nearest_scan_start.get();
    u32 best_index = NONE;
    const u32 count = get(g, node_graph::node_count);
    for (u32 i = 0; i < count; ++i) {
        const u32 n = graph_node_at(g, i);
        if (filtered_out(n, filter, skip_linkless)) continue;
        const float m = node_metric(p, n, scale);
        if (m > best) continue;
        if (!inside_only || m < 0.0f) {
            best = m;
            best_index = i;
        }
    }
    if (metric_out != 0) wrf(metric_out, best);
    ctx.v0() = best_index;
}

// a0 graph, a1 point, a2 group filter, a3 inside only, t0 allow the second box and the scan,
// t1 skip nodes without links; v0 = node index, 0xffff when none.
GUEST_FUNCTION(spatial_find_node, 0x0881057C) {
    const u32 g = ctx.a0(), point = ctx.a1(), filter = ctx.a2() & 0xFFFFu, inside_only = ctx.a3() & 0xFFu;
    const bool allow_more = (ctx.t0() & 0xFFu) != 0;
    const u32 skip_linkless = ctx.t1() & 0xFFu;
    u32 r = gcall<entry::graph_nearest_node_tree>(ctx, g, point, 0u, filter, inside_only, skip_linkless, 0u);
    if (r == NONE && allow_more) {
        r = gcall<entry::graph_nearest_node_tree>(ctx, g, point, 0u, filter, inside_only, skip_linkless, 1u);
        if (r == NONE) r = gcall<entry::graph_nearest_node_scan>(ctx, g, point, 0u, filter, inside_only, 1u);
    }
    ctx.v0() = r & 0xFFFFu;
}

// a0 graph, a1 point, a2 node index (signed); v0 = 1 when the point lies strictly inside the
// node's sphere.
GUEST_FUNCTION(graph_node_contains_point, 0x088109B0) {
    const u32 g = ctx.a0();
    const i32 i = (i32)ctx.a2();
    ctx.v0() = 0;
    if (i < 0 || (u32)i >= get(g, node_graph::node_count)) return;
    const u32 n = graph_node_at(g, (u32)i);
    const float r = u32_to_f32(get(n, graph_node::node_size)) * entry::contains_point_scale.get();
    ctx.v0() = r * r > distance_squared(vec3_read(ctx.a1()), n) ? 1 : 0;
}

// a0 graph, a1 point; v0 = 1 when the point lies strictly inside the sphere of the node it is
// found to belong to.
GUEST_FUNCTION(spatial_point_in_node, 0x08810A6C) {
    const u32 g = ctx.a0(), point = ctx.a1();
    const u32 i = gcall<entry::spatial_find_node>(ctx, g, point, (u32)ANY_GROUP, 0u, 1u, 1u);
    ctx.v0() = 0;
    if (i >= get(g, node_graph::node_count)) return;
    const u32 n = graph_node_at(g, i);
    const float r = u32_to_f32(get(n, graph_node::node_size)) * entry::point_in_node_scale.get();
    ctx.v0() = r * r > distance_squared(vec3_read(point), n) ? 1 : 0;
}
