// The networked region (type 0x8032 of registry B): the light form of the level's region that a
// machine builds from replicated data. Its primary part carries the base chain's shape list,
// linked id and flag words, then its own condition mask, side filter and the flight-zone
// parameters the starfighter combines; its replicated root lies 56 bytes in.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace netregion {
constexpr Field<u32, 4> chain_flags;   // bit 0: kept out of the update set until loaded
constexpr Field<u32, 16> shapes;       // the base chain's shape list
constexpr Field<u32, 20> linked_id;    // 999: none
constexpr Field<u32, 24> base_flags;
constexpr Field<u32, 28> conditions;   // the condition mask below
constexpr Field<u32, 32> side_filter;  // 0 or 1: owners of that side only; 2: any side
constexpr Field<u32, 36> zone_flags;   // seven flight-zone bits
constexpr Field<float, 40> limit0;
constexpr Field<float, 44> limit1;
constexpr Field<float, 48> limit2;
constexpr Field<float, 52> limit3;
constexpr u32 ROOT_AT = 56;
constexpr u32 size = 92;
static_assert(fields_fit(size, chain_flags, shapes, linked_id, base_flags, conditions, side_filter, zone_flags, limit0, limit1, limit2,
                         limit3));
// The root part: table word, id, type id and flag halfword, then the class reference.
static_assert(ROOT_AT + oroot::ref_category.offset + 4 <= size);
constexpr Flavour PART = Flavour::shared;  // the tables find the root 12 bytes before the table
constexpr u16 TYPE_ID = 0x8032;
constexpr u32 ANY_SIDE = 2;
constexpr u32 OUT_OF_UPDATES = 1u << 0;
// The condition mask.
constexpr u32 WANT_MARKER = 1u << 0;      // an object of the marker class inside
constexpr u32 WANT_ANY_OWNER = 1u << 1;   // one owner inside
constexpr u32 WANT_ALL_OWNERS = 1u << 2;  // every owner that passes the side filter inside
// The flight-zone bits after construction: the first three set.
constexpr u32 ZONE_FLAGS_START = 0x7u, ZONE_FLAG_BITS = 0x7Fu;
// Which tables: all regions first, then categories 1 to 5, the flight zones and category 11.
constexpr u32 TABLE_COUNT = 8;
constexpr u32 FLIGHT_ZONE_TABLE = 6;
// The region's point test in its own class table: (point) -> non-zero inside.
constexpr VOff CONTAINS = 76_vb;
}  // namespace netregion

// The networked regions' table k (0: all of them).
u32 net_region_table(u32 k);
