// The one search context the logic nodes' graph searches share: the goal node and its position,
// the movement-mode word the goal callbacks read, and the workspace every search writes its
// route into. Set just before a search and cleared just after it; one search at a time.
#pragma once
#include "game/logic/pool/entries.h"
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "game/toolkit/toolkit.h"

constexpr u32 GRAPH_WORKSPACE_ENTRIES = 192;
constexpr i32 GRAPH_GOAL_NONE = -1;

// Whether a node with flag half-word `flags` may be used by movement mode `mode`: the lowest of
// the mode's class bits 16..21 that is set picks node flag bit (bit - 8), and the node is usable
// while that bit is clear. A mode without class bits may use every node.
inline bool graph_mode_allows(u32 flags, u32 mode) {
    for (u32 b = 16; b <= 21; ++b)
        if (mode & (1u << b)) return (flags & (1u << (b - 8))) == 0;
    return true;
}

// How many links of the node record `node` have their closed bit set.
inline u32 graph_node_closed_links(u32 node) {
    const u32 links = get(node, graph_node::links), count = get(node, graph_node::link_count);
    u32 closed = 0;
    for (u32 j = 0; j < count; ++j)
        if ((get(links + j * graph_link::size, graph_link::attributes) & graph_link::blocked) != 0) ++closed;
    return closed;
}
// Whether every link of the node is closed (true for a node without links).
inline bool graph_node_links_closed(u32 node) { return graph_node_closed_links(node) == get(node, graph_node::link_count); }
// Whether any link of the node is closed.
inline bool graph_node_any_link_closed(u32 node) { return graph_node_closed_links(node) != 0; }

// The level graph's node record for `index`, or 0 when the graph has no such node.
inline u32 graph_valid_node(u32 index) {
    const u32 g = entry::node_graph_singleton;
    if (index >= get(g, node_graph::node_count) || get(g, node_graph::nodes) == 0) return 0;
    return graph_node_at(g, index);
}
