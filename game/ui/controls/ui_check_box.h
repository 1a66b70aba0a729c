// The check box (type 2002): a control whose one-byte value follows a boolean console variable
// both ways, drawn through the children whose flag word names its state and whose value tests
// accept the value.
#pragma once
#include "game/ui/controls/ui_control.h"

namespace ui_check_box {
constexpr Field<u8, ui_control::size> value;  // 0 or 1
constexpr u32 variable = ui_control::size + 4;  // CvarBinding: the variable the value mirrors
constexpr Field<u32, variable + cvar_binding::size> options;
constexpr u32 size = options.offset + 4;  // 256: what the factory allocates
static_assert(fields_fit(size, value, options));
// The factory's record view of the same class.
static_assert(size == control_2002::size && value.offset == control_2002::byte0.offset &&
              variable == control_2002::binding && options.offset == control_2002::word.offset);
constexpr u32 TYPE = 2002;
// The box takes the pad itself: bits 4 and 8 flip it, bits 1 and 2 move the focus up and down.
constexpr u32 DIRECT_TOGGLE = 0x1;
constexpr u32 WF_DRAWS_NOTHING = 0x100;
constexpr u32 WF_TOUCHED = 0x80;        // set whenever the user flips or presses it
constexpr u32 WF_WRITE_ON_CLOSE = 0x40;
// UI sounds: a flip by a press event, and a flip from its own pad handling.
constexpr u32 SOUND_PRESS_FLIP = 1, SOUND_FLIP = 3;
// The press values that flip it: the accept bit alone (unless it takes the pad itself), or a
// pointer click alone.
constexpr u32 PRESS_ACCEPT = 0x10;
}  // namespace ui_check_box
