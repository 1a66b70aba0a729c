// sceDisplay and sceCtrl: the display frame buffer that the vblank tick presents, the wait for
// the vertical blank, and the controller samples that the tick collects.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

// Pixel formats of the display frame buffer.
enum : u32 {
    PIXEL_565 = 0,
    PIXEL_5551 = 1,
    PIXEL_4444 = 2,
    PIXEL_8888 = 3,
};

struct DisplayState {
    u32 fb_addr;             // guest address of the display frame buffer
    u32 stride;              // in pixels
    u32 format;              // PIXEL_*
    u32 frames_presented;    // frame-buffer changes since the last statistics report
    u32 vblank_waits;        // vblank waits since the last report
    u32 immediate_waits;     // of them, those that returned at once
    u64 last_consumed;       // last vblank period that a wait used
};
DisplayState& display_state();
// Back to the start state: 0x04000000, stride 512, 32-bit pixels, counters 0 (tests).
void display_reset();

// A vblank wait returns at once when it comes this soon after a boundary no wait has used.
constexpr u64 VBLANK_IMMEDIATE_WINDOW_US = 1500;
// True when a vblank wait at kernel time `now` returns at once: it comes within that window
// after the start of a period later than `last_consumed`.
bool vblank_wait_immediate(u64 now, u64 last_consumed);

// Size of one CtrlData entry in guest memory.
constexpr u32 CTRL_DATA_SIZE = 16;

// System-function handlers.
void sceDisplaySetMode(CpuContext& ctx);
void sceDisplaySetFrameBuf(CpuContext& ctx);
void sceDisplayGetFrameBuf(CpuContext& ctx);
void sceDisplayWaitVblankStart(CpuContext& ctx);  // also sceDisplayWaitVblankStartCB, sceDisplayWaitVblank
void sceDisplayGetVcount(CpuContext& ctx);
void sceCtrlSetSamplingCycle(CpuContext& ctx);
void sceCtrlSetSamplingMode(CpuContext& ctx);
void sceCtrlReadBufferPositive(CpuContext& ctx);
void sceCtrlPeekBufferPositive(CpuContext& ctx);
