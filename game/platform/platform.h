// The game's platform layer over the PSP system calls: the main function and the platform
// record, the locks and thread wrappers, and the game heap.
//
// Every function here is a translated function; its prototype and `entry::` constant are
// generated ("game/platform/entries.h"), as are the globals and image texts the layer names
// (game/platform/entries.list). This header adds the shared record types and helpers.
#pragma once
#include "game/platform/entries.h"
#include "game/toolkit/record.h"

// ---- RecursiveMutex: a guest record over a PSP semaphore of count 1 -------------------------
namespace rmutex {
constexpr Field<u32, 0> sema;   // semaphore id
constexpr Field<i32, 4> owner;  // holder's thread id, -1 when free
constexpr Field<i32, 8> count;  // recursion depth, 0 when free
constexpr u32 size = 12;
static_assert(fields_fit(size, sema, owner, count));
}  // namespace rmutex

// The lock and unlock sequence that the game's code inlines around every guarded service, as
// one helper for every user. `mutex` is the guest address of the record. The owner is not
// checked on unlock.
void recursive_lock(CpuContext& ctx, u32 mutex);
void recursive_unlock(CpuContext& ctx, u32 mutex);

// ---- Heap (Doug Lea's malloc 2.7 on one fixed pool) -----------------------------------------
constexpr u32 HEAP_STATE_SIZE = 892;            // malloc_state at entry::heap_state
constexpr u32 HEAP_SYSTEM_RESERVE = 0x104800u;  // left to the system when the pool is taken
