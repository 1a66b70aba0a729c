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
// The fields of a UI object (a widget of type 1) the table uses.
namespace ui_object {
constexpr Field<u32, 288> ref_count;  // how often its key was registered
}  // namespace ui_object
