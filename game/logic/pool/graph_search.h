// The one search context the logic nodes' graph searches share: the goal node and its position,
// the movement-mode word the goal callbacks read, and the workspace every search writes its
// route into. Set just before a search and cleared just after it; one search at a time.
#pragma once
#include "game/logic/pool/entries.h"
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
