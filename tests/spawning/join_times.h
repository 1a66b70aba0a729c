// Reads the join-time map the session's slot code keeps: its ids in key order, and an id's time.
#pragma once
#include <optional>
#include <vector>
#include "game/spawning/entries.h"
#include "game/toolkit/toolkit.h"

namespace join_times {
inline void walk(u32 node, std::vector<u32>& out, u32 depth) {
    if (node == 0 || depth > 4096) return;
    walk(rd32(node + 8), out, depth + 1);
    out.push_back(rd32(node));
    walk(rd32(node + 12), out, depth + 1);
}
inline std::vector<u32> ids() {
    std::vector<u32> out;
    walk(rd32(entry::join_time_map), out, 0);
    return out;
}
inline std::optional<float> time_of(u32 id) {
    for (u32 n = rd32(entry::join_time_map); n != 0; n = rd32(n + (id < rd32(n) ? 8 : 12)))
        if (rd32(n) == id) return rdf(n + 4);
    return std::nullopt;
}
}  // namespace join_times
