// The guest-thread kernel: kernel objects, the user partition, guest threads, waits and the
// calls from runtime code into guest code. Every emulated module that names objects by id,
// takes partition memory, blocks a thread or calls back into the game uses this interface.
//
// Callers are always the one guest thread holding the baton (or, during start-up, the thread
// that boots the game), so none of this locks.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

struct HostSem;
struct HostThread;

// ---- PSP error words of the kernel -------------------------------------------------------
constexpr u32 PSP_ERR_ILLEGAL_ARGUMENT = 0x800200D2u;  // argument block does not fit the stack
constexpr u32 PSP_ERR_BAD_ID = 0x800200CBu;
constexpr u32 PSP_ERR_NO_MEMORY = 0x80020190u;  // also: no thread created
constexpr u32 PSP_ERR_NOT_DORMANT = 0x800201A4u;
constexpr u32 PSP_ERR_WAIT_TIMEOUT = 0x800201A8u;
constexpr u32 PSP_ERR_SEMA_ZERO = 0x800201ADu;
constexpr u32 PSP_ERR_SEMA_OVERFLOW = 0x800201AEu;
constexpr u32 PSP_ERR_EVF_COND = 0x800201AFu;
constexpr u32 PSP_ERR_FPL_NO_BLOCK = 0x800201B0u;
constexpr u32 PSP_ERR_WAIT_DELETE = 0x800201B5u;

// ---- Kernel objects ------------------------------------------------------------------------
enum KobjKind : i32 {
    KOBJ_FREE = 0,
    KOBJ_THREAD = 1,
    KOBJ_SEMA = 2,
    KOBJ_EVENT_FLAG = 3,
    KOBJ_CALLBACK = 4,
    KOBJ_FPL = 5,
    KOBJ_MEMBLOCK = 6,
    KOBJ_MODULE = 7,
};
constexpr u32 KOBJ_SLOTS = 4096;
constexpr u32 KOBJ_FIRST_ID = 0x01000003u;
constexpr u32 KOBJ_LAST_ID = 0x01002000u;  // inclusive; even ids name the slot of the odd id below

// Hands out the id 2·slot + 0x01000001 for `object`; a full table is fatal ("out of kernel objects").
u32 kobj_alloc(i32 kind, void* object);
// The object of the id when it is of that kind, else null.
void* kobj_lookup(u32 id, i32 kind);
// The odd id an even alias stands for (ids out of range are returned as they are). Waits record
// and wakes search this form, so an alias reaches the same waiters as the id itself.
u32 kobj_canonical_id(u32 id);
void kobj_free(u32 id);
// Forget every object (kernel start).
void kobj_reset();

// ---- User partition ------------------------------------------------------------------------
enum PartitionPlacement : u32 { PLACE_LOW = 0, PLACE_HIGH = 1, PLACE_ADDR = 2 };
constexpr u32 PARTITION_END = 0x0A000000u;
constexpr u32 PARTITION_END_DEDICATED = 0x0C000000u;
constexpr u32 MEMORY_BLOCKS_MAX = 2048;

// Empties the partition [start, end).
void partition_reset(u32 start, u32 end);
// Guest address of a new block of `size` (rounded up to 256, at least 256), or 0 when nothing
// fits. Placement 1 high, 2 at `address` (rounded down to 256), anything else low.
u32 partition_alloc(u32 size, u32 placement, u32 address, const char* name);
void block_list_remove(u32 address);
u32 block_largest_free();
u32 block_total_free();

// ---- Guest threads -------------------------------------------------------------------------
enum WaitKind : u32 {
    WAIT_NONE = 0,
    WAIT_DELAY = 1,
    WAIT_SLEEP = 2,
    WAIT_SEMA = 3,
    WAIT_EVENT_FLAG = 4,
    WAIT_THREAD_END = 5,
    WAIT_VBLANK = 6,
    WAIT_AUDIO = 7,
};
enum ThreadState : u32 { THREAD_DORMANT = 0, THREAD_READY = 1, THREAD_WAITING = 2, THREAD_EXITED = 3 };

constexpr u32 MAX_THREADS = 128;
constexpr u32 MAX_KERNEL_THREADS = 16;
constexpr u32 KERNEL_THREAD_ENTRY_BASE = 0x08000100u;  // entry of kernel thread i: base + 4·i

struct GuestThread {
    u32 uid;
    char name[32];
    CpuContext context;
    u32 entry;
    u32 priority;  // lower is more urgent (unsigned compare)
    u32 attr;
    u32 stack_base;
    u32 stack_size;
    u32 state;        // ThreadState
    u64 ready_seq;    // smaller: became ready earlier
    u32 wait_kind;    // WaitKind
    u32 wait_object;  // id waited for, 0 when none
    u64 deadline;     // kernel clock µs; 0: no time limit
    u32 timeout_var;  // where the caller keeps its timeout word in guest memory (0: no word)
    u32 wait_args[3]; // semaphore: count wanted; event flag: bits, mode, pattern address
    u32 wait_result;
    u32 exit_status;
    u32 socket_error; // inet errno of this thread
    HostSem* baton;
    HostThread* host;  // joined by kernel_shutdown
};

// Microseconds since kernel_init.
u64 kernel_clock_us();
// The thread holding the baton (null before the main thread starts).
GuestThread* kernel_current_thread();
// Id 0: the current thread; otherwise the thread object of the id, or null.
GuestThread* thread_by_uid(u32 id);
// Number of threads ever created (at most 128) and the i-th in creation order.
u32 thread_count();
GuestThread* thread_at(u32 index);

// Makes a dormant thread backed by a new host thread; null once 128 threads have been made or
// when its stack does not fit.
GuestThread* thread_create(const char* name, u32 entry, u32 priority, u32 stack_size, u32 attr, u32 gp);
// True when an argument block of `len` bytes fits below the thread's stack top.
bool thread_args_fit(const GuestThread* t, u32 len);
// Start of a dormant thread: copies the argument block below the stack top, sets a0/a1/sp/ra
// and makes it ready. The caller has checked thread_args_fit.
void thread_start_context(GuestThread* t, u32 arg_len, u32 arg_addr);
// The thread ends (dormant); its thread-end waiters wake with `status`.
void thread_end(GuestThread* t, u32 status);
// A waiting thread becomes ready with `result` as its wait result.
void thread_wake(GuestThread* t, u32 result);
// Threads waiting with `kind` on `object`, by priority number, ties in creation order.
u32 threads_waiting_on(u32 kind, u32 object, GuestThread** list, u32 capacity);
// Blocks the current thread; returns its wait result once it runs again. `deadline` 0: none.
u32 thread_wait(u32 kind, u32 object, u64 deadline, u32 timeout_var);
// Deadline `us` microseconds from now (never 0, which means "no limit").
u64 kernel_deadline_after(u64 us);
// The block-and-switch loop: returns when the current thread must run again.
void kernel_switch_wait();

// Runtime-implemented threads. The body runs on the thread's own context.
using KernelThreadBody = void (*)(CpuContext& ctx);
// The id of a new ready kernel thread, or -1.
i32 kernel_thread_create(const char* name, KernelThreadBody body, u32 priority, u32 gp);

// Run the guest function at `target` on a copy of ctx (sp 2 KB below the caller's, aligned to
// 16; ra 0x08000000) and return its v0. ctx itself is not changed.
u32 guest_invoke(CpuContext& ctx, u32 target, u32 a0, u32 a1, u32 a2, u32 a3, u32 t0);
u32 guest_invoke3(CpuContext& ctx, u32 target, u32 a0, u32 a1, u32 a2);

// Inet errno of the calling guest thread.
u32 socket_error_get();
void socket_error_set(u32 err);

// Wait statistics of the thread "user_main", per wait kind.
struct KernelWaitStats {
    u64 us[16];
    u32 last_object[16];
};
KernelWaitStats& kernel_wait_stats();

// Creates and starts the main thread "user_main" at `entry` and hands it the baton; returns on
// the calling (first) thread. start_user_main does this and then sleeps forever.
void start_user_main_thread(u32 entry);
// Id of the main module object.
u32 kernel_main_module_id();

// The calling guest thread keeps the baton for good: no guest thread runs again until
// kernel_shutdown, which ends this one too.
[[noreturn]] void kernel_hold();

// Ends the booted kernel the way a reset does, so that kernel_init can boot it again in this
// process. Every guest thread is asked to end: a thread parked at a wait point (its baton, the
// idle loop) ends there, the running one at its next system call, by an unwinding that its own
// code does not catch. Each host thread is then joined and its baton freed, and the thread
// table, the kernel threads, the wait statistics, the object table with every semaphore, event
// flag, callback and pool, and the partition are emptied. Called from a host thread that is
// not a guest thread; a guest thread that never reaches a wait point or system call again (one
// stuck in a host call or an endless loop of guest code) keeps it waiting.
void kernel_shutdown();
// For code that can run long without a system call (the image's own code polls at backward
// branches): on a guest thread whose kernel is being shut down, unwinds that thread's call chain
// as its next system call would; on any other host thread, or with no shutdown asked for, returns.
void kernel_poll_shutdown();
