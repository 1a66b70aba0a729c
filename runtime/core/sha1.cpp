/*
 * Hashes a whole buffer in one call: full 64-byte blocks are folded into five chaining words
 * straight from the input, then the remainder is padded in a local buffer and folded the same way.
 */
#include "runtime/core/sha1.h"
#include <cstring>

namespace {
// n must stay within 1 to 31; 0 would shift right by 32, which is undefined for a u32.
inline u32 rol(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

void block(u32 h[5], const u8* p) {
    u32 w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (u32)p[4 * i] << 24 | (u32)p[4 * i + 1] << 16 | (u32)p[4 * i + 2] << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        u32 f, k;
        if (i < 20) { f = (b & c) | (~b & d); k = 0x5A827999u; }
        else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1u; }
        else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDCu; }
        else { f = b ^ c ^ d; k = 0xCA62C1D6u; }
        u32 t = rol(a, 5) + f + e + k + w[i];
        e = d; d = c; c = rol(b, 30); b = a; a = t;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
}
}  // namespace

void sha1_digest(const void* data, std::size_t length, u8 out[20]) {
    u32 h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const u8* p = static_cast<const u8*>(data);
    std::size_t n = length;
    while (n >= 64) {
        block(h, p);
        p += 64;
        n -= 64;
    }
    u8 tail[128] = {};
    std::memcpy(tail, p, n);
    tail[n] = 0x80;
    // The 0x80 byte and the 8-byte length must follow the n leftover bytes: n = 55 fills 64
    // exactly, n = 56 needs a second block.
    std::size_t tl = (n < 56) ? 64 : 128;
    u64 bits = (u64)length * 8;
    // Big-endian bit count: a 3-byte input puts 24 in tail[63].
    for (int i = 0; i < 8; ++i) tail[tl - 1 - i] = (u8)(bits >> (8 * i));
    block(h, tail);
    if (tl == 128) block(h, tail + 64);
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = (u8)(h[i] >> 24);
        out[4 * i + 1] = (u8)(h[i] >> 16);
        out[4 * i + 2] = (u8)(h[i] >> 8);
        out[4 * i + 3] = (u8)h[i];
    }
}
