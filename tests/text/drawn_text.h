// Test support for code that draws text through the game's real text draw: a fixed-pitch font
// built in memory as the font loader leaves one (one dense page of the printable ASCII codes, each
// glyph PITCH wide and HEIGHT high, on a 256 x 256 texture whose record is in the texture table),
// the text constants the draw reads set to plain values, and the glyphs the draw leaves in a GE
// display list read back as texts.
//
// Each glyph's left texture edge is its code in texels, so a sprite's first texture coordinate in
// the list names the glyph it shows. Consecutive glyphs on one line, in one colour, each starting
// where the one before ended, make one run: one drawn text (a space is a glyph too).
#pragma once
#include <string>
#include <vector>
#include "game/render/entries.h"
#include "game/render/textures.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "runtime/core/guest_memory.h"
#include "tests/platform/platform_fixture.h"
#include "tests/render/ge_words.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/support/image_table.h"
#include "tests/text/fixed_font.h"

namespace drawn_text {
// Opens a display list of `bytes` at `list` (kind 2, not sent) for 2D sprites: the image's GE
// state words and mode case tables in place, the matrices made at `matrices`, and the cache
// write-back the sprite generators ask for served.
inline void sprite_list_open(CpuContext& ctx, u32 list, u32 bytes, u32 matrices) {
    u32 enable[ge_state::COUNT], disable[ge_state::COUNT];
    for (u32 st = 0; st < ge_state::COUNT; ++st) {
        enable[st] = render_test::enable_word(st);
        disable[st] = render_test::disable_word(st);
    }
    image_table_put(entry::gelib_enable_words, enable, ge_state::COUNT);
    image_table_put(entry::gelib_disable_words, disable, ge_state::COUNT);
    render_test::mode_case_tables_put();
    import_double("sceKernelDcacheWritebackRange", [](CpuContext& c) { c.v0() = 0; });
    gcall<entry::gelib_start>(ctx, 2u, list, bytes);
    gcall<entry::matlib_init>(ctx, matrices, 1u, 1u, 2u, 1u);
    gcall<entry::matlib_update>(ctx);
}

// One primitive in a display list: its type, vertex count, vertices and the material colour in
// force (as the sprite colour: alpha, blue, green, red from the top byte down).
struct Prim {
    u32 type, count, vertices, colour;
};
inline u32 swap_red_blue(u32 c) { return (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16; }

inline std::vector<Prim> prims(u32 from, u32 to) {
    std::vector<Prim> out;
    u32 base = 0, vertices = 0, ambient = 0, alpha = 0;
    for (const GeWord& w : ge_decode_range(from, to)) {
        switch (w.op) {
        case 0x10: base = (w.arg & 0xF0000u) << 8; break;
        case 0x01: vertices = base | w.arg; break;
        case 0x55: ambient = w.arg; break;
        case 0x58: alpha = w.arg & 0xFF; break;
        case 0x04: out.push_back({w.arg >> 16 & 7, w.arg & 0xFFFF, vertices, swap_red_blue(alpha << 24 | ambient)}); break;
        default: break;
        }
    }
    return out;
}

// A rectangle sprite's two short vertices (u, v, x, y, z at 16 bits each, 10 bytes apart).
struct Rect {
    i32 u0, x0, y0, x1;
};
inline Rect rect_of(const Prim& p) {
    return {(i32)rd16(p.vertices), (i32)(i16)rd16(p.vertices + 4), (i32)(i16)rd16(p.vertices + 6),
            (i32)(i16)rd16(p.vertices + 14)};
}
inline bool is_glyph(const Prim& p) {
    if (p.type != 6 || p.count != 2) return false;
    const i32 u = rect_of(p).u0;
    return u >= (i32)FIRST && u <= (i32)LAST;
}

struct Run {
    std::string text;
    u32 colour;
    float x, y;
};
inline std::vector<Run> runs(u32 from, u32 to) {
    std::vector<Run> out;
    i32 end = 0;
    for (const Prim& p : prims(from, to)) {
        if (!is_glyph(p)) continue;
        const Rect r = rect_of(p);
        if (out.empty() || out.back().colour != p.colour || out.back().y != (float)r.y0 || end != r.x0)
            out.push_back({"", p.colour, (float)r.x0, (float)r.y0});
        out.back().text += (char)r.u0;
        end = r.x1;
    }
    return out;
}
inline std::vector<std::string> texts(const std::vector<Run>& rs) {
    std::vector<std::string> out;
    for (const Run& r : rs) out.push_back(r.text);
    return out;
}
}  // namespace drawn_text
