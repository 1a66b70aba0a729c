// Modular exponentiation on host words for the certificate check. The image's number record
// holds 64 words and its exponentiation needs one of them spare, so keys above 2016 bits do not
// fit it; the check keeps its numbers here instead, up to 4096-bit moduli.
#include "game/netlib/crypto.h"

namespace {
using Words = std::vector<u32>;

// Big-endian bytes as k little-endian words (the bytes must fit).
Words to_words(const std::vector<u8>& b, size_t k) {
    Words w(k, 0);
    for (size_t i = 0; i < b.size(); ++i) w[i / 4] |= (u32)b[b.size() - 1 - i] << (8 * (i % 4));
    return w;
}

// a >= b over the same number of words.
bool not_below(const Words& a, const Words& b) {
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}

void subtract(Words& a, const Words& b) {
    u64 borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const u64 d = (u64)a[i] - b[i] - borrow;
        a[i] = (u32)d;
        borrow = d >> 63;
    }
}

// a x b x 2^(-32k) mod n (Montgomery product, operand-scanning), with n0 = -n^-1 mod 2^32.
Words mont_mul(const Words& a, const Words& b, const Words& n, u32 n0) {
    const size_t k = n.size();
    Words t(k + 2, 0);
    for (size_t i = 0; i < k; ++i) {
        u64 carry = 0;
        for (size_t j = 0; j < k; ++j) {
            const u64 cur = (u64)a[j] * b[i] + t[j] + carry;
            t[j] = (u32)cur;
            carry = cur >> 32;
        }
        u64 top = (u64)t[k] + carry;
        t[k] = (u32)top;
        t[k + 1] = (u32)(top >> 32);
        const u32 m = t[0] * n0;
        carry = ((u64)m * n[0] + t[0]) >> 32;
        for (size_t j = 1; j < k; ++j) {
            const u64 cur = (u64)m * n[j] + t[j] + carry;
            t[j - 1] = (u32)cur;
            carry = cur >> 32;
        }
        top = (u64)t[k] + carry;
        t[k - 1] = (u32)top;
        t[k] = t[k + 1] + (u32)(top >> 32);
    }
    Words r(t.begin(), t.begin() + (ptrdiff_t)k);
    if (t[k] != 0 || not_below(r, n)) subtract(r, n);
    return r;
}
}  // namespace

std::vector<u8> net_host_modexp(const std::vector<u8>& base, const std::vector<u8>& exponent,
                                const std::vector<u8>& modulus) {
    size_t lead = 0;
    while (lead < modulus.size() && modulus[lead] == 0) ++lead;
    const size_t bytes = modulus.size() - lead;
    if (bytes == 0 || bytes > kHostModulusMaxBytes || (modulus.back() & 1) == 0 || base.size() > modulus.size() ||
        exponent.size() > kHostModulusMaxBytes)
        return {};
    const size_t k = (bytes + 3) / 4;
    const Words n = to_words(std::vector<u8>(modulus.begin() + (ptrdiff_t)lead, modulus.end()), k);
    Words x = to_words(std::vector<u8>(base.begin() + (ptrdiff_t)(base.size() - std::min(base.size(), 4 * k)), base.end()), k);
    for (size_t i = 0; i + 4 * k < base.size(); ++i)
        if (base[i] != 0) return {};
    if (not_below(x, n)) return {};
    u32 inv = 1;  // n^-1 mod 2^32 by Newton's steps (n is odd)
    for (int i = 0; i < 5; ++i) inv *= 2u - n[0] * inv;
    const u32 n0 = 0u - inv;
    // R^2 mod n (R = 2^(32k)): 2^(33k) mod n, by doubling from the highest power of two below n,
    // is 2^k in Montgomery form, and five Montgomery squarings raise it to 2^(32k) = R.
    size_t bits = 32 * (k - 1);
    for (u32 top = n[k - 1]; top != 0; top >>= 1) ++bits;
    Words r2(k + 1, 0), nn(n);
    nn.push_back(0);
    r2[(bits - 1) / 32] = 1u << ((bits - 1) % 32);
    for (size_t i = bits - 1; i < 33 * k; ++i) {
        u32 carry = 0;
        for (u32& w : r2) {
            const u32 next = w >> 31;
            w = w << 1 | carry;
            carry = next;
        }
        if (not_below(r2, nn)) subtract(r2, nn);
    }
    r2.pop_back();
    for (int i = 0; i < 5; ++i) r2 = mont_mul(r2, r2, n, n0);
    Words one(k, 0);
    one[0] = 1;
    const Words xm = mont_mul(x, r2, n, n0);
    Words acc = mont_mul(one, r2, n, n0);
    bool started = false;
    for (const u8 e : exponent)
        for (int bit = 7; bit >= 0; --bit) {
            if (started) acc = mont_mul(acc, acc, n, n0);
            if (((e >> bit) & 1) != 0) {
                acc = mont_mul(acc, xm, n, n0);
                started = true;
            }
        }
    acc = mont_mul(acc, one, n, n0);
    std::vector<u8> out(modulus.size(), 0);
    for (size_t i = 0; i < bytes; ++i) out[modulus.size() - 1 - i] = (u8)(acc[i / 4] >> (8 * (i % 4)));
    return out;
}
