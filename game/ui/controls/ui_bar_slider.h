// The bar slider (type 2003): a value from 0 to the image's unit shown by a scroll-bar child,
// edited with the held directions or the pointer, optionally mirrored into a float console
// variable's range and previewed with a sound.
#pragma once
#include "game/ui/controls/ui_control.h"

namespace ui_bar_slider {
constexpr Field<u32, ui_control::size> bar;                // scroll-bar child, not owned; 0 for none
constexpr Field<float, ui_control::size + 4> value;        // 0 to the unit
constexpr Field<float, ui_control::size + 8> last_value;   // as the last update saw it
constexpr Field<float, ui_control::size + 12> frame_time;
constexpr Field<u32, ui_control::size + 16> step_count;    // steps across the range; 0 or 1: by the frame time
constexpr Field<u32, ui_control::size + 20> sound_id;      // preview sound in the UI bank, 0 for none
constexpr Field<u32, ui_control::size + 24> options;       // bits below
constexpr Field<i32, ui_control::size + 28> voice;         // preview voice kept while editing, -1 for none
constexpr Field<float, ui_control::size + 32> min_value;   // the variable's value at 0
constexpr Field<float, ui_control::size + 36> max_value;   // the variable's value at the unit
constexpr u32 binding = ui_control::size + 40;             // ConsoleVariableBinding
constexpr Field<u8, binding + cvar_binding::size> dragging;
constexpr Field<u32, binding + cvar_binding::size + 4> repeat_state;  // 0 idle, 1 first wait, 2 repeating
constexpr Field<float, binding + cvar_binding::size + 8> repeat_timer;
constexpr Field<float, binding + cvar_binding::size + 12> repeat_delay;
constexpr Field<float, binding + cvar_binding::size + 16> repeat_interval;
constexpr u32 size = control_2003::size;
static_assert(fields_fit(size, bar, value, last_value, frame_time, step_count, sound_id, options, voice, min_value, max_value,
                         dragging, repeat_state, repeat_timer, repeat_delay, repeat_interval));
static_assert(repeat_interval.offset + 4 == size);
constexpr u32 TYPE = control_2003::TYPE;
constexpr u32 BAR_TYPE = 1003;

// Option bits.
constexpr u32 SOUND_FOLLOWS_VALUE = 0x1, SOUND_WHILE_EDITING = 0x2, EDIT_ON_FOCUS = 0x4;
constexpr u32 EDITING = 0x400;  // the state in which the held directions change the value
constexpr u32 WF_REPORT_CHANGES = 0x80, WF_REPORT_ON_CLOSE = 0x40;
// Action bits.
constexpr u32 ACCEPT = 0x10, BACK = 0x4000, LEFT_HELD = 0x20000, RIGHT_HELD = 0x40000, POINTER_PRESS = 0x40000000,
              POINTER_HELD = 0x80000000;
// UI sounds of entering or leaving editing.
constexpr u32 SOUND_ACCEPT = 1, SOUND_BACK = 2;
}  // namespace ui_bar_slider
