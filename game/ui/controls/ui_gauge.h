// The gauge (type 2008): what it keeps after the control base, and its fill parts.
#pragma once
#include "game/ui/controls/ui_control.h"

namespace ui_gauge {
// GaugePart: an image child drawn cut to the filled share of its rectangle.
namespace part {
constexpr Field<u32, 0> id;         // the child's id, 0 for a free part
constexpr Field<u32, 4> fill_mode;  // one of the FILL_ directions below; any other draws it whole
constexpr u32 fill_rect = 8;        // x0, y0, x1, y1 of the last draw
constexpr u32 uv0 = 24;             // (u, v) of the child's first corner
constexpr u32 uv1 = 32;             // (u, v) of its second
constexpr u32 uv_copy = 40;         // both corners again, as the fill last took them
constexpr Field<u32, 56> options;   // CROP below
constexpr u32 size = 60;
static_assert(fields_fit(size, id, fill_mode, options));
}  // namespace part
constexpr Field<float, ui_control::size> frame_time;
constexpr Field<float, ui_control::size + 4> fraction;   // 0 to the full fraction
constexpr Field<float, ui_control::size + 8> min_value;
constexpr Field<float, ui_control::size + 12> max_value;
constexpr Field<float, ui_control::size + 16> step;
constexpr u32 parts = ui_control::size + 20;
constexpr u32 PARTS = 4;
constexpr u32 binding = parts + PARTS * part::size;      // ConsoleVariableBinding
constexpr Field<u8, binding + cvar_binding::size> bound;  // the binding names a variable
constexpr u32 size = control_2008::size;
static_assert(fields_fit(size, frame_time, fraction, min_value, max_value, step, bound));
static_assert(bound.offset + 4 == size);
constexpr u32 TYPE = control_2008::TYPE;

// Fill directions: the edge the fill grows from.
constexpr u32 FILL_UP = 1, FILL_RIGHT = 2, FILL_DOWN = 3, FILL_LEFT = 4;
constexpr u32 CROP = 0x1;  // part option: the texture is cut with the rectangle, not squeezed
// The sub-kinds of a value event meant for a gauge (the high half of its kind word).
constexpr u32 SET = 1, QUERY = 2, INCREASE = 3, DECREASE = 4;
constexpr u32 WF_REPORT_ON_CLOSE = 0x80;

inline u32 part_at(u32 g, u32 k) { return g + parts + k * part::size; }
}  // namespace ui_gauge
