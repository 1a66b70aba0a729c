// The two-dimensional curves of the animated widget classes: either a list of keys, sorted by
// parameter, blended linearly at the ends and along a Catmull-Rom spline inside, or a table of
// evenly spaced samples between two parameters.
#pragma once
#include "game/toolkit/toolkit.h"

namespace vec2_curve {
constexpr Field<u32, 0> keys;     // Vec2KeyList, owned; 0 selects the table
constexpr Field<u32, 4> count;    // samples of the table
constexpr Field<u32, 8> values;   // count pairs (x, y), owned (operator new[])
constexpr Field<float, 12> t0;    // parameter of the first sample
constexpr Field<float, 16> t1;    // parameter of the last sample
constexpr u32 size = 20;
static_assert(fields_fit(size, keys, count, values, t0, t1));
}  // namespace vec2_curve

namespace vec2_keys {
constexpr Field<u32, 0> first;
constexpr Field<float, 4> lower;
constexpr Field<float, 8> upper;
constexpr Field<u32, 12> clamp;   // bit 0: not below `lower`, bit 1: not above `upper`
constexpr u32 size = 16;
static_assert(fields_fit(size, first, lower, upper, clamp));
constexpr u32 CLAMP_LOW = 1, CLAMP_HIGH = 2;
}  // namespace vec2_keys

namespace vec2_key {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> t;
constexpr Field<u32, 12> next;
constexpr Field<u32, 16> prev;
constexpr u32 size = 20;
static_assert(fields_fit(size, x, y, t, next, prev));
}  // namespace vec2_key
