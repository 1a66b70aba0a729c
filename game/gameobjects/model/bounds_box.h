// The box shape: per axis a (first, second) pair of bounds, aligned with the frame of whatever
// holds the box, the radius of a sphere around its centre, and the category and shape id words
// of the shape base it derives from.
#pragma once
#include "game/toolkit/toolkit.h"

namespace bbox {
constexpr Field<u32, 0> vtable;
constexpr u32 pairs = 4;  // six floats: x first, x second, y first, y second, z first, z second
constexpr Field<float, 28> radius;
constexpr Field<u16, 32> category_bits;
constexpr Field<u16, 34> shape_id;
constexpr Field<u32, 36> word;
constexpr u32 size = 40;
static_assert(fields_fit(size, vtable, radius, category_bits, shape_id, word));
constexpr u16 NO_SHAPE_ID = 0xFFFF;
constexpr u32 TRIANGLES = 12;
}  // namespace bbox

// One emitted triangle: three corners and the unit normal.
namespace box_triangle {
constexpr u32 corners = 0;  // three vec3
constexpr u32 normal = 36;
constexpr u32 size = 48;
}  // namespace box_triangle
