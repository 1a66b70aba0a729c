/*
 * Makes the guest memory block, then copies, fills and scans it by guest address. The bulk
 * routines clip their length at the block end first, so a range never runs on into the next view,
 * and a cut shows only in the returned count.
 */
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/log.h"

u8* g_guest_mem = nullptr;

namespace {
u32 g_generation = 0;
}

u32 guest_mem_generation() { return g_generation; }

bool guest_mem_init() {
    if (g_guest_mem) {
        // The base stays the same, so host pointers into the block remain valid but now read
        // zeros.
        host_rezero_repeated(g_guest_mem, GUEST_MEM_SIZE);
        ++g_generation;
        return true;
    }
    char why[160] = "";
    void* p = host_alloc_repeated(GUEST_MEM_SIZE, GUEST_VIEW_COUNT, GUEST_GUARD_TAIL, why, sizeof why);
    if (!p) {
        log_printf("guest memory: 16 views of 256 MB over 4 GB of address space could not be made (%s)", why);
        return false;
    }
    g_guest_mem = static_cast<u8*>(p);
    ++g_generation;
    return true;
}

u32 guest_read_bytes(u32 addr, void* dst, u32 len) {
    // For addr 0x0FFFFFF0 and len 0x20, only 0x10 bytes are copied and returned.
    len = guest_clip_len(addr, len);
    if (len) std::memcpy(dst, gptr(addr), len);
    return len;
}

u32 guest_write_bytes(u32 addr, const void* src, u32 len) {
    len = guest_clip_len(addr, len);
    if (len) std::memcpy(gptr(addr), src, len);
    return len;
}

u32 guest_fill(u32 addr, u8 value, u32 len) {
    len = guest_clip_len(addr, len);
    if (len) std::memset(gptr(addr), value, len);
    return len;
}

u32 guest_strnlen(u32 addr, u32 max) {
    const u32 lim = guest_clip_len(addr, max);
    const u8* p = gptr(addr);
    const void* z = std::memchr(p, 0, lim);
    return z ? (u32)(static_cast<const u8*>(z) - p) : lim;
}

std::size_t guest_read_cstr(u32 addr, char* dst, std::size_t cap) {
    if (cap == 0) return 0;
    // Capped before the cast: a 64-bit cap of 2^32 + 1 would otherwise become a max of 0.
    u32 n = guest_strnlen(addr, (u32)(cap - 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : cap - 1));
    std::memcpy(dst, gptr(addr), n);
    dst[n] = 0;
    return n;
}
