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

// ---- Clock: the date-time record the engine's local_time_now hands out -----------------------
namespace date_time {
constexpr Field<u16, 0> year;
constexpr Field<u8, 2> month0;   // month - 1
constexpr Field<u8, 3> day0;     // day of the month - 1
constexpr Field<u8, 4> weekday;  // from the engine's weekday routine
constexpr Field<u8, 5> hour;
constexpr Field<u8, 6> minute;
constexpr Field<u8, 7> second;
constexpr u32 size = 8;
static_assert(fields_fit(size, year, month0, day0, weekday, hour, minute, second));
}  // namespace date_time

// The PSP's date-time block as sceRtcGetCurrentClockLocalTime fills it (16 bytes).
namespace rtc_time {
constexpr Field<u16, 0> year;
constexpr Field<u16, 2> month;
constexpr Field<u16, 4> day;
constexpr Field<u16, 6> hour;
constexpr Field<u16, 8> minute;
constexpr Field<u16, 10> second;
constexpr Field<u32, 12> microsecond;
constexpr u32 size = 16;
static_assert(fields_fit(size, year, month, day, hour, minute, second, microsecond));
}  // namespace rtc_time

// ---- UTF-16 strings ---------------------------------------------------------------------------
namespace wstr {
u32 length(u32 s);  // units before the terminator
// Copies the text at src into a buffer of `units` units at dst, cut so that its 0 unit always
// fits there (nothing is written for a buffer of no units).
void copy_within(u32 dst, u32 src, u32 units);
}

// ---- Device layer ------------------------------------------------------------------------------
constexpr u32 UMD_NO_DISC = 0x01;
constexpr u32 UMD_PRESENT = 0x02;
constexpr u32 UMD_READY = 0x20;
constexpr u32 UMD_ERR_NOT_AVAILABLE = 0x80210001u;
constexpr u32 UMD_ERR_NOT_READY = 0x80210003u;
constexpr u32 DEVICE_ERR_TIMEOUT = 0x800201A8u;
constexpr u32 DEVICE_ERR_BAD_FD = 0x80010009u;
constexpr u32 DEVICE_READ_MARKER = 0xF00D4A11u;
constexpr u32 DEVICE_PATH_MAX = 256;
constexpr u32 DIRENT_SIZE = 352;      // IoDirent as the game uses it
constexpr u32 DIRENT_NAME = 88;       // name inside the entry
constexpr u32 DIRENT_PRIVATE = 344;   // private-data address inside the entry
constexpr u32 IOSTAT_SIZE_LOW = 8;    // low word of the 64-bit size in the status block
constexpr u32 IOSTAT_FIRST_PRIVATE = 64;

// ---- Disc index ----------------------------------------------------------------------------------
namespace disc_entry {
constexpr Field<u32, 0> hash;
constexpr Field<u32, 4> path;
constexpr Field<u32, 8> sector;
constexpr Field<u32, 12> size;
constexpr u32 bytes = 16;
static_assert(fields_fit(bytes, hash, path, sector, size));
}  // namespace disc_entry
namespace disc_header {
constexpr Field<i32, 0> count;
constexpr Field<u32, 4> entries;
constexpr u32 size = 8;
static_assert(fields_fit(size, count, entries));
}  // namespace disc_header
constexpr u32 DISC_WALK_MAX_DEPTH = 32;  // folder levels the index walk descends at most

// ---- Device slots and the file-handle table -------------------------------------------------------
constexpr u32 FILE_HANDLES = 3;
constexpr u32 SLOT_WINDOW = 32768;
constexpr u32 FILE_HANDLE_SIZE = 356;
constexpr u32 HUFF_READER_OFFSET = 4;  // the decoder record inside a FileHandle
// A FileHandle's first word: how reads of the handle go (a direct handle always reads plainly).
constexpr u32 FILE_MODE_PLAIN = 0, FILE_MODE_DECODE = 1;
constexpr u32 HANDLE_NAME_SIZE = 256;

// Shared helpers of the file layer.
void path_normalise(u32 s, u32 cap);  // backslashes to slashes, a-z to A-Z, in place
u32 hash_lookup2(u32 data, u32 length, u32 initval);

// ---- Small service files ----------------------------------------------------------------------------
// Writes the three colour constants that each small service file keeps at `base` (four floats
// each), scaled by that file's factor from the image.
void service_colours_make(u32 base, float scale);

// The loading worker's block (from operator new).
namespace loading_worker_rec {
constexpr Field<u32, 0> flag_id;   // event flag; the wrappers take this field's address
constexpr Field<u8, 4> signalled;  // set by whoever wakes the worker
constexpr u32 size = 8;
static_assert(fields_fit(size, flag_id, signalled));
}  // namespace loading_worker_rec

// The second load-pending byte inside the game flow's record (see objlist_lock).
constexpr u32 FLOW_LOAD_PENDING_OFFSET = 13;

// ---- StreamReader: a ring of equal blocks kept filled from a file by a worker thread ----------------
// The sound code owns these 388-byte records and reads some fields by offset.
namespace stream_reader {
constexpr u32 name = 0;     // 32 bytes
constexpr u32 path = 32;    // 260 bytes
constexpr u32 mutex = 292;  // RecursiveMutex
constexpr u32 NAME_CAP = 32, PATH_CAP = 260;
constexpr Field<u32, 304> event;
constexpr Field<u8, 308> signalled;
constexpr Field<u8, 312> owns_ring;
constexpr Field<u32, 316> ring;
constexpr Field<u32, 320> ring_size;
constexpr Field<u32, 324> block_count;
constexpr Field<u32, 328> block_size;
constexpr Field<u8, 332> synchronous;
constexpr Field<i32, 336> state;
constexpr Field<i32, 340> pending;
constexpr Field<u8, 344> filling;
constexpr Field<u8, 345> reopen;
constexpr Field<i32, 348> handle;
constexpr Field<u32, 352> position;
constexpr Field<u32, 356> file_size;
constexpr Field<u32, 360> start;
constexpr Field<u8, 364> block_mode;
constexpr Field<u8, 365> resting;
constexpr Field<u32, 368> read_index;
constexpr Field<u32, 372> write_end;
constexpr Field<u32, 376> available;
constexpr Field<u32, 380> cursor;
constexpr Field<u32, 384> not_loaded;
constexpr u32 size = 388;
static_assert(fields_fit(size, event, signalled, owns_ring, ring, ring_size, block_count, block_size, synchronous,
                         state, pending, filling, reopen, handle, position, file_size, start, block_mode, resting,
                         read_index, write_end, available, cursor, not_loaded));
// States of the stream's file cycle.
enum State : i32 { IDLE = 0, OPENING = 1, FAILED = 2, STREAMING = 3, CLOSING = 4, REWINDING = 5 };
}  // namespace stream_reader
