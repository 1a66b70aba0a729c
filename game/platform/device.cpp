// The device layer: one semaphore serialises all disc work of the game; a missing or unready
// drive is waited out, and on request a failed call is tried again after a second's pause (a
// few times only while the drive is ready: then the run ends, naming the file). An open of a
// file the disc does not hold fails at once instead.
// Path making (prefix, slashes, upper case) and the start-up of semaphore, drive and index too.
#include "game/engine/entries.h"
#include "game/libc/libc.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 ONE_SECOND_US = 1000000;
constexpr u32 CLOSE_POLL_US = 1000;
constexpr u32 SEEK_CUR = 1;

enum Tag : i32 {
    TAG_OPEN = 158,
    TAG_GETSTAT = 237,
    TAG_READ = 305,
    TAG_READ_GATE = 394,
    TAG_SEEK = 410,
    TAG_CLOSE = 443,
    TAG_CLOSE_WAIT = 456,
    TAG_LOAD_MODULE = 476,
    TAG_DOPEN = 543,
    TAG_DREAD = 632,
    TAG_DREAD_GATE = 708,
    TAG_DCLOSE = 734,
    TAG_DCLOSE_WAIT = 747,
};

u32 sema() { return (u32)entry::device_sema.get(); }

u32 take(CpuContext& ctx, i32 tag) {
    const u32 r = gsyscall<sys::sceKernelWaitSema>(ctx, sema(), 1u, 0u);
    if ((i32)r >= 0) entry::device_holder.set(tag);
    return r;
}
void release(CpuContext& ctx) {
    entry::device_holder.set(0);
    gsyscall<sys::sceKernelSignalSema>(ctx, sema(), 1u);
}
u32 drive_stat(CpuContext& ctx) { return gsyscall<sys::sceUmdGetDriveStat>(ctx); }
void stamp(CpuContext& ctx) { entry::device_last_access.set(gsyscall<sys::sceKernelGetSystemTimeLow>(ctx)); }

// A call that fails while the drive reports a ready disc does not fail for the drive's sake: a
// file missing from the user's copy of the disc never turns up, however long it is retried.
// After this many retries in a row with the drive ready the run ends with a fatal error.
constexpr u32 READY_RETRIES = 5;

// What a retrying call works on, named by its fatal error: a guest path, else a descriptor.
struct Retries {
    const char* action;  // "opening", "reading", ...
    u32 path;            // 0: name the descriptor
    u32 fd;
    u32 ready_failures = 0;
};

[[noreturn]] void retries_spent(const Retries& r, u32 err) {
    constexpr const char* WHY = "the file is missing from this copy of the game or cannot be read";
    if (r.path == 0)
        // guard: host
        runtime_fatal("device: %s descriptor %u failed %u times in a row with the disc ready (error %08X); %s", r.action,
                      r.fd, READY_RETRIES + 1, err, WHY);
    char path[DEVICE_PATH_MAX];
    guest_read_cstr(r.path, path, sizeof path);
    runtime_fatal("device: %s %s failed %u times in a row with the disc ready (error %08X); %s", r.action,  // guard: host
                  LogText(path, sizeof path).c_str(), READY_RETRIES + 1, err, WHY);
}

// After a failed attempt (lock released): wait a second, wait for a disc when there is none,
// then for the ready state. True: try again; false: `out` holds the drive wait's error. Fatal
// once the call has failed READY_RETRIES + 1 times in a row with the drive ready.
bool retry_wait(CpuContext& ctx, u32 err, u32& out, Retries& retries) {
    const bool drive_error = err == UMD_ERR_NOT_AVAILABLE || err == UMD_ERR_NOT_READY;
    if (!drive_error && (drive_stat(ctx) & (UMD_READY | UMD_NO_DISC)) == UMD_READY) {
        if (++retries.ready_failures > READY_RETRIES) retries_spent(retries, err);
    } else {
        retries.ready_failures = 0;
    }
    gsyscall<sys::sceKernelDelayThread>(ctx, ONE_SECOND_US);
    if (err == UMD_ERR_NOT_AVAILABLE || err == UMD_ERR_NOT_READY || (drive_stat(ctx) & UMD_NO_DISC)) {
        const u32 r = gsyscall<sys::sceUmdWaitDriveStatCB>(ctx, UMD_PRESENT, 0u);
        if ((i32)r < 0) return out = r, false;
    }
    const u32 r = gsyscall<sys::sceUmdWaitDriveStatCB>(ctx, UMD_READY, 0u);
    if ((i32)r < 0) return out = r, false;
    return true;
}

// A suspend holds the lock: a transfer that finished meanwhile waits here until it ends.
void pass_suspend_gate(CpuContext& ctx, i32 tag) {
    if (entry::device_suspend_gate.get() == 0) return;
    if ((i32)take(ctx, tag) >= 0) release(ctx);
}

void flip_gpo(CpuContext& ctx, GuestVar<u32> toggle) {
    toggle.set(toggle.get() ^ 1u);
    gsyscall<sys::sceKernelSetGPO>(ctx, (toggle.get() << 7) & 0xFFu);
}

// Upper-cases a path in place and turns backslashes into slashes.
void normalise_path(u32 s, u32 cap) {
    for (u32 i = 0; i < cap; ++i) {
        u8 c = rd8(s + i);
        if (c == 0) break;
        if (c == '\\') c = '/';
        if (c >= 'a' && c <= 'z') c = (u8)(c - 32);
        wr8(s + i, c);
    }
}

// Prints the hash of a path that the disc index does not know.
void print_missing(CpuContext& ctx, u32 path) {
    const u32 h = gcall_addr(ctx, entry::disc_index_hash_slot.get(), path);
    gsyscall<sys::sceKernelPrintf>(ctx, entry::device_fmt_missing, path, h);
}
}  // namespace

void path_normalise(u32 s, u32 cap) { normalise_path(s, cap); }

// ---- The lock ------------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(device_lock_tagged) { ctx.v0() = take(ctx, (i32)ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(device_lock_cb) { gsyscall<sys::sceKernelWaitSemaCB>(ctx, sema(), 1u, 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(device_unlock) { release(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(device_trylock) { gsyscall<sys::sceKernelPollSema>(ctx, sema(), 1u); }

// a0 wait-for-disc byte, a1 holder tag. 0 with the lock held, or an error without it.
GUEST_FUNCTION_ENTRY_UNKNOWN(device_lock) {
    const bool wait = (ctx.a0() & 0xFFu) != 0;
    const i32 tag = (i32)ctx.a1();
    u32 r = take(ctx, tag);
    if ((i32)r < 0 || (drive_stat(ctx) & UMD_READY)) {
        ctx.v0() = r;
        return;
    }
    if (!wait) {
        release(ctx);
        ctx.v0() = UMD_ERR_NOT_READY;
        return;
    }
    for (;;) {
        r = gsyscall<sys::sceUmdWaitDriveStatCB>(ctx, UMD_READY, ONE_SECOND_US);
        if (r == 0) break;
        release(ctx);
        if (r != DEVICE_ERR_TIMEOUT) break;
        // Give other threads the lock between the one-second waits.
        gsyscall<sys::sceKernelDelayThread>(ctx, ONE_SECOND_US);
        r = take(ctx, tag);
        if ((i32)r < 0) break;
    }
    ctx.v0() = r;
}

// ---- Files ---------------------------------------------------------------------------------------
// Opens by sector path when the disc index knows the file, else by name (with a printed line).
GUEST_FUNCTION_ENTRY_UNKNOWN(device_open_raw) {
    const u32 path = ctx.a0(), flags = ctx.a1(), mode = ctx.a2();
    if (gcall<entry::disc_index_lbn_path>(ctx, path, entry::device_lbn_path_open) != 0) {
        gsyscall<sys::sceIoOpen>(ctx, entry::device_lbn_path_open, flags, mode);
        return;
    }
    print_missing(ctx, path);
    gsyscall<sys::sceIoOpen>(ctx, path, flags, mode);
}

namespace {
// A failed open of a path that the disc's index does not hold, while the drive reports a ready
// disc and the error is not the drive's: the disc has no such file, and waiting cannot bring it.
// Its caller gets the error at once, so a search that looks in a second place goes on there (a
// search's first place missing from the disc is how such a search works, not a broken copy).
bool not_on_the_disc(CpuContext& ctx, u32 path, u32 err) {
    if (err == UMD_ERR_NOT_AVAILABLE || err == UMD_ERR_NOT_READY) return false;
    if ((drive_stat(ctx) & (UMD_READY | UMD_NO_DISC)) != UMD_READY) return false;
    return gcall<entry::disc_index_find>(ctx, path) == 0;
}
}  // namespace

// a0 path, a1 flags, a2 mode, a3 retry byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(device_open) {
    const u32 path = ctx.a0(), flags = ctx.a1(), mode = ctx.a2();
    const u32 retry = ctx.a3() & 0xFFu;
    Retries retries{"opening", path, 0};
    for (;;) {
        u32 r = gcall<entry::device_lock>(ctx, retry, (i32)TAG_OPEN);
        if ((i32)r < 0) return void(ctx.v0() = r);
        const u32 fd = gcall<entry::device_open_raw>(ctx, path, flags, mode);
        release(ctx);
        if (retry == 0 || (i32)fd >= 0 || not_on_the_disc(ctx, path, fd)) return void(ctx.v0() = fd);
        flip_gpo(ctx, entry::device_open_toggle);
        if (!retry_wait(ctx, fd, r, retries)) return void(ctx.v0() = r);
    }
}

// a0 descriptor, a1 destination, a2 length, a3 retry byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(device_read) {
    const u32 fd = ctx.a0(), dst = ctx.a1(), len = ctx.a2();
    const bool retry = (ctx.a3() & 0xFFu) != 0;
    const bool marked = len >= 4;
    entry::device_transfers.set(entry::device_transfers.get() + 1);
    bool marker_seen = false;
    Retries retries{"reading", 0, fd};
    u32 result;
    for (;;) {
        result = gcall<entry::device_lock>(ctx, retry ? 1u : 0u, (i32)TAG_READ);
        if ((i32)result < 0) break;
        if (marked) wr32(dst, DEVICE_READ_MARKER);
        u32 n = gsyscall<sys::sceIoRead>(ctx, fd, dst, len);
        stamp(ctx);
        // A read that claims bytes but left the marker in place delivered nothing.
        const bool undelivered = (i32)n > 0 && marked && rd32(dst) == DEVICE_READ_MARKER;
        if (!retry) {
            if (undelivered) n = DEVICE_ERR_BAD_FD;
            release(ctx);
            result = n;
            break;
        }
        // Data that really begins with the marker word would otherwise be retried forever:
        // the same answer a second time with the drive ready is taken as the data.
        if (undelivered && marker_seen && (drive_stat(ctx) & UMD_READY)) {
            release(ctx);
            result = n;
            break;
        }
        if (undelivered) gsyscall<sys::sceIoLseek>(ctx, fd, -(i64)(i32)n, SEEK_CUR);
        release(ctx);
        if ((i32)n >= 0 && !undelivered) {
            result = n;
            break;
        }
        marker_seen = marker_seen || undelivered;
        if (!retry_wait(ctx, undelivered ? 0u : n, result, retries)) break;
    }
    pass_suspend_gate(ctx, TAG_READ_GATE);
    entry::device_transfers.set(entry::device_transfers.get() - 1);
    ctx.v0() = result;
}

// a0 descriptor, a2/a3 64-bit offset, t0 whence; 64-bit result.
GUEST_FUNCTION_ENTRY_UNKNOWN(device_seek) {
    const u32 fd = ctx.a0();
    const u64 offset = (u64)ctx.a2() | ((u64)ctx.a3() << 32);
    const u32 whence = ctx.r[R_T0];
    const u32 t = take(ctx, TAG_SEEK);
    if ((i32)t < 0) {
        ctx.v0() = t;
        ctx.v1() = 0xFFFFFFFFu;
        return;
    }
    gsyscall<sys::sceIoLseek>(ctx, fd, offset, whence);
    const u64 r = (u64)ctx.v0() | ((u64)ctx.v1() << 32);
    release(ctx);
    if ((i64)r >= 0) stamp(ctx);
    ctx.v0() = (u32)r;
    ctx.v1() = (u32)(r >> 32);
}

namespace {
// Waits (polling with callbacks) until no read of any thread is under way, holding the lock.
u32 take_when_idle(CpuContext& ctx, i32 first, i32 again) {
    u32 r = take(ctx, first);
    if ((i32)r < 0) return r;
    while (entry::device_transfers.get() != 0) {
        release(ctx);
        gsyscall<sys::sceKernelDelayThreadCB>(ctx, CLOSE_POLL_US);
        r = take(ctx, again);
        if ((i32)r < 0) return r;
    }
    return 0;
}
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(device_close) {
    const u32 fd = ctx.a0();
    const u32 t = take_when_idle(ctx, TAG_CLOSE, TAG_CLOSE_WAIT);
    if ((i32)t < 0) return void(ctx.v0() = t);
    const u32 r = gsyscall<sys::sceIoClose>(ctx, fd);
    release(ctx);
    ctx.v0() = r;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(device_getstat) {
    const u32 path = ctx.a0(), stat = ctx.a1();
    Retries retries{"looking up", path, 0};
    for (;;) {
        u32 r = gcall<entry::device_lock>(ctx, 1u, (i32)TAG_GETSTAT);
        if ((i32)r < 0) return void(ctx.v0() = r);
        const u32 s = gsyscall<sys::sceIoGetstat>(ctx, path, stat);
        stamp(ctx);
        release(ctx);
        if ((i32)s >= 0) return void(ctx.v0() = s);
        if (!retry_wait(ctx, s, r, retries)) return void(ctx.v0() = r);
    }
}

// ---- Directories ----------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(device_dopen) {
    const u32 path = ctx.a0();
    const bool retry = (ctx.a1() & 0xFFu) != 0;
    Retries retries{"opening the folder", path, 0};
    for (;;) {
        u32 r = gcall<entry::device_lock>(ctx, retry ? 1u : 0u, (i32)TAG_DOPEN);
        if ((i32)r < 0) return void(ctx.v0() = r);
        const u32 fd = gsyscall<sys::sceIoDopen>(ctx, path);
        release(ctx);
        if (!retry) return void(ctx.v0() = (i32)fd < 0 ? DEVICE_ERR_BAD_FD : fd);
        if ((i32)fd >= 0) return void(ctx.v0() = fd);
        flip_gpo(ctx, entry::device_dopen_toggle);
        if (!retry_wait(ctx, fd, r, retries)) return void(ctx.v0() = r);
    }
}

GUEST_FUNCTION_ENTRY_UNKNOWN(device_dread) {
    const u32 dfd = ctx.a0(), ent = ctx.a1();
    const bool retry = (ctx.a2() & 0xFFu) != 0;
    entry::device_transfers.set(entry::device_transfers.get() + 1);
    libc::memset(ent, 0, DIRENT_SIZE);
    wr32(ent + DIRENT_PRIVATE, entry::device_dirent_scratch);
    Retries retries{"reading the folder", 0, dfd};
    u32 result;
    for (;;) {
        result = gcall<entry::device_lock>(ctx, retry ? 1u : 0u, (i32)TAG_DREAD);
        if ((i32)result < 0) break;
        const u32 r = gsyscall<sys::sceIoDread>(ctx, dfd, ent);
        stamp(ctx);
        release(ctx);
        if (!retry) {
            result = (i32)r < 0 ? DEVICE_ERR_BAD_FD : r;
            break;
        }
        if ((i32)r >= 0) {
            result = r;
            break;
        }
        if (!retry_wait(ctx, r, result, retries)) break;
    }
    pass_suspend_gate(ctx, TAG_DREAD_GATE);
    entry::device_transfers.set(entry::device_transfers.get() - 1);
    ctx.v0() = result;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(device_dclose) {
    const u32 dfd = ctx.a0();
    const u32 t = take_when_idle(ctx, TAG_DCLOSE, TAG_DCLOSE_WAIT);
    if ((i32)t < 0) return void(ctx.v0() = t);
    const u32 r = gsyscall<sys::sceIoDclose>(ctx, dfd);
    release(ctx);
    ctx.v0() = (i32)r < 0 ? r : 0u;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(device_load_module) {
    const u32 path = ctx.a0(), flags = ctx.a1(), option = ctx.a2();
    Retries retries{"loading the module", path, 0};
    for (;;) {
        u32 r = gcall<entry::device_lock>(ctx, 1u, (i32)TAG_LOAD_MODULE);
        if ((i32)r < 0) return void(ctx.v0() = r);
        const u32 id = gsyscall<sys::sceKernelLoadModule>(ctx, path, flags, option);
        stamp(ctx);
        release(ctx);
        if ((i32)id >= 0) return void(ctx.v0() = id);
        if (!retry_wait(ctx, id, r, retries)) return void(ctx.v0() = r);
    }
}

// ---- Paths and sizes --------------------------------------------------------------------------------
// a0 name, a1 capacity, a2 destination, a3 alternative-prefix byte.
GUEST_ENTRY_RULE(path_build, call file_size_by_name 1, call file_size_by_name -2, call path_build_and_test 1, call path_build_and_test -2, calls text_printf)
GUEST_FUNCTION_ENTRY_UNKNOWN(path_build) {
    const u32 name = ctx.a0(), cap = ctx.a1(), dst = ctx.a2();
    const u32 prefix = (ctx.a3() & 0xFFu) ? entry::path_prefix_alt : entry::path_prefix;
    gcall<entry::text_printf>(ctx, dst, entry::path_format, cap, 1u, prefix, name);
    normalise_path(dst, cap);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(path_build_default) { gcall<entry::path_build>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), 0u); }

GUEST_ENTRY_RULE(index_contains, call path_build_and_test 2, call path_build_and_test -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(index_contains) {
    ctx.v0() = gcall<entry::disc_index_find>(ctx, ctx.a0()) != 0 ? 1u : 0u;
}

GUEST_FUNCTION(path_build_and_test, 0x0893990C) {
    const u32 name = ctx.a0();
    GuestFrame frame(ctx, DEVICE_PATH_MAX);
    gcall<entry::path_build>(ctx, name, DEVICE_PATH_MAX, frame.at(0), 0u);
    gcall<entry::index_contains>(ctx, frame.at(0));
}

GUEST_ENTRY_RULE(file_size_of, call file_size_by_name 2, call file_size_by_name -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(file_size_of) {
    const u32 path = ctx.a0();
    const u32 e = gcall<entry::disc_index_lbn_path>(ctx, path, entry::device_lbn_path_size);
    if (e != 0) return void(ctx.v0() = get(e, disc_entry::size));
    print_missing(ctx, path);
    GuestFrame frame(ctx, 96);
    const u32 r = gsyscall<sys::sceIoGetstat>(ctx, path, frame.at(0));
    gsyscall<sys::sceKernelPrintf>(ctx, entry::device_fmt_getstat, r, path);
    ctx.v0() = (i32)r < 0 ? 0u : rd32(frame.at(IOSTAT_SIZE_LOW));
}

GUEST_FUNCTION(file_size_by_name, 0x08939938) {
    const u32 name = ctx.a0();
    GuestFrame frame(ctx, DEVICE_PATH_MAX);
    gcall<entry::path_build>(ctx, name, DEVICE_PATH_MAX, frame.at(0), 0u);
    gcall<entry::file_size_of>(ctx, frame.at(0));
}

GUEST_FUNCTION_ENTRY_UNKNOWN(umd_is_ready) { ctx.v0() = (drive_stat(ctx) & UMD_READY) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(device_suspended) { ctx.v0() = entry::device_suspend_gate.get(); }

// ---- Start-up and shutdown -------------------------------------------------------------------------
GUEST_ENTRY_RULE(device_init, call device_buffers_init 1, call device_buffers_init -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(device_init) {
    ctx.v0() = 0;
    if (entry::device_sema.get() >= 0) return;
    const u32 id = gsyscall<sys::sceKernelCreateSema>(ctx, entry::device_sema_name, 0u, 1u, 1u, 0u);
    entry::device_sema.set((i32)id);
    if ((i32)id < 0) return void(ctx.v0() = id);
    gsyscall<sys::sceUmdActivate>(ctx, 1u, entry::umd_drive_name);
    gsyscall<sys::sceUmdWaitDriveStat>(ctx, UMD_READY);
    gcall<entry::disc_index_build>(ctx, entry::disc_root_dir, 0u, 1u);
    ctx.v0() = 0;
}

GUEST_ENTRY_RULE(device_buffers_init, call file_table_init 1, call file_table_init -1, calls * mem_alloc_aligned)
GUEST_FUNCTION_ENTRY_UNKNOWN(device_buffers_init) {
    gcall<entry::device_init>(ctx);
    // Every transfer reads through its handle's buffer without asking: a start-up without room
    // for one ends here, as a failed operator new does.
    for (u32 h = 0; h < FILE_HANDLES; ++h) {
        const u32 buffer = gcall<entry::mem_alloc_aligned>(ctx, 64u, SLOT_WINDOW);
        // guard: memory
        if (buffer == 0) runtime_fatal("out of game memory: no read buffer of %u bytes for file handle %u", SLOT_WINDOW, h);
        wr32(entry::slot_buffer + 4 * h, buffer);
    }
}

GUEST_ENTRY_RULE(device_delete, call device_shutdown 2, call device_shutdown -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(device_delete) {
    const i32 id = entry::device_sema.get();
    if (id < 0) return;
    gsyscall<sys::sceKernelWaitSemaCB>(ctx, (u32)id, 1u, 0u);
    entry::device_sema.set(-1);
    gsyscall<sys::sceKernelDeleteSema>(ctx, (u32)id);
}

GUEST_ENTRY_RULE(device_shutdown, call file_table_shutdown 1, call file_table_shutdown -1, calls mem_free *)
GUEST_FUNCTION_ENTRY_UNKNOWN(device_shutdown) {
    for (u32 h = 0; h < FILE_HANDLES; ++h) gcall<entry::mem_free>(ctx, rd32(entry::slot_buffer + 4 * h));
    gcall<entry::device_delete>(ctx);
}
