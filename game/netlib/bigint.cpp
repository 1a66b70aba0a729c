// Unsigned multi-precision integers on guest word arrays (least significant word first) and the
// RSA public-key encryption built on them: Montgomery products, modular squaring and
// exponentiation, and the PKCS #1 v1.5 type 2 block. Nothing allocates: every area that a callee
// is handed lives on the guest frame.
#include "game/netlib/crypto.h"
#include "game/netlib/netlib.h"

namespace {
namespace bi = big_int;

// The largest word array any operation here works on (the division's work area).
constexpr u32 kAreaWords = 128;

u32 word_at(u32 words, u32 i) { return rd32(words + 4 * i); }
void put_word(u32 words, u32 i, u32 v) { wr32(words + 4 * i, v); }

// The count of a word array with its leading zero words dropped.
u32 trimmed(u32 words, u32 count) {
    while (count > 0 && word_at(words, count - 1) == 0) --count;
    return count;
}

void set_zero(u32 rec) {
    set(rec, bi::count, 0u);
    put_word(rec + bi::words, 0, 0);
}

void copy_record(u32 to, u32 from) {
    for (u32 k = 0; k < bi::size; k += 4) wr32(to + k, rd32(from + k));
}

// A record's count, with a count beyond its 64 words read as that many (only our own code fills
// these records; the bound keeps a damaged one inside its record).
u32 record_count(u32 rec) {
    const u32 n = get(rec, bi::count);
    return n > bi::max_words ? bi::max_words : n;
}

// Reverses the bytes of count words in place.
void reverse_bytes(u32 words, u32 count) {
    if (count == 0) return;
    u32 lo = words, hi = words + 4 * count - 1;
    while (lo < hi) {
        const u8 t = rd8(lo);
        wr8(lo++, rd8(hi));
        wr8(hi--, t);
    }
}

i32 compare_words(u32 a, u32 ac, u32 b, u32 bc) {
    ac = trimmed(a, ac);
    bc = trimmed(b, bc);
    if (ac != bc) return ac < bc ? -1 : 1;
    for (u32 i = ac; i-- > 0;) {
        const u32 x = word_at(a, i), y = word_at(b, i);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
}  // namespace

// a0 = record, a1 = big-endian bytes, a2 = length: 1, or 0 for more than 256 bytes.
GUEST_FUNCTION_DIRECT(net_bigint_from_bytes) {
    const u32 out = ctx.a0(), bytes = ctx.a1(), n = ctx.a2();
    // A longer string would run past the record's 64 words.
    if (n > 4 * bi::max_words) {
        ctx.v0() = 0;
        return;
    }
    const u32 pad = (4 - n % 4) % 4;
    const u32 words = out + bi::words;
    put_word(words, 0, 0);
    for (u32 k = 0; k < n; ++k) wr8(words + pad + k, rd8(bytes + k));
    const u32 count = (n + 3) / 4;
    set(out, bi::count, count);
    reverse_bytes(words, count);
    ctx.v0() = 1;
}

// a0 = record, a1 = output: count x 4 big-endian bytes, leading zeros kept.
GUEST_FUNCTION_DIRECT(net_bigint_to_bytes) {
    const u32 in = ctx.a0(), out = ctx.a1();
    const u32 count = record_count(in);
    for (u32 i = 0; i < count; ++i) {
        const u32 w = word_at(in + bi::words, count - 1 - i);
        for (u32 k = 0; k < 4; ++k) wr8(out + 4 * i + k, (u8)(w >> (24 - 8 * k)));
    }
    ctx.v0() = 1;
}

// a0 = record: reverses the byte order of its used words.
GUEST_FUNCTION_DIRECT(net_bigint_swap_bytes) {
    const u32 rec = ctx.a0();
    reverse_bytes(rec + bi::words, record_count(rec));
    ctx.v0() = 1;
}

// a0 = record: drops its leading zero words.
GUEST_FUNCTION_DIRECT(net_bigint_trim) {
    const u32 rec = ctx.a0();
    set(rec, bi::count, trimmed(rec + bi::words, record_count(rec)));
    ctx.v0() = 1;
}

// a0/a1 = A words and count, a2/a3 = B: -1, 0 or 1 as A is below, equal to or above B.
GUEST_FUNCTION_DIRECT(net_bigint_compare) {
    ctx.v0() = (u32)compare_words(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}

// a0/a1 = A, a2/a3 = B, t0 = R words, t1 = R count out, t2 = R capacity: R = A + B; 0 when the
// sum does not fit. R may be either operand's array.
GUEST_FUNCTION_DIRECT(net_bigint_add) {
    const u32 a = ctx.a0(), ac = ctx.a1(), b = ctx.a2(), bc = ctx.a3();
    const u32 r = ctx.t0(), r_count = ctx.t1(), capacity = ctx.t2();
    ctx.v0() = 0;
    if (capacity < ac || capacity < bc) return;
    const bool a_longer = ac >= bc;
    const u32 longer = a_longer ? a : b, shorter = a_longer ? b : a;
    const u32 lc = a_longer ? ac : bc, sc = a_longer ? bc : ac;
    u64 carry = 0;
    u32 i = 0;
    for (; i < sc; ++i) {
        const u64 sum = (u64)word_at(longer, i) + word_at(shorter, i) + carry;
        put_word(r, i, (u32)sum);
        carry = sum >> 32;
    }
    for (; i < lc && carry != 0; ++i) {
        const u64 sum = (u64)word_at(longer, i) + carry;
        put_word(r, i, (u32)sum);
        carry = sum >> 32;
    }
    if (r != longer)
        for (; i < lc; ++i) put_word(r, i, word_at(longer, i));
    u32 count = lc;
    if (carry != 0) {
        if (lc >= capacity) return;
        put_word(r, lc, 1);
        ++count;
    }
    wr32(r_count, count);
    ctx.v0() = 1;
}

// a0/a1 = S, a2/a3 = M, t0 = R words, t1 = R count out: R = M - S (count M's); 0 when S > M.
GUEST_FUNCTION_DIRECT(net_bigint_sub) {
    const u32 s = ctx.a0(), sc = ctx.a1(), m = ctx.a2(), mc = ctx.a3();
    const u32 r = ctx.t0(), r_count = ctx.t1();
    ctx.v0() = 0;
    const u32 common = sc < mc ? sc : mc;
    u32 borrow = 0;
    u32 i = 0;
    for (; i < common; ++i) {
        const u32 x = word_at(m, i), y = word_at(s, i);
        const u64 d = (u64)x - y - borrow;
        put_word(r, i, (u32)d);
        borrow = (d >> 63) != 0 ? 1u : 0u;
    }
    for (; i < mc; ++i) {
        const u64 d = (u64)word_at(m, i) - borrow;
        put_word(r, i, (u32)d);
        borrow = (d >> 63) != 0 ? 1u : 0u;
    }
    if (borrow != 0) return;
    for (u32 k = mc; k < sc; ++k)
        if (word_at(s, k) != 0) return;
    wr32(r_count, mc);
    ctx.v0() = 1;
}

// a0/a1 = A, a2/a3 = B, t0 = R words, t1 = R count out, t2 = R capacity: R = A x B (trimmed);
// 0 once the product outgrows the local 64-word area or the given capacity.
GUEST_FUNCTION_DIRECT(net_bigint_mul) {
    const u32 a = ctx.a0(), ac = ctx.a1(), b = ctx.a2(), bc = ctx.a3();
    const u32 r = ctx.t0(), r_count = ctx.t1(), capacity = ctx.t2();
    ctx.v0() = 0;
    wr32(r_count, 0);
    u32 product[bi::max_words] = {};
    u32 used = 0;
    const auto fits = [&](u32 index) { return index < capacity && index < bi::max_words; };
    for (u32 i = 0; i < bc; ++i) {
        const u32 bw = word_at(b, i);
        if (bw == 0) continue;
        for (u32 j = 0; j < ac; ++j) {
            const u64 p = (u64)word_at(a, j) * bw;
            u32 index = i + j;
            if (!fits(index)) return;
            u64 cur = (u64)product[index] + (u32)p;
            product[index] = (u32)cur;
            u64 carry = (cur >> 32) + (p >> 32);
            ++index;
            while (carry != 0) {
                if (!fits(index)) return;
                cur = (u64)product[index] + carry;
                product[index] = (u32)cur;
                carry = cur >> 32;
                ++index;
            }
            if (index > used) used = index;
        }
    }
    while (used > 0 && product[used - 1] == 0) --used;
    wr32(r_count, used);
    for (u32 k = 0; k < used; ++k) put_word(r, k, product[k]);
    ctx.v0() = 1;
}

// a0/a1 = window words and count, a2/a3 = divisor words and count, t0 = digit out: subtracts
// digit x divisor from the window, for the largest digit found by halving an estimate.
GUEST_FUNCTION_DIRECT(net_bigint_div_step) {
    const u32 w = ctx.a0(), f = ctx.a1(), d = ctx.a2(), dc = ctx.a3(), digit_out = ctx.t0();
    ctx.v0() = 0;
    if (f == 0 || dc == 0) return;
    const u32 top = word_at(d, dc - 1);
    if (top == 0) return;
    u64 dividend = word_at(w, f - 1);
    if (dc < f) dividend = dividend << 32 | (word_at(w, f - 2) & top);
    const u64 quotient = dividend / top;
    u32 estimate = quotient > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)quotient;
    GuestFrame frame(ctx, 8 + bi::size);
    const u32 est = frame.at(0), p_count = frame.at(4), p = frame.at(8);
    for (;;) {
        wr32(est, estimate);
        if (gcall<entry::net_bigint_mul>(ctx, d, dc, est, 1u, p, p_count, bi::max_words) == 0) return;
        if ((i32)gcall<entry::net_bigint_compare>(ctx, p, rd32(p_count), w, f) <= 0) break;
        estimate >>= 1;
    }
    if (gcall<entry::net_bigint_sub>(ctx, p, rd32(p_count), w, f, w, p_count) == 0) return;
    wr32(digit_out, estimate);
    ctx.v0() = 1;
}

// a0/a1 = N words and count, a2 = divisor, a3 = quotient or 0, t0 = remainder: N = Q x D + Rm.
// 0 for a zero divisor or an N too long for the work area.
GUEST_FUNCTION_DIRECT(net_bigint_divide) {
    const u32 n = ctx.a0(), q = ctx.a3(), rem = ctx.t0();
    const u32 dv = ctx.a2();
    u32 nc = ctx.a1();
    ctx.v0() = 0;
    // The work area holds 128 words; a quotient record holds 64.
    if (nc > kAreaWords || (q != 0 && nc > bi::max_words)) return;
    nc = trimmed(n, nc);
    const u32 d = dv + bi::words;
    const u32 dc = trimmed(d, record_count(dv));
    GuestFrame frame(ctx, 4 * kAreaWords + 8);
    const u32 work = frame.at(0), digit = frame.at(4 * kAreaWords);
    for (u32 k = 0; k < kAreaWords; ++k) put_word(work, k, k < nc ? word_at(n, k) : 0u);
    u32 quotient[kAreaWords] = {};
    u32 q_count = 0;
    if (nc == 0 || dc == 0) {
        if (q != 0) set_zero(q);
        set_zero(rem);
        ctx.v0() = dc != 0 ? 1u : 0u;
        return;
    }
    if ((i32)gcall<entry::net_bigint_compare>(ctx, work, nc, d, dc) < 0) {
        if (q != 0) set_zero(q);
        set(rem, bi::count, nc);
        for (u32 k = 0; k < nc; ++k) put_word(rem + bi::words, k, word_at(work, k));
        ctx.v0() = 1;
        return;
    }
    u32 b = nc - dc, f = dc;
    bool zero_remainder = false;
    LoopBound bound("net_bigint_divide", 1u << 20);
    for (;;) {
        bound.step();
        const u32 window = work + 4 * b;
        const i32 order = (i32)gcall<entry::net_bigint_compare>(ctx, window, f, d, dc);
        if (order < 0) {
            if (b == 0) break;
            --b;
            ++f;
        } else if (order == 0) {
            for (u32 k = 0; k < f; ++k) put_word(window, k, 0);
            ++quotient[b];
            if (q_count < b + f) q_count = b + f;
            if (b == 0) {
                zero_remainder = true;
                break;
            }
            --b;
            f = 1;
        } else {
            if (gcall<entry::net_bigint_div_step>(ctx, window, f, d, dc, digit) == 0) return;
            quotient[b] += rd32(digit);
            if (q_count < b + f) q_count = b + f;
            while (f >= 2 && word_at(window, f - 1) == 0) --f;
            while (f == 1 && b >= 2 && word_at(work, b) == 0) --b;
        }
    }
    if (zero_remainder || trimmed(work + 4 * b, f) == 0) {
        set_zero(rem);
    } else {
        if (f > bi::max_words) f = trimmed(work + 4 * b, f);  // the remainder is below D
        set(rem, bi::count, f);
        for (u32 k = 0; k < f; ++k) put_word(rem + bi::words, k, word_at(work + 4 * b, k));
    }
    if (q != 0) {
        if (q_count > bi::max_words) q_count = bi::max_words;
        set(q, bi::count, q_count);
        for (u32 k = 0; k < q_count; ++k) put_word(q + bi::words, k, quotient[k]);
    }
    ctx.v0() = 1;
}

// a0 = N, a1 = divisor, a2 = quotient or 0, a3 = remainder: the division on N's record.
GUEST_FUNCTION_DIRECT(net_bigint_divmod) {
    const u32 n = ctx.a0();
    ctx.v0() = gcall<entry::net_bigint_divide>(ctx, n + bi::words, record_count(n), ctx.a1(), ctx.a2(), ctx.a3());
}

// a0 = modulus, a1 = n' out: the Montgomery factor -N^-1 mod 2^32 from the lowest word (odd).
GUEST_FUNCTION_DIRECT(net_bigint_mont_factor) {
    const u64 w = word_at(ctx.a0() + bi::words, 0);
    u64 y = 1;
    for (u32 i = 2; i <= 32; ++i) {
        const u64 half = 1ull << (i - 1);
        if (((w * y) & ((half << 1) - 1)) > half) y += half;
    }
    wr32(ctx.a1(), (u32)(0x100000000ull - y));
    ctx.v0() = 1;
}

// a0 = A, a1 = B, a2 = N, a3 = n', t0 = out: A x B x R^-1 mod N with R = 2^(32k). Out may be A
// or B.
GUEST_FUNCTION_DIRECT(net_bigint_mont_mul) {
    const u32 a = ctx.a0(), b = ctx.a1(), nrec = ctx.a2(), n_prime = ctx.a3(), out = ctx.t0();
    const u32 n = nrec + bi::words;
    const u32 k = record_count(nrec);
    ctx.v0() = 0;
    // The reduced product and its carry word must stay inside the 128-word area.
    if (k == 0 || 2 * k + 1 > kAreaWords) return;
    GuestFrame frame(ctx, 4 * kAreaWords + 8);
    const u32 t = frame.at(0), t_count_at = frame.at(4 * kAreaWords);
    if (gcall<entry::net_bigint_mul>(ctx, a + bi::words, record_count(a), b + bi::words, record_count(b), t, t_count_at,
                                     kAreaWords) == 0)
        return;
    u32 t_count = rd32(t_count_at);
    u32 tw[kAreaWords + 1] = {};
    for (u32 i = 0; i < t_count; ++i) tw[i] = word_at(t, i);
    if (t_count < 2 * k) t_count = 2 * k;
    u32 nw[bi::max_words];
    for (u32 j = 0; j < k; ++j) nw[j] = word_at(n, j);
    for (u32 i = 0; i < k; ++i) {
        const u32 m = tw[i] * n_prime;
        u64 carry = 0;
        for (u32 j = 0; j < k; ++j) {
            const u64 cur = (u64)m * nw[j] + tw[i + j] + carry;
            tw[i + j] = (u32)cur;
            carry = cur >> 32;
        }
        for (u32 x = i + k; carry != 0; ++x) {
            if (x == t_count) ++t_count;  // a new top word
            const u64 cur = (u64)tw[x] + carry;
            tw[x] = (u32)cur;
            carry = cur >> 32;
        }
    }
    const u32 shifted_count = t_count - k;
    for (u32 i = 0; i < shifted_count; ++i) put_word(t, i, tw[k + i]);
    if ((i32)gcall<entry::net_bigint_compare>(ctx, t, shifted_count, n, k) < 0) {
        set_zero(out);
        set(out, bi::count, k);
        for (u32 i = 0; i < k; ++i) put_word(out + bi::words, i, i < shifted_count ? word_at(t, i) : 0u);
        ctx.v0() = 1;
        return;
    }
    if (gcall<entry::net_bigint_sub>(ctx, n, k, t, shifted_count, out + bi::words, out + 0) == 0) {
        set_zero(out);
        return;
    }
    ctx.v0() = 1;
}

// a0 = A, a1 = N, a2 = out: A x A mod N by cross products doubled plus the squares.
GUEST_FUNCTION_DIRECT(net_bigint_square_mod) {
    const u32 arec = ctx.a0(), nrec = ctx.a1(), out = ctx.a2();
    const u32 a = record_count(arec);
    u32 aw[bi::max_words];
    for (u32 i = 0; i < a; ++i) aw[i] = word_at(arec + bi::words, i);
    u32 x[kAreaWords] = {}, s[kAreaWords] = {};
    for (u32 i = 1; i < a; ++i) {
        u64 carry = 0;
        for (u32 j = 0; j < i; ++j) {
            const u64 cur = (u64)aw[i] * aw[j] + x[i + j] + carry;
            x[i + j] = (u32)cur;
            carry = cur >> 32;
        }
        x[2 * i] = (u32)carry;
    }
    for (u32 i = 2 * a; i-- > 0;) x[i] = x[i] << 1 | (i > 0 ? x[i - 1] >> 31 : 0u);
    for (u32 i = 0; i < a; ++i) {
        const u64 sq = (u64)aw[i] * aw[i];
        s[2 * i] = (u32)sq;
        s[2 * i + 1] = (u32)(sq >> 32);
    }
    GuestFrame frame(ctx, 8 * kAreaWords + 8);
    const u32 xs = frame.at(0), ss = frame.at(4 * kAreaWords), t_count = frame.at(8 * kAreaWords);
    for (u32 i = 0; i < 2 * a; ++i) {
        put_word(xs, i, x[i]);
        put_word(ss, i, s[i]);
    }
    if (gcall<entry::net_bigint_add>(ctx, ss, 2 * a, xs, 2 * a, ss, t_count, kAreaWords) == 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = gcall<entry::net_bigint_divide>(ctx, ss, rd32(t_count), nrec, 0u, out);
}

// a0 = base, a1 = exponent, a2 = modulus (odd), a3 = result (may be the base): base^exponent mod
// modulus by left-to-right square and multiply in Montgomery form.
GUEST_FUNCTION_DIRECT(net_bigint_modexp) {
    const u32 base_in = ctx.a0(), exp_in = ctx.a1(), mod_in = ctx.a2(), result = ctx.a3();
    GuestFrame frame(ctx, 7 * bi::size + 4);
    const u32 base = frame.at(0), exp = frame.at(bi::size), mod = frame.at(2 * bi::size), r = frame.at(3 * bi::size),
              r1 = frame.at(4 * bi::size), r2 = frame.at(5 * bi::size), bm = frame.at(6 * bi::size);
    const u32 n_prime = frame.at(7 * bi::size);
    copy_record(base, base_in);
    copy_record(exp, exp_in);
    copy_record(mod, mod_in);
    const u32 copies[3] = {base, exp, mod};
    for (const u32 rec : copies) set(rec, bi::count, trimmed(rec + bi::words, record_count(rec)));
    const u32 k = get(mod, bi::count);
    ctx.v0() = 0;
    if (k == 0) {
        set(result, bi::count, 0u);
        return;
    }
    if (k == 1 && word_at(mod + bi::words, 0) == 1) {
        set_zero(result);
        ctx.v0() = 1;
        return;
    }
    const u32 ec = get(exp, bi::count);
    if (ec == 0) {
        set(result, bi::count, 1u);
        put_word(result + bi::words, 0, 1);
        ctx.v0() = 1;
        return;
    }
    if ((word_at(mod + bi::words, 0) & 1u) == 0) {
        set_zero(result);
        return;
    }
    if ((i32)gcall<entry::net_bigint_compare>(ctx, base + bi::words, get(base, bi::count), mod + bi::words, k) >= 0 &&
        gcall<entry::net_bigint_divmod>(ctx, base, mod, 0u, base) == 0)
        return;
    if (trimmed(base + bi::words, record_count(base)) == 0) {
        set_zero(result);
        ctx.v0() = 1;
        return;
    }
    const u32 top = word_at(exp + bi::words, ec - 1);
    u32 bits = 32 * (ec - 1);
    for (u32 t = top; t != 0; t >>= 1) ++bits;
    if (k + 1 > bi::max_words) {
        ctx.v0() = 0;
        return;
    }
    for (u32 i = 0; i <= k; ++i) put_word(r + bi::words, i, i == k ? 1u : 0u);
    set(r, bi::count, k + 1);
    gcall<entry::net_bigint_mont_factor>(ctx, mod, n_prime);
    const u32 np = rd32(n_prime);
    if (gcall<entry::net_bigint_divmod>(ctx, r, mod, 0u, r1) == 0) return;
    if (gcall<entry::net_bigint_square_mod>(ctx, r1, mod, r2) == 0) return;
    if (gcall<entry::net_bigint_mont_mul>(ctx, base, r2, mod, np, bm) == 0) return;
    copy_record(result, r1);
    // Each product's result is checked: a failed one would leave a wrong number behind.
    for (u32 i = bits; i-- > 0;) {
        if (gcall<entry::net_bigint_mont_mul>(ctx, result, result, mod, np, result) == 0) return;
        if (((word_at(exp + bi::words, i / 32) >> (i % 32)) & 1u) != 0 &&
            gcall<entry::net_bigint_mont_mul>(ctx, result, bm, mod, np, result) == 0)
            return;
    }
    // The one to leave Montgomery form reuses R's record.
    set(r, bi::count, 1u);
    put_word(r + bi::words, 0, 1);
    if (gcall<entry::net_bigint_mont_mul>(ctx, result, r, mod, np, result) == 0) return;
    ctx.v0() = 1;
}

// a0 = key, a1 = message, a2 = length, a3 = output: the 128-byte type 2 block raised to the
// public exponent; 0, or -1 for a message of 118 bytes or more or a failed step.
GUEST_FUNCTION_DIRECT(net_rsa_encrypt) {
    const u32 key = ctx.a0(), message = ctx.a1(), length = ctx.a2(), out = ctx.a3();
    if (length >= 118) {
        ctx.v0() = (u32)-1;
        return;
    }
    GuestFrame frame(ctx, 128 + bi::size);
    const u32 block = frame.at(0), m = frame.at(128);
    wr8(block, 0);
    wr8(block + 1, 2);
    gcall<entry::net_rand_fill_nonzero>(ctx, block + 2, 125u - length);
    wr8(block + 127 - length, 0);
    for (u32 k = 0; k < length; ++k) wr8(block + 128 - length + k, rd8(message + k));
    const bool ok = gcall<entry::net_bigint_from_bytes>(ctx, m, block, 128u) != 0 &&
                    gcall<entry::net_bigint_modexp>(ctx, m, key + rsa_public_key::exponent,
                                                    key + rsa_public_key::modulus, m) != 0 &&
                    gcall<entry::net_bigint_to_bytes>(ctx, m, out) != 0;
    ctx.v0() = ok ? 0u : (u32)-1;
}

// The library's second entry for the encryption: same arguments, same result.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_rsa_public_encrypt) {
    ctx.v0() = gcall<entry::net_rsa_encrypt>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}
