// The class picker of each local player: the classes the player may take in this game, in a list
// the menus step through, the four item slots and texts its preview shows, two eased camera values
// the menus read through console variables, and the step that hands the chosen class over.
#pragma once
#include "game/frontend/class_picker/entries.h"
#include "game/toolkit/toolkit.h"

// A doubly linked list of words with optional node allocator and release routines of the guest.
namespace entry_list {
constexpr Field<u32, 0> head;
constexpr Field<u32, 4> tail;
constexpr Field<u32, 8> alloc_fn;    // guest routine giving a 12-byte node, or 0 for operator new
constexpr Field<u32, 12> release_fn; // guest routine taking a node back, or 0 for operator delete
constexpr Field<i32, 16> count;
constexpr u32 size = 20;
static_assert(fields_fit(size, head, tail, alloc_fn, release_fn, count));
namespace node {
constexpr Field<u32, 0> value;
constexpr Field<u32, 4> prev;
constexpr Field<u32, 8> next;
constexpr u32 size = 12;
static_assert(fields_fit(size, value, prev, next));
}  // namespace node
}  // namespace entry_list

// A float that moves from where it stands to a target along a cosine ease, never past its limit.
namespace eased {
constexpr Field<float, 0> current;
constexpr Field<float, 4> limit;
constexpr Field<float, 8> start;
constexpr Field<float, 12> target;
constexpr Field<float, 16> elapsed;
constexpr u32 size = 20;
static_assert(fields_fit(size, current, limit, start, target, elapsed));
}  // namespace eased

namespace picker {
constexpr Field<u8, 0> active;
constexpr Field<i32, 4> mode;          // MODE_NONE, MODE_TEAM or MODE_SHARED
constexpr Field<u32, 8> player;        // the local player object of the entry, or 0
constexpr u32 list = 12;               // entry_list of the class entries on offer
constexpr Field<u32, 32> current;      // the class entry at the position, or 0
constexpr Field<i32, 36> position;
constexpr Field<u32, 40> slots;        // four slot descriptors from new[]
constexpr Field<u32, 44> view;         // the model-view widget of the screen, or 0
constexpr Field<u32, 48> title;
constexpr Field<u32, 52> subtitle;
constexpr Field<u32, 56> spare;
constexpr u32 ease_a = 60;             // eased value, its current value a console variable
constexpr u32 ease_b = 80;             // the second one
constexpr u32 size = 100;
static_assert(fields_fit(size, active, mode, player, current, position, slots, view, title, subtitle, spare));
static_assert(ease_b + eased::size == size);

constexpr i32 MODE_NONE = -1;
constexpr i32 MODE_TEAM = 0;    // the classes of the player's side record
constexpr i32 MODE_SHARED = 1;  // the shared class record, filtered by the player's side
constexpr u32 SLOTS = 4;

namespace slot {
constexpr Field<u32, 0> icon;        // bank record of the icon, or 0
constexpr Field<u32, 4> name;        // name text, or 0
constexpr Field<u32, 8> second_def;  // the item's second definition, or 0
constexpr Field<u32, 12> def;        // the item's definition, or 0
constexpr Field<u32, 16> key;        // name key of the class-table entry (team mode), or 0
constexpr Field<u8, 20> valid;
constexpr u32 size = 24;
static_assert(fields_fit(size, icon, name, second_def, def, key, valid));
}  // namespace slot
inline u32 slot_at(u32 record, u32 i) { return get(record, slots) + i * slot::size; }

// The record of a local player, 0 the only one the image builds (see the commands).
inline u32 record_of(u32 player_index) { return entry::class_picker_records + player_index * size; }
}  // namespace picker

// Property reads of a class or item entry: the word, or `fallback` when the entry lacks it.
u32 picker_property_word(u32 table, u32 key, u32 fallback);
bool picker_property_float(u32 table, u32 key, float& out);
