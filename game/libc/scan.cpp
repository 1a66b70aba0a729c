// C library: number conversions (strtol, strtoul, strtod, atoi, atof) and sscanf on guest
// memory.
//
// strtod reads the guest text itself and hands the host's strtod a short canonical form of the
// number (at most MAX_DEC_DIGITS significant digits plus one sticky digit, and the exponent),
// which rounds exactly as the whole text would, however long the guest text is.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "game/libc/libc.h"
#include "game/libc/libc_internal.h"
#include "game/toolkit/toolkit.h"

using libc_detail::int_size;
using libc_detail::is_space;
using libc_detail::Len;
using libc_detail::room;
using libc_detail::store_int;
using libc_detail::to_lower;
using enum libc_detail::Len;

namespace {
constexpr int MAX_DEC_DIGITS = 800;   // > 767, the most significant digits a double can need
constexpr int MAX_HEX_DIGITS = 32;    // 128 bits > 53
constexpr i64 EXP_LIMIT = 1000000000; // exponents saturate here (far beyond any double)

// A stretch of guest text: at most `left` bytes from `a`, ending at a zero byte or the block end.
struct Src {
    u32 a;
    u64 left;
    u8 at(u64 i) const { return i < left ? *gptr(a + (u32)i) : 0; }
};

Src text_at(u32 a, u64 width) {
    const u64 r = room(a);
    return Src{a, width < r ? width : r};
}

int digit_value(u8 c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

struct IntScan {
    u64 end;       // index after the number; 0 when there is none
    u64 mag;       // magnitude, saturated at the u64 maximum
    bool neg;
    bool overflow; // the magnitude did not fit in 64 bits
};

// An integer as strtoul reads it from index i (whitespace already skipped).
IntScan scan_int(const Src& s, u64 i, int base) {
    IntScan r{0, 0, false, false};
    if (s.at(i) == '+' || s.at(i) == '-') r.neg = s.at(i++) == '-';
    if ((base == 0 || base == 16) && s.at(i) == '0' && to_lower(s.at(i + 1)) == 'x' && digit_value(s.at(i + 2)) < 16) {
        i += 2;
        base = 16;
    } else if (base == 0) {
        base = s.at(i) == '0' ? 8 : 10;
    }
    const u64 start = i;
    for (int d; (d = digit_value(s.at(i))) < base; ++i) {
        if (r.mag > (~0ull - (u64)d) / (u64)base) r.overflow = true;
        r.mag = r.overflow ? ~0ull : r.mag * (u64)base + (u64)d;
    }
    if (i > start) r.end = i;
    return r;
}

bool match_word(const Src& s, u64 i, const char* w) {
    for (u64 k = 0; w[k]; ++k)
        if (to_lower(s.at(i + k)) != (u8)w[k]) return false;
    return true;
}

struct FloatScan {
    u64 end;  // 0 when there is no number
    double value;
};

// A floating-point number as strtod reads it from index i (whitespace already skipped):
// decimal or hexadecimal, "inf", "infinity" or "nan" with an optional "(chars)".
FloatScan scan_float(const Src& s, u64 i) {
    FloatScan r{0, 0.0};
    bool neg = false;
    if (s.at(i) == '+' || s.at(i) == '-') neg = s.at(i++) == '-';
    if (match_word(s, i, "inf")) {
        r.end = i + (match_word(s, i, "infinity") ? 8 : 3);
        r.value = neg ? -HUGE_VAL : HUGE_VAL;
        return r;
    }
    if (match_word(s, i, "nan")) {
        i += 3;
        if (s.at(i) == '(') {
            u64 k = i + 1;
            while (digit_value(s.at(k)) < 36 || s.at(k) == '_') ++k;
            if (s.at(k) == ')') i = k + 1;
        }
        r.end = i;
        r.value = neg ? -std::nan("") : std::nan("");
        return r;
    }
    const bool hex = s.at(i) == '0' && to_lower(s.at(i + 1)) == 'x' &&
                     (digit_value(s.at(i + 2)) < 16 || (s.at(i + 2) == '.' && digit_value(s.at(i + 3)) < 16));
    if (hex) i += 2;
    const int base = hex ? 16 : 10;
    const int max_digits = hex ? MAX_HEX_DIGITS : MAX_DEC_DIGITS;
    const i64 step = hex ? 4 : 1;  // exponent units per digit (binary for hex, decimal else)
    char digits[MAX_DEC_DIGITS + 2];
    int nd = 0;
    i64 exp = 0;
    bool sticky = false, any = false, point = false;
    for (;; ++i) {
        const u8 c = s.at(i);
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        const int d = digit_value(c);
        if (d >= base) break;
        any = true;
        if (nd == 0 && d == 0) {
            if (point) exp -= step;
        } else if (nd < max_digits) {
            digits[nd++] = (char)c;
            if (point) exp -= step;
        } else {
            if (!point) exp += step;
            if (d) sticky = true;
        }
        if (exp < -EXP_LIMIT) exp = -EXP_LIMIT;
        if (exp > EXP_LIMIT) exp = EXP_LIMIT;
    }
    if (!any) return r;
    const u8 mark = hex ? 'p' : 'e';
    if (to_lower(s.at(i)) == mark) {
        u64 k = i + 1;
        bool eneg = false;
        if (s.at(k) == '+' || s.at(k) == '-') eneg = s.at(k++) == '-';
        if (s.at(k) >= '0' && s.at(k) <= '9') {
            i64 e = 0;
            for (; s.at(k) >= '0' && s.at(k) <= '9'; ++k)
                if (e < EXP_LIMIT) e = e * 10 + (s.at(k) - '0');
            exp += eneg ? -e : e;
            i = k;
        }
    }
    r.end = i;
    if (nd == 0) {
        r.value = neg ? -0.0 : 0.0;
        return r;
    }
    if (sticky) {
        digits[nd++] = '1';
        exp -= step;
    }
    char canon[MAX_DEC_DIGITS + 40];
    std::snprintf(canon, sizeof canon, "%s%s%.*s%c%lld", neg ? "-" : "", hex ? "0x" : "", nd, digits, hex ? 'p' : 'e',
                  (long long)exp);
    const int saved_errno = errno;
    r.value = std::strtod(canon, nullptr);
    errno = saved_errno;
    return r;
}

u64 skip_space(const Src& s, u64 i) {
    while (is_space(s.at(i))) ++i;
    return i;
}

void store_end(u32 endp, u32 addr) {
    if (endp) guest_write_bytes(endp, &addr, 4);
}

// What strtol and strtoul share: the base check, leading white space, the scan and the end
// pointer (the start when nothing was read). No number reads as a magnitude of 0.
IntScan scan_strto(u32 s, u32 endp, i32 base) {
    IntScan r{0, 0, false, false};
    if (base >= 0 && base != 1 && base <= 36) {
        const Src src = text_at(s, ~0ull);
        r = scan_int(src, skip_space(src, 0), base);
    }
    store_end(endp, s + (u32)r.end);
    return r;
}

// The scanned value taken modulo 2^64 (a negative number negated).
u64 signed_wrap(const IntScan& r) { return r.neg ? 0 - r.mag : r.mag; }
}  // namespace

namespace libc {

i32 strtol(u32 s, u32 endp, i32 base) {
    const IntScan r = scan_strto(s, endp, base);
    if (r.neg) return r.mag > 0x80000000ull ? INT_MIN : (i32)(0 - r.mag);
    return r.mag > 0x7FFFFFFFull ? INT_MAX : (i32)r.mag;
}

u32 strtoul(u32 s, u32 endp, i32 base) {
    const IntScan r = scan_strto(s, endp, base);
    if (r.mag > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return r.neg ? 0u - (u32)r.mag : (u32)r.mag;
}

double strtod(u32 s, u32 endp) {
    const Src src = text_at(s, ~0ull);
    const FloatScan r = scan_float(src, skip_space(src, 0));
    store_end(endp, r.end ? s + (u32)r.end : s);
    return r.value;
}

i32 atoi(u32 s) { return strtol(s, 0, 10); }

i32 vsscanf(u32 str, u32 fmt, u32 args) {
    const Src in = text_at(str, ~0ull);
    const Src f = text_at(fmt, ~0ull);
    u64 pos = 0;       // in the input
    u64 fi = 0;        // in the format
    u32 ap = args;
    i32 assigned = 0;
    bool converted = false;
    auto next_ptr = [&]() {
        const u32 v = rd32(ap);
        ap += 4;
        return v;
    };
    // Input failure: EOF before the first conversion, else the count so far.
    auto input_failure = [&]() { return converted ? assigned : -1; };

    for (;;) {
        const u8 c = f.at(fi);
        if (c == 0) return assigned;
        if (is_space(c)) {
            while (is_space(f.at(fi))) ++fi;
            pos = skip_space(in, pos);
            continue;
        }
        if (c != '%' || f.at(fi + 1) == '%') {
            if (c == '%') {
                ++fi;
                pos = skip_space(in, pos);
            }
            if (in.at(pos) == 0) return input_failure();
            if (in.at(pos) != c) return assigned;
            ++pos;
            ++fi;
            continue;
        }
        ++fi;
        bool suppress = false;
        if (f.at(fi) == '*') {
            suppress = true;
            ++fi;
        }
        u64 width = 0;
        while (f.at(fi) >= '0' && f.at(fi) <= '9') {
            if (width < 0xFFFFFFFFull) width = width * 10 + (f.at(fi) - '0');
            ++fi;
        }
        const Len len = libc_detail::read_length(fmt, fi);
        const u8 conv = f.at(fi++);
        if (conv == 0) return assigned;
        if (conv == 'n') {
            if (!suppress) store_int(next_ptr(), pos, int_size(len));
            continue;
        }
        if (conv != 'c' && conv != '[') pos = skip_space(in, pos);
        if (in.at(pos) == 0) return input_failure();
        const u64 w = width ? width : ~0ull;
        const Src field = Src{in.a + (u32)pos, w < in.left - pos ? w : in.left - pos};

        switch (conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'p': {
            const int base = conv == 'i' ? 0 : conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
            const IntScan r = scan_int(field, 0, base);
            if (!r.end) return assigned;
            pos += r.end;
            if (!suppress) {
                u64 v = signed_wrap(r);
                if (r.overflow && (conv == 'd' || conv == 'i'))
                    v = r.neg ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
                else if (r.overflow)
                    v = ~0ull;
                store_int(next_ptr(), v, conv == 'p' ? 4 : int_size(len));
                ++assigned;
            }
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            const FloatScan r = scan_float(field, 0);
            if (!r.end) return assigned;
            pos += r.end;
            if (!suppress) {
                const u32 a = next_ptr();
                if (len == LEN_L || len == LEN_BIG_L) {
                    guest_write_bytes(a, &r.value, 8);
                } else {
                    const float v = (float)r.value;
                    guest_write_bytes(a, &v, 4);
                }
                ++assigned;
            }
            break;
        }
        case 's':
        case 'c':
        case '[': {
            bool set[256];
            if (conv == '[') {
                bool negate = false;
                if (f.at(fi) == '^') {
                    negate = true;
                    ++fi;
                }
                std::memset(set, 0, sizeof set);
                u64 k = fi;
                if (f.at(k) == ']') {
                    set[(u8)']'] = true;
                    ++k;
                }
                for (; f.at(k) != ']'; ++k) {
                    if (f.at(k) == 0) return assigned;  // unterminated set
                    // a-b is a range; a '-' first, last or in a reversed pair is itself.
                    const u8 lo = f.at(k - 1), hi = f.at(k + 1);
                    if (f.at(k) == '-' && k > fi && hi != ']' && hi != 0 && lo <= hi) {
                        for (unsigned ch = lo; ch <= hi; ++ch) set[ch] = true;
                        ++k;
                        continue;
                    }
                    set[f.at(k)] = true;
                }
                fi = k + 1;
                if (negate)
                    for (bool& b : set) b = !b;
                set[0] = false;
            }
            const u64 limit = conv == 'c' ? (width ? width : 1) : w;
            u64 n = 0;
            while (n < limit) {
                const u8 ch = field.at(n);
                if (ch == 0) break;
                if (conv == 's' && is_space(ch)) break;
                if (conv == '[' && !set[ch]) break;
                ++n;
            }
            if (n == 0) return assigned;
            if (!suppress) {
                const u32 a = next_ptr();
                const bool wide = len == LEN_L;
                for (u64 k = 0; k < n; ++k) {
                    const u16 unit = field.at(k);
                    if (wide) guest_write_bytes(a + 2 * (u32)k, &unit, 2);
                    else guest_write_bytes(a + (u32)k, &unit, 1);
                }
                if (conv != 'c') {
                    const u16 zero = 0;
                    guest_write_bytes(a + (u32)n * (wide ? 2 : 1), &zero, wide ? 2 : 1);
                }
                ++assigned;
            }
            pos += n;
            break;
        }
        default:
            return assigned;  // unknown conversion: matching failure
        }
        converted = true;
    }
}

}  // namespace libc

// ---- Translated functions -----------------------------------------------------------------------

namespace {
void set_double_result(CpuContext& ctx, double d) {
    u64 b;
    std::memcpy(&b, &d, 8);
    ctx.v0() = (u32)b;
    ctx.v1() = (u32)(b >> 32);
}
}  // namespace

GUEST_FUNCTION_DIRECT(libc_strtol) { ctx.v0() = (u32)libc::strtol(ctx.a0(), ctx.a1(), (i32)ctx.a2()); }
GUEST_FUNCTION_DIRECT(libc_strtoul) { ctx.v0() = libc::strtoul(ctx.a0(), ctx.a1(), (i32)ctx.a2()); }
GUEST_FUNCTION_DIRECT(libc_strtod) { set_double_result(ctx, libc::strtod(ctx.a0(), ctx.a1())); }
GUEST_FUNCTION_DIRECT(libc_atoi) { ctx.v0() = (u32)libc::atoi(ctx.a0()); }
GUEST_FUNCTION_DIRECT(libc_atof) { set_double_result(ctx, libc::strtod(ctx.a0(), 0)); }

GUEST_FUNCTION_DIRECT(libc_sscanf) {
    libc_detail::VarArgs va(ctx, R_A2);
    ctx.v0() = (u32)libc::vsscanf(ctx.a0(), ctx.a1(), va.list());
}
