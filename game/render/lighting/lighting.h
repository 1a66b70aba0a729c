// Records shared by the scene lighting services: one light slot, the dynamic light pool and the
// index dispenser of its ranges.
#pragma once
#include "game/toolkit/toolkit.h"

// One light (position, range, colour, handle, clip box, flags), 15 words.
namespace light_elem {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> z;
constexpr Field<float, 12> range;
constexpr Field<float, 16> red;
constexpr Field<float, 20> green;
constexpr Field<float, 24> blue;
constexpr Field<i32, 28> handle;
constexpr Field<float, 32> clip_min_x;
constexpr Field<float, 52> clip_max_z;
constexpr Field<u32, 56> flags;
constexpr u32 size = 60;
constexpr u32 ACTIVE = 1u;
static_assert(fields_fit(size, x, y, z, range, red, green, blue, handle, clip_min_x, clip_max_z, flags));
}  // namespace light_elem

// The pool of dynamic light slots, handed out in ranges of `range_size` slots.
namespace lpool {
constexpr Field<u32, 0> first_range;
constexpr Field<i32, 4> range_size;
constexpr Field<u32, 8> cached_slot;
constexpr Field<i32, 12> cached_handle;
constexpr Field<i32, 16> first_base;
constexpr u32 size = 20;
constexpr i32 RANGE_SIZE = 16;
static_assert(fields_fit(size, first_range, range_size, cached_slot, cached_handle, first_base));
}  // namespace lpool

namespace lrange {
constexpr Field<u32, 0> slots;
constexpr Field<u32, 4> dispenser;
constexpr Field<i32, 8> base;
constexpr Field<u32, 12> next;
constexpr u32 size = 16;
static_assert(fields_fit(size, slots, dispenser, base, next));
}  // namespace lrange

// Index dispenser: values[0, used) are handed out, values[used, count) are free.
namespace idisp {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> values;
constexpr Field<i32, 8> count;
constexpr Field<i32, 12> used;
constexpr Field<u8, 16> owns_values;
constexpr u32 size = 20;
static_assert(fields_fit(size, vtable, values, count, used, owns_values));
}  // namespace idisp

// Ranges of a pool, newest first, with a guard against a corrupt (cyclic) chain.
constexpr u32 LIGHT_RANGE_LIMIT = 1u << 16;

// Frees the whole chain of ranges of `pool` and forgets the cached handle; the pool stays usable.
void handle_pool_free_ranges(CpuContext& ctx, u32 pool);
// A new empty pool (16 slots per range, handles from 0), as the lighting module makes it.
u32 handle_pool_create(CpuContext& ctx);

// The baked lighting sample points: an implicit k-d tree of 24-byte records (record 1 is the
// root, record b has the children 2b and 2b + 1), each with 12 quantised matrix entries.
namespace lstree {
constexpr Field<i32, 0> count;
constexpr Field<u32, 4> records;
constexpr Field<u32, 8> candidate_points;
constexpr Field<u32, 12> candidate_distances;
constexpr u32 OFFSETS = 16;  // 12 f32
constexpr u32 SCALES = 64;   // 12 f32
constexpr u32 size = 112;
constexpr u32 RECORD_SIZE = 24;
constexpr u32 RECORD_VALUES = 12;  // byte offset of the 12 values in a record
constexpr u32 CANDIDATES = 6;
constexpr u32 MATRIX_SIZE = 48;
static_assert(fields_fit(size, count, records, candidate_points, candidate_distances));
}  // namespace lstree

// One sample record of the tree (lstree::RECORD_SIZE bytes): its point, whose y word's two low
// bits also give the split axis, then the values at RECORD_VALUES.
namespace lsample {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<u32, 4> y_bits;
constexpr Field<float, 8> z;
static_assert(fields_fit(lstree::RECORD_VALUES, x, y, y_bits, z));
}  // namespace lsample


// Per-object lighting cache: up to two stored matrices (static and dynamic) for one position.
namespace scache {
constexpr Field<u32, 0> static_part;
constexpr Field<u32, 4> dynamic_part;
constexpr Field<float, 8> x;
constexpr Field<float, 12> y;
constexpr Field<float, 16> z;
constexpr Field<u32, 20> flags;
constexpr u32 size = 24;
constexpr u32 STORE_STATIC = 1u, STORE_DYNAMIC = 2u, STATIC_VALID = 4u, DYNAMIC_VALID = 8u;
static_assert(fields_fit(size, static_part, dynamic_part, x, y, z, flags));
}  // namespace scache

// One static light as the level's light chunk leaves it (108 bytes); the module reads only
// these fields.
namespace lrec {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> z;
constexpr Field<float, 24> red;
constexpr Field<float, 28> green;
constexpr Field<float, 32> blue;
constexpr Field<float, 36> intensity;
constexpr Field<float, 40> range;
constexpr Field<float, 52> darkening;
constexpr u32 CLIP_BOX = 56;  // six floats: low/high pairs for x, then y, then z
constexpr Field<u32, 80> flags;
constexpr u32 size = 108;
constexpr u32 ENABLED = 1u << 2, CLIPPED = 1u << 5, DARKENING = 1u << 6;
constexpr i32 LIMIT = 2048;
static_assert(fields_fit(size, x, y, z, red, green, blue, intensity, range, darkening, flags));
}  // namespace lrec

// Flag bits of a light element beyond ACTIVE, and where its clip box sits (same order as above).
namespace light_elem {
constexpr u32 CLIPPED = 1u << 3, DARKENING = 1u << 4, STATIC = 1u << 5, STATIC_SELECTION_ONLY = 1u << 6;
constexpr u32 CLIP_BOX = 32;
}  // namespace light_elem

// One entry of the selection's result: the light and its score.
namespace lcand {
constexpr Field<u32, 0> element;
constexpr Field<float, 4> score;
constexpr u32 size = 8;
constexpr u32 LIMIT = 32;
static_assert(fields_fit(size, element, score));
}  // namespace lcand
