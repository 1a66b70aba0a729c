// Colour words of the graphics subsystem: 0xAABBGGRR (red in the low byte). Conversions from
// the three 16-bit GE pixel formats widen each field by repeating its top bits, so full
// intensity stays 0xFF and zero stays 0.
#pragma once
#include "runtime/core/types.h"

inline u32 expand5(u32 x) { return (x << 3) | (x >> 2); }
inline u32 expand6(u32 x) { return (x << 2) | (x >> 4); }
inline u32 expand4(u32 x) { return x * 0x11u; }

inline u32 rgb565_to_rgba(u32 p) {
    return expand5(p & 31) | expand6((p >> 5) & 63) << 8 | expand5((p >> 11) & 31) << 16 |
           0xFF000000u;
}
inline u32 rgba5551_to_rgba(u32 p) {
    return expand5(p & 31) | expand5((p >> 5) & 31) << 8 | expand5((p >> 10) & 31) << 16 |
           ((p & 0x8000u) ? 0xFF000000u : 0u);
}
inline u32 rgba4444_to_rgba(u32 p) {
    return expand4(p & 15) | expand4((p >> 4) & 15) << 8 | expand4((p >> 8) & 15) << 16 |
           expand4((p >> 12) & 15) << 24;
}
// Format 0 RGB565, 1 RGBA5551, anything else RGBA4444.
inline u32 rgb16_to_rgba(u32 format, u32 p) {
    return format == 0 ? rgb565_to_rgba(p) : format == 1 ? rgba5551_to_rgba(p) : rgba4444_to_rgba(p);
}

// Narrowing to the 16-bit formats keeps the top bits of each channel.
inline u32 rgba_to_rgb565(u32 c) {
    return ((c >> 3) & 0x1F) | ((c >> 10) & 0x3F) << 5 | ((c >> 19) & 0x1F) << 11;
}
inline u32 rgba_to_rgba5551(u32 c) {
    return ((c >> 3) & 0x1F) | ((c >> 11) & 0x1F) << 5 | ((c >> 19) & 0x1F) << 10 |
           ((c >> 31) & 1) << 15;
}
inline u32 rgba_to_rgba4444(u32 c) {
    return ((c >> 4) & 0xF) | ((c >> 12) & 0xF) << 4 | ((c >> 20) & 0xF) << 8 | ((c >> 28) & 0xF) << 12;
}
