// Typed arrays from operator new[] (see typed_arrays.h).
#include "game/libcxx/typed_arrays.h"
#include "game/libcxx/entries.h"
#include "runtime/core/log.h"

namespace {
// Bytes of count elements, or a fatal end when the size cannot exist in the 32-bit heap.
u32 array_bytes(u32 count, u32 element_size, u32 extra) {
    const u64 bytes = (u64)count * element_size + extra;
    // guard: memory
    if (bytes > 0xFFFFFFFFu) runtime_fatal("out of game memory: operator new of %u x %u bytes failed", count, element_size);
    return (u32)bytes;
}
}  // namespace

u32 typed_array_alloc(CpuContext& ctx, u32 out, u32 count, u32 element_size) {
    u32 block = 0;
    // operator new never comes back empty-handed (its failure is fatal).
    if (count != 0) block = gcall<entry::cxx_operator_new_array>(ctx, array_bytes(count, element_size, 0));
    wr32(out, block);
    return block;
}

u32 counted_array_alloc(CpuContext& ctx, u32 out, u32 count, u32 element_size) {
    if (count == 0) {
        wr32(out, 0);
        return 0;
    }
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, array_bytes(count, element_size, 4));
    wr32(block, count);
    wr32(out, block + 4);
    return block + 4;
}
