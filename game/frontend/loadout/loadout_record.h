// The loadout editor's records as the editor commands and the class and appearance screens read
// them: the per-player edit record, its point pair, the slot descriptors of the image and the
// slots' value tables.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/frontend/loadout/entries.h"

// LoadoutEditRecord (72 bytes): one per local player, at loadout_edit_records. The image holds
// room for one record only, so every index is kept at record 0.
namespace loadout_edit {
constexpr Field<u8, 0> browsed_flag;     // flag of the item under the list cursor
constexpr Field<u8, 1> reverted;         // set by the revert command, cleared on open and close
constexpr Field<i32, 4> side;            // the local player's side; 4 is no side
constexpr Field<i32, 8> browsed_slot;    // the slot the list was last entered for (-1: none)
constexpr Field<i32, 12> word12;
constexpr Field<i32, 16> modified;       // 1 once an edit leaves the working copy unlike its source
constexpr Field<i32, 20> slot6_position; // value positions of slots 6, 7, 8 and 4
constexpr Field<i32, 24> slot7_position;
constexpr Field<i32, 28> slot8_position;
constexpr Field<i32, 32> slot4_position;
constexpr Field<i32, 36> choice;         // the chosen stored loadout, 0 to 10
constexpr Field<i32, 40> player_number;  // completes the per-player variable names
constexpr Field<u32, 44> list_var_hash;  // hash of the variable holding the value-list position
constexpr Field<u32, 48> menu_var_hash;  // hash of the variable holding the slot-menu position
constexpr Field<u32, 52> flag_var_hash;  // hash of the variable bound to browsed_flag
constexpr Field<u32, 56> points;         // the point pair (guest address)
constexpr Field<u32, 60> working;        // the working LoadoutEntry (guest address)
constexpr Field<u32, 64> list_widget;    // the value-list widget found on open, or 0
constexpr Field<u32, 68> word68;
constexpr u32 size = 72;
constexpr u32 RECORDS = 1;
constexpr i32 NO_SIDE = 4;
static_assert(fields_fit(size, browsed_flag, reverted, side, browsed_slot, word12, modified, slot6_position,
                         slot7_position, slot8_position, slot4_position, choice, player_number, list_var_hash,
                         menu_var_hash, flag_var_hash, points, working, list_widget, word68));
// Record i of the table, kept inside the table the image holds.
inline u32 at(u32 i) { return entry::loadout_edit_records + size * (i < RECORDS ? i : 0u); }
}  // namespace loadout_edit

// The point pair a record owns: the budget and what is left of it (it may go below 0).
namespace loadout_points {
constexpr Field<i32, 0> total;
constexpr Field<i32, 4> remaining;
constexpr u32 size = 8;
constexpr i32 START = 100;
static_assert(fields_fit(size, total, remaining));
}  // namespace loadout_points

// A LoadoutEntry's layout as the editor sees it: the set flag, then a 48-byte body whose words
// +4 to +40 are the ten item keys (+44 the derived cost).
namespace loadout_entry {
constexpr Field<u8, 0> set_flag;
constexpr u32 body = 4;
constexpr u32 body_size = 48;
constexpr u32 size = 52;
constexpr u32 ITEMS = 10;
constexpr u32 item(u32 n) { return 8 + 4 * n; }     // item n of an entry
constexpr u32 body_item(u32 n) { return 4 + 4 * n; } // item n of a body
}  // namespace loadout_entry

// The editor's slots: nine with a descriptor of the image, slot 5 without values; the cost tables
// also price a tenth.
namespace loadout_slot {
constexpr u32 EDITABLE = 9;
constexpr u32 PRICED = 10;
constexpr u32 EMPTY = 5;
// LoadoutSlotDescriptor (12 bytes): name-key table, picture table, number of values.
constexpr Field<u32, 0> name_keys;
constexpr Field<u32, 4> pictures;
constexpr Field<u32, 8> count;
constexpr u32 descriptor_size = 12;
static_assert(fields_fit(descriptor_size, name_keys, pictures, count));
inline bool editable(u32 slot) { return slot < EDITABLE; }
inline u32 descriptor(u32 slot) { return entry::loadout_slot_descriptors + descriptor_size * slot; }
// The item keys editable slot `slot` offers, 0 for the empty slot and any other. The tables of
// slots 1, 3, 4 and 8 begin with the item the save flow gives a fresh loadout, under its name.
inline u32 values(u32 slot) {
    switch (slot) {
    case 0: return entry::loadout_values_slot0;
    case 1: return entry::mode_default_option1;
    case 2: return entry::loadout_values_slot2;
    case 3: return entry::mode_default_option3;
    case 4: return entry::mode_default_option4;
    case 6: return entry::loadout_values_slot6;
    case 7: return entry::loadout_values_slot7;
    case 8: return entry::mode_default_option8;
    default: return 0;
    }
}
// The number of values of an editable slot (0 for any other).
inline u32 value_count(u32 slot) { return editable(slot) ? get(descriptor(slot), count) : 0u; }
// Value `position` of an editable slot: 0 for the empty slot, for a slot without a descriptor and
// for a position at or past the slot's count, so no read leaves the slot's table.
inline u32 value_at(u32 slot, u32 position) {
    const u32 t = editable(slot) ? values(slot) : 0u;
    return t == 0 || position >= value_count(slot) ? 0u : rd32(t + 4 * position);
}
}  // namespace loadout_slot
