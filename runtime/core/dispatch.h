// Dispatch of translated functions: the sorted table of guest entry labels, call_addr and the
// helpers translated code uses to reach callees. The declaration forms and typed calls of the
// game code are in game/toolkit/ (see game/README.md).
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/types.h"
#include <bit>
#include <cstdint>
#include <cstring>

struct DispatchEntry {
    u32 addr;   // guest entry label
    GuestFn fn;
};

// Install the dispatch table (sorted strictly ascending by addr). The table is not copied; a
// compact index over the image (a bit per word and the functions of the marked words in address
// order, see call_addr) and a flat one over the block of reserved code addresses (functions whose
// image entry is not known, RESERVED_CODE_START..END) are built from it, so a lookup there takes
// constant time. The image's index also holds the bound addresses (dispatch_bind) and the import
// stubs.
void dispatch_install(const DispatchEntry* rows, u32 count);
// Test support: while set, calls of built functions by name also go through the installed table,
// so a test double registered at a built function's address stands in for it. Off in a real run.
void dispatch_route_built_calls(bool on);
namespace dispatch_detail {
extern bool route_built_calls;
}
inline bool dispatch_routes_built_calls() { return dispatch_detail::route_built_calls; }
// The function at exactly this (masked) address, or null.
GuestFn dispatch_lookup(u32 addr);

// Reaches any computed guest address; ra holds whatever the caller put there beforehand.
// Checks in order: a row of the table at the masked address (image, reserved block, elsewhere),
// an import stub, the thread return address, a kernel thread entry, else fatal. The first step is
// inline: for a word of the image it reads the word's group of the image's index (one 8-byte
// load) and, when the word's bit is set, its function, as a distance from call_addr_slow. A word
// whose bit is clear runs call_addr_slow, which goes on with the later steps; so does a marked
// word whose distance is 0.
// Hidden: its address is a link-time constant, so the inline step needs no load for it.
[[gnu::visibility("hidden")]] void call_addr_slow(CpuContext& ctx, u32 addr);
// Words of the image (the index has a bit for each).
constexpr u32 DISPATCH_INDEX_SLOTS = (IMAGE_END - IMAGE_BASE + 3) / 4;
// The index keeps one 64-bit group per 32 words (128 bytes) of the image: the low half is the
// number of marked words before the group, the high half has bit k set when the group's word k
// is marked. The marked words' functions are in `fns` in address order from fns[1], so a marked
// word's function is at the group's count plus the number of marked words up to and including it
// in the group. For the game's 44,758 rows spread over 6 MB that is 375 KB of groups and 175 KB
// of functions, against 5.9 MB touched sparsely by a slot per word.
constexpr u32 DISPATCH_INDEX_GROUPS = (DISPATCH_INDEX_SLOTS + 31) / 32;
static_assert(IMAGE_BASE % 4 == 0 && IMAGE_END % 4 == 0 && IMAGE_END <= GUEST_ADDR_MASK);
namespace dispatch_detail {
extern u64 groups[DISPATCH_INDEX_GROUPS];  // by (addr - IMAGE_BASE) / 128
extern i32 fns[DISPATCH_INDEX_SLOTS + 1];  // fns[0] is never a word's
inline GuestFn slot_fn(i32 d) {
    return reinterpret_cast<GuestFn>(reinterpret_cast<uintptr_t>(&call_addr_slow) + (uintptr_t)(intptr_t)d);
}
// Set bits of a word, by pairs, then nibbles, then bytes, summed by one multiply (the build
// targets the base x86-64 set, where the compiler's own count is a library call; with a target
// that has the count instruction the compiler turns this into it).
inline u32 count_bits(u32 x) {
    x -= (x >> 1) & 0x55555555u;
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return (x * 0x01010101u) >> 24;
}
}  // namespace dispatch_detail
// The inline step takes only an address that is already a word of the image as it stands (a
// mirror with bits above the mask goes to the slow path, which masks it and finds the same word).
// Rotating the offset right by two moves a misaligned address's low bits to the top, so one
// unsigned compare refuses both a misaligned word and one outside the image. The group's byte
// offset is the word's offset over 16 with the low three bits cleared. Shifting the group's bits
// left by 31 - k puts word k's bit at the top, which makes the word's bit the sign and leaves
// exactly the marked words up to it for the count.
inline void call_addr(CpuContext& ctx, u32 addr) {
    const u32 off = addr - IMAGE_BASE;
    if (std::rotr(off, 2) < DISPATCH_INDEX_SLOTS) {
        u64 g;
        std::memcpy(&g, reinterpret_cast<const char*>(dispatch_detail::groups) + ((off >> 4) & ~7u), 8);
        const u32 upto = (u32)(g >> 32) << (~(off >> 2) & 31u);
        if ((i32)upto < 0) {
            dispatch_detail::slot_fn(dispatch_detail::fns[(u32)g + dispatch_detail::count_bits(upto)])(ctx, addr);
            return;
        }
    }
    call_addr_slow(ctx, addr);
}
// The import stubs changed (hle_set_stubs, hle_reset): the index is brought up to date.
void dispatch_stubs_changed();
[[noreturn]] void region_label_fatal(CpuContext& ctx, u32 region, u32 label);

u32 fcr_read(CpuContext& ctx, u32 reg);
void fcr_write(CpuContext& ctx, u32 reg, u32 value);
void log_guest_break(CpuContext& ctx, u32 pc);
void log_unknown_instruction(CpuContext& ctx, u32 pc, u32 word);
void log_ignored_syscall(CpuContext& ctx, u32 pc, u32 code);
void dump_guest_registers(CpuContext& ctx);

// ---- Calls from translated code ----------------------------------------------------------
// A callee that is not built yet is called through its guest address. The resolution is
// cached once per call site (and redone when a new table is installed); an address that is
// not in the table goes through call_addr (stubs, kernel threads, and the fatal path).
// The address must be a constant: a computed target goes through call_addr.
struct GuestCallSite {
    u32 generation;
    GuestFn fn;
};
namespace dispatch_detail {
// Bumped by every install, stub change and binding, so each call site resolves its address again.
// Read and written only through the compiler's atomic builtins (the header stays free of
// <atomic>, which would bring the C clock functions into every translation unit).
extern u32 generation;
}  // namespace dispatch_detail
inline u32 dispatch_generation() { return __atomic_load_n(&dispatch_detail::generation, __ATOMIC_ACQUIRE); }
// The lookup of a call site whose resolution is out of date (the slow step of guest_call_site).
void guest_call_site_resolve(GuestCallSite& site, u32 a, u32 generation);
// Inline: only a changed table sends a call site through the lookup again.
inline void guest_call_site(GuestCallSite& site, CpuContext& ctx, u32 addr) {
    const u32 a = addr & GUEST_ADDR_MASK;
    const u32 gen = dispatch_generation();
    if (__builtin_expect(site.generation != gen, 0)) guest_call_site_resolve(site, a, gen);
    if (site.fn)
        site.fn(ctx, a);
    else
        call_addr(ctx, a);
}
#define GUEST_CALL(ctx, addr)                     \
    do {                                          \
        constexpr u32 ondrel_addr_ = (addr);      \
        static GuestCallSite ondrel_site_{};      \
        guest_call_site(ondrel_site_, (ctx), ondrel_addr_); \
    } while (0)

// RAII guest stack frame: lowers sp by `size` (rounded up to 8) on entry and restores it on
// every exit. `at(off)` is the guest address of a slot in the frame.
class GuestFrame {
public:
    GuestFrame(CpuContext& ctx, u32 size) : ctx_(ctx), saved_(ctx.r[R_SP]), base_(saved_ - ((size + 7u) & ~7u)) {
        ctx_.r[R_SP] = base_;
    }
    ~GuestFrame() { ctx_.r[R_SP] = saved_; }
    GuestFrame(const GuestFrame&) = delete;
    GuestFrame& operator=(const GuestFrame&) = delete;
    // The frame's own lowest address, fixed when it was opened: a frame opened later inside this
    // one (or a call helper's argument frame) moves sp, not this frame's slots.
    u32 base() const { return base_; }
    u32 at(u32 off) const { return base_ + off; }

private:
    CpuContext& ctx_;
    u32 saved_;
    u32 base_;
};
