// The region (type 0x8032): a volume placed in a level, built on the condition latch (its shape
// holder, bound id and latch flags). It keeps a team word, a side filter, a mask of conditions that
// say who has to stand inside it and five event ids, and sits in the table of all regions and in
// up to eleven category tables that its class record names.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace region {
constexpr Field<u32, 20> team;         // team bits, read with the team getter's mask rule
constexpr Field<u32, 36> type_mask;    // the game-type mask of the gate at +24
constexpr Field<u32, 56> saved_flags;  // bit 3: enabled in the saved state
constexpr Field<u32, 68> shapes;       // the shape holder, 0 when none
constexpr Field<u32, 72> linked_id;    // 999: none
constexpr Field<u32, 76> latch_flags;
constexpr Field<u8, 80> kind;          // 1 for a category-2 region whose class sets the kind flag
constexpr Field<u32, 84> side_filter;  // 0 or 1: owners of that side only; 2: any side
constexpr Field<u32, 88> conditions;   // the condition mask below
constexpr u32 size = 92;
static_assert(fields_fit(size, team, type_mask, saved_flags, shapes, linked_id, latch_flags, kind, side_filter, conditions));
constexpr u16 TYPE_ID = 0x8032;
constexpr u32 SAVED_ENABLED = 1u << 3;
constexpr u32 ANY_SIDE = 2;
constexpr u32 VERSION = 13;
// The condition mask: who has to be inside.
constexpr u32 WANT_MARKER = 1u << 0;     // an object of the marker kind
constexpr u32 WANT_ANY_OWNER = 1u << 1;  // an owner that passes the side filter
constexpr u32 WANT_ALL_OWNERS = 1u << 2;  // every owner that passes it, at least one
constexpr u32 WANT_THREE = 1u << 3;      // three objects of the trio kind
constexpr u32 WANT_OWNER_1000 = 1u << 4;
constexpr u32 WANT_OWNER_1001 = 1u << 5;
constexpr u32 CONDITION_BITS = 0x3Fu;
// The operations the tests and queries ask of a region through its table.
constexpr VOff TAKES_PART = 0x3C_vb;  // () -> non-zero when it takes part in updates
constexpr VOff SAVE = 0x30_vb;        // (stream): writes its record
constexpr VOff CONTAINS = 0x98_vb;    // (point) -> non-zero inside
// How many tables: all regions, then the eleven categories.
constexpr u32 TABLE_COUNT = 12;
}  // namespace region

// The table of all regions (k = 0) or of category k.
u32 region_table(u32 k);
// The region's category flag k (1..11) from its class record; false when that does not resolve.
bool region_in_category(CpuContext& ctx, u32 r, u32 k);
// The team rule: a word other than 1 is masked with the image's team mask.
u32 region_team_of(u32 team_word);
// What met the region's condition: an owner's or an object's id, 999 when nothing did.
u32 region_activator(CpuContext& ctx, u32 r);
