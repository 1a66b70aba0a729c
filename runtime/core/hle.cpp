#include "runtime/core/hle.h"
#include <bit>
#include <cstring>
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/sha1.h"
#include "runtime/core/vblank.h"
#include "runtime/graphics/ge_internal.h"
#include "runtime/io/io.h"
#include "runtime/kernel/kernel.h"
#include "runtime/io/utility_dialogs.h"
#include "runtime/media/atrac.h"
#include "runtime/media/mpeg.h"
#include "runtime/media/sas.h"
#include "runtime/net/net.h"
#include "runtime/system/audio.h"
#include "runtime/system/display.h"

namespace {
struct HleEntry {
    u32 nid;
    const char* name;
    HleHandler handler;
};

HleEntry g_registry[HLE_MAX_REGISTRATIONS];
u32 g_registered = 0;

StubEntry g_stubs[HLE_MAX_STUBS];
u32 g_stub_count = 0;
u32 g_stub_generation = 1;

// Stub rows by address. The stubs lie 8 bytes apart (the loader takes them from the image's stub
// area, module after module), so a row is found from its distance to the lowest stub: slot
// (addr - g_stub_low) / 8 holds the row + 1 (0: no stub there; the first row wins, as a search
// in row order would). A stub off that grid or too far away (only a test table makes one) is
// found by the search in row order instead.
constexpr u32 STUB_SLOTS = 1024;
u32 g_stub_low = 0;
u16 g_stub_at[STUB_SLOTS];
bool g_stub_off_grid = false;

HleHandler g_resolved_handler[HLE_MAX_STUBS];
const char* g_resolved_name[HLE_MAX_STUBS];
u32 g_total_calls[HLE_MAX_STUBS];
u32 g_period_calls[HLE_MAX_STUBS];
}  // namespace

u32 psp_nid(const char* name) {
    u8 d[20];
    sha1_digest(name, std::strlen(name), d);
    return (u32)d[0] | (u32)d[1] << 8 | (u32)d[2] << 16 | (u32)d[3] << 24;
}

void hle_register(u32 nid, const char* name, HleHandler handler) {
    if (g_registered >= HLE_MAX_REGISTRATIONS) runtime_fatal("hle: registration table full");
    g_registry[g_registered++] = HleEntry{nid, name, handler};
}

void hle_register_name(const char* name, HleHandler handler) { hle_register(psp_nid(name), name, handler); }

void hle_set_stubs(const StubEntry* rows, u32 count) {
    if (count > HLE_MAX_STUBS) count = HLE_MAX_STUBS;
    for (u32 i = 0; i < count; ++i) {
        g_stubs[i] = rows[i];
        g_stubs[i].module[sizeof g_stubs[i].module - 1] = 0;
        g_resolved_handler[i] = nullptr;
        g_resolved_name[i] = "?";
        g_total_calls[i] = 0;
        g_period_calls[i] = 0;
    }
    g_stub_count = count;
    ++g_stub_generation;

    std::memset(g_stub_at, 0, sizeof g_stub_at);
    g_stub_off_grid = false;
    g_stub_low = 0xFFFFFFFFu;
    for (u32 i = 0; i < count; ++i)
        if ((g_stubs[i].addr & 0x0FFFFFFFu) == g_stubs[i].addr && g_stubs[i].addr < g_stub_low) g_stub_low = g_stubs[i].addr;
    for (u32 i = 0; i < count; ++i) {
        const u32 a = g_stubs[i].addr;
        if ((a & 0x0FFFFFFFu) != a) continue;  // never equal to a masked address
        const u32 off = a - g_stub_low;
        if (off % 8 != 0 || off / 8 >= STUB_SLOTS) {
            g_stub_off_grid = true;
        } else if (g_stub_at[off / 8] == 0) {
            g_stub_at[off / 8] = (u16)(i + 1);
        }
    }
    dispatch_stubs_changed();
}

u32 hle_stub_count() { return g_stub_count; }
const StubEntry* hle_stub(u32 index) { return index < g_stub_count ? &g_stubs[index] : nullptr; }

int hle_stub_index_by_nid(u32 nid) {
    for (u32 i = 0; i < g_stub_count; ++i)
        if (g_stubs[i].nid == nid) return (int)i;
    return -1;
}

int hle_stub_index_by_addr(u32 addr) {
    addr &= 0x0FFFFFFFu;
    if (g_stub_count == 0) return -1;
    const u32 off = addr - g_stub_low;
    if (off % 8 == 0 && off / 8 < STUB_SLOTS && g_stub_at[off / 8] != 0) return g_stub_at[off / 8] - 1;
    if (!g_stub_off_grid) return -1;
    for (u32 i = 0; i < g_stub_count; ++i)
        if (g_stubs[i].addr == addr) return (int)i;
    return -1;
}

void hle_resolve_stubs() {
    u32 missing = 0;
    for (u32 i = 0; i < g_stub_count; ++i) {
        g_resolved_handler[i] = nullptr;
        g_resolved_name[i] = "?";
        for (u32 r = g_registered; r-- > 0;) {
            if (g_registry[r].nid == g_stubs[i].nid) {
                g_resolved_handler[i] = g_registry[r].handler;
                g_resolved_name[i] = g_registry[r].name;
                break;
            }
        }
        if (!g_resolved_handler[i]) ++missing;
    }
    log_printf("hle: %d imports, %d unimplemented (return 0)", (int)g_stub_count, (int)missing);
}

void hle_init_modules() {
    if (int fps = settings_fps_unlock()) log_printf("fps_unlock: frame cap raised to %d", fps);
    kernel_init();
    kernel_register();
    io_register();
    io_init();
    display_register();
    ge_register();
    audio_register();
    atrac_register();
    mpeg_register();
    utility_register();
    net_register();
    sas_register();
    hle_resolve_stubs();
}

void hle_shutdown_modules() {
    kernel_shutdown();
    net_reset();
    io_reset();
    utility_dialogs_reset();
    atrac_reset();
    mpeg_reset();
    sas_reset();
    audio_state_reset();
    display_reset();
    ge_reset();
    vblank_reset();
    gpu_shutdown();
    hle_reset();
    log_once_reset();
    guest_mem_init();  // an existing block is zeroed in place
}

namespace {
// The log lines of a stub's first calls, out of line: their buffers would otherwise give every
// system call a large stack frame to set up and take down.
[[gnu::noinline, gnu::cold]] void log_first_calls(CpuContext& ctx, u32 i) {
    log_printf("[%s] %s(%08X, %08X, %08X, %08X)", LogText(kernel_current_thread_name()).c_str(), g_resolved_name[i],
               ctx.r[R_A0], ctx.r[R_A1], ctx.r[R_A2], ctx.r[R_A3]);
}
[[gnu::noinline, gnu::cold]] void log_unimplemented(CpuContext& ctx, u32 i) {
    log_printf("UNIMPLEMENTED %s %08X (%s) a0=%08X a1=%08X a2=%08X ra=%08X", LogText(g_stubs[i].module, sizeof g_stubs[i].module).c_str(),
               g_stubs[i].nid, "?", ctx.r[R_A0], ctx.r[R_A1], ctx.r[R_A2], ctx.r[R_RA]);
}
// The call of row i (< g_stub_count).
inline void dispatch_row(CpuContext& ctx, u32 i) {
    HleHandler h = g_resolved_handler[i];
    const u32 c = ++g_total_calls[i];
    ++g_period_calls[i];
    if (h) {
        if (c <= 2) [[unlikely]]
            log_first_calls(ctx, i);
        h(ctx);
        kernel_reschedule(ctx);
    } else {
        if (c <= 3) log_unimplemented(ctx, i);
        ctx.r[R_V0] = 0;
    }
}
}  // namespace

void hle_dispatch(CpuContext& ctx, u32 i) {
    if (i >= g_stub_count) runtime_fatal("hle: stub index %u out of range", i);
    dispatch_row(ctx, i);
}

void hle_call_stub(CpuContext& ctx, u32 addr) {
    // The grid slot first (rotating by three refuses an address off the 8-byte grid with the same
    // compare as one past the grid); a slot left from an older, longer table names a row at or
    // past the count, which the row check refuses.
    const u32 k = std::rotr((addr & 0x0FFFFFFFu) - g_stub_low, 3);
    if (k < STUB_SLOTS) {
        const u32 row = (u32)g_stub_at[k] - 1u;
        if (row < g_stub_count) return dispatch_row(ctx, row);
    }
    const int i = hle_stub_index_by_addr(addr);
    if (i >= 0) return dispatch_row(ctx, (u32)i);
    call_addr_slow(ctx, addr);
}

const char* hle_stub_name(u32 i) { return i < g_stub_count ? g_resolved_name[i] : "?"; }
HleHandler hle_stub_handler(u32 i) { return i < g_stub_count ? g_resolved_handler[i] : nullptr; }
u32 hle_stub_total_calls(u32 i) { return i < g_stub_count ? g_total_calls[i] : 0; }
u32 hle_stub_period_calls(u32 i) { return i < g_stub_count ? g_period_calls[i] : 0; }
void hle_clear_period_counts() {
    for (u32 i = 0; i < g_stub_count; ++i) g_period_calls[i] = 0;
}

void hle_reset() {
    g_registered = 0;
    g_stub_count = 0;
    ++g_stub_generation;
    dispatch_stubs_changed();
}

namespace {
// The game code needs a system function that the image's import table lacks: the image is not
// the build the game code was made from.
[[noreturn]] void not_imported(const char* name, u32 nid) {
    if (name)
        runtime_fatal("hle: the image imports no function %s (NID %08X), which the game code calls: EBOOT.BIN is a "
                      "different build of the game",
                      name, nid);
    runtime_fatal("hle: the image imports no function with NID %08X, which the game code calls: EBOOT.BIN is a "
                  "different build of the game",
                  nid);
}
}  // namespace

const char* hle_registered_name(u32 nid) {
    for (u32 r = g_registered; r-- > 0;)
        if (g_registry[r].nid == nid) return g_registry[r].name;
    return nullptr;
}

void hle_call_site(HleCallSite& site, CpuContext& ctx, u32 nid) {
    if (site.generation != g_stub_generation) {
        site.stub = hle_stub_index_by_nid(nid);
        site.generation = g_stub_generation;
    }
    if (site.stub < 0) not_imported(hle_registered_name(nid), nid);
    hle_dispatch(ctx, (u32)site.stub);
}

void hle_call_site_name(HleCallSite& site, CpuContext& ctx, const char* name) {
    if (site.generation != g_stub_generation) {
        site.stub = hle_stub_index_by_nid(psp_nid(name));
        site.generation = g_stub_generation;
    }
    if (site.stub < 0) not_imported(name, psp_nid(name));
    hle_dispatch(ctx, (u32)site.stub);
}
