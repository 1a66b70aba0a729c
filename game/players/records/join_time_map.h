// The join-time map's record and node, as the map's own operations, the session player file's
// statics and the tests read them; and the calls those statics make on the map.
#pragma once
#include "game/toolkit/toolkit.h"

namespace jtmap {
constexpr Field<u32, 0> root;
constexpr Field<u32, 4> count;
constexpr Field<u8, 8> locked;
constexpr Field<u32, 12> walking;
constexpr Field<u32, 16> pending;
constexpr Field<u32, 20> pending_count;
constexpr Field<u32, 24> parent;
constexpr Field<u32, 28> alloc_hook;
constexpr Field<u32, 32> free_hook;
constexpr u32 size = 36;
static_assert(fields_fit(size, root, count, locked, walking, pending, pending_count, parent, alloc_hook, free_hook));
}  // namespace jtmap

namespace jtnode {
constexpr Field<u32, 0> key;
constexpr Field<float, 4> value;
constexpr Field<u32, 8> left;   // smaller keys
constexpr Field<u32, 12> right;  // equal or greater keys
constexpr u32 size = 16;
static_assert(fields_fit(size, key, value, left, right));
}  // namespace jtnode

// An empty join-time map at `map` (every field 0).
void join_time_map_init(u32 map);
// The end of the map's life: its tree given back node by node, its pending-removal array released.
void join_time_map_release(CpuContext& ctx, u32 map);
// Gives back `node`'s left subtree, its right subtree, then the node, through the map's free hook
// (operator delete without one).
void join_time_map_free_tree(CpuContext& ctx, u32 map, u32 node);
