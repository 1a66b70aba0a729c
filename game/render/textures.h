// Texture records and the texture table, shared by the texture code of the render device.
#pragma once
#include "game/render/entries.h"
#include "game/toolkit/record.h"

// One texture in main memory: the image's 8-byte header, then the device's own fields.
namespace texrec {
constexpr Field<u16, 0> width;
constexpr Field<u16, 2> height;
constexpr Field<u16, 4> reserved;
constexpr Field<u8, 6> format;        // 3 = 32-bit colour, 4 = 4-bit index, 5 = 8-bit index
constexpr Field<u8, 7> extra_levels;  // mip levels after level 0
constexpr Field<u32, 8> pixels;       // all levels back to back, 16-byte aligned
constexpr Field<u32, 12> palette;     // 16-byte aligned; 0 for 32-bit colour
constexpr Field<i32, 16> cache_handle;  // EDRAM cache handle, -1 for none
constexpr Field<u32, 20> level_bytes;   // all levels together; 0 until the cache computes it
constexpr u32 size = 24;
constexpr u32 HEADER_BYTES = 8;
static_assert(fields_fit(size, width, height, reserved, format, extra_levels, pixels, palette, cache_handle, level_bytes));
}  // namespace texrec

constexpr u32 TEXTURE_COUNT = 500;        // handles 0..499
constexpr u32 TEXTURE_CONTEXT_ID = 20;    // memory context of texture allocations
constexpr u32 TEXTURE_MAX_EXTRA_LEVELS = 7;  // the GE has eight level registers
// The format byte of a record whose image was refused: no pixels, no palette, and not one of the
// formats the binding code copies from.
constexpr u8 TEXTURE_FORMAT_REFUSED = 0xFF;
// Each level copy into the EDRAM cache moves one 512-byte row past the level's end; pixel
// buffers carry that much more so the copy never reads past its block.
constexpr u32 TEXTURE_COPY_SLACK = 512;

// Half-bytes per pixel of a texture format (two per byte): 0 for formats without pixels.
constexpr u32 texture_half_bytes(u32 format) { return format == 4 ? 1u : format == 5 ? 2u : format == 3 ? 8u : 0u; }
// Bytes of mip level `level` of a w x h texture with n half-bytes per pixel (64-bit: 16-bit
// sides times 8 do not fit 32 bits).
constexpr u64 texture_level_size(u32 w, u32 h, u32 n, u32 level) {
    return level < 16 ? ((u64)(w >> level) * (h >> level) * n) >> 1 : 0u;
}
