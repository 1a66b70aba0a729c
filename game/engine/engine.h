// Shared helpers of the engine core that other subsystems reuse.
#pragma once
#include "game/toolkit/toolkit.h"

// The three RGBA colours (blue-grey, red, white) that several source files keep a private copy
// of: each component is an integer times the file's scale constant, stored as 12 floats from
// `base` on.
inline void store_scaled_colours(u32 base, float k) {
    static constexpr i32 COMPONENTS[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255};
    for (u32 i = 0; i < 12; ++i) wrf(base + 4 * i, i32_to_f32(COMPONENTS[i]) * k);
}

// A 12-byte text record: the text's address, its length, and the size of the block that holds it
// (length + 1 for a private copy).
namespace strrec {
constexpr Field<u32, 0> text;
constexpr Field<u32, 4> length;
constexpr Field<u32, 8> block_size;
constexpr u32 size = 12;
static_assert(fields_fit(size, text, length, block_size));
}  // namespace strrec

// Static initialisers of the engine's files act only on this exact argument pair.
constexpr u32 STATIC_INIT_PRIORITY = 0xFFFF;

// At most how many more bytes the file layer's decoder record `decoder` (a FileHandle + 4) can
// produce: the stream bits it has not used yet, each byte taking at least one code of the
// shortest length its header gives. 0 once the stream is used up.
u32 codec_output_most(u32 decoder);
