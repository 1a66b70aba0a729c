// The general text label on the real heap, text system and display list: its records of every
// version read from memory streams, its own and localized texts with the recorded batch, and its
// drawing: alignment, the marquee's three copies, the batch kept per state mask, the hit test,
// the text bounds and the bounds setter that hands its children the scale pair.
#include <string>
#include <vector>
#include "game/ui/objects/ui_objects.h"
#include "tests/ui/widgets/text_widget_fixture.h"
#include "tests/ui/widgets/widget_layout_image.h"
#include "tests/ui/widgets/widget_tree.h"

namespace ui_text_widget_unit_test {
namespace {
using namespace widget_records_test;
using namespace text_widget_test;
namespace tw = text_widget;
constexpr u32 BIG_IN = 0x09400000u, BIG_STREAM = 0x0940F000u, BIG_BYTES = 0xC000u;

// The base widget record (version 20) and the content sub-record (version 4) every label record
// starts with.
Bytes content_block() {
    Bytes b;
    b.word(20).text("label").f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f);
    b.f32(0.0f).f32(100.0f).f32(0.0f).f32(20.0f);  // x0, x1, y0, y1
    b.word(5).word(0x43F).word(0).word(1);  // id, flags, no points, mode
    b.word(0).word(0).word(0).word(0).word(0).word(0).word(0);
    b.v.push_back(0);  // no triggers
    b.v.push_back(0);  // no actions
    b.word(0);         // no obsolete items
    b.word(0).word(0).word(0).word(0).word(0).word(0);  // placement, second flags, trailer
    return b.word(4);
}

class TextWidgetTest : public TextWidgetFixture {
protected:
    u32 big_stream(const Bytes& b) {
        guest_fill(BIG_IN, 0, BIG_BYTES);
        guest_write_bytes(BIG_IN, b.v.data(), (u32)b.v.size());
        stream_test::make_memstream(BIG_STREAM, BIG_IN, (u32)b.v.size(), true);
        return BIG_STREAM;
    }
    u32 hash(const std::string& s) { return gcall<entry::hash_path>(ctx, text8(s)); }
};

TEST_F(TextWidgetTest, ANewLabelHasItsDefaults) {
    const u32 w = label();
    EXPECT_EQ(get(w, widget::vtable), TEXT_TABLE);
    EXPECT_EQ(get(w, widget::type_id), 1002u);
    EXPECT_EQ(get(w, widget::flags), 0x43Fu);
    EXPECT_EQ(get(w, tw::font_slot), -1);
    EXPECT_EQ(get(w, tw::text_group), 0x0033155Fu);
    EXPECT_EQ(get(w, tw::options), 0x80u);
    EXPECT_EQ(get(w, tw::own_text), 0u);
    EXPECT_EQ(get(w, tw::text_object), 0u);
}

TEST_F(TextWidgetTest, RecordsOfEveryVersionLoad) {
    // Field order of a record after the content block: literal or group, text id, font, scale,
    // options, speed, spacing, then the children's count.
    struct Case {
        u32 v;
        Bytes text;          // step 2 as the version stores it
        u32 id;              // 0: none (versions from 2)
        std::string own;     // the own text after the read
        u32 group, options_in, options_out;
        float scale, speed, spacing;
    };
    const auto narrow = [](const std::string& s) {
        Bytes b;
        return str(b, s);
    };
    const auto units = [](u32 n, u32 stated) {
        Bytes b;
        b.word(stated);
        for (u32 i = 0; i < n; ++i) {
            const u16 u = (u16)('a' + i % 26);
            b.v.push_back((u8)u);
            b.v.push_back(0);
        }
        return b;
    };
    std::string cut(1023, ' ');
    for (u32 i = 0; i < 1023; ++i) cut[i] = (char)('a' + i % 26);
    const Case cases[] = {
        {0, narrow("Hi"), 0, "Hi", 0x0033155F, 0, 0x80, 1.0f, 0.0f, 1.0f},
        {1, narrow("Hi"), 0, "Hi", 0x0033155F, 0, 0x80, 2.0f, 0.0f, 1.0f},
        {2, narrow("Hi"), 0, "Hi", 0x0033155F, 0, 0x80, 2.0f, 0.0f, 1.0f},
        {3, narrow("Hi"), 77, "", 0x0033155F, 0x4, 0x84, 2.0f, 0.0f, 1.0f},  // the id wins
        {4, units(3, 3), 0, "abc", 0x0033155F, 0x4, 0x84, 2.0f, 0.0f, 1.0f},
        {4, units(0, 0), 0, "", 0x0033155F, 0x4, 0x84, 2.0f, 0.0f, 1.0f},
        {4, units(5000, 5000), 0, cut, 0x0033155F, 0x4, 0x84, 2.0f, 0.0f, 1.0f},  // cut at 1023
        {5, units(2, 2), 0, "ab", 0x0033155F, 0x4, 0x4, 2.0f, 7.0f, 1.0f},
        {6, Bytes().word(0x1234), 9, "", 0x1234, 0x4, 0x4, 2.0f, 7.0f, 1.0f},
        {7, Bytes().word(0x1234), 9, "", 0x1234, 0x4, 0x4, 2.0f, 7.0f, 1.5f},
        {8, Bytes().word(0x1234), 9, "", 0x1234, 0x4, 0x4, 2.0f, 7.0f, 1.5f},
    };
    for (const Case& c : cases) {
        Bytes b = content_block();
        b.append(c.text);
        if (c.v >= 2) b.word(c.id);
        if (c.v <= 7) str(b, "Main");
        else b.word(0xF0F0u);
        if (c.v >= 1) b.f32(2.0f);
        if (c.v >= 3) b.word(c.options_in);
        if (c.v >= 5) b.f32(7.0f);
        if (c.v >= 7) b.f32(1.5f);
        b.word(0);  // no children
        const u32 w = label();
        const u32 s = big_stream(b);
        gcall<entry::text_widget_read>(ctx, w, s, 0u, c.v);
        const std::string at = "version " + std::to_string(c.v) + " own " + c.own.substr(0, 8);
        EXPECT_EQ(get(s, memstream::position), (u32)b.v.size()) << at;
        EXPECT_EQ(wide_at(get(w, tw::own_text)), c.own) << at;
        EXPECT_EQ(get(w, tw::text_id), c.id) << at;
        EXPECT_EQ(get(w, tw::text_group), c.group) << at;
        EXPECT_EQ(get(w, tw::font_hash), c.v <= 7 ? hash("Main") : 0xF0F0u) << at;
        EXPECT_EQ(get(w, tw::options), c.options_out) << at;
        EXPECT_EQ(get(w, tw::scale), c.v >= 1 ? c.scale : 1.0f) << at;
        EXPECT_EQ(get(w, tw::scroll_speed), c.speed) << at;
        EXPECT_EQ(get(w, tw::line_spacing), c.spacing) << at;
        EXPECT_EQ(rdf(w + widget::rect + 8), 100.0f) << at;  // the base record came first
        gcall<entry::text_widget_destroy_and_free>(ctx, w);
    }
}

TEST_F(TextWidgetTest, OwnTextLocalizedTextAndTheRecordedBatch) {
    localized_put(0x0033155F, 5, "Local");
    const u32 w = label();
    bounds_put(w, 0, 0, 200, 20);
    EXPECT_EQ(gcall<entry::text_widget_is_empty>(ctx, w), 1u);
    gcall<entry::text_widget_text_id_set>(ctx, w, 5u);
    EXPECT_EQ(gcall<entry::text_widget_is_empty>(ctx, w), 0u) << "a text id alone is not empty";
    EXPECT_EQ(wide_at(gcall<entry::text_widget_text_get>(ctx, w)), "Local");
    own_text_put(w, "One");
    EXPECT_EQ(wide_at(gcall<entry::text_widget_text_get>(ctx, w)), "One") << "the own text wins";
    drawn(w, 0x10000u);
    const u32 batch = get(w, tw::text_object);
    ASSERT_NE(batch, 0u);
    own_text_put(w, "One");
    EXPECT_EQ(get(w, tw::text_object), batch) << "the same text keeps the batch";
    own_text_put(w, "Two");
    EXPECT_EQ(get(w, tw::text_object), 0u) << "another text releases it";
    own_text_put(w, "");
    EXPECT_EQ(get(w, tw::own_text), 0u);
    EXPECT_EQ(wide_at(gcall<entry::text_widget_text_get>(ctx, w)), "Local") << "the localized text shows again";
    // A closed event drops the own text and is taken (also with none); an opened one is not.
    const u32 ev = heap(ui_event::size);
    own_text_put(w, "Kept");
    set(ev, ui_event::kind, 0x10007u);
    EXPECT_EQ(gcall<entry::text_widget_on_event>(ctx, w, ev), 0u);
    EXPECT_EQ(wide_at(get(w, tw::own_text)), "Kept");
    for (int i = 0; i < 2; ++i) {
        set(ev, ui_event::kind, 0x30008u);
        EXPECT_EQ(gcall<entry::text_widget_on_event>(ctx, w, ev), 1u);
        EXPECT_EQ(get(w, tw::own_text), 0u);
    }
}

TEST_F(TextWidgetTest, TextIsPlacedByItsAlignmentAndOffsets) {
    struct Case {
        u32 options;
        float x0, y0, offset_x;
        float run_x, run_y;
        float fx, fy;  // the alignment factors
    };
    // "AB" is 16 wide in a box 100 wide; the top-left corner is truncated toward zero.
    const Case cases[] = {
        {0x80, 10.7f, 3.2f, 0.0f, 10.0f, 3.0f, 0.0f, 0.0f},
        {0x80, 10.0f, 0.0f, 4.0f, 14.0f, 0.0f, 0.0f, 0.0f},  // an offset turns wrapping off for the draw
        {0x84, 0.0f, 0.0f, 0.0f, 42.0f, 0.0f, 0.5f, 0.0f},
        {0x88, 0.0f, 0.0f, 0.0f, 84.0f, 0.0f, 1.0f, 0.0f},
        {0xC0, 0.0f, 0.0f, 0.0f, 0.0f, 45.0f, 0.0f, 0.5f},
        {0xA0, 0.0f, 0.0f, 0.0f, 0.0f, 90.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const u32 w = label();
        own_text_put(w, "AB");
        bounds_put(w, c.x0, c.y0, c.x0 + 100.0f, c.y0 + 100.0f);
        set(w, tw::options, c.options);
        set(w, tw::offset_x, c.offset_x);
        const std::vector<drawn_text::Run> runs = drawn(w, 2u);
        ASSERT_EQ(runs.size(), 1u) << c.options;
        EXPECT_EQ(runs[0].text, "AB");
        EXPECT_EQ(runs[0].x, c.run_x) << c.options;
        EXPECT_EQ(runs[0].y, c.run_y) << c.options;
        EXPECT_EQ(runs[0].colour, 0xFFFFFFFFu);
        const u32 pair = heap(8);
        gcall<entry::text_align_factors>(ctx, w, pair);
        EXPECT_EQ(rdf(pair), c.fx) << c.options;
        EXPECT_EQ(rdf(pair + 4), c.fy) << c.options;
    }
}

TEST_F(TextWidgetTest, AWideTextRunsAsAMarqueeOfThreeCopies) {
    // "ABCDEFGH" is 64 wide in a box 40 wide, with the separator 8: one turn is 72.
    struct Case {
        const char* what;
        float position, speed, step, box;
        u32 options;
        std::string seen;
        float x, position_after;
    };
    const Case cases[] = {
        {"the position advances by the real step", 0, 112, 0.5f, 40, 0x0, "H|ABC", 0, 56},
        {"past a turn it wraps", 128, 0, 0.5f, 40, 0x0, "H|ABC", 0, 56},
        {"centring does not apply", 128, 0, 0.5f, 40, 0x4, "H|ABC", 0, 56},
        {"a negative position keeps its sign", -16, 0, 0.5f, 40, 0x0, "ABC", 16, -16},
        {"a box narrower than the least width stands still", 8, 112, 0.5f, 15, 0x0, "AB", 0, 0},
        {"a text that fits stands still", 8, 112, 0.5f, 100, 0x0, "ABCDEFGH", 0, 0},
    };
    for (const Case& c : cases) {
        entry::frame_time.set(c.step);
        entry::game_delta.set(0.0f);  // a paused game still scrolls
        const u32 w = label();
        own_text_put(w, "ABCDEFGH");
        bounds_put(w, 0, 0, c.box, 20);
        set(w, tw::options, c.options);
        set(w, tw::scroll_speed, c.speed);
        set(w, tw::scroll_position, c.position);
        const std::vector<drawn_text::Run> runs = drawn(w, 2u);
        ASSERT_EQ(runs.size(), 1u) << c.what;
        EXPECT_EQ(runs[0].text, c.seen) << c.what;
        EXPECT_EQ(runs[0].x, c.x) << c.what;
        EXPECT_EQ(get(w, tw::scroll_position), c.position_after) << c.what;
    }
}

TEST_F(TextWidgetTest, TheBatchIsKeptWhileTheMaskStays) {
    const u32 w = label();
    own_text_put(w, "AB");
    bounds_put(w, 0, 0, 100, 20);
    drawn(w, 0x10000u);
    const u32 first = get(w, tw::text_object);
    ASSERT_NE(first, 0u);
    const size_t blocks = heap_live_blocks().size();
    bounds_put(w, 50, 50, 150, 70);  // a change of the box keeps it
    drawn(w, 0x10000u);
    EXPECT_EQ(get(w, tw::text_object), first);
    EXPECT_EQ(heap_live_blocks().size(), blocks);
    drawn(w, 0x10002u);
    EXPECT_EQ(get(w, tw::text_object_state), 0x10002u);
    EXPECT_EQ(heap_live_blocks().size(), blocks) << "the old batch went when the new one came";
    gcall<entry::text_widget_destroy>(ctx, w);
    EXPECT_EQ(get(w, tw::text_object), 0u);
}

TEST_F(TextWidgetTest, HitsLandOnTheTextItself) {
    struct Case {
        u32 options;
        float x;
        bool hit;
    };
    // "AB" is 16 wide in the box 0..100 (its whole height counts).
    const Case cases[] = {
        {0x0, 0, true}, {0x0, 16, true}, {0x0, 17, false}, {0x0, 50, false}, {0x8, 84, true}, {0x8, 83, false},
        {0x8, 100, true}, {0x4, 42, true}, {0x4, 58, true}, {0x4, 41, false}, {0x4, 59, false},
    };
    const u32 pt = heap(8);
    for (const Case& c : cases) {
        const u32 w = label();
        own_text_put(w, "AB");
        bounds_put(w, 0, 0, 100, 20);
        set(w, tw::options, c.options);
        wrf(pt, c.x);
        wrf(pt + 4, 20.0f);
        EXPECT_EQ(gcall<entry::text_widget_hit_test>(ctx, w, pt), c.hit ? 1u : 0u) << c.options << " at " << c.x;
        set(w, widget::flags, get(w, widget::flags) | widget::WF_HIDDEN_BY_CONDITION);
        EXPECT_EQ(gcall<entry::text_widget_hit_test>(ctx, w, pt), 0u) << "hidden by its condition";
    }
}

TEST_F(TextWidgetTest, NewBoundsScaleTheChildrenAndPlaceTheText) {
    // The children are laid out by the real placement, fixed on both axes; the second one scales
    // across with the label, so its width shows the scale pair and both show the label's corner;
    // the third follows the label's right edge, which the placement finds in the new bounds.
    widget_layout_test::layout_constants_put();
    widget_layout_test::layout_ops_put(text_widget_test::TEXT_TABLE);
    image_table_put(text_widget_test::TEXT_TABLE + widget::bounds_set.bytes, {guest_entry_address(entry::text_widget_set_bounds)});
    const u32 w = label(), a = label(), b = label(), c = label();
    give_widget_children(ctx, w, {a, b, c});
    for (const u32 kid : {a, b, c}) {
        for (u32 i = 0; i < 4; ++i) wrf(kid + widget::rect + 4 * i, i < 2 ? 0.0f : 10.0f);
        set(kid, widget::anchor_x, widget_layout_test::ANCHOR_FIXED);
        set(kid, widget::anchor_y, widget_layout_test::ANCHOR_FIXED);
    }
    set(b, widget::scale_flags, widget::SF_X_BY_X);
    set(c, widget::anchor_x, widget_layout_test::ANCHOR_FULL);
    const auto bounds_of = [](u32 kid) {
        std::vector<float> v;
        for (u32 i = 0; i < 4; ++i) v.push_back(rdf(kid + widget::bounds + 4 * i));
        return v;
    };
    own_text_put(w, "AB");
    set(w, tw::options, 0x4 | 0x20u);
    const float layout[4] = {0, 0, 100, 50};
    for (u32 i = 0; i < 4; ++i) wrf(w + widget::rect + 4 * i, layout[i]);
    const u32 r = heap(16);
    const float to[4] = {10, 20, 210, 70};
    for (u32 i = 0; i < 4; ++i) wrf(r + 4 * i, to[i]);
    gcall<entry::text_widget_set_bounds>(ctx, w, r);
    EXPECT_EQ(bounds_of(a), (std::vector<float>{10, 20, 20, 30}));
    EXPECT_EQ(bounds_of(b), (std::vector<float>{10, 20, 30, 30})) << "twice as wide: the pair is (2, 1)";
    EXPECT_EQ(bounds_of(c), (std::vector<float>{110, 20, 120, 30})) << "100 wider: moved 100 right";
    // "AB" laid out 16 x 10 in the 200 x 50 box, centred across and at the bottom.
    const u32 tb = w + tw::text_bounds;
    EXPECT_EQ(rdf(tb), 10.0f + 92.0f);
    EXPECT_EQ(rdf(tb + 8), 10.0f + 92.0f + 16.0f);
    EXPECT_EQ(rdf(tb + 4), 20.0f + 40.0f);
    EXPECT_EQ(rdf(tb + 12), 20.0f + 50.0f);
    // A layout rectangle without width keeps the unit across.
    wrf(w + widget::rect + 8, 0.0f);
    gcall<entry::widget_set_bounds_scaled>(ctx, w, r);
    EXPECT_EQ(bounds_of(b), (std::vector<float>{10, 20, 20, 30}));
}
}  // namespace
}  // namespace ui_text_widget_unit_test
