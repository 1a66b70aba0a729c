// Shared helpers of the engine core that other subsystems reuse.
#pragma once
#include "game/toolkit/toolkit.h"

// The three RGBA colours (blue-grey, red, white) that many source files keep a private copy of:
// each component is an integer times the file's scale constant. A file keeps them as one table of
// 12 floats, or as three rows of four floats each at a place of its own.
enum class ScaledColour : u32 { blue_grey = 0, red = 1, white = 2 };
inline void scaled_colour_write(u32 row, ScaledColour which, float k) {
    static constexpr i32 COMPONENTS[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
    for (u32 i = 0; i < 4; ++i) wrf(row + 4 * i, i32_to_f32(COMPONENTS[static_cast<u32>(which)][i]) * k);
}
inline void scaled_colours_write(u32 base, float k) {
    for (ScaledColour c : {ScaledColour::blue_grey, ScaledColour::red, ScaledColour::white})
        scaled_colour_write(base + 16 * static_cast<u32>(c), c, k);
}
constexpr u32 SCALED_COLOURS_BYTES = 48, SCALED_COLOUR_BYTES = 16;

// Whether a fill of colours of ours (every place of them outside the image: no code of the image
// knows where they are) waits: the image has not given their scale yet.
inline bool scaled_colours_wait(bool ours, const GuestVar<float>& scale) {
    return ours && scale.unknown != nullptr && !guest_constant_given(scale);
}
inline bool scaled_colours_ours(u32 place) { return place < IMAGE_BASE || place >= IMAGE_END; }
inline void scaled_colours_mark(u32 place, u32 bytes) {
    for (u32 off = 0; off < bytes; off += 4) wr32(place + off, GUEST_UNKNOWN_WORD);
}

// A file's static initialiser makes its copy of the three colours from the scale constant `scale`.
// A copy at a place of the image (which the image's own code may read) is made at once, and an
// unknown scale stops the run there. A copy of ours (in the state area: no code of the image knows
// where it is) whose scale the image has not given waits: its words hold the unknown constant's
// mark, so no start-up stops for a table nothing may ever read, and its values are made where our
// code first needs them (scaled_colours, scaled_colour). Always write the call as
// `store_scaled_colours(entry::TABLE, entry::SCALE)` for one table of 48 bytes, or
// `store_scaled_colours(entry::BLUE_GREY, entry::RED, entry::WHITE, entry::SCALE)` for three rows
// of 16: tools/check_scaled_colours.py and the status's call graph read the rows from it.
inline void store_scaled_colours(u32 table, const GuestVar<float>& scale) {
    if (scaled_colours_wait(scaled_colours_ours(table), scale)) {
        scaled_colours_mark(table, SCALED_COLOURS_BYTES);
        return;
    }
    scaled_colours_write(table, scale.get());
}
// The three-row form waits only where all three rows are ours; one row in the image makes all three
// at once.
inline void store_scaled_colours(u32 blue_grey, u32 red, u32 white, const GuestVar<float>& scale) {
    const u32 rows[3] = {blue_grey, red, white};
    if (scaled_colours_wait(scaled_colours_ours(blue_grey) && scaled_colours_ours(red) && scaled_colours_ours(white), scale)) {
        for (u32 row : rows) scaled_colours_mark(row, SCALED_COLOUR_BYTES);
        return;
    }
    const float k = scale.get();
    for (u32 c = 0; c < 3; ++c) scaled_colour_write(rows[c], static_cast<ScaledColour>(c), k);
}

// The only ways our code reaches colours a static initialiser fills
// (tools/check_scaled_colours.py makes sure): the table's address, or the row's, once its values
// are there. A table or row that still waits gets them now from its scale, and where the image
// has not given the scale yet, this stops with the constant's name, as reading the scale would. A
// made value is never the mark: the scale is finite. Write them as
// `scaled_colours(entry::TABLE, entry::SCALE)` for a table of 48 bytes and
// `scaled_colour(entry::ROW, ScaledColour::WHICH, entry::SCALE)` for one of three rows, WHICH
// being the row's place in its fill.
inline u32 scaled_colours(u32 table, const GuestVar<float>& scale) {
    if (rd32(table) == GUEST_UNKNOWN_WORD) scaled_colours_write(table, scale.get());
    return table;
}
inline u32 scaled_colour(u32 row, ScaledColour which, const GuestVar<float>& scale) {
    if (rd32(row) == GUEST_UNKNOWN_WORD) scaled_colour_write(row, which, scale.get());
    return row;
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
