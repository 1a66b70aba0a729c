// Dispatch of translated functions: the sorted table of guest entry labels, call_addr, the
// translated-function declaration macros and the helpers translated code uses to reach callees.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

struct DispatchEntry {
    u32 addr;   // guest entry label
    GuestFn fn;
};

// Install the dispatch table (sorted strictly ascending by addr). The table is not copied.
void dispatch_install(const DispatchEntry* rows, u32 count);
// Bumped by every install; call sites cache their resolution against it.
u32 dispatch_generation();
// The function at exactly this (masked) address, or null.
GuestFn dispatch_lookup(u32 addr);

// The one way to reach a computed guest address. The caller has already set ra for a call.
void call_addr(CpuContext& ctx, u32 addr);
[[noreturn]] void region_label_fatal(CpuContext& ctx, u32 region, u32 label);

u32 fcr_read(CpuContext& ctx, u32 reg);
void fcr_write(CpuContext& ctx, u32 reg, u32 value);
void log_guest_break(CpuContext& ctx, u32 pc);
void log_unknown_instruction(CpuContext& ctx, u32 pc, u32 word);
void log_ignored_syscall(CpuContext& ctx, u32 pc, u32 code);
void dump_guest_registers(CpuContext& ctx);

// ---- Translated-function declarations ---------------------------------------------------
// GUEST_FUNCTION(name, entry[, further entry labels...]) { body }
//   Defines `void name(CpuContext& ctx, u32 entry)`. The build scans these declarations and
//   generates the dispatch table (one row per address) and a prototype header
//   ("game_prototypes.h"). A function with several labels switches on `entry` and calls
//   region_label_fatal for an unknown one; identical copies of one routine list all their
//   addresses and ignore `entry`.
// GUEST_ENTRY_ALIAS(name, entry...): registers an already defined function at more addresses.
// GUEST_FUNCTION_ENTRY_UNKNOWN(name) { body }
//   A function the image reaches by address whose guest entry is not known yet; listed by
//   the generated table (guest_unknown_entries) so the gap stays visible.
#define GUEST_FUNCTION(name, ...) void name([[maybe_unused]] CpuContext& ctx, [[maybe_unused]] u32 entry)
#define GUEST_FUNCTION_ENTRY_UNKNOWN(name) void name([[maybe_unused]] CpuContext& ctx, [[maybe_unused]] u32 entry)
#define GUEST_ENTRY_ALIAS(name, ...) static_assert(sizeof(&name) != 0, #name)

// Names of the functions declared with GUEST_FUNCTION_ENTRY_UNKNOWN (generated).
extern const char* const guest_unknown_entries[];
extern const u32 guest_unknown_entry_count;

// ---- Calls from translated code ----------------------------------------------------------
// A callee that is not built yet is called through its guest address. The resolution is
// cached once per call site (and redone when a new table is installed); an address that is
// not in the table goes through call_addr (stubs, kernel threads, and the fatal path).
// The address must be a constant: a computed target goes through call_addr.
struct GuestCallSite {
    u32 generation;
    GuestFn fn;
};
void guest_call_site(GuestCallSite& site, CpuContext& ctx, u32 addr);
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
    GuestFrame(CpuContext& ctx, u32 size) : ctx_(ctx), saved_(ctx.r[R_SP]) {
        ctx_.r[R_SP] = saved_ - ((size + 7u) & ~7u);
    }
    ~GuestFrame() { ctx_.r[R_SP] = saved_; }
    GuestFrame(const GuestFrame&) = delete;
    GuestFrame& operator=(const GuestFrame&) = delete;
    u32 base() const { return ctx_.r[R_SP]; }
    u32 at(u32 off) const { return ctx_.r[R_SP] + off; }

private:
    CpuContext& ctx_;
    u32 saved_;
};
