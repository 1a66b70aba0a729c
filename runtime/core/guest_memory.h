// Guest memory: one 256 MB block. A guest address names the byte at its low 28 bits: the block
// is mapped 16 times back to back over 4 GB of address space, so the host address of any 32-bit
// guest address is the base plus the address itself, and no access needs a mask. The bits above
// the low 28 (the uncached mirror 0x4xxxxxxx, for one) only choose which view is used.
#pragma once
#include <cstring>
#include "runtime/core/types.h"

constexpr u32 GUEST_MEM_SIZE = 0x10000000u;
constexpr u32 GUEST_ADDR_MASK = 0x0FFFFFFFu;
constexpr u32 GUEST_VIEW_COUNT = 16;  // GUEST_VIEW_COUNT * GUEST_MEM_SIZE = 2^32
static_assert((u64)GUEST_VIEW_COUNT * GUEST_MEM_SIZE == 0x100000000ull);
// After the last view, the block's first bytes once more, so a short access that starts near
// the top of the address space (an unaligned word at 0xFFFFFFFE, a record read through one host
// pointer) stays inside our mapping and reads what the same access near the end of any other
// view reads: the bytes at the start of the block.
constexpr u32 GUEST_GUARD_TAIL = 0x10000u;

// Fixed regions of the guest address space.
constexpr u32 IMAGE_BASE = 0x08810000u;
constexpr u32 IMAGE_END = 0x08DE9914u;       // exclusive
constexpr u32 STUB_AREA_START = 0x08BFBD1Cu;
constexpr u32 STUB_AREA_END = 0x08BFC4CCu;   // exclusive
// The gap between the image's end and the user partition holds no image data and no heap: the
// generator places the globals there that no longer fit the area below the image
// (tools/gen_dispatch.py).
constexpr u32 USER_PARTITION_START = 0x08DF0000u;
constexpr u32 FRAMEBUFFER_START = 0x04000000u;
constexpr u32 GUEST_RETURN_ADDR = 0x08000000u;   // return address given to thread entries
// Code addresses for translated functions the image reaches by an address we do not know yet
// (tools/gen_dispatch.py hands one to each; the dispatch table has a row at each). They lie in
// the kernel partition, which the image never maps: of its 8 MB the runtime uses only the return
// address above, the kernel-thread entries from 0x08000100 and the volatile region from
// 0x08400000, and no system call hands out anything below that. So no guest code, data, stack
// or heap block can sit at these addresses, and nothing the game computes can collide with them.
constexpr u32 RESERVED_CODE_START = 0x08100000u;
constexpr u32 RESERVED_CODE_END = 0x08110000u;  // exclusive

// Base of the first view (null until guest_mem_init).
extern u8* g_guest_mem;

// Reserve and map the block (zero-filled). Returns false on failure, after logging why. Calling
// it again re-zeroes the existing block (tests start from fresh memory).
bool guest_mem_init();

// Two guest addresses that differ only above the low 28 bits name the same byte through different
// host addresses, and the compiler takes different host addresses for different bytes: code that
// reads the same bytes through two views, or hands host pointers of two guest ranges that may
// overlap to one routine (a memmove), uses gptr_first, which always gives the first view's.
inline u8* gptr(u32 addr) { return g_guest_mem + addr; }
inline u8* gptr_first(u32 addr) { return g_guest_mem + (addr & GUEST_ADDR_MASK); }

inline u8 rd8(u32 a) { return g_guest_mem[a]; }
inline u16 rd16(u32 a) { u16 v; std::memcpy(&v, gptr(a), 2); return v; }
inline u32 rd32(u32 a) { u32 v; std::memcpy(&v, gptr(a), 4); return v; }
inline float rdf(u32 a) { float v; std::memcpy(&v, gptr(a), 4); return v; }
inline void wr8(u32 a, u8 v) { g_guest_mem[a] = v; }
inline void wr16(u32 a, u16 v) { std::memcpy(gptr(a), &v, 2); }
inline void wr32(u32 a, u32 v) { std::memcpy(gptr(a), &v, 4); }
inline void wrf(u32 a, float v) { std::memcpy(gptr(a), &v, 4); }

inline u32 f2u(float f) { u32 u; std::memcpy(&u, &f, 4); return u; }
inline float u2f(u32 u) { float f; std::memcpy(&f, &u, 4); return f; }

// Clip a guest-given length so that [addr, addr+len) stays inside the block (and so inside the
// view that addr lies in).
inline u32 guest_clip_len(u32 addr, u64 len) {
    u64 room = (u64)GUEST_MEM_SIZE - (addr & GUEST_ADDR_MASK);
    return (u32)(len < room ? len : room);
}

// Copies with guest-given lengths, clipped at the block end. Return the bytes copied.
u32 guest_read_bytes(u32 addr, void* dst, u32 len);
u32 guest_write_bytes(u32 addr, const void* src, u32 len);
u32 guest_fill(u32 addr, u8 value, u32 len);
// Copies a zero-terminated guest string into dst (capacity cap, always terminated).
// Returns its length in dst.
std::size_t guest_read_cstr(u32 addr, char* dst, std::size_t cap);
// Length of a zero-terminated guest string, at most `max` and never past the block end.
u32 guest_strnlen(u32 addr, u32 max);
