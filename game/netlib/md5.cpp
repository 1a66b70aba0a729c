// The library's MD5 (RFC 1321) over guest memory, and the 32-character text of a digest.
#include "game/netlib/containers.h"
#include "game/libc/libc.h"

namespace {
using namespace net_md5_context;

constexpr u32 F(u32 x, u32 y, u32 z) { return (x & y) | (~x & z); }
constexpr u32 G(u32 x, u32 y, u32 z) { return (x & z) | (y & ~z); }
constexpr u32 H(u32 x, u32 y, u32 z) { return x ^ y ^ z; }
constexpr u32 I(u32 x, u32 y, u32 z) { return y ^ (x | ~z); }
constexpr u32 rotl(u32 v, u32 n) { return (v << n) | (v >> (32u - n)); }

// Per-round shift amounts and the sine-derived additive constants of the algorithm.
constexpr u32 kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr u32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Little-endian word at a guest address (the guest's own byte order).
u32 le32(u32 at) { return (u32)rd8(at) | (u32)rd8(at + 1) << 8 | (u32)rd8(at + 2) << 16 | (u32)rd8(at + 3) << 24; }
void put_le32(u32 at, u32 v) {
    for (u32 k = 0; k < 4; ++k) wr8(at + k, (u8)(v >> (8 * k)));
}

// One 64-byte block into the chaining words of the context.
void transform(u32 md5, u32 block) {
    u32 x[16];
    for (u32 i = 0; i < 16; ++i) x[i] = le32(block + 4 * i);
    u32 s[4];
    for (u32 i = 0; i < 4; ++i) s[i] = rd32(md5 + state + 4 * i);
    u32 a = s[0], b = s[1], c = s[2], d = s[3];
    for (u32 i = 0; i < 64; ++i) {
        const u32 round = i / 16;
        u32 f, k;
        switch (round) {
            case 0: f = F(b, c, d), k = i; break;
            case 1: f = G(b, c, d), k = (5 * i + 1) % 16; break;
            case 2: f = H(b, c, d), k = (3 * i + 5) % 16; break;
            default: f = I(b, c, d), k = (7 * i) % 16; break;
        }
        const u32 t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = t;
    }
    wr32(md5 + state, s[0] + a);
    wr32(md5 + state + 4, s[1] + b);
    wr32(md5 + state + 8, s[2] + c);
    wr32(md5 + state + 12, s[3] + d);
}
}  // namespace

// a0 = context: the starting chaining words, no bits counted.
GUEST_FUNCTION_DIRECT(net_md5_init) {
    const u32 md5 = ctx.a0();
    constexpr u32 kStart[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    for (u32 i = 0; i < 4; ++i) wr32(md5 + state + 4 * i, kStart[i]);
    set(md5, bits_low, 0u);
    set(md5, bits_high, 0u);
}

// a0 = context, a1 = data, a2 = length in bytes: whole blocks are hashed, the rest waits.
GUEST_FUNCTION_DIRECT(net_md5_update) {
    const u32 md5 = ctx.a0(), input = ctx.a1();
    const u32 length = guest_clip_len(input, ctx.a2());
    const u32 index = (get(md5, bits_low) >> 3) & 0x3Fu;
    const u32 low = get(md5, bits_low) + (length << 3);
    set(md5, bits_high, get(md5, bits_high) + (low < (length << 3) ? 1u : 0u) + (length >> 29));
    set(md5, bits_low, low);
    const u32 room = 64u - index;
    u32 i = 0;
    if (length >= room) {
        libc::memcpy(md5 + buffer + index, input, room);
        transform(md5, md5 + buffer);
        for (i = room; i + 63u < length; i += 64u) transform(md5, input + i);
        libc::memcpy(md5 + buffer, input + i, length - i);
    } else {
        libc::memcpy(md5 + buffer + index, input, length);
    }
}

// a0 = digest (16 bytes), a1 = context: pads, appends the bit count, writes the digest and
// clears the whole context.
GUEST_FUNCTION_DIRECT(net_md5_final) {
    const u32 digest = ctx.a0(), md5 = ctx.a1();
    GuestFrame frame(ctx, 8);
    put_le32(frame.at(0), get(md5, bits_low));
    put_le32(frame.at(4), get(md5, bits_high));
    const u32 index = (get(md5, bits_low) >> 3) & 0x3Fu;
    const u32 pad = index < 56u ? 56u - index : 120u - index;
    gcall<entry::net_md5_update>(ctx, md5, entry::net_md5_tables + net_md5_tables::padding, pad);
    gcall<entry::net_md5_update>(ctx, md5, frame.at(0), 8u);
    for (u32 i = 0; i < 4; ++i) put_le32(digest + 4 * i, rd32(md5 + state + 4 * i));
    libc::memset(md5, 0, size);
}

// a0 = digest (16 bytes), a1 = output (33 bytes): two digits per byte, high nibble first.
GUEST_FUNCTION_DIRECT(net_md5_hex) {
    const u32 digest = ctx.a0(), out = ctx.a1();
    const u32 digits = entry::net_md5_tables + net_md5_tables::digits;
    for (u32 i = 0; i < 16; ++i) {
        const u8 b = rd8(digest + i);
        wr8(out + 2 * i, rd8(digits + (b >> 4)));
        wr8(out + 2 * i + 1, rd8(digits + (b & 0x0F)));
    }
    wr8(out + 32, 0);
}

// a0 = data, a1 = length, a2 = output (33 bytes): the digest of the data as text.
GUEST_FUNCTION_DIRECT(net_md5_buffer_hex) {
    const u32 input = ctx.a0(), length = ctx.a1(), out = ctx.a2();
    GuestFrame frame(ctx, size + 16);
    const u32 md5 = frame.at(0), digest = frame.at(size);
    gcall<entry::net_md5_init>(ctx, md5);
    gcall<entry::net_md5_update>(ctx, md5, input, length);
    gcall<entry::net_md5_final>(ctx, digest, md5);
    gcall<entry::net_md5_hex>(ctx, digest, out);
}
