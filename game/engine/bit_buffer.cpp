// BitBuffer: values packed bit by bit, most significant bit first (bit k of the stream is bit
// 7 - k % 8 of byte k / 8). A writer owns a zeroed buffer and appends; a reader walks received
// bytes from the front. Writes that would pass the owned buffer's end are refused, bit counts
// above 32 act as 32, and a 0-bit write or read does nothing (the read gives 0).
#include "game/engine/bit_buffer.h"
#include "game/engine/streams.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"

using namespace bitbuf;

// a1 capacity in bytes.
GUEST_FUNCTION(bitbuf_create, 0x08848204) {
    const u32 b = ctx.a0(), cap = ctx.a1();
    set(b, buffer, gcall<entry::cxx_operator_new_array>(ctx, cap));
    set(b, capacity, cap);
    gcall<entry::bitbuf_clear>(ctx, b);
}

GUEST_FUNCTION(bitbuf_destroy, 0x08848248) {
    const u32 p = get(ctx.a0(), buffer);
    if (p != 0) gcall<entry::cxx_operator_delete_array>(ctx, p);
}

GUEST_FUNCTION(bitbuf_clear, 0x08848278) {
    const u32 b = ctx.a0();
    const u32 p = get(b, buffer);
    gcall<entry::libc_memset>(ctx, p, 0u, guest_clip_len(p, get(b, capacity)));
    set(b, aux, 0u);
    set(b, bits, 0u);
}

// a1 value, a2 width n: the value's n lowest bits go on the end, its top bit of those first.
GUEST_FUNCTION(bitbuf_write_bits, 0x088482B0) {
    const u32 b = ctx.a0(), value = ctx.a1();
    const u32 n = ctx.a2() > 32 ? 32u : ctx.a2();
    const u32 p = get(b, bits);
    if (n == 0 || (u64)p + n > (u64)get(b, capacity) * 8) return;
    set(b, bits, p + n);
    u32 v = n == 32 ? value : value << (32 - n);
    u32 at = get(b, buffer) + p / 8;
    const u32 free_bits = (8 - p % 8) % 8;
    if (free_bits > 0) {
        wr8(at, (u8)(rd8(at) | (v >> (32 - free_bits))));
        v = n > free_bits ? v << free_bits : 0u;
        ++at;
    }
    while (v != 0) {
        wr8(at++, (u8)(v >> 24));
        v <<= 8;
    }
}

// a1 byte count m: the writer counts m whole bytes as written.
GUEST_FUNCTION(bitbuf_set_length, 0x08848360) {
    const u32 b = ctx.a0(), m = ctx.a1();
    set(b, bits, m * 8);
    set(b, aux, m);
}

// a1 byte index, a2 byte value (inside the owned buffer only).
GUEST_FUNCTION(bitbuf_set_byte, 0x08848350) {
    const u32 b = ctx.a0(), index = ctx.a1();
    if (index < get(b, capacity)) wr8(get(b, buffer) + index, (u8)ctx.a2());
}

// a1 word for the buffer's address, a2 word for its length in whole bytes.
GUEST_FUNCTION(bitbuf_get_bytes, 0x08848334) {
    const u32 b = ctx.a0();
    wr32(ctx.a1(), get(b, buffer));
    wr32(ctx.a2(), (u32)(((u64)get(b, bits) + 7) / 8));
}

// a1 data address, a2 length in bytes: the record becomes a reader of those bytes.
GUEST_FUNCTION(bitbuf_attach, 0x08848370) {
    const u32 b = ctx.a0();
    set(b, data, ctx.a1());
    set(b, bits, ctx.a2() * 8);
    set(b, aux, 0u);
}

// a1 bit count n: v0 = the next n bits; asking for more than are left empties the reader and
// gives 0.
GUEST_FUNCTION(bitbuf_read_bits, 0x08848384) {
    const u32 b = ctx.a0();
    const u32 n = ctx.a1() > 32 ? 32u : ctx.a1();
    ctx.v0() = 0;
    if (n == 0) return;
    const u32 left = get(b, bits);
    if (left < n) {
        set(b, bits, 0u);
        return;
    }
    set(b, bits, left - n);
    const u32 src = get(b, data);
    u32 pos = get(b, aux), value = 0;
    for (u32 i = 0; i < n; ++i, ++pos) value = (value << 1) | ((rd8(src + pos / 8) >> (7 - pos % 8)) & 1u);
    set(b, aux, pos);
    ctx.v0() = value;
}

// a1 bit count n: as a read, leaving the reader where it was.
GUEST_FUNCTION(bitbuf_peek_bits, 0x08848408) {
    const u32 b = ctx.a0();
    const u32 left = get(b, bits), pos = get(b, aux);
    const u32 v = gcall<entry::bitbuf_read_bits>(ctx, b, ctx.a1());
    set(b, bits, left);
    set(b, aux, pos);
    ctx.v0() = v;
}
