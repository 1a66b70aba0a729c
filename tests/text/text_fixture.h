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
#include "game/render/textures.h"
#include "game/sdk/entries.h"
#include "tests/platform/services_fixture.h"
#include "tests/render/mode_case_tables.h"
#include "tests/support/stub_table.h"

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

// The sprites go to the game's real render device, into a display list the fixture opens; they
// are read back from the list's words: the texture bound (known by its image address), the
// ambient colour in force, and the vertices each sprite draw points at. The font's page
// textures (and the icon texture 55) are 256 x 256 records of the test, so a vertex's texture
// position divided by 256 is the sprite's u or v.
constexpr u32 SPRITE_LIST = 0x09A00000u, SPRITE_LIST_BYTES = 0x100000u;
constexpr u32 TEXTURE_RECORDS = 0x09900000u, TEXTURE_PIXELS = 0x09C00000u;
constexpr i32 kTextures[] = {100, 101, 102, 103, 104, 55};
constexpr u32 TEXTURE_SIDE = 256;
constexpr u32 VTYPE_COLOURED = 0x0080011Eu;

inline u32 swap_red_blue(u32 c) { return (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16; }
// The handle whose image sits at `addr` (its pixels, or its block of the texture cache).
inline i32 texture_at(u32 addr) {
    for (u32 i = 0; i < std::size(kTextures); ++i) {
        const u32 rec = TEXTURE_RECORDS + 0x40 * i;
        if (addr == get(rec, texrec::pixels)) return kTextures[i];
        const i32 d = get(rec, texrec::cache_handle) - (i32)entry::texcache_base.get();
        if (d >= 0 && d < (i32)entry::texcache_count.get() && addr == rd32(entry::texcache_block_address + 4 * (u32)d))
            return kTextures[i];
    }
    return -1;
}
// The sprites drawn into the list between `mark` and `end` (the state in force is read from the
// list's start).
inline std::vector<Sprite> sprites_in_list(u32 mark, u32 end) {
    std::vector<Sprite> out;
    u32 base = 0, vaddr = 0, vtype = 0, amc = 0, ama = 0, tbp = 0, tbw = 0;
    bool textured = true;  // until a texture-off word
    for (u32 a = SPRITE_LIST; a + 4 <= end; a += 4) {
        const u32 w = rd32(a), op = w >> 24, arg = w & 0xFFFFFFu;
        switch (op) {
        case 0x10: base = (arg & 0x0F0000u) << 8; break;
        case 0x01: vaddr = base | arg; break;
        case 0x12: vtype = arg; break;
        case 0x1E: textured = (arg & 1u) != 0; break;
        case 0x55: amc = arg; break;
        case 0x58: ama = arg & 0xFFu; break;
        case 0xA0: tbp = arg; break;
        case 0xA8: tbw = arg; break;
        default: break;
        }
        if (op != 0x04 || a < mark) continue;
        const u32 prim = arg >> 16 & 7u, count = arg & 0xFFFFu;
        const bool coloured = vtype == VTYPE_COLOURED;
        const u32 stride = coloured ? 16u : 10u, pos = coloured ? 8u : 4u;
        const i32 texture = textured ? texture_at((tbw & 0xFF0000u) << 8 | tbp) : -1;
        auto corner = [&](Sprite& s, u32 i, u32 vtx) {
            s.u[i] = (float)rd16(vtx) / (float)TEXTURE_SIDE;
            s.v[i] = (float)rd16(vtx + 2) / (float)TEXTURE_SIDE;
            s.x[i] = (float)(i16)rd16(vtx + pos);
            s.y[i] = (float)(i16)rd16(vtx + pos + 2);
        };
        const u32 per = prim == 6 ? 2u : 4u;
        for (u32 k = 0; k + per <= count; k += per) {
            Sprite s{};
            const u32 v0 = vaddr + stride * k;
            s.texture = texture;
            s.colour = coloured ? swap_red_blue(rd32(v0 + 4)) : swap_red_blue(ama << 24 | amc);
            if (prim == 6) {  // a rectangle from corners 0 and 2
                s.aligned = 1;
                corner(s, 0, v0);
                corner(s, 2, v0 + stride);
                s.x[1] = s.x[2], s.y[1] = s.y[0], s.u[1] = s.u[2], s.v[1] = s.v[0];
                s.x[3] = s.x[0], s.y[3] = s.y[2], s.u[3] = s.u[0], s.v[3] = s.v[2];
            } else {  // a strip in the image's corner order
                for (u32 j = 0; j < 4; ++j) corner(s, rd32(entry::sprite_corner_order + 4 * j) & 3u, v0 + stride * j);
            }
            out.push_back(s);
        }
    }
    return out;
}
// The sprites drawn since the last clear(), read back from the list.
class SpriteLog {
public:
    void clear() { mark_ = entry::gelib_list_ptr.get(); }
    const std::vector<Sprite>& all() const {
        const u32 end = entry::gelib_list_ptr.get();
        if (end != end_ || mark_ != decoded_mark_) {
            cache_ = sprites_in_list(mark_, end);
            end_ = end;
            decoded_mark_ = mark_;
        }
        return cache_;
    }
    size_t size() const { return all().size(); }
    bool empty() const { return all().empty(); }
    const Sprite& operator[](size_t i) const { return all()[i]; }
    const Sprite& at(size_t i) const { return all().at(i); }
    std::vector<Sprite>::const_iterator begin() const { return all().begin(); }
    std::vector<Sprite>::const_iterator end() const { return all().end(); }
    void reset() { mark_ = end_ = decoded_mark_ = 0, cache_.clear(); }

private:
    u32 mark_ = 0;
    mutable u32 end_ = 0, decoded_mark_ = 0;
    mutable std::vector<Sprite> cache_;
};
inline SpriteLog g_sprites;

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
        g_sprites.reset();
        if (record_sprites_) {
            // The render device's sprite path: its mode tables, the image's corner order and
            // rounding biases (stand-ins: 0 1 3 2 and one half), the page textures, an open list.
            render_test::mode_case_tables_put();
            put_words(entry::sprite_corner_order, {0, 1, 3, 2});
            for (auto v : {entry::sprite_bias_rect, entry::sprite_bias_quad, entry::sprite_bias_gradient}) v.set(0.5f);
            for (u32 i = 0; i < std::size(kTextures); ++i) {
                const u32 rec = TEXTURE_RECORDS + 0x40 * i;
                guest_fill(rec, 0, 0x40);
                set(rec, texrec::width, (u16)TEXTURE_SIDE);
                set(rec, texrec::height, (u16)TEXTURE_SIDE);
                set(rec, texrec::format, u8{3});
                set(rec, texrec::pixels, TEXTURE_PIXELS + 0x40000u * i);
                set(rec, texrec::cache_handle, -1);
                put_word(entry::texture_table + 4 * (u32)kTextures[i], rec);
            }
            install_more_stubs("UtilsForUser", {"sceKernelDcacheWritebackRange"});
            hle_register_name("sceKernelDcacheWritebackRange", [](CpuContext& c) { c.v0() = 0; });
            hle_resolve_stubs();
            gcall<entry::gelib_start>(ctx, 2u, SPRITE_LIST, SPRITE_LIST_BYTES);
            g_sprites.clear();
        }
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
    static const std::vector<text_test::Sprite>& sprites() { return text_test::g_sprites.all(); }
};
