// The HTTP client's byte buffers: growable, fixed and read-only buffers, appends that report
// running out of room into the owning connection, the encrypting append, reads, and the
// big-endian and DER helpers of the secure channel's handshake.
#include <algorithm>
#include "game/netlib/http.h"
#include "game/libc/entries.h"

namespace {
namespace nb = net_buffer;

// Tells the buffer's connection that the request cannot go on (result code and completed flag).
void report_to_owner(u32 buf, i32 result) {
    const u32 owner = get(buf, nb::owner);
    if (owner == 0) return;
    set(owner, http_conn::result, result);
    set(owner, http_conn::completed, 1u);
}

bool writable(u32 buf) { return buf != 0 && get(buf, nb::read_only) == 0; }
}  // namespace

// a0 = owner, a1 = buffer, a2 = first size, a3 = growth step; v0 = 1 once the storage is there.
GUEST_FUNCTION_DIRECT(net_buffer_init) {
    const u32 owner = ctx.a0(), buf = ctx.a1();
    const i32 first = (i32)ctx.a2(), step = (i32)ctx.a3();
    if (owner == 0 || buf == 0 || first <= 0 || step <= 0) return void(ctx.v0() = 0);
    guest_fill(buf, 0, nb::size_bytes);
    set(buf, nb::owner, owner);
    set(buf, nb::grow_by, step);
    if (gcall<entry::net_buffer_grow>(ctx, buf, (u32)first) == 0) return void(ctx.v0() = 0);
    wr8(get(buf, nb::data), 0);
    ctx.v0() = 1;
}

// a0 = owner, a1 = buffer, a2 = lent storage, a3 = its size.
GUEST_FUNCTION_DIRECT(net_buffer_init_fixed) {
    const u32 owner = ctx.a0(), buf = ctx.a1(), storage = ctx.a2();
    const i32 size = (i32)ctx.a3();
    if (owner == 0 || buf == 0 || storage == 0 || size <= 0) return void(ctx.v0() = 0);
    guest_fill(buf, 0, nb::size_bytes);
    set(buf, nb::owner, owner);
    set(buf, nb::data, storage);
    set(buf, nb::size, size);
    set(buf, nb::fixed, 1u);
    set(buf, nb::borrowed, 1u);
    wr8(storage, 0);
    ctx.v0() = 1;
}

// a0 = owner, a1 = buffer, a2 = bytes the caller keeps, a3 = their count: a view for reading.
GUEST_FUNCTION_DIRECT(net_buffer_init_readonly) {
    const u32 owner = ctx.a0(), buf = ctx.a1(), bytes = ctx.a2();
    const i32 length = (i32)ctx.a3();
    if (owner == 0 || buf == 0 || bytes == 0 || length <= 0) return void(ctx.v0() = 0);
    guest_fill(buf, 0, nb::size_bytes);
    set(buf, nb::owner, owner);
    set(buf, nb::data, bytes);
    set(buf, nb::size, length);
    set(buf, nb::len, length);
    set(buf, nb::fixed, 1u);
    set(buf, nb::borrowed, 1u);
    set(buf, nb::read_only, 1u);
    ctx.v0() = 1;
}

// a0 = buffer: owned storage goes back to the hooks; every field becomes 0.
GUEST_FUNCTION_DIRECT(net_buffer_free) {
    const u32 buf = ctx.a0();
    if (buf == 0 || get(buf, nb::data) == 0) return;
    if (get(buf, nb::borrowed) == 0) gcall<entry::net_free_through_hook>(ctx, get(buf, nb::data));
    guest_fill(buf, 0, nb::size_bytes);
}

// a0 = buffer, a1 = bytes to add. Only owned, growable storage is reallocated: a fixed or
// borrowed buffer belongs to someone else and refuses. A failure leaves the buffer as it was.
GUEST_FUNCTION_DIRECT(net_buffer_grow) {
    const u32 buf = ctx.a0();
    const i32 extra = (i32)ctx.a1();
    if (buf == 0 || extra <= 0 || get(buf, nb::fixed) != 0 || get(buf, nb::borrowed) != 0) return void(ctx.v0() = 0);
    const i64 wanted = (i64)get(buf, nb::size) + extra;
    if (wanted > INT32_MAX) return void(ctx.v0() = 0);
    const u32 data = gcall<entry::net_realloc_hook>(ctx, get(buf, nb::data), (u32)wanted);
    if (data == 0) return void(ctx.v0() = 0);
    set(buf, nb::data, data);
    set(buf, nb::size, (i32)wanted);
    ctx.v0() = 1;
}

// a0 = buffer, a1 = bytes, a2 = count (0: the bytes are a text). The storage grows in whole
// steps, all at once, until the bytes and the trailing zero fit; the sum is taken in 64 bits,
// so a count near the top of the int range fails as out of memory instead of wrapping.
GUEST_FUNCTION_DIRECT(net_buffer_append) {
    const u32 buf = ctx.a0(), bytes = ctx.a1();
    i32 length = (i32)ctx.a2();
    if (bytes == 0 || length < 0 || !writable(buf)) return void(ctx.v0() = 0);
    if (length == 0) length = (i32)gcall<entry::libc_strlen>(ctx, bytes);
    if (length < 0) return void(ctx.v0() = 0);
    const i32 len = get(buf, nb::len), size = get(buf, nb::size);
    const i64 needed = (i64)len + length;
    if (needed >= size) {
        if (get(buf, nb::fixed) != 0) return report_to_owner(buf, http_conn::RESULT_BUFFER_FULL), void(ctx.v0() = 0);
        const i64 step = get(buf, nb::grow_by);
        const i64 steps = step > 0 ? (needed + 1 - size + step - 1) / step : 0;
        const i64 extra = steps * step;
        if (step <= 0 || (i64)size + extra > INT32_MAX ||
            gcall<entry::net_buffer_grow>(ctx, buf, (u32)(i32)extra) == 0)
            return report_to_owner(buf, http_conn::RESULT_NO_MEMORY), void(ctx.v0() = 0);
    }
    const u32 data = get(buf, nb::data);
    gcall<entry::libc_memcpy>(ctx, data + (u32)len, bytes, (u32)length);
    set(buf, nb::len, (i32)needed);
    wr8(data + (u32)needed, 0);
    ctx.v0() = 1;
}

// a0 = buffer, a1 = bytes, a2 = count (0: a text). Once the owner's secure channel has finished
// its handshake, the bytes go through the channel's encrypt operation in records of at most
// 16129 bytes, written at the free end; otherwise this is a plain append. No zero follows
// encrypted bytes. Running out of room grows an owned buffer; any other buffer fails.
GUEST_FUNCTION_DIRECT(net_buffer_append_encrypted) {
    const u32 buf = ctx.a0(), bytes = ctx.a1();
    i32 length = (i32)ctx.a2();
    if (bytes == 0 || length < 0 || !writable(buf)) return void(ctx.v0() = 0);
    const u32 owner = get(buf, nb::owner);
    const u32 channel = owner + http_conn::channel;
    if (owner == 0 || get(channel, secure_channel::engine) == 0 || get(channel, secure_channel::handshake) == 0)
        return void(ctx.v0() = gcall<entry::net_buffer_append>(ctx, buf, bytes, (u32)length));
    if (length == 0) length = (i32)gcall<entry::libc_strlen>(ctx, bytes);
    if (length <= 0) return void(ctx.v0() = 1);
    GuestFrame frame(ctx, 4);
    const u32 space = frame.at(0);
    wr32(space, (u32)(get(buf, nb::size) - get(buf, nb::len)));
    i32 done = 0;
    while (done < length) {
        const i32 fragment = std::min<i32>(length - done, (i32)nb::encrypt_fragment);
        const i32 room = (i32)rd32(space);
        const u32 r = gcall_addr(ctx, get(channel, secure_channel::encrypt_op), owner, channel, bytes + (u32)done,
                                 (u32)fragment, get(buf, nb::data) + (u32)get(buf, nb::len), space);
        if (r == 2) {
            if (gcall<entry::net_buffer_grow>(ctx, buf, (u32)get(buf, nb::grow_by)) == 0) return void(ctx.v0() = 0);
            wr32(space, (u32)(get(buf, nb::size) - get(buf, nb::len)));
            continue;
        }
        if (r != 1) return void(ctx.v0() = 0);
        // The operation may only use the room it was offered.
        const i32 left = (i32)rd32(space);
        if (left < 0 || left > room) return void(ctx.v0() = 0);
        done += fragment;
        set(buf, nb::len, get(buf, nb::size) - left);
    }
    ctx.v0() = 1;
}

// a0 = buffer, a1 = header name, a2 = value: "name: value" and a line end, stopping at the first
// failed append.
GUEST_FUNCTION_DIRECT(net_buffer_append_header) {
    const u32 buf = ctx.a0();
    const u32 parts[4][2] = {{ctx.a1(), 0}, {entry::net_header_separator, 2}, {ctx.a2(), 0}, {entry::net_header_line_end, 2}};
    for (const auto& p : parts)
        if (gcall<entry::net_buffer_append>(ctx, buf, p[0], p[1]) == 0) return void(ctx.v0() = 0);
    ctx.v0() = 1;
}

// a0 = buffer, a1 = character.
GUEST_FUNCTION_DIRECT(net_buffer_append_char) {
    const u32 buf = ctx.a0();
    const u8 c = (u8)ctx.a1();
    if (!writable(buf)) return void(ctx.v0() = 0);
    if ((i64)get(buf, nb::len) + 1 >= get(buf, nb::size)) {
        if (get(buf, nb::fixed) != 0) return report_to_owner(buf, http_conn::RESULT_BUFFER_FULL), void(ctx.v0() = 0);
        if (gcall<entry::net_buffer_grow>(ctx, buf, (u32)get(buf, nb::grow_by)) == 0)
            return report_to_owner(buf, http_conn::RESULT_NO_MEMORY), void(ctx.v0() = 0);
    }
    const u32 data = get(buf, nb::data);
    const i32 len = get(buf, nb::len);
    wr8(data + (u32)len, c);
    wr8(data + (u32)len + 1u, 0);
    set(buf, nb::len, len + 1);
    ctx.v0() = 1;
}

// a0 = buffer, a1 = number, written as text with the image's integer format.
GUEST_FUNCTION_DIRECT(net_buffer_append_int) {
    const u32 buf = ctx.a0(), n = ctx.a1();
    constexpr u32 ROOM = 16;
    GuestFrame frame(ctx, ROOM);
    const u32 text = frame.at(0);
    const i32 written = (i32)gcall<entry::libc_snprintf>(ctx, text, ROOM, entry::net_int_format, n);
    if (written < 0 || written >= (i32)ROOM) return void(ctx.v0() = 0);
    ctx.v0() = gcall<entry::net_buffer_append>(ctx, buf, text, (u32)written);
}

// a0 = buffer: empty again, storage kept.
GUEST_FUNCTION_DIRECT(net_buffer_reset) {
    const u32 buf = ctx.a0();
    if (buf == 0) return;
    set(buf, nb::len, 0);
    set(buf, nb::pos, 0);
    if (get(buf, nb::read_only) == 0 && get(buf, nb::data) != 0) wr8(get(buf, nb::data), 0);
}

// a0 = buffer, a1 = destination, a2 = count: copies from the read position and moves it on;
// fails without moving when fewer bytes remain.
GUEST_FUNCTION_DIRECT(net_buffer_read) {
    const u32 buf = ctx.a0(), dst = ctx.a1();
    const i32 n = (i32)ctx.a2();
    if (n == 0) return void(ctx.v0() = 1);
    if (buf == 0 || n < 0) return void(ctx.v0() = 0);
    const i32 pos = get(buf, nb::pos);
    if ((i64)get(buf, nb::len) - pos < n) return void(ctx.v0() = 0);
    gcall<entry::libc_memcpy>(ctx, dst, get(buf, nb::data) + (u32)pos, (u32)n);
    set(buf, nb::pos, pos + n);
    ctx.v0() = 1;
}

// a0 = destination, a1 = value, a2 = count (1 to 4): the low bytes, most significant first.
GUEST_FUNCTION_DIRECT(net_put_be) {
    const u32 dst = ctx.a0(), value = ctx.a1();
    const i32 n = (i32)ctx.a2();
    if (n < 1 || n > 4) return;
    for (i32 i = 0; i < n; ++i) wr8(dst + (u32)i, (u8)(value >> (8 * (n - 1 - i))));
}

// a0 = buffer, a1 = word (zeroed by the caller), a2 = count (0 to 4): the next bytes as one
// big-endian number.
GUEST_FUNCTION_DIRECT(net_buffer_read_be) {
    const u32 buf = ctx.a0(), out = ctx.a1();
    const i32 n = (i32)ctx.a2();
    if (n < 0 || n > 4) return void(ctx.v0() = 0);
    if (gcall<entry::net_buffer_read>(ctx, buf, out + 4u - (u32)n, (u32)n) == 0) return void(ctx.v0() = 0);
    wr32(out, __builtin_bswap32(rd32(out)));
    ctx.v0() = 1;
}

// a0 = buffer, a1 = length word: reads a DER SEQUENCE header and stores the length of its
// contents. The length comes from the peer: it must not exceed what remains (as an unsigned
// number, so a 4-byte length with its top bit set is not taken for a small one).
GUEST_FUNCTION_DIRECT(net_buffer_read_der_sequence) {
    const u32 buf = ctx.a0(), out = ctx.a1();
    GuestFrame frame(ctx, 8);
    const u32 byte = frame.at(0), word = frame.at(4);
    if (gcall<entry::net_buffer_read>(ctx, buf, byte, 1u) == 0 || rd8(byte) != 0x30) return void(ctx.v0() = 0);
    if (gcall<entry::net_buffer_read>(ctx, buf, byte, 1u) == 0) return void(ctx.v0() = 0);
    const u8 first = rd8(byte);
    u32 length = first;
    if (first & 0x80u) {
        wr32(word, 0);
        if (gcall<entry::net_buffer_read_be>(ctx, buf, word, (u32)(first - 0x80u)) == 0) return void(ctx.v0() = 0);
        length = rd32(word);
    }
    const u32 remaining = (u32)(get(buf, nb::len) - get(buf, nb::pos));
    if (remaining < length) return void(ctx.v0() = 0);
    wr32(out, length);
    ctx.v0() = 1;
}
