// Reads the join-time map the session's slot code keeps: its ids in key order, and an id's time.
#pragma once
#include <optional>
#include <vector>
#include "game/players/records/entries.h"
#include "game/players/records/join_time_map.h"
#include "game/toolkit/toolkit.h"

namespace join_times {
inline void walk(u32 node, std::vector<u32>& out, u32 depth) {
    if (node == 0 || depth > 4096) return;
    walk(get(node, jtnode::left), out, depth + 1);
    out.push_back(get(node, jtnode::key));
    walk(get(node, jtnode::right), out, depth + 1);
}
inline std::vector<u32> ids() {
    std::vector<u32> out;
    walk(get(u32{entry::join_time_map}, jtmap::root), out, 0);
    return out;
}
inline std::optional<float> time_of(u32 id) {
    for (u32 n = get(u32{entry::join_time_map}, jtmap::root); n != 0; n = id < get(n, jtnode::key) ? get(n, jtnode::left) : get(n, jtnode::right))
        if (get(n, jtnode::key) == id) return get(n, jtnode::value);
    return std::nullopt;
}
}  // namespace join_times
