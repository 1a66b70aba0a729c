// The vblank clock and the vblank tick. The clock is the kernel clock cut into periods of
// 16683 µs (about 59.94 Hz). The scheduler runs the tick at most once per period, on whatever
// guest thread happens to pass through it. Each tick reads the input, closes the GE frame, shows
// the frame buffer, lifts the frame-rate limit if the settings ask for it and handles frame
// dumps; every 120th tick also logs the statistics and refreshes the window title.
#pragma once
#include "runtime/core/types.h"

constexpr u64 VBLANK_PERIOD_US = 16683;
// Every 120 periods (about 2 seconds) the statistics are reported.
constexpr u32 VBLANK_STATS_PERIODS = 120;
// The game's frame-rate cap: a float stored by the game every frame (0.0: no cap).
constexpr u32 FRAME_CAP_ADDR = 0x08C6FCCCu;
// Size of the presented picture.
constexpr int SCREEN_W = 480;
constexpr int SCREEN_H = 272;
// A frame dump is written on this tick after the one that saw the request.
constexpr u32 DUMP_DELAY_TICKS = 8;

// Period number: kernel_clock_us / 16683.
u64 vblank_count();
// Kernel-clock time of the start of the next period.
u64 vblank_next_boundary();
// The tick itself; a second call within the same period returns without doing anything.
void vblank_tick();

// ---- Controller samples -------------------------------------------------------------------
// One input sample per period, kept in a ring of 64 that the controller functions read.
struct CtrlSample {
    u32 time;     // low 32 bits of kernel_clock_us
    u32 buttons;  // PSP button bits
    u8 x;         // analog stick, centre 128
    u8 y;
};
constexpr u32 CTRL_RING_SIZE = 64;
struct CtrlRing {
    CtrlSample samples[CTRL_RING_SIZE];  // indexed by sample number modulo 64
    u32 write_count;                     // samples ever written
    u32 read_index;                      // the first unread sample
};
CtrlRing& ctrl_ring();
// Takes one input sample into the ring, as the tick does.
void vblank_sample_input();

// ---- Frame dumps ----------------------------------------------------------------------------
// Set between the tick that picked up an F8 request and the written dump. While set, the GE flush
// also renders through the software path, which is what ends up in "dump_sw.bmp".
bool vblank_dump_pending();

// Writes a 32-bit top-down BMP of `pixels` (0x00RRGGBB each) as `name` in the base folder.
// If the file cannot be made, nothing is written and nothing is logged.
void write_bmp(const char* name, const u32* pixels, int width, int height);

// Ticks done so far (the tick counter of the statistics).
u32 vblank_tick_count();

// Back to the start state: no period ticked, empty ring, no dump (tests).
void vblank_reset();

// ---- Graphics side of the tick --------------------------------------------------------------
// Provided by the GE and GPU modules. Until they land, runtime/core/graphics_seams.cpp holds
// versions that do nothing (no GPU renderer, no GE work, all statistics zero).
void ge_frame_flush();                                  // flush what the GE queued this frame
void ge_take_stats(int* prims, int* flushes);           // read and clear both counts
u32 ge_take_flush_cause(int cause);                     // read and clear counter 1..13
u64 ge_take_time_us();                                  // read and clear the GE time
u64 ge_take_flush_time_us();                            // read and clear the flush time
bool gpu_renderer_active();                             // the GPU thread serves the mailbox
void gpu_present(u32 address, u32 stride, u32 format);  // present through the GPU thread
void gpu_request_dump(u32 address);                     // GPU thread's dumps of that target
