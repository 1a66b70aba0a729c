// Device slots: per file handle, the open descriptor, a 32 KB buffer and the counters of a read
// window. Buffered handles fill the window one 32 KB device call at a time (retrying disc
// errors); direct handles use the buffer only to bounce chunks of at most 32 KB, without retries.
// A buffered read or skip that would run past the end of the file fails before it moves anything,
// as a direct one does when the device comes up short.
#include "game/math/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include <algorithm>

namespace {
constexpr u32 SEEK_SET = 0;
constexpr u32 SEEK_CUR = 1;

struct Slot {
    u32 h;
    u32 word(u32 base) const { return rd32(base + 4 * h); }
    void put(u32 base, u32 v) const { wr32(base + 4 * h, v); }
    u32 buffer() const { return word(entry::slot_buffer); }
    u32 window() const { return word(entry::slot_window); }
    u32 devpos() const { return word(entry::slot_device_pos); }
    u32 unloaded() const { return word(entry::slot_unloaded); }
    u32 size() const { return word(entry::slot_file_size); }
    u32 fill() const { return word(entry::slot_window_fill); }
    // Bytes a buffered slot can still deliver: the rest of its window and what is not loaded yet.
    u64 bytes_left() const {
        const u32 filled = fill(), at = window();
        return (u64)(filled - std::min(at, filled)) + unloaded();
    }
    i32 fd() const { return (i32)word(entry::slot_descriptor); }
    bool direct() const { return rd8(entry::handle_direct + h) != 0; }
};

// A handle number from guest code; the slot arrays have three rows.
bool valid(u32 h) { return h < FILE_HANDLES; }

void copy_out(CpuContext& ctx, u32 dst, u32 src, u32 n) { gcall<entry::vfpu_block_copy>(ctx, dst, src, n); }

// Loads the next window (at most 32 KB) with retries and records how much of the buffer it
// filled: the last window of a file is shorter, and the one after it is empty.
bool load_window(CpuContext& ctx, const Slot& s, u32& got) {
    const u32 k = s.unloaded() > SLOT_WINDOW - 1 ? SLOT_WINDOW : s.unloaded();
    got = gcall<entry::device_read>(ctx, (u32)s.fd(), s.buffer(), k, 1u);
    if (got != k) return false;
    s.put(entry::slot_window_fill, got);
    return true;
}
}  // namespace

// a0 handle, a1 path, a2 retry byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(slot_open_file) {
    const u32 h = ctx.a0(), path = ctx.a1(), retry = ctx.a2() & 0xFFu;
    ctx.v0() = 0;
    if (!valid(h)) return void(ctx.v0() = 0);
    const Slot s{h};
    GuestFrame frame(ctx, DEVICE_PATH_MAX);
    const u32 built = frame.at(0);
    gcall<entry::path_build>(ctx, path, DEVICE_PATH_MAX, built, 0u);
    const u32 fd = gcall<entry::device_open>(ctx, built, 1u, 0x1FFu, retry);
    s.put(entry::slot_descriptor, fd);
    s.put(entry::slot_open_time, gsyscall<sys::sceKernelGetSystemTimeLow>(ctx));
    if ((i32)fd < 0) return void(ctx.v0() = 0);
    const u32 size = gcall<entry::file_size_of>(ctx, built);
    if ((i32)size < 0) return void(ctx.v0() = 0);
    s.put(entry::slot_unloaded, size);
    s.put(entry::slot_file_size, size);
    s.put(entry::slot_device_pos, 0);
    s.put(entry::slot_window, 0);
    ctx.v0() = 1;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(slot_open) {
    const u32 h = ctx.a0(), path = ctx.a1();
    ctx.v0() = 0;
    if (!valid(h)) return void(ctx.v0() = 0);
    const Slot s{h};
    if (s.direct()) return void(gcall<entry::slot_open_file>(ctx, h, path, 0u));
    if (gcall<entry::slot_open_file>(ctx, h, path, 1u) == 0) return void(ctx.v0() = 0);
    u32 got = 0;
    if (!load_window(ctx, s, got)) return void(ctx.v0() = 0);
    s.put(entry::slot_unloaded, s.size() - got);
    s.put(entry::slot_device_pos, got);
    s.put(entry::slot_window, 0);
    ctx.v0() = 1;
}

namespace {
// A direct (unbuffered) slot reads or skips `n` bytes through its buffer in window-sized
// reads; with `keep` the bytes go on to `dst`. False when a read comes back short.
bool direct_pass(CpuContext& ctx, const Slot& s, bool keep, u32 dst, u32 n) {
    if (s.fd() < 0) return false;
    for (u32 done = 0; done < n;) {
        const u32 k = std::min(n - done, SLOT_WINDOW);
        const u32 r = gcall<entry::device_read>(ctx, (u32)s.fd(), s.buffer(), k, 0u);
        if (r != k) return false;
        if (keep) {
            copy_out(ctx, dst, s.buffer(), r);
            dst += r;
        }
        s.put(entry::slot_unloaded, s.unloaded() - r);
        done += r;
    }
    return true;
}
}  // namespace

// a0 handle, a1 destination, a2 byte count.
GUEST_FUNCTION(slot_read, 0x08939AF4) {
    const u32 h = ctx.a0();
    u32 dst = ctx.a1();
    const u32 n = ctx.a2();
    ctx.v0() = 0;
    if (!valid(h)) return void(ctx.v0() = 0);
    const Slot s{h};
    if (s.direct()) return void(ctx.v0() = direct_pass(ctx, s, true, dst, n) ? 1u : 0u);
    if (n == 0) return void(ctx.v0() = 1);
    if (n > s.bytes_left()) {
        // Past the end of the file: a read error. The destination gets zeros, never the bytes of
        // an older window, for callers that read on without looking at the result.
        guest_fill(dst, 0, guest_clip_len(dst, n));
        return void(ctx.v0() = 0);
    }
    const u32 offset = std::min(s.window(), SLOT_WINDOW);
    const u32 avail = SLOT_WINDOW - offset;
    if (n < avail) {
        copy_out(ctx, dst, s.buffer() + offset, n);
        s.put(entry::slot_window, offset + n);
        return void(ctx.v0() = 1);
    }
    if (avail > 0) copy_out(ctx, dst, s.buffer() + offset, avail);
    dst += avail;
    u32 remaining = n - avail;
    for (;;) {
        u32 got = 0;
        if (!load_window(ctx, s, got)) return void(ctx.v0() = 0);
        s.put(entry::slot_device_pos, s.devpos() + got);
        s.put(entry::slot_unloaded, s.unloaded() - got);
        s.put(entry::slot_window, 0);
        if (remaining < SLOT_WINDOW) {
            if (remaining > 0) copy_out(ctx, dst, s.buffer(), remaining);
            s.put(entry::slot_window, remaining);
            return void(ctx.v0() = 1);
        }
        copy_out(ctx, dst, s.buffer(), SLOT_WINDOW);
        dst += SLOT_WINDOW;
        remaining -= SLOT_WINDOW;
    }
}

GUEST_FUNCTION_ENTRY_UNKNOWN(slot_seek) {
    const u32 h = ctx.a0(), pos = ctx.a1();
    ctx.v0() = 0;
    if (!valid(h)) return void(ctx.v0() = 0);
    const Slot s{h};
    if (s.fd() < 0) return void(ctx.v0() = 0);
    // The game seeks past the end too, and its count of bytes still to load (size - pos) then
    // wraps: such a position is refused before the slot or the device moves.
    if (pos > s.size()) return void(ctx.v0() = 0);
    const u64 r = gcall_64<entry::device_seek>(ctx, (u32)s.fd(), (u64)pos, SEEK_SET);
    if (r != pos) return void(ctx.v0() = 0);
    s.put(entry::slot_unloaded, s.size() - pos);
    s.put(entry::slot_window, 0);
    if (s.direct()) {
        s.put(entry::slot_device_pos, pos);
        return void(ctx.v0() = 1);
    }
    u32 got = 0;
    if (!load_window(ctx, s, got)) return void(ctx.v0() = 0);
    s.put(entry::slot_device_pos, pos + got);
    s.put(entry::slot_unloaded, s.unloaded() - got);
    ctx.v0() = 1;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(slot_skip) {
    const u32 h = ctx.a0(), n = ctx.a1();
    ctx.v0() = 0;
    if (!valid(h)) return void(ctx.v0() = 0);
    const Slot s{h};
    if (s.direct()) return void(ctx.v0() = direct_pass(ctx, s, false, 0, n) ? 1u : 0u);
    if (n > s.bytes_left()) return void(ctx.v0() = 0);  // past the end of the file
    const u32 offset = std::min(s.window(), SLOT_WINDOW);
    const u32 avail = SLOT_WINDOW - offset;
    if (n < avail) {
        s.put(entry::slot_window, offset + n);
        return void(ctx.v0() = 1);
    }
    u32 rest = n - avail;
    if (rest > SLOT_WINDOW - 1) {
        const u32 blocks = rest & ~(SLOT_WINDOW - 1);
        const u64 r = gcall_64<entry::device_seek>(ctx, (u32)s.fd(), (u64)blocks, SEEK_CUR);
        if (r != (u64)s.devpos() + blocks) return void(ctx.v0() = 0);
        s.put(entry::slot_device_pos, (u32)r);
        rest -= blocks;
        s.put(entry::slot_unloaded, s.unloaded() - blocks);
    }
    u32 got = 0;
    if (!load_window(ctx, s, got)) return void(ctx.v0() = 0);
    s.put(entry::slot_device_pos, s.devpos() + got);
    s.put(entry::slot_unloaded, s.unloaded() - got);
    s.put(entry::slot_window, rest);
    ctx.v0() = 1;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(slot_close) {
    const u32 h = ctx.a0();
    ctx.v0() = 0;
    if (!valid(h)) return void(ctx.v0() = 0);
    const u32 r = gcall<entry::device_close>(ctx, Slot{h}.word(entry::slot_descriptor));
    ctx.v0() = (i32)r >= 0 ? 1u : 0u;
}
