// Text helpers of the engine: numbers and yes/no words read from byte or UTF-16 text, UTF-16
// trimming and quote removal, copies on the heap, start/end/glob comparisons, lower-casing,
// conversion between UTF-16 and UTF-8 and path separator clean-up. Nothing here keeps state.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libc/libc.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"

namespace {
// Character access and classes of the two text widths.
struct Narrow {
    static constexpr u32 W = 1;
    static u32 at(u32 a) { return rd8(a); }
    static bool space(u32 c) { return libc::isspace((i32)c) != 0; }
    static bool digit(u32 c) { return libc::isdigit((i32)c) != 0; }
    static float base() { return entry::parse_float_base.get(); }
    static float fraction() { return entry::parse_float_fraction.get(); }
};
struct Wide {
    static constexpr u32 W = 2;
    static u32 at(u32 a) { return rd16(a); }
    static bool space(u32 c) { return libc::iswspace(c) != 0; }
    static bool digit(u32 c) { return libc::iswdigit(c) != 0; }
    static float base() { return entry::wparse_float_base.get(); }
    static float fraction() { return entry::wparse_float_fraction.get(); }
};

template <class T>
u32 skip_space(u32 p) {
    while (T::space(T::at(p))) p += T::W;
    return p;
}

// Reads an optional sign at p; returns true for '-' and moves p past the sign.
template <class T>
bool take_sign(u32& p) {
    const u32 c = T::at(p);
    if (c != '+' && c != '-') return false;
    p += T::W;
    return c == '-';
}

template <class T>
bool parse_float(u32 text, u32 dst) {
    if (text == 0 || T::at(text) == 0) return false;
    u32 p = skip_space<T>(text);
    const bool neg = take_sign<T>(p);
    u32 c = T::at(p);
    if (!T::digit(c) && c != '.') return false;
    const float base = T::base();
    float value = 0.0f;
    for (; T::digit(c); p += T::W, c = T::at(p)) value = value * base + i32_to_f32((i32)(c - '0'));
    if (c == '.') {
        const float step = T::fraction();
        float scale = step;
        for (p += T::W, c = T::at(p); T::digit(c); p += T::W, c = T::at(p)) {
            value = value + i32_to_f32((i32)(c - '0')) * scale;
            scale = scale * step;
        }
    }
    if (c == 'f') {
        p += T::W;
        c = T::at(p);
    }
    if (c != 0 && !T::space(c)) return false;
    wrf(dst, neg ? -value : value);
    return true;
}

i32 hex_digit(u32 c) {
    if (c >= '0' && c <= '9') return (i32)(c - '0');
    if (c >= 'a' && c <= 'f') return (i32)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return (i32)(c - 'A' + 10);
    return -1;
}

template <class T>
bool parse_int(u32 text, u32 dst, bool bare_hex) {
    if (text == 0 || T::at(text) == 0) return false;
    u32 p = skip_space<T>(text);
    const bool neg = take_sign<T>(p);
    const u32 c = T::at(p), next = T::at(p + T::W);
    bool hex = bare_hex;
    if (c == '0' && (next == 'x' || next == 'X')) {
        p += 2 * T::W;
        hex = true;
    } else if (c == '0' && T::digit(next) && !bare_hex) {
        return false;
    } else if (!bare_hex && !T::digit(c)) {
        return false;
    }
    i32 value = 0;
    if (hex) {
        const u32 first = p;
        for (i32 d; (d = hex_digit(T::at(p))) >= 0; p += T::W) value = guest_add_i32(guest_mul_i32(value, 16), d);
        if (p == first) return false;
    } else {
        for (u32 d; T::digit(d = T::at(p)); p += T::W) value = guest_add_i32(guest_mul_i32(value, 10), (i32)(d - '0'));
    }
    const u32 end = T::at(p);
    if (end != 0 && !T::space(end)) return false;
    wr32(dst, (u32)(neg ? guest_mul_i32(value, -1) : value));
    return true;
}

u32 wlen(CpuContext& ctx, u32 s) { return gcall<entry::wstr_len>(ctx, s); }

// Case folding of the prefix and wildcard tests: capitals through the C library's tolower.
u32 fold(u32 c, bool icase) { return icase && libc::isupper((i32)c) ? (u32)libc::tolower((i32)c) : c; }

// Whole-text match of `pat` against `text`, where '*' stands for any run and '?' for any one
// character. One pass with a single back-up point (the last '*'): when a later part fails, the
// last '*' takes one more character and matching resumes after it. This gives the same answers
// as trying every split point in turn, in time proportional to text times pattern.
bool wildcard(u32 text, u32 pat, bool icase) {
    u32 t = text, p = pat;
    u32 star_p = 0, star_t = 0;
    bool have_star = false;
    for (;;) {
        const u32 pc = rd8(p), tc = rd8(t);
        if (pc == '*') {
            while (rd8(p) == '*') ++p;
            have_star = true;
            star_p = p;
            star_t = t;
            continue;
        }
        if (pc == 0 && tc == 0) return true;
        if (pc != 0 && tc != 0 && (pc == '?' || fold(pc, icase) == fold(tc, icase))) {
            ++p;
            ++t;
            continue;
        }
        if (!have_star || rd8(star_t) == 0) return false;
        t = ++star_t;
        p = star_p;
    }
}
}  // namespace

GUEST_FUNCTION(str_parse_float, 0x08851ED0) { ctx.v0() = parse_float<Narrow>(ctx.a0(), ctx.a1()) ? 1u : 0u; }
GUEST_FUNCTION(wstr_parse_float, 0x08852438) { ctx.v0() = parse_float<Wide>(ctx.a0(), ctx.a1()) ? 1u : 0u; }
GUEST_FUNCTION(str_parse_int, 0x08852060) { ctx.v0() = parse_int<Narrow>(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0) ? 1u : 0u; }
GUEST_FUNCTION(wstr_parse_int, 0x088525C8) { ctx.v0() = parse_int<Wide>(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0) ? 1u : 0u; }

// a0 text, a1 address of the result byte. The whole rest of the text must be one of the image's
// two "true" or two "false" words, in any case.
GUEST_FUNCTION(str_parse_bool, 0x08852268) {
    const u32 text = ctx.a0(), dst = ctx.a1();
    ctx.v0() = 0;
    if (text == 0 || rd8(text) == 0) return;
    const u32 p = skip_space<Narrow>(text);
    const u32 words[4] = {entry::bool_true_text_a, entry::bool_true_text_b, entry::bool_false_text_a, entry::bool_false_text_b};
    for (u32 i = 0; i < 4; ++i) {
        if (libc::strcasecmp(p, words[i]) == 0) {
            wr8(dst, i < 2 ? 1 : 0);
            ctx.v0() = 1;
            return;
        }
    }
}

GUEST_FUNCTION(wstr_parse_bool, 0x08852350) {
    const u32 text = ctx.a0(), dst = ctx.a1();
    ctx.v0() = 0;
    if (text == 0 || rd16(text) == 0) return;
    const u32 p = skip_space<Wide>(text);
    const u32 words[4] = {entry::wbool_true_text_a, entry::wbool_true_text_b, entry::wbool_false_text_a, entry::wbool_false_text_b};
    u32 found = 0;
    for (u32 i = 0; i < 4 && !found; ++i) {
        if (gcall<entry::wstr_icmp>(ctx, p, words[i]) == 0) {
            wr8(dst, i < 2 ? 1 : 0);
            found = 1;
        }
    }
    ctx.v0() = found;
}

// a0 text, a1 options (bit 0 leading, bit 1 trailing white space), a2 length word or 0.
GUEST_FUNCTION(wstr_trim_span, 0x08852804) {
    const u32 text = ctx.a0(), opts = ctx.a1(), len_out = ctx.a2();
    ctx.v0() = 0;
    if (text == 0) return;
    u32 start = text;
    if (opts & 1u)
        while (rd16(start) != 0 && Wide::space(rd16(start))) start += 2;
    u32 end = start;
    while (rd16(end) != 0) end += 2;
    if (opts & 2u)
        while (end > start && Wide::space(rd16(end - 2))) end -= 2;
    if (len_out != 0) wr32(len_out, (end - start) / 2);
    ctx.v0() = start;
}

GUEST_FUNCTION(wstr_trim, 0x088527C4) {
    const u32 text = ctx.a0(), opts = ctx.a1();
    GuestFrame fr(ctx, 4);
    const u32 len = fr.at(0);
    const u32 start = gcall<entry::wstr_trim_span>(ctx, text, opts, len);
    if (start != 0) wr16(start + 2 * rd32(len), 0);
    ctx.v0() = start;
}

GUEST_FUNCTION(str_dup, 0x088528E0) {
    const u32 text = ctx.a0();
    ctx.v0() = 0;
    if (text == 0) return;
    const u32 n = libc::strlen(text) + 1;
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, n);  // never 0: a failure is fatal
    guest_write_bytes(copy, gptr(text), guest_clip_len(text, n));
    ctx.v0() = copy;
}

GUEST_FUNCTION(wstr_dup, 0x08852940) {
    const u32 text = ctx.a0();
    ctx.v0() = 0;
    if (text == 0) return;
    const u32 bytes = 2 * wlen(ctx, text) + 2;
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, bytes);
    for (u32 i = 0; i < bytes; i += 2) wr16(copy + i, rd16(text + i));
    ctx.v0() = copy;
}

// a0 text, a1 length word or 0. Drops one pair of enclosing double quotes when the opening
// quote's partner is the last unit.
GUEST_FUNCTION(wstr_unquote_span, 0x088529A4) {
    const u32 text = ctx.a0(), len_out = ctx.a1();
    constexpr u32 QUOTE = 0x22;
    u32 len = text != 0 ? wlen(ctx, text) : 0;
    u32 start = text;
    if (len > 1 && rd16(text) == QUOTE && rd16(text + 2 * (len - 1)) == QUOTE &&
        gcall<entry::wstr_chr>(ctx, text + 2, QUOTE) == text + 2 * (len - 1)) {
        start = text + 2;
        len -= 2;
    }
    if (len_out != 0) wr32(len_out, len);
    ctx.v0() = start;
}

// a0 text, a1 prefix, a2 ignore-case flag.
GUEST_FUNCTION(str_has_prefix, 0x08852A58) {
    const u32 text = ctx.a0(), prefix = ctx.a1();
    const bool icase = (ctx.a2() & 0xFFu) != 0;
    ctx.v0() = 0;
    if (text == 0 || prefix == 0) return;
    for (u32 i = 0;; ++i) {
        const u32 p = rd8(prefix + i);
        if (p == 0) {
            ctx.v0() = 1;
            return;
        }
        if (fold(p, icase) != fold(rd8(text + i), icase)) return;
    }
}

GUEST_FUNCTION(str_has_suffix, 0x08852B44) {
    const u32 text = ctx.a0(), suffix = ctx.a1();
    const bool icase = (ctx.a2() & 0xFFu) != 0;
    ctx.v0() = 0;
    if (text == 0 || suffix == 0) return;
    const u32 tl = libc::strlen(text), sl = libc::strlen(suffix);
    if (sl > tl) return;
    const u32 tail = text + (tl - sl);
    ctx.v0() = (icase ? libc::strcasecmp(tail, suffix) : libc::strcmp(tail, suffix)) == 0 ? 1u : 0u;
}

GUEST_FUNCTION(str_wildcard_match, 0x08852BF4) {
    const u32 text = ctx.a0(), pat = ctx.a1();
    ctx.v0() = text != 0 && pat != 0 && wildcard(text, pat, (ctx.a2() & 0xFFu) != 0) ? 1u : 0u;
}

// a0 text, a1 needle, a2 index word or 0.
GUEST_FUNCTION(wstr_find_index, 0x08852D68) {
    const u32 text = ctx.a0(), needle = ctx.a1(), idx_out = ctx.a2();
    ctx.v0() = 0;
    if (text == 0) return;
    const u32 at = gcall<entry::wstr_find>(ctx, text, needle);
    if (at != 0 && idx_out != 0) wr32(idx_out, (at - text) / 2);
    ctx.v0() = at != 0 ? 1u : 0u;
}

GUEST_FUNCTION(str_lower_inplace, 0x08852DC4) {
    for (u32 p = ctx.a0(); rd8(p) != 0; ++p) {
        const u32 c = rd8(p);
        if (libc::isupper((i32)c)) wr8(p, (u8)libc::tolower((i32)c));
    }
}

// UTF-16 in a0, bytes out at a1, a2 = room in bytes (a negative room means no limit). Units are
// encoded one by one (pairs are not joined), 1 to 3 bytes each, and only while the whole encoding
// plus the final zero still fits.
GUEST_FUNCTION(wstr_to_utf8, 0x08852E24) {
    const u32 text = ctx.a0(), dst = ctx.a1();
    const i32 cap = (i32)ctx.a2();
    ctx.v0() = 0;
    if (text == 0 || dst == 0) {
        if (dst != 0 && cap != 0) wr8(dst, 0);
        return;
    }
    if (cap == 0) return;
    u32 n = 0;
    for (u32 p = text;; p += 2) {
        const u32 u = rd16(p);
        if (u == 0) break;
        const u32 size = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (cap >= 0 && !((i64)n + size < cap)) break;
        if (size == 1) {
            wr8(dst + n, (u8)u);
        } else if (size == 2) {
            wr8(dst + n, (u8)(0xC0 | u >> 6));
            wr8(dst + n + 1, (u8)(0x80 | (u & 0x3F)));
        } else {
            wr8(dst + n, (u8)(0xE0 | u >> 12));
            wr8(dst + n + 1, (u8)(0x80 | (u >> 6 & 0x3F)));
            wr8(dst + n + 2, (u8)(0x80 | (u & 0x3F)));
        }
        n += size;
    }
    wr8(dst + n, 0);
    ctx.v0() = n;
}

// Bytes in a0, UTF-16 out at a1, a2 = room in units (a negative room means no limit). A lead
// byte of 0xE0 or more (four-byte leads too) consumes two followers, 0xC0..0xDF one; any other
// byte becomes one unit by sign extension. Continuation bytes are not checked, but a sequence cut short by the
// terminator gives U+FFFD and ends the text there.
GUEST_FUNCTION(utf8_to_wstr, 0x08852F94) {
    const u32 text = ctx.a0(), dst = ctx.a1();
    const u32 cap = ctx.a2();
    constexpr u16 REPLACEMENT = 0xFFFD;
    ctx.v0() = 0;
    if (text == 0 || dst == 0) {
        if (dst != 0 && cap != 0) wr16(dst, 0);
        return;
    }
    if (cap == 0) return;  // no room even for the terminator
    u32 n = 0;
    u32 p = text;
    if (cap >= 2) {
        const bool bounded = (i32)cap >= 0;
        while (rd8(p) != 0 && (!bounded || n + 1 < cap)) {
            const u32 b = rd8(p);
            u32 unit;
            u32 more = b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
            bool cut = false;
            for (u32 i = 1; i <= more; ++i) cut = cut || rd8(p + i) == 0;
            if (cut) {
                unit = REPLACEMENT;
                more = 0;
            } else if (more == 2) {
                unit = ((b << 12) & 0xFFFF) + ((rd8(p + 1) & 0x3Fu) << 6) + (rd8(p + 2) & 0x3Fu);
            } else if (more == 1) {
                unit = ((b & 0x1Fu) << 6) + (rd8(p + 1) & 0x3Fu);
            } else {
                unit = (u16)(i16)(i8)b;
            }
            wr16(dst + 2 * n, (u16)unit);
            ++n;
            if (cut) break;
            p += 1 + more;
        }
    }
    wr16(dst + 2 * n, 0);
    ctx.v0() = n;
}

// a0 path record {text, length, length + 1}. Forward slashes become backslashes; a leading
// separator and any separator right after another one are dropped.
GUEST_FUNCTION(path_normalise, 0x088530CC) {
    const u32 rec = ctx.a0();
    const u32 text = rd32(rec);
    if (text == 0) return;
    u32 w = text;
    bool after_sep = true;  // the start counts as one
    for (u32 r = text;; ++r) {
        u32 c = rd8(r);
        if (c == 0) break;
        if (c == '/') c = '\\';
        if (c == '\\') {
            if (after_sep) continue;
            after_sep = true;
        } else {
            after_sep = false;
        }
        wr8(w++, (u8)c);
    }
    wr8(w, 0);
    set(rec, strrec::length, w - text);
    set(rec, strrec::block_size, w - text + 1);
}
