// The game toolchain's language support library: operator new and delete over the game heap.
// Translated functions (a0 = size or block, v0 = block); their guest entries are not known, so
// our code calls them directly.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

// A block of at least a0 bytes (a request of 0 takes 1). There is no new-handler and no
// exception: a heap that cannot serve the request is fatal ("out of game memory").
void cxx_operator_new(CpuContext& ctx, u32 entry);
void cxx_operator_new_array(CpuContext& ctx, u32 entry);
// Frees the block in a0; 0 is ignored.
void cxx_operator_delete(CpuContext& ctx, u32 entry);
void cxx_operator_delete_array(CpuContext& ctx, u32 entry);
