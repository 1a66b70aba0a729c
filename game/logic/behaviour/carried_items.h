// Record views of what an entity carries, as the behaviour nodes see them: the member's loadout
// (six entries, each with an item class) and the carrier's list of carried items with its
// current secondary slot. Both records belong to the item code; the nodes read them and change
// the selection only through that code's own calls.
#pragma once
#include "game/toolkit/toolkit.h"

namespace loadout {  // the member's word +256
constexpr Field<u8, 0> primary;        // the current primary entry
constexpr u32 primary_entries = 4;     // one word per primary entry, 0 = empty
constexpr Field<u8, 1> chosen;  // the entry last chosen for the member
constexpr u32 entries = 52;     // ENTRY_COUNT words, 0 = empty
constexpr u32 ENTRY_COUNT = 6;
inline u32 entry_at(u32 record, u32 index) { return rd32(record + entries + 4 * index); }
// The current primary entry of a loadout, or 0 (also for no loadout).
inline u32 current_primary(u32 record) {
    return record != 0 ? rd32(record + primary_entries + 4 * get(record, primary)) : 0u;
}
}  // namespace loadout
namespace loadout_entry {
constexpr Field<float, 72> window_low;   // the squared distances it suits, limits included
constexpr Field<float, 76> window_high;
constexpr Field<i32, 80> priority;
constexpr Field<u32, 88> item_class;
constexpr Field<float, 96> team_value;   // compared between the two primaries in team modes
}  // namespace loadout_entry

namespace carried_items {  // the carrier's word +464
constexpr u32 primary_slots = 0;  // the primary items, one word per slot
constexpr Field<u8, 120> primary;
constexpr u32 slots = 48;  // the secondary items, one word per slot
constexpr Field<u8, 121> current;
constexpr Field<u8, 122> primary_count;
constexpr Field<u8, 123> count;
// The current primary item, or 0 (also for no record).
inline u32 current_primary(u32 record) {
    return record != 0 ? rd32(record + primary_slots + 4 * get(record, primary)) : 0u;
}
}  // namespace carried_items

// A carried item as the attack code reads it.
namespace carried_item {
constexpr Field<float, 140> hold_extra;  // added to a timed attack's length
constexpr Field<float, 148> hold_time;   // a timed attack's length, 0 = not timed
constexpr Field<float, 160> charge;
constexpr Field<u32, 244> type_hash;
constexpr Field<u32, 372> busy_word;     // busy while non-zero...
constexpr Field<float, 380> busy_time;   // ...or while this is above 0
constexpr Field<u32, 520> flags;
constexpr u32 FLAG_SELF_AIMED = 1u << 19;  // fires by itself once on target: no shot record
inline bool busy(u32 item) { return get(item, busy_word) != 0 || get(item, busy_time) > 0.0f; }
}  // namespace carried_item

namespace carrier_obj {  // the entity's own object, as listed in the carrier table
constexpr Field<u32, 384> flags;
constexpr u32 NEVER_ANNOUNCE = 0x40u;
constexpr Field<u32, 464> items;  // its carried items, 0 = none
}  // namespace carrier_obj
namespace member_obj {  // the entity as listed in the member table
constexpr Field<u32, 256> loadout;  // 0 = none
}  // namespace member_obj

// The item classes the nodes ask for: a general-purpose item (1, then 2, then 5) and two
// special ones.
namespace item_class {
constexpr u32 GENERAL[] = {1, 2, 5};
constexpr u32 CLASS3 = 3, CLASS4 = 4;
}  // namespace item_class
