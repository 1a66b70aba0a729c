// The fields of a 2D sprite (the text and 2D code's record) that the sprite generators read.
#pragma once
#include "game/toolkit/record.h"

namespace spr {
constexpr u32 X = 0, Y = 16, U = 32, V = 48;  // four floats each, corners TL, TR, BR, BL
constexpr u32 COLOUR = 64;                    // four words 0xAARRGGBB
constexpr Field<u32, 64> first_colour;        // the first of them: the top-left corner's colour
constexpr Field<i32, 80> texture;             // texture handle, -1 for none
constexpr Field<u32, 84> draw_mode;
constexpr Field<u32, 88> word_88;
constexpr Field<u8, 92> per_corner_colour;
constexpr Field<u8, 93> axis_aligned;
constexpr u32 size = 96;
static_assert(fields_fit(size, first_colour, texture, draw_mode, word_88, per_corner_colour, axis_aligned));
}  // namespace spr
