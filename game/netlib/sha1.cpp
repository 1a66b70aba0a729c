// SHA-1 (FIPS 180-1, with the RFC 3174 calling conventions) and the RC4 stream cipher, both on
// caller-owned records in guest memory.
#include "game/netlib/crypto.h"
#include "game/netlib/netlib.h"

namespace {
using namespace net_sha1_context;

constexpr u32 rotl(u32 v, u32 n) { return (v << n) | (v >> (32u - n)); }

// Feeds one message byte; returns false once the message length overflows 64 bits.
void sha1_put_byte(CpuContext& ctx, u32 c, u8 b) {
    const i16 index = get(c, block_index);
    wr8(c + block + (u32)index, b);
    set(c, block_index, (i16)(index + 1));
    const u32 low = get(c, bits_low) + 8u;
    set(c, bits_low, low);
    if (low == 0) {
        const u32 high = get(c, bits_high) + 1u;
        set(c, bits_high, high);
        if (high == 0) set(c, corrupted, 1);
    }
    if (index + 1 == 64) gcall<entry::net_sha1_block>(ctx, c);
}
}  // namespace

// a0 = context: the starting chaining words; 1 for a null context, else 0.
GUEST_FUNCTION_DIRECT(net_sha1_init) {
    const u32 c = ctx.a0();
    if (c == 0) {
        ctx.v0() = 1;
        return;
    }
    constexpr u32 kStart[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    for (u32 k = 0; k < 5; ++k) wr32(c + hash + 4 * k, kStart[k]);
    set(c, bits_low, 0u);
    set(c, bits_high, 0u);
    set(c, block_index, (i16)0);
    set(c, computed, 0);
    set(c, corrupted, 0);
    ctx.v0() = 0;
}

// a0 = context: compresses the full 64-byte block into the chaining words and empties it.
GUEST_FUNCTION_DIRECT(net_sha1_block) {
    const u32 c = ctx.a0();
    u32 w[80];
    for (u32 t = 0; t < 16; ++t) {
        const u32 p = c + block + 4 * t;
        w[t] = net_be32_at(p);
    }
    for (u32 t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    u32 h[5];
    for (u32 k = 0; k < 5; ++k) h[k] = rd32(c + hash + 4 * k);
    u32 a = h[0], b = h[1], cc = h[2], d = h[3], e = h[4];
    for (u32 t = 0; t < 80; ++t) {
        u32 f, k;
        if (t < 20) f = (b & cc) | (~b & d), k = 0x5A827999u;
        else if (t < 40) f = b ^ cc ^ d, k = 0x6ED9EBA1u;
        else if (t < 60) f = (b & cc) | (b & d) | (cc & d), k = 0x8F1BBCDCu;
        else f = b ^ cc ^ d, k = 0xCA62C1D6u;
        const u32 temp = rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = cc;
        cc = rotl(b, 30);
        b = a;
        a = temp;
    }
    wr32(c + hash, h[0] + a);
    wr32(c + hash + 4, h[1] + b);
    wr32(c + hash + 8, h[2] + cc);
    wr32(c + hash + 12, h[3] + d);
    wr32(c + hash + 16, h[4] + e);
    set(c, block_index, (i16)0);
}

// a0 = context, a1 = data, a2 = length: result code.
GUEST_FUNCTION_DIRECT(net_sha1_input) {
    const u32 c = ctx.a0(), data = ctx.a1();
    u32 length = ctx.a2();
    if (length == 0) {
        ctx.v0() = 0;
        return;
    }
    if (c == 0 || data == 0) {
        ctx.v0() = 1;
        return;
    }
    if (get(c, computed) != 0) {
        set(c, corrupted, 3);
        ctx.v0() = 3;
        return;
    }
    if (get(c, corrupted) != 0) {
        ctx.v0() = (u32)get(c, corrupted);
        return;
    }
    length = guest_clip_len(data, length);
    for (u32 k = 0; k < length && get(c, corrupted) == 0; ++k) sha1_put_byte(ctx, c, rd8(data + k));
    ctx.v0() = 0;
}

// a0 = context: the end marker, zero fill and the 64-bit message length, then the last block(s).
GUEST_FUNCTION_DIRECT(net_sha1_pad) {
    const u32 c = ctx.a0();
    const i16 index = get(c, block_index);
    wr8(c + block + (u32)index, 0x80);
    if (index > 55) {
        for (u32 k = (u32)index + 1; k < 64; ++k) wr8(c + block + k, 0);
        gcall<entry::net_sha1_block>(ctx, c);
        for (u32 k = 0; k < 56; ++k) wr8(c + block + k, 0);
    } else {
        for (u32 k = (u32)index + 1; k < 56; ++k) wr8(c + block + k, 0);
    }
    const u32 high = get(c, bits_high), low = get(c, bits_low);
    for (u32 k = 0; k < 4; ++k) {
        wr8(c + block + 56 + k, (u8)(high >> (24 - 8 * k)));
        wr8(c + block + 60 + k, (u8)(low >> (24 - 8 * k)));
    }
    gcall<entry::net_sha1_block>(ctx, c);
}

// a0 = context, a1 = 20-byte digest: result code; asking again gives the same digest.
GUEST_FUNCTION_DIRECT(net_sha1_result) {
    const u32 c = ctx.a0(), digest = ctx.a1();
    if (c == 0 || digest == 0) {
        ctx.v0() = 1;
        return;
    }
    if (get(c, corrupted) != 0) {
        ctx.v0() = (u32)get(c, corrupted);
        return;
    }
    if (get(c, computed) == 0) {
        gcall<entry::net_sha1_pad>(ctx, c);
        for (u32 k = 0; k < 64; ++k) wr8(c + block + k, 0);
        set(c, bits_low, 0u);
        set(c, bits_high, 0u);
        set(c, computed, 1);
    }
    for (u32 k = 0; k < 20; ++k) wr8(digest + k, (u8)(rd32(c + hash + 4 * (k / 4)) >> (8 * (3 - k % 4))));
    ctx.v0() = 0;
}

// a0, a1 = two byte addresses: exchanges their bytes.
GUEST_FUNCTION_DIRECT(net_swap_bytes) {
    const u32 p = ctx.a0(), q = ctx.a1();
    const u8 t = rd8(p);
    wr8(p, rd8(q));
    wr8(q, t);
}

// a0 = state, a1 = key, a2 = key length: the key schedule; a null or empty key leaves the state.
GUEST_FUNCTION_DIRECT(net_rc4_init) {
    const u32 s = ctx.a0(), key = ctx.a1();
    const i32 length = (i32)ctx.a2();
    if (key == 0 || length == 0) return;
    // A negative length is no key either; the key is read within guest memory.
    const u32 n = length > 0 ? guest_clip_len(key, (u32)length) : 0u;
    if (n == 0) return;
    set(s, net_rc4_state::i, (u8)0);
    set(s, net_rc4_state::j, (u8)0);
    const u32 perm = s + net_rc4_state::perm;
    for (u32 k = 0; k < 256; ++k) wr8(perm + k, (u8)k);
    u32 j = 0, index = 0;
    for (u32 k = 0; k < 256; ++k) {
        j = (j + rd8(perm + k) + rd8(key + index)) & 0xFFu;
        gcall<entry::net_swap_bytes>(ctx, perm + k, perm + j);
        index = (index + 1) % n;
    }
}

// a0 = state, a1 = input, a2 = output, a3 = length: XORs the key stream over the bytes (the
// input may be the output).
GUEST_FUNCTION_DIRECT(net_rc4_crypt) {
    const u32 s = ctx.a0(), in = ctx.a1(), out = ctx.a2();
    const i32 length = (i32)ctx.a3();
    if (length <= 0) return;
    const u32 n = guest_clip_len(out, guest_clip_len(in, (u32)length));
    const u32 perm = s + net_rc4_state::perm;
    u32 i = get(s, net_rc4_state::i), j = get(s, net_rc4_state::j);
    for (u32 k = 0; k < n; ++k) {
        i = (i + 1) & 0xFFu;
        const u8 si = rd8(perm + i);
        j = (j + si) & 0xFFu;
        const u8 sj = rd8(perm + j);
        wr8(perm + i, sj);
        wr8(perm + j, si);
        wr8(out + k, rd8(in + k) ^ rd8(perm + ((si + sj) & 0xFFu)));
    }
    set(s, net_rc4_state::i, (u8)i);
    set(s, net_rc4_state::j, (u8)j);
}
