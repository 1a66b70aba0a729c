// Typed arrays from operator new[], shared by the loaders and many other subsystems: plain
// element arrays and arrays of a class type with their count in front.
#pragma once
#include "game/libcxx/entries.h"
#include "game/toolkit/toolkit.h"

// Leaves in the word at `out` a fresh operator new[] block for `count` elements of
// `element_size` bytes (their contents as the heap hands them over), or 0 for a count of 0.
// When the byte total would need more than 32 bits, the run ends as for any failed allocation,
// so a caller never gets a block smaller than it asked for. Returns the block.
u32 typed_array_alloc(CpuContext& ctx, u32 out, u32 count, u32 element_size);
// Likewise for elements of a class type: the block starts with a count word, which lets the
// array delete destroy exactly that many elements later. The word at `out` gets the address of
// the first element, or 0 for a count of 0 (no block is allocated then).
u32 counted_array_alloc(CpuContext& ctx, u32 out, u32 count, u32 element_size);
