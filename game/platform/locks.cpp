// Locks and thread wrappers: the RecursiveMutex protocol, the heap's lock, and the small
// wrappers through which the game reaches threads, semaphores and event flags.
#include "game/libc/libc.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 THREAD_ID_NONE = 0xFFFFFFFFu;
constexpr u32 SPAWN_STACK_SIZE = 0xA000;
constexpr u32 THREAD_ATTR_VFPU = 0x4000;
constexpr u32 EVENT_WAIT_OR = 1;
// What a spawned thread gets as its argument block: the function to run and its argument.
namespace spawn_block {
constexpr Field<u32, 0> fn;
constexpr Field<u32, 4> argument;
constexpr u32 size = 8;
static_assert(fields_fit(size, fn, argument));
}  // namespace spawn_block
}  // namespace

// ---- Thread, semaphore and event-flag wrappers --------------------------------------------------
GUEST_FUNCTION(thread_id_current, 0x08936B60) { gsyscall<sys::sceKernelGetThreadId>(ctx); }

GUEST_FUNCTION(thread_id_none, 0x08936B7C) { ctx.v0() = THREAD_ID_NONE; }

// Wrappers for an object receive the guest address of the word that stores the object's id.
GUEST_FUNCTION(sema_wait_one, 0x08936B84) {
    gsyscall<sys::sceKernelWaitSema>(ctx, rd32(ctx.a0()), 1u, 0u /* no timeout */);
}

GUEST_FUNCTION(sema_signal_one, 0x08936BA8) { gsyscall<sys::sceKernelSignalSema>(ctx, rd32(ctx.a0()), 1u); }

GUEST_FUNCTION_DIRECT(event_wait) {
    // No result pattern, no timeout.
    gsyscall<sys::sceKernelWaitEventFlag>(ctx, rd32(ctx.a0()), 1u, EVENT_WAIT_OR, 0u, 0u);
}

GUEST_FUNCTION_DIRECT(event_set) { gsyscall<sys::sceKernelSetEventFlag>(ctx, rd32(ctx.a0()), 1u); }

// Zeroes the flag's whole pattern, bit value 1 included.
GUEST_FUNCTION_DIRECT(event_clear) { gsyscall<sys::sceKernelClearEventFlag>(ctx, rd32(ctx.a0()), 0u); }

GUEST_COPIES(thread_yield, 0x08936AE8, 0x08936D4C) { gsyscall<sys::sceKernelRotateThreadReadyQueue>(ctx, 0u); }

// a0: with_callbacks byte, f12: seconds.
GUEST_FUNCTION_DIRECT(thread_sleep_seconds) {
    const bool with_callbacks = (ctx.a0() & 0xFFu) != 0;
    const u32 us = f32_to_word(ctx.getf(12) * entry::seconds_to_microseconds.get());
    if (with_callbacks)
        gsyscall<sys::sceKernelDelayThreadCB>(ctx, us);
    else
        gsyscall<sys::sceKernelDelayThread>(ctx, us);
}

// A new thread at the caller's priority that runs entry(argument) once and deletes itself.
// a0 name, a1 entry, a2 argument.
GUEST_FUNCTION_DIRECT(thread_spawn) {
    const u32 name = ctx.a0(), fn = ctx.a1(), argument = ctx.a2();
    GuestFrame frame(ctx, spawn_block::size);
    set(frame.base(), spawn_block::fn, fn);
    set(frame.base(), spawn_block::argument, argument);

    const u32 priority = gsyscall<sys::sceKernelGetThreadCurrentPriority>(ctx);
    const u32 id = gsyscall<sys::sceKernelCreateThread>(ctx, name, entry::thread_entry_trampoline, priority,
                                                        SPAWN_STACK_SIZE, THREAD_ATTR_VFPU, 0u);
    if ((i32)id <= 0) log_guest_break(ctx, entry);

    // The kernel copies the block to the new thread's stack.
    const u32 started = gsyscall<sys::sceKernelStartThread>(ctx, id, spawn_block::size, frame.base());
    if (started != 0) log_guest_break(ctx, entry);

    gsyscall<sys::sceKernelRotateThreadReadyQueue>(ctx, 0u);
    ctx.v0() = ((i32)id > 0 && started == 0) ? 1u : 0u;
}

// The body of every spawned thread: a1 is the address of its copy of {entry, argument}.
GUEST_FUNCTION(thread_entry_trampoline, 0x08936A14) {
    fcr_write(ctx, 31, 0);
    const u32 block = ctx.a1();
    gcall_addr(ctx, get(block, spawn_block::fn), get(block, spawn_block::argument));

    gsyscall<sys::sceKernelExitDeleteThread>(ctx, 0u);
}

// ---- RecursiveMutex -------------------------------------------------------------------------------
void recursive_lock(CpuContext& ctx, u32 mutex) {
    const i32 me = (i32)gcall<entry::thread_id_current>(ctx);
    if (get(mutex, rmutex::owner) != me) {
        gcall<entry::sema_wait_one>(ctx, rmutex::sema.at(mutex));
        set(mutex, rmutex::owner, me);
    }
    set(mutex, rmutex::count, get(mutex, rmutex::count) + 1);
}

void recursive_unlock(CpuContext& ctx, u32 mutex) {
    const i32 count = get(mutex, rmutex::count) - 1;
    set(mutex, rmutex::count, count);
    if (count == 0) {
        set(mutex, rmutex::owner, (i32)gcall<entry::thread_id_none>(ctx));
        gcall<entry::sema_signal_one>(ctx, rmutex::sema.at(mutex));
    }
}

// ---- The heap's lock --------------------------------------------------------------------------------
// The exit clean-up of the heap mutex: deletes its semaphore.
GUEST_FUNCTION_ENTRY_UNKNOWN(heap_mutex_cleanup) {
    gsyscall<sys::sceKernelDeleteSema>(ctx, get(entry::heap_mutex, rmutex::sema));
}

// The heap mutex, created on first use.
GUEST_FUNCTION_DIRECT(heap_mutex_get) {
    if (entry::heap_mutex_created.get() == 0) {
        const u32 sema = gsyscall<sys::sceKernelCreateSema>(ctx, entry::heap_mutex_name, 0u, 1u, 1u, 0u);
        set(entry::heap_mutex, rmutex::sema, sema);
        set(entry::heap_mutex, rmutex::count, 0);
        set(entry::heap_mutex, rmutex::owner, (i32)THREAD_ID_NONE);
        entry::heap_mutex_created.set(1);
        // The clean-up is handed to the C library's atexit by its guest address.
        libc::atexit(guest_entry_address(entry::heap_mutex_cleanup));
    }
    ctx.v0() = entry::heap_mutex;
}

GUEST_FUNCTION_DIRECT(heap_lock) {
    if (entry::heap_threads_active.get() == 0) return;
    recursive_lock(ctx, gcall<entry::heap_mutex_get>(ctx));
    entry::heap_lock_depth.set(entry::heap_lock_depth.get() + 1);
}

// Looks at the depth counter instead of the enable byte, so an unlock never pairs with a lock
// that was skipped while locking was off.
GUEST_FUNCTION_DIRECT(heap_unlock) {
    if (entry::heap_lock_depth.get() == 0) return;
    entry::heap_lock_depth.set(entry::heap_lock_depth.get() - 1);
    const u32 m = gcall<entry::heap_mutex_get>(ctx);
    const i32 count = get(m, rmutex::count);
    if (count == 0) return;
    set(m, rmutex::count, count - 1);
    if (count - 1 == 0) {
        set(m, rmutex::owner, (i32)THREAD_ID_NONE);
        gsyscall<sys::sceKernelSignalSema>(ctx, get(m, rmutex::sema), 1u);
    }
}

GUEST_FUNCTION_DIRECT(heap_lock_hook) {
    gcall<entry::heap_lock>(ctx);
    ctx.v0() = 0;
}

GUEST_FUNCTION_DIRECT(heap_unlock_hook) {
    gcall<entry::heap_unlock>(ctx);
    ctx.v0() = 0;
}
