// Where the logic nodes' graph searches are headed, and the callbacks using it: goal tests
// (the goal node itself, or any node the current mode may use) and the straight-line estimate
// toward the goal position. Indices outside the graph never fault: the tests say no and the
// estimate gives the image's large cost.
#include <cmath>
#include "game/logic/pool/graph_search.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"

// a0 node index: the goal index takes all 32 bits; the goal position follows only a node the
// graph has (otherwise it keeps its value).
GUEST_FUNCTION_DIRECT(graph_target_set) {
    const u32 index = ctx.a0();
    entry::graph_goal_index.set((i32)index);
    if (const u32 n = graph_valid_node(index)) vec3_put(entry::graph_goal_position, vec3_at(n));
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
    const u32 n = graph_valid_node(ctx.a0());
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
    const u32 n = graph_valid_node(ctx.a0());
    ctx.v0() = n != 0 && gcall<entry::graph_flags_allowed>(ctx, u32{get(n, graph_node::flags)}, entry::graph_search_mode.get()) != 0
                   ? 1u
                   : 0u;
}

// a0 link flag half-word, a1 mode; v0 = 1 when a search in that mode must not take the link:
// it is closed (bit 0), it is of a class the mode lacks (bit 2 needs mode bit 1, otherwise bit 1
// needs mode bit 0), or the mode's class bits pick a flag the link carries.
GUEST_FUNCTION_ENTRY_UNKNOWN(graph_link_blocked) {
    const u32 flags = ctx.a0() & 0xFFFFu, mode = ctx.a1();
    bool refused = (flags & 0x1u) != 0;
    if (!refused && (flags & 0x4u) != 0) refused = (mode & 0x2u) == 0;
    else if (!refused && (flags & 0x2u) != 0) refused = (mode & 0x1u) == 0;
    ctx.v0() = refused || gcall<entry::graph_flags_allowed>(ctx, flags, mode) == 0 ? 1u : 0u;
}

// a0 node index; v0 = 1 when the node exists and none of its links is open (a node without
// links counts as closed all round).
GUEST_FUNCTION_ENTRY_UNKNOWN(graph_node_links_all_closed) {
    const u32 n = graph_valid_node(ctx.a0());
    if (n == 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = graph_node_links_closed(n) ? 1u : 0u;
}
