// The user partition (a sorted list of allocated blocks) and the SysMemUserForUser functions.
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/kernel_internal.h"

namespace {
// One allocated stretch of the partition. g_blocks keeps these sorted by address and without
// overlap, each size a nonzero multiple of 256. Free space is not stored: it is whatever lies
// between neighbours.
struct MemoryBlock {
    u32 addr;
    u32 size;
    char name[32];
};

// A block handed to the game by sceKernelAllocPartitionMemory (kind 6).
struct MemBlockObject {
    u32 addr;
    u32 size;  // as asked
};

MemoryBlock g_blocks[MEMORY_BLOCKS_MAX];
u32 g_block_count = 0;
u32 g_start = USER_PARTITION_START;
u32 g_end = PARTITION_END;
// Only blocks allocated through the system call have a record here; thread stacks and other blocks
// the runtime takes for itself have just their entry in g_blocks.
RecordStore<MemBlockObject, KOBJ_SLOTS> g_memblocks;

// Gap i lies between block i-1 (or the partition start) and block i (or the partition end);
// there are g_block_count + 1 gaps.
u32 gap_start(u32 i) { return i == 0 ? g_start : g_blocks[i - 1].addr + g_blocks[i - 1].size; }
u32 gap_end(u32 i) { return i == g_block_count ? g_end : g_blocks[i].addr; }

// The caller has already checked that the range fits inside gap `at_gap`; only the block count is
// tested here.
void insert_block(u32 at_gap, u32 addr, u32 size, const char* name) {
    if (g_block_count >= MEMORY_BLOCKS_MAX) runtime_fatal("too many memory blocks");
    // The new block lies inside gap `at_gap`, so it goes before block `at_gap`.
    for (u32 j = g_block_count; j > at_gap; --j) g_blocks[j] = g_blocks[j - 1];
    MemoryBlock& b = g_blocks[at_gap];
    b.addr = addr;
    b.size = size;
    std::memset(b.name, 0, sizeof b.name);
    // strncpy adds no terminator when the name fills its limit; the memset above has supplied it.
    if (name) std::strncpy(b.name, name, sizeof b.name - 1);
    ++g_block_count;
}
}  // namespace

void kernel_read_name(u32 addr, char* out, u32 cap) {
    if (addr == 0) {
        out[0] = 0;
        return;
    }
    guest_read_cstr(addr, out, cap);
}

// Also drops the block records, while the ids pointing at them stay in the object table;
// kernel_objects_reset empties that right afterwards.
void partition_reset(u32 start, u32 end) {
    g_start = start;
    g_end = end;
    g_block_count = 0;
    g_memblocks.clear();
}

// Returns the block's address, or 0 when no gap can hold it. A placement other than PLACE_HIGH and
// PLACE_ADDR takes the lowest gap that is large enough.
u32 partition_alloc(u32 size, u32 placement, u32 address, const char* name) {
    // 64-bit so that a size near 4 GB cannot wrap round to a small block.
    u64 n = ((u64)size + 255u) & ~(u64)255u;
    // An empty block would share its address with its neighbour, and block_list_remove finds
    // blocks by address. So 0 and 1 both take 256 bytes, and 257 takes 512.
    if (n == 0) n = 256;
    // Past this test n fits in 32 bits, which the casts below rely on.
    if (n > (u64)(g_end - g_start)) return 0;
    if (placement == PLACE_HIGH) {
        // The test lowers i before the body runs, so gaps are tried from g_block_count down to 0
        // and the wrapped index is never used.
        for (u32 i = g_block_count + 1; i-- > 0;) {
            const u32 s = gap_start(i), e = gap_end(i);
            if ((u64)(e - s) >= n) {
                // The block takes the top of the gap: for a gap from 0x1000 to 0x2000 and n =
                // 0x300 it starts at 0x1D00.
                const u32 a = e - (u32)n;
                insert_block(i, a, (u32)n, name);
                return a;
            }
        }
        return 0;
    }
    if (placement == PLACE_ADDR) {
        const u32 a = address & ~255u;
        for (u32 i = 0; i <= g_block_count; ++i) {
            const u32 s = gap_start(i), e = gap_end(i);
            // The range must lie within one gap; the sum is 64-bit so that an address near 4 GB
            // cannot wrap and seem to fit.
            if (a >= s && (u64)a + n <= (u64)e) {
                insert_block(i, a, (u32)n, name);
                return a;
            }
        }
        return 0;
    }
    for (u32 i = 0; i <= g_block_count; ++i) {
        const u32 s = gap_start(i), e = gap_end(i);
        if ((u64)(e - s) >= n) {
            insert_block(i, s, (u32)n, name);
            return s;
        }
    }
    return 0;
}

// Only a block's exact start address matches; another address changes nothing. Closing the hole in
// the array is enough to join the freed space to the gaps beside it, as gaps are computed from the
// neighbours.
void block_list_remove(u32 address) {
    for (u32 i = 0; i < g_block_count; ++i) {
        if (g_blocks[i].addr != address) continue;
        for (u32 j = i + 1; j < g_block_count; ++j) g_blocks[j - 1] = g_blocks[j];
        --g_block_count;
        return;
    }
}

u32 block_largest_free() {
    u32 best = 0;
    for (u32 i = 0; i <= g_block_count; ++i) {
        const u32 g = gap_end(i) - gap_start(i);
        if (g > best) best = g;
    }
    return best;
}

// Can exceed what one allocation may get: gaps of 0x300 and 0x500 give 0x800 here, but 0x500 from
// block_largest_free.
u32 block_total_free() {
    u32 used = 0;
    for (u32 i = 0; i < g_block_count; ++i) used += g_blocks[i].size;
    return (g_end - g_start) - used;
}

// ---- SysMemUserForUser -----------------------------------------------------------------------
namespace {
// The game receives an object id, not the address, which it asks for with
// sceKernelGetBlockHeadAddr.
void sceKernelAllocPartitionMemory(CpuContext& ctx) {
    // Read in full for the failure line; the block's own name is cut to 31 characters.
    char name[256];
    kernel_read_name(ctx.a1(), name, sizeof name);
    const u32 size = ctx.a3();
    const u32 addr = partition_alloc(size, ctx.a2(), ctx.t0(), name);
    if (addr == 0) {
        log_printf("AllocPartitionMemory(%s, %X) failed", LogText(name).c_str(), size);
        ctx.v0() = PSP_ERR_NO_MEMORY;
        return;
    }
    // Taken only once the memory is secured, so the failure path has no record to give back.
    MemBlockObject* b = g_memblocks.take();
    b->addr = addr;
    b->size = size;
    ctx.v0() = kobj_alloc(KOBJ_MEMBLOCK, b);
}

void sceKernelFreePartitionMemory(CpuContext& ctx) {
    const u32 id = ctx.a0();
    auto* b = static_cast<MemBlockObject*>(kobj_lookup(id, KOBJ_MEMBLOCK));
    if (!b) {
        ctx.v0() = PSP_ERR_BAD_ID;
        return;
    }
    // The record supplies the address, so it is given back last, after the id that leads to it is
    // gone.
    block_list_remove(b->addr);
    kobj_free(id);
    g_memblocks.give(b);
    ctx.v0() = 0;
}

// An unknown id gives 0 here, not an error code.
void sceKernelGetBlockHeadAddr(CpuContext& ctx) {
    auto* b = static_cast<MemBlockObject*>(kobj_lookup(ctx.a0(), KOBJ_MEMBLOCK));
    ctx.v0() = b ? b->addr : 0;
}

void sceKernelMaxFreeMemSize(CpuContext& ctx) { ctx.v0() = block_largest_free(); }
void sceKernelTotalFreeMemSize(CpuContext& ctx) { ctx.v0() = block_total_free(); }

void sceKernelPrintf(CpuContext& ctx) {
    // The guest's text is logged as it stands: it is an argument, never a format.
    char text[1024];
    kernel_read_name(ctx.a0(), text, sizeof text);
    log_printf("[guest printf] %s", LogText(text).c_str());
    ctx.v0() = 0;
}

void sceKernelSetCompiledSdkVersion(CpuContext& ctx) { ctx.v0() = 0; }
void sceKernelSetCompilerVersion(CpuContext& ctx) { ctx.v0() = 0; }
}  // namespace

void sysmem_register_functions() {
    hle_register_name("sceKernelAllocPartitionMemory", sceKernelAllocPartitionMemory);
    hle_register_name("sceKernelFreePartitionMemory", sceKernelFreePartitionMemory);
    hle_register_name("sceKernelGetBlockHeadAddr", sceKernelGetBlockHeadAddr);
    hle_register_name("sceKernelMaxFreeMemSize", sceKernelMaxFreeMemSize);
    hle_register_name("sceKernelTotalFreeMemSize", sceKernelTotalFreeMemSize);
    hle_register_name("sceKernelPrintf", sceKernelPrintf);
    hle_register_name("sceKernelSetCompiledSdkVersion", sceKernelSetCompiledSdkVersion);
    hle_register_name("sceKernelSetCompilerVersion", sceKernelSetCompilerVersion);
}
