// Shared helpers of the engine core that other subsystems reuse.
#pragma once
#include "game/toolkit/toolkit.h"

// The three RGBA colours (blue-grey, red, white) that several source files keep a private copy
// of: each component is an integer times the file's scale constant, 12 floats from `base` on.
inline void scaled_colours_write(u32 base, float k) {
    static constexpr i32 COMPONENTS[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255};
    for (u32 i = 0; i < 12; ++i) wrf(base + 4 * i, i32_to_f32(COMPONENTS[i]) * k);
}
constexpr u32 SCALED_COLOURS_BYTES = 48;

// A file's static initialiser makes its copy of the three colours from the scale constant `scale`.
// A copy at a place of the image (which the image's own code may read) is made at once, and an
// unknown scale stops the run there. A copy of ours (in the state area: no code of the image knows
// where it is) whose scale the image has not given waits: its words hold the unknown constant's
// mark, so no start-up stops for a table nothing may ever read, and its values are made where our
// code first needs them (scaled_colours). Always write the call as
// `store_scaled_colours(entry::TABLE, entry::SCALE)`: tools/check_scaled_colours.py and the
// status's call graph read the table's row from it.
inline void store_scaled_colours(u32 table, const GuestVar<float>& scale) {
    const bool ours = table < IMAGE_BASE || table >= IMAGE_END;
    if (ours && scale.unknown != nullptr && !guest_constant_given(scale)) {
        for (u32 off = 0; off < SCALED_COLOURS_BYTES; off += 4) wr32(table + off, GUEST_UNKNOWN_WORD);
        return;
    }
    scaled_colours_write(table, scale.get());
}

// The only way our code reaches a colour table a static initialiser fills
// (tools/check_scaled_colours.py makes sure): the table's address once its values are there. A
// table that still waits gets them now from its scale, and where the image has not given the scale
// yet, this stops with the constant's name, as reading the scale would. A made value is never the
// mark: the scale is finite.
inline u32 scaled_colours(u32 table, const GuestVar<float>& scale) {
    if (rd32(table) == GUEST_UNKNOWN_WORD) scaled_colours_write(table, scale.get());
    return table;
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
