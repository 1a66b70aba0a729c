/*
 * Converts text between UTF-8 and Latin-1 through caller-supplied buffers and shares no state, so
 * a decoding caller steps forward by the returned byte count and waits for more input on 0.
 */
#include "runtime/core/text.h"
#include <cstring>

std::size_t utf8_decode(const char* src, std::size_t n, u32* cp) {
    if (n == 0) return 0;
    const u8 b = (u8)src[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    std::size_t need;
    u32 v;
    // C0 and C1 could only start overlong forms, and leads above F4 would exceed 10FFFF, so both
    // fall through to the one-byte replacement.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        v = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        v = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        v = b & 0x07u;
    } else {
        *cp = UTF8_REPLACEMENT;
        return 1;
    }
    std::size_t j = 1;
    for (; j <= need && j < n; ++j) {
        const u8 c = (u8)src[j];
        if ((c & 0xC0) != 0x80) break;
        v = (v << 6) | (c & 0x3Fu);
    }
    if (j <= need) {
        if (j == n) return 0;  // cut off: more bytes may follow
        *cp = UTF8_REPLACEMENT;
        return j;
    }
    // Two-byte forms cannot be overlong from lead 0xC2 on.
    const bool valid = need == 1 || (need == 2 && v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) ||
                       (need == 3 && v >= 0x10000 && v <= 0x10FFFF);
    *cp = valid ? v : UTF8_REPLACEMENT;
    return need + 1;
}

std::size_t latin1_to_utf8(const char* src, std::size_t n, char* out, std::size_t cap) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const u8 c = (u8)src[i];
        if (c < 0x80) {
            if (o + 1 > cap) break;
            out[o++] = (char)c;
        } else {
            if (o + 2 > cap) break;
            // E9 becomes C3 A9: the top two bits go into the lead byte, the low six into the
            // continuation byte.
            out[o++] = (char)(0xC0 | (c >> 6));
            out[o++] = (char)(0x80 | (c & 0x3F));
        }
    }
    return o;
}

void copy_cut(char* dst, std::size_t cap, const char* src) {
    // Bounding the scan at cap - 1 leaves room for the terminator.
    const std::size_t n = src ? strnlen(src, cap - 1) : 0;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}
