// SHA-256 (FIPS 180-4) on host bytes, for the certificate check: signatures of today's
// certificates are made over this digest. Nothing of it lives in guest memory.
#include <cstring>
#include "game/netlib/crypto.h"

namespace {
// Hashes a complete message in one call, keeping no state between calls. net_sha256 sets up eight
// chaining words on its stack, and compress folds each full 64-byte block into them in message
// order. A padded tail then goes through the same path, and the words are written out most
// significant byte first.
constexpr u32 kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
    0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
    0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
    0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1 to 31, since 0 would shift by 32, which is undefined.
constexpr u32 rotr(u32 x, u32 n) { return x >> n | x << (32 - n); }

void compress(u32 h[8], const u8* block) {
    u32 w[64];
    for (u32 i = 0; i < 16; ++i)
        w[i] = (u32)block[4 * i] << 24 | (u32)block[4 * i + 1] << 16 | (u32)block[4 * i + 2] << 8 | block[4 * i + 3];
    // Each word depends on earlier ones, so the order is fixed: w[16] mixes w[0], w[1], w[9] and
    // w[14].
    for (u32 i = 16; i < 64; ++i) {
        const u32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const u32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (u32 i = 0; i < 64; ++i) {
        const u32 t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const u32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // k is the eighth working word here. The shift runs from the end so each word takes its
        // neighbour's old value; e must read d before d is overwritten.
        k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}
}  // namespace

void net_sha256(const u8* data, size_t n, u8 out[32]) {
    u32 h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    size_t at = 0;
    for (; n - at >= 64; at += 64) compress(h, data + at);
    // The last bytes, the 1 bit, zeros and the length in bits fill one or two more blocks.
    u8 tail[128] = {};
    const size_t rest = n - at;
    // An empty message may come with a null pointer, which memcpy must not be given.
    if (rest != 0) std::memcpy(tail, data + at, rest);
    tail[rest] = 0x80;
    // With rest 55, 55 + 1 + 8 fills exactly 64 bytes; 56 would need 65, hence a second block.
    const size_t blocks = rest < 56 ? 1 : 2;
    const u64 bits = (u64)n * 8u;
    // Filled backwards from the block's last byte, giving big-endian order: n = 3 puts 24 in
    // tail[63].
    for (u32 k = 0; k < 8; ++k) tail[64 * blocks - 1 - k] = (u8)(bits >> (8 * k));
    for (size_t b = 0; b < blocks; ++b) compress(h, tail + 64 * b);
    for (u32 i = 0; i < 8; ++i)
        for (u32 k = 0; k < 4; ++k) out[4 * i + k] = (u8)(h[i] >> (24 - 8 * k));
}
