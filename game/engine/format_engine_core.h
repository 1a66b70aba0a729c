// The shared body of the game's two printf-style engines: one for 8-bit text and its twin for
// UTF-16 text. Both parse a directive into a FormatSpec record in the formatter's guest frame,
// pick a handler from a conversion table of the game image, copy strings and characters
// themselves and hand integer and floating conversions to the C library, one directive at a time.
//
// An engine is described by a traits type:
//   Unit                 u8 or u16, the unit of the format and of the output
//   OtherUnit            the unit of the "other width" string and character conversions (S, C)
//   conv_table()         address of the 52 handler words for the letters E (0x45) to x (0x78)
//   flag_table()         address of the 17 flag words for the characters 0x20 to 0x30
//   handler(word)        which handler a conversion-table word names (Handler::Foreign if none)
//   flag(word)           what a flag-table word does (FlagAction::Foreign if none)
//   in_table(c)          whether the conversion character is looked up in the table
// Only the two engines' own source files include this header.
#pragma once
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/toolkit/toolkit.h"

namespace fmt_core {

// The parsed conversion directive, at offset 0 of the formatter's frame.
namespace directive {
constexpr Field<u8, 0> conv8;     // the conversion character (8-bit engine)
constexpr Field<u16, 0> conv16;   // the conversion unit (UTF-16 engine)
constexpr Field<i32, 4> precision;  // -1 when none was given
constexpr Field<i32, 8> width;      // -1 when none was given
constexpr u32 FLAGS = 12;           // five flag bytes, +12 to +16
constexpr u32 FLAG_COUNT = 5;
constexpr Field<u8, 14> left_pad_flag;  // the string emitters pad after the text when set
constexpr Field<u8, 16> zero_pad_flag;  // ... with '0' characters when this one is set
constexpr Field<u8, 17> mod_L;
constexpr Field<u8, 18> mod_h;
constexpr Field<u8, 19> mod_l;
constexpr Field<u8, 20> spare;
constexpr u32 size = 21;
static_assert(fields_fit(size, conv8, conv16, precision, width, left_pad_flag, zero_pad_flag, mod_L, mod_h, mod_l, spare));
}  // namespace directive

// The formatter's 80-byte frame.
namespace frame {
constexpr u32 DIRECTIVE = 0;
constexpr Field<u8, 32> star_width;      // the width comes from an argument word
constexpr Field<u8, 33> star_precision;  // the precision comes from an argument word
constexpr u32 OWN_CHAR = 34;    // buffer for a character of the engine's own width (c)
constexpr u32 OTHER_CHAR = 36;  // buffer for a character of the other width (C)
constexpr Field<u32, 40> length;  // length of the current directive in units
constexpr Field<u32, 44> out;     // the output pointer
constexpr u32 size = 80;
static_assert(fields_fit(size, star_width, star_precision, length, out));
}  // namespace frame

enum class Handler { Integer, Floating, General, Foreign };
enum class FlagAction { Set12, Set13, Set14, Set15, Set16, End, Foreign };

constexpr u32 CONV_FIRST = 0x45;  // 'E'
constexpr u32 CONV_COUNT = 52;    // 'E' to 'x'
constexpr u32 FLAG_FIRST = 0x20;
constexpr u32 FLAG_LAST_OFFSET = 16;  // 0x20 to 0x30
constexpr u32 NULL_TEXT_LENGTH = 6;
constexpr u32 NUMBER_FORMAT_MAX = 15;  // directive characters handed to the C library
constexpr u32 NUMBER_SCRATCH = 64;     // the C library writes at most this much, terminator included
constexpr u32 UNBOUNDED_PRECISION = 0x7FFFFFFFu;

template <typename U>
inline U unit_at(u32 a) {
    if constexpr (sizeof(U) == 1) {
        return rd8(a);
    } else {
        return rd16(a);
    }
}
template <typename U>
inline void put_unit(u32 a, U v) {
    if constexpr (sizeof(U) == 1) {
        wr8(a, v);
    } else {
        wr16(a, v);
    }
}

// One source unit converted to one output unit: UTF-16 to 8-bit keeps units below 256 and turns
// the rest into '?'; 8-bit to UTF-16 zero-extends.
template <typename Src, typename Dst>
inline Dst convert_unit(Src c) {
    if constexpr (sizeof(Src) == 2 && sizeof(Dst) == 1) {
        return c < 256 ? (Dst)c : (Dst)'?';
    } else {
        return (Dst)c;
    }
}

inline bool is_digit_unit(u32 c) { return c >= '0' && c <= '9'; }

// Parses the directive at `pct` (its '%') into the FormatSpec at `sp`; sets the asterisk bytes
// at `star_w` and `star_p` when the width or precision comes from an argument. Returns the
// directive's length in units (also stored at `len_addr`), counting the '%' and the conversion
// unit. At the end of the format the conversion unit is the terminator.
template <class E>
u32 parse_directive(CpuContext& ctx, u32 pct, u32 sp, u32 len_addr, u32 star_w, u32 star_p) {
    using U = typename E::Unit;
    constexpr u32 W = sizeof(U);
    set(sp, directive::precision, -1);
    set(sp, directive::width, -1);
    set(sp, directive::conv16, 0);
    for (u32 i = 12; i <= 20; ++i) wr8(sp + i, 0);

    u32 p = pct + W;
    u32 c = unit_at<U>(p);
    while (c - FLAG_FIRST <= FLAG_LAST_OFFSET) {
        const u32 word = rd32(E::flag_table() + 4 * (c - FLAG_FIRST));
        const FlagAction a = E::flag(word);
        if (a == FlagAction::End) break;
        if (a == FlagAction::Foreign) {
            // Not one of the parser's own steps: run it and treat the flags as ended.
            gcall_addr(ctx, word);
            break;
        }
        wr8(sp + directive::FLAGS + (u32)a, 1);
        p += W;
        c = unit_at<U>(p);
    }

    if (c == '*') {
        wr8(star_w, 1);
        p += W;
        c = unit_at<U>(p);
    } else if (is_digit_unit(c)) {
        i32 w = 0;
        for (; is_digit_unit(c); p += W, c = unit_at<U>(p)) w = guest_add_i32(guest_mul_i32(w, 10), (i32)(c - '0'));
        set(sp, directive::width, w);
    }

    if (c == '.') {
        p += W;
        c = unit_at<U>(p);
        if (c == '*') {
            wr8(star_p, 1);
            p += W;
            c = unit_at<U>(p);
        } else if (is_digit_unit(c)) {
            i32 prec = 0;
            for (; is_digit_unit(c); p += W, c = unit_at<U>(p)) prec = guest_add_i32(guest_mul_i32(prec, 10), (i32)(c - '0'));
            set(sp, directive::precision, prec);
        }
    }

    for (;; p += W, c = unit_at<U>(p)) {
        if (c == 'h') {
            set(sp, directive::mod_h, 1);
        } else if (c == 'L') {
            set(sp, directive::mod_L, 1);
        } else if (c == 'l') {
            set(sp, directive::mod_l, 1);
            if (unit_at<U>(p + W) == 'l') p += W;
        } else {
            break;
        }
    }

    if constexpr (W == 1) {
        set(sp, directive::conv8, (u8)c);
    } else {
        set(sp, directive::conv16, (u16)c);
    }
    const u32 len = (p + W - pct) / W;
    wr32(len_addr, len);
    return len;
}

// Formats one integer or floating directive through the C library into a 64-byte scratch and
// copies what fits. The scratch write is bounded: at most 63 characters of a longer conversion
// come out.
template <class E>
void emit_number(CpuContext& ctx, u32 out_addr, u32 remaining, u32 argp, u32 text, u32 len) {
    using U = typename E::Unit;
    constexpr u32 W = sizeof(U);
    GuestFrame fr(ctx, NUMBER_FORMAT_MAX + 1 + NUMBER_SCRATCH);
    const u32 local_fmt = fr.at(0);
    const u32 scratch = fr.at(NUMBER_FORMAT_MAX + 1);
    const u32 n = len < NUMBER_FORMAT_MAX ? len : NUMBER_FORMAT_MAX;
    for (u32 i = 0; i < n; ++i) wr8(local_fmt + i, (u8)unit_at<U>(text + W * i));
    wr8(local_fmt + n, 0);
    const i32 count = (i32)gcall<entry::libc_vsnprintf>(ctx, scratch, NUMBER_SCRATCH, local_fmt, argp);
    if (count <= 0) return;
    u32 k = (u32)count < NUMBER_SCRATCH - 1 ? (u32)count : NUMBER_SCRATCH - 1;
    if (k > remaining) k = remaining;
    u32 out = rd32(out_addr);
    for (u32 i = 0; i < k; ++i, out += W) {
        if constexpr (W == 1) {
            wr8(out, rd8(scratch + i));
        } else {
            wr16(out, (u16)(i16)(i8)rd8(scratch + i));
        }
    }
    wr32(out_addr, out);
}

// Writes a string or a single character (max = 1) with the directive's width and precision.
// A null source prints the image's six-unit null text of the source's width. Widths and
// precisions are unsigned here, so a negative one from an argument pads until the buffer is full
// or limits nothing.
template <typename Src, typename Dst>
void emit_text(u32 out_addr, u32 remaining, u32 sp, u32 src, u32 max) {
    constexpr u32 SW = sizeof(Src), DW = sizeof(Dst);
    const i32 w = get(sp, directive::width), pr = get(sp, directive::precision);
    const u32 width = w == -1 ? 0u : (u32)w;
    const u32 prec = pr == -1 ? UNBOUNDED_PRECISION : (u32)pr;
    u32 len = 0;
    if (src == 0) {
        src = SW == 1 ? entry::fmt_null_text : entry::fmt_null_wtext;
        len = NULL_TEXT_LENGTH;
    } else {
        while (len < max && len < prec && unit_at<Src>(src + SW * len) != 0) ++len;
    }
    const u32 pad = width > len ? width - len : 0;
    const bool after = get(sp, directive::left_pad_flag) != 0 || get(sp, directive::zero_pad_flag) != 0;
    const Dst pad_unit = get(sp, directive::zero_pad_flag) != 0 ? (Dst)'0' : (Dst)' ';

    u32 out = rd32(out_addr);
    auto put = [&](Dst c) {
        put_unit<Dst>(out, c);
        out += DW;
        --remaining;
    };
    if (!after)
        for (u32 i = 0; i < pad && remaining; ++i) put((Dst)' ');
    for (u32 i = 0; i < len && remaining; ++i) put(convert_unit<Src, Dst>(unit_at<Src>(src + SW * i)));
    if (after)
        for (u32 i = 0; i < pad && remaining; ++i) put(pad_unit);
    wr32(out_addr, out);
}

// The general handler: asterisk arguments, then characters, strings, %n, %% and anything else
// (whose directive text is copied unchanged). Returns the argument pointer after what it read.
template <class E>
u32 general(u32 f, u32 cap, u32 remaining, u32 argp, u32 text, u32 len) {
    using U = typename E::Unit;
    using O = typename E::OtherUnit;
    constexpr u32 W = sizeof(U);
    const u32 sp = f + frame::DIRECTIVE;
    const u32 out_addr = frame::out.at(f);
    if (get(f, frame::star_width)) {
        set(sp, directive::width, (i32)rd32(argp));
        argp += 4;
    }
    if (get(f, frame::star_precision)) {
        set(sp, directive::precision, (i32)rd32(argp));
        argp += 4;
    }
    const u32 c = W == 1 ? get(sp, directive::conv8) : get(sp, directive::conv16);
    switch (c) {
    case 'c':
        put_unit<U>(f + frame::OWN_CHAR, (U)rd32(argp));
        emit_text<U, U>(out_addr, remaining, sp, f + frame::OWN_CHAR, 1);
        return argp + 4;
    case 'C':
        put_unit<O>(f + frame::OTHER_CHAR, (O)rd32(argp));
        emit_text<O, U>(out_addr, remaining, sp, f + frame::OTHER_CHAR, 1);
        return argp + 4;
    case 's':
        emit_text<U, U>(out_addr, remaining, sp, rd32(argp), 0xFFFFFFFFu);
        return argp + 4;
    case 'S':
        emit_text<O, U>(out_addr, remaining, sp, rd32(argp), 0xFFFFFFFFu);
        return argp + 4;
    case 'n': {
        const u32 where = rd32(argp);
        if (where != 0) wr32(where, cap - remaining);
        return argp + 4;
    }
    case '%': {
        const u32 out = get(f, frame::out);
        put_unit<U>(out, (U)'%');
        set(f, frame::out, out + W);
        return argp;
    }
    default: {
        u32 out = get(f, frame::out);
        for (u32 i = 0; i < len && remaining; ++i, --remaining, out += W) put_unit<U>(out, unit_at<U>(text + W * i));
        set(f, frame::out, out);
        return argp;
    }
    }
}

// The engine: writes at most `cap` units at `dst`; with the buffer full, a terminator replaces
// the last unit only when `terminate` is set. Returns the units written before the terminator.
template <class E>
u32 format(CpuContext& ctx, u32 dst, u32 fmt, u32 cap, bool terminate, u32 argp) {
    using U = typename E::Unit;
    constexpr u32 W = sizeof(U);
    if (dst == 0 || fmt == 0 || cap == 0) return 0;
    GuestFrame fr(ctx, frame::size);
    const u32 f = fr.at(0);
    const u32 sp = f + frame::DIRECTIVE;
    u32 remaining = cap;
    u32 cur = fmt;
    u32 out = dst;
    for (;;) {
        // Literal run up to the next '%' or the terminator.
        u32 c = unit_at<U>(cur);
        while (remaining != 0 && c != 0 && c != '%') {
            put_unit<U>(out, (U)c);
            out += W;
            cur += W;
            --remaining;
            c = unit_at<U>(cur);
        }
        if (remaining == 0 || c == 0) break;

        set(f, frame::star_width, 0);
        set(f, frame::star_precision, 0);
        const u32 len = parse_directive<E>(ctx, cur, sp, frame::length.at(f), frame::star_width.at(f), frame::star_precision.at(f));
        const u32 conv = W == 1 ? get(sp, directive::conv8) : get(sp, directive::conv16);
        if (conv == 0) {
            // The format ends inside the directive: its text (without the terminator) is
            // output as it stands and formatting stops, so nothing past the terminator is read.
            for (u32 i = 0; i + 1 < len && remaining; ++i, --remaining, out += W) put_unit<U>(out, unit_at<U>(cur + W * i));
            break;
        }
        const u32 start = out;
        set(f, frame::out, out);
        const u32 stars = (u32)get(f, frame::star_width) + (u32)get(f, frame::star_precision);
        u32 word = 0;
        Handler h = Handler::General;
        if (E::in_table(conv)) {
            word = rd32(E::conv_table() + 4 * (conv - CONV_FIRST));
            h = E::handler(word);
        }
        switch (h) {
        case Handler::Integer:
            emit_number<E>(ctx, frame::out.at(f), remaining, argp, cur, len);
            argp += 4 * stars + 4;
            break;
        case Handler::Floating:
            emit_number<E>(ctx, frame::out.at(f), remaining, argp, cur, len);
            argp = ((argp + 4 * stars + 7) & ~7u) + 8;
            break;
        case Handler::General:
            argp = general<E>(f, cap, remaining, argp, cur, len);
            break;
        case Handler::Foreign:
            gcall_addr(ctx, word);
            break;
        }
        out = get(f, frame::out);
        // A foreign handler could move the pointer anywhere: count no more than what was left.
        const u32 wrote = out >= start ? (out - start) / W : remaining;
        remaining -= wrote < remaining ? wrote : remaining;
        cur += W * len;
        if (remaining == 0) break;
    }
    u32 written = cap - remaining;
    if (remaining > 0 || terminate) {
        if (remaining == 0) {
            out -= W;
            --written;
        }
        put_unit<U>(out, 0);
    }
    return written;
}

}  // namespace fmt_core
