// The slider (type 2009): a control that changes a number in steps with two arrow children, with
// auto-repeat while a direction is held and a short highlight of the arrow that moved it, shows
// the number in a text child, and can follow a console variable (its value and, on opening, its
// limits) and write every change back to it.
#pragma once
#include "game/ui/controls/ui_control.h"

namespace ui_slider {
constexpr Field<float, 228> frame_time;      // the step the last update got
constexpr Field<u32, 232> repeat_state;      // 0 idle, 1 before the first repeat, 2 repeating
constexpr Field<float, 236> repeat_timer;
constexpr Field<float, 240> repeat_delay;    // from the first change to the first repeat
constexpr Field<float, 244> repeat_interval; // between later repeats
constexpr Field<float, 248> value;
constexpr Field<float, 252> min_value;
constexpr Field<float, 256> max_value;
constexpr Field<float, 260> step;
constexpr u32 highlight = 264;               // four floats R, G, B, A: a flashing arrow's colour
constexpr Field<float, 280> dec_flash;       // highlight time left of each arrow
constexpr Field<float, 284> inc_flash;
constexpr Field<float, 288> flash_time;
constexpr Field<u32, 292> dec_arrow;         // children (not owned), or 0
constexpr Field<u32, 296> inc_arrow;
constexpr Field<u32, 300> value_text;
constexpr Field<u8, 304> integer_mode;
constexpr Field<u32, 308> decimals;          // digits after the point, below 6
constexpr Field<u32, 312> options;
constexpr u32 binding = 316;                 // CvarBinding
constexpr Field<u32, binding + cvar_binding::size> pointer_held;  // 2 decrease, 1 increase
constexpr u32 size = pointer_held.offset + 4;  // 340: what the factory allocates
static_assert(ui_control::size == frame_time.offset);
static_assert(fields_fit(size, frame_time, repeat_state, repeat_timer, repeat_delay, repeat_interval, value, min_value,
                         max_value, step, dec_flash, inc_flash, flash_time, dec_arrow, inc_arrow, value_text, integer_mode,
                         decimals, options, pointer_held));
constexpr u32 TYPE = 2009;
constexpr u32 EDITING = 1024;  // the state in which the held directions change the value

// Options.
constexpr u32 BOUND_TO_VARIABLE = 0x1;    // every refresh reads the value from the variable
constexpr u32 ALWAYS_EDITING = 0x2;       // the focus enters editing at once and never leaves it
constexpr u32 RANGE_FROM_VARIABLE = 0x4;  // reading the variable takes its limits first
constexpr u32 DEFAULT_OPTIONS = RANGE_FROM_VARIABLE;
constexpr u32 DECIMALS_LIMIT = 6, DEFAULT_DECIMALS = 3;

// Input bits it reads.
constexpr u32 HELD_DEC = 0x20000, HELD_INC = 0x40000;
constexpr u32 ACCEPT = 0x10, BACK = 0x4000;
constexpr u32 POINTER_DOWN = 0x80000000u, POINTER_CLICK = 0x40000000u;
constexpr u32 HELD_BY_POINTER_DEC = 2, HELD_BY_POINTER_INC = 1;
constexpr u32 WF_WRITE_ON_CLOSE = 0x40;  // the closed hook writes the value and sends it
constexpr u32 COMMAND_SET = 1;           // the command of a value event that sets the value
// Console kinds its binding writes.
constexpr i32 KIND_INT = 1, KIND_FLOAT = 2;
// The text buffers of the value text, in UTF-16 units.
constexpr u32 FORMAT_UNITS = 16, TEXT_UNITS = 64;
}  // namespace ui_slider
