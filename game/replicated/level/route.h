// The route point (type 0x8030: an oriented path node with a weight, an order number and four
// saved values, kept in `path_waypoint_table`) and the route (type 0x8031: a group path node whose
// member ids name route points, with a traversal mode, an option word and an optional link that
// decides whether the route may be used; kept in `station_table`).
#pragma once
#include "game/gameobjects/paths/paths.h"
#include "game/toolkit/toolkit.h"

namespace rpoint {
constexpr Field<u16, 8> type;
constexpr Field<u16, 10> object_flags;  // bit 0: being removed
constexpr Field<u32, 60> flags;         // bit 1: out of service
constexpr u32 position = 64;            // x, y, z
constexpr Field<i32, 84> weight;
constexpr Field<u32, 88> order;  // 1: the first
constexpr Field<float, 92> value_a;
constexpr Field<float, 96> value_b;
constexpr Field<u32, 100> word;
constexpr Field<u32, 104> other_id;  // 999: none
constexpr u32 size = 108;
static_assert(fields_fit(size, type, object_flags, flags, weight, order, value_a, value_b, word, other_id));
static_assert(opnode::size == 84);
constexpr u16 TYPE_ID = 0x8030;
constexpr u32 OUT_OF_SERVICE = 1u << 1;
constexpr u32 BLOCK_VERSION = 0;
// The oriented node's operation that switches a point on (1) or off (0).
constexpr VOff SET_ACTIVE = 0x78_vb;
}  // namespace rpoint

namespace routeobj {
constexpr Field<u16, 8> type;
constexpr Field<i32, 316> mode;  // 0 in order, 1 back and forth, 2 weighted draw
constexpr Field<u32, 320> option;
constexpr Field<u32, 324> link_id;  // a type-0x8016 object, 999: none
constexpr u32 size = 328;
static_assert(fields_fit(size, type, mode, option, link_id));
static_assert(gnode::size == 316);
constexpr u16 TYPE_ID = 0x8031;
constexpr u32 BLOCK_VERSION = 2;
constexpr i32 IN_ORDER = 0, BACK_AND_FORTH = 1, WEIGHTED = 2;
// The linked object's two ids of type-0x8008 objects, whose team codes must differ in side.
constexpr u32 LINK_FIRST = 108, LINK_SECOND = 112;
constexpr u32 HELD_TEAM = 4;  // a type-0x8008 object's team code
}  // namespace routeobj
