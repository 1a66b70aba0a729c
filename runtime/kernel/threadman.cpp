// ThreadManForUser's thread calls: lifecycle, delay and sleep, priority changes, clock reads.
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/kernel_internal.h"

namespace {
// A floor, not a rounding step: in delay below, a request of 0 or 50 waits 200, while 1000 stays
// 1000.
constexpr u64 MIN_DELAY_US = 200;

void sceKernelCreateThread(CpuContext& ctx) {
    char name[32];
    kernel_read_name(ctx.a0(), name, sizeof name);
    // The creator's gp goes along with the guest arguments, because compiled MIPS code reaches its
    // small globals through that register.
    GuestThread* t = thread_create(name, ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.gp());
    if (!t) {
        ctx.v0() = PSP_ERR_NO_MEMORY;
        return;
    }
    log_printf("CreateThread '%s' entry=%08X prio=%X stack=%X -> %X", LogText(t->name).c_str(), ctx.a1(), ctx.a2(), ctx.a3(), t->uid);
    ctx.v0() = t->uid;
}

// Only a dormant thread can be started, so a second start of one that is still running or waiting
// gets an error and leaves its context alone.
void sceKernelStartThread(CpuContext& ctx) {
    GuestThread* t = thread_by_uid(ctx.a0());
    if (!t) {
        ctx.v0() = PSP_ERR_BAD_ID;
        return;
    }
    if (t->state != THREAD_DORMANT) {
        ctx.v0() = PSP_ERR_NOT_DORMANT;
        return;
    }
    const u32 len = ctx.a1(), addr = ctx.a2();
    // An argument block must fit below the stack top with room for the thread's first frame.
    if (len != 0 && addr != 0 && !thread_args_fit(t, len)) {
        ctx.v0() = PSP_ERR_ILLEGAL_ARGUMENT;
        return;
    }
    // A zero length or a zero address skips the fit check above, yet both values are still handed
    // on as given.
    thread_start_context(t, len, addr);
    ctx.v0() = 0;
}

void sceKernelExitThread(CpuContext& ctx) {
    GuestThread* t = kernel_caller();
    thread_end(t, ctx.a0());
    kernel_switch_wait();
    // Only a thread that returned from its entry restarts at its entry.
    runtime_fatal("restarted thread resumed in ExitThread");
}

// Like ExitThread, but the thread is marked exited and gives up its id, so it can't be started
// again by that id.
void sceKernelExitDeleteThread(CpuContext& ctx) {
    GuestThread* t = kernel_caller();
    thread_end(t, ctx.a0());
    // Set after thread_end, so that this is the state that stands when the switch below picks the
    // next thread.
    t->state = THREAD_EXITED;
    kobj_free(t->uid);
    kernel_switch_wait();  // never returns for an exited thread
    runtime_fatal("exited thread resumed");
}

// The dormant check also stops a thread from deleting itself, so the stack block released below is
// not the one the caller is running on.
void sceKernelDeleteThread(CpuContext& ctx) {
    const u32 id = ctx.a0();
    GuestThread* t = thread_by_uid(id);
    if (!t) {
        ctx.v0() = PSP_ERR_BAD_ID;
        return;
    }
    if (t->state != THREAD_DORMANT) {
        ctx.v0() = PSP_ERR_NOT_DORMANT;
        return;
    }
    t->state = THREAD_EXITED;
    kobj_free(t->uid);
    block_list_remove(t->stack_base);
    ctx.v0() = 0;
}

void sceKernelGetThreadId(CpuContext& ctx) { ctx.v0() = kernel_caller()->uid; }
void sceKernelGetThreadCurrentPriority(CpuContext& ctx) { ctx.v0() = kernel_caller()->priority; }

void sceKernelChangeThreadPriority(CpuContext& ctx) {
    GuestThread* t = thread_by_uid(ctx.a0());
    if (!t) {
        ctx.v0() = PSP_ERR_BAD_ID;
        return;
    }
    // A priority of 0 means the caller's own: a caller at 0x20 that passes 0 gives the target
    // 0x20.
    t->priority = ctx.a1() != 0 ? ctx.a1() : kernel_caller()->priority;
    ctx.v0() = 0;
}

void sceKernelRotateThreadReadyQueue(CpuContext& ctx) {
    // The caller goes behind every ready thread of its priority.
    thread_requeue(kernel_caller());
    ctx.v0() = 0;
    kernel_switch_wait();
}

// A thread that has already ended yields its exit status at once; otherwise the caller blocks and
// v0 is whatever the wait ends with.
void sceKernelWaitThreadEnd(CpuContext& ctx) {
    GuestThread* target = thread_by_uid(ctx.a0());
    if (!target) {
        ctx.v0() = PSP_ERR_BAD_ID;
        return;
    }
    if (target->state == THREAD_DORMANT || target->state == THREAD_EXITED) {
        ctx.v0() = target->exit_status;
        return;
    }
    const u32 tvar = ctx.a1();
    // The wait is keyed on the target's own uid, not on the raw a0 the guest passed.
    ctx.v0() = thread_wait(WAIT_THREAD_END, target->uid, kernel_timeout_deadline(tvar), tvar);
}

void delay(CpuContext& ctx) {
    const u64 us = ctx.a0();
    // The wait's result is dropped, so a delay reports 0 however it ended. Sleep below returns its
    // result instead.
    thread_wait(WAIT_DELAY, 0, kernel_deadline_after(us > MIN_DELAY_US ? us : MIN_DELAY_US), 0);
    ctx.v0() = 0;
}

void sleep(CpuContext& ctx) { ctx.v0() = thread_wait(WAIT_SLEEP, 0, 0, 0); }

// The low word alone wraps round after 2^32 microseconds, about 71.6 minutes.
void sceKernelGetSystemTimeLow(CpuContext& ctx) { ctx.v0() = (u32)kernel_clock_us(); }

void sceKernelGetSystemTime(CpuContext& ctx) {
    // The clock is read once, so both halves come from the same instant; two reads could straddle
    // a carry into the high word.
    const u64 now = kernel_clock_us();
    wr32(ctx.a0(), (u32)now);
    // Low word first, as a little-endian 64-bit value: 0x100000005 is stored as 5 and then 1.
    wr32(ctx.a0() + 4, (u32)(now >> 32));
    ctx.v0() = 0;
}

void sceKernelGetSystemTimeWide(CpuContext& ctx) {
    const u64 now = kernel_clock_us();
    ctx.v0() = (u32)now;
    // MIPS returns a 64-bit value in a register pair, low half in v0 and high half in v1.
    ctx.v1() = (u32)(now >> 32);
}
}  // namespace

void threadman_register_functions() {
    hle_register_name("sceKernelCreateThread", sceKernelCreateThread);
    hle_register_name("sceKernelStartThread", sceKernelStartThread);
    hle_register_name("sceKernelExitThread", sceKernelExitThread);
    hle_register_name("sceKernelExitDeleteThread", sceKernelExitDeleteThread);
    hle_register_name("sceKernelDeleteThread", sceKernelDeleteThread);
    hle_register_name("sceKernelGetThreadId", sceKernelGetThreadId);
    hle_register_name("sceKernelGetThreadCurrentPriority", sceKernelGetThreadCurrentPriority);
    hle_register_name("sceKernelChangeThreadPriority", sceKernelChangeThreadPriority);
    hle_register_name("sceKernelRotateThreadReadyQueue", sceKernelRotateThreadReadyQueue);
    hle_register_name("sceKernelWaitThreadEnd", sceKernelWaitThreadEnd);
    hle_register_name("sceKernelDelayThread", delay);
    // The CB names share the plain handlers: callbacks are stored but never run, so these waits
    // have nothing extra to do.
    hle_register_name("sceKernelDelayThreadCB", delay);
    hle_register_name("sceKernelSleepThread", sleep);
    hle_register_name("sceKernelSleepThreadCB", sleep);
    hle_register_name("sceKernelGetSystemTimeLow", sceKernelGetSystemTimeLow);
    hle_register_name("sceKernelGetSystemTime", sceKernelGetSystemTime);
    hle_register_name("sceKernelGetSystemTimeWide", sceKernelGetSystemTimeWide);
}
