// The UI's event record and its queue: senders copy six-word events into one queue, which the
// widget system's frame step drains in posting order. Also the table of loaded UI objects, found
// by their name keys (per UI entry), and the fields of a UI object that the table keeps.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/widget_anim.h"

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
constexpr u8 UOF_VISIBLE = 0x01;  // the byte in ui_object_flags: shown in its entry

// Hands an event of `kind` straight to a widget's event operation, past the queue; v0 its answer.
inline u32 deliver(CpuContext& ctx, u32 w, u32 kind, u32 target, u32 sender) {
    GuestFrame frame(ctx, ui_event::size);
    const u32 e = frame.at(0);
    gcall<entry::ui_event_set>(ctx, e, target, sender, kind, 0u, 0u);
    return ui_widgets::call_at_slot(ctx, w, entry::widget_handle_event_slot.get(), e);
}
}  // namespace ui_objects

// ---- The objects drawn over their entry while they close ----------------------------------------
namespace ui_closing {
constexpr u32 CAPACITY = 4;
constexpr Field<u32, 0> count;
constexpr u32 items = 4;  // the four pointers follow the count
}  // namespace ui_closing

// ---- UiEntry: one UI context (its rectangle on screen and the object it shows as its screen) ------
namespace ui_entry {
constexpr u32 rect = 0;                    // x0, y0, x1, y1
constexpr Field<u8, 16> rect_changed;      // an opening object with the entry-rect bit takes `rect`
constexpr Field<u8, 17> input_armed;
constexpr Field<i32, 20> screen_index;     // the table index of its screen object, -1 for none
constexpr Field<i32, 24> input_index;
constexpr Field<u32, 28> last_buttons;
constexpr Field<u32, 32> dialog_widget_id;
constexpr Field<i32, 36> view_index;
constexpr u32 size = 40;
static_assert(fields_fit(size, rect_changed, input_armed, screen_index, input_index, last_buttons, dialog_widget_id, view_index));
}  // namespace ui_entry

// ---- The control part a focused widget of type 2000 to 3999 has after its Widget part -----------
namespace control_widget {
constexpr Field<u8, 204> active;
constexpr Field<u8, 205> selectable;
constexpr Field<u8, 206> always_selectable;
constexpr u32 TYPE_FIRST = 2000, TYPE_LAST = 3999;
constexpr u32 FOCUS_TYPE_LAST = 2999;  // the search by id takes only these
constexpr u32 TYPE_BUTTON = 2001;      // the type the default focus prefers
// A widget of the control types.
inline bool is_control(u32 w) {
    const u32 t = get(w, widget::type_id);
    return t >= TYPE_FIRST && t <= TYPE_LAST;
}
// A control that may hold the focus: its override, or both of its permissions.
inline bool focusable(u32 c) { return get(c, always_selectable) != 0 || (get(c, active) != 0 && get(c, selectable) != 0); }
}  // namespace control_widget

// ---- UiInput: what the input step hands a UI object each frame ----------------------------------
namespace ui_input {
constexpr Field<u32, 0> code;  // a bit per input channel
constexpr Field<i32, 4> x;
constexpr Field<i32, 8> y;
constexpr Field<u8, 12> has_point;
constexpr u32 size = 16;
static_assert(fields_fit(size, code, x, y, has_point));
constexpr u32 BACK = 0x20004000u;       // both bits make the back input
constexpr u32 POINT_ANYWAY = 0x40000000u;  // the point counts even with the sign bit set
constexpr u32 CONSUMED = 0x4000;        // the answer of an input that was used
constexpr u32 BACK_WIDGET_CODE = 16;    // what a back widget is handed
}  // namespace ui_input

// ---- The focus cache: a binary tree from a control's id to the control and its object ---------
namespace focus_cache {
constexpr Field<u32, 0> root;
constexpr Field<u32, 4> count;
constexpr Field<u8, 8> locked;
constexpr Field<u32, 12> busy;
constexpr Field<u32, 16> waiting;       // ids whose removal waits until the cache is free, or 0
constexpr Field<i32, 20> waiting_count;
constexpr Field<u32, 24> fallback;      // another cache asked for an id this one lacks, or 0
constexpr Field<u32, 28> alloc_hook;    // a0 size: v0 a node's storage, or 0 for operator new
constexpr Field<u32, 32> release_hook;  // a0 node: gives it back, or 0 for operator delete
constexpr u32 size = 36;
static_assert(fields_fit(size, root, count, locked, busy, waiting, waiting_count, fallback, alloc_hook, release_hook));
namespace node {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> owner;    // the pair the lookup answers starts here
constexpr Field<u32, 8> control;
constexpr Field<u32, 12> left;    // smaller ids
constexpr Field<u32, 16> right;   // larger ids
constexpr u32 size = 20;
static_assert(fields_fit(size, id, owner, control, left, right));
}  // namespace node
}  // namespace focus_cache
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
constexpr u32 UOB_RETURN_STOP = 0x01;
constexpr u32 UOB_REMEMBER_RETURN = 0x02;
constexpr u32 UOB_CLOSE_ON_BACK = 0x04;
constexpr u32 UOB_CENTRE = 0x08;
constexpr u32 UOB_POPUP = 0x10;
constexpr u32 UOB_RENDER_HOOK = 0x20;  // its draw first runs the render device's pre-draw hook
constexpr u32 UOB_ENTRY_RECT = 0x80;
constexpr u32 UOB_ACTIVE = 0x100;
// The events the opening and closing queue or hand on.
constexpr u32 UEV_CONTROL_ACTION = 2, UEV_FOCUS_GAINED = 4, UEV_FOCUS_LOST = 5, UEV_OPENED = 7, UEV_CLOSED = 8;
constexpr u32 EVENT_KINDS = 9;        // kinds 0 to 8 have a word in the kind table
constexpr u32 EVENT_HANDLERS = 8;     // handlers a to h
constexpr u32 FOCUS_HANDLER = 5;      // handler f: the object takes the event's target as focus first
// UI sounds of the input.
constexpr u32 SOUND_BACK = 2, SOUND_HOVER = 5;
// Operations of every UI object's table at the places the callers fix.
inline constexpr VOff get_bounds = 0x24_vb;
inline constexpr VOff set_bounds = 0x30_vb;
// The key an object's open and close operations are handed for it: the widget key, the name hash
// it was registered under in the object table. The class has a getter for it, but where that
// getter sits in the operation table is not known and no class here answers it otherwise, so the
// field itself is read.
inline u32 key_of(u32 o) { return get(o, widget::key); }
}  // namespace ui_object
