// Routes that pass a waypoint set's points in turn: one graph search per leg (start node to the
// first waypoint's node, from there to the next, the last to the end node), each leg appended
// as the search wrote it to one large pooled block held by the query.
#include <algorithm>
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/graph_search.h"
#include "game/logic/pool/path_pools.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"

namespace {
namespace gq = graph_query;
// The waypoint set a route follows: its points and how many of them it lists.
namespace waypoint_set {
constexpr u32 points = 116;  // 3 x f32 each
constexpr u32 point_size = 12;
constexpr Field<u16, 180> count;
// The record has room for four points; a larger count in the object's data is not trusted.
constexpr u32 CAPACITY = 4;
}  // namespace waypoint_set
constexpr u32 ANY_CLASS = 0xFFFCu;
constexpr u32 ROUTE_BLOCK_ENTRIES = 192;

// One search from `from` to `to` into the shared workspace; the leg's length lands in the
// query's leg word.
void search_leg(CpuContext& ctx, u32 q, u32 from, u32 to, u32 mode) {
    gcall<entry::graph_target_set>(ctx, to);
    gcall<entry::graph_find_path_to>(ctx, entry::node_graph_singleton, entry::graph_workspace, gq::leg_word.at(q),
                                     ROUTE_BLOCK_ENTRIES, from, to, mode, 0u,
                                     guest_entry_address(entry::graph_heuristic_to_target),
                                     guest_entry_address(entry::graph_link_cost_thunk),
                                     guest_entry_address(entry::graph_goal_is_target),
                                     guest_entry_address(entry::graph_link_blocked));
    gcall<entry::graph_target_clear>(ctx);
}

u32 plan(CpuContext& ctx, u32 q, u32 set_id, u32 mode) {
    set(q, gq::leg_word, 0u);
    const u32 ws = id_table_find(entry::route_object_table, set_id, true, Flavour::game);
    // No such set: the caller's own preparation stands.
    if (ws == 0) return 1;
    const u32 waypoints = std::min<u32>(get(ws, waypoint_set::count), waypoint_set::CAPACITY);
    GuestFrame frame(ctx, 4);
    const u32 size_out = frame.at(0);
    for (u32 k = 0; k <= waypoints; ++k) {
        u32 to = get(q, gq::end_node);
        if (k < waypoints)
            to = gcall<entry::spatial_find_node>(ctx, entry::node_graph_singleton,
                                                 ws + waypoint_set::points + k * waypoint_set::point_size, ANY_CLASS, 0u,
                                                 1u, 1u) &
                 0xFFFFu;
        const u32 from = k == 0 ? get(q, gq::start_node) : get(q, gq::route_leg);
        search_leg(ctx, q, from, to, mode);
        if (k < waypoints) set(q, gq::route_leg, (u16)to);
        const i32 length = (i32)get(q, gq::leg_word);
        if (length <= 0) return 0;
        if (k == 0) {
            const u32 block = gcall<entry::block_pool_alloc>(ctx, ROUTE_BLOCK_ENTRIES, size_out);
            set(q, gq::route, block);
            if (block == 0) return 0;
            gcall<entry::vfpu_block_copy>(ctx, block, entry::graph_workspace, rd32(size_out));
            set(q, gq::route_length, length);
            continue;
        }
        const i32 held = get(q, gq::route_length);
        const i32 capacity = (i32)(rd32(size_out) / 2);
        if (capacity < held + length) return 0;
        const u32 block = get(q, gq::route);
        // The search never writes more than its limit, which is the block's capacity.
        for (i32 i = 0; i < length; ++i)
            wr16(block + 2 * (u32)(held + i), rd16(entry::graph_workspace + 2 * (u32)i));
        set(q, gq::route_length, held + length);
    }
    return 1;
}
}  // namespace

// a0 query, a1 waypoint set id, a2 search mode; v0 = 1 when the route was built (or no set has
// that id), 0 when a leg has no path or the route does not fit its block.
GUEST_FUNCTION_ENTRY_UNKNOWN(route_plan_path) { ctx.v0() = plan(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
