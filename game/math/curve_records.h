// The record views of a table curve and of its scalar key list. They sit below the loaders so
// that the render layer's fog curve can use them; the stream readers and builders of curves stay
// with the resource helpers (game/resources/util/table_curves.h).
#pragma once
#include "game/toolkit/toolkit.h"

// The curve record (20 bytes, usually embedded in its owner).
namespace table_curve {
constexpr Field<u32, 0> keys;     // key-list holder, 0 = none
constexpr Field<u32, 4> count;    // table samples
constexpr Field<u32, 8> values;   // count samples (operator new[]), or 0
constexpr Field<float, 12> t0;    // parameter of the first sample
constexpr Field<float, 16> t1;    // parameter of the last sample
constexpr u32 size = 20;
static_assert(fields_fit(size, keys, count, values, t0, t1));
// Largest table or legacy key run a stream may name; a larger count leaves the curve empty.
constexpr u32 MAX_STREAM_COUNT = 0x10000;
}  // namespace table_curve

// The key-list holder of a scalar curve.
namespace float_key_list {
constexpr Field<u32, 0> first;
constexpr Field<float, 4> min;
constexpr Field<float, 8> max;
constexpr Field<u32, 12> flags;
constexpr u32 size = 16;
constexpr u32 clamp_below = 1u;
constexpr u32 clamp_above = 2u;
static_assert(fields_fit(size, first, min, max, flags));
}  // namespace float_key_list

// One key of a scalar curve; each key owns the one after it.
namespace float_key {
constexpr Field<float, 0> value;
constexpr Field<float, 4> time;
constexpr Field<u32, 8> next;
constexpr Field<u32, 12> prev;
constexpr u32 size = 16;
static_assert(fields_fit(size, value, time, next, prev));
}  // namespace float_key
