// Locks and thread wrappers: the RecursiveMutex protocol, the heap's lock, and the small
// wrappers through which the game reaches threads, semaphores and event flags.
#include "game/libc/libc.h"
#include "game/platform/platform.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/float_math.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"

namespace {
constexpr u32 THREAD_ID_NONE = 0xFFFFFFFFu;
constexpr u32 HEAP_MUTEX_NAME = 0x08C035E4u;
constexpr u32 SECONDS_TO_MICROSECONDS = 0x08C1FB34u;  // image float: microseconds per second

constexpr u32 SPAWN_STACK_SIZE = 0xA000;
constexpr u32 THREAD_ATTR_VFPU = 0x4000;
constexpr u32 EVENT_WAIT_OR = 1;

// Guest entries of the wrappers the lock sequence calls.
constexpr u32 THREAD_ID_CURRENT_ENTRY = 0x08936B60u;
constexpr u32 THREAD_ID_NONE_ENTRY = 0x08936B7Cu;
constexpr u32 SEMA_WAIT_ONE_ENTRY = 0x08936B84u;
constexpr u32 SEMA_SIGNAL_ONE_ENTRY = 0x08936BA8u;

// Guest entry of the heap mutex's exit clean-up; 0 while it is not known (see heap_mutex_get).
constexpr u32 HEAP_MUTEX_CLEANUP_ENTRY = 0;
}  // namespace

// ---- Thread, semaphore and event-flag wrappers --------------------------------------------------
GUEST_FUNCTION(thread_id_current, 0x08936B60) { GUEST_SYSCALL_NAME(ctx, "sceKernelGetThreadId"); }

GUEST_FUNCTION(thread_id_none, 0x08936B7C) { ctx.v0() = THREAD_ID_NONE; }

GUEST_FUNCTION(sema_wait_one, 0x08936B84) {
    ctx.a0() = rd32(ctx.a0());
    ctx.a1() = 1;
    ctx.a2() = 0;  // no timeout
    GUEST_SYSCALL_NAME(ctx, "sceKernelWaitSema");
}

GUEST_FUNCTION(sema_signal_one, 0x08936BA8) {
    ctx.a0() = rd32(ctx.a0());
    ctx.a1() = 1;
    GUEST_SYSCALL_NAME(ctx, "sceKernelSignalSema");
}

void event_wait(CpuContext& ctx, u32) {
    ctx.a0() = rd32(ctx.a0());
    ctx.a1() = 1;
    ctx.a2() = EVENT_WAIT_OR;
    ctx.a3() = 0;  // no result pattern
    ctx.t0() = 0;  // no timeout
    GUEST_SYSCALL_NAME(ctx, "sceKernelWaitEventFlag");
}

void event_set(CpuContext& ctx, u32) {
    ctx.a0() = rd32(ctx.a0());
    ctx.a1() = 1;
    GUEST_SYSCALL_NAME(ctx, "sceKernelSetEventFlag");
}

// Clears every bit of the flag, not only bit value 1.
void event_clear(CpuContext& ctx, u32) {
    ctx.a0() = rd32(ctx.a0());
    ctx.a1() = 0;
    GUEST_SYSCALL_NAME(ctx, "sceKernelClearEventFlag");
}

// Two identical copies in the image.
GUEST_FUNCTION(thread_yield, 0x08936AE8, 0x08936D4C) {
    ctx.a0() = 0;
    GUEST_SYSCALL_NAME(ctx, "sceKernelRotateThreadReadyQueue");
}

void thread_sleep_seconds(CpuContext& ctx, u32) {
    const bool with_callbacks = (ctx.a0() & 0xFFu) != 0;
    const float us = ctx.getf(12) * rdf(SECONDS_TO_MICROSECONDS);
    ctx.a0() = float_trunc_word(us);
    if (with_callbacks)
        GUEST_SYSCALL_NAME(ctx, "sceKernelDelayThreadCB");
    else
        GUEST_SYSCALL_NAME(ctx, "sceKernelDelayThread");
}

// A new thread at the caller's priority that runs entry(argument) once and deletes itself.
void thread_spawn(CpuContext& ctx, u32 entry) {
    const u32 name = ctx.a0(), fn = ctx.a1(), argument = ctx.a2();
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), fn);
    wr32(frame.at(4), argument);

    GUEST_SYSCALL_NAME(ctx, "sceKernelGetThreadCurrentPriority");
    const u32 priority = ctx.v0();
    ctx.a0() = name;
    ctx.a1() = THREAD_ENTRY_TRAMPOLINE_ENTRY;
    ctx.a2() = priority;
    ctx.a3() = SPAWN_STACK_SIZE;
    ctx.t0() = THREAD_ATTR_VFPU;
    ctx.t1() = 0;
    GUEST_SYSCALL_NAME(ctx, "sceKernelCreateThread");
    const u32 id = ctx.v0();
    if ((i32)id <= 0) log_guest_break(ctx, entry);

    // The kernel copies the block to the new thread's stack.
    ctx.a0() = id;
    ctx.a1() = 8;
    ctx.a2() = frame.at(0);
    GUEST_SYSCALL_NAME(ctx, "sceKernelStartThread");
    const u32 started = ctx.v0();
    if (started != 0) log_guest_break(ctx, entry);

    ctx.a0() = 0;
    GUEST_SYSCALL_NAME(ctx, "sceKernelRotateThreadReadyQueue");
    ctx.v0() = ((i32)id > 0 && started == 0) ? 1u : 0u;
}

// The body of every spawned thread: a1 is the address of its copy of {entry, argument}.
GUEST_FUNCTION(thread_entry_trampoline, 0x08936A14) {
    fcr_write(ctx, 31, 0);
    const u32 block = ctx.a1();
    const u32 fn = rd32(block), argument = rd32(block + 4);
    ctx.a0() = argument;
    call_addr(ctx, fn);
    ctx.a0() = 0;
    GUEST_SYSCALL_NAME(ctx, "sceKernelExitDeleteThread");
}

// ---- RecursiveMutex -------------------------------------------------------------------------------
void recursive_lock(CpuContext& ctx, u32 mutex) {
    thread_id_current(ctx, THREAD_ID_CURRENT_ENTRY);
    const u32 me = ctx.v0();
    if (rd32(mutex + RMUTEX_OWNER) != me) {
        ctx.a0() = mutex + RMUTEX_SEMA;
        sema_wait_one(ctx, SEMA_WAIT_ONE_ENTRY);
        wr32(mutex + RMUTEX_OWNER, me);
    }
    wr32(mutex + RMUTEX_COUNT, rd32(mutex + RMUTEX_COUNT) + 1);
}

void recursive_unlock(CpuContext& ctx, u32 mutex) {
    const u32 count = rd32(mutex + RMUTEX_COUNT) - 1;
    wr32(mutex + RMUTEX_COUNT, count);
    if (count == 0) {
        thread_id_none(ctx, THREAD_ID_NONE_ENTRY);
        wr32(mutex + RMUTEX_OWNER, ctx.v0());
        ctx.a0() = mutex + RMUTEX_SEMA;
        sema_signal_one(ctx, SEMA_SIGNAL_ONE_ENTRY);
    }
}

// ---- The heap's lock --------------------------------------------------------------------------------
// The exit clean-up of the heap mutex: deletes its semaphore.
GUEST_FUNCTION_ENTRY_UNKNOWN(heap_mutex_cleanup) {
    ctx.a0() = rd32(HEAP_MUTEX + RMUTEX_SEMA);
    GUEST_SYSCALL_NAME(ctx, "sceKernelDeleteSema");
}

// The heap mutex, created on first use.
void heap_mutex_get(CpuContext& ctx, u32) {
    if (rd8(HEAP_MUTEX_CREATED) == 0) {
        ctx.a0() = HEAP_MUTEX_NAME;
        ctx.a1() = 0;
        ctx.a2() = 1;
        ctx.a3() = 1;
        ctx.t0() = 0;
        GUEST_SYSCALL_NAME(ctx, "sceKernelCreateSema");
        wr32(HEAP_MUTEX + RMUTEX_SEMA, ctx.v0());
        wr32(HEAP_MUTEX + RMUTEX_COUNT, 0);
        wr32(HEAP_MUTEX + RMUTEX_OWNER, THREAD_ID_NONE);
        wr8(HEAP_MUTEX_CREATED, 1);
        // The clean-up is handed to the C library's atexit by its guest address, which is not
        // known yet: until it is, the semaphore simply lives to the end of the process.
        if (HEAP_MUTEX_CLEANUP_ENTRY != 0) libc::atexit(HEAP_MUTEX_CLEANUP_ENTRY);
    }
    ctx.v0() = HEAP_MUTEX;
}

void heap_lock(CpuContext& ctx, u32) {
    if (rd8(HEAP_THREADS_ACTIVE) == 0) return;
    heap_mutex_get(ctx, 0);
    recursive_lock(ctx, ctx.v0());
    wr32(HEAP_LOCK_DEPTH, rd32(HEAP_LOCK_DEPTH) + 1);
}

// Tests the depth counter, not the enable byte: a lock skipped while the byte was 0 is never
// followed by a release.
void heap_unlock(CpuContext& ctx, u32) {
    if (rd32(HEAP_LOCK_DEPTH) == 0) return;
    wr32(HEAP_LOCK_DEPTH, rd32(HEAP_LOCK_DEPTH) - 1);
    heap_mutex_get(ctx, 0);
    const u32 m = ctx.v0();
    const u32 count = rd32(m + RMUTEX_COUNT);
    if (count == 0) return;
    wr32(m + RMUTEX_COUNT, count - 1);
    if (count - 1 == 0) {
        wr32(m + RMUTEX_OWNER, THREAD_ID_NONE);
        ctx.a0() = rd32(m + RMUTEX_SEMA);
        ctx.a1() = 1;
        GUEST_SYSCALL_NAME(ctx, "sceKernelSignalSema");
    }
}

void heap_lock_hook(CpuContext& ctx, u32) {
    heap_lock(ctx, 0);
    ctx.v0() = 0;
}

void heap_unlock_hook(CpuContext& ctx, u32) {
    heap_unlock(ctx, 0);
    ctx.v0() = 0;
}
