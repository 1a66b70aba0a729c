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

// Install the dispatch table (sorted strictly ascending by addr). The table is not copied; a flat
// index over the image (one 4-byte slot per word, 5.9 MB) and one over the block of reserved code
// addresses (functions whose image entry is not known, RESERVED_CODE_START..END) are built from it,
// so a lookup there takes constant time. The image's index also holds the bound addresses
// (dispatch_bind) and the import stubs.
void dispatch_install(const DispatchEntry* rows, u32 count);
// Test support: while set, calls of built functions by name also go through the installed table,
// so a test double registered at a built function's address stands in for it. Off in a real run.
void dispatch_route_built_calls(bool on);
namespace dispatch_detail {
extern bool route_built_calls;
}
inline bool dispatch_routes_built_calls() { return dispatch_detail::route_built_calls; }
// Writes `fn` into the index slot of an image address (the image's own code that is to run
// there). It fills only an empty slot: an address where a row, a bound function or a stub stands
// keeps it. The slot is cleared again by the next install or stub change.
void dispatch_set_image_code(u32 addr, GuestFn fn);
// The function at exactly this (masked) address, or null.
GuestFn dispatch_lookup(u32 addr);

// Reaches any computed guest address; ra holds whatever the caller put there beforehand.
// Checks in order: a row of the table at the masked address (image, reserved block, elsewhere),
// an import stub, the thread return address, a kernel thread entry, the image's own code (where
// the setting run_image_code allows it), else fatal. The first step is
// inline: for a word of the image it is one load from the flat index, whose slot gives the
// function as its distance from call_addr_slow. An empty slot is distance 0, so it runs
// call_addr_slow itself, which goes on with the later steps.
// Hidden: its address is a link-time constant, so the inline step needs no load for it.
[[gnu::visibility("hidden")]] void call_addr_slow(CpuContext& ctx, u32 addr);
constexpr u32 DISPATCH_INDEX_SLOTS = (IMAGE_END - IMAGE_BASE + 3) / 4;
static_assert(IMAGE_BASE % 4 == 0 && IMAGE_END % 4 == 0 && IMAGE_END <= GUEST_ADDR_MASK);
namespace dispatch_detail {
extern i32 index[DISPATCH_INDEX_SLOTS];  // by (addr - IMAGE_BASE) / 4
inline GuestFn slot_fn(i32 d) {
    return reinterpret_cast<GuestFn>(reinterpret_cast<uintptr_t>(&call_addr_slow) + (uintptr_t)(intptr_t)d);
}
}  // namespace dispatch_detail
// The inline step takes only an address that is already a word of the image as it stands (a
// mirror with bits above the mask goes to the slow path, which masks it and finds the same slot).
// Rotating the offset right by two moves a misaligned address's low bits to the top, so one
// unsigned compare refuses both a misaligned word and one outside the image. The slot's byte
// offset is the address's own distance from the image base, so the load needs no arithmetic on
// the address between reading it and reading the slot.
inline void call_addr(CpuContext& ctx, u32 addr) {
    if (std::rotr(addr - IMAGE_BASE, 2) < DISPATCH_INDEX_SLOTS) {
        i32 d;
        std::memcpy(&d, reinterpret_cast<const char*>(dispatch_detail::index) + ((uintptr_t)addr - IMAGE_BASE), 4);
        dispatch_detail::slot_fn(d)(ctx, addr);
        return;
    }
    call_addr_slow(ctx, addr);
}
// ---- Overrides --------------------------------------------------------------------------------
// An override sends an address to `fn` (the image's own code, where our routine gives way to it),
// winning over the installed table's row, a binding and a stub there; it stays in force across
// installs until cleared. Only image and reserved code addresses take one (false otherwise). Like
// an install, it comes while no guest code runs.
bool dispatch_override(u32 addr, GuestFn fn);
void dispatch_overrides_clear();
u32 dispatch_override_count();
// One bit per word of the image and of the reserved block: set where an override stands, so a
// call by name to a built routine tests one bit at a constant address before its direct call.
constexpr u32 DISPATCH_RESERVED_SLOTS = (RESERVED_CODE_END - RESERVED_CODE_START) / 4;
namespace dispatch_detail {
extern u8 overridden[(DISPATCH_INDEX_SLOTS + DISPATCH_RESERVED_SLOTS + 7) / 8];
constexpr u32 override_bit(u32 addr) {
    return addr >= RESERVED_CODE_START && addr < RESERVED_CODE_END ? DISPATCH_INDEX_SLOTS + (addr - RESERVED_CODE_START) / 4
           : addr >= IMAGE_BASE && addr < IMAGE_END                ? (addr - IMAGE_BASE) / 4
                                                                   : 0xFFFFFFFFu;
}
}  // namespace dispatch_detail
inline bool dispatch_overridden(u32 addr) {
    const u32 b = dispatch_detail::override_bit(addr & GUEST_ADDR_MASK);
    return b != 0xFFFFFFFFu && (dispatch_detail::overridden[b / 8] >> (b % 8) & 1u) != 0;
}

// The import stubs changed (hle_set_stubs, hle_reset): the index is brought up to date.
void dispatch_stubs_changed();
[[noreturn]] void region_label_fatal(CpuContext& ctx, u32 region, u32 label);

u32 fcr_read(CpuContext& ctx, u32 reg);
void fcr_write(CpuContext& ctx, u32 reg, u32 value);
void log_guest_break(CpuContext& ctx, u32 pc);
void log_unknown_instruction(CpuContext& ctx, u32 pc, u32 word);
// A raw syscall instruction met outside an import stub: logged each time and skipped; v0 stays.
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
