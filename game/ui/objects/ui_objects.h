// The UI's event record and its queue: senders copy six-word events into one queue, which the
// widget system's frame step drains in posting order. Also the table of loaded UI objects, found
// by their name keys (per UI entry), and the fields of a UI object that the table keeps.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/ui/objects/entries.h"

// ---- UiEvent -----------------------------------------------------------------------------------
namespace ui_event {
constexpr Field<u32, 0> kind;
constexpr Field<u32, 4> param;
constexpr Field<i32, 8> target_id;  // 0 for every object, -1 for the network's peers
constexpr Field<i32, 12> sender_id;
constexpr Field<u32, 16> value;
constexpr Field<u32, 20> entry;     // the UI entry current at the event's making
constexpr u32 size = 24;
static_assert(fields_fit(size, kind, param, target_id, sender_id, value, entry));
constexpr i32 TO_PEERS = -1;
}  // namespace ui_event

// ---- The queue ---------------------------------------------------------------------------------
namespace ui_event_queue {
constexpr Field<u32, 0> events;
constexpr Field<u32, 4> cursor;
constexpr Field<u32, 8> count;
constexpr u32 CAPACITY = 128;
}  // namespace ui_event_queue

// ---- The UI object table ----------------------------------------------------------------------
namespace ui_objects {
constexpr u32 CAPACITY = 160;
}  // namespace ui_objects
// The fields a UI object (a widget of type 1) adds after the Widget part.
namespace ui_object {
constexpr Field<u32, 156> focus_widget;
constexpr Field<i32, 160> focus_id;
constexpr Field<i32, 164> default_focus_id;
constexpr Field<i32, 168> pending_focus_id;
constexpr u32 open_command = 172;   // UiConsoleCommand
constexpr u32 close_command = 196;  // UiConsoleCommand
constexpr u32 frame_command = 220;  // UiConsoleCommand
constexpr Field<u32, 244> back_widget;
constexpr Field<i32, 248> return_key;
constexpr Field<i32, 252> return_focus_id;
constexpr Field<u32, 256> ui_flags;
constexpr u32 record_words = 260;   // four words
constexpr Field<u32, 276> ui_state;
constexpr Field<float, 280> state_time;   // transition time left, or time spent open
constexpr Field<float, 284> screen_time;  // time as its entry's current screen
constexpr Field<u32, 288> ref_count;      // how often its key was registered
constexpr u32 size = 292;
static_assert(fields_fit(size, focus_widget, focus_id, default_focus_id, pending_focus_id, back_widget, return_key,
                         return_focus_id, ui_flags, ui_state, state_time, screen_time, ref_count));
// States.
constexpr u32 CLOSED = 0, OPENING = 0x800, CLOSING = 0x1000, OPEN = 0x2000;
// Bits of ui_flags.
constexpr u32 UOB_POPUP = 0x10;
}  // namespace ui_object
