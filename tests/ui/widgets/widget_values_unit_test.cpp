// A widget's two value tests (adding, setting, clearing, copying and passing them, through the
// image's table of comparisons), and the copy of a property's typed value for each type.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/ui/widgets/text_widget.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace ui_widgets_values_unit_test {
namespace {
using namespace widget_records_test;

// The test kinds of the comparisons as this test's image numbers them: always, =, !=, >, >=, <, <=.
constexpr u32 ALWAYS = 0, EQ = 1, NE = 2, GT = 3, GE = 4, LT = 5, LE = 6;

class WidgetValuesTest : public WidgetRecordsFixture {
protected:
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        image_table_put(entry::widget_value_test_always.addr, {ALWAYS});
        image_table_put(entry::widget_value_test_equal.addr, {EQ});
        image_table_put(entry::widget_value_test_not_equal.addr, {NE});
        image_table_put(entry::widget_value_test_greater.addr, {GT});
        image_table_put(entry::widget_value_test_greater_equal.addr, {GE});
        image_table_put(entry::widget_value_test_less.addr, {LT});
        image_table_put(entry::widget_value_test_less_equal.addr, {LE});
    }
    u32 widget() {
        const u32 w = heap(widget::size);
        guest_fill(w, 0, widget::size);
        return w;
    }
    u32 pass(u32 w, i32 v) { return gcall<entry::widget_tests_pass>(ctx, w, (u32)v); }
    std::vector<u32> slots(u32 w) {
        std::vector<u32> out;
        for (u32 i = 0; i < 4; ++i) out.push_back(rd32(w + widget::points + 4 * i));
        out.push_back(gcall<entry::widget_test_count>(ctx, w));
        return out;
    }
    u32 make_trigger() {
        const u32 t = heap(trigger::size);
        gcall<entry::trigger_init>(ctx, t);
        return t;
    }
};

// The test kinds come from the disc's layout records, so which comparison each one makes is the
// image's: until the image gives its numbers, a widget's test of a known kind stops naming them,
// while a kind past the last still passes.
TEST_F(WidgetValuesTest, ATestStopsWhileTheImagesKindNumbersAreNotKnown) {
    for (const GuestVar<u32>* k : {&entry::widget_value_test_always, &entry::widget_value_test_equal,
                                   &entry::widget_value_test_not_equal, &entry::widget_value_test_greater,
                                   &entry::widget_value_test_greater_equal, &entry::widget_value_test_less,
                                   &entry::widget_value_test_less_equal})
        guest_constant_mark_unknown(*k);
    const u32 past = widget();
    gcall<entry::widget_test_add>(ctx, past, 5u, 9u);
    EXPECT_EQ(pass(past, -3), 1u);
    const u32 w = widget();
    gcall<entry::widget_test_add>(ctx, w, 5u, 1u);
    const std::string m = fatal_message_of([&] { (void)pass(w, 5); });
    EXPECT_NE(m.find("constant: widget_value_test_equal is read, but its value in the game image is not known yet"), std::string::npos)
        << m;
}

TEST_F(WidgetValuesTest, EachKindComparesTheValueWithTheOperandSigned) {
    const struct {
        u32 kind, operand;
        i32 value;
        u32 passes;
    } cases[] = {
        {ALWAYS, 5, -9, 1}, {EQ, 5, 5, 1},  {EQ, 5, 4, 0},   {NE, 5, 4, 1},  {NE, 5, 5, 0},
        {GT, 5, 6, 1},      {GT, 5, 5, 0},  {GE, 5, 5, 1},   {GE, 5, 4, 0},  {LT, 5, 4, 1},
        {LT, 5, 5, 0},      {LE, 5, 5, 1},  {LE, 5, 6, 0},   {9, 5, -9, 1},  {GT, 0xFFFFFFFFu, 0, 1},
        {LT, 0xFFFFFFFFu, 0, 0},
    };
    for (const auto& c : cases) {
        const u32 w = widget();
        EXPECT_EQ(gcall<entry::widget_test_add>(ctx, w, c.operand, c.kind), 1u);
        EXPECT_EQ(pass(w, c.value), c.passes) << "kind " << c.kind << ", " << c.value << " against " << (i32)c.operand;
    }
    EXPECT_EQ(pass(widget(), -123), 1u) << "no tests: every value passes";
}

TEST_F(WidgetValuesTest, TwoSlotsFilledFromTheFrontAndPassedInOrder) {
    const u32 w = widget();
    EXPECT_EQ(gcall<entry::widget_test_add>(ctx, w, 2u, GE), 1u);
    EXPECT_EQ(gcall<entry::widget_test_add>(ctx, w, 8u, LT), 1u);
    EXPECT_EQ(gcall<entry::widget_test_add>(ctx, w, 1u, EQ), 0u);
    EXPECT_EQ(slots(w), (std::vector<u32>{2, GE, 8, LT, 2}));
    EXPECT_EQ(gcall<entry::widget_test_at>(ctx, w, 1u), w + widget::points + 8);
    for (const auto& [v, expected] : std::vector<std::pair<i32, u32>>{{1, 0}, {2, 1}, {7, 1}, {8, 0}}) EXPECT_EQ(pass(w, v), expected) << v;
    // A stored count above two counts as two.
    set(w, widget::point_count, 7u);
    EXPECT_EQ(pass(w, 5), 1u);
    EXPECT_EQ(pass(w, 9), 0u);

    // Setting the second slot of a widget without tests stores it but leaves it out of use.
    const u32 s = widget();
    EXPECT_EQ(gcall<entry::widget_test_set>(ctx, s, 1u, 3u, EQ), 1u);
    EXPECT_EQ(gcall<entry::widget_test_set>(ctx, s, 2u, 3u, EQ), 0u);
    EXPECT_EQ(slots(s), (std::vector<u32>{0, 0, 3, EQ, 0}));
    EXPECT_EQ(pass(s, 4), 1u);

    // A copy holds exactly the source's tests; clearing empties both slots.
    const u32 d = widget();
    gcall<entry::widget_test_add>(ctx, d, 99u, NE);
    set(w, widget::point_count, 2u);
    gcall<entry::widget_copy_points>(ctx, d, w);
    EXPECT_EQ(slots(d), slots(w));
    gcall<entry::widget_copy_points>(ctx, d, s);  // its stored second slot is not in use
    EXPECT_EQ(slots(d), (std::vector<u32>{0, 0, 0, 0, 0}));
    gcall<entry::widget_tests_clear>(ctx, w);
    EXPECT_EQ(slots(w), (std::vector<u32>{0, 0, 0, 0, 0}));
}

TEST_F(WidgetValuesTest, APropertyValueIsCopiedIntoStorageOfItsOwnForEachType) {
    const u32 words = heap(16);
    for (u32 i = 0; i < 4; ++i) wr32(words + 4 * i, 0x10 + i);
    const u32 wide = heap(8);
    wr16(wide, 'o'), wr16(wide + 2, 'k'), wr16(wide + 4, 0);
    const struct {
        u32 kind;
        std::vector<u32> value;  // the destination's words afterwards
    } cases[] = {
        {trigger::WORD, {0x10}},  {trigger::WORD2, {0x10}}, {trigger::FLOAT, {0x10}},
        {trigger::VEC4, {0x10, 0x11, 0x12, 0x13}},           {trigger::VEC2, {0x10, 0x11}},
        {trigger::WIDE_TEXT, {'o' | ('k' << 16)}},       {trigger::TEXT, {}},
        {trigger::RECT4, {0x10, 0x11, 0x12, 0x13}},          {trigger::ID, {0x10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const u32 src = make_trigger(), dst = make_trigger();
        if (c.kind == trigger::WIDE_TEXT) {
            gcall<entry::trigger_set_wide_text>(ctx, src, wide);
        } else if (c.kind == trigger::TEXT) {
            gcall<entry::trigger_set_text>(ctx, src, text8("o"));
        } else {
            gcall<entry::trigger_set_kind>(ctx, src, c.kind, 0u);
            for (u32 i = 0; i < c.value.size(); ++i) wr32(get(src, trigger::value) + 4 * i, rd32(words + 4 * i));
        }
        gcall<entry::trigger_assign>(ctx, dst, src);
        EXPECT_EQ(get(dst, trigger::value_kind), c.kind);
        ASSERT_NE(get(dst, trigger::value), 0u);
        EXPECT_NE(get(dst, trigger::value), get(src, trigger::value));
        if (c.kind == trigger::TEXT) {
            EXPECT_EQ(get_string(get(dst, trigger::value)), "o");
            continue;
        }
        for (u32 i = 0; i < c.value.size(); ++i) EXPECT_EQ(rd32(get(dst, trigger::value) + 4 * i), c.value[i]) << i;
    }
    // An empty wide text copies as its terminator alone; a wide text kind without storage
    // leaves the destination's own value.
    const u32 empty = heap(2), src = make_trigger(), dst = make_trigger();
    wr16(empty, 0);
    gcall<entry::trigger_set_wide_text>(ctx, src, empty);
    gcall<entry::trigger_assign>(ctx, dst, src);
    EXPECT_EQ(get(dst, trigger::value_kind), (u32)trigger::WIDE_TEXT);
    EXPECT_EQ(rd16(get(dst, trigger::value)), 0u);
    const u32 bare = make_trigger(), kept = make_trigger();
    set(bare, trigger::value_kind, (u32)trigger::WIDE_TEXT);
    gcall<entry::trigger_set_word>(ctx, kept, 9u);
    gcall<entry::trigger_assign>(ctx, kept, bare);
    EXPECT_EQ(get(kept, trigger::value_kind), (u32)trigger::WORD);
    EXPECT_EQ(rd32(get(kept, trigger::value)), 9u);
}
}  // namespace
}  // namespace ui_widgets_values_unit_test
