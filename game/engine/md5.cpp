// MD5 message digests (RFC 1321) over guest memory, with the context record in guest memory:
// four state words, the bit count in two words and the buffered bytes of an incomplete block.
#include "game/engine/md5.h"
#include "game/engine/streams.h"

namespace md5ctx {
constexpr Field<u32, 0> a;
constexpr Field<u32, 4> b;
constexpr Field<u32, 8> c;
constexpr Field<u32, 12> d;
constexpr Field<u32, 16> bits_low;
constexpr Field<u32, 20> bits_high;
constexpr u32 state = 0;
constexpr u32 buffer = 24;
constexpr u32 size = 88;
static_assert(fields_fit(size, a, b, c, d, bits_low, bits_high));
}  // namespace md5ctx

namespace {
constexpr u32 INIT[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
constexpr u32 K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr u32 SHIFT[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

u32 rotl(u32 x, u32 c) { return (x << c) | (x >> (32 - c)); }

// One 64-byte block at guest `block` folded into the four state words at guest `st`.
void transform(u32 st, u32 block) {
    u32 x[16];
    for (u32 i = 0; i < 16; ++i) x[i] = rd32(block + 4 * i);
    u32 a = get(st, md5ctx::a), b = get(st, md5ctx::b), c = get(st, md5ctx::c), d = get(st, md5ctx::d);
    for (u32 i = 0; i < 64; ++i) {
        const u32 round = i / 16;
        u32 f, g;
        switch (round) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        const u32 t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + K[i] + x[g], SHIFT[round][i % 4]);
        a = t;
    }
    set(st, md5ctx::a, get(st, md5ctx::a) + a);
    set(st, md5ctx::b, get(st, md5ctx::b) + b);
    set(st, md5ctx::c, get(st, md5ctx::c) + c);
    set(st, md5ctx::d, get(st, md5ctx::d) + d);
}

}  // namespace

void md5_absorb(u32 m, u32 data, u32 len) {
    using namespace md5ctx;
    u32 index = (get(m, bits_low) >> 3) & 0x3F;
    const u32 low = get(m, bits_low) + (len << 3);
    set(m, bits_high, get(m, bits_high) + (len >> 29) + (low < get(m, bits_low) ? 1u : 0u));
    set(m, bits_low, low);
    const u32 part = 64 - index;
    u32 i = 0;
    if (len >= part) {
        for (u32 k = 0; k < part; ++k) wr8(m + buffer + index + k, rd8(data + k));
        transform(m + state, m + buffer);
        for (i = part; i + 63 < len; i += 64) transform(m + state, data + i);
        index = 0;
    }
    for (u32 k = 0; i + k < len; ++k) wr8(m + buffer + index + k, rd8(data + i + k));
}

void md5_state_start(u32 m) {
    for (u32 i = 0; i < 4; ++i) wr32(m + md5ctx::state + 4 * i, INIT[i]);
    set(m, md5ctx::bits_low, 0u);
    set(m, md5ctx::bits_high, 0u);
}

GUEST_FUNCTION(md5_init, 0x0884844C) { md5_state_start(ctx.a0()); }

// a0 context, a1 data, a2 length in bytes (kept inside guest memory).
GUEST_FUNCTION(md5_update, 0x08848488) {
    const u32 data = ctx.a1();
    md5_absorb(ctx.a0(), data, guest_clip_len(data, ctx.a2()));
}

// a0 context, a1 digest (16 bytes); the context is zeroed afterwards.
GUEST_FUNCTION(md5_final, 0x08848594) {
    const u32 m = ctx.a0(), digest = ctx.a1();
    GuestFrame frame(ctx, 8);
    guest_fill(frame.at(0), 0, 8);
    gcall<entry::md5_encode>(ctx, 0u, frame.at(0), m + 16, 8u);
    const u32 index = (get(m, md5ctx::bits_low) >> 3) & 0x3F;
    const u32 pad = index < 56 ? 56 - index : 120 - index;
    md5_absorb(m, entry::md5_padding, pad);
    md5_absorb(m, frame.at(0), 8);
    gcall<entry::md5_encode>(ctx, 0u, digest, m + md5ctx::state, 16u);
    guest_fill(m, 0, md5ctx::size);
}

// a1 state, a2 block (a0 unused).
GUEST_FUNCTION(md5_transform, 0x08848638) { transform(ctx.a1(), ctx.a2()); }

// a1 output bytes, a2 input words, a3 length: words to little-endian bytes (a0 unused).
GUEST_FUNCTION(md5_encode, 0x0884917C) {
    const u32 out = ctx.a1(), in = ctx.a2(), len = ctx.a3();
    for (u32 i = 0; i + 3 < len; i += 4) wr32(out + i, rd32(in + i));
}

// a1 output words, a2 input bytes, a3 length (a0 unused).
GUEST_FUNCTION(md5_decode, 0x088491C8) {
    const u32 out = ctx.a1(), in = ctx.a2(), len = ctx.a3();
    for (u32 i = 0; i + 3 < len; i += 4) wr32(out + i, rd32(in + i));
}

// a0 data, a1 length, a2 digest: a one-shot digest with a context on the guest stack.
GUEST_FUNCTION(md5_buffer, 0x08849220) {
    const u32 data = ctx.a0(), len = ctx.a1(), digest = ctx.a2();
    GuestFrame frame(ctx, md5ctx::size);
    guest_fill(frame.at(0), 0, md5ctx::size);
    gcall<entry::md5_init>(ctx, frame.at(0));
    gcall<entry::md5_update>(ctx, frame.at(0), data, len);
    gcall<entry::md5_final>(ctx, frame.at(0), digest);
}

// a0, a1 two digests: v0 = 1 for identical digests, else 0.
GUEST_FUNCTION(md5_digest_equal, 0x08849284) {
    const u32 a = ctx.a0(), b = ctx.a1();
    u32 same = 1;
    for (u32 i = 0; i < 16; ++i)
        if (rd8(a + i) != rd8(b + i)) same = 0;
    ctx.v0() = same;
}
