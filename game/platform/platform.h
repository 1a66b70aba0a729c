// The game's platform layer over the PSP system calls: the main function and the platform
// record, the locks and thread wrappers, and the game heap.
//
// Every function here is a translated function (guest calling convention: arguments in a0..a3
// and f12, result in v0). Those with a guest entry are declared with GUEST_FUNCTION next to their
// definition and are in the dispatch table; the others are called directly by our code.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

// ---- RecursiveMutex: a guest record over a PSP semaphore of count 1 -------------------------
constexpr u32 RMUTEX_SEMA = 0;   // u32 semaphore id
constexpr u32 RMUTEX_OWNER = 4;  // i32 holder's thread id, -1 when free
constexpr u32 RMUTEX_COUNT = 8;  // i32 recursion depth, 0 when free
constexpr u32 RMUTEX_SIZE = 12;

// The lock and unlock sequence that the game's code inlines around every guarded service.
// `mutex` is the guest address of the record. The owner is not checked on unlock.
void recursive_lock(CpuContext& ctx, u32 mutex);
void recursive_unlock(CpuContext& ctx, u32 mutex);

// ---- Platform record (image data segment) -----------------------------------------------------
constexpr u32 SUSPEND_REASONS = 0x08CB6D54u;    // u32, one bit per suspension reason
constexpr u32 MAIN_THREAD_ID = 0x08CB6D58u;     // u32
constexpr u32 PLATFORM_LOCK = 0x08CB6D5Cu;      // RecursiveMutex
constexpr u32 PLATFORM_EVENT_ID = 0x08CB6D68u;  // u32 event-flag id; bit value 1: platform up
constexpr u32 PLATFORM_RUNNING = 0x08CB6D6Cu;   // u8

// System callbacks (their thread, callbacks and handlers are another part of the platform layer).
constexpr u32 SYSTEM_CALLBACK_THREAD_ENTRY = 0x08937500u;
constexpr u32 SYSTEM_CALLBACK_THREAD_NAME = 0x08C03740u;
constexpr u32 UMD_CALLBACK_ID = 0x08C5C128u;
constexpr u32 POWER_CALLBACK_ID = 0x08C5C12Cu;
constexpr u32 EXIT_CALLBACK_ID = 0x08C5C130u;
constexpr u32 MS_CALLBACK_ID = 0x08C5C134u;
constexpr u32 MS_DEVICE_NAME = 0x08C03738u;  // the memory-stick device name text

// ---- Heap lock globals -------------------------------------------------------------------------
constexpr u32 HEAP_THREADS_ACTIVE = 0x08C5B478u;  // u8: lock the heap only while non-zero
constexpr u32 HEAP_LOCK_DEPTH = 0x08CB6D30u;      // i32
constexpr u32 HEAP_MUTEX_CREATED = 0x08CB6D38u;   // u8
constexpr u32 HEAP_MUTEX = 0x08CB6D40u;           // RecursiveMutex

// ---- Heap (Doug Lea's malloc 2.7 on one fixed pool) ----------------------------------------------
constexpr u32 HEAP_STATE = 0x08CB6D74u;         // malloc_state, 892 bytes
constexpr u32 HEAP_STATE_SIZE = 892;
constexpr u32 HEAP_POOL_PENDING = 0x08C5C125u;  // u8, non-zero in the image until the pool exists
constexpr u32 HEAP_POOL_SIZE = 0x08CB6D28u;     // u32
constexpr u32 HEAP_POOL_END = 0x08CB6D2Cu;      // u32, address just past the pool
constexpr u32 HEAP_SYSTEM_RESERVE = 0x104800u;  // left to the system when the pool is taken

// Guest entries.
constexpr u32 MEM_ALLOC_ENTRY = 0x08937BE0u;
constexpr u32 MEM_FREE_ENTRY = 0x08937C24u;
constexpr u32 MEM_ALLOC_ALIGNED_ENTRY = 0x08937CC0u;
constexpr u32 PLATFORM_PREINIT_ENTRY = 0x08937190u;
constexpr u32 PLATFORM_SHUTDOWN_ENTRY = 0x0893724Cu;
constexpr u32 THREAD_ENTRY_TRAMPOLINE_ENTRY = 0x08936A14u;

// ---- Game main function and platform start-up (game_main.cpp) ----------------------------------
void game_main(CpuContext& ctx, u32 entry);  // called by the start-up code of the C library
void start_system_callback_thread(CpuContext& ctx, u32 entry);
void platform_preinit(CpuContext& ctx, u32 entry);
void platform_record_main_thread(CpuContext& ctx, u32 entry);
void platform_start(CpuContext& ctx, u32 entry);
void platform_shutdown(CpuContext& ctx, u32 entry);
void platform_release(CpuContext& ctx, u32 entry);
void is_main_thread(CpuContext& ctx, u32 entry);
void module_c_preinit_hook(CpuContext& ctx, u32 entry);
void module_c_frame_hook(CpuContext& ctx, u32 entry);
void module_c_shutdown_hook(CpuContext& ctx, u32 entry);
void module_c_extra_hook(CpuContext& ctx, u32 entry);
void debug_print_disabled(CpuContext& ctx, u32 entry);
void platform_statics(CpuContext& ctx, u32 entry);  // a0 initialize, a1 priority

// ---- Locks and thread wrappers (locks.cpp) ---------------------------------------------------------
// Wrappers that take an object take the guest address of the word holding the object's id.
void thread_id_current(CpuContext& ctx, u32 entry);
void thread_id_none(CpuContext& ctx, u32 entry);
void sema_wait_one(CpuContext& ctx, u32 entry);
void sema_signal_one(CpuContext& ctx, u32 entry);
void event_wait(CpuContext& ctx, u32 entry);
void event_set(CpuContext& ctx, u32 entry);
void event_clear(CpuContext& ctx, u32 entry);
void thread_yield(CpuContext& ctx, u32 entry);
void thread_sleep_seconds(CpuContext& ctx, u32 entry);  // a0 with_callbacks byte, f12 seconds
void thread_spawn(CpuContext& ctx, u32 entry);          // a0 name, a1 entry, a2 argument
void thread_entry_trampoline(CpuContext& ctx, u32 entry);
void heap_lock(CpuContext& ctx, u32 entry);
void heap_unlock(CpuContext& ctx, u32 entry);
void heap_lock_hook(CpuContext& ctx, u32 entry);
void heap_unlock_hook(CpuContext& ctx, u32 entry);
void heap_mutex_get(CpuContext& ctx, u32 entry);

// ---- Heap (heap.cpp) -----------------------------------------------------------------------------
void mem_alloc(CpuContext& ctx, u32 entry);          // a0 size
void mem_free(CpuContext& ctx, u32 entry);           // a0 block (0 is ignored)
void mem_realloc(CpuContext& ctx, u32 entry);        // a0 block, a1 new size
void mem_alloc_aligned(CpuContext& ctx, u32 entry);  // a0 alignment, a1 size
void heap_malloc(CpuContext& ctx, u32 entry);        // the unlocked cores
void heap_free(CpuContext& ctx, u32 entry);
void heap_realloc(CpuContext& ctx, u32 entry);
void heap_memalign(CpuContext& ctx, u32 entry);
void memory_init(CpuContext& ctx, u32 entry);  // a0 increment (signed); MORECORE of the heap
void fatal_halt(CpuContext& ctx, u32 entry);   // the heap's failure action
void heap_system_reserve(CpuContext& ctx, u32 entry);

// ---- Callees that are not built yet (placeholders.cpp) ----------------------------------------------
// Each logs "placeholder: <name> is not built yet" on its first call and returns 0.
void volatile_lock(CpuContext& ctx, u32 entry);
void volatile_release_all(CpuContext& ctx, u32 entry);

// The placeholders that remain, with whether each was reached in this run.
struct PlatformPlaceholder {
    const char* name;
    bool reached;
};
u32 platform_placeholder_count();
const PlatformPlaceholder& platform_placeholder(u32 index);
