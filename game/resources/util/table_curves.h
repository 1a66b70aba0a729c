// Curves kept as a uniform table of samples over [t0, t1], with an optional key list that only
// curves built at run time carry. The scalar, three-float and four-float members share the
// record's shape and differ in the size of one value.
#pragma once
#include "game/math/curve_records.h"
#include "game/resources/util/entries.h"
#include "game/toolkit/toolkit.h"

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
// Frees a chain of owned nodes from the last to the first; `next_offset` is the byte offset of
// each node's link to its successor.
void curve_key_chain_delete(CpuContext& ctx, u32 first, u32 next_offset);
