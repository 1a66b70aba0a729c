// System-function registry, the import-stub table and system-call dispatch.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

using HleHandler = void (*)(CpuContext& ctx);

constexpr u32 HLE_MAX_REGISTRATIONS = 2048;
constexpr u32 HLE_MAX_STUBS = 246;

// PSP NID of a system function name: the first four bytes, little-endian, of SHA-1(name).
u32 psp_nid(const char* name);

// Appends a registry row; fatal "hle: registration table full" beyond 2048 rows.
// `name` must stay valid for the whole run (a literal).
void hle_register(u32 nid, const char* name, HleHandler handler);
// Same, with the NID computed from the name.
void hle_register_name(const char* name, HleHandler handler);

// The name of the last registry row with this NID; null when no row has it.
const char* hle_registered_name(u32 nid);

// Runs every module registrar in the master order, then resolves the stubs.
void hle_init_modules();
// The emulated machine back to its state before hle_init_modules, as a reset leaves it: the
// kernel shut down (kernel_shutdown: every guest thread ended and its host thread joined, the
// objects with their callbacks, and the partition emptied), every socket and file closed, the
// media, sound, display, GE, vblank and dialog state cleared, the OpenGL renderer ended (gpu_shutdown), the registrations and stubs dropped,
// every once-per-run message mark cleared (log_once_reset) and guest memory zeroed. hle_init_modules may follow in the same process. Called from a host
// thread that is not a guest thread. The loaded image and the dispatch table stay: they belong
// to whoever loads the program.
void hle_shutdown_modules();
// Resolves every stub to the last registered handler with its NID and logs the summary.
void hle_resolve_stubs();

// One import stub of the image (read by the loader from the image's import table).
struct StubEntry {
    char module[32];
    u32 nid;
    u32 addr;
};
void hle_set_stubs(const StubEntry* rows, u32 count);  // copied
u32 hle_stub_count();
const StubEntry* hle_stub(u32 index);
int hle_stub_index_by_nid(u32 nid);   // -1 when the image imports no such function
int hle_stub_index_by_addr(u32 addr); // -1 when no stub is at that address

// The system call of one stub: counts, logs the first calls, runs the handler, then gives the
// kernel a scheduling pass. A stub without handler logs UNIMPLEMENTED and returns v0 = 0.
void hle_dispatch(CpuContext& ctx, u32 stub_index);
// The same for the stub at this address (what an import stub's slot of call_addr's index runs);
// an address without a stub goes on through call_addr's later steps.
void hle_call_stub(CpuContext& ctx, u32 addr);

// Per-stub statistics (after resolution).
const char* hle_stub_name(u32 index);          // resolved name, "?" when none
HleHandler hle_stub_handler(u32 index);
u32 hle_stub_total_calls(u32 index);
u32 hle_stub_period_calls(u32 index);
void hle_clear_period_counts();

// Forget registrations, stubs and counters (tests).
void hle_reset();

// ---- System calls from translated code -------------------------------------------------
// Game code calls a system function by NID through its import stub; the stub row is found
// once per call site, so the NID (or name) is a constant of the site. A NID the image does
// not import is fatal, with the function's name where the registry knows it. Game code spells this gsyscall<sys::name>(ctx, args...)
// (game/toolkit/call.h), whose names and NIDs are checked at compile time; the macros below
// are the runtime's own form and the build rejects them under game/.
struct HleCallSite {
    int stub;  // -1 until resolved
    u32 generation;
};
void hle_call_site(HleCallSite& site, CpuContext& ctx, u32 nid);
void hle_call_site_name(HleCallSite& site, CpuContext& ctx, const char* name);
#define GUEST_SYSCALL(ctx, nid)                       \
    do {                                              \
        constexpr u32 ondrel_nid_ = (nid);            \
        static HleCallSite ondrel_hsite_{-1, 0};      \
        hle_call_site(ondrel_hsite_, (ctx), ondrel_nid_); \
    } while (0)
#define GUEST_SYSCALL_NAME(ctx, name)                     \
    do {                                                  \
        static HleCallSite ondrel_hsite_{-1, 0};          \
        hle_call_site_name(ondrel_hsite_, (ctx), (name)); \
    } while (0)
