// LockedPool: a general-purpose allocator over one arena its creator supplies (chunks, fast bins,
// an unsorted bin, sorted size bins and a top chunk), with an optional recursive lock.
#pragma once
#include "game/math/entries.h"
#include "game/toolkit/record.h"

namespace locked_pool {
constexpr Field<u32, 0> arena_base;
constexpr Field<u32, 4> arena_size;
constexpr Field<u32, 8> parent;
constexpr Field<u32, 12> grant_fn;
constexpr Field<u32, 16> release_fn;
constexpr Field<u32, 20> fast_word;  // largest fast size, bit 0 "something was freed", bit 1 "fast bins in use"
constexpr u32 fast_bins = 24;         // 10 heads
constexpr Field<u32, 64> top;
constexpr Field<u32, 68> last_remainder;
constexpr u32 bins = 72;              // bin i: forward link at +72 + 8i, backward link at +76 + 8i
constexpr u32 bitmap = 840;           // 4 words
constexpr Field<u32, 856> trim_threshold;
constexpr Field<u32, 860> top_pad;
constexpr Field<u32, 864> page_size;
constexpr Field<i32, 868> page_limit;
constexpr Field<u8, 872> contiguous;
constexpr Field<u32, 876> obtained;
constexpr Field<u32, 880> max_obtained;
constexpr Field<u32, 884> recorded_end;
constexpr Field<u32, 920> alloc_calls;
constexpr Field<u32, 924> grants;
constexpr u32 segments = 928;         // DList of heap segments
constexpr Field<u8, 948> locking;
constexpr Field<u8, 949> spare;
constexpr u32 mutex = 952;            // RecursiveMutex
constexpr Field<u8, 964> active;
constexpr Field<u32, 968> creator;
constexpr u32 size = 972;
static_assert(fields_fit(size, arena_base, arena_size, parent, grant_fn, release_fn, fast_word, top, last_remainder,
                         trim_threshold, top_pad, page_size, page_limit, contiguous, obtained, max_obtained,
                         recorded_end, alloc_calls, grants, locking, spare, active, creator));
}  // namespace locked_pool

// Parameters a pool's owner may apply (28 bytes).
namespace locked_pool_params {
constexpr Field<u32, 0> grant_fn;
constexpr Field<u32, 4> release_fn;
constexpr Field<u8, 8> contiguous;
constexpr Field<u32, 12> page_size;
constexpr Field<u32, 16> page_limit;
constexpr Field<u32, 20> trim_threshold;
constexpr Field<u32, 24> top_pad;
constexpr u32 size = 28;
static_assert(fields_fit(size, grant_fn, release_fn, contiguous, page_size, page_limit, trim_threshold, top_pad));
}  // namespace locked_pool_params
