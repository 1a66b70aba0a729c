// The records of the control classes that the widget code reaches, and the command actions a
// control runs when it is activated.
#pragma once
#include "game/ui/widgets/widget_anim.h"

// ---- CommandAction: a console command with the activation kinds that run it --------------------
namespace command_action {
constexpr Field<u32, 0> mask;          // runs when the activation mask shares a bit with it
constexpr Field<u32, 4> action_flags;  // 0 to 3: re-activation bits
constexpr u32 command = 8;             // UiConsoleCommand
constexpr u32 size = command + ui_command::size;
static_assert(fields_fit(size, mask, action_flags));
constexpr u32 DEFAULT_MASK = 0x10;
constexpr u32 REACTIVATE = 0x1;   // re-activates the control before the command
constexpr u32 EXCLUSIVE = 0x2;    // the same, and the press itself follows no link
constexpr u32 FLAGS_LIMIT = 4;
}  // namespace command_action

// ---- CommandActionList --------------------------------------------------------------------------
namespace command_action_list {
constexpr Field<u32, 0> items;  // first element of a counted operator new[] block, or 0
constexpr Field<u32, 4> count;
constexpr u32 size = 8;
static_assert(fields_fit(size, items, count));
}  // namespace command_action_list

// ---- ControlWidget: what every control (types 2001 to 2012) keeps after its Widget part --------
namespace control {
constexpr u32 command = widget::size;   // UiConsoleCommand (the first two of four text records)
constexpr Field<u8, 204> status_a;
constexpr Field<u8, 205> status_b;
constexpr Field<u8, 206> status_override;
constexpr Field<u32, 208> state;
constexpr u32 neighbours = 212;         // four ids, one per direction
constexpr u32 size = 228;
static_assert(fields_fit(size, status_a, status_b, status_override, state));
constexpr u32 STATE_ACTIVATED = 4, STATE_RAN_COMMAND = 8;
constexpr u32 ACTIVATE = 0x10;            // the activation kind of a press
constexpr u32 ACTIVATE_ALT = 0x40000000;  // taken as a press
constexpr u32 WF_POSTS_ACTIVATION = 0x80;
constexpr u32 EVENT_ACTIVATED = 3;
}  // namespace control

// ---- Control2001: the control that takes the focus first; it runs command actions -------------
namespace control_2001 {
constexpr Field<u32, 228> flags;   // bit 0x2 keeps its action list quiet
constexpr Field<u32, 232> link_key;
constexpr u32 actions = 236;       // CommandActionList
constexpr u32 size = 252;
static_assert(fields_fit(size, flags, link_key));
constexpr u32 TYPE = 2001;
constexpr u32 CF_SILENT = 0x2;
}  // namespace control_2001
