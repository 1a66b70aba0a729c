// The record in which an on-foot entity keeps the weapons it carries (at the entity's +464): three
// slot lists and the two selections. Slot reads go through the helpers below, which never look
// past a list's room: the counts and indexes are bytes that replicated state can set to anything.
#pragma once
#include "game/toolkit/toolkit.h"

namespace citems {
constexpr u32 primary_slots = 0;     // 12 words: weapon records, 0 empty, filled from slot 0
constexpr u32 secondary_slots = 48;  // 6 words
constexpr u32 companion_slots = 72;  // 12 words: the companion of the primary item in the same slot
constexpr Field<u8, 120> current_primary;    // also picks the current companion
constexpr Field<u8, 121> current_secondary;
constexpr Field<u8, 122> primary_count;
constexpr Field<u8, 123> secondary_count;
constexpr Field<u32, 124> kit_flags;
constexpr Field<u32, 128> owner;
constexpr u32 size = 132;
static_assert(fields_fit(size, current_primary, current_secondary, primary_count, secondary_count, kit_flags, owner));
constexpr u32 PRIMARY_ROOM = 12, SECONDARY_ROOM = 6;
static_assert(companion_slots + 4 * PRIMARY_ROOM == current_primary.offset);

// Kit flag bits (+124).
constexpr u32 KIT_GEAR_A = 0x1, KIT_GEAR_B = 0x2, KIT_DEVICE = 0x4, KIT_SPECIAL_KEY = 0x8, KIT_GEAR_C = 0x10;

inline u32 primary_at(u32 r, u32 i) { return i < PRIMARY_ROOM ? rd32(r + primary_slots + 4 * i) : 0u; }
inline u32 companion_at(u32 r, u32 i) { return i < PRIMARY_ROOM ? rd32(r + companion_slots + 4 * i) : 0u; }
inline u32 secondary_at(u32 r, u32 i) { return i < SECONDARY_ROOM ? rd32(r + secondary_slots + 4 * i) : 0u; }
inline u32 primary_count_of(u32 r) { return get(r, primary_count); }
inline u32 secondary_count_of(u32 r) { return get(r, secondary_count); }
inline u32 current_primary_item(u32 r) { return primary_at(r, get(r, current_primary)); }
inline u32 current_companion_item(u32 r) { return companion_at(r, get(r, current_primary)); }
inline u32 current_secondary_item(u32 r) { return secondary_at(r, get(r, current_secondary)); }
}  // namespace citems
