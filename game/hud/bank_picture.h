// What the display's panels read of an image-bank record (the bank's lookup gives it): the
// picture's texture, its texture rectangle, its size in texels per unit of that rectangle, and
// the key it was found by.
#pragma once
#include "game/toolkit/toolkit.h"

namespace bankpic {
constexpr Field<i32, 12> texture;
constexpr Field<float, 16> left;
constexpr Field<float, 20> top;
constexpr Field<float, 24> right;
constexpr Field<float, 28> bottom;
constexpr Field<float, 32> texels_x;
constexpr Field<float, 36> texels_y;
constexpr Field<u32, 40> key;
}  // namespace bankpic
