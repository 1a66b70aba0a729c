// FixedPool: elements of one size handed out from chunks of a fixed number of elements.
#pragma once
#include <vector>
#include "game/math/entries.h"
#include "game/toolkit/record.h"

namespace fpool {
constexpr Field<u32, 0> first_chunk;  // 0 = none; the newest chunk comes first
constexpr Field<u32, 4> per_chunk;    // elements per chunk
constexpr Field<u32, 8> elem_size;    // bytes per element
constexpr u32 size = 12;
static_assert(fields_fit(size, first_chunk, per_chunk, elem_size));
}  // namespace fpool

namespace fchunk {
constexpr Field<u32, 0> area;       // the elements
constexpr Field<u32, 4> free_head;  // 0 = full
constexpr Field<u32, 8> used;
constexpr Field<u32, 12> next;
constexpr u32 size = 16;
static_assert(fields_fit(size, area, free_head, used, next));
}  // namespace fchunk

struct CpuContext;
// Gives back a pool's whole chunk chain (the first chunk's area, the chunks after it, the first
// chunk) and stores 0 in its first-chunk word, so a later user sees an empty pool.
void fixed_pool_free_chunks(CpuContext& ctx, u32 pool);
// Gives back a pool's chunks through the release step run from the first chunk, then the first
// chunk itself, and stores 0 in its first-chunk word.
void fixed_pool_release_all(CpuContext& ctx, u32 pool);
// Gives the elements back in the order given, leaving the pool exactly as pool_free on each in
// turn would (chunks released as they empty, addresses in no chunk passed over). A run longer
// than one chunk's elements finds its chunks from one walk of the chunk list instead of a walk
// per element, so freeing a long list costs no more than its length.
void fixed_pool_free_each(CpuContext& ctx, u32 pool, const std::vector<u32>& elems);
