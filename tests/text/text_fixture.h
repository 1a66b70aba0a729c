// Test support for the text module: a 480 x 272 screen, the image's constants set to plain
// values, a registered font "Main" in slot 0, and a render-device double that records every
// sprite it is handed.
//
// The font (height 16, 256 x 256 textures), page by page:
//   0  sparse, codes 32..90 holding only ' ' (4), 'A' (10), 'B' (12), 'Z' (9); texture 100
//   1  a page of 60..70 with no glyphs (file data gone wrong); texture 101
//   2  dense 33..64 ('!'..'@'), advance 8 except '-' (5) and '?' (7); texture 102
//   3  dense 81..122 ('Q'..'z'), advance 8 except 'Q' (11) and 'q' (6); texture 103
//   4  dense U+3000..U+300F, advance 10; texture 104
// Kerning: 'A' followed by 'B' is 2 pixels closer.
#pragma once
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/text/text.h"
#include "tests/platform/services_fixture.h"

namespace text_test {
constexpr u32 FONT = 0x09100000u, PAGES = 0x09100100u, GLYPHS = 0x09101000u, KERNING = 0x09108000u;
constexpr u32 TEXT = 0x09110000u, BOX = 0x09118000u, OUT = 0x09118100u;
constexpr u32 PAGE_COUNT = 5;

struct Sprite {
    float x[4], y[4], u[4], v[4];
    u32 colour;
    i32 texture;
    u8 aligned;
};
inline std::vector<Sprite> g_sprites;

inline void sprite_draw(CpuContext& ctx, u32) {
    const u32 s = ctx.a0();
    Sprite r{};
    for (u32 i = 0; i < 4; ++i) {
        r.x[i] = rdf(s + spr::xs + 4 * i);
        r.y[i] = rdf(s + spr::ys + 4 * i);
        r.u[i] = rdf(s + spr::us + 4 * i);
        r.v[i] = rdf(s + spr::vs + 4 * i);
    }
    r.colour = get(s, spr::colour);
    r.texture = get(s, spr::texture);
    r.aligned = get(s, spr::axis_aligned);
    g_sprites.push_back(r);
}

inline float advance_of(u32 page, u32 code) {
    switch (code) {
    case ' ': return 4;
    case 'A': return 10;
    case 'B': return 12;
    case 'Z': return 9;
    case '-': return 5;
    case '?': return 7;
    case 'Q': return 11;
    case 'q': return 6;
    default: return page == 4 ? 10.0f : 8.0f;
    }
}
}  // namespace text_test

class TextFixture : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        using namespace text_test;
        g_sprites.clear();
        if (record_sprites_) register_double(entry::gfx_sprite_draw.addr, sprite_draw);
        // The screen the real screen-rectangle query reports, and the 2D scale's image constant
        // (its value is not known: 1 here).
        entry::screen_width.set(480);
        entry::screen_height.set(272);
        entry::gfx_2d_scale_value.set(1.0f);
        entry::language_index.set(0);
        entry::view_current.set(0);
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
        gcall<entry::font_code_map_static_ctor>(ctx);  // the markup file's start-up: an empty font code tree
        build_font();
        wr32(entry::font_table, 0);
        wr32(entry::font_table + 4, 0);
        gcall<entry::font_register>(ctx, FONT);
    }

    // False in a fixture whose sprites go to the real render device (set before SetUp).
    bool record_sprites_ = true;

    void build_font() {
        using namespace text_test;
        set(FONT, font::height, 16.0f);
        set(FONT, font::pages, PAGES);
        set(FONT, font::page_count, PAGE_COUNT);
        put_string(FONT + font::name, "Main");
        set(FONT, font::scale, 1.0f);
        set(FONT, font::kerning, KERNING);
        u32 g = GLYPHS;
        auto page = [&](u32 i, u32 first, u32 last, std::vector<u32> codes) {
            const u32 p = PAGES + i * fpage::size;
            set(p, fpage::texture, (i32)(100 + i));
            set(p, fpage::glyphs, g);
            set(p, fpage::first, (u16)first);
            set(p, fpage::last, (u16)last);
            set(p, fpage::tex_width, 256u);
            set(p, fpage::tex_height, 256u);
            set(p, fpage::count, (u32)codes.size());
            for (u32 k = 0; k < codes.size(); ++k) {
                const u32 r = g + k * glyph::size;
                set(r, glyph::u, (float)k / 32.0f);
                set(r, glyph::v, (float)i / 8.0f);
                set(r, glyph::advance, advance_of(i, codes[k]));
                set(r, glyph::code, (u16)codes[k]);
                set(r, glyph::kern_index, (u16)(codes[k] == 'A' ? 0 : 0xFFFF));
            }
            g += ((u32)codes.size() + 1) * glyph::size;
        };
        auto run = [](u32 a, u32 b) {
            std::vector<u32> v;
            for (u32 c = a; c <= b; ++c) v.push_back(c);
            return v;
        };
        page(0, 32, 90, {32, 65, 66, 90});
        page(1, 60, 70, {});
        page(2, 33, 64, run(33, 64));
        page(3, 81, 122, run(81, 122));
        page(4, 0x3000, 0x300F, run(0x3000, 0x300F));
        put_words(KERNING, {1u | ('B' << 16), 0xFFFEu});  // count 1, then {'B', -2}
    }

    // The glyph record of `code` on page `page` (for comparing lookups).
    static u32 glyph_of(u32 page, u32 code) {
        using namespace text_test;
        const u32 p = PAGES + page * fpage::size;
        const u32 g = get(p, fpage::glyphs), n = get(p, fpage::count);
        for (u32 k = 0; k < n; ++k)
            if (get(g + k * glyph::size, glyph::code) == code) return g + k * glyph::size;
        return 0;
    }
    static u32 page_addr(u32 page) { return text_test::PAGES + page * fpage::size; }

    // Writes a 16-bit text at TEXT (or `at`) and returns its address.
    static u32 put_text(const std::u16string& s, u32 at = text_test::TEXT) {
        for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, s[i]);
        wr16(at + 2 * (u32)s.size(), 0);
        return at;
    }
    static u32 put_box(float l, float t, float r, float b, u32 at = text_test::BOX) {
        box_put(at, Box{l, t, r, b});
        return at;
    }
    static const std::vector<text_test::Sprite>& sprites() { return text_test::g_sprites; }
};
