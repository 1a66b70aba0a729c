// The pool of world-space point sprites: ranges of 64-byte sprite records handed out by integer
// handle, each range with its own index stack of free and used slots. Owners keep a handle and
// look the record up when they change it; the pool's draw walks every record in use.
#pragma once
#include "game/effects/render/entries.h"
#include "game/toolkit/toolkit.h"

namespace fxpool {
constexpr Field<u32, 0> head;          // newest range first, 0 when there is none
constexpr Field<i32, 4> range_size;    // records per range
constexpr Field<u32, 8> cached_record;
constexpr Field<i32, 12> cached_handle;  // -1 when nothing is cached
constexpr Field<i32, 16> first_base;
constexpr u32 size = 20;
static_assert(fields_fit(size, head, range_size, cached_record, cached_handle, first_base));
constexpr i32 RANGE_SIZE = 16;
constexpr i32 NO_HANDLE = -1;
}  // namespace fxpool

namespace fxrange {
constexpr Field<u32, 0> records;
constexpr Field<u32, 4> stack;  // the range's index stack
constexpr Field<i32, 8> base;
constexpr Field<u32, 12> next;
constexpr u32 size = 16;
static_assert(fields_fit(size, records, stack, base, next));
}  // namespace fxrange

// The game's index-stack object: slots 0 .. used-1 of its array hold the numbers handed out, the
// rest the free ones.
namespace istack {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> array;
constexpr Field<i32, 8> capacity;
constexpr Field<i32, 12> used;
constexpr Field<u8, 16> owns;
constexpr u32 size = 20;
static_assert(fields_fit(size, vtable, array, capacity, used, owns));
}  // namespace istack

namespace sprec {
constexpr u32 POSITION = 0;  // three floats
constexpr u32 NORMAL = 12;   // three floats
constexpr Field<u32, 24> flags;
constexpr Field<float, 28> half_size;
constexpr Field<i32, 32> texture;
constexpr u32 COLOUR = 36;  // red, green, blue floats in byte units
constexpr Field<float, 48> extra;
constexpr u32 CELLS = 52;   // four u16 cell ids, 0xFFFF ends a shorter list
constexpr u32 CELL_COUNT = 4;
constexpr Field<u16, 52> first_cell;
constexpr Field<i32, 60> word60;
constexpr u32 size = 64;
static_assert(fields_fit(size, flags, half_size, texture, extra, first_cell, word60));
constexpr u16 NO_CELL = 0xFFFF;
constexpr u32 HIDDEN = 1u << 0;
constexpr u32 NEEDS_REFRESH = 1u << 1;
constexpr u32 REFRESHED = 1u << 2;
constexpr u32 FACING_FADE = 1u << 3;
constexpr u32 NO_DISTANCE_LIMIT = 1u << 5;
constexpr u32 OWNER_BIT6 = 1u << 6;
constexpr u32 TEST_CELLS = 1u << 7;
}  // namespace sprec

// The record of a live handle, or 0 (the same answer as the pool's lookup, without caching).
u32 fx_pool_record_of(u32 pool, i32 handle);
// The same lookup as the pool's own: the cached record, else a search whose hit is cached.
u32 fx_pool_lookup_caching(u32 pool, i32 handle);
