// Typed reads and writes on top of the stream interface. Each helper hands back the stream it
// was given, so callers can chain them; what goes over the stream is exactly the guest's own
// bytes (little-endian, untagged), and no helper checks what count the stream answered.
#include "game/engine/streams.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"

namespace {
u32 slot_read(CpuContext& ctx, u32 s, u32 size, u32 dst) { return gcall_virtual(ctx, s, stream_slot::read, size, dst); }
u32 slot_write(CpuContext& ctx, u32 s, u32 size, u32 src) { return gcall_virtual(ctx, s, stream_slot::write, size, src); }

// Writes `n` bytes of `value` (low bytes first) from a word on the guest stack.
void write_scalar(CpuContext& ctx, u32 s, u32 value, u32 n) {
    GuestFrame frame(ctx, 4);
    guest_fill(frame.at(0), 0, 4);
    wr32(frame.at(0), value);
    slot_write(ctx, s, n, frame.at(0));
}

void read_floats(CpuContext& ctx, u32 s, u32 dst, u32 count) {
    for (u32 i = 0; i < count; ++i) gcall<entry::stream_read_u32>(ctx, s, dst + 4 * i);
}
void write_floats(CpuContext& ctx, u32 s, u32 src, u32 count) {
    for (u32 i = 0; i < count; ++i) gcall<entry::stream_write_f32>(ctx, s, rdf(src + 4 * i));
}
}  // namespace

// ---- Scalars: copies of one width and direction share one body ----------------------------------
// a0 stream, a1 destination; v0 = the stream.
GUEST_COPIES(stream_read_u32, 0x08842648, 0x088425D4, 0x088426BC) { const u32 s = ctx.a0(); slot_read(ctx, s, 4u, ctx.a1()); ctx.v0() = s; }
GUEST_COPIES(stream_read_u16, 0x088427A8, 0x08842730, 0x08842990) { const u32 s = ctx.a0(); slot_read(ctx, s, 2u, ctx.a1()); ctx.v0() = s; }
GUEST_COPIES(stream_read_u8, 0x08842898, 0x08842820) { const u32 s = ctx.a0(); slot_read(ctx, s, 1u, ctx.a1()); ctx.v0() = s; }
// a0 stream, a1 value; v0 = the stream.
GUEST_COPIES(stream_write_u32, 0x08842680, 0x0884260C) { const u32 s = ctx.a0(); write_scalar(ctx, s, ctx.a1(), 4); ctx.v0() = s; }
GUEST_COPIES(stream_write_u16, 0x088427E0, 0x08842768, 0x088429C8) { const u32 s = ctx.a0(); write_scalar(ctx, s, ctx.a1() & 0xFFFFu, 2); ctx.v0() = s; }
GUEST_COPIES(stream_write_u8, 0x08842954, 0x08842858, 0x088428D0) { const u32 s = ctx.a0(); write_scalar(ctx, s, ctx.a1() & 0xFFu, 1); ctx.v0() = s; }
// a0 stream, f12 value.
GUEST_FUNCTION(stream_write_f32, 0x088426F4) {
    const u32 s = ctx.a0();
    write_scalar(ctx, s, f2u(ctx.getf(12)), 4);
    ctx.v0() = s;
}

// a0 stream, a1 address of a byte that becomes 1 when the stored byte is not 0, else 0.
GUEST_FUNCTION(stream_read_bool, 0x08842910) {
    const u32 s = ctx.a0(), dst = ctx.a1();
    GuestFrame frame(ctx, 4);
    guest_fill(frame.at(0), 0, 4);
    gcall<entry::stream_read_u8>(ctx, s, frame.at(0));
    wr8(dst, rd8(frame.at(0)) != 0 ? 1 : 0);
    ctx.v0() = s;
}

// a0 stream, a1 destination word, filled from a word read on the stack.
GUEST_FUNCTION(stream_read_u32_via_local, 0x08842A08) {
    const u32 s = ctx.a0(), dst = ctx.a1();
    GuestFrame frame(ctx, 4);
    guest_fill(frame.at(0), 0, 4);
    gcall<entry::stream_read_u32>(ctx, s, frame.at(0));
    wr32(dst, rd32(frame.at(0)));
    ctx.v0() = s;
}

// a0 stream, a1 address of the word to write.
GUEST_FUNCTION(stream_write_u32_via_ptr, 0x08842A48) {
    const u32 s = ctx.a0();
    gcall<entry::stream_write_u32>(ctx, s, rd32(ctx.a1()));
    ctx.v0() = s;
}

// a0 stream, a1 count n, a2 byte value: n one-byte writes of the value's low byte.
GUEST_FUNCTION(stream_write_bytes, 0x08842538) {
    const u32 s = ctx.a0(), n = ctx.a1(), value = ctx.a2() & 0xFFu;
    for (u32 i = 0; i < n; ++i) gcall<entry::stream_write_u8>(ctx, s, value);
}

// a0 stream, a1 n: a skip of n bytes, left out when n is 0.
GUEST_FUNCTION(stream_slot3_if_nonzero, 0x088425A4) {
    if (ctx.a1() != 0) gcall_virtual(ctx, ctx.a0(), stream_slot::skip, ctx.a1());
}

// ---- Float vectors: each component goes through the 4-byte float helper, lowest address first ----
GUEST_FUNCTION(stream_read_vec2, 0x08842ECC) { const u32 s = ctx.a0(); read_floats(ctx, s, ctx.a1(), 2); ctx.v0() = s; }
GUEST_COPIES(stream_read_vec3, 0x08842F00, 0x08842B48) { const u32 s = ctx.a0(); read_floats(ctx, s, ctx.a1(), 3); ctx.v0() = s; }
GUEST_COPIES(stream_read_vec4, 0x08842AB0, 0x08842A64) { const u32 s = ctx.a0(); read_floats(ctx, s, ctx.a1(), 4); ctx.v0() = s; }
GUEST_FUNCTION(stream_read_word_loop, 0x08843064) { const u32 s = ctx.a0(); read_floats(ctx, s, ctx.a1(), 6); ctx.v0() = s; }
GUEST_FUNCTION(stream_read_f32_array, 0x08842F80) { const u32 s = ctx.a0(); read_floats(ctx, s, ctx.a1(), 9); ctx.v0() = s; }
GUEST_COPIES(stream_write_vec3, 0x08842F40, 0x08842B88) { const u32 s = ctx.a0(); write_floats(ctx, s, ctx.a1(), 3); ctx.v0() = s; }
GUEST_COPIES(stream_write_vec4_f32, 0x08842AFC, 0x08842BC8) { const u32 s = ctx.a0(); write_floats(ctx, s, ctx.a1(), 4); ctx.v0() = s; }
GUEST_FUNCTION(stream_write_f32_array_b, 0x088430D4) { const u32 s = ctx.a0(); write_floats(ctx, s, ctx.a1(), 6); ctx.v0() = s; }
GUEST_FUNCTION(stream_write_f32_array, 0x08842FF0) { const u32 s = ctx.a0(); write_floats(ctx, s, ctx.a1(), 9); ctx.v0() = s; }

// ---- One value for host callers ------------------------------------------------------------------
u32 stream_word_in(CpuContext& ctx, u32 s, u32 at) {
    gcall<entry::stream_read_u32>(ctx, s, at);
    return rd32(at);
}
u32 stream_word_in(CpuContext& ctx, u32 s, u32 at, u32 preset) {
    wr32(at, preset);
    return stream_word_in(ctx, s, at);
}
u16 stream_half_in(CpuContext& ctx, u32 s, u32 at) {
    gcall<entry::stream_read_u16>(ctx, s, at);
    return rd16(at);
}
u8 stream_byte_in(CpuContext& ctx, u32 s, u32 at) {
    gcall<entry::stream_read_u8>(ctx, s, at);
    return rd8(at);
}
u8 stream_flag_in(CpuContext& ctx, u32 s, u32 at) {
    gcall<entry::stream_read_bool>(ctx, s, at);
    return rd8(at);
}
float stream_float_in(CpuContext& ctx, u32 s, u32 at) {
    gcall<entry::stream_read_u32>(ctx, s, at);
    return rdf(at);
}
u32 stream_word(CpuContext& ctx, u32 s, u32 preset) {
    GuestFrame frame(ctx, 4);
    return stream_word_in(ctx, s, frame.at(0), preset);
}
u16 stream_half(CpuContext& ctx, u32 s) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    return stream_half_in(ctx, s, frame.at(0));
}
u8 stream_byte(CpuContext& ctx, u32 s) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    return stream_byte_in(ctx, s, frame.at(0));
}
u8 stream_flag(CpuContext& ctx, u32 s) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    return stream_flag_in(ctx, s, frame.at(0));
}
float stream_float(CpuContext& ctx, u32 s) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    return stream_float_in(ctx, s, frame.at(0));
}
bool stream_slot_word(CpuContext& ctx, u32 s, u32& out) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    const bool whole = slot_read(ctx, s, 4u, frame.at(0)) == 4;
    out = rd32(frame.at(0));
    return whole;
}

// ---- Strings ---------------------------------------------------------------------------------------
// a0 stream, a1 buffer, a2 maximum size. Reads the stored string in 4-byte units into the buffer;
// v0 = 1 when it fitted, 0 when it was cut (or the stream ran dry). The buffer is always ended
// with a NUL inside its first `limit` bytes, where limit is the maximum rounded down to a
// multiple of 4 and never below 4.
GUEST_FUNCTION(stream_read_cstring, 0x08842C14) {
    const u32 s = ctx.a0(), buf = ctx.a1();
    const u32 limit = ctx.a2() < 4 ? 4u : ctx.a2() & ~3u;
    u32 count = 0;
    for (;;) {
        const u32 unit = buf + count;
        if (slot_read(ctx, s, 4u, unit) != 4) {  // a stream that ran dry ends the string here
            wr8(unit, 0);
            ctx.v0() = 0;
            return;
        }
        for (u32 i = 0; i < 4; ++i) {
            if (rd8(unit + i) == 0) {
                ctx.v0() = 1;
                return;
            }
        }
        count += 4;
        if (count >= limit) break;
    }
    // Too long: keep limit - 1 characters and read on to the unit that ends the stored string.
    wr8(buf + limit - 1, 0);
    GuestFrame frame(ctx, 4);
    guest_fill(frame.at(0), 0, 4);
    for (;;) {
        wr32(frame.at(0), 0);
        if (slot_read(ctx, s, 4u, frame.at(0)) != 4) break;
        const u32 w = rd32(frame.at(0));
        if ((w & 0xFFu) == 0 || (w & 0xFF00u) == 0 || (w & 0xFF0000u) == 0 || (w & 0xFF000000u) == 0) break;
    }
    ctx.v0() = 0;
}

// a0 stream, a1 string record or 0 (the string is then read and dropped).
GUEST_FUNCTION(stream_read_string_copy, 0x08842D24) {
    constexpr u32 BUF = 512;
    const u32 s = ctx.a0(), rec = ctx.a1();
    GuestFrame frame(ctx, BUF);
    guest_fill(frame.at(0), 0, BUF);
    const u32 buf = frame.at(0);
    wr8(buf, rd8(entry::empty_string_text));
    gcall<entry::stream_read_cstring>(ctx, s, buf, BUF);
    if (rec == 0) return;
    const u32 old = get(rec, padded_string::data);
    if (old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(rec, padded_string::data, 0u);
    set(rec, padded_string::length, 0u);
    set(rec, padded_string::size, 0u);
    if (rd32(buf) == NULL_STRING_WORD) return;
    const u32 len = gcall<entry::libc_strlen>(ctx, buf);
    const u32 text = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
    gcall<entry::libc_strcpy>(ctx, text, buf);
    set(rec, padded_string::data, text);
    set(rec, padded_string::length, len);
    set(rec, padded_string::size, len + 1);
}

// a0 stream, a1 string record: the text with its NUL, zero-padded to a multiple of 4; a null
// string is the word 0x00FFFF00.
GUEST_FUNCTION(stream_write_string_padded, 0x08842E10) {
    const u32 s = ctx.a0(), rec = ctx.a1();
    const u32 data = get(rec, padded_string::data);
    if (data == 0) {
        gcall<entry::stream_write_u32>(ctx, s, NULL_STRING_WORD);
    } else {
        const u32 size = get(rec, padded_string::size);
        slot_write(ctx, s, size, data);
        const u32 pad = (size == 0 ? 4u : (size + 3u) & ~3u) - size;
        if (pad != 0) {
            GuestFrame frame(ctx, 4);
            guest_fill(frame.at(0), 0, 4);
            slot_write(ctx, s, pad, frame.at(0));
        }
    }
    ctx.v0() = s;
}

// ---- Base class and counting-stream methods --------------------------------------------------------
// a0 stream: puts the interface's own table back before the object dies.
GUEST_COPIES(stream_dtor, 0x08BA39B8, 0x08BA3B10) { set(ctx.a0(), stream_base::vtable, u32{entry::stream_base_vtable}); }
// a0 stream: as the destructor, then gives the object back to the heap.
GUEST_COPIES(stream_delete, 0x08BA39C8, 0x08BA3AE0, 0x08BA3B20) {
    const u32 s = ctx.a0();
    if (s == 0) return;
    set(s, stream_base::vtable, u32{entry::stream_base_vtable});
    gcall<entry::mem_free>(ctx, s);
}
// CountingStream read, skip and write: a1 = byte count, added to the count; v0 = a1.
GUEST_COPIES(countingstream_count, 0x08BA3B48, 0x08BA3B5C, 0x08BA3B70) {
    const u32 n = ctx.a1();
    set(ctx.a0(), countingstream::count, get(ctx.a0(), countingstream::count) + n);
    ctx.v0() = n;
}
