/*
 * Walks the visible rows of the guest's current display buffer and writes one host pixel for each
 * source pixel, moving red from the low bits to the high ones. Each row takes one of three loops,
 * by pixel size and by whether source and destination can be read in blocks. All three end in
 * convert_pixel, so the choice never changes a colour.
 */
#include "runtime/graphics/fb_convert.h"
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/core/vblank.h"
#include "runtime/system/display.h"

namespace {
// Expanded channels keep their low bits 0.
inline u32 rgb(u32 r, u32 g, u32 b) { return r << 16 | g << 8 | b; }

// Alpha is dropped and red moves to bits 16 to 23: the 565 word 0x001F becomes 0x00F80000.
inline u32 convert_pixel(u32 format, u32 p) {
    switch (format) {
    case PIXEL_8888: return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
    case PIXEL_565: return rgb((p & 0x1F) << 3, (p >> 5 & 0x3F) << 2, (p >> 11 & 0x1F) << 3);
    case PIXEL_5551: return rgb((p & 0x1F) << 3, (p >> 5 & 0x1F) << 3, (p >> 10 & 0x1F) << 3);
    default: return rgb((p & 0xF) << 4, (p >> 4 & 0xF) << 4, (p >> 8 & 0xF) << 4);  // 4444 and others
    }
}
}  // namespace

u32* fb_to_rgb32(u32* buffer) {
    if (!buffer) {
        buffer = static_cast<u32*>(host_alloc((std::size_t)SCREEN_W * SCREEN_H * 4));
        if (!buffer) return nullptr;
    }
    const DisplayState& d = display_state();
    const u32 bpp = d.format == PIXEL_8888 ? 4 : 2;
    for (u32 r = 0; r < (u32)SCREEN_H; ++r) {
        // A row start past the top of guest memory continues at its bottom.
        const u32 row = (d.fb_addr + r * d.stride * bpp) & GUEST_ADDR_MASK;
        u32* out = buffer + (std::size_t)r * SCREEN_W;
        const u8* src = gptr(row);
        const u8* out_bytes = reinterpret_cast<const u8*>(out);
        // Summed in 64 bits so that a row near the top of the address range cannot wrap and pass.
        const bool row_unbroken = (u64)row + SCREEN_W * 4 <= GUEST_MEM_SIZE;
        // A destination overlapping its source row goes to the single-pixel loop.
        const bool apart = out_bytes + SCREEN_W * 4 <= src || src + SCREEN_W * 4 <= out_bytes;
        if (bpp == 4 && row_unbroken && apart) {
            // The common case, four pixels per step from one unbroken source row.
            for (u32 x = 0; x < (u32)SCREEN_W; x += 4) {
                u32 w[4];
                std::memcpy(w, src + x * 4, sizeof w);
                for (u32 i = 0; i < 4; ++i) out[x + i] = convert_pixel(PIXEL_8888, w[i]);
            }
        } else if (bpp == 4) {
            for (u32 x = 0; x < (u32)SCREEN_W; ++x) out[x] = convert_pixel(PIXEL_8888, rd32(row + x * 4));
        } else {
            for (u32 x = 0; x < (u32)SCREEN_W; ++x) out[x] = convert_pixel(d.format, rd16(row + x * 2));
        }
    }
    return buffer;
}
