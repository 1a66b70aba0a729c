// The file layer's compressed-read decoder. A compressed game file opens with a 308-byte code
// header: the bit stream's size, a spare word, how many codes there are for every length from one
// up to eleven bits, and the 256 byte values in code order stored back to front. The bit stream
// follows as 32-bit little-endian words whose bits are used from bit 0 up. The codes are canonical prefix codes sent first bit first; a decode
// table of 2048 entries, indexed by the next 11 stream bits (first bit lowest), gives each
// code's length and byte.
//
// These functions take the decoder record that the file layer keeps at +4 of each file handle;
// the offsets below are relative to that record.
#include <algorithm>
#include "game/engine/engine.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"

namespace codec {
constexpr Field<u32, 0> source;         // memory source, 0 = read through the file slot
constexpr Field<u32, 4> slot;           // low-level file slot
constexpr Field<u32, 8> stream_size;    // header word 0: bit stream bytes
constexpr u32 counts = 16;              // header: eleven code counts
constexpr u32 values = 60;              // header: 256 byte values
constexpr Field<u32, 316> table;        // 8192-byte decode table
constexpr Field<u32, 320> valid_bits;   // stream bits held in the window above bit 0
constexpr Field<u32, 324> ahead_bits;   // bits left in the look-ahead word
constexpr Field<u32, 328> last_length;  // length of the last code looked up
constexpr Field<u32, 332> window;
constexpr Field<u32, 336> ahead;        // look-ahead word, next bit lowest
constexpr Field<u32, 340> moving;       // bits being moved in by a refill
constexpr Field<u32, 344> fetched;      // stream bytes fetched so far
constexpr Field<u8, 348> started;
constexpr u32 header_size = 308;
constexpr u32 record_size = 352;
constexpr u32 max_length = 11;
constexpr u32 table_entries = 1u << max_length;
constexpr u32 no_code = 0xFF;
static_assert(fields_fit(record_size, source, slot, stream_size, table, valid_bits, ahead_bits, last_length, window,
                         ahead, moving, fetched, started));
}  // namespace codec

using namespace codec;

namespace {
// Where the fetches of stream words end: the stream size rounded up to whole words.
u64 stream_end(u32 r) { return ((u64)get(r, stream_size) + 3) & ~u64{3}; }

// Stream bits held in the window and the look-ahead word that came from the stream itself. The
// words fetched after its end are zeros, and their bits sit behind all of the stream's own ones.
u64 held_stream_bits(u32 r) {
    const u64 taken = get(r, fetched), end = stream_end(r);
    const u64 zero_bits = taken > end ? 8 * (taken - end) : 0;
    const u64 held = (u64)get(r, valid_bits) + get(r, ahead_bits);
    return held > zero_bits ? held - zero_bits : 0;
}

// Of the `valid` window bits, those that came from the stream.
u32 window_stream_bits(u32 r, u32 valid) {
    const u64 held = held_stream_bits(r);
    return held < valid ? (u32)held : valid;
}

// The next 32-bit word of the bit stream; 0 once the stream's own size has been fetched. A file
// that ends before that cuts the stream where it ended.
u32 fetch_word(CpuContext& ctx, u32 r) {
    const u32 done = get(r, fetched);
    set(r, fetched, done + 4);
    if (done >= get(r, stream_size)) return 0;
    const u32 src = get(r, source);
    if (src != 0) {
        set(r, source, src + 4);
        return rd32(src);
    }
    GuestFrame frame(ctx, 4);
    guest_fill(frame.at(0), 0, 4);
    if (gcall<entry::slot_read>(ctx, get(r, slot), frame.at(0), 4u) == 0) {
        set(r, stream_size, done);
        return 0;
    }
    return rd32(frame.at(0));
}

u32 low_mask(u32 n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

// Fills the window back to 31 usable bits, taking them from the look-ahead word and loading a
// fresh word whenever that one is used up.
void refill(CpuContext& ctx, u32 r) {
    u32 win = get(r, window), valid = get(r, valid_bits), look = get(r, ahead), left = get(r, ahead_bits);
    win &= low_mask(valid + 1);
    u32 need = 31 - valid;
    set(r, moving, need);
    while (need > 0) {
        if (left == 0) {
            look = fetch_word(ctx, r);
            left = 32;
        }
        const u32 m = need < left ? need : left;
        win |= (look & low_mask(m)) << (valid + 1);
        look = m >= 32 ? 0u : look >> m;
        left -= m;
        valid += m;
        need -= m;
    }
    set(r, window, win);
    set(r, valid_bits, valid);
    set(r, ahead, look);
    set(r, ahead_bits, left);
}
}  // namespace

// a0 decoder: its decode table from operator new[].
GUEST_FUNCTION(codec_buffer_alloc, 0x088449B4) {
    const u32 r = ctx.a0();
    set(r, table, gcall<entry::cxx_operator_new_array>(ctx, table_entries * 4));
}

GUEST_FUNCTION(codec_buffer_free, 0x088449E0) {
    const u32 t = get(ctx.a0(), table);
    if (t != 0) gcall<entry::cxx_operator_delete_array>(ctx, t);
}

// a0 decoder, a1 low-level file slot: reads the code header from the slot and starts decoding.
GUEST_FUNCTION(codec_open, 0x08844A10) {
    const u32 r = ctx.a0(), file_slot = ctx.a1();
    set(r, source, 0u);
    set(r, slot, file_slot);
    gcall<entry::slot_read>(ctx, file_slot, stream_size.at(r), header_size);
    gcall<entry::codec_reset>(ctx, r);
}

// Rebuilds the decode table and restarts at the first bit of the stream.
GUEST_FUNCTION(codec_reset, 0x08844A54) {
    const u32 r = ctx.a0();
    gcall<entry::codec_build_table>(ctx, r + counts, r + values, get(r, table));
    set(r, started, u8{0});
    for (u32 off = valid_bits.offset; off <= fetched.offset; off += 4) wr32(r + off, 0);
}

// a0 eleven counts, a1 256 byte values, a2 table. Entries no code reaches read as missing
// (length 0xFF, byte 0): every entry starts as that, and lengths past 11 are never placed.
GUEST_FUNCTION(codec_build_table, 0x08844C64) {
    const u32 count_at = ctx.a0(), value_at = ctx.a1(), tab = ctx.a2();
    for (u32 i = 0; i < table_entries; ++i) wr32(tab + 4 * i, no_code);
    u32 code = 0;        // the running code, first code bit lowest
    u32 next_value = 0;  // values used so far
    for (u32 len = 1; len <= max_length; ++len) {
        const u32 n = rd32(count_at + 4 * (len - 1));
        for (u32 k = 0; k < n; ++k) {
            u32 entry_word = no_code;
            if (next_value < 256) entry_word = len | (u32)rd8(value_at + 255 - next_value) << 8;
            ++next_value;
            for (u32 high = 0; high < (1u << (max_length - len)); ++high) wr32(tab + 4 * (code | high << len), entry_word);
            // The next code in code order: add 1 at the last code bit, carrying towards the first.
            u32 bit = len;
            for (;;) {
                if (bit == 0) return;  // carried out of the first bit: every code is placed
                --bit;
                code ^= 1u << bit;
                if ((code >> bit & 1u) != 0) break;
            }
        }
    }
}

// a0 decoder, a1 destination, a2 n: v0 = bytes decoded, fewer than n when a missing code is met
// or the stream is used up (a code that would take bits from past its end is not decoded). The
// zero words fed in after the stream would otherwise decode for ever into the shortest code's
// byte, and a chunk loop driven by a damaged count would run on over them without end.
GUEST_FUNCTION(codec_read, 0x08844AAC) {
    const u32 r = ctx.a0(), dst = ctx.a1(), n = guest_clip_len(ctx.a1(), ctx.a2());
    if (get(r, started) == 0) {
        const u32 first = fetch_word(ctx, r);
        set(r, window, first << 1);
        set(r, valid_bits, 31u);
        set(r, ahead, first >> 31);
        set(r, ahead_bits, 1u);
        set(r, started, u8{1});
    }
    const u32 tab = get(r, table);
    u32 win = get(r, window), valid = get(r, valid_bits), done = 0;
    u32 real = window_stream_bits(r, valid);
    while (done < n) {
        const u32 e = rd32(tab + 4 * ((win >> 1) & (table_entries - 1)));
        const u32 len = e & 0xFF;
        set(r, last_length, len);
        if (len <= valid) {
            if (len > real) break;  // the stream is used up
            win >>= len;
            valid -= len;
            real -= len;
            wr8(dst + done, (u8)(e >> 8));
            ++done;
            continue;
        }
        if (len - valid >= 32 || len > max_length) break;  // no code for these bits
        set(r, window, win);
        set(r, valid_bits, valid);
        refill(ctx, r);
        win = get(r, window);
        valid = get(r, valid_bits);
        real = window_stream_bits(r, valid);
    }
    set(r, window, win);
    set(r, valid_bits, valid);
    ctx.v0() = done;
}

u32 codec_output_most(u32 r) {
    u32 shortest = 0;
    for (u32 len = 1; len <= max_length && shortest == 0; ++len)
        if (rd32(r + counts + 4 * (len - 1)) != 0) shortest = len;
    if (shortest == 0) return 0;
    const u64 end = stream_end(r), taken = get(r, fetched);
    const u64 bits = held_stream_bits(r) + 8 * (end > taken ? end - taken : 0);
    return (u32)std::min<u64>(bits / shortest, 0xFFFFFFFFu);
}

// Called by the file layer where it has nothing to do.
GUEST_FUNCTION(codec_noop, 0x08844AA4) {}
