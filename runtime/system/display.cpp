// sceDisplay: the frame buffer to show and the wait for the vertical blank. The vblank tick
// presents whatever frame buffer is registered here.
#include "runtime/system/display.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/core/vblank.h"
#include "runtime/kernel/kernel.h"

namespace {
// Period 0 counts as already claimed in this start state, so a wait during the very first period
// sleeps until period 1 begins.
constexpr DisplayState DISPLAY_START{FRAMEBUFFER_START, 512, PIXEL_8888, 0, 0, 0, 0};
DisplayState g_display = DISPLAY_START;

// A wait landing less than 1500 µs past a boundary that no earlier wait has claimed returns
// straight away; any other wait sleeps until the following boundary.
void vblank_wait() {
    DisplayState& d = g_display;
    ++d.vblank_waits;
    const u64 now = kernel_clock_us();
    const u64 p = now / VBLANK_PERIOD_US;
    if (vblank_wait_immediate(now, d.last_consumed)) {
        ++d.immediate_waits;
        // Claiming p makes a second wait in the same period sleep, so one boundary releases at
        // most one wait early.
        d.last_consumed = p;
        return;
    }
    thread_wait(WAIT_VBLANK, 0, (p + 1) * VBLANK_PERIOD_US, 0);
    // The clock is read again because the thread may resume later than the boundary it slept for;
    // storing p + 1 could leave a newer period unclaimed and let the next wait through at once.
    d.last_consumed = kernel_clock_us() / VBLANK_PERIOD_US;
}
}  // namespace

bool vblank_wait_immediate(u64 now, u64 last_consumed) {
    // With last_consumed 5, a call 400 µs into period 8 passes, and periods 6 and 7 are not made
    // up for; at exactly 1500 µs it fails.
    return last_consumed < now / VBLANK_PERIOD_US && now % VBLANK_PERIOD_US < VBLANK_IMMEDIATE_WINDOW_US;
}

DisplayState& display_state() { return g_display; }
void display_reset() { g_display = DISPLAY_START; }

void sceDisplaySetMode(CpuContext& ctx) { ctx.v0() = 0; }

void sceDisplaySetFrameBuf(CpuContext& ctx) {
    const u32 addr = ctx.a0();
    // Address 0 leaves the registered buffer, stride and format as they were, yet still reports
    // success.
    if (addr != 0) {
        DisplayState& d = g_display;
        // Compared before fb_addr is overwritten: setting the same address again is not counted,
        // though its stride and format still take effect.
        if (addr != d.fb_addr) ++d.frames_presented;
        d.fb_addr = addr;
        d.stride = ctx.a1();
        d.format = ctx.a2();
    }
    ctx.v0() = 0;
}

void sceDisplayGetFrameBuf(CpuContext& ctx) {
    wr32(ctx.a0(), g_display.fb_addr);
    wr32(ctx.a1(), g_display.stride);
    wr32(ctx.a2(), g_display.format);
    ctx.v0() = 0;
}

void sceDisplayWaitVblankStart(CpuContext& ctx) {
    vblank_wait();
    ctx.v0() = 0;
}

// Only the low 32 bits of the count reach the guest.
void sceDisplayGetVcount(CpuContext& ctx) { ctx.v0() = (u32)vblank_count(); }

void display_register() {
    hle_register_name("sceDisplaySetMode", sceDisplaySetMode);
    hle_register_name("sceDisplaySetFrameBuf", sceDisplaySetFrameBuf);
    hle_register_name("sceDisplayGetFrameBuf", sceDisplayGetFrameBuf);
    hle_register_name("sceDisplayWaitVblankStart", sceDisplayWaitVblankStart);
    // All three wait names share one handler, and so the same claimed period and counters.
    hle_register_name("sceDisplayWaitVblankStartCB", sceDisplayWaitVblankStart);
    hle_register_name("sceDisplayWaitVblank", sceDisplayWaitVblankStart);
    hle_register_name("sceDisplayGetVcount", sceDisplayGetVcount);
    hle_register_name("sceCtrlSetSamplingCycle", sceCtrlSetSamplingCycle);
    hle_register_name("sceCtrlSetSamplingMode", sceCtrlSetSamplingMode);
    hle_register_name("sceCtrlReadBufferPositive", sceCtrlReadBufferPositive);
    hle_register_name("sceCtrlPeekBufferPositive", sceCtrlPeekBufferPositive);
}
