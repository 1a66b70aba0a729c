// The streamed reader: a ring buffer split into blocks of one size. A worker thread loads the
// blocks from a file, and a consumer copies the bytes out in the file's order. The worker sleeps on an event
// and reads one block per request; the consumer never touches the disc while the worker is
// ahead. A synchronous stream has no worker: the consumer's reads fill the ring themselves.
// Files are opened through the direct file handles, so a failed read comes back at once and
// the stream recovers on its own.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"

using namespace stream_reader;

namespace {
constexpr u32 SEMA_ATTR = 0, EVENT_ATTR_WAIT_MULTIPLE = 0x200;
constexpr u32 SEEK_SET = 0;
constexpr i32 NO_BLOCK = -1;
constexpr u32 ACTIONS = 6;  // entries of the image's action table, one per state

u32 mutex_of(u32 r) { return r + mutex; }
void lock(CpuContext& ctx, u32 r) { recursive_lock(ctx, mutex_of(r)); }
void unlock(CpuContext& ctx, u32 r) { recursive_unlock(ctx, mutex_of(r)); }
// Gives up one level of the lock, but only while the caller holds one.
bool release_one(CpuContext& ctx, u32 r) {
    if (get(mutex_of(r), rmutex::count) == 0) return false;
    unlock(ctx, r);
    return true;
}

void set_event(CpuContext& ctx, u32 r) {
    if (get(r, signalled) != 0) return;
    set(r, signalled, u8{1});
    gcall<entry::event_set>(ctx, event.at(r));
}
void wait_event(CpuContext& ctx, u32 r) {
    gcall<entry::event_wait>(ctx, event.at(r));
    gcall<entry::event_clear>(ctx, event.at(r));
    set(r, signalled, u8{0});
}

void sleep_for(CpuContext& ctx, GuestVar<float> seconds, bool with_callbacks) {
    gcall<entry::thread_sleep_seconds>(ctx, with_callbacks ? 1u : 0u, seconds.get());
}
// The consumer's polling wait: the lock is given up for one sleep.
void consumer_pause(CpuContext& ctx, u32 r, GuestVar<float> seconds) {
    release_one(ctx, r);
    sleep_for(ctx, seconds, false);
    lock(ctx, r);
}

bool file_open(u32 r) { return get(r, handle) >= 0; }
// What is left of the file from a position; a position past the end leaves nothing.
u32 left_from(u32 r, u32 pos) { return get(r, file_size) > pos ? get(r, file_size) - pos : 0u; }

void reset_ring(u32 r) {
    set(r, read_index, 0u);
    set(r, write_end, 0u);
    set(r, available, 0u);
}
void store_path(CpuContext& ctx, u32 r, u32 text, u32 from) {
    set(r, start, from);
    gcall<entry::text_printf>(ctx, r + path, entry::stream_name_format, PATH_CAP, 1u, text);
}
}  // namespace

// ---- Life of a stream ----------------------------------------------------------------------------
// a0 record, a1 name, a2 ring size, a3 block count, t0 synchronous byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_create) {
    const u32 r = ctx.a0(), text = ctx.a1(), size = ctx.a2(), count = ctx.a3();
    const u8 sync = (u8)(ctx.r[R_T0] & 0xFFu);
    const u32 m = mutex_of(r);
    set(m, rmutex::sema, gsyscall<sys::sceKernelCreateSema>(ctx, entry::stream_sema_name, SEMA_ATTR, 1u, 1u, 0u));
    set(m, rmutex::count, 0);
    set(m, rmutex::owner, -1);
    set(r, event, gsyscall<sys::sceKernelCreateEventFlag>(ctx, entry::stream_event_name, EVENT_ATTR_WAIT_MULTIPLE, 0u, 0u));
    set(r, signalled, u8{0});
    set(r, owns_ring, u8{1});
    set(r, ring_size, size);
    set(r, block_count, count);
    set(r, synchronous, sync);
    set(r, block_size, guest_divu(size, count));
    set(r, state, (i32)IDLE);
    set(r, pending, 0);
    set(r, filling, u8{0});
    set(r, reopen, u8{0});
    set(r, handle, -1);
    set(r, position, 0u);
    set(r, file_size, 0u);
    set(r, block_mode, u8{0});
    set(r, resting, u8{1});
    reset_ring(r);
    set(r, cursor, 0u);
    set(r, not_loaded, 0u);
    gcall<entry::text_printf>(ctx, r + name, entry::stream_name_format, NAME_CAP, 1u, text);
    set(r, ring, gcall<entry::cxx_operator_new_array>(ctx, size));
    // The worker runs at the creating thread's priority, under the stream's name.
    if (sync == 0) gcall<entry::thread_spawn>(ctx, r + name, entry::stream_worker, r);
}

// The worker thread is left alone: it keeps waiting on an event that no longer exists.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_destroy) {
    const u32 r = ctx.a0();
    if (get(r, owns_ring) != 0 && get(r, ring) != 0) gcall<entry::cxx_operator_delete_array>(ctx, get(r, ring));
    gsyscall<sys::sceKernelDeleteEventFlag>(ctx, get(r, event));
    gsyscall<sys::sceKernelDeleteSema>(ctx, get(mutex_of(r), rmutex::sema));
}

// The worker's routine: takes a pending state or waits for the event, then runs the state's
// action from the image's table, rests, and starts over.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_worker) {
    const u32 r = ctx.a0();
    if (r == 0) return;
    for (;;) {
        if (get(r, pending) != 0) {
            set(r, state, get(r, pending));
            set(r, pending, 0);
        } else {
            wait_event(ctx, r);
        }
        // Without a file only an open can make progress.
        while (!file_open(r) && get(r, state) != IDLE && get(r, state) != OPENING) {
            lock(ctx, r);
            set(r, state, (i32)IDLE);
            set(r, pending, 0);
            unlock(ctx, r);
            wait_event(ctx, r);
        }
        set(r, resting, u8{0});
        const i32 s = get(r, state);
        if (s > IDLE && (u32)s < ACTIONS) {
            const u32 action = rd32(entry::stream_actions + 4 * (u32)s);
            if (action != 0) gcall_addr(ctx, action, r);
        }
        set(r, resting, u8{1});
        sleep_for(ctx, entry::stream_worker_rest, false);
    }
}

// ---- Consumer requests ---------------------------------------------------------------------------------
// a0 record, a1 path, a2 open-now byte, a3 start offset: 1 when the request was taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_open) {
    const u32 r = ctx.a0(), text = ctx.a1(), from = ctx.a3();
    const bool now = (ctx.a2() & 0xFFu) != 0;
    lock(ctx, r);
    if (get(r, state) == CLOSING) {
        // Opened again by the worker once its close is done.
        store_path(ctx, r, text, from);
        set(r, reopen, u8{1});
        set_event(ctx, r);
        unlock(ctx, r);
        return void(ctx.v0() = 1);
    }
    if (get(r, state) != IDLE || file_open(r)) {
        unlock(ctx, r);
        return void(ctx.v0() = 0);
    }
    release_one(ctx, r);
    const bool found = gcall<entry::path_build_and_test>(ctx, text) != 0;
    lock(ctx, r);
    if (!found) {
        unlock(ctx, r);
        return void(ctx.v0() = 0);
    }
    store_path(ctx, r, text, from);
    if (get(r, synchronous) != 0 || now) {
        const u32 result = gcall<entry::stream_open_file>(ctx, r);
        unlock(ctx, r);
        return void(ctx.v0() = result);
    }
    set(r, state, (i32)OPENING);
    set_event(ctx, r);
    unlock(ctx, r);
    ctx.v0() = 1;
}

// a0 record, a1 byte count, a2 destination: n when n bytes were copied, else 0. A request larger
// than the ring could never be buffered whole: it is refused at once, before any range test.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_read) {
    const u32 r = ctx.a0(), n = ctx.a1(), dst = ctx.a2();
    lock(ctx, r);
    while (get(r, ring) == 0) consumer_pause(ctx, r, entry::stream_consumer_wait);
    while (get(r, state) != STREAMING) consumer_pause(ctx, r, entry::stream_consumer_wait);
    const u32 size = get(r, ring_size);
    // Past the end of the file, or more than the ring holds: nothing is consumed. Tested before
    // waiting, as no amount of waiting could bring these bytes.
    if (n == 0 || n > size || left_from(r, get(r, position)) < n) {
        unlock(ctx, r);
        return void(ctx.v0() = 0);
    }
    if ((i32)gcall<entry::stream_next_block>(ctx, r) >= 0) {
        if (get(r, synchronous) != 0) {
            gcall<entry::stream_fill>(ctx, r);
        } else if (get(r, available) >= n) {
            set_event(ctx, r);  // the worker fills the free block while this copy runs
        } else {
            // Waits through a recovery or a rewind, but not for a stream that is being closed.
            // The worker is woken for the free block first: it fills only on request, so a wait
            // without one would never end.
            while (get(r, available) < n && get(r, state) != IDLE && get(r, state) != CLOSING) {
                set_event(ctx, r);
                consumer_pause(ctx, r, entry::stream_consumer_wait);
            }
        }
    }
    const u32 base = get(r, ring), at = get(r, cursor), from = get(r, read_index), we = get(r, write_end);
    const u32 end = from < we ? we : size + we;
    const u32 last = at + n - 1;
    u32 result = 0;
    if (from <= at && at <= end && from <= last && last <= end) {
        if (last < size) {
            gcall<entry::vfpu_block_copy>(ctx, dst, base + at, n);
            set(r, cursor, at + n);
            set(r, read_index, from + n);
        } else {
            const u32 first = size - at, rest = last - size + 1;
            gcall<entry::vfpu_block_copy>(ctx, dst, base + at, first);
            gcall<entry::vfpu_block_copy>(ctx, dst + first, base, rest);
            set(r, cursor, rest);
            set(r, read_index, rest);
        }
        set(r, position, get(r, position) + n);
        result = n;
    }
    // A refused range still uses up its bytes, but the count never goes below zero.
    const u32 avail = get(r, available);
    set(r, available, avail > n ? avail - n : 0u);
    unlock(ctx, r);
    ctx.v0() = result;
}

// a0 record, a1 stop-now byte. Answers 1 if the stream was stopped, is going to stop, or had a
// waiting open cancelled; otherwise 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_stop) {
    const u32 r = ctx.a0();
    const bool at_once = (ctx.a1() & 0xFFu) != 0 || get(r, synchronous) != 0;
    lock(ctx, r);
    u32 result = 0;
    if (!file_open(r)) {
        if (get(r, state) == OPENING) {
            // An open still waiting for the worker is simply cancelled.
            set(r, state, (i32)IDLE);
            set(r, pending, 0);
            set(r, block_mode, u8{0});
            set(r, resting, u8{0});
            reset_ring(r);
            set(r, cursor, 0u);
            result = 1;
        }
        unlock(ctx, r);
        return void(ctx.v0() = result);
    }
    if (get(r, state) == OPENING && at_once)
        while (get(r, state) == OPENING) consumer_pause(ctx, r, entry::stream_stop_wait);
    switch (get(r, state)) {
    case CLOSING:
        set(r, reopen, u8{0});  // a queued reopen is dropped
        result = 1;
        break;
    case OPENING:
    case FAILED:
    case STREAMING:
    case REWINDING:
        if (at_once) {
            const bool released = release_one(ctx, r);
            result = gcall<entry::stream_close_file>(ctx, r);
            if (released) lock(ctx, r);
        } else {
            set(r, state, (i32)CLOSING);
            set_event(ctx, r);
            result = 1;
        }
        break;
    default:
        break;
    }
    unlock(ctx, r);
    ctx.v0() = result;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(stream_rewind) {
    const u32 r = ctx.a0();
    lock(ctx, r);
    if (get(r, state) == STREAMING && file_open(r)) {
        set(r, state, (i32)REWINDING);
        set_event(ctx, r);
    }
    unlock(ctx, r);
    ctx.v0() = 0;
}

// ---- Worker actions ---------------------------------------------------------------------------------------
// State 1 (also run directly by a synchronous or immediate open). The lock is given up around
// every file call; a close asked for meanwhile ends the open early and is left to the worker.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_open_file) {
    const u32 r = ctx.a0();
    lock(ctx, r);
    set(r, handle, -1);
    if (gcall<entry::umd_is_ready>(ctx) != 0) {
        // An immediate open runs in the idle state; only an open the worker took over (state 1)
        // can be cancelled, by a stop that puts the stream back to idle meanwhile.
        const bool queued = get(r, state) != IDLE;
        release_one(ctx, r);
        const u32 h = gcall<entry::file_open_direct>(ctx, r + path);
        lock(ctx, r);
        if (queued && get(r, state) == IDLE) {
            // Cancelled while the file was being opened.
            release_one(ctx, r);
            gcall<entry::file_close>(ctx, h);
            return void(ctx.v0() = 0);
        }
        set(r, handle, (i32)h);
    }
    if (get(r, handle) == -1) {
        // Tried again on the worker's next pass while the disc still holds the file.
        if (gcall<entry::path_build_and_test>(ctx, r + path) != 0) set(r, pending, (i32)OPENING);
        unlock(ctx, r);
        return void(ctx.v0() = 0);
    }
    set(r, block_mode, u8{0});
    set(r, resting, u8{0});
    reset_ring(r);
    set(r, cursor, 0u);
    set(r, position, 0u);

    auto close_requested = [&] {
        release_one(ctx, r);
        set_event(ctx, r);
        ctx.v0() = 0;
    };
    release_one(ctx, r);
    const u32 size = gcall<entry::file_size_by_name>(ctx, r + path);
    lock(ctx, r);
    set(r, file_size, size);
    if (get(r, state) == CLOSING) return close_requested();
    u32 result = 1;
    if (get(r, start) != 0) {
        release_one(ctx, r);
        result = gcall<entry::file_seek>(ctx, (u32)get(r, handle), get(r, start), SEEK_SET);
        lock(ctx, r);
        if (get(r, state) == CLOSING) return close_requested();
        if (result != 0) set(r, position, get(r, start));
    }
    set(r, not_loaded, left_from(r, get(r, position)));
    set(r, block_mode, u8{0});
    gcall<entry::stream_fill>(ctx, r);
    if (get(r, state) == CLOSING) return close_requested();
    set(r, state, (i32)STREAMING);
    unlock(ctx, r);
    ctx.v0() = result;
}

// State 3: one fill step. The first fill after an open, restart or recovery fills the whole
// ring; later ones fill the next free block. 1 while the file has bytes not yet loaded.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_fill) {
    const u32 r = ctx.a0();
    const u32 m = mutex_of(r);
    // The worker runs this step without the lock; the other callers already hold it.
    // As in the lock sequence, the thread id is taken before the owner word is read.
    const auto owned_here = [&] {
        const i32 id = (i32)gcall<entry::thread_id_current>(ctx);
        return get(m, rmutex::owner) == id;
    };
    const bool held = get(m, rmutex::count) > 0 && owned_here();
    if (!held) lock(ctx, r);
    while (get(r, filling) != 0) {
        // Another fill is reading with the lock given up: step aside completely until it ends.
        const i32 depth = get(m, rmutex::count);
        for (i32 i = 0; i < depth; ++i) unlock(ctx, r);
        sleep_for(ctx, entry::stream_fill_wait, true);
        for (i32 i = 0; i < depth; ++i) lock(ctx, r);
    }
    set(r, filling, u8{1});
    if (file_open(r) && get(r, not_loaded) != 0) {
        const u32 base = get(r, ring);
        bool ok;
        if (get(r, block_mode) == 0) {
            const u32 left = left_from(r, get(r, position));
            const u32 n = std::min(left, get(r, ring_size));
            ok = gcall<entry::stream_read_chunk>(ctx, r, n, base) != 0;
            if (ok) {
                set(r, block_mode, u8{1});
                set(r, cursor, 0u);
                set(r, read_index, 0u);
                set(r, write_end, n - 1);
                set(r, available, n);
                set(r, not_loaded, left - n);
            }
        } else {
            const i32 b = (i32)gcall<entry::stream_next_block>(ctx, r);
            ok = true;
            if (b >= 0) {
                const u32 bs = get(r, block_size);
                const u32 n = std::min(get(r, not_loaded), bs);
                ok = gcall<entry::stream_read_chunk>(ctx, r, n, base + (u32)b * bs) != 0;
                if (ok) {
                    set(r, available, get(r, available) + n);
                    set(r, not_loaded, get(r, not_loaded) - n);
                    set(r, write_end, b == 0 ? n - 1 : get(r, write_end) + n);
                }
            }
        }
        if (!ok) {
            set(r, pending, (i32)FAILED);  // the worker recovers next
            set_event(ctx, r);
        }
    }
    const u32 result = get(r, not_loaded) != 0 ? 1u : 0u;
    set(r, filling, u8{0});
    if (!held) unlock(ctx, r);
    ctx.v0() = result;
}

// Index of the block to load next, -1 when none is free: the consumer must have moved past a
// block before it is loaded again, and after a wrap one whole block stays between the two.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_next_block) {
    const u32 r = ctx.a0();
    if (!file_open(r) || get(r, not_loaded) == 0) return void(ctx.v0() = (u32)NO_BLOCK);
    if (get(r, block_mode) == 0) return void(ctx.v0() = 0);
    const u32 bs = get(r, block_size);
    const u32 consumed = guest_divu(get(r, read_index), bs), written = guest_divu(get(r, write_end), bs);
    i32 b;
    if (written < consumed)
        b = consumed - written >= 2 ? (i32)written + 1 : NO_BLOCK;
    else if (written + 1 < get(r, block_count))
        b = (i32)written + 1;
    else
        b = consumed != 0 ? 0 : NO_BLOCK;
    ctx.v0() = (u32)b;
}

// a0 record, a1 n, a2 destination: reads with the stream lock given up. A file layer that moved
// to a new epoch meanwhile makes the read count as failed.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_read_chunk) {
    const u32 r = ctx.a0(), n = ctx.a1(), dst = ctx.a2();
    if (get(r, ring) == 0) return void(ctx.v0() = 0);
    const u32 epoch = entry::file_epoch.get();
    const bool released = release_one(ctx, r);
    const u32 ok = gcall<entry::file_read>(ctx, (u32)get(r, handle), dst, n);
    if (released) lock(ctx, r);
    ctx.v0() = entry::file_epoch.get() == epoch ? ok : 0u;
}

// State 4, also run by a stop that acts at once. Waits for a running fill first.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_close_file) {
    const u32 r = ctx.a0();
    lock(ctx, r);
    while (get(r, filling) != 0) {
        release_one(ctx, r);
        sleep_for(ctx, entry::stream_close_wait, true);
        lock(ctx, r);
    }
    set(r, block_mode, u8{0});
    set(r, resting, u8{0});
    release_one(ctx, r);
    gcall<entry::file_close>(ctx, (u32)get(r, handle));
    lock(ctx, r);
    set(r, handle, -1);
    set(r, pending, 0);
    set(r, block_mode, u8{0});
    set(r, resting, u8{0});
    reset_ring(r);
    if (get(r, reopen) != 0) {
        set(r, state, (i32)OPENING);
        set_event(ctx, r);
        set(r, reopen, u8{0});
    } else {
        set(r, state, (i32)IDLE);
        set(r, cursor, 0u);
    }
    unlock(ctx, r);
    ctx.v0() = 1;
}

// State 2, after a failed read. The ring keeps what it holds, and loading goes on at the first
// byte not yet loaded, so the consumer gets every byte once and in order (going back to the
// stream position would load bytes the ring already holds a second time).
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_recover) {
    const u32 r = ctx.a0();
    lock(ctx, r);
    const u32 resume_at = get(r, file_size) - std::min(get(r, not_loaded), get(r, file_size));
    release_one(ctx, r);
    const u32 ok = gcall<entry::file_seek>(ctx, (u32)get(r, handle), resume_at, SEEK_SET);
    lock(ctx, r);
    if (ok != 0) {
        gcall<entry::stream_fill>(ctx, r);
        set(r, state, (i32)STREAMING);
    }
    unlock(ctx, r);
}

// State 5: back to the start offset of the last open, with an empty ring filled anew.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_restart) {
    const u32 r = ctx.a0();
    lock(ctx, r);
    if (!file_open(r)) return unlock(ctx, r);
    release_one(ctx, r);
    const u32 ok = gcall<entry::file_seek>(ctx, (u32)get(r, handle), get(r, start), SEEK_SET);
    lock(ctx, r);
    if (ok != 0) {
        set(r, block_mode, u8{0});
        set(r, resting, u8{0});
        reset_ring(r);
        set(r, cursor, 0u);
        set(r, position, get(r, start));
        set(r, not_loaded, left_from(r, get(r, position)));
        gcall<entry::stream_fill>(ctx, r);
        set(r, state, (i32)STREAMING);
    }
    unlock(ctx, r);
}

// The worker reaches its actions through the image's table, whose words are the actions' own
// entries (word 0 is no action): the start-up step binds those addresses to the actions here.
GUEST_IMAGE_SLOT(stream_actions, 0x04, stream_open_file)
GUEST_IMAGE_SLOT(stream_actions, 0x08, stream_recover)
GUEST_IMAGE_SLOT(stream_actions, 0x0C, stream_fill)
GUEST_IMAGE_SLOT(stream_actions, 0x10, stream_close_file)
GUEST_IMAGE_SLOT(stream_actions, 0x14, stream_restart)
