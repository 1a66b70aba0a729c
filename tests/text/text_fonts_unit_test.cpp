// Fonts, glyph lookup and metrics, glyph quads and sprites, markup codes, the text module's
// trees and the frame bracket.
#include <gtest/gtest.h>
#include <algorithm>
#include "game/console/input/entries.h"
#include "game/platform/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/math/angles.h"
#include "game/math/dlist.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/resources/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/resources/idle_loader.h"
#include "tests/platform/memory_file.h"
#include "tests/render/started_device.h"
#include "tests/text/text_fixture.h"
#include "tests/console/input/mapping_image_tables.h"
#include "tests/support/image_table.h"

namespace text_text_fonts_unit_test {

namespace {
using namespace text_test;

class TextFontsTest : public TextFixture {};

// ---- font table ---------------------------------------------------------------------------------------
TEST_F(TextFontsTest, SlotsTakeTwoFontsFindThemByNameAndClearFreesEverything) {
    wr32(entry::font_table, 0);
    entry::text_enabled.set(0);
    u32 f[3];
    for (u32 i = 0; i < 3; ++i) {
        f[i] = gcall<entry::cxx_operator_new>(ctx, font::size);
        gcall<entry::font_record_init>(ctx, f[i]);
        put_string(f[i] + font::name, i == 0 ? "Menu" : "Big");
        set(f[i], font::pages, 0u);
    }
    // The first font gets pages and a kerning table, all freed by the clear.
    const u32 pages = gcall<entry::cxx_operator_new_array>(ctx, 4 + 2 * fpage::size) + 4;
    set(f[0], font::pages, pages);
    set(f[0], font::page_count, 2u);
    for (u32 p = 0; p < 2; ++p)
        set(pages + p * fpage::size, fpage::glyphs, gcall<entry::cxx_operator_new_array>(ctx, 32u));
    EXPECT_EQ(gcall<entry::font_set_kerning>(ctx, 0x1234u, 2u), 0u);  // no current font yet

    EXPECT_EQ(gcall<entry::font_register>(ctx, f[0]), 1u);
    EXPECT_EQ(entry::text_enabled.get(), 1);
    EXPECT_EQ(gcall<entry::font_set_kerning>(ctx, gcall<entry::cxx_operator_new_array>(ctx, 8u), 4u), 1u);
    EXPECT_EQ(gcall<entry::font_register>(ctx, f[1]), 1u);
    EXPECT_EQ(entry::text_font_slot.get(), 1);
    EXPECT_EQ(gcall<entry::font_register>(ctx, f[2]), 0u);  // both slots taken

    put_string(OUT, "mENU");
    EXPECT_EQ((i32)gcall<entry::font_find_by_name>(ctx, OUT), 0);
    EXPECT_EQ(gcall<entry::font_exists_by_hash>(ctx, gcall<entry::hash_path>(ctx, f[1] + font::name)), 1u);
    put_string(OUT, "Nope");
    EXPECT_EQ((i32)gcall<entry::font_find_by_name>(ctx, OUT), -1);

    // -1, an empty slot and a number that names no slot all select slot 0.
    for (const i32 s : {1, -1, 5}) {
        gcall<entry::font_select>(ctx, (u32)s);
        EXPECT_EQ(entry::text_font_slot.get(), s == 1 ? 1 : 0) << s;
    }
    gcall<entry::font_set_scale>(ctx, 7u, 3.0f);  // no such slot: nothing happens

    gcall<entry::cxx_operator_delete>(ctx, f[2]);
    gcall<entry::font_table_clear>(ctx);
    EXPECT_EQ(live_blocks(), 0u);
    EXPECT_EQ(rd32(entry::font_table), 0u);
    EXPECT_EQ(entry::text_enabled.get(), 0);
    EXPECT_EQ(gcall_f<entry::font_line_height>(ctx), 0.0f);
    EXPECT_EQ((i32)gcall<entry::font_find_by_name>(ctx, OUT), -1);
}

TEST_F(TextFontsTest, LineHeightUsesFontScaleAndTheDeviceScaleWhenAsked) {
    set(FONT, font::scale, 2.0f);
    entry::font_vscale_default.set(0.5f);
    EXPECT_EQ(gcall_f<entry::font_line_height>(ctx), 16.0f);
    entry::text_device_vscale.set(1);  // the device double answers 1
    EXPECT_EQ(gcall_f<entry::font_line_height>(ctx), 32.0f);
    EXPECT_EQ(gcall<entry::text_set_draw_mode>(ctx, 9u), 3u);
    EXPECT_EQ(entry::glyph_draw_mode.get(), 9u);
}

// ---- glyph lookup and metrics ---------------------------------------------------------------------------
TEST_F(TextFontsTest, GlyphLookupAcrossDenseSparseAndEmptyPages) {
    struct Case {
        u32 code, options, page, glyph_code;  // expected page and code; page 99: no glyph
    } cases[] = {
        {66, 0, 0, 66},       // sparse page, by the search
        {32, 0, 0, 32},       // first code, directly
        {90, 0, 0, 90},       // last code, directly
        {67, 0, 2, '?'},      // the sparse search fails, no later page has it: '?'
        {81, 0, 3, 'Q'},      // a failed sparse search goes on to the next page
        {60, 0, 2, 60},       // first code of the empty page: the page is skipped
        {70, 0, 2, '?'},      // last code of the empty page: skipped too
        {13, 0, 99, 0},       // carriage return never falls back to '?'
        {'q', 0, 3, 'q'},
        {'q', 0x200, 3, 'Q'}, // upper-casing option
        {0, 0, 99, 0},
    };
    for (const Case& c : cases) {
        wr32(OUT, 0xDEAD);
        const u32 g = gcall<entry::font_find_glyph>(ctx, FONT, c.code, c.options, OUT);
        if (c.page == 99) {
            EXPECT_EQ(g, 0u) << c.code;
            EXPECT_EQ(rd32(OUT), 0xDEADu) << c.code;
            continue;
        }
        EXPECT_EQ(g, glyph_of(c.page, c.glyph_code)) << c.code;
        EXPECT_EQ(rd32(OUT), page_addr(c.page)) << c.code;
    }
    // The advance belongs to the code as given, not to the upper-cased glyph.
    EXPECT_EQ(gcall_f<entry::glyph_advance>(ctx, (u32)'q', 2.0f), 12.0f);
    set(FONT, font::scale, 2.0f);
    EXPECT_EQ(gcall_f<entry::glyph_advance_scaled>(ctx, (u32)'B', 1.0f), 24.0f);
}

TEST_F(TextFontsTest, FontWithoutReplacementGivesNothingForMissingCodes) {
    set(FONT, font::page_count, 1u);  // only the sparse page: no '?'
    EXPECT_EQ(gcall<entry::font_find_glyph>(ctx, FONT, 67u, 0u, 0u), 0u);
    EXPECT_EQ(gcall_f<entry::glyph_advance>(ctx, 67u, 1.0f), 0.0f);
}

TEST_F(TextFontsTest, KerningAndTextWidth) {
    EXPECT_EQ(gcall_f<entry::glyph_kerning>(ctx, (u32)'A', (u32)'B', 1.5f), -3.0f);
    EXPECT_EQ(gcall_f<entry::glyph_kerning>(ctx, (u32)'A', (u32)'Z', 1.0f), 0.0f);
    EXPECT_EQ(gcall_f<entry::glyph_kerning>(ctx, (u32)'B', (u32)'A', 1.0f), 0.0f);
    struct Case {
        std::u16string text;
        u32 count;
        float scale, font_scale, width;
    } cases[] = {
        {u"AB", 2, 1, 1, 10 + 12 - 2},
        {u"A\nB", 3, 1, 1, 12},
        {u"AB", 0, 1, 1, 0},
        {u"ABZ", 2, 1, 1, 20},
        {u"AB", 2, 1, 2, 2 * 22 - 2},  // kerning takes the caller's scale only
    };
    for (const Case& c : cases) {
        set(FONT, font::scale, c.font_scale);
        EXPECT_EQ(gcall_f<entry::text_width>(ctx, put_text(c.text), c.count, c.scale), c.width);
    }
    EXPECT_EQ(gcall_f<entry::text_width>(ctx, 0u, 5u, 1.0f), 0.0f);
}

// ---- glyph quads and sprites ----------------------------------------------------------------------------
TEST_F(TextFontsTest, GlyphQuadIsClippedWithProportionalTextureEdges) {
    const u32 g = glyph_of(0, 'A');  // advance 10, u 1/32, height 16
    const float u0 = 1.0f / 32.0f, du = 10.0f / 256.0f;
    struct Case {
        Box clip;
        float x;
        u32 drawn;
        float x0, x1, uL, uR;
    } cases[] = {
        {{0, 0, 480, 272}, 20, 1, 20, 30, u0, u0 + du},
        {{25, 0, 480, 272}, 20, 1, 25, 30, u0 + du / 2, u0 + du},              // left half cut
        {{22, 0, 28, 272}, 20, 1, 22, 28, u0 + du * 0.2f, u0 + du * 0.8f},     // both sides
        {{30, 0, 480, 272}, 20, 0, 0, 0, 0, 0},                                // touching the edge
        {{0, 0, 20, 272}, 20, 0, 0, 0, 0, 0},
    };
    entry::text_colour.set(0xFF102030);
    entry::text_options.set(0);
    for (const Case& c : cases) {
        text_test::g_sprites.clear();
        const u32 drawn = gcall<entry::quad_clip_uv>(ctx, put_box(c.clip.l, c.clip.t, c.clip.r, c.clip.b), 0u, g,
                                                     page_addr(0), c.x, 100.0f, 1.0f);
        EXPECT_EQ(drawn, c.drawn) << c.clip.l;
        if (c.drawn == 0) {
            EXPECT_TRUE(sprites().empty());
            continue;
        }
        ASSERT_EQ(sprites().size(), 1u);
        const Sprite& s = sprites()[0];
        EXPECT_FLOAT_EQ(s.x[0], c.x0);
        EXPECT_FLOAT_EQ(s.x[2], c.x1);
        EXPECT_FLOAT_EQ(s.u[0], c.uL);
        EXPECT_FLOAT_EQ(s.u[1], c.uR);
        EXPECT_FLOAT_EQ(s.y[2], 116.0f);
        EXPECT_EQ(s.colour, 0xFF102030u);
        EXPECT_EQ(s.texture, 100);
        EXPECT_EQ(get(SHARED_SPRITE, spr::draw_mode), 3u);
        EXPECT_EQ(get(SHARED_SPRITE, spr::axis_aligned), 0);  // cleared after the draw
    }
    // Without a rectangle the screen is the limit.
    text_test::g_sprites.clear();
    EXPECT_EQ(gcall<entry::quad_clip_uv>(ctx, 0u, 0u, g, page_addr(0), 475.0f, 0.0f, 1.0f), 1u);
    EXPECT_FLOAT_EQ(sprites().at(0).x[1], 480.0f);
    EXPECT_EQ(gcall<entry::quad_clip_uv>(ctx, 0u, 0u, 0u, page_addr(0), 0.0f, 0.0f, 1.0f), 0u);
}

TEST_F(TextFontsTest, ShadowIsDrawnFirstInBlackWithScaledAlpha) {
    const u32 g = glyph_of(0, 'A');
    struct Case {
        u32 options, colour, shadow;
    } cases[] = {
        {0x2000, 0x80FFFFFF, 0x80000000},
        {0x4000, 0x80FFFFFF, 0x40000000},  // second factor, 0.5
        {0x2000, 0x01FFFFFF, 0x01000000},  // 1 + 0.5 rounds down to 1
    };
    for (const Case& c : cases) {
        text_test::g_sprites.clear();
        entry::text_options.set(c.options);
        entry::text_colour.set(c.colour);
        EXPECT_EQ(gcall<entry::quad_clip_uv>(ctx, 0u, 0u, g, page_addr(0), 10.0f, 20.0f, 1.0f), 1u);
        ASSERT_EQ(sprites().size(), 2u);
        EXPECT_EQ(sprites()[0].colour, c.shadow);
        EXPECT_FLOAT_EQ(sprites()[0].x[0], 11.0f);
        EXPECT_FLOAT_EQ(sprites()[0].x[1], 22.0f);
        EXPECT_FLOAT_EQ(sprites()[0].y[2], 38.0f);
        EXPECT_EQ(sprites()[1].colour, c.colour);
        EXPECT_FLOAT_EQ(sprites()[1].x[0], 10.0f);
    }
}

TEST_F(TextFontsTest, RectangleSettersAndRotation) {
    const u32 s = OUT;
    gcall<entry::sprite2d_set_rect>(ctx, s, 10.0f, 20.0f, -4.0f, 6.0f);
    EXPECT_EQ(get(s, spr::axis_aligned), 1);
    EXPECT_EQ(rdf(s + 4), 6.0f);
    EXPECT_EQ(rdf(s + 24), 26.0f);
    entry::sprite_pivot_fraction.set(0.5f);
    gcall<entry::sprite2d_set_rotated_rect>(ctx, s, 100.0f, 50.0f, 20.0f, 10.0f, 0.0f);
    const float xs[] = {90, 110, 110, 90}, ys[] = {45, 45, 55, 55};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(rdf(s + 4 * i), xs[i]);
        EXPECT_FLOAT_EQ(rdf(s + 16 + 4 * i), ys[i]);
    }
    EXPECT_EQ(get(s, spr::axis_aligned), 0);
    // A quarter turn takes corner 0 (-10, -5 from the pivot) to (5, -10).
    gcall<entry::sprite2d_set_rotated_rect>(ctx, s, 100.0f, 50.0f, 20.0f, 10.0f, 1.5707964f);
    EXPECT_NEAR(rdf(s), 105.0f, 1e-4);
    EXPECT_NEAR(rdf(s + 16), 40.0f, 1e-4);
    // The angle goes through the vector unit's quarter turns: at 3 radians its cosine and sine
    // are not the plain radian ones in the last bits, and the corners show which was used.
    {
        const float q = 3.0f * vq::TURNS_PER_RADIAN, c = vq::cos_q(q), sn = vq::sin_q(q);
        ASSERT_NE(c, FloatMath::float_cos(3.0f)) << "the two forms agree here; pick another angle";
        gcall<entry::sprite2d_set_rotated_rect>(ctx, s, 0.0f, 0.0f, 2.0f, 2.0f, 3.0f);
        const float cx[] = {-1, 1, 1, -1}, cy[] = {-1, -1, 1, 1};
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(rdf(s + 4 * i), c * cx[i] + 0.0f - sn * cy[i]) << i;
            EXPECT_EQ(rdf(s + 16 + 4 * i), c * cy[i] + 0.0f + sn * cx[i]) << i;
        }
    }
    gcall<entry::sprite2d_set_uv_rect>(ctx, s, 0.25f, 0.5f, 0.25f, 0.125f);
    EXPECT_EQ(get(s, spr::axis_aligned), 0);
    EXPECT_EQ(rdf(s + 36), 0.5f);
    EXPECT_EQ(rdf(s + 60), 0.625f);
}

// The bracket over the render device as the start-up leaves it: the begin clears the frame's
// counters and opens a frame, whose display list the end sends to the GE.
class TextFrameTest : public render_test::StartedDeviceFixture {
protected:
    void SetUp() override {
        render_test::StartedDeviceFixture::SetUp();
        start_device();
    }
};

TEST_F(TextFrameTest, BracketClearsCountersAndOpensAndPresentsTheFrame) {
    for (u32 a = entry::frame_draw_counters; a < entry::draw2d_array.addr; a += 4) wr32(a, 7);
    gcall<entry::draw2d_begin>(ctx);
    const u32 list = render_test::started_device_open_list();
    EXPECT_TRUE(render_test::started_device_sent_lists().empty()) << "the frame is open, not sent";
    for (u32 a = entry::frame_draw_counters; a < entry::draw2d_array.addr; a += 4)
        EXPECT_EQ(rd32(a), a == entry::frame_draw_counters + 0x34 ? 7u : 0u) << std::hex << a;  // one word is not ours
    gcall<entry::draw2d_end>(ctx);
    EXPECT_EQ(render_test::started_device_sent_lists(), std::vector<u32>{list}) << "the frame the begin opened";
    EXPECT_FALSE(render_test::started_device_last_sent_words().empty());
    // A second bracket opens and sends the next list.
    gcall<entry::draw2d_begin>(ctx);
    const u32 next = render_test::started_device_open_list();
    EXPECT_NE(next, list);
    gcall<entry::draw2d_end>(ctx);
    EXPECT_EQ(render_test::started_device_sent_lists(), (std::vector<u32>{list, next}));
}

TEST_F(TextFontsTest, Draw2dStaticsDestroyFreesTheArrayAndInitResetsTheSharedSprite) {
    set(SHARED_SPRITE, spr::axis_aligned, 1);
    entry::draw2d_array.set(gcall<entry::cxx_operator_new_array>(ctx, 64u));
    gcall<entry::draw2d_static_destroy>(ctx);
    EXPECT_EQ(live_blocks(), 0u);
    gcall<entry::draw2d_static_init>(ctx);
    EXPECT_EQ(get(SHARED_SPRITE, spr::axis_aligned), 0);
    EXPECT_EQ(entry::draw2d_array.get(), 0u);
}

// ---- markup codes and icons -------------------------------------------------------------------------------
TEST_F(TextFontsTest, MarkupCommandsAndColourCharacters) {
    gcall<entry::markup_colour_from_code>(ctx, 0xF00Fu);
    EXPECT_EQ(entry::markup_colour.get(), 0xF00000F0u);
    gcall<entry::markup_colour_from_code>(ctx, 0x1234u);
    EXPECT_EQ(entry::markup_colour.get(), 0x10203040u);
    entry::markup_flags.set(6);
    gcall<entry::markup_command>(ctx, 0xEAE1u);
    EXPECT_EQ(entry::markup_colour.get(), 0x0000FFFFu);
    EXPECT_EQ(entry::markup_flags.get(), 0u);

    // In text: 0xEAE4 makes the next code a colour, which is neither drawn nor measured as a glyph.
    entry::text_markup_byte.set(0);
    const u32 g = gcall<entry::font_find_glyph>(ctx, FONT, 0xEAE4u, 0u, 0u);
    EXPECT_EQ(g, entry::glyph_special);
    EXPECT_EQ(entry::text_markup_byte.get(), 1);
    EXPECT_EQ(gcall<entry::font_find_glyph>(ctx, FONT, 0xF00Fu, 0u, 0u), entry::glyph_special);
    EXPECT_EQ(entry::markup_colour.get(), 0xF00000F0u);
    EXPECT_EQ(gcall<entry::text_draw_special_glyph>(ctx, 0u, 0u, 0xF00Fu, 0u, 0.0f, 0.0f, 1.0f), 1u);
    EXPECT_EQ(entry::markup_flags.get() & 1u, 0u);
    gcall<entry::markup_command>(ctx, 0xEAE2u);
    EXPECT_EQ(entry::markup_flags.get(), 2u);

    // Selectors pick the input set; the no-break space measures as a space.
    EXPECT_EQ(gcall<entry::font_find_glyph>(ctx, FONT, 0xEAF3u, 0u, 0u), entry::glyph_special);
    EXPECT_EQ(entry::input_set_index.get(), 3);
    EXPECT_EQ(gcall_f<entry::glyph_advance>(ctx, 0xEAFFu, 2.0f), 8.0f);
    EXPECT_EQ(gcall<entry::font_find_glyph>(ctx, FONT, 0x00A0u, 0u, 0u), entry::glyph_special);
    EXPECT_EQ(get(entry::glyph_special, glyph::advance), 4.0f);
}

TEST_F(TextFontsTest, InputIconOfAnUnboundActionUsesIndex213) {
    // The icon code table for this font, and an input glyph table whose first range is E800..E807.
    constexpr u32 CODES = 0x09120000u, INPUT = 0x09120800u;
    for (u32 i = 0; i < 256; ++i) wr32(CODES + 4 * i, 0x5000 + i);
    const u32 hash = gcall<entry::hash_path>(ctx, FONT + font::name);
    put_word(OUT, CODES);
    ASSERT_NE(gcall<entry::keyed_tree_insert_w>(ctx, entry::font_code_tree, hash, OUT), 0u);
    // The range's mapping is a real one (the image's table of the base class at a place of the
    // test's; its name operation, not built, is not reached) with one layout of three channels.
    // Channel 1 holds a composite of two buttons, bound to the inputs of kinds 4 and 5; channel 2
    // holds nothing.
    mapping_image_tables::base_put(INPUT + 0x100, INPUT + 0x200);
    const u32 mapping = gcall<entry::cxx_operator_new>(ctx, imap::size);
    gcall<entry::input_mapping_construct>(ctx, mapping, 0u);
    const u32 layout = gcall<entry::cxx_operator_new>(ctx, bset::size);
    gcall<entry::binding_set_construct_count>(ctx, layout, 3u);
    u32 buttons[2];
    for (u32 i = 0; i < 2; ++i) {
        buttons[i] = gcall<entry::cxx_operator_new>(ctx, button_value_src::size);
        const u32 code = rd32(mapping + imap::kind_codes + 4 * (4 + i));
        gcall<entry::button_value_source_ctor>(ctx, buttons[i], code, 1u, 3u, 0.5f, 0.0f, 1.0f);
    }
    ASSERT_NE(rd32(mapping + imap::kind_codes + 16), rd32(mapping + imap::kind_codes + 20));
    const u32 both = gcall<entry::cxx_operator_new>(ctx, composite_src::size);
    gcall<entry::composite_source_ctor>(ctx, both, buttons[0], buttons[1], 1.0f);
    gcall<entry::binding_set_append>(ctx, layout, 1u, both);
    set(mapping, imap::layouts, layout);
    set(mapping, imap::current_layout, 0);
    put_words(INPUT, {mapping, 0xE808E800u});
    entry::input_glyph_table.set(INPUT);
    // The input set index picks the composite's leaf: set 1 is the second button, kind 5; set 0
    // the first, kind 4.
    struct Case {
        u32 set, code, key;
    } cases[] = {{1, 0xE802, 0x5000 + 213}, {1, 0xE801, 0x5005}, {0, 0xE801, 0x5004},
                 {1, 0xEA40, 0x5000 + 21}, {1, 0xEA04, 0x5004}, {1, 0xE7FF, 0}};
    for (const Case& c : cases) {
        entry::input_set_index.set(c.set);
        EXPECT_EQ(gcall<entry::special_code_resolve>(ctx, c.code), c.key) << std::hex << c.code << " set " << c.set;
    }
    // Another font has no code table: no icon at all.
    put_string(FONT + font::name, "Other");
    EXPECT_EQ(gcall<entry::special_code_resolve>(ctx, 0xEA04u), 0u);
}

TEST_F(TextFontsTest, IconsDrawFromTheirBankRecordWhiteOrTinted) {
    constexpr u32 CODES = 0x09120000u, BANK = 0x09121000u;
    wr32(CODES + 4 * 4, 0x777);
    wr32(CODES + 4 * 25, 0x777);  // 0xEA44 is fixed icon 25
    put_word(OUT, CODES);
    gcall<entry::keyed_tree_insert_w>(ctx, entry::font_code_tree, gcall<entry::hash_path>(ctx, FONT + font::name), OUT);
    // The bank table holds one record under key 0x777: texture 55, texture rectangle
    // (0.25, 0.5)-(0.5, 0.75), 64 pixels per unit.
    gcall<entry::banks_init>(ctx);
    guest_fill(BANK, 0, 56);
    set(BANK, Field<i32, 12>{}, 55);
    put_float(BANK + 16, 0.25f);
    put_float(BANK + 20, 0.5f);
    put_float(BANK + 24, 0.5f);
    put_float(BANK + 28, 0.75f);
    put_float(BANK + 32, 64.0f);
    put_float(BANK + 36, 64.0f);
    put_word(BANK + 40, 0x777);
    ASSERT_EQ(gcall<entry::bank_register>(ctx, BANK), 0u);
    entry::icon_top_factor.set(0.5f);

    EXPECT_EQ(gcall_f<entry::glyph_advance>(ctx, 0xEA04u, 2.0f), 32.0f);
    EXPECT_EQ(gcall<entry::icon_texture_of>(ctx, 0xEA04u), 55u);
    EXPECT_EQ(gcall<entry::icon_texture_of>(ctx, 0xEA05u), 0xFFFFFFFFu);
    for (const u32 code : {0xEA04u, 0xEA44u}) {
        text_test::g_sprites.clear();
        EXPECT_EQ(gcall<entry::text_draw_special_glyph>(ctx, 0u, 0x80123456u, code, 0u, 10.0f, 20.0f, 1.0f), 1u);
        ASSERT_EQ(sprites().size(), 1u);
        const Sprite& s = sprites()[0];
        EXPECT_EQ(s.colour, code == 0xEA44u ? 0x80123456u : 0x80FFFFFFu);
        EXPECT_EQ(s.texture, 55);
        EXPECT_FLOAT_EQ(s.x[1], 26.0f);
        EXPECT_FLOAT_EQ(s.u[1], 0.5f);
        EXPECT_FLOAT_EQ(s.y[0], 20.0f);  // an icon as tall as the line sits on the pen's y
    }
    // No-control and private no-break space draw nothing; an icon-less letter without colour
    // mode is left to the glyph quad.
    text_test::g_sprites.clear();
    EXPECT_EQ(gcall<entry::text_draw_special_glyph>(ctx, 0u, 0u, 0xEB00u, 0u, 0.0f, 0.0f, 1.0f), 1u);
    EXPECT_EQ(gcall<entry::text_draw_special_glyph>(ctx, 0u, 0u, (u32)'A', 0u, 0.0f, 0.0f, 1.0f), 0u);
    EXPECT_TRUE(sprites().empty());
}

TEST_F(TextFontsTest, ColourModeDrawsLettersInTheMarkupColourThenLeavesWhite) {
    entry::markup_flags.set(2);
    entry::markup_colour.set(0x11223344);
    entry::text_options.set(0);
    EXPECT_EQ(gcall<entry::text_draw_special_glyph>(ctx, put_box(0, 0, 480, 272), 0u, (u32)'A', 0u, 5.0f, 5.0f, 1.0f), 1u);
    ASSERT_EQ(sprites().size(), 1u);
    EXPECT_EQ(sprites()[0].colour, 0x11223344u);
    EXPECT_EQ(entry::text_colour.get(), 0xFFFFFFFFu);
}

// ---- text bank and input glyph table ---------------------------------------------------------------------
TEST_F(TextFontsTest, TextBankLoadsBothFilesWhenTheIconIsMissingAndShutdownReleasesAll) {
    // The image's layout family texts and the pad module's binding-set pointer, which no rule
    // finds here: stood in, as empty texts and no sets.
    image_data_stand_in(entry::input_layout_family_format);
    image_data_stand_in(entry::input_layout_family_text);
    image_data_stand_in(entry::pad_binding_sets);
    static std::vector<std::string> loads;
    loads.clear();
    constexpr u32 FOLDER_A = 0x09122000u, NAME_AT = 0x09122208u, BASE_TABLE = 0x09122240u;
    constexpr u32 NAME_TEXT = 0x09122100u;
    constexpr u32 STREAM_HANDLE_FN = 0x09122300u;
    // The banks load for real: the id map under its bank, the resource loader and the game's
    // file layer over files served from memory (two resource files without chunks). The
    // folder and file texts stand in for the image's. The system's open call notes each file
    // with the id map's bank at that moment.
    put_string(FOLDER_A, "text/");
    entry::text_bank_folder_a.set(FOLDER_A);
    entry::text_bank_folder_b.set(0);
    put_string(entry::text_bank_file, "bank.bin");
    memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
    install_more_stubs("ThreadManForUser", {"sceKernelGetThreadId"});
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
    hle_register_name("sceIoOpen", [](CpuContext& c) {
        loads.push_back(memory_file::guest_text(c.a0()) + " " + std::to_string(entry::idmap_current_bank.get()));
        memory_file::io_open(c);
    });
    hle_resolve_stubs();
    const std::vector<u8> empty_bank = {'B', 'r', 'a', 's', 's', 'D', 'a', 't', 0, 0, 0, 0};
    const std::string prefix = memory_file::PREFIX;
    memory_file::g_files[prefix + "TEXT/BANK.BIN"] = empty_bank;
    memory_file::g_files[prefix + "BANK.BIN"] = empty_bank;
    // The image's stream tables and signatures and an idle loader; the file stream's handle
    // accessor slot holds a word not known here, so the loader's own accessor is placed
    // there at a test address.
    loader_test::idle_loader_put([&](u32 at, GuestFn fn) { register_double(at, fn); }, STREAM_HANDLE_FN);
    gcall<entry::idmap_statics_ctor>(ctx);
    gcall<entry::idmap_init>(ctx);
    // Every mapping carries the image's table of its class (the soldier, flyer and pad mappings
    // through their real constructors, the player, vehicle and walker ones through the module's
    // own stores; the base class's table at a place of the test's): their words are the routines
    // of ours the image's entries are bound to, and the classes' name operation (not built)
    // answers an empty name.
    put_string(NAME_TEXT, "");
    register_double(NAME_AT, [](CpuContext& c, u32) { c.v0() = NAME_TEXT; });
    mapping_image_tables::put(BASE_TABLE, NAME_AT);
    const u32 blocks_before = live_blocks();

    gcall<entry::text_module_preinit>(ctx);
    EXPECT_EQ(loads, (std::vector<std::string>{prefix + "TEXT/BANK.BIN 1", prefix + "BANK.BIN 1"}));
    EXPECT_TRUE(memory_file::g_open.empty()) << "both files were closed";
    EXPECT_EQ(entry::idmap_current_bank.get(), 3) << "the id map's bank is back";
    const u32 table = entry::input_glyph_table.get();
    ASSERT_NE(table, 0u);
    const u32 ranges[6][2] = {{0xE800, 0xE808}, {0xE840, 0xE860}, {0xE8C0, 0xE8D4},
                              {0xE880, 0xE891}, {0xE900, 0xE90C}, {0xE940, 0xE94F}};
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_NE(rd32(table + 8 * i), 0u);
        EXPECT_EQ(rd16(table + 8 * i + 4), ranges[i][0]);
        EXPECT_EQ(rd16(table + 8 * i + 6), ranges[i][1]);
    }
    EXPECT_EQ(rd32(rd32(table + 24)), entry::input_mapping_vtable_b);
    // Entries 1, 2 and 5 are the soldier, flyer and pad mappings, each made by its
    // own constructor: the image's class table of its class, owner 0, layouts not counted yet, and
    // on the list of mappings.
    const u32 classes[6] = {entry::input_mapping_vtable_a, entry::soldier_input_mapping_image_table,
                            entry::flyer_input_mapping_image_table, entry::input_mapping_vtable_b,
                            entry::input_mapping_vtable_c, entry::pad_input_mapping_image_table};
    std::vector<u32> mappings;
    for (u32 i = 0; i < 6; ++i) {
        const u32 m = rd32(table + 8 * i);
        mappings.push_back(m);
        EXPECT_EQ(get(m, imap::vtable), classes[i]) << i;
        EXPECT_EQ(get(m, imap::owner), 0) << i;
        EXPECT_EQ(get(m, imap::layout_count), -1) << i;
        EXPECT_EQ(get(m, imap::layouts), 0u) << i;
    }
    EXPECT_EQ(get(mappings[1], imap::layout_scales), 0u);
    std::vector<u32> listed;
    for (u32 n = rd32(entry::input_mapping_list); n != 0 && listed.size() < 8; n = get(n, dlist_node::next))
        listed.push_back(get(n, dlist_node::value));
    std::vector<u32> sorted_listed = listed, sorted_mappings = mappings;
    std::sort(sorted_listed.begin(), sorted_listed.end());
    std::sort(sorted_mappings.begin(), sorted_mappings.end());
    EXPECT_EQ(sorted_listed, sorted_mappings);

    // The refresh asks every mapping to build its layouts through its class's build: all but the
    // pad count their layouts (none, no layout definitions are loaded) and build nothing; the pad
    // finds no shared pad binding sets. The soldier's build still makes its (empty) scale array.
    gcall<entry::input_glyph_table_refresh>(ctx);
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(get(mappings[i], imap::layout_count), i == 5 ? -1 : 0) << i;
        EXPECT_EQ(get(mappings[i], imap::layouts), 0u) << i;
    }
    EXPECT_NE(get(mappings[1], imap::layout_scales), 0u);
    EXPECT_GT(live_blocks(), blocks_before);
    // Three font-name hashes, one table: the repeated key is refused.
    EXPECT_EQ(get(entry::font_code_tree, Field<i32, 4>{}), 3);

    wr32(entry::font_table, 0);  // the fixture's font is not in the heap
    gcall<entry::text_module_shutdown>(ctx);
    EXPECT_EQ(entry::input_glyph_table.get(), 0u);
    EXPECT_EQ(get(entry::input_mapping_list, dlist::head), 0u);  // every mapping left the list
    gcall<entry::font_code_map_static_dtor>(ctx);
    // Every block made after the set-up (of the file layer and the id map) went back.
    EXPECT_EQ(live_blocks(), blocks_before);
    EXPECT_EQ(get(entry::font_code_tree, Field<u32, 16>{}), 0u);
}

// ---- keyed trees of the text module -----------------------------------------------------------------------
TEST_F(TextFontsTest, OneWordTreeInsertFindAndDestroy) {
    constexpr u32 TREE = 0x09123000u, PARENT = 0x09123100u, HOOK = 0x09123200u;
    static std::vector<u32> freed;
    freed.clear();
    for (u32 i = 0; i < 36; i += 4) wr32(TREE + i, 0), wr32(PARENT + i, 0);
    for (const u32 k : {50u, 30u, 70u, 60u}) {
        put_word(OUT, k * 10);
        EXPECT_NE(gcall<entry::keyed_tree_insert_w>(ctx, TREE, k, OUT), 0u);
    }
    put_word(OUT, 1);
    EXPECT_EQ(gcall<entry::keyed_tree_insert_w>(ctx, TREE, 30u, OUT), 0u);  // present
    EXPECT_EQ(get(TREE, Field<i32, 4>{}), 4);
    wr8(TREE + 8, 1);
    EXPECT_EQ(gcall<entry::keyed_tree_insert_w>(ctx, TREE, 31u, OUT), 0u);  // busy
    wr8(TREE + 8, 0);
    wr32(TREE + 12, 1);
    EXPECT_EQ(gcall<entry::keyed_tree_insert_w>(ctx, TREE, 31u, OUT), 0u);  // being walked
    wr32(TREE + 12, 0);

    const u32 v = gcall<entry::keyed_tree_find_w>(ctx, TREE, 60u, 0u);
    ASSERT_NE(v, 0u);
    EXPECT_EQ(rd32(v), 600u);
    put_word(OUT, 9);
    gcall<entry::keyed_tree_insert_w>(ctx, PARENT, 99u, OUT);
    wr32(TREE + 24, PARENT);
    EXPECT_EQ(gcall<entry::keyed_tree_find_w>(ctx, TREE, 99u, 0u), 0u);
    EXPECT_NE(gcall<entry::keyed_tree_find_w>(ctx, TREE, 99u, 1u), 0u);

    // Every node goes to the free hook once, children first.
    wr32(TREE + 32, HOOK);
    register_double(HOOK, [](CpuContext& c, u32) { freed.push_back(rd32(c.a0())); });
    gcall<entry::keyed_tree_destroy_subtree>(ctx, TREE, rd32(TREE));
    EXPECT_EQ(freed, (std::vector<u32>{30, 60, 70, 50}));
}

TEST_F(TextFontsTest, DetachingFromA36ByteTreeLiftsAChildByCountParity) {
    constexpr u32 TREE = 0x09124000u, NODES = 0x09124100u;
    // Node i at NODES + 48 i: key, value, left +40, right +44. Tree 50 (30 (20, 40), 70).
    auto node = [](u32 i) { return NODES + 48 * i; };
    const u32 keys[] = {50, 30, 70, 20, 40};
    for (u32 odd = 0; odd < 2; ++odd) {
        for (u32 i = 0; i < 5; ++i) {
            for (u32 o = 0; o < 48; o += 4) wr32(node(i) + o, 0);
            wr32(node(i), keys[i]);
        }
        wr32(node(0) + 40, node(1));
        wr32(node(0) + 44, node(2));
        wr32(node(1) + 40, node(3));
        wr32(node(1) + 44, node(4));
        for (u32 i = 0; i < 36; i += 4) wr32(TREE + i, 0);
        wr32(TREE, node(0));
        wr32(TREE + 4, odd ? 5u : 6u);
        EXPECT_EQ(gcall<entry::keyed_tree_detach_v36>(ctx, TREE, 30u), node(1));
        EXPECT_EQ(rd32(node(0) + 40), odd ? node(3) : node(4));
        EXPECT_EQ(rd32(odd ? node(3) + 44 : node(4) + 40), odd ? node(4) : node(3));
        EXPECT_EQ(rd32(node(1) + 40) | rd32(node(1) + 44), 0u);
        EXPECT_EQ(rd32(TREE + 4), odd ? 4u : 5u);
        EXPECT_EQ(gcall<entry::keyed_tree_detach_v36>(ctx, TREE, 31u), 0u);
    }
}

TEST_F(TextFontsTest, HolderReleasesItsObjectAndPoolHooksAreInstalled) {
    constexpr u32 OBJ_VTABLE = 0x09125000u, RELEASE = 0x09125100u;
    static u32 released = 0;
    released = 0;
    register_double(RELEASE, [](CpuContext& c, u32) { released = c.a0(); });
    put_vtable(OBJ_VTABLE, {0, RELEASE});
    const u32 holder = gcall<entry::cxx_operator_new>(ctx, 8u), obj = OUT;
    put_word(obj, OBJ_VTABLE);
    put_words(holder, {0, obj});
    gcall<entry::holder_object_destruct>(ctx, holder);
    EXPECT_EQ(released, obj);
    EXPECT_EQ(rd32(holder), entry::holder_object_vtable);
    EXPECT_EQ(rd32(holder + 4), 0u);
    released = 0;
    gcall<entry::holder_object_delete>(ctx, holder);
    EXPECT_EQ(released, 0u);
    EXPECT_EQ(live_blocks(), 0u);

    gcall<entry::pool_hooks_install>(ctx);
    EXPECT_EQ(rd32(entry::late_objects_tree + 28), entry::flow_pool_alloc.addr);
    EXPECT_EQ(rd32(entry::late_objects_tree + 32), entry::flow_pool_free.addr);
}
}  // namespace

}  // namespace text_text_fonts_unit_test
