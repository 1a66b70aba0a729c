// The sorted lists the team screens read (the two side rosters, the session's player list): a
// head, a tail and a count over nodes that hold a value and link both ways. Rows are counted from
// the head and never past the count, whatever the links say.
#pragma once
#include "game/toolkit/toolkit.h"

namespace sorted_list {
constexpr Field<u32, 0> head;
constexpr Field<u32, 4> tail;
constexpr Field<i32, 16> count;
constexpr u32 size = 20;
}  // namespace sorted_list
namespace sorted_node {
constexpr Field<u32, 0> value;
constexpr Field<u32, 4> prev;
constexpr Field<u32, 8> next;
constexpr u32 size = 12;
}  // namespace sorted_node

// The value of row n (0-based) of `list`, 0 for a row outside 0 .. count - 1 or a broken chain.
inline u32 sorted_list_row(u32 list, i32 n) {
    if (list == 0 || n < 0 || n >= get(list, sorted_list::count)) return 0;
    u32 node = get(list, sorted_list::head);
    for (i32 i = 0; i < n && node != 0; ++i) node = get(node, sorted_node::next);
    return node != 0 ? get(node, sorted_node::value) : 0u;
}
