// Line breaking, block measurement and text drawing through a recording render device.
#include <gtest/gtest.h>
#include "game/libcxx/cxx_new.h"
#include "tests/engine/format_tables.h"
#include "runtime/system/sysmodules.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"
#include "game/render/textures.h"
#include "tests/render/ge_words.h"
#include "tests/render/mode_case_tables.h"
#include "tests/text/text_fixture.h"

namespace text_text_layout_unit_test {

namespace {
using namespace text_test;

class TextLayoutTest : public TextFixture {
protected:
    // x of the drawn quads on the lowercase page (texture 103), in order.
    static std::vector<float> letters_x() {
        std::vector<float> xs;
        for (const Sprite& s : sprites())
            if (s.texture == 103) xs.push_back(s.x[0]);
        return xs;
    }
    u32 draw(const std::u16string& t, u32 box, u32 options, float x, float y, float scale = 1.0f) {
        return gcall<entry::text_draw>(ctx, put_text(t), box, 0xFF00FF00u, options, x, y, 1.0f, scale);
    }
};

TEST_F(TextLayoutTest, LineBreaker) {
    struct Case {
        const char* what;
        i32 language;
        std::u16string text;
        float max;
        u32 next;
        float width;
        i32 words;
        u8 hyphen;
    } cases[] = {
        {"two of three words", 0, u"ab cd ef", 45, 6, 36, 2, 0},
        {"over-long word", 0, u"abcdefgh", 30, 2, 16 + 5, 1, 1},
        {"over-wide first code", 0, u"ab", 5, 1, 8, 1, 0},
        {"spaces skipped", 0, u"ab   cd", 20, 5, 16, 1, 0},
        {"final newline", 0, u"ab\n", 100, 3, 16, 1, 0},
        {"whole text", 0, u"ab", 100, 2, 16, 1, 0},
        {"after a hyphen", 0, u"ab-cd", 30, 3, 21, 1, 0},
        {"cjk: not before U+3002", 7, u"\u3001\u3001\u3002", 25, 1, 0, 1, 0},
        {"cjk: not after U+300C", 7, u"\u3001\u300C\u3001\u3001", 25, 1, 0, 1, 0},
        {"cjk: between ideographs", 7, u"\u3001\u3001\u3001", 25, 2, 10, 2, 0},
        {"cjk: not inside Latin", 7, u"abcd", 20, 1, 8, 1, 0},
    };
    for (const Case& c : cases) {
        entry::language_index.set((u32)c.language);
        const u32 t = put_text(c.text);
        put_words(OUT, {0xDEAD, 0xDEAD, 0xDEAD});
        const u32 next = gcall<entry::text_break_line>(ctx, t, OUT, OUT + 4, OUT + 8, c.max, 1.0f);
        EXPECT_EQ((next - t) / 2, c.next) << c.what;
        EXPECT_EQ(rdf(OUT), c.width) << c.what;
        EXPECT_EQ((i32)rd32(OUT + 4), c.words) << c.what;
        EXPECT_EQ(rd8(OUT + 8), c.hyphen) << c.what;
    }
}

TEST_F(TextLayoutTest, BlockHeightWidthAndMeasures) {
    struct Case {
        std::u16string text;
        u32 options;
        float height;
    } cases[] = {
        {u"ab\n", 0, 13},        // a final newline counts a second line...
        {u"ab\n", 0x80, 10},     // ...the breaker sees one
        {u"", 0, 10},
        {u"", 0x80, 0},
        {u"ab cd ef", 0x80, 16},  // three lines of 20 pixels
    };
    for (const Case& c : cases)
        EXPECT_EQ(gcall_f<entry::text_block_height>(ctx, put_text(c.text), c.options, 10.0f, 20.0f, 1.0f, 3.0f), c.height)
            << c.options;
    EXPECT_EQ(gcall_f<entry::text_block_width>(ctx, put_text(u"ab cd ef"), 0x80u, 20.0f, 1.0f), 16.0f);
    EXPECT_EQ(gcall_f<entry::text_block_width>(ctx, put_text(u"ab cd ef"), 0u, 20.0f, 1.0f), 56.0f);

    EXPECT_FLOAT_EQ(gcall_f<entry::text_measure_width>(ctx, put_text(u"ab"), 0u, 1u, 1.0f), 16.0f / 480.0f);
    EXPECT_FLOAT_EQ(gcall_f<entry::text_measure_height>(ctx, put_text(u"ab\nab"), 0u, 1u, 0.5f, 1.0f), 24.0f / 272.0f);
    entry::text_enabled.set(0);
    EXPECT_EQ(gcall_f<entry::text_measure_width>(ctx, put_text(u"ab"), 0u, 0u, 1.0f), 0.0f);
}

TEST_F(TextLayoutTest, ScalePrefix) {
    entry::text_scale_default.set(0.75f);
    entry::parse_float_base.set(10.0f);  // the number parser's image constants
    entry::parse_float_fraction.set(0.1f);
    struct Case {
        std::u16string text;
        float scale;
    } cases[] = {
        {u"\uE0002.5\uE000ab", 2.5f},
        {u"\uE000x\uE000ab", 0.75f},  // no number: the default
        {u"\uE000\uE000", 0.75f},
        {u"ab", 0.75f},
    };
    for (const Case& c : cases) EXPECT_EQ(gcall_f<entry::text_scale_prefix>(ctx, put_text(c.text)), c.scale);
    EXPECT_EQ(gcall_f<entry::text_scale_prefix>(ctx, 0u), 0.75f);
}

TEST_F(TextLayoutTest, CentringOnThePenOrInTheBox) {
    EXPECT_EQ(draw(u"ab", 0, 0x04, 100, 50), 1u);
    EXPECT_EQ(letters_x(), (std::vector<float>{92, 100}));
    EXPECT_EQ(sprites().at(0).y[0], 50.0f);
    EXPECT_EQ(sprites().at(0).colour, 0xFF00FF00u);
    text_test::g_sprites.clear();
    EXPECT_EQ(draw(u"ab", put_box(10, 20, 110, 220), 0x104, 0, 0), 1u);
    EXPECT_EQ(letters_x(), (std::vector<float>{52, 60}));
    EXPECT_EQ(sprites().at(0).y[0], 20.0f);
    text_test::g_sprites.clear();
    EXPECT_EQ(draw(u"ab", put_box(10, 20, 110, 220), 0x108, 5, 0), 1u);
    EXPECT_EQ(letters_x(), (std::vector<float>{99, 107}));
}

TEST_F(TextLayoutTest, JustificationSharesTheGapsInWholePixels) {
    struct Case {
        std::u16string text;
        std::vector<float> xs;
    } cases[] = {
        // E = 61 - 56 = 5: the first gap takes round(5 / 2) = 3, the second the rest, 2.
        {u"ab cd ef gh", {0, 8, 23, 31, 45, 53, 0, 8}},
        // A line ended by a newline is not justified.
        {u"ab cd\nef gh", {0, 8, 20, 28, 0, 8, 20, 28}},
        // A run of spaces takes one share, at its first space.
        {u"ab  cd ef gh", {0, 8, 27, 35, 49, 57, 0, 8}},
    };
    for (const Case& c : cases) {
        text_test::g_sprites.clear();
        const float width = c.text[3] == u' ' ? 65.0f : 61.0f;  // two spaces: E stays 5
        EXPECT_EQ(draw(c.text, put_box(0, 0, width, 200), 0x980, 0, 0), 1u);
        EXPECT_EQ(letters_x(), c.xs);
    }
}

TEST_F(TextLayoutTest, LayoutOnlySetsThePenAndDrawsNothing) {
    EXPECT_EQ(draw(u"ab\nabc", 0, 0x400, 10, 20), 0u);
    EXPECT_TRUE(sprites().empty());
    EXPECT_EQ(entry::text_pen_end_x.get(), 34.0f);
    EXPECT_EQ(entry::text_pen_max_x.get(), 34.0f);
    EXPECT_EQ(entry::text_pen_y.get(), 52.0f);  // two lines of 16 below y
    // In screen units the pen comes back in screen units.
    EXPECT_EQ(draw(u"ab", 0, 0x401, 0.5f, 0.25f), 0u);
    EXPECT_FLOAT_EQ(entry::text_pen_end_x.get(), (240.0f + 16.0f) / 480.0f);
    EXPECT_FLOAT_EQ(entry::text_pen_y.get(), (68.0f + 16.0f) / 272.0f);
}

TEST_F(TextLayoutTest, NothingIsDrawnWithoutTextSystemTextOrRoom) {
    entry::text_enabled.set(0);
    EXPECT_EQ(draw(u"ab", 0, 0x2000, 10, 20), 0u);
    EXPECT_EQ(entry::text_colour.get(), 0xFF00FF00u);
    EXPECT_EQ(entry::text_options.get(), 0x2000u);
    entry::text_enabled.set(1);
    EXPECT_EQ(gcall<entry::text_draw>(ctx, 0u, 0u, 0u, 0u, 0.0f, 0.0f, 1.0f, 1.0f), 0u);
    EXPECT_EQ(draw(u"ab", put_box(10, 0, 10, 100), 0, 0, 0), 0u);
    EXPECT_TRUE(sprites().empty());
}

TEST_F(TextLayoutTest, CutWordsGetAHyphenAndTradeMarkUsesItsGlyph) {
    EXPECT_EQ(draw(u"abcdefgh", put_box(0, 0, 30, 200), 0x80, 0, 0), 1u);
    u32 hyphens = 0;
    for (const Sprite& s : sprites()) hyphens += s.texture == 102;
    EXPECT_EQ(hyphens, 3u);  // "ab-", "cd-", "ef-", "gh"
    EXPECT_EQ(entry::text_pen_max_x.get(), 21.0f);

    // U+2122 looks up 0x99, which this font lacks: '?' is drawn with its advance.
    text_test::g_sprites.clear();
    EXPECT_EQ(draw(u"\u2122a", 0, 0, 0, 0), 1u);
    EXPECT_EQ(letters_x(), (std::vector<float>{7}));
}

TEST_F(TextLayoutTest, PrintfFormatsAtMost254Characters) {
    constexpr u32 FORMAT = 0x09130000u, ARG = 0x09130100u;
    // Both format engines run: the 8-bit one formats (the box form copies an unformatted text
    // through the image's byte format), the UTF-16 one widens the bytes through the image's wide
    // format. Their own texts are not known here: "%s" and "%S" (the directive for a byte text)
    // stand in.
    format_tables::put();
    format_tables::put_wide();
    image_text_put(entry::text_byte_format, std::string("%s"));
    image_text_put(entry::text_wide_format, std::u16string(u"%S"));
    put_string(FORMAT, "%s");
    put_string(ARG, std::string(300, 'a'));
    // At scale 1/8 every 'a' is one pixel wide, so all of them fit on the screen.
    gcall<entry::text_draw_printf>(ctx, 0xFFFFFFFFu, 0x1000u, FORMAT, ARG, 0.0f, 0.0f, 0.125f);
    EXPECT_EQ(letters_x().size(), 254u);
    text_test::g_sprites.clear();
    put_string(FORMAT, "abc");
    gcall<entry::text_draw_printf>(ctx, 0xFFFFFFFFu, 0u, FORMAT, 0u, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(letters_x(), (std::vector<float>{0, 8, 16}));
    // The box form widens by sign extension and always places inside the box.
    text_test::g_sprites.clear();
    gcall<entry::text_draw_printf_box>(ctx, put_box(40, 10, 400, 200), 0xFFFFFFFFu, 0u, FORMAT, 0u, 2.0f, 0.0f, 1.0f,
                                       1.0f);
    EXPECT_EQ(letters_x(), (std::vector<float>{42, 50, 58}));
}

// A formatted draw turns the format's "%%" into one '%' (page 2, 8 wide); a draw of the text as
// it stands shows both.
TEST_F(TextLayoutTest, WidePrintfFormatsOnlyWhenAsked) {
    format_tables::put_wide();  // the UTF-16 format engine's tables, as the image holds them
    const u32 format = put_text(u"%%abc");
    struct Case {
        const char* what;
        bool boxed;
        u32 options;
        std::vector<float> xs;
    } cases[] = {
        {"drawn as it stands", false, 0u, {16, 24, 32}},
        {"formatted first", false, 0x1000u, {8, 16, 24}},
        {"inside the box", true, 0u, {58, 66, 74}},
        {"inside the box, formatted", true, 0x1000u, {50, 58, 66}},
    };
    for (const Case& c : cases) {
        text_test::g_sprites.clear();
        if (c.boxed)
            gcall<entry::text_draw_printf_alt>(ctx, put_box(40, 10, 400, 200), 0xFFFFFFFFu, c.options, format, 2.0f,
                                               0.0f, 1.0f, 1.0f);
        else
            gcall<entry::text_draw_printf_wide>(ctx, 0xFFFFFFFFu, c.options, format, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(letters_x(), c.xs) << c.what;
    }
}

// ---- text batches -----------------------------------------------------------------------------------------
namespace batch_test {
constexpr u32 LIST = 0x09300000u, TEXTURES = 0x09310000u;
}  // namespace batch_test

// The batch is the render device's real one (begin, slots, end, free on the game heap), and so
// are the glyph sprites recorded into it and the batch's draw, into an open display list.
// Textures 100 and 102 are 256 x 256: a slot's first vertex holds its glyph's texture position.
class TextBatchTest : public TextFixture {
protected:
    TextBatchTest() { record_sprites_ = false; }
};

TEST_F(TextBatchTest, BatchHoldsExactlyTheRecordedQuadsIncludingUncountedHyphens) {
    using namespace batch_test;
    for (u32 t : {100u, 102u}) {
        const u32 rec = TEXTURES + 0x40 * (t - 100);
        guest_fill(rec, 0, 0x40);
        set(rec, texrec::width, (u16)256);
        set(rec, texrec::height, (u16)256);
        put_word(entry::texture_table + 4 * t, rec);
    }
    render_test::mode_case_tables_put();
    gcall<entry::gelib_start>(ctx, 2u, LIST, 0x10000u);
    // The closed batch is written back from the data cache: the system's call, imported.
    std::vector<StubEntry> rows;
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    if (hle_stub_index_by_nid(psp_nid("sceKernelDcacheWritebackRange")) < 0)
        add_stub(rows, "UtilsForUser", "sceKernelDcacheWritebackRange");
    install_stubs(rows);
    hle_register_name("sceKernelDcacheWritebackRange", sceKernelDcacheWritebackRange);
    hle_resolve_stubs();
    const u32 blocks = (u32)heap_live_blocks().size();

    // Four lines "AA-", "AA-", "AA-", "AA": eight glyphs on the first page, three hyphens on
    // another. The shadow bits are dropped while recording.
    const u32 b = gcall<entry::text_mesh_build>(ctx, put_text(u"AAAAAAAA"), put_box(0, 0, 30, 272), 0x2080u, 1.0f, 1.0f);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(rd32(b), 11u);
    EXPECT_EQ(rd32(b + 4), 100u);
    EXPECT_EQ(rd32(b + 8), 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rd32(b + 12 + 4 * i), 102u);
    // The three own-texture slots hold the hyphens ('-' is glyph 12 of page 2: u 12/32, v 2/8),
    // the eight shared ones the letters ('A' is glyph 1 of page 0: u 1/32, v 0).
    const u32 hyphen = 96u | 64u << 16, letter = 8u;
    for (u32 i = 0; i < 11; ++i) EXPECT_EQ(rd32(b + 24 + 20 * i), i < 3 ? hyphen : letter) << i;
    EXPECT_EQ(entry::text_options.get(), 0x80u);
    EXPECT_EQ(entry::text_colour.get(), 0xFFFFFFFFu);

    const u32 drawn_from = entry::gelib_list_ptr.get();
    gcall<entry::text_mesh_draw>(ctx, b, 0u, 0x11223344u);
    // The batch's draw: its eight shared sprites in one draw of 16 vertices, then one of two for
    // each own-texture slot, the shared ones in the given colour.
    std::vector<u32> counts, vertices, colours;  // per draw: vertices, their address, the ambient colour
    u32 vaddr = 0, base = 0, colour = 0;
    for (const GeWord& w : ge_decode_range(drawn_from, entry::gelib_list_ptr.get())) {
        if (w.op == 0x10) base = (w.arg & 0x0F0000u) << 8;
        if (w.op == 0x01) vaddr = base | w.arg;
        if (w.op == 0x55) colour = w.arg;
        if (w.op == 0x04) counts.push_back(w.arg & 0xFFFFu), vertices.push_back(vaddr), colours.push_back(colour);
    }
    EXPECT_EQ(counts, (std::vector<u32>{16, 2, 2, 2}));
    // The shared sprites in the given colour in the GE's order (0x11223344 has blue 0x22 and red
    // 0x44); the own-texture ones in white.
    EXPECT_EQ(colours, (std::vector<u32>{0x443322u, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu}));
    ASSERT_EQ(vertices.size(), 4u);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(rd32(vertices[0] + 20 * i), letter) << "shared sprite " << i;
    for (u32 j = 0; j < 3; ++j) EXPECT_EQ(rd32(vertices[1 + j]), hyphen) << "own sprite " << j;
    EXPECT_EQ(entry::batch_open.get(), 0u) << "the batch is closed after the build";
    EXPECT_EQ((u32)heap_live_blocks().size(), blocks + 1);
    gcall<entry::text_mesh_free>(ctx, b);
    EXPECT_EQ((u32)heap_live_blocks().size(), blocks) << "the batch went back to the heap";

    // Without a font there is nothing to record on.
    wr32(entry::font_table, 0);
    EXPECT_EQ(gcall<entry::text_mesh_build>(ctx, put_text(u"A"), 0u, 0u, 1.0f, 1.0f), 0u);
    gcall<entry::text_mesh_free>(ctx, 0u);
    EXPECT_EQ((u32)heap_live_blocks().size(), blocks);
}
}  // namespace

}  // namespace text_text_layout_unit_test
