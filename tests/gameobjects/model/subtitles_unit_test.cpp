// The movie subtitles: which line covers a time and with what weight, the movie player's
// callback that draws it through the real text drawing with the registered font, the subtitle
// option and the '}' prefix, and the table's release.
#include <string>
#include <tuple>
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/gameobjects/model/entries.h"
#include "game/players/entries.h"
#include "tests/text/text_fixture.h"

namespace objects_a_subtitles_unit_test {
namespace {
constexpr u32 GROUP = 0x25C2AF8Au;  // the subtitle texts' group
constexpr u32 TEXT_A = 0x09120000u, TEXT_B = 0x09120100u, TEXT_C = 0x09120200u, WEIGHT = 0x09120300u;
constexpr float UNTOUCHED = -7.0f;

class SubtitlesTest : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        // The image's constants: full weight 1 after half a second, the shown line's first
        // weight, the alpha's rounding, the spacing; the subtitle box (the whole screen, in the
        // image's order l, r, t, b), its scale and its font's name.
        entry::subtitle_full_weight.set(1.0f);
        entry::subtitle_fade_rate.set(2.0f);
        entry::subtitle_start_weight.set(UNTOUCHED);
        entry::subtitle_alpha_round.set(0.5f);
        entry::subtitle_text_spacing.set(1.0f);
        const float box[4] = {0.0f, 480.0f, 0.0f, 272.0f};
        for (u32 i = 0; i < 4; ++i) put_float(entry::default_text_box_values + 4 * i, box[i]);
        entry::default_text_scale_value.set(1.0f);
        put_string(entry::default_font_name, "Main");
        // Three texts filed under their hashes in the named table, as a loaded file leaves them.
        gcall<entry::named_table_statics_ctor>(ctx);
        const u32 group = gcall<entry::named_table_add_group>(ctx, GROUP, 4u, 0u);
        gcall<entry::named_group_set_value>(ctx, group, 11u, put_text(u"AB", TEXT_A));
        gcall<entry::named_group_set_value>(ctx, group, 12u, put_text(u"}AZ", TEXT_B));
        gcall<entry::named_group_set_value>(ctx, group, 13u, put_text(u"ZZZ", TEXT_C));
        entry::movie_trigger_byte.set(1);
    }
    void TearDown() override {
        gcall<entry::subtitle_table_clear>(ctx);
        gcall<entry::named_table_statics_dtor>(ctx);
        TextFixture::TearDown();
    }
    // The lines {start, end, text hash}, in a table from the heap as the loader makes it.
    void lines(std::initializer_list<std::tuple<float, float, u32>> ls) {
        gcall<entry::subtitle_table_clear>(ctx);
        const u32 t = gcall<entry::cxx_operator_new_array>(ctx, 12u * (u32)ls.size());
        u32 at = t;
        for (const auto& [start, end, hash] : ls) {
            put_float(at, start);
            put_float(at + 4, end);
            wr32(at + 8, hash);
            at += 12;
        }
        entry::subtitle_table.set(t);
        entry::subtitle_count.set((i32)ls.size());
    }
    // What the movie player's callback draws at t: the glyphs' count (0 = nothing) and the
    // colour and options the drawing was handed.
    struct Drawn {
        size_t glyphs;
        u32 colour, options;
    };
    Drawn show_at(float t) {
        text_test::g_sprites.clear();
        entry::text_colour.set(0x12345678u);
        entry::text_options.set(0);
        gcall<entry::movie_frame_overlay>(ctx, t);
        return {sprites().size(), entry::text_colour.get(), entry::text_options.get()};
    }
};

TEST_F(SubtitlesTest, TheFirstLineThatHoldsTheTimeGivesItsTextAndWeight) {
    lines({{1.0f, 3.0f, 11}, {2.0f, 5.0f, 12}, {6.0f, 7.0f, 0}});
    struct Case {
        float t;
        u32 text;
        float weight;
    };
    const Case cases[] = {
        {1.0f, TEXT_A, 0.0f},       // at the start: weight 0
        {1.25f, TEXT_A, 0.5f},
        {2.5f, TEXT_A, 1.0f},       // both hold it: the earlier line wins; the weight is capped
        {3.0f, TEXT_B, 1.0f},       // the first line's end is not in it
        {4.75f, TEXT_B, 0.5f},
        {6.5f, 0, 1.0f},            // a line without text: weight, no text
        {5.5f, 0, UNTOUCHED},       // between lines: the weight is left alone
        {0.5f, 0, UNTOUCHED},
    };
    for (const Case& c : cases) {
        put_float(WEIGHT, UNTOUCHED);
        EXPECT_EQ(gcall<entry::subtitle_find>(ctx, WEIGHT, c.t), c.text) << c.t;
        EXPECT_EQ(rdf(WEIGHT), c.weight) << c.t;
    }
}

TEST_F(SubtitlesTest, TheMoviesCallbackDrawsTheLineFadedByItsWeight) {
    lines({{1.0f, 3.0f, 11}, {4.0f, 6.0f, 12}});
    struct Case {
        float t;
        u8 option;
        size_t glyphs;
        u32 alpha;
    };
    const Case cases[] = {
        {2.0f, 1, 4, 0xFF},   // "AB" (each glyph with its shadow) at full weight: 255 + 0.5
        {1.25f, 1, 4, 0x80},  // weight 0.5: 127.5 + 0.5
        {1.0f, 1, 4, 0x00},   // weight 0: 0 - 0.5 truncates to 0
        {2.0f, 0, 0, 0},      // the option off: nothing drawn
        {5.0f, 0, 4, 0xFF},   // "}AZ" is drawn anyway, as "AZ"
        {5.0f, 1, 4, 0xFF},
        {3.5f, 1, 0, 0},      // no line
    };
    for (const Case& c : cases) {
        entry::movie_trigger_byte.set(c.option);
        const Drawn d = show_at(c.t);
        EXPECT_EQ(d.glyphs, c.glyphs) << c.t << " option " << (int)c.option;
        if (c.glyphs == 0) {
            EXPECT_EQ(d.colour, 0x12345678u) << "text drawing not reached";
            continue;
        }
        EXPECT_EQ(d.colour, (c.alpha << 24) | 0x00FFFFFFu) << c.t;
        EXPECT_EQ(d.options, 0x44u | 0x2181u);
    }
    // "AZ": both glyphs (and their shadows) from the page that holds 'A' and 'Z'.
    entry::movie_trigger_byte.set(0);
    show_at(5.0f);
    for (const text_test::Sprite& s : sprites()) EXPECT_EQ(s.texture, 100);
}

TEST_F(SubtitlesTest, AfterTheClearNothingIsFoundOrDrawn) {
    lines({{1.0f, 3.0f, 11}});
    const u32 live = (u32)live_blocks();
    gcall<entry::subtitle_table_clear>(ctx);
    EXPECT_EQ(entry::subtitle_table.get(), 0u);
    EXPECT_EQ(entry::subtitle_count.get(), 0);
    EXPECT_EQ((u32)live_blocks(), live - 1) << "the table went back to the heap";
    put_float(WEIGHT, UNTOUCHED);
    EXPECT_EQ(gcall<entry::subtitle_find>(ctx, WEIGHT, 2.0f), 0u);
    EXPECT_EQ(rdf(WEIGHT), UNTOUCHED);
    EXPECT_EQ(show_at(2.0f).glyphs, 0u);
    // The flow's step before a movie's file loads does nothing.
    gcall<entry::resource_noop>(ctx);
    EXPECT_EQ(entry::subtitle_count.get(), 0);
}
}  // namespace
}  // namespace objects_a_subtitles_unit_test
