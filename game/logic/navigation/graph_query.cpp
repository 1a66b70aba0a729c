// Route queries over the level's node graph. An update finds the graph nodes of both end points,
// settles the trivial cases (one node, an end without an open link), hands a named route object
// to the multi-leg planner, and otherwise searches from the start node to the end node in the
// shared workspace; only the found route is copied out, into a pooled block sized for it.
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/graph_search.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/objects/objects.h"

namespace {
namespace gq = graph_query;
constexpr u32 ANY_CLASS = 0xFFFCu;
constexpr u32 DEFAULT_MODE = 3;
// A requester's byte that asks for a new route; an update answers it.
constexpr Field<u8, 128> requester_pending;
// A route object's number of waypoints.
constexpr Field<u16, 180> route_object_waypoints;

u16 node_for(CpuContext& ctx, u32 point) {
    return (u16)gcall<entry::spatial_find_node>(ctx, entry::node_graph_singleton, point, ANY_CLASS, 0u, 1u, 1u);
}

// The reachability check of one end: no answer for a node the graph does not have; "closed"
// for a node none of whose links is open.
enum class End { unknown, open, closed };
End end_state(u32 index) {
    const u32 g = entry::node_graph_singleton;
    if (index >= get(g, node_graph::node_count) || get(g, node_graph::nodes) == 0) return End::unknown;
    const u32 n = graph_node_at(g, index);
    const u32 links = get(n, graph_node::links), count = get(n, graph_node::link_count);
    for (u32 j = 0; j < count; ++j)
        if (get(links + j * graph_link::size, graph_link::attributes) == 0) return End::open;
    return End::closed;
}

u32 update(CpuContext& ctx, u32 q, u32 from, u32 to, u32 mode_ref, u32 requester, u32 route_id) {
    if (requester != 0 && get(requester, requester_pending) != 0) set(requester, requester_pending, u8{0});
    vec3_put(q + gq::start_point, vec3_at(from));
    vec3_put(q + gq::end_point, vec3_at(to));
    gcall<entry::owned_buffer_release>(ctx, q);
    const u16 start = node_for(ctx, q + gq::start_point);
    const u16 end = node_for(ctx, q + gq::end_point);
    set(q, gq::start_node, start);
    set(q, gq::end_node, end);
    if (start == end) {
        set(q, gq::route_length, 1);
        return 1;
    }
    for (const u16 n : {start, end}) {
        const End e = end_state(n);
        if (e == End::unknown) break;
        if (e == End::closed) {
            set(q, gq::route_length, 0);
            return 1;
        }
    }
    const u32 mode = mode_ref != 0 ? rd32(mode_ref) : DEFAULT_MODE;
    if (route_id != OBJECT_ID_NONE) {
        const u32 obj = id_table_find(entry::route_object_table, route_id, true, Flavour::game);
        if (obj != 0 && get(obj, route_object_waypoints) != 0) return gcall<entry::route_plan_path>(ctx, q, route_id, mode);
    }
    gcall<entry::graph_target_set>(ctx, (u32)end);
    gcall<entry::graph_find_path_to>(ctx, entry::node_graph_singleton, entry::graph_workspace, gq::route_length.at(q),
                                     gq::ROUTE_LIMIT, (u32)start, (u32)end, mode, 0u,
                                     guest_entry_address(entry::graph_heuristic_to_target),
                                     guest_entry_address(entry::graph_link_cost_thunk),
                                     guest_entry_address(entry::graph_goal_is_target),
                                     guest_entry_address(entry::graph_link_blocked_thunk));
    gcall<entry::graph_target_clear>(ctx);
    const i32 length = get(q, gq::route_length);
    if (length <= 0) return 0;
    GuestFrame frame(ctx, 4);
    const u32 size_out = frame.at(0);
    const u32 block = gcall<entry::block_pool_alloc>(ctx, (u32)length, size_out);
    set(q, gq::route, block);
    // An empty pool leaves the length standing with no buffer: readers then get 0 for every
    // entry, and the caller sees the failure.
    if (block == 0) return 0;
    // The search never writes more than its limit, and the block is at least that route's size.
    gcall<entry::vfpu_block_copy>(ctx, block, entry::graph_workspace, rd32(size_out));
    return 1;
}
}  // namespace

u16 graph_route_entry(u32 q, i32 index) {
    // A negative index reads nothing: the guest's own reader would reach before the block.
    if (index < 0 || index >= get(q, gq::route_length)) return 0;
    if (const u32 block = get(q, gq::route)) return rd16(block + 2 * (u32)index);
    return get(q, gq::route_length) == 1 ? get(q, gq::start_node) : u16{0};
}

// a0 query: both points at the default point, no nodes, no route.
GUEST_FUNCTION_DIRECT(graph_query_init) {
    const u32 q = ctx.a0();
    const Vec3 origin = vec3_at(entry::vec3_zero);
    vec3_put(q + gq::start_point, origin);
    vec3_put(q + gq::end_point, origin);
    set(q, gq::route_length, 0);
    set(q, gq::leg_word, 0u);
    set(q, gq::route, 0u);
    set(q, gq::spare, u16{0});
    set(q, gq::start_node, gq::NONE);
    set(q, gq::end_node, gq::NONE);
    set(q, gq::route_leg, gq::NONE);
}

// a0 query: its route block back to the pools; a query without a block is left as it is.
// The same operation as the pools' release of an owned route buffer.
GUEST_FUNCTION_DIRECT(graph_query_release) { gcall<entry::owned_buffer_release>(ctx, ctx.a0()); }

// a0 query, a1 start point, a2 end point, a3 address of the mode word (0: mode 3), t0 requester
// or 0, t1 route object id (999: none); v0 = 1 when settled, 0 when no route could be kept.
GUEST_FUNCTION_DIRECT(graph_query_update) {
    ctx.v0() = update(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1());
}

// a0 query, a1 index; v0 = route entry a1.
GUEST_FUNCTION(u16_array_at, 0x08BCCB50) { ctx.v0() = graph_route_entry(ctx.a0(), (i32)ctx.a1()); }
