// C library: string and memory functions, character classes and strtok on guest memory.
#include <cstring>
#include <string_view>
#include "game/libc/libc.h"
#include "game/libc/libc_internal.h"
#include "game/toolkit/toolkit.h"

using libc_detail::is_space;
using libc_detail::room;
using libc_detail::str_len;
using libc_detail::text_byte;
using libc_detail::to_lower;

namespace {
// Compares at most n bytes of two strings, optionally without regard to case.
i32 compare(u32 a, u32 b, u32 n, bool fold) {
    // Even with n at 0xFFFFFFFF the loop ends: text_byte yields 0 from the block end on, and a
    // zero byte in both strings stops it at the test below.
    for (u32 i = 0; i < n; ++i) {
        u8 ca = text_byte(a, i), cb = text_byte(b, i);
        if (fold) {
            ca = to_lower(ca);
            cb = to_lower(cb);
        }
        // Bytes are compared as unsigned values and their difference is the result. With fold, "a"
        // against "B" gives 97 - 98 = -1; without it, 97 - 66 = 31. A shorter string sorts first
        // because its 0 is below every other byte.
        if (ca != cb || ca == 0) return (i32)ca - (i32)cb;
    }
    return 0;
}

// strtok's saved position (guest address; 0 when there is none).
u32 g_strtok_next = 0;

// Length of the run at s made only of bytes in (or, with in = false, not in) the set.
u32 span(u32 s, u32 set, bool in) {
    const u32 setlen = str_len(set);
    // The view carries an explicit length, so the terminator is not a member of the set. With an
    // empty set the run is 0 for in = true and the whole string for in = false.
    const std::string_view sv(reinterpret_cast<const char*>(gptr(set)), setlen);
    const u32 n = str_len(s);
    const u8* p = gptr(s);
    u32 i = 0;
    while (i < n && (sv.find((char)p[i]) != std::string_view::npos) == in) ++i;
    return i;
}
}  // namespace

namespace libc {

u32 strlen(u32 s) { return str_len(s); }

u32 strcpy(u32 dst, u32 src) {
    // The length is taken before any byte moves, so overlapping strings still copy whole. The
    // terminator is written only when a byte is left for it before the block end.
    const u32 n = str_len(src);
    const u32 r = room(dst);
    const u32 k = n < r ? n : r;
    std::memmove(gptr_first(dst), gptr_first(src), k);
    if (k < r) *gptr(dst + k) = 0;
    return dst;
}

u32 strncpy(u32 dst, u32 src, u32 n) {
    // n is clipped first because the zero fill below covers all of it. For "abc" and n = 8, 3
    // bytes are copied and 5 zeroed; when the source has n or more bytes, no terminator is
    // written.
    n = guest_clip_len(dst, n);
    const u32 k = str_len(src, n);
    std::memmove(gptr_first(dst), gptr_first(src), k);
    std::memset(gptr(dst + k), 0, n - k);
    return dst;
}

u32 strcat(u32 dst, u32 src) {
    const u32 n = str_len(dst);
    // A length equal to the room means dst has no terminator before the block end, so there is no
    // place to append and dst stays as it is.
    if (n < room(dst)) strcpy(dst + n, src);
    return dst;
}

i32 strcmp(u32 a, u32 b) { return compare(a, b, 0xFFFFFFFFu, false); }
i32 strncmp(u32 a, u32 b, u32 n) { return compare(a, b, n, false); }
i32 strcasecmp(u32 a, u32 b) { return compare(a, b, 0xFFFFFFFFu, true); }
i32 strncasecmp(u32 a, u32 b, u32 n) { return compare(a, b, n, true); }

u32 strchr(u32 s, i32 c) {
    const u8 ch = (u8)c;
    const u32 n = str_len(s);
    // Searching for 0 finds the terminator, which exists only if the string stops short of the
    // block end.
    if (ch == 0) return n < room(s) ? s + n : 0;
    const u8* p = gptr(s);
    const void* f = std::memchr(p, ch, n);
    return f ? s + (u32)(static_cast<const u8*>(f) - p) : 0;
}

u32 strrchr(u32 s, i32 c) {
    const u8 ch = (u8)c;
    const u32 n = str_len(s);
    if (ch == 0) return n < room(s) ? s + n : 0;
    const u8* p = gptr(s);
    // i stays one above the index tested, so the unsigned counter can end at 0 without wrapping.
    for (u32 i = n; i > 0; --i)
        if (p[i - 1] == ch) return s + i - 1;
    return 0;
}

u32 strstr(u32 hay, u32 needle) {
    const std::string_view h(reinterpret_cast<const char*>(gptr(hay)), str_len(hay));
    const std::string_view nd(reinterpret_cast<const char*>(gptr(needle)), str_len(needle));
    // An empty needle is found at 0, which returns hay itself.
    const std::size_t at = h.find(nd);
    return at == std::string_view::npos ? 0 : hay + (u32)at;
}

u32 strtok(u32 s, u32 delim) {
    if (s == 0) s = g_strtok_next;
    if (s == 0) return 0;
    // For "a,,b" with delimiter ",", the first call returns offset 0, zeroes offset 1 and saves 2.
    // The second skips the comma at 2, returns 3 and clears the saved position, so a third call
    // with s = 0 returns 0.
    s += span(s, delim, true);
    const u32 left = str_len(s);
    if (left == 0) {
        g_strtok_next = 0;
        return 0;
    }
    const u32 tok = s;
    const u32 len = span(s, delim, false);
    if (len < left) {
        *gptr(s + len) = 0;
        g_strtok_next = s + len + 1;
    } else {
        g_strtok_next = 0;  // the token ends the string
    }
    return tok;
}

u32 memmove(u32 dst, u32 src, u32 n) {
    // The count is clipped against both ranges, so neither the read nor the write runs past the
    // block.
    n = guest_clip_len(src, guest_clip_len(dst, n));
    if (n) std::memmove(gptr_first(dst), gptr_first(src), n);
    return dst;
}

u32 memcpy(u32 dst, u32 src, u32 n) { return memmove(dst, src, n); }

u32 memset(u32 dst, i32 c, u32 n) {
    guest_fill(dst, (u8)c, n);
    return dst;
}

i32 memcmp(u32 a, u32 b, u32 n) {
    n = guest_clip_len(b, guest_clip_len(a, n));
    const u8* pa = gptr(a);
    const u8* pb = gptr(b);
    // The host's memcmp promises only a sign, so it serves just to detect equality. Past this line
    // a difference exists within n bytes, which is why the loop below needs no bound.
    if (std::memcmp(pa, pb, n) == 0) return 0;
    u32 i = 0;
    while (pa[i] == pb[i]) ++i;
    return (i32)pa[i] - (i32)pb[i];
}

i32 isdigit(i32 c) { return c >= '0' && c <= '9'; }
i32 isspace(i32 c) { return c >= 0 && is_space((u32)c); }
i32 isupper(i32 c) { return c >= 'A' && c <= 'Z'; }
i32 iswdigit(u32 c) { return c >= '0' && c <= '9'; }
i32 iswspace(u32 c) { return is_space(c); }
// Only ASCII capitals change: 81 ('Q') becomes 113 ('q'), while negative values and those above
// 'Z' come back as they are.
i32 tolower(i32 c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
u32 towlower(u32 c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace libc

// ---- Translated functions -----------------------------------------------------------------------

GUEST_FUNCTION(libc_strlen, 0x08B83FE4) { ctx.v0() = libc::strlen(ctx.a0()); }
GUEST_FUNCTION(libc_strcpy, 0x08B83EE0) { ctx.v0() = libc::strcpy(ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(libc_strcmp, 0x08B83E6C) { ctx.v0() = (u32)libc::strcmp(ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(libc_strcasecmp, 0x08B83C24) { ctx.v0() = (u32)libc::strcasecmp(ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(libc_strncmp, 0x08B840D8) { ctx.v0() = (u32)libc::strncmp(ctx.a0(), ctx.a1(), ctx.a2()); }
GUEST_FUNCTION(libc_strncasecmp, 0x08B83FFC) {
    ctx.v0() = (u32)libc::strncasecmp(ctx.a0(), ctx.a1(), ctx.a2());
}
// The position kept between calls is one global, so starting on a new string drops the place in
// the previous one.
GUEST_FUNCTION(libc_strtok, 0x08B854D4) { ctx.v0() = libc::strtok(ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(libc_isdigit, 0x08B80C48) { ctx.v0() = (u32)libc::isdigit((i32)ctx.a0()); }
GUEST_FUNCTION(libc_isspace, 0x08B80C60) { ctx.v0() = (u32)libc::isspace((i32)ctx.a0()); }
GUEST_FUNCTION(libc_isupper, 0x08B80C78) { ctx.v0() = (u32)libc::isupper((i32)ctx.a0()); }
GUEST_FUNCTION(libc_iswdigit, 0x08B80C90) { ctx.v0() = (u32)libc::iswdigit(ctx.a0()); }
GUEST_FUNCTION(libc_iswspace, 0x08B80C9C) { ctx.v0() = (u32)libc::iswspace(ctx.a0()); }
GUEST_FUNCTION(libc_tolower, 0x08B85838) { ctx.v0() = (u32)libc::tolower((i32)ctx.a0()); }
GUEST_FUNCTION(libc_towlower, 0x08B8585C) { ctx.v0() = libc::towlower(ctx.a0()); }

GUEST_FUNCTION_DIRECT(libc_strncpy) { ctx.v0() = libc::strncpy(ctx.a0(), ctx.a1(), ctx.a2()); }
GUEST_FUNCTION_DIRECT(libc_strcat) { ctx.v0() = libc::strcat(ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_DIRECT(libc_strchr) { ctx.v0() = libc::strchr(ctx.a0(), (i32)ctx.a1()); }
GUEST_FUNCTION_DIRECT(libc_strrchr) { ctx.v0() = libc::strrchr(ctx.a0(), (i32)ctx.a1()); }
GUEST_FUNCTION_DIRECT(libc_strstr) { ctx.v0() = libc::strstr(ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_DIRECT(libc_memcpy) { ctx.v0() = libc::memcpy(ctx.a0(), ctx.a1(), ctx.a2()); }
GUEST_FUNCTION_DIRECT(libc_memmove) { ctx.v0() = libc::memmove(ctx.a0(), ctx.a1(), ctx.a2()); }
GUEST_FUNCTION_DIRECT(libc_memset) { ctx.v0() = libc::memset(ctx.a0(), (i32)ctx.a1(), ctx.a2()); }
GUEST_FUNCTION_DIRECT(libc_memcmp) { ctx.v0() = (u32)libc::memcmp(ctx.a0(), ctx.a1(), ctx.a2()); }
