// Record views of what an entity carries, as the behaviour nodes see them: the member's loadout
// (six entries, each with an item class) and the carrier's list of carried items with its
// current secondary slot. Both records belong to the item code; the nodes read them and change
// the selection only through that code's own calls.
#pragma once
#include "game/toolkit/toolkit.h"

namespace loadout {  // the member's word +256
constexpr Field<u8, 1> chosen;  // the entry last chosen for the member
constexpr u32 entries = 52;     // ENTRY_COUNT words, 0 = empty
constexpr u32 ENTRY_COUNT = 6;
inline u32 entry_at(u32 record, u32 index) { return rd32(record + entries + 4 * index); }
}  // namespace loadout
namespace loadout_entry {
constexpr Field<u32, 88> item_class;
}  // namespace loadout_entry

namespace carried_items {  // the carrier's word +464
constexpr u32 slots = 48;  // the secondary items, one word per slot
constexpr Field<u8, 121> current;
constexpr Field<u8, 123> count;
}  // namespace carried_items

namespace carrier_obj {  // the entity's own object, as listed in the carrier table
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
