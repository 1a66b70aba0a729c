// C library: formatted printing (vsprintf, sprintf, snprintf, vsnprintf, printf) over a guest
// argument list.
//
// Every conversion is bounded on the host: integers are built in a small buffer and their
// padding and precision zeros are written as counted runs; floating-point digits come from the
// host's snprintf with the precision capped at FLOAT_PREC_CAP (no double has significant digits
// beyond it, so the rest are zeros written as a run); strings are copied from guest memory.
// The output goes to guest memory, never past its capacity or the block end.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "game/libc/libc.h"
#include "game/libc/libc_internal.h"
#include "game/toolkit/toolkit.h"

using libc_detail::int_size;
using libc_detail::Len;
using libc_detail::room;
using libc_detail::str_len;
using libc_detail::text_byte;
using enum libc_detail::Len;

namespace {
// A double has at most 1074 fraction digits (2^-1074) and at most 767 significant decimal
// digits; 13 hexadecimal fraction digits. Digits asked beyond this cap are all zeros.
constexpr int FLOAT_PREC_CAP = 1100;
constexpr u32 PRINTF_CHUNK = 512;

// Reads the guest argument list.
struct ArgList {
    u32 p;
    u32 word() {
        const u32 v = rd32(p);
        p += 4;
        return v;
    }
    u64 dword() {
        p = (p + 7u) & ~7u;
        const u64 lo = rd32(p), hi = rd32(p + 4);
        p += 8;
        return lo | hi << 32;
    }
    double dbl() {
        const u64 b = dword();
        double d;
        std::memcpy(&d, &b, 8);
        return d;
    }
};

// Where the characters go: `cap` characters may be stored from guest address `dst`. With a
// flush context (printf), a full chunk is written to descriptor 1 and the chunk starts over;
// without one, the characters beyond the capacity are only counted.
struct Out {
    u32 dst;
    u64 cap;
    u64 pos = 0;
    u64 total = 0;
    CpuContext* flush_ctx = nullptr;

    void flush() {
        if (!flush_ctx || pos == 0) return;
        gsyscall<sys::sceIoWrite>(*flush_ctx, 1u, dst, (u32)pos);
        pos = 0;
    }
    // Room for n more characters now; 0 when they are only counted.
    u64 take(u64 n) {
        if (pos == cap && flush_ctx) flush();
        const u64 k = cap - pos;
        return n < k ? n : k;
    }
    void put(const u8* s, u64 n) {
        total += n;
        while (n) {
            const u64 k = take(n);
            if (k == 0) return;
            std::memmove(gptr_first(dst + (u32)pos), s, k);
            pos += k;
            s += k;
            n -= k;
        }
    }
    void put(const char* s, u64 n) { put(reinterpret_cast<const u8*>(s), n); }
    void fill(char c, u64 n) {
        total += n;
        while (n) {
            const u64 k = take(n);
            if (k == 0) return;
            std::memset(gptr(dst + (u32)pos), (u8)c, k);
            pos += k;
            n -= k;
        }
    }
};

struct Directive {
    bool minus = false, plus = false, space = false, hash = false, zero = false;
    i64 width = 0;
    i64 prec = -1;  // -1: none
    Len len = LEN_NONE;
    char conv = 0;
};

bool is_64(Len l) { return int_size(l) == 8; }

// Writes `body` (sign and prefix first, then `zeros` zero characters, then the digits) padded
// to the width.
void emit_padded(Out& o, const Directive& sp, const char* head, u64 head_len, u64 zeros, const char* digits,
                 u64 ndigits, bool zero_pad_ok) {
    const u64 len = head_len + zeros + ndigits;
    const u64 pad = (u64)sp.width > len ? (u64)sp.width - len : 0;
    if (!sp.minus && !(sp.zero && zero_pad_ok)) o.fill(' ', pad);
    o.put(head, head_len);
    if (!sp.minus && sp.zero && zero_pad_ok) o.fill('0', pad);
    o.fill('0', zeros);
    o.put(digits, ndigits);
    if (sp.minus) o.fill(' ', pad);
}

void emit_int(Out& o, const Directive& sp, u64 mag, bool neg) {
    unsigned base = 10;
    const char* dig = "0123456789abcdef";
    char head[3];
    u64 head_len = 0;
    switch (sp.conv) {
    case 'o': base = 8; break;
    case 'x': base = 16; break;
    case 'X': base = 16; dig = "0123456789ABCDEF"; break;
    case 'p': base = 16; break;
    default: break;
    }
    if (sp.conv == 'd' || sp.conv == 'i') {
        if (neg) head[head_len++] = '-';
        else if (sp.plus) head[head_len++] = '+';
        else if (sp.space) head[head_len++] = ' ';
    }
    if (sp.conv == 'p' || ((sp.conv == 'x' || sp.conv == 'X') && sp.hash && mag != 0)) {
        head[head_len++] = '0';
        head[head_len++] = sp.conv == 'X' ? 'X' : 'x';
    }
    char buf[24];
    int n = 0;
    for (u64 v = mag; v; v /= base) buf[sizeof buf - 1 - n++] = dig[v % base];
    const char* digits = buf + sizeof buf - n;
    u64 zeros = 0;
    if (sp.prec < 0) {
        if (mag == 0) zeros = 1;  // a plain zero is one digit
    } else if ((u64)sp.prec > (u64)n) {
        zeros = (u64)sp.prec - (u64)n;
    }
    if (sp.conv == 'o' && sp.hash && zeros == 0 && (n == 0 || digits[0] != '0')) zeros = 1;
    emit_padded(o, sp, head, head_len, zeros, digits, (u64)n, sp.prec < 0);
}

void emit_float(Out& o, const Directive& sp, double v) {
    const bool upper = sp.conv == 'F' || sp.conv == 'E' || sp.conv == 'G' || sp.conv == 'A';
    if (!std::isfinite(v)) {
        char head[2];
        u64 head_len = 0;
        if (std::signbit(v)) head[head_len++] = '-';
        else if (sp.plus) head[head_len++] = '+';
        else if (sp.space) head[head_len++] = ' ';
        const char* t = std::isinf(v) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan");
        emit_padded(o, sp, head, head_len, 0, t, 3, false);
        return;
    }
    char hf[12];
    int k = 0;
    hf[k++] = '%';
    if (sp.plus) hf[k++] = '+';
    if (sp.space) hf[k++] = ' ';
    if (sp.hash) hf[k++] = '#';
    if (sp.prec >= 0) {
        hf[k++] = '.';
        hf[k++] = '*';
    }
    hf[k++] = sp.conv;
    hf[k] = 0;
    char buf[FLOAT_PREC_CAP + 400];
    int n;
    if (sp.prec >= 0) {
        const int p = sp.prec > FLOAT_PREC_CAP ? FLOAT_PREC_CAP : (int)sp.prec;
        n = std::snprintf(buf, sizeof buf, hf, p, v);
    } else {
        n = std::snprintf(buf, sizeof buf, hf, v);
    }
    if (n < 0) n = 0;
    if (n >= (int)sizeof buf) n = (int)sizeof buf - 1;
    // Zeros beyond the cap go before the exponent (or at the end); %g drops them unless '#'.
    u64 extra = 0;
    const bool g = sp.conv == 'g' || sp.conv == 'G';
    if (sp.prec > FLOAT_PREC_CAP && (!g || sp.hash)) extra = (u64)(sp.prec - FLOAT_PREC_CAP);
    int split = n;
    if (extra && sp.conv != 'f' && sp.conv != 'F') {
        // A hex mantissa may hold the digits e/E: %a marks its exponent with p/P only.
        const bool hex = sp.conv == 'a' || sp.conv == 'A';
        for (int i = 0; i < n; ++i) {
            const char c = buf[i];
            if (hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E')) {
                split = i;
                break;
            }
        }
    }
    // Sign and 0x prefix stay in front of zero padding.
    int head_len = (n > 0 && (buf[0] == '-' || buf[0] == '+' || buf[0] == ' ')) ? 1 : 0;
    if ((sp.conv == 'a' || sp.conv == 'A') && head_len + 1 < n && buf[head_len] == '0') head_len += 2;
    const u64 len = (u64)n + extra;
    const u64 pad = (u64)sp.width > len ? (u64)sp.width - len : 0;
    if (!sp.minus && !sp.zero) o.fill(' ', pad);
    o.put(buf, (u64)head_len);
    if (!sp.minus && sp.zero) o.fill('0', pad);
    o.put(buf + head_len, (u64)(split - head_len));
    o.fill('0', extra);
    o.put(buf + split, (u64)(n - split));
    if (sp.minus) o.fill(' ', pad);
}

// Formats into o. Returns false on an encoding error (a wide character with no byte) or a
// width or precision beyond INT_MAX.
bool format(Out& o, u32 fmt, ArgList& ap) {
    u32 f = fmt;
    for (;;) {
        // Copy the plain text before the next '%' (or the terminator).
        const u8* p = gptr_first(f);
        const u32 avail = str_len(f);
        const void* pc = std::memchr(p, '%', avail);
        const u32 run = pc ? (u32)(static_cast<const u8*>(pc) - p) : avail;
        o.put(p, run);
        if (!pc) return true;
        const u32 start = f + run;
        u64 i = 1;
        auto ch = [&](u64 k) { return text_byte(start, k); };

        Directive sp;
        for (;; ++i) {
            const u8 c = ch(i);
            if (c == '-') sp.minus = true;
            else if (c == '+') sp.plus = true;
            else if (c == ' ') sp.space = true;
            else if (c == '#') sp.hash = true;
            else if (c == '0') sp.zero = true;
            else break;
        }
        if (ch(i) == '*') {
            ++i;
            const i64 w = (i32)ap.word();
            if (w < 0) {
                sp.minus = true;
                sp.width = -w;
            } else {
                sp.width = w;
            }
        } else {
            while (ch(i) >= '0' && ch(i) <= '9') {
                sp.width = sp.width * 10 + (ch(i) - '0');
                if (sp.width > INT_MAX) sp.width = (i64)INT_MAX + 1;
                ++i;
            }
        }
        if (ch(i) == '.') {
            ++i;
            if (ch(i) == '*') {
                ++i;
                const i64 pr = (i32)ap.word();
                sp.prec = pr < 0 ? -1 : pr;
            } else {
                sp.prec = 0;
                while (ch(i) >= '0' && ch(i) <= '9') {
                    sp.prec = sp.prec * 10 + (ch(i) - '0');
                    if (sp.prec > INT_MAX) sp.prec = (i64)INT_MAX + 1;
                    ++i;
                }
            }
        }
        if (sp.width > INT_MAX || sp.prec > INT_MAX) return false;
        sp.len = libc_detail::read_length(start, i);
        sp.conv = (char)ch(i);
        if (sp.conv == 0) {
            // A directive cut off by the end of the format: its text is output as it stands.
            o.put(gptr_first(start), i);
            return true;
        }
        ++i;
        switch (sp.conv) {
        case 'd':
        case 'i': {
            i64 v;
            if (is_64(sp.len)) v = (i64)ap.dword();
            else if (sp.len == LEN_HH) v = (i8)ap.word();
            else if (sp.len == LEN_H) v = (i16)ap.word();
            else v = (i32)ap.word();
            const bool neg = v < 0;
            emit_int(o, sp, neg ? 0 - (u64)v : (u64)v, neg);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            u64 v;
            if (is_64(sp.len)) v = ap.dword();
            else if (sp.len == LEN_HH) v = (u8)ap.word();
            else if (sp.len == LEN_H) v = (u16)ap.word();
            else v = ap.word();
            emit_int(o, sp, v, false);
            break;
        }
        case 'p': {
            Directive ps = sp;
            ps.hash = true;
            emit_int(o, ps, ap.word(), false);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': emit_float(o, sp, ap.dbl()); break;
        case 'c': {
            const u32 w = ap.word();
            if (sp.len == LEN_L && w > 0xFFu) return false;
            const char c = (char)(u8)w;
            emit_padded(o, sp, nullptr, 0, 0, &c, 1, false);
            break;
        }
        case 's': {
            const u32 s = ap.word();
            const u64 maxc = sp.prec < 0 ? ~0ull : (u64)sp.prec;
            if (s == 0) {
                static const char null_text[] = "(null)";
                const u64 n = maxc < 6 ? maxc : 6;
                emit_padded(o, sp, nullptr, 0, 0, null_text, n, false);
            } else if (sp.len == LEN_L) {
                // 16-bit units, each one byte in the "C" locale.
                const u32 units = room(s) / 2;
                u64 n = 0;
                while (n < maxc && n < units && rd16(s + 2 * (u32)n) != 0) {
                    if (rd16(s + 2 * (u32)n) > 0xFFu) return false;
                    ++n;
                }
                const u64 pad = (u64)sp.width > n ? (u64)sp.width - n : 0;
                if (!sp.minus) o.fill(' ', pad);
                for (u64 k = 0; k < n; ++k) {
                    const u8 b = (u8)rd16(s + 2 * (u32)k);
                    o.put(&b, 1);
                }
                if (sp.minus) o.fill(' ', pad);
            } else {
                const u8* sp8 = gptr_first(s);
                const u64 n = str_len(s, maxc < 0xFFFFFFFFu ? (u32)maxc : 0xFFFFFFFFu);
                emit_padded(o, sp, nullptr, 0, 0, reinterpret_cast<const char*>(sp8), n, false);
            }
            break;
        }
        case 'n': {
            const u32 a = ap.word();
            if (a) libc_detail::store_int(a, o.total, int_size(sp.len));
            break;
        }
        case '%': o.put("%", 1); break;
        default:
            // Unknown conversion: its text is output as it stands.
            o.put(gptr_first(start), i);
            break;
        }
        f = start + (u32)i;
    }
}

i32 result(const Out& o, bool ok) { return ok && o.total <= (u64)INT_MAX ? (i32)o.total : -1; }
}  // namespace

namespace libc {

i32 vsnprintf(u32 dst, u32 n, u32 fmt, u32 args) {
    const u32 r = room(dst);
    const u32 size = n < r ? n : r;
    Out o{dst, size ? (u64)size - 1 : 0};
    ArgList ap{args};
    const bool ok = format(o, fmt, ap);
    if (size) *gptr(dst + (u32)o.pos) = 0;
    return result(o, ok);
}

i32 vsprintf(u32 dst, u32 fmt, u32 args) { return vsnprintf(dst, 0xFFFFFFFFu, fmt, args); }

i32 vprintf(CpuContext& ctx, u32 fmt, u32 args) {
    GuestFrame frame(ctx, PRINTF_CHUNK);
    Out o{frame.base(), PRINTF_CHUNK};
    o.flush_ctx = &ctx;
    ArgList ap{args};
    const bool ok = format(o, fmt, ap);
    o.flush();
    return result(o, ok);
}

}  // namespace libc

// ---- Translated functions -----------------------------------------------------------------------

GUEST_FUNCTION(libc_vsprintf, 0x08B88784) { ctx.v0() = (u32)libc::vsprintf(ctx.a0(), ctx.a1(), ctx.a2()); }

GUEST_FUNCTION_DIRECT(libc_vsnprintf) {
    ctx.v0() = (u32)libc::vsnprintf(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}

GUEST_FUNCTION_DIRECT(libc_sprintf) {
    libc_detail::VarArgs va(ctx, R_A2);
    ctx.v0() = (u32)libc::vsprintf(ctx.a0(), ctx.a1(), va.list());
}

GUEST_FUNCTION_DIRECT(libc_snprintf) {
    libc_detail::VarArgs va(ctx, R_A3);
    ctx.v0() = (u32)libc::vsnprintf(ctx.a0(), ctx.a1(), ctx.a2(), va.list());
}

GUEST_FUNCTION_DIRECT(libc_printf) {
    libc_detail::VarArgs va(ctx, R_A1);
    const u32 fmt = ctx.a0();
    const i32 n = libc::vprintf(ctx, fmt, va.list());
    ctx.v0() = (u32)n;
}
