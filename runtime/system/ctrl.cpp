// sceCtrl: hands out the input samples that the vblank tick collects into the ring.
#include "runtime/core/guest_memory.h"
#include "runtime/core/vblank.h"
#include "runtime/kernel/kernel.h"
#include "runtime/system/display.h"

namespace {
// Stores the latest n samples at `addr` as CtrlData entries, in the order they were taken.
void copy_newest(u32 addr, u32 n) {
    const CtrlRing& ring = ctrl_ring();
    for (u32 i = 0; i < n; ++i) {
        const CtrlSample& s = ring.samples[(ring.write_count - n + i) % CTRL_RING_SIZE];
        const u32 e = addr + i * CTRL_DATA_SIZE;
        wr32(e + 0, s.time);
        wr32(e + 4, s.buttons);
        wr8(e + 8, s.x);
        wr8(e + 9, s.y);
        for (u32 k = 10; k < CTRL_DATA_SIZE; ++k) wr8(e + k, 0);
    }
}

u32 min3(u32 a, u32 b, u32 c) {
    const u32 m = a < b ? a : b;
    return m < c ? m : c;
}
}  // namespace

void sceCtrlSetSamplingCycle(CpuContext& ctx) { ctx.v0() = 0; }
void sceCtrlSetSamplingMode(CpuContext& ctx) { ctx.v0() = 0; }

// Blocks until an unread sample exists, copies up to the wanted count of the newest ones and
// consumes every unread sample.
void sceCtrlReadBufferPositive(CpuContext& ctx) {
    CtrlRing& ring = ctrl_ring();
    if (ring.write_count == 0) vblank_sample_input();
    while (ring.read_index == ring.write_count) thread_wait(WAIT_VBLANK, 0, vblank_next_boundary(), 0);
    const u32 wanted = ctx.a1() ? ctx.a1() : 1;
    const u32 n = min3(wanted, ring.write_count - ring.read_index, CTRL_RING_SIZE);
    copy_newest(ctx.a0(), n);
    ring.read_index = ring.write_count;
    ctx.v0() = n;
}

// Copies up to the wanted count of the newest samples without consuming any.
void sceCtrlPeekBufferPositive(CpuContext& ctx) {
    CtrlRing& ring = ctrl_ring();
    if (ring.write_count == 0) vblank_sample_input();
    const u32 wanted = ctx.a1() ? ctx.a1() : 1;
    const u32 n = min3(wanted, ring.write_count, CTRL_RING_SIZE);
    copy_newest(ctx.a0(), n);
    ctx.v0() = n;
}
