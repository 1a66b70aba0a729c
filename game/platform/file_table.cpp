// The game's three file handles: a free list of handle numbers, and per handle a direct flag, a
// position word, a name buffer and a FileHandle record whose mode chooses between plain reads
// from the device slot and reads through the Huffman decoder embedded in it.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libc/libc.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include <algorithm>
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace pool {
// The pool is an array of handle numbers split at `count`: those from `count` up to `capacity` are
// free, and slots below it are spent and hold nothing to rely on.
constexpr Field<u32, 0> klass;
constexpr Field<u32, 4> numbers;
constexpr Field<i32, 8> capacity;
constexpr Field<i32, 12> count;
constexpr Field<u8, 16> owns;
constexpr u32 size = 20;
static_assert(fields_fit(size, klass, numbers, capacity, count, owns));
}  // namespace pool

constexpr u32 SKIP_CHUNK = 1024;
constexpr u32 STRING_MAX = 512;
// In memory this is 00 FF FF 00, so it scans as an empty string; only the bytes behind the NUL
// tell it from a real one.
constexpr u32 MISSING_STRING = 0x00FFFF00u;
constexpr u32 MAGIC_LEN = 8;

bool valid(u32 h) { return h < FILE_HANDLES; }
u32 record(u32 h) { return entry::file_handles + FILE_HANDLE_SIZE * h; }
u32 reader(u32 h) { return record(h) + HUFF_READER_OFFSET; }
u32 mode(u32 h) { return rd32(record(h)); }
void set_mode(u32 h, u32 m) { wr32(record(h), m); }
// The direct flag is tested before the mode when reading, skipping and closing, so a direct handle
// never goes through the decoder.
bool direct(u32 h) { return rd8(entry::handle_direct + h) != 0; }
u32 position_addr(u32 h) { return entry::handle_position + 4 * h; }
void advance(u32 h, u32 n) { wr32(position_addr(h), rd32(position_addr(h)) + n); }

const u32 P = entry::handle_pool;

// A fresh pool hands out 0, 1, 2; the fourth call finds `count` equal to `capacity` and gives -1.
i32 pool_take() {
    const i32 count = get(P, pool::count);
    if (count >= get(P, pool::capacity) || count < 0) return -1;
    set(P, pool::count, count + 1);
    return (i32)rd32(get(P, pool::numbers) + 4 * (u32)count);
}
// Puts the number just below the split, so the last one returned is the next one taken. With all
// three out, giving back 1 sets `count` to 2 and numbers[2] to 1. Each taken number must come back
// exactly once.
void pool_give(i32 h) {
    const i32 count = get(P, pool::count);
    if (h == -1 || count <= 0) return;
    set(P, pool::count, count - 1);
    wr32(get(P, pool::numbers) + 4 * (u32)(count - 1), (u32)h);
}

// Returns the handle, or -1 after putting the number back into the pool.
void open_with(CpuContext& ctx, u8 direct_flag) {
    const u32 path = ctx.a0();
    const i32 h = pool_take();
    if (h < 0 || !valid((u32)h)) {
        if (h >= 0) pool_give(h);
        return void(ctx.v0() = (u32)-1);
    }
    // Must be set before slot_open, which reads it to decide whether to load a first window.
    wr8(entry::handle_direct + (u32)h, direct_flag);
    if (gcall<entry::slot_open>(ctx, (u32)h, path) == 0) {
        pool_give(h);
        return void(ctx.v0() = (u32)-1);
    }
    gcall<entry::text_printf>(ctx, entry::handle_names + HANDLE_NAME_SIZE * (u32)h, entry::handle_name_format,
                              HANDLE_NAME_SIZE, 1u, path);
    // Handles are reused, so position and mode of the previous file have to be reset.
    wr32(position_addr((u32)h), 0);
    set_mode((u32)h, FILE_MODE_PLAIN);
    ctx.v0() = (u32)h;
}
}  // namespace

GUEST_ENTRY_RULE(file_open, call resource_file_load 1, call resource_file_load -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(file_open) { open_with(ctx, 0); }
GUEST_FUNCTION_ENTRY_UNKNOWN(file_open_direct) { open_with(ctx, 1); }

GUEST_ENTRY_RULE(file_close, call resource_file_load 3, call resource_file_load -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(file_close) {
    const u32 h = ctx.a0();
    if (!valid(h)) return;
    if (!direct(h) && mode(h) != FILE_MODE_PLAIN) {
        if (mode(h) == FILE_MODE_DECODE) gcall<entry::codec_noop>(ctx, reader(h));
        set_mode(h, FILE_MODE_PLAIN);
    }
    // The result is not looked at: the number returns to the pool even if the device reports an
    // error, and only after the slot has been closed.
    gcall<entry::slot_close>(ctx, h);
    pool_give((i32)h);
}

// a0 handle, a1 destination, a2 byte count: 1 only when every byte arrived.
GUEST_FUNCTION(file_read, 0x088A2458) {
    const u32 h = ctx.a0(), dst = ctx.a1(), n = ctx.a2();
    ctx.v0() = 0;
    // A count of 0, or one that is negative as a signed number, returns 0 without touching the
    // file.
    if (!valid(h) || (i32)n <= 0) return;
    if (direct(h) || mode(h) == FILE_MODE_PLAIN) {
        if (gcall<entry::slot_read>(ctx, h, dst, n) == 0) return;
        advance(h, n);
        return void(ctx.v0() = 1);
    }
    if (mode(h) != FILE_MODE_DECODE) return void(ctx.v0() = 0);
    const u32 e = gcall<entry::codec_read>(ctx, reader(h), dst, n);
    // The position moves by what was really decoded: asked for 100 with 60 delivered, it advances
    // 60, the last 40 bytes become zeros and the result is 0. A failed plain read does not move
    // it.
    advance(h, e);
    // A decode that stopped short leaves zeros behind what it gave, as a plain read past the end
    // of its file does.
    if (e < n) guest_fill(dst + e, 0, guest_clip_len(dst + e, n - e));
    ctx.v0() = e == n ? 1u : 0u;
}

GUEST_FUNCTION(file_skip, 0x088A2540) {
    const u32 h = ctx.a0(), n = ctx.a1();
    ctx.v0() = 0;
    if (!valid(h)) return;
    if (direct(h) || mode(h) == FILE_MODE_PLAIN) {
        if (gcall<entry::slot_skip>(ctx, h, n) == 0) return;
        advance(h, n);
        return void(ctx.v0() = 1);
    }
    // A decoding handle skips by decoding: a skip longer than the stream can still give fails at
    // once instead of decoding all that is left.
    if (mode(h) == FILE_MODE_DECODE && n > codec_output_most(reader(h))) return;
    GuestFrame frame(ctx, SKIP_CHUNK);
    // Decodes into a scratch buffer through file_read, which also advances the position. 2500
    // bytes go as 1024, 1024 and 452; `left` is signed because the last step takes it below zero.
    for (i32 left = (i32)n; left > 0; left -= (i32)SKIP_CHUNK)
        if (gcall<entry::file_read>(ctx, h, frame.at(0), std::min((u32)left, SKIP_CHUNK)) == 0) return;
    ctx.v0() = 1;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(file_seek) {
    const u32 h = ctx.a0(), pos = ctx.a1();
    ctx.v0() = 0;
    if (!valid(h) || gcall<entry::slot_seek>(ctx, h, pos) == 0) return;
    // Recorded only after the slot has moved, so a refused seek keeps the old position.
    wr32(position_addr(h), pos);
    ctx.v0() = 1;
}

GUEST_FUNCTION(file_position, 0x088A2938) { ctx.v0() = valid(ctx.a0()) ? rd32(position_addr(ctx.a0())) : 0u; }

// Gives the address inside the name table, so the text changes when the handle is opened again.
GUEST_FUNCTION(file_name, 0x088A2924) {
    ctx.v0() = valid(ctx.a0()) ? entry::handle_names + HANDLE_NAME_SIZE * ctx.a0() : 0u;
}

// A stored string: its bytes, a NUL, then padding to a multiple of 4. Reads 4 bytes at a time
// into the 512-byte buffer; a1/a2 optionally receive the length and the words it took.
GUEST_FUNCTION(file_read_string_padded, 0x088A2654) {
    const u32 h = ctx.a0(), len_out = ctx.a1(), words_out = ctx.a2();
    // One buffer serves all calls; a caller that needs the string longer must copy it before the
    // next read.
    const u32 buf = entry::string_buffer;
    u32 len = 0;
    for (bool done = false; !done && len < STRING_MAX;) {
        gcall<entry::file_read>(ctx, h, buf + len, 4u);
        // Reading in fours means the padding is already consumed when the NUL turns up, and the
        // file stands at the next item.
        for (u32 i = 0; i < 4; ++i) {
            if (rd8(buf + len) == 0) {
                done = true;
                break;
            }
            ++len;
        }
    }
    if (len >= STRING_MAX) {
        len = STRING_MAX;
        // No NUL within 512 bytes: the last byte is overwritten so that the buffer is terminated.
        wr8(buf + STRING_MAX - 1, 0);
    }
    entry::string_length.set(len);
    if (len_out) wr32(len_out, len);
    // Counts the NUL with its padding: length 3 gives 1 word, while 4 and 5 both give 2.
    if (words_out) wr32(words_out, (len + 4) >> 2);
    ctx.v0() = rd32(buf) == MISSING_STRING ? 0u : buf;
}

// Returns the number of characters kept, so an empty line and the end of the file both give 0. A
// line longer than n - 1 continues with the next call.
GUEST_FUNCTION_ENTRY_UNKNOWN(file_read_line) {
    const u32 h = ctx.a0(), buf = ctx.a1(), n = ctx.a2();
    if ((i32)n < 2) {
        wr8(buf, 0);
        return void(ctx.v0() = 0);
    }
    u32 kept = 0;
    while (kept < n - 1) {
        if (gcall<entry::file_read>(ctx, h, buf + kept, 1u) == 0) break;
        const u8 c = rd8(buf + kept);
        if (c == 0 || c == '\n') break;
        // A carriage return is left where it was read and overwritten by the next byte, or by the
        // NUL: "ab\r\n" yields "ab" and 2.
        if (c != '\r') ++kept;
    }
    wr8(buf + kept, 0);
    ctx.v0() = kept;
}

// From here on file_read sends this handle through the decoder, unless it is direct. The returned
// reader address lets a caller use codec_read itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(file_begin_decode) {
    const u32 h = ctx.a0();
    ctx.v0() = 0;
    if (!valid(h)) return;
    set_mode(h, FILE_MODE_DECODE);
    gcall<entry::codec_open>(ctx, reader(h), h);
    ctx.v0() = reader(h);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(file_check_header) {
    const u32 h = ctx.a0();
    ctx.v0() = 0;
    if (h == 0xFFFFFFFFu || !valid(h)) return;
    GuestFrame frame(ctx, MAGIC_LEN);
    const u32 b = frame.at(0);
    if (gcall<entry::file_read>(ctx, h, b, MAGIC_LEN) == 0) return;
    // Compares exactly 8 bytes, ignoring letter case, so the buffer needs no NUL.
    if (libc::strncasecmp(b, entry::packed_magic, MAGIC_LEN) == 0) {
        const u32 r = gcall<entry::file_begin_decode>(ctx, h);
        // Replaces the packed magic with the first 8 decoded bytes, so one test below covers both
        // kinds of file: a packed one passes only if its contents begin with the plain magic.
        gcall<entry::codec_read>(ctx, r, b, MAGIC_LEN);
    }
    ctx.v0() = libc::strncasecmp(b, entry::plain_magic, MAGIC_LEN) == 0 ? 1u : 0u;
}

GUEST_FUNCTION(file_table_init, 0x088A2100) { gcall<entry::device_buffers_init>(ctx); }

GUEST_FUNCTION(file_table_shutdown, 0x088A211C) {
    gcall<entry::device_shutdown>(ctx);
    set(P, pool::count, 0);
    // Closing in a different order shuffles the numbers, so they are written afresh. The clamp
    // keeps the loop within the array of FILE_HANDLES numbers.
    const i32 cap = std::clamp<i32>(get(P, pool::capacity), 0, (i32)FILE_HANDLES);
    for (i32 i = 0; i < cap; ++i) wr32(get(P, pool::numbers) + 4 * (u32)i, (u32)i);
}

GUEST_STATIC_INIT(file_table_static) {
    // One body serves both ends of the program: this branch sets up, the other tears down.
    if (construct) {
        set(P, pool::klass, entry::index_pool_vtable);
        const u32 numbers = gcall<entry::cxx_operator_new_array>(ctx, 4 * FILE_HANDLES);
        for (u32 i = 0; i < FILE_HANDLES; ++i) wr32(numbers + 4 * i, i);
        set(P, pool::numbers, numbers);
        set(P, pool::capacity, (i32)FILE_HANDLES);
        set(P, pool::count, 0);
        set(P, pool::owns, 1);
        for (u32 h = 0; h < FILE_HANDLES; ++h) {
            set_mode(h, FILE_MODE_PLAIN);
            gcall<entry::codec_buffer_alloc>(ctx, reader(h));
        }
    } else {
        // Testing before the decrement lets an unsigned counter run down to 0: the body sees 2, 1,
        // 0, the reverse of the allocation order.
        for (u32 h = FILE_HANDLES; h-- > 0;) gcall<entry::codec_buffer_free>(ctx, reader(h));
        set(P, pool::klass, entry::index_pool_vtable);
        // The number array is released only if the pool owns it and it was allocated.
        if (get(P, pool::owns) != 0 && get(P, pool::numbers) != 0)
            gcall<entry::cxx_operator_delete_array>(ctx, get(P, pool::numbers));
    }
}
