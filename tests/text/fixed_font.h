// A fixed-pitch font built in memory as the font loader leaves one, for tests and benchmarks that
// draw text through the game's real text drawing: one dense page of the printable ASCII codes,
// each glyph PITCH wide and HEIGHT high, on a 256 x 256 texture whose record is in the texture
// table. Each glyph's left texture edge is its code in texels.
#pragma once
#include "game/render/entries.h"
#include "game/render/textures.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "runtime/core/guest_memory.h"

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

}  // namespace drawn_text
