// The push button (type 2001): what it keeps after the control base, and its option bits.
#pragma once
#include "game/ui/controls/ui_control.h"

namespace ui_button {
constexpr u32 options = control_2001::flags.offset;       // option bits below
constexpr u32 target_id = control_2001::link_key.offset;  // page or control a press leads to, 0 for none
constexpr u32 commands = control_2001::actions;           // CommandActionList
constexpr Field<float, control_2001::extra> show_delay;         // kept off while its page is younger than this
constexpr Field<float, control_2001::extra + 4> auto_press_delay;  // with AUTO_PRESS: when it presses itself
constexpr u32 size = control_2001::size;
static_assert(fields_fit(size, show_delay, auto_press_delay));
static_assert(commands + command_action_list::size == show_delay.offset);
constexpr u32 TYPE = control_2001::TYPE;

// Option bits.
constexpr u32 CLOSE_PAGE = 0x01, AUTO_PRESS = 0x02, NO_RETURN = 0x04, PRIMARY = 0x08, ANY_BUTTON = 0x10, BACK = 0x20,
              PASS_RETURN = 0x40;
constexpr u32 DEFAULT_OPTIONS = CLOSE_PAGE;
// UI sounds of a press: a plain button's, a primary one's.
constexpr u32 SOUND_PRESS = 1, SOUND_PRIMARY = 2;
}  // namespace ui_button
