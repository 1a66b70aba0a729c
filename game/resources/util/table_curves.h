// Curves kept as a uniform table of samples over [t0, t1], with an optional key list that only
// curves built at run time carry. The scalar, three-float and four-float members share the
// record's shape and differ in the size of one value.
#pragma once
#include "game/resources/util/entries.h"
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

// Stream form versions.
constexpr u32 CURVE_STREAM_V0 = 10000;      // key count, keys, table
constexpr u32 CURVE_STREAM_V1 = 10001;      // as V0 with 12 more bytes after the keys
constexpr u32 CURVE_STREAM_BAKED = 10002;   // from here on: mode word, table
constexpr u32 CURVE_STREAM_CURRENT = 10003;

// Sets a curve to the empty state an owner's constructor gives it (no keys, no table, domain
// [0, t1]).
inline void table_curve_init(u32 curve, float t1) {
    set(curve, table_curve::keys, 0u);
    set(curve, table_curve::count, 0u);
    set(curve, table_curve::values, 0u);
    set(curve, table_curve::t0, 0.0f);
    set(curve, table_curve::t1, t1);
}

// Reads the stream's version header and leaves the stream at the table's sample count: skips a
// legacy key run of `key_size` bytes per key. False (nothing more read) when the key count is
// above table_curve::MAX_STREAM_COUNT.
bool curve_stream_skip_header(CpuContext& ctx, u32 stream, u32 key_size);
// Reads one 32-bit word from the stream (0 when the stream delivers nothing).
u32 curve_stream_word(CpuContext& ctx, u32 stream);
// Frees a chain of owned nodes from the last to the first; `next_offset` is the byte offset of
// each node's link to its successor.
void curve_key_chain_delete(CpuContext& ctx, u32 first, u32 next_offset);
