// Graph-node searches of the kind-C nodes: the nearest node a movement mode may use (plain, or
// pulled toward a direction) and a node about a given distance from a start node, searched on
// shrinking rings. Each search sets the shared goal and mode just before it runs and clears them
// right after, so nothing of it outlives the call.
#include <cmath>
#include "game/logic/core/logic_node.h"
#include "game/logic/navigation/behaviour_nodes.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/graph_search.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"

namespace {
constexpr u32 ANY_CLASS = 0xFFFCu;
constexpr u32 NEAREST_LIMIT = 8, TOWARD_LIMIT = 9;
constexpr u32 RING_ATTEMPTS = 5;
constexpr u32 DIRECTION_AFTER = 3;  // tested nodes before the direction may accept one

u32 graph() { return entry::node_graph_singleton; }

// The node record for `index`, or 0 when the graph has no such node.
u32 node_record(u32 index) {
    const u32 g = graph();
    if (index >= get(g, node_graph::node_count) || get(g, node_graph::nodes) == 0) return 0;
    return graph_node_at(g, index);
}

// The node under the point when the mode may use it; else NO_NODE with `start` set to the node
// to search from (NO_NODE when there is none).
u32 usable_node_at(CpuContext& ctx, u32 point, u32 mode, u32& start) {
    start = NO_NODE;
    const u32 n = gcall<entry::spatial_find_node>(ctx, graph(), point, ANY_CLASS, 0u, 1u, 1u) & 0xFFFFu;
    const u32 rec = node_record(n);
    if (rec == 0) return NO_NODE;
    if (graph_mode_allows(get(rec, graph_node::flags), mode)) return n;
    start = n;
    return NO_NODE;
}

u32 search_usable(CpuContext& ctx, u32 start, u32 mode, u32 limit) {
    const u32 r = nav_graph_search(ctx, start, mode, limit, guest_entry_address(entry::graph_heuristic_to_target),
                         guest_entry_address(entry::graph_goal_flags_allowed));
    gcall<entry::graph_target_clear>(ctx);
    return r;
}

u32 nearest(CpuContext& ctx, u32 point, u32 mode) {
    u32 start;
    const u32 n = usable_node_at(ctx, point, mode, start);
    if (start == NO_NODE) return n;
    gcall<entry::graph_target_set>(ctx, start);
    return search_usable(ctx, start, mode, NEAREST_LIMIT);
}

u32 nearest_toward(CpuContext& ctx, u32 point, u32 direction, u32 mode) {
    u32 start;
    const u32 n = usable_node_at(ctx, point, mode, start);
    if (start == NO_NODE) return n;
    const Vec3 u = vec3_unit_or_same(vec3_at(direction));
    gcall<entry::graph_target_set>(ctx, start);
    // The goal is pulled ahead of the node, so the search prefers nodes on that side.
    vec3_put(entry::graph_goal_position, vec3_at(node_record(start)) + u * entry::nav_toward_pull.get());
    return search_usable(ctx, start, mode, TOWARD_LIMIT);
}

float ring_distance_sq(u32 rec) {
    const Vec3 d = vec3_at(rec) - vec3_at(entry::nav_ring_centre);
    return dot3(d, d);
}

bool at_ring(float dsq) {
    const float r = entry::nav_ring_radius.get();
    return dsq >= r * r;
}

u32 at_range(CpuContext& ctx, u32 node, u32 start, u32 out) {
    const u32 start_rec = node_record(start);
    if (start_rec == 0) return 0;
    const u32 mode = get(get(node, logic_node::receiver), node_agent::mode);
    vec3_put(entry::nav_ring_centre, vec3_at(start_rec));
    const bool directed = gcall<entry::nav_reference_object_find>(ctx, node) != 0;
    const u32 goal = guest_entry_address(directed ? entry::nav_direction_goal_test : entry::nav_ring_goal_test);
    const float r0 = entry::nav_ring_radius_start.get(), step = entry::nav_ring_radius_step.get();
    i32 found = 0;
    u32 last = NO_NODE;
    for (u32 k = 0; k < RING_ATTEMPTS && found == 0; ++k) {
        entry::nav_ring_radius.set(r0 - u32_to_f32(k) * step);
        last = nav_graph_search(ctx, start, mode, graph_query::ROUTE_LIMIT, guest_entry_address(entry::nav_ring_heuristic), goal,
                      &found);
    }
    if (found <= 0) return 0;
    const u32 rec = node_record(last);
    if (rec == 0) return 0;
    vec3_put(out, vec3_at(rec));
    return 1;
}
}  // namespace

u32 nav_graph_search(CpuContext& ctx, u32 start, u32 mode, u32 limit, u32 estimate, u32 goal, i32* found) {
    GuestFrame frame(ctx, 4);
    const u32 count = frame.at(0);
    wr32(count, 0);
    entry::graph_search_mode.set(mode);
    gcall<entry::graph_find_path>(ctx, u32{entry::node_graph_singleton}, entry::graph_workspace, count, limit, start, mode, 0u, estimate,
                                  guest_entry_address(entry::graph_link_cost_thunk), goal,
                                  guest_entry_address(entry::graph_link_blocked_thunk));
    entry::graph_search_mode.set(0u);
    const i32 n = (i32)rd32(count);
    if (found) *found = n;
    return n > 0 ? rd16(entry::graph_workspace + 2 * (u32)(n - 1)) : NO_NODE;
}

// a0 position, a1 mode; v0 = the nearest node the mode may use, or 0xffff.
GUEST_FUNCTION_DIRECT(nav_nearest_usable_node) { ctx.v0() = nearest(ctx, ctx.a0(), ctx.a1()); }

// a0 position, a1 direction, a2 mode; v0 = as nav_nearest_usable_node, searching toward the
// direction when the node under the position may not be used.
GUEST_FUNCTION_DIRECT(nav_nearest_usable_node_toward) { ctx.v0() = nearest_toward(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 node, a1 start node index, a2 output position; v0 = 1 when a node about the ring distance
// from the start was found and its position written.
GUEST_FUNCTION_DIRECT(nav_find_node_at_range) { ctx.v0() = at_range(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 node index; f0 = how far the node lies from the ring around the centre.
GUEST_FUNCTION_ENTRY_UNKNOWN(nav_ring_heuristic) {
    const u32 rec = node_record(ctx.a0());
    if (rec == 0) {
        ctx.setf(0, entry::graph_invalid_node_cost.get());
        return;
    }
    ctx.setf(0, std::fabs(std::sqrt(ring_distance_sq(rec)) - entry::nav_ring_radius.get()));
}

// a0 node index; v0 = 1 for a node on or beyond the ring.
GUEST_FUNCTION_ENTRY_UNKNOWN(nav_ring_goal_test) {
    const u32 rec = node_record(ctx.a0());
    ctx.v0() = rec != 0 && at_ring(ring_distance_sq(rec)) ? 1u : 0u;
}

// a0 node index; v0 = 1 for a node on or beyond the ring, or, once more than three nodes were
// tested, one beyond the minimum distance that lies in the reference direction.
GUEST_FUNCTION_ENTRY_UNKNOWN(nav_direction_goal_test) {
    const u32 rec = node_record(ctx.a0());
    entry::nav_direction_tests.set(entry::nav_direction_tests.get() + 1);
    ctx.v0() = 0;
    if (rec == 0) return;
    const float dsq = ring_distance_sq(rec);
    if (at_ring(dsq)) {
        ctx.v0() = 1;
        return;
    }
    if (entry::nav_direction_tests.get() <= DIRECTION_AFTER || dsq < entry::nav_direction_min_distance.get()) return;
    entry::nav_direction_tests.set(0u);
    const Vec3 u = vec3_unit_or_same(vec3_at(rec) - vec3_at(entry::nav_ring_centre));
    ctx.v0() = dot3(u, vec3_at(entry::nav_direction)) > entry::nav_direction_cosine.get() ? 1u : 0u;
}

// The ring centre and the reference direction start at the default point; the file's colours.
GUEST_STATIC_INIT(nav_search_statics) {
    if (!construct) return;
    vec3_put(entry::nav_ring_centre, vec3_at(entry::vec3_zero));
    vec3_put(entry::nav_direction, vec3_at(entry::vec3_zero));
    logic_colours_fill(entry::nav_colours, entry::nav_colours + 16, entry::nav_colours + 32, entry::nav_colour_scale.get());
}
