// The control base: the part every focusable control (types 2000 to 3999) keeps after its Widget
// part, the focus states that also pick which children are drawn, the event kinds its hooks
// answer to, and where its own operations sit in a control class's table.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_classes.h"
#include "game/ui/widgets/widget_records.h"

// ---- UiControl ---------------------------------------------------------------------------------
namespace ui_control {
constexpr u32 focus_command = widget::size;                   // UiConsoleCommand: run on gaining the focus
constexpr u32 blur_command = focus_command + ui_command::size;  // UiConsoleCommand: run on losing it
constexpr Field<u8, 204> active;             // cleared while disabled
constexpr Field<u8, 205> selectable;         // from the layout record
constexpr Field<u8, 206> always_selectable;  // focusable whatever the other two say
constexpr Field<u8, 207> has_focus;          // follows the focus events, even while disabled
constexpr Field<u32, 208> state;             // one of the states below
constexpr u32 links = 212;                   // four widget ids: left, right, up, down
constexpr u32 LINKS = 4;
constexpr u32 size = links + 4 * LINKS;
static_assert(blur_command + ui_command::size == active.offset);
static_assert(fields_fit(size, active, selectable, always_selectable, has_focus, state));
// The record views the widget and object code already use for the same bytes.
static_assert(size == control::size && focus_command == control::command && state.offset == control::state.offset);
static_assert(links == control::neighbours && active.offset == control_widget::active.offset &&
              selectable.offset == control_widget::selectable.offset &&
              always_selectable.offset == control_widget::always_selectable.offset);

// States: each a single bit that a child's flag word names to be drawn in it.
constexpr u32 DISABLED = 1, NORMAL = 2, PRESSED = 4, FOCUS_IN = 8, FOCUS_OUT = 16, FOCUSED = 32;

// Event kinds (the low 16 bits of an event's kind word).
constexpr u32 EV_VALUE = 1, EV_REQUEST = 2, EV_BUTTON = 3, EV_FOCUS_GAINED = 4, EV_FOCUS_LOST = 5, EV_ENABLE = 6,
              EV_OPENED = 7, EV_CLOSED = 8;
constexpr u32 EV_LAST = 8;

// The navigation bits and the link each follows, in the order they are tried.
constexpr u32 NAV_BITS[LINKS] = {0x1, 0x2, 0x4, 0x8};
constexpr u32 NAV_LINKS[LINKS] = {2, 3, 0, 1};
constexpr u32 BUTTON_BITS = 0x3FFF;       // bits 0 to 13 a control takes as presses
constexpr u32 POINTER_CLICK = 0x40000000;
constexpr u32 VISITED_MAX = 64;           // ids a link walk remembers

// UI sounds: a move, and a move that goes nowhere.
constexpr u32 SOUND_MOVE = 0, SOUND_REFUSED = 4;

// The hooks a control class adds after the set-active operation, one table word each, in order.
enum Hook : u32 { OPEN = 0, CLOSE, COMMAND, REPORT, BUTTON, GAINED, LOST, ENABLE };

inline u32 link_at(u32 c, u32 k) { return rd32(c + links + 4 * k); }
inline bool focusable(u32 c) { return control_widget::focusable(c); }
inline bool is_control(u32 w) { return control_widget::is_control(w); }
// The event walk over a widget and its children (a control's own, or any widget's).
inline u32 dispatch(CpuContext& ctx, u32 w, u32 event) {
    return ui_widgets::call_at_slot(ctx, w, entry::widget_handle_event_slot.get(), event);
}
// Hands each child of `c` (each child control only, when `controls_only`) an event of `kind` of
// its own directly (not queued), from `c`.
inline void children_handed(CpuContext& ctx, u32 c, u32 kind, bool controls_only) {
    GuestFrame frame(ctx, ui_event::size);
    const u32 e = frame.at(0);
    const u32 n = gcall_virtual(ctx, c, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = gcall_virtual(ctx, c, widget::child_at, i);
        if (child == 0 || (controls_only && !is_control(child))) continue;
        gcall<entry::ui_event_set>(ctx, e, get(child, widget::id), get(c, widget::id), kind, 0u, 0u);
        dispatch(ctx, child, e);
    }
}
// Hands each child of `c`, of any type, a closed event of its own directly (not queued).
inline void children_closed(CpuContext& ctx, u32 c) { children_handed(ctx, c, EV_CLOSED, false); }
// Posts the pair of events that moves the focus from `from` (its id) to the widget of `to`.
inline void focus_move_post(CpuContext& ctx, u32 from, u32 to) {
    gcall<entry::ui_event_post_fields>(ctx, to, from, EV_FOCUS_GAINED, 0u, 0u);
    gcall<entry::ui_event_post_fields>(ctx, from, from, EV_FOCUS_LOST, 0u, 0u);
}
}  // namespace ui_control
