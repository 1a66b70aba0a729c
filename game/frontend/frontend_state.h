// The front end's shared block and its screen slots: the record views other front-end files and
// their tests read.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/frontend/entries.h"

// The shared block's members live at their own rows (game/frontend/entries.list):
// `fe_state_colours`, `frontend_leave`, `quit_chosen`, `default_table_forced` (the byte that says
// the front end is shown), `frontend_objects` (a DList of objects the front end owns) and
// `frontend_page_key`.
namespace fe_state {
// Whether the front end is shown: its draw and its exit act only then.
inline bool active() { return entry::default_table_forced.get() != 0; }
}  // namespace fe_state

// One screen slot: a widget that opens and closes over the current screen by its own condition.
namespace screen_slot {
constexpr Field<u32, 0> widget;     // the widget found under the key, 0 for none
constexpr Field<u32, 4> key;        // the widget's name hash
constexpr Field<u8, 8> open;        // 1 while the slot holds its widget open
constexpr Field<u8, 9> in_phase5;   // 1 when the slot stays live in level state 5
constexpr Field<u32, 12> condition; // guest routine () -> 0 or 1, 0 for none
constexpr u32 size = 16;
static_assert(fields_fit(size, widget, key, open, in_phase5, condition));
constexpr u32 COUNT = 5;     // slots in the table
constexpr u32 POLLED = 4;    // the frame operations visit the first four only
inline u32 at(u32 i) { return entry::screen_slots + i * size; }
}  // namespace screen_slot

// One entry of the image's slot definitions; a key of 0 ends the table.
namespace screen_slot_def {
constexpr Field<u32, 0> key;
constexpr Field<u8, 4> in_phase5;
constexpr Field<u32, 8> condition;
constexpr u32 size = 12;
static_assert(fields_fit(size, key, in_phase5, condition));
}  // namespace screen_slot_def
