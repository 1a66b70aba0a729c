// The three pools of path blocks (arrays of 16-bit graph-node indices) the graph queries take
// their paths from: 32, 96 and 384 bytes a block, made at the logic module's start and freed at
// its shutdown.
#pragma once
#include "game/logic/pool/entries.h"
#include "game/toolkit/toolkit.h"

namespace block_pool {
constexpr Field<u32, 0> area;      // count * block size bytes
constexpr Field<u32, 4> free_head; // a free block's first word links the next; 0 ends the list
constexpr Field<i32, 8> block_size;
constexpr Field<i32, 12> count;
constexpr Field<i32, 16> in_use;
constexpr u32 size = 20;
static_assert(fields_fit(size, area, free_head, block_size, count, in_use));
}  // namespace block_pool

// What a graph query keeps of its path: the entry count and the block.
namespace path_owner {
constexpr Field<i32, 24> entries;
constexpr Field<u32, 32> block;
}  // namespace path_owner

#ifndef NDEBUG
// Debug builds: whether block `index` of the pool at `record` is handed out (a double free is
// refused and logged).
bool block_pool_debug_in_use(u32 record, u32 index);
#endif

// The number of 16-bit entries the block at `block` can hold: its pool's block size over two
// (the pools are tried smallest first), or the largest class's 192 for a block no pool owns.
u32 path_block_capacity(u32 block);
