// Typed arrays from operator new[], shared by the loaders and many other subsystems: plain
// element arrays and arrays of a class type with their count in front.
#pragma once
#include "game/libcxx/entries.h"
#include "game/toolkit/toolkit.h"

// Stores in the word at `out` a block of count x element_size bytes from operator new[] (the
// elements are left as the heap gives them), or 0 when count is 0. A size that does not fit in
// 32 bits is fatal like any other failed allocation: the caller never sees a short block.
// Returns the block.
u32 typed_array_alloc(CpuContext& ctx, u32 out, u32 count, u32 element_size);
// The same for arrays of a class type: a count word in front of the elements, so that the array
// form of delete later destroys exactly count of them. The word at `out` receives the first
// element (0 for count 0, when no block is made at all).
u32 counted_array_alloc(CpuContext& ctx, u32 out, u32 count, u32 element_size);
