// Where the logic nodes' graph searches are headed, and the callbacks using it: goal tests
// (the goal node itself, or any node the current mode may use) and the straight-line estimate
// toward the goal position. Indices outside the graph never fault: the tests say no and the
// estimate gives the image's large cost.
#include <cmath>
#include "game/logic/pool/graph_search.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"

namespace {
// The node record for `index`, or 0 when the graph has no such node.
u32 valid_node(u32 index) {
    const u32 g = entry::node_graph_singleton;
    if (index >= get(g, node_graph::node_count) || get(g, node_graph::nodes) == 0) return 0;
    return graph_node_at(g, index);
}
}  // namespace

// a0 node index: the goal index takes all 32 bits; the goal position follows only a node the
// graph has (otherwise it keeps its value).
GUEST_FUNCTION_DIRECT(graph_target_set) {
    const u32 index = ctx.a0();
    entry::graph_goal_index.set((i32)index);
    if (const u32 n = valid_node(index)) vec3_put(entry::graph_goal_position, vec3_at(n));
}

// No goal: index -1, position back to the default point.
GUEST_FUNCTION_DIRECT(graph_target_clear) {
    entry::graph_goal_index.set(GRAPH_GOAL_NONE);
    vec3_put(entry::graph_goal_position, vec3_at(entry::vec3_zero));
}

// a0 node index; v0 = 1 when it is the goal node.
GUEST_FUNCTION_ENTRY_UNKNOWN(graph_goal_is_target) { ctx.v0() = (i32)ctx.a0() == entry::graph_goal_index.get() ? 1u : 0u; }

// a0 node index; f0 = its distance to the goal position.
GUEST_FUNCTION_ENTRY_UNKNOWN(graph_heuristic_to_target) {
    const u32 n = valid_node(ctx.a0());
    if (n == 0) {
        ctx.setf(0, entry::graph_invalid_node_cost.get());
        return;
    }
    const Vec3 d = vec3_at(n) - vec3_at(entry::graph_goal_position);
    ctx.setf(0, std::sqrt(dot3(d, d)));
}

// a0 flag half-word, a1 mode; v0 = 1 when the mode may use a node with those flags.
GUEST_FUNCTION_DIRECT(graph_flags_allowed) { ctx.v0() = graph_mode_allows(ctx.a0() & 0xFFFFu, ctx.a1()) ? 1u : 0u; }

// a0 node index; v0 = 1 when the node exists and the current search mode may use it.
GUEST_FUNCTION_ENTRY_UNKNOWN(graph_goal_flags_allowed) {
    const u32 n = valid_node(ctx.a0());
    ctx.v0() = n != 0 && graph_mode_allows(get(n, graph_node::flags), entry::graph_search_mode.get()) ? 1u : 0u;
}
