// Test support: the kernel's answers for a test that is the game's one thread with a clock that
// stands still: sceKernelGetThreadId gives `THREAD` and sceRtcGetCurrentTick reads tick 0. Both
// need rows in the stub table; the caller resolves the stubs afterwards.
#pragma once
#include "game/toolkit/toolkit.h"
#include "runtime/core/hle.h"

template <u32 THREAD>
inline void one_thread_clock_register() {
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = THREAD; });
    hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
        wr32(c.a0(), 0u);
        wr32(c.a0() + 4, 0u);
        c.v0() = 0;
    });
}
