// Saved layouts of widgets, restored on demand (a widget, an image widget with its
// texture points, and a group: a parent with its children's offsets from an anchor, which can
// be turned about it), and the 2D vector operations the display's elements use.
#pragma once
#include "game/toolkit/toolkit.h"

namespace wsnap {
constexpr Field<u32, 0> widget;   // 0: none
constexpr Field<float, 4> x;
constexpr Field<float, 8> y;
constexpr Field<float, 12> width;   // absolute
constexpr Field<float, 16> height;  // absolute
constexpr Field<float, 20> rotation;  // only of an image widget
constexpr u32 size = 24;
static_assert(fields_fit(size, widget, x, y, width, height, rotation));
}  // namespace wsnap

namespace isnap {
constexpr Field<u32, 0> widget;
constexpr Field<float, 4> x;
constexpr Field<float, 8> y;
constexpr Field<float, 12> width;
constexpr Field<float, 16> height;
constexpr u32 points = 20;        // two pairs
constexpr Field<u32, 36> rotation_word;
constexpr u32 size = 40;
static_assert(fields_fit(size, widget, x, y, width, height, rotation_word));
}  // namespace isnap

namespace wgroup {
constexpr Field<float, 0> anchor_x;
constexpr Field<float, 4> anchor_y;
constexpr u32 children = 8;       // vector {capacity, count, data} of snapshots
constexpr Field<u32, 8> capacity;
constexpr Field<u32, 12> count;
constexpr Field<u32, 16> data;
constexpr u32 parent = 20;        // a snapshot
constexpr u32 size = 44;
static_assert(fields_fit(size, anchor_x, anchor_y, capacity, count, data));
static_assert(parent + wsnap::size == size);
}  // namespace wgroup

// Moves widget w to (x, y) through its position operation.
void widget_position_set(CpuContext& ctx, u32 w, float x, float y);

// The angle from p to q (two floats each), 0 when either has no length.
float vec2_angle(const float p[2], const float q[2]);
