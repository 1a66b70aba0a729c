// The vblank clock and tick.
#include "runtime/core/vblank.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/graphics/fb_convert.h"
#include "runtime/kernel/kernel.h"
#include "runtime/shell/input.h"
#include "runtime/shell/window.h"
#include "runtime/system/display.h"

namespace {
u64 g_last_period = 0;  // so period 0 never ticks; the first tick comes in period 1
u32 g_ticks = 0;
CtrlRing g_ring{};

bool g_dump_pending = false;
u32 g_dump_ticks = 0;
u32* g_dump_buffer = nullptr;     // made on first use, kept for the run
u32* g_present_buffer = nullptr;

constexpr int FLUSH_CAUSES = 13;
constexpr int HLE_TOP_ENTRIES = 6;

// Appends to a fixed text buffer, cutting at its end.
struct TextBuf {
    char text[1024];
    std::size_t len = 0;
    TextBuf() { text[0] = 0; }
    void add(const char* fmt, ...) ONDREL_PRINTF(2, 3);
};

void TextBuf::add(const char* fmt, ...) {
    // One byte is reserved for the terminator, so at a length of 1023 further text is dropped.
    if (len >= sizeof text - 1) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(text + len, sizeof text - len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it wrote. With 10 bytes left and 25 wanted,
    // len grows by 9 and stops at 1023.
    if (n > 0) len += (std::size_t)n < sizeof text - len ? (std::size_t)n : sizeof text - 1 - len;
}

void present() {
    const DisplayState& d = display_state();
    if (gpu_renderer_active()) {
        // While a dump is pending the request flag is not read, so a request made meanwhile stays
        // set and starts another dump afterwards.
        if (g_dump_pending) {
            if (++g_dump_ticks >= DUMP_DELAY_TICKS) {
                g_dump_buffer = fb_to_rgb32(g_dump_buffer);
                // A null buffer skips this picture only; the GPU dump is still requested and the
                // pending state still ends.
                if (g_dump_buffer) write_bmp("dump_sw.bmp", g_dump_buffer, SCREEN_W, SCREEN_H);
                gpu_request_dump(d.fb_addr);
                g_dump_pending = false;
                log_printf("dump: done");
            }
        } else if (window_input.dump_request.exchange(0) != 0) {
            g_dump_ticks = 0;
            g_dump_pending = true;
        }
        gpu_present(d.fb_addr, d.stride, d.format);
    } else {
        // On this path dump requests are not picked up.
        g_present_buffer = fb_to_rgb32(g_present_buffer);
        if (g_present_buffer) sw_present(g_present_buffer, SCREEN_W, SCREEN_H);
    }
}

// Raises the game's frame-rate cap to the fps_unlock setting; no cap (0) or a higher one stays.
void raise_frame_cap() {
    const int n = settings_fps_unlock();
    if (n == 0) return;
    const float cap = rdf(FRAME_CAP_ADDR);
    // With a setting of 60, a cap of 30.0 becomes 60.0, while 0.0 and 120.0 stay. The game stores
    // its cap every frame, so this has to be repeated on each tick.
    if (cap > 0.0f && cap < (float)n) wrf(FRAME_CAP_ADDR, (float)n);
}

void report_hle_calls() {
    u32 counts[HLE_MAX_STUBS];
    const u32 stubs = hle_stub_count();
    // The counts are copied so that each pick below can be zeroed, which lets the next largest win
    // the following round.
    for (u32 i = 0; i < stubs; ++i) counts[i] = hle_stub_period_calls(i);
    TextBuf list;
    for (int k = 0; k < HLE_TOP_ENTRIES; ++k) {
        // The value stubs means "none found yet". Equal counts go to the lower index, and the list
        // ends early once no nonzero count is left.
        u32 best = stubs;
        for (u32 i = 0; i < stubs; ++i)
            if (counts[i] != 0 && (best == stubs || counts[i] > counts[best])) best = i;
        if (best == stubs) break;
        list.add("%s=%u ", hle_stub_name(best), counts[best]);
        counts[best] = 0;
    }
    hle_clear_period_counts();
    log_printf("[hle] %s", list.text);
}

void report_statistics() {
    DisplayState& d = display_state();
    // 120 periods last about 2.002 seconds, so 120 presented frames are shown as 60 FPS.
    const int fps = (int)(d.frames_presented / 2);
    d.frames_presented = 0;

    log_printf("[vblank] waits %d (immediate %d)", (int)d.vblank_waits, (int)d.immediate_waits);
    d.vblank_waits = 0;
    d.immediate_waits = 0;

    report_hle_calls();

    TextBuf flush;
    for (int c = 1; c <= FLUSH_CAUSES; ++c) flush.add("%d:%d ", c, (int)ge_take_flush_cause(c));
    log_printf("[flush] %s", flush.text);

    KernelWaitStats& w = kernel_wait_stats();
    auto ms = [&](u32 kind) { return (unsigned long long)(w.us[kind] / 1000); };
    log_printf("[wait] delay %llu sleep %llu sema %llu(%X) evf %llu(%X) thend %llu vblank %llu audio %llu ms",
               ms(WAIT_DELAY), ms(WAIT_SLEEP), ms(WAIT_SEMA), w.last_object[WAIT_SEMA], ms(WAIT_EVENT_FLAG),
               w.last_object[WAIT_EVENT_FLAG], ms(WAIT_THREAD_END), ms(WAIT_VBLANK), ms(WAIT_AUDIO));
    // Only the times are cleared here; last_object keeps its values.
    for (u64& us : w.us) us = 0;

    int prims = 0, flushes = 0;
    ge_take_stats(&prims, &flushes);
    const unsigned long long ge_ms = ge_take_time_us() / 1000;
    const unsigned long long flush_ms = ge_take_flush_time_us() / 1000;
    log_printf("[ge] last 2s: %d prims, %d flushes, %d fps, ge %llu ms (flush/raster %llu ms)", prims, flushes, fps,
               ge_ms, flush_ms);

    char title[160];
    std::snprintf(title, sizeof title, "Brassfall (recompiled) - %d FPS", fps);
    set_window_title(title);
}
}  // namespace

u64 vblank_count() { return kernel_clock_us() / VBLANK_PERIOD_US; }
// The result lies strictly after the current time: at a clock of exactly 16683 it is 33366, not
// 16683.
u64 vblank_next_boundary() { return (kernel_clock_us() / VBLANK_PERIOD_US + 1) * VBLANK_PERIOD_US; }

CtrlRing& ctrl_ring() { return g_ring; }

void vblank_sample_input() {
    u8 x = 128, y = 128;
    const u32 buttons = poll_input(&x, &y);
    // write_count keeps growing and only its remainder picks the slot. Since 64 divides 2^32, the
    // slots stay in sequence even when the counter wraps.
    g_ring.samples[g_ring.write_count % CTRL_RING_SIZE] = CtrlSample{(u32)kernel_clock_us(), buttons, x, y};
    g_ring.write_count += 1;
    // Only the 64 newest samples stay unread.
    if (g_ring.write_count - g_ring.read_index > CTRL_RING_SIZE) g_ring.read_index = g_ring.write_count - CTRL_RING_SIZE;
}

void vblank_tick() {
    const u64 p = vblank_count();
    if (p == g_last_period) return;
    // Recorded before the work, so a nested call in the same period returns at once. Periods that
    // passed without a tick are not made up.
    g_last_period = p;

    vblank_sample_input();
    // The flush comes before present so that the picture shown includes what the GE still had
    // queued.
    ge_frame_flush();
    present();
    raise_frame_cap();

    ++g_ticks;
    if (g_ticks % VBLANK_STATS_PERIODS == 0) report_statistics();
}

bool vblank_dump_pending() { return g_dump_pending; }
u32 vblank_tick_count() { return g_ticks; }

// The two picture buffers are kept, since they are reused between ticks.
void vblank_reset() {
    g_last_period = 0;
    g_ticks = 0;
    g_ring = CtrlRing{};
    g_dump_pending = false;
    g_dump_ticks = 0;
}

void write_bmp(const char* name, const u32* pixels, int width, int height) {
    if (!name || !pixels || width <= 0 || height <= 0) return;
    char path[600];
    const int n = std::snprintf(path, sizeof path, "%s%s", host_base_dir(), name);
    if (n < 0 || n >= (int)sizeof path) return;  // never write to a cut path
    const u32 image = (u32)width * (u32)height * 4;
    // The 54 bytes are a 14-byte file header and a 40-byte info header. They are filled byte by
    // byte in little-endian order, because a struct could gain padding after the two-byte
    // signature.
    u8 h[54] = {};
    auto put16 = [&](int at, u32 v) {
        h[at] = (u8)v;
        h[at + 1] = (u8)(v >> 8);
    };
    auto put32 = [&](int at, u32 v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    h[0] = 'B';
    h[1] = 'M';
    put32(2, image + 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, (u32)width);
    put32(22, (u32)-height);  // negative: rows stored top to bottom
    put16(26, 1);
    put16(28, 32);
    put32(30, 0);
    put32(34, image);
    const HostFile f = host_file_open(path, HOST_WRITE | HOST_CREATE | HOST_TRUNC);
    if (f < 0) return;
    host_file_write(f, h, sizeof h);
    // In little-endian memory 0x00RRGGBB lies as B, G, R, 0, which is the BMP byte order, and rows
    // of 32-bit pixels need no padding.
    host_file_write(f, pixels, image);
    host_file_close(f);
}
