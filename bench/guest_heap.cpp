#include "bench/guest_heap.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "runtime/core/guest_memory.h"

namespace bench {
namespace {
constexpr u32 HEAP_TOP_FIELD = 48;  // malloc_state: the top chunk
constexpr u32 HEAP_FAST_LISTS = 4;  // malloc_state: eleven fast-list heads
u32 chunk_size(u32 chunk) { return rd32(chunk + 4) & ~3u; }
}  // namespace

HeapState heap_state_bytes() {
    HeapState b{};
    guest_read_bytes(entry::heap_state, b.data(), HEAP_STATE_SIZE);
    return b;
}

u32 heap_live_block_count() {
    const u32 size = entry::heap_pool_size.get(), end = entry::heap_pool_end.get();
    const u32 top = rd32(entry::heap_state + HEAP_TOP_FIELD);
    if (size == 0 || end == 0 || top == 0) return 0;
    // A chunk in a fast list keeps its in-use mark: the walk counts it, the lists take it off.
    u32 fast = 0;
    for (u32 i = 0; i < 11; ++i)
        for (u32 c = rd32(entry::heap_state + HEAP_FAST_LISTS + 4 * i), n = 0; c != 0 && n < 1000000; c = rd32(c + 8), ++n)
            ++fast;
    // The first chunk sits 8 bytes past the pool's first page boundary (16-byte aligned blocks).
    u32 in_use = 0;
    for (u32 p = ((end - size + 4095u) & ~4095u) + 8u; p < top && p < end;) {
        const u32 sz = chunk_size(p);
        if (sz < 16) break;  // a broken chain: the heap's own checks report it
        if ((rd32(p + sz + 4) & 1u) != 0) ++in_use;
        p += sz;
    }
    return in_use >= fast ? in_use - fast : 0;
}

}  // namespace bench
