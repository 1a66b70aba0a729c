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

namespace drawn_text {
constexpr float PITCH = 8.0f;   // every glyph's advance at scale 1
constexpr float HEIGHT = 10.0f;  // the font's cell height, also its line height at scale 1
constexpr u32 FIRST = 32, LAST = 126;
constexpr i32 TEXTURE = 7;  // the page's texture handle
constexpr u32 TEX_SIDE = 256;

// Where the font's records go: the font, its page, its glyphs and the texture record.
struct Layout {
    u32 font, page, glyphs, texture_record;
};
inline Layout layout_at(u32 base) { return {base, base + 0x100, base + 0x200, base + 0x1000}; }

// The image's text constants set to plain values (their own values are not known): scale 1
// everywhere, no device scale, no markup.
inline void constants_put() {
    entry::gfx_2d_scale_value.set(1.0f);
    entry::text_device_vscale.set(0);
    for (auto* v : {&entry::font_scale_default, &entry::font_vscale_default, &entry::glyph_vscale_default,
                    &entry::measure_vscale_default, &entry::text_one, &entry::text_scale_default,
                    &entry::shadow_alpha_mul, &entry::shadow_alpha_factor_a, &entry::printf_spacing,
                    &entry::printf_wide_spacing, &entry::nbsp_factor})
        v->set(1.0f);
    entry::text_half.set(0.5f);
    entry::shadow_round_bias.set(0.5f);
    entry::shadow_alpha_factor_b.set(0.5f);
    entry::shadow_offset_tl.set(1.0f);
    entry::shadow_offset_br.set(2.0f);
    entry::text_nowrap_width.set(10000.0f);
    entry::icon_missing_advance.set(0.0f);
    entry::markup_advance.set(0.0f);
    entry::glyph_draw_mode.set(3);
    entry::markup_flags.set(0);
    entry::input_glyph_table.set(0);
}
// The constants, and the markup file's start-up (an empty font code tree) as the game runs it.
inline void text_start(CpuContext& ctx) {
    constants_put();
    gcall<entry::font_code_map_static_ctor>(ctx);
}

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

// Builds the font named `name` at `base` and puts its texture's record in the texture table.
// Returns the font record (not registered).
inline u32 font_build(u32 base, const char* name = "Console") {
    const Layout l = layout_at(base);
    guest_fill(l.font, 0, font::size);
    set(l.font, font::height, HEIGHT);
    set(l.font, font::pages, l.page);
    set(l.font, font::page_count, 1u);
    for (u32 i = 0; name[i] != 0; ++i) wr8(l.font + font::name + i, (u8)name[i]);
    set(l.font, font::scale, 1.0f);
    set(l.font, font::kerning, 0u);
    guest_fill(l.page, 0, fpage::size);
    set(l.page, fpage::texture, TEXTURE);
    set(l.page, fpage::glyphs, l.glyphs);
    set(l.page, fpage::first, (u16)FIRST);
    set(l.page, fpage::last, (u16)LAST);
    set(l.page, fpage::tex_width, TEX_SIDE);
    set(l.page, fpage::tex_height, TEX_SIDE);
    set(l.page, fpage::count, LAST - FIRST + 1);
    for (u32 c = FIRST; c <= LAST; ++c) {
        const u32 g = l.glyphs + (c - FIRST) * glyph::size;
        set(g, glyph::u, (float)c / (float)TEX_SIDE);
        set(g, glyph::v, 0.0f);
        set(g, glyph::advance, PITCH);
        set(g, glyph::code, (u16)c);
        set(g, glyph::kern_index, (u16)0xFFFF);
    }
    // The texture as a load of an image in a format the device does not draw leaves it: its
    // sizes, no pixels, no cache block.
    guest_fill(l.texture_record, 0, texrec::size);
    set(l.texture_record, texrec::width, (u16)TEX_SIDE);
    set(l.texture_record, texrec::height, (u16)TEX_SIDE);
    set(l.texture_record, texrec::format, TEXTURE_FORMAT_REFUSED);
    set(l.texture_record, texrec::cache_handle, -1);
    wr32(entry::texture_table + 4 * (u32)TEXTURE, l.texture_record);
    return l.font;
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
