// UTF-16 string routines of the platform layer: zero-terminated strings of little-endian
// 16-bit units at 2-byte aligned guest addresses. Units compare unsigned; differences come back
// as signed words. Surrogate pairs get no special treatment.
#include "game/libc/libc.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"

namespace {
u32 unit(u32 s, u32 i) { return rd16(s + 2 * i); }
u32 lower(u32 c) { return libc::towlower(c); }

template <typename Map>
i32 compare(u32 a, u32 b, Map map) {
    for (u32 i = 0;; ++i) {
        const u32 x = map(unit(a, i)), y = map(unit(b, i));
        if (x != y || x == 0) return (i32)x - (i32)y;
    }
}

// Stops at the last allowed unit, at a difference or at the end of a, and returns the
// difference of the last pair looked at.
template <typename Map>
i32 compare_n(u32 a, u32 b, u32 n, Map map) {
    if (n == 0) return 0;
    for (u32 i = 0;; ++i) {
        const u32 x = map(unit(a, i)), y = map(unit(b, i));
        if (i == n - 1 || x != y || x == 0) return (i32)x - (i32)y;
    }
}
}  // namespace

u32 wstr::length(u32 s) {
    u32 n = 0;
    while (unit(s, n) != 0) ++n;
    return n;
}

void wstr::copy_within(u32 dst, u32 src, u32 units) {
    if (units == 0) return;
    u32 i = 0;
    for (; i + 1 < units; ++i) {
        const u16 c = rd16(src + 2u * i);
        if (c == 0) break;
        wr16(dst + 2u * i, c);
    }
    wr16(dst + 2u * i, 0);
}

GUEST_FUNCTION(wstr_len, 0x08936F54) { ctx.v0() = wstr::length(ctx.a0()); }

GUEST_FUNCTION(wstr_chr, 0x08936F74) {
    const u32 s = ctx.a0(), c = ctx.a1() & 0xFFFFu;
    u32 found = 0;
    for (u32 i = 0; unit(s, i) != 0; ++i)
        if (unit(s, i) == c) {
            found = s + 2 * i;
            break;
        }
    ctx.v0() = found;
}

GUEST_FUNCTION(wstr_cmp, 0x08936FA4) { ctx.v0() = (u32)compare(ctx.a0(), ctx.a1(), [](u32 c) { return c; }); }
GUEST_FUNCTION(wstr_icmp, 0x08936E54) { ctx.v0() = (u32)compare(ctx.a0(), ctx.a1(), lower); }
GUEST_FUNCTION_ENTRY_UNKNOWN(wstr_ncmp) {
    ctx.v0() = (u32)compare_n(ctx.a0(), ctx.a1(), ctx.a2(), [](u32 c) { return c; });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(wstr_nicmp) { ctx.v0() = (u32)compare_n(ctx.a0(), ctx.a1(), ctx.a2(), lower); }

GUEST_FUNCTION(wstr_copy, 0x0893702C) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    for (u32 i = 0;; ++i) {
        const u32 c = unit(src, i);
        wr16(dst + 2 * i, (u16)c);
        if (c == 0) break;
    }
    ctx.v0() = dst;
}

GUEST_FUNCTION(wstr_ncopy, 0x08937064) {
    const u32 dst = ctx.a0(), src = ctx.a1(), n = ctx.a2();
    for (u32 i = 0; i < n; ++i) {
        const u32 c = unit(src, i);
        wr16(dst + 2 * i, (u16)c);
        if (c == 0) break;
    }
    ctx.v0() = dst;
}

// A single forward pass: a mismatch restarts the pattern at the current text unit and never
// steps back, so a match that overlaps an abandoned partial one is missed (as in the game).
GUEST_FUNCTION(wstr_find, 0x089370AC) {
    const u32 text = ctx.a0(), pattern = ctx.a1();
    ctx.v0() = 0;
    if (text == 0 || pattern == 0) return;
    if (wstr::length(text) < wstr::length(pattern)) return;
    if (unit(text, 0) == 0) return;
    u32 p = 0;          // index of the next pattern unit to match
    u32 m = 0;          // start of the current match
    bool matching = false;
    for (u32 t = 0;; ++t) {
        const u32 c = unit(text, t);
        if (c == unit(pattern, p)) {
            if (!matching) m = t, matching = true;
            ++p;
            if (unit(pattern, p) == 0) {
                ctx.v0() = text + 2 * m;
                return;
            }
        } else {
            matching = false;
            p = 0;
            if (c == unit(pattern, 0)) {
                m = t, matching = true;
                p = 1;
                if (unit(pattern, 1) == 0) {
                    ctx.v0() = text + 2 * t;
                    return;
                }
            }
        }
        if (unit(text, t + 1) == 0) return;
    }
}
