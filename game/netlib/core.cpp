// The network library's small services: its memory hooks and their call-throughs, the socket
// option and readiness helpers, Base64 and UTF-8 conversions, address and text helpers, the
// Park-Miller generator with its seeding, range and filling routines, and the millisecond clock.
#include <vector>
#include "game/netlib/netlib.h"
#include "game/libc/entries.h"
#include "game/libc/libc.h"
#include "game/platform/entries.h"
#include "runtime/core/host.h"

// ---- Memory hooks ---------------------------------------------------------------------------------
// The image's hook table starts out holding these four; each forwards to the game heap.
GUEST_FUNCTION(net_default_alloc, 0x08B5F9E4) { ctx.v0() = gcall<entry::mem_alloc>(ctx, ctx.a0()); }
GUEST_FUNCTION(net_default_free, 0x08B5FA00) { gcall<entry::mem_free>(ctx, ctx.a0()); }
GUEST_FUNCTION(net_default_realloc, 0x08B5FA1C) { ctx.v0() = gcall<entry::mem_realloc>(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(net_default_alloc_aligned, 0x08B5FA38) {
    ctx.v0() = gcall<entry::mem_alloc_aligned>(ctx, ctx.a0(), ctx.a1());
}

// a0..a3 = alloc, free, realloc, aligned alloc: stored as they come.
GUEST_FUNCTION_DIRECT(net_set_mem_hooks) {
    const u32 t = entry::net_mem_hooks;
    set(t, net_mem_hooks::alloc, ctx.a0());
    set(t, net_mem_hooks::free, ctx.a1());
    set(t, net_mem_hooks::realloc, ctx.a2());
    set(t, net_mem_hooks::alloc_aligned, ctx.a3());
}

// The library's own call-throughs (named net_alloc_hook and net_free_hook where the library is
// described; those names belong to two words of the game's network layer here).
// a0 = size; v0 = the alloc hook's block or 0.
GUEST_FUNCTION_DIRECT(net_alloc_through_hook) {
    ctx.v0() = gcall_addr(ctx, get(entry::net_mem_hooks, net_mem_hooks::alloc), ctx.a0());
}

// a0 = block; nothing happens for 0.
GUEST_FUNCTION_DIRECT(net_free_through_hook) {
    const u32 block = ctx.a0();
    if (block != 0) gcall_addr(ctx, get(entry::net_mem_hooks, net_mem_hooks::free), block);
}

// a0 = block (0 reaches the hook too), a1 = new size; v0 = the hook's result.
GUEST_FUNCTION_DIRECT(net_realloc_hook) {
    ctx.v0() = gcall_addr(ctx, get(entry::net_mem_hooks, net_mem_hooks::realloc), ctx.a0(), ctx.a1());
}

// a0 = text; v0 = a copy from the alloc hook, or 0 (no text, or no memory).
GUEST_FUNCTION_DIRECT(net_strdup) {
    const u32 text = ctx.a0();
    if (text == 0) return void(ctx.v0() = 0);
    const u32 n = gcall<entry::libc_strlen>(ctx, text) + 1u;
    const u32 copy = gcall<entry::net_alloc_through_hook>(ctx, n);
    if (copy != 0) gcall<entry::libc_memcpy>(ctx, copy, text, n);
    ctx.v0() = copy;
}

// ---- Socket options ---------------------------------------------------------------------------------
namespace {
i32 set_int_option(CpuContext& ctx, u32 sock, u32 option, u32 value) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), value);
    return (i32)gsyscall<sys::sceNetInetSetsockopt>(ctx, sock, NET_SOL_SOCKET, option, frame.at(0), 4u);
}

u32 get_int_option(CpuContext& ctx, u32 sock, u32 option) {
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), 0);
    wr32(frame.at(4), 4);
    const i32 r = (i32)gsyscall<sys::sceNetInetGetsockopt>(ctx, sock, NET_SOL_SOCKET, option, frame.at(0), frame.at(4));
    return r < 0 ? 0xFFFFFFFFu : rd32(frame.at(0));
}
}  // namespace

// a0 = socket, a1 = blocking (0: switch non-blocking mode on); v0 = 1 when the option was set.
GUEST_FUNCTION_DIRECT(net_socket_set_blocking) {
    ctx.v0() = set_int_option(ctx, ctx.a0(), NET_SO_NONBLOCK, ctx.a1() == 0 ? 1u : 0u) == 0 ? 1u : 0u;
}
GUEST_FUNCTION_DIRECT(net_socket_set_recv_buffer) {
    ctx.v0() = set_int_option(ctx, ctx.a0(), NET_SO_RCVBUF, ctx.a1()) >= 0 ? 1u : 0u;
}
GUEST_FUNCTION_DIRECT(net_socket_set_send_buffer) {
    ctx.v0() = set_int_option(ctx, ctx.a0(), NET_SO_SNDBUF, ctx.a1()) >= 0 ? 1u : 0u;
}
// a0 = socket; v0 = the buffer size, or -1.
GUEST_FUNCTION_DIRECT(net_socket_get_recv_buffer) { ctx.v0() = get_int_option(ctx, ctx.a0(), NET_SO_RCVBUF); }
GUEST_FUNCTION_DIRECT(net_socket_get_send_buffer) { ctx.v0() = get_int_option(ctx, ctx.a0(), NET_SO_SNDBUF); }

// a0 = socket, a1/a2/a3 = readable/writable/exceptional words to fill (each may be 0).
// v0 = the count select returned, or -1. The descriptor sets hold 256 sockets: a socket outside
// them (also -1) would index past a set, so it fails like a failed select and leaves the flags
// as they were.
GUEST_FUNCTION_DIRECT(net_select_poll) {
    const i32 sock = (i32)ctx.a0();
    const u32 flags[3] = {ctx.a1(), ctx.a2(), ctx.a3()};
    if (sock < 0 || (u32)sock >= NET_SELECT_SOCKETS) return void(ctx.v0() = 0xFFFFFFFFu);
    constexpr u32 SET_BYTES = NET_SELECT_SOCKETS / 8u;
    GuestFrame frame(ctx, 3 * SET_BYTES + 8);
    const u32 word = (u32)sock / 32u * 4u, bit = 1u << ((u32)sock % 32u);
    u32 sets[3] = {};
    for (u32 k = 0; k < 3; ++k) {
        if (flags[k] == 0) continue;
        sets[k] = frame.at(k * SET_BYTES);
        guest_fill(sets[k], 0, SET_BYTES);
        wr32(sets[k] + word, bit);
    }
    const u32 timeout = frame.at(3 * SET_BYTES);
    set(timeout, net_timeval::seconds, 0u);
    set(timeout, net_timeval::microseconds, 0u);
    const i32 n = (i32)gsyscall<sys::sceNetInetSelect>(ctx, NET_SELECT_SOCKETS, sets[0], sets[1], sets[2], timeout);
    if (n < 0) return void(ctx.v0() = 0xFFFFFFFFu);
    for (u32 k = 0; k < 3; ++k)
        if (flags[k] != 0) wr32(flags[k], n > 0 && (rd32(sets[k] + word) & bit) != 0 ? 1u : 0u);
    ctx.v0() = (u32)n;
}

// a0 = milliseconds.
GUEST_FUNCTION_DIRECT(net_sleep_ms) { gsyscall<sys::sceKernelDelayThread>(ctx, ctx.a0() * 1000u); }

// ---- Base64 and UTF-8 -------------------------------------------------------------------------------
// a0 = source, a1 = destination, a2 = count (1 to 3): four 6-bit digit values, missing bytes as 0.
GUEST_FUNCTION_DIRECT(net_base64_encode_group) {
    const u32 src = ctx.a0(), dst = ctx.a1();
    const i32 count = (i32)ctx.a2();
    u8 b[3] = {0, 0, 0};
    for (i32 i = 0; i < count && i < 3; ++i) b[i] = rd8(src + (u32)i);
    wr8(dst, (u8)(b[0] >> 2));
    wr8(dst + 1, (u8)(((b[0] << 4) & 0x30) | (b[1] >> 4)));
    wr8(dst + 2, (u8)(((b[1] & 0x0F) << 2) | (b[2] >> 6)));
    wr8(dst + 3, (u8)(b[2] & 0x3F));
}

// a0 = source, a1 = destination, a2 = length, a3 = table selector (1, 2 or any other). Writes
// 4 characters per started group of three bytes and a terminating 0.
GUEST_FUNCTION_DIRECT(net_base64_encode) {
    const u32 src = ctx.a0(), dst = ctx.a1(), selector = ctx.a3();
    const i32 length = (i32)ctx.a2();
    const u32 table = selector == 1 ? entry::net_base64_table_1
                      : selector == 2 ? entry::net_base64_table_2
                                      : entry::net_base64_table_default;
    u32 out = dst, in = src;
    for (i32 left = length; left > 0; left -= 3) {
        gcall<entry::net_base64_encode_group>(ctx, in, out, (u32)(left < 3 ? left : 3));
        in += 3;
        out += 4;
    }
    wr8(out, 0);
    const u32 total = out - dst;
    const u32 rest = length > 0 ? (u32)length % 3u : 0u;
    const u32 pad_from = rest == 1 ? total - 2 : rest == 2 ? total - 1 : total;
    for (u32 i = total; i-- > 0;) {
        const u32 at = dst + i;
        if (i >= pad_from) {
            wr8(at, rd8(table + 2));
            continue;
        }
        const u8 v = rd8(at);
        u8 c;
        if (v < 26) c = (u8)('A' + v);
        else if (v < 52) c = (u8)(v + 71);
        else if (v < 62) c = (u8)(v - 4);
        else c = rd8(table + (v == 62 ? 0u : 1u));
        wr8(at, c);
    }
}

namespace {
constexpr u16 BAD_CHAR = 0x3F;  // '?'
bool is_continuation(u8 b) { return (b & 0xC0) == 0x80; }

// One character of UTF-8 at `src` with `avail` bytes allowed: stores a unit at `dst` and
// returns the bytes used (0 for a sequence cut by the limit).
u32 utf8_decode_one(u32 src, u32 dst, i32 avail) {
    if (avail <= 0) return wr16(dst, BAD_CHAR), 0u;
    const u8 b0 = rd8(src);
    if (b0 < 0x80) return wr16(dst, b0), 1u;
    if ((b0 & 0xE0) == 0xC0) {
        if (avail < 2) return wr16(dst, BAD_CHAR), 0u;
        const u8 b1 = rd8(src + 1);
        if (!is_continuation(b1)) return wr16(dst, BAD_CHAR), 1u;
        return wr16(dst, (u16)(((b0 & 0x1F) << 6) | (b1 & 0x3F))), 2u;
    }
    if ((b0 & 0xF0) == 0xE0) {
        if (avail < 3) return wr16(dst, BAD_CHAR), 0u;
        const u8 b1 = rd8(src + 1), b2 = rd8(src + 2);
        if (!is_continuation(b1) || !is_continuation(b2)) return wr16(dst, BAD_CHAR), 1u;
        return wr16(dst, (u16)((b0 << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F))), 3u;
    }
    return wr16(dst, BAD_CHAR), 1u;
}

// The UTF-8 bytes of one 16-bit unit into `out`; returns their count.
u32 utf8_encode_one(u32 c, u8 out[3]) {
    c &= 0xFFFFu;
    if (c < 0x80) return out[0] = (u8)c, 1u;
    if (c < 0x800) {
        out[0] = (u8)(0xC0 | (c >> 6));
        out[1] = (u8)(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = (u8)(0xE0 | (c >> 12));
    out[1] = (u8)(0x80 | ((c >> 6) & 0x3F));
    out[2] = (u8)(0x80 | (c & 0x3F));
    return 3;
}

// Units of a 16-bit string before its zero unit, stopping at the end of guest memory.
u32 ucs2_units(u32 src) {
    const u32 max = guest_clip_len(src, 0xFFFFFFFFull) / 2u;
    u32 n = 0;
    while (n < max && rd16(src + 2u * n) != 0) ++n;
    return n;
}
}  // namespace

// a0 = source, a1 = 16-bit destination, a2 = bytes available; v0 = bytes used (0 to 3).
GUEST_FUNCTION_DIRECT(net_utf8_decode_char) { ctx.v0() = utf8_decode_one(ctx.a0(), ctx.a1(), (i32)ctx.a2()); }

// a0 = 16-bit code, a1 = destination; v0 = bytes written (1 to 3), no terminator.
GUEST_FUNCTION_DIRECT(net_utf8_encode_char) {
    u8 b[3];
    const u32 n = utf8_encode_one(ctx.a0(), b);
    guest_write_bytes(ctx.a1(), b, n);
    ctx.v0() = n;
}

// Reached only through a function pointer.
GUEST_FUNCTION(net_return_one, 0x08B63304) { ctx.v0() = 1; }

// ---- Address and text helpers ------------------------------------------------------------------------
// a0 = address of 4 bytes (network order, any alignment); v0 = 1 for 10/8, 172.16/12, 192.168/16.
GUEST_FUNCTION_DIRECT(net_addr_is_private) {
    const u32 a = ctx.a0();
    const u8 b0 = rd8(a), b1 = rd8(a + 1);
    ctx.v0() = (b0 == 10 || (b0 == 172 && b1 >= 16 && b1 <= 31) || (b0 == 192 && b1 == 168)) ? 1u : 0u;
}

GUEST_FUNCTION_DIRECT(net_broadcast_addr) { ctx.v0() = 0xFFFFFFFFu; }

// v0 = the local hardware address's buffer, or 0 when the system cannot give it.
GUEST_FUNCTION_DIRECT(net_local_ether_addr) {
    const i32 r = (i32)gsyscall<sys::sceNetGetLocalEtherAddr>(ctx, entry::net_mac_bytes);
    ctx.v0() = r == 0 ? entry::net_mac_bytes : 0u;
}

// v0 = the hardware address as text, built once (later changes of the address are not seen).
GUEST_FUNCTION_DIRECT(net_local_mac_text) {
    const u32 text = entry::net_mac_text;
    if (rd8(text) == 0) {
        u32 mac = gcall<entry::net_local_ether_addr>(ctx);
        if (mac == 0) mac = entry::net_mac_fallback;
        gcall<entry::libc_sprintf>(ctx, text, entry::net_mac_format, (u32)rd8(mac), (u32)rd8(mac + 1), (u32)rd8(mac + 2),
                                   (u32)rd8(mac + 3), (u32)rd8(mac + 4), (u32)rd8(mac + 5));
    }
    ctx.v0() = text;
}

// a0 = text, lower-cased in place by the C library's class table (bit 0: upper case); v0 = a0.
GUEST_FUNCTION_DIRECT(net_str_lower) {
    const u32 text = ctx.a0();
    const u32 n = libc::strlen(text);
    for (u32 i = 0; i < n; ++i) {
        const u8 c = rd8(text + i);
        const i32 index = (i8)c;  // the table is indexed by the byte as a signed char
        if (rd8(entry::libc_char_class_table + (u32)index) & 1u) wr8(text + i, (u8)(c + 32));
    }
    ctx.v0() = text;
}

// a0 = seed; v0 = the generator's next value after it (nothing stored).
GUEST_FUNCTION_DIRECT(net_rand_next) { ctx.v0() = net_park_miller_step(ctx.a0()); }

GUEST_FUNCTION_DIRECT(net_rand) {
    const u32 v = net_park_miller_step(entry::net_rand_seed.get());
    entry::net_rand_seed.set(v);
    ctx.v0() = v;
}

// a0 = 16-bit string (0: an empty text), a1 = byte destination with room for three bytes per
// unit and the terminator; v0 = bytes written with the terminator.
GUEST_FUNCTION_DIRECT(net_ucs2_to_utf8) {
    const u32 src = ctx.a0(), dst = ctx.a1();
    u32 out = 0;
    if (src != 0) {
        const u32 n = ucs2_units(src);
        for (u32 i = 0; i < n; ++i) {
            u8 b[3];
            const u32 k = utf8_encode_one(rd16(src + 2u * i), b);
            guest_write_bytes(dst + out, b, k);
            out += k;
        }
    }
    wr8(dst + out, 0);
    ctx.v0() = out + 1u;
}

// a0 = UTF-8 text (0: an empty text), a1 = 16-bit destination with room for one unit per source
// byte and the terminator, a2 = at most this many source bytes. v0 = units written with the
// terminator, or 0 for a sequence cut short (the destination then holds an empty text).
GUEST_FUNCTION_DIRECT(net_utf8_to_ucs2_n) {
    const u32 src = ctx.a0(), dst = ctx.a1();
    const i32 limit = (i32)ctx.a2();
    if (src == 0) return wr16(dst, 0), void(ctx.v0() = 1);
    i32 used = 0;
    u32 units = 0;
    while (limit > used && rd8(src + (u32)used) != 0) {
        const u32 k = gcall<entry::net_utf8_decode_char>(ctx, src + (u32)used, dst + 2u * units, (u32)(limit - used));
        if (k == 0) return wr16(dst, 0), void(ctx.v0() = 0);
        used += (i32)k;
        ++units;
    }
    wr16(dst + 2u * units, 0);
    ctx.v0() = units + 1u;
}

// a0 = UTF-8 text, a1 = 16-bit destination: the whole text.
GUEST_FUNCTION_DIRECT(net_utf8_to_ucs2) {
    const u32 src = ctx.a0(), dst = ctx.a1();
    const u32 n = src == 0 ? 0u : gcall<entry::libc_strlen>(ctx, src);
    ctx.v0() = gcall<entry::net_utf8_to_ucs2_n>(ctx, src, dst, n);
}

// The two conversions with the destination's room given (for texts that come from the network):
// only whole characters are written, and the text always ends with its terminator.
// a0 = 16-bit string, a1 = byte destination, a2 = its room in bytes; v0 = bytes written with the
// terminator (0 when there is no room even for it).
GUEST_FUNCTION_DIRECT(net_ucs2_to_utf8_sized) {
    const u32 src = ctx.a0(), dst = ctx.a1(), room = ctx.a2();
    if (room == 0) return void(ctx.v0() = 0);
    u32 out = 0;
    const u32 n = src == 0 ? 0u : ucs2_units(src);
    for (u32 i = 0; i < n; ++i) {
        u8 b[3];
        const u32 k = utf8_encode_one(rd16(src + 2u * i), b);
        if (out + k + 1u > room) break;
        guest_write_bytes(dst + out, b, k);
        out += k;
    }
    wr8(dst + out, 0);
    ctx.v0() = out + 1u;
}

// a0 = UTF-8 text, a1 = 16-bit destination, a2 = at most this many source bytes, a3 = the
// destination's room in units. v0 = units written with the terminator, 0 for a sequence cut
// short (an empty text) or no room at all.
GUEST_FUNCTION_DIRECT(net_utf8_to_ucs2_sized) {
    const u32 src = ctx.a0(), dst = ctx.a1(), room = ctx.a3();
    const i32 limit = (i32)ctx.a2();
    if (room == 0) return void(ctx.v0() = 0);
    i32 used = 0;
    u32 units = 0;
    while (src != 0 && units + 1u < room && limit > used && rd8(src + (u32)used) != 0) {
        const u32 k = gcall<entry::net_utf8_decode_char>(ctx, src + (u32)used, dst + 2u * units, (u32)(limit - used));
        if (k == 0) return wr16(dst, 0), void(ctx.v0() = 0);
        used += (i32)k;
        ++units;
    }
    wr16(dst + 2u * units, 0);
    ctx.v0() = units + 1u;
}

GUEST_FUNCTION_DIRECT(net_platform_noop) {}

// ---- Millisecond clock, random numbers and readiness -------------------------------------------------
// v0 = milliseconds of the real-time clock (low 32 bits, wrapping), or 0 when no clock answers.
GUEST_FUNCTION_DIRECT(net_now_ms) {
    GuestFrame frame(ctx, 8 + 16);
    const u32 tick = frame.at(0), clock = frame.at(8);
    if ((i32)gsyscall<sys::sceRtcGetCurrentTick>(ctx, tick) < 0) {
        if ((i32)gsyscall<sys::sceRtcGetCurrentClock>(ctx, clock, 0u) < 0 ||
            (i32)gsyscall<sys::sceRtcGetTick>(ctx, clock, tick) < 0)
            return void(ctx.v0() = 0);
    }
    const u64 us = net_u64_at(tick);
    ctx.v0() = (u32)(us / 1000u);
}

GUEST_FUNCTION_DIRECT(net_clock_nop) {}

// a0 = socket; v0 = 1 when something waits to be read on it.
GUEST_FUNCTION_DIRECT(net_socket_readable) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    const i32 n = (i32)gcall<entry::net_select_poll>(ctx, ctx.a0(), frame.at(0), 0u, 0u);
    ctx.v0() = n == 1 ? rd32(frame.at(0)) : 0u;
}

// a0 = seed (0 becomes 1).
GUEST_FUNCTION_DIRECT(net_rand_set_seed) { entry::net_rand_seed.set(ctx.a0() != 0 ? ctx.a0() & 0x7FFFFFFFu : 1u); }

// a0 = low, a1 = high; v0 = low + (next value mod (high - low)); an empty range returns low and
// leaves the generator alone.
GUEST_FUNCTION_DIRECT(net_rand_range) {
    const u32 low = ctx.a0(), range = ctx.a1() - ctx.a0();
    if (range == 0) return void(ctx.v0() = low);
    const u32 v = net_park_miller_step(entry::net_rand_seed.get());
    entry::net_rand_seed.set(v);
    ctx.v0() = low + v % range;
}

void net_secure_random(u8* out, u32 n) {
    // guard: host
    if (n != 0 && !host_secure_random(out, n)) runtime_fatal("net: the host's secure random generator failed");
}

u32 net_secure_below(u32 limit) {
    // Bytes at or above the largest multiple of the limit are drawn again, so no value is favoured.
    const u32 top = 256u - 256u % limit;
    for (;;) {
        u8 b = 0;
        net_secure_random(&b, 1);
        if (b < top) return b % limit;
    }
}

u32 net_secure_word() {
    u8 b[4];
    net_secure_random(b, sizeof b);
    return (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24;
}

void net_secure_nonzero(u8* out, u32 n) {
    for (u32 i = 0; i < n; ++i) out[i] = (u8)(net_secure_below(255u) + 1u);
}

// a0 = buffer, a1 = count: bytes 1 to 255. They pad secrets on the wire, so they come from the
// host's secure generator; the library's generator is left as it was.
GUEST_FUNCTION_DIRECT(net_rand_fill_nonzero) {
    const u32 buf = ctx.a0();
    const i32 count = (i32)ctx.a1();
    const u32 n = count > 0 ? guest_clip_len(buf, (u32)count) : 0u;  // never past the memory block
    std::vector<u8> bytes(n);
    net_secure_nonzero(bytes.data(), n);
    if (n != 0) guest_write_bytes(buf, bytes.data(), n);
}
