// Line editor keys: the console's command line (UTF-16, edited where it lies in guest memory)
// changes one input code at a time. The line's capacity counts the terminator; the cursor
// is a word in guest memory, compared unsigned throughout.
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 KEY_BACKSPACE = 8;
constexpr u32 KEY_END = 291;
constexpr u32 KEY_HOME = 292;
constexpr u32 KEY_LEFT = 293;
constexpr u32 KEY_RIGHT = 295;
constexpr u32 KEY_DELETE = 302;
constexpr u32 KEY_DIGIT_FIRST = 352;  // 352..361 type the digits 0..9
constexpr u32 KEY_DIGIT_LAST = 361;
constexpr u32 DIGIT_CODE_OFFSET = 304;

struct Line {
    u32 base;
    u16 at(u32 i) const { return rd16(base + 2u * i); }
    void put(u32 i, u16 v) const { wr16(base + 2u * i, v); }
};

// The character a code types, or 0 when it types none.
u16 typed_char(u32 code) {
    if (code >= 32 && code <= 255) return (u16)code;
    if (code >= KEY_DIGIT_FIRST && code <= KEY_DIGIT_LAST) return (u16)(code - DIGIT_CODE_OFFSET);
    return 0;
}
}  // namespace

// a0 = input code, a1 = line, a2 = capacity in units, a3 = address of the cursor word.
GUEST_FUNCTION(line_edit_key, 0x088573BC) {
    const u32 code = ctx.a0(), cap = ctx.a2(), cursor = ctx.a3();
    const Line line{ctx.a1()};
    u32 c = rd32(cursor);
    auto length = [&] { return gcall<entry::wstr_len>(ctx, line.base); };
    auto reset = [&] {
        line.put(0, 0);
        c = 0;
    };

    switch (code) {
    case KEY_HOME:
        c = 0;
        break;
    case KEY_END:
        c = length();
        break;
    case KEY_RIGHT:
        if (c < length()) ++c;
        break;
    case KEY_LEFT:
        // A cursor past the capacity lands before the last character (0xFFFFFFFF on an empty
        // line, which the next insert treats as past the capacity again).
        if (c >= cap)
            c = length() - 1u;
        else if (c >= 1)
            --c;
        break;
    case KEY_BACKSPACE: {
        if (c >= cap) {
            reset();
            break;
        }
        if (c == 0) break;
        const u32 len = length();
        if (len >= c)
            for (u32 i = c; i <= len; ++i) line.put(i - 1, line.at(i));
        --c;
        break;
    }
    case KEY_DELETE: {
        if (c >= cap) {
            reset();
            break;
        }
        const u32 len = length();
        if (len == 0 || c >= len) break;
        for (u32 i = c; i < len; ++i) line.put(i, line.at(i + 1));
        break;
    }
    default: {
        const u16 ch = typed_char(code);
        if (ch == 0) break;
        if (c >= cap) {
            line.put(0, ch);
            line.put(1, 0);
            c = 1;
            break;
        }
        const u32 len = length();
        if ((u64)cap < (u64)len + 2) break;  // no room for one more character and the zero
        if (c < len)
            for (u32 i = len + 1; i-- > c;) line.put(i + 1, line.at(i));
        else if (c == len)
            line.put(c + 1, 0);
        line.put(c, ch);
        ++c;
        break;
    }
    }
    wr32(cursor, c);
}

// a0 = line, a1 = capacity, a2 = cursor word, a3 = filter (0 = none), t0 = u16 codes,
// t1 = number of codes. A filter that answers non-zero keeps the code from the line.
GUEST_FUNCTION(line_edit_apply_keys, 0x08857644) {
    const u32 line = ctx.a0(), cap = ctx.a1(), cursor = ctx.a2(), filter = ctx.a3();
    const u32 codes = ctx.t0();
    // The count comes with the caller's list: read no code beyond guest memory.
    const u32 count = guest_clip_len(codes, 2ull * ctx.t1()) / 2u;
    gcall<entry::platform_text_hook>(ctx);
    for (u32 i = 0; i < count; ++i) {
        const u32 code = rd16(codes + 2u * i);
        if (filter != 0 && gcall_addr(ctx, filter, code) != 0) continue;
        gcall<entry::line_edit_key>(ctx, code, line, cap, cursor);
    }
}
