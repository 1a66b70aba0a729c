// The console-variable label on the real heap, text system and display list: its items' tests
// against the current value, the first passing item's text and colour drawn, the item array's
// growth, its records of every version and its copy.
#include <string>
#include <vector>
#include "tests/ui/widgets/text_widget_fixture.h"

namespace ui_cvar_text_unit_test {
namespace {
using namespace widget_records_test;
using namespace text_widget_test;
namespace ct = cvar_text;
// The text group item() gives each item it adds. A version 0 record stores no group, and its items
// are expected to load with this same number.
constexpr u32 GROUP = 0x0033155F;
// The test kinds of the test's image: equal, always, less, less or equal, greater, greater or
// equal, not equal, in that order.
constexpr u32 K_EQUAL = 0, K_ALWAYS = 1, K_LESS = 2, K_GREATER_EQUAL = 5, K_NOT_EQUAL = 6;

// Labels bound to one integer console variable whose word the tests write directly. SetUp
// registers the variable, bound_label ties a label to it by name, item adds rows, and shown sets
// the value, updates and draws. A label from cvar_label alone has no binding, which is enough for
// the storage and record tests.
class CvarTextTest : public TextWidgetFixture {
protected:
    void SetUp() override {
        TextWidgetFixture::SetUp();
        // The label's code reads its test kinds from these image entries, so each must hold its
        // own number before a label is updated. The kinds written as bare 3 and 4 have no constant
        // because no test names them.
        image_table_put(entry::cvar_text_test_equal.addr, {K_EQUAL});
        image_table_put(entry::cvar_text_test_always.addr, {K_ALWAYS});
        image_table_put(entry::cvar_text_test_less.addr, {K_LESS});
        image_table_put(entry::cvar_text_test_less_equal.addr, {3u});
        image_table_put(entry::cvar_text_test_greater.addr, {4u});
        image_table_put(entry::cvar_text_test_greater_equal.addr, {K_GREATER_EQUAL});
        image_table_put(entry::cvar_text_test_not_equal.addr, {K_NOT_EQUAL});
        localized_put(GROUP, 1, "Low");
        localized_put(GROUP, 2, "High");
        localized_put(GROUP, 3, "Odd");
        // The variable's value lives in this four-byte guest word. shown writes the word itself,
        // so changing the value takes no console call. The two large constants are the lowest and
        // highest signed 32-bit numbers.
        level_ = storage(4);
        gcall<entry::console_add_int>(ctx, wtext(ctx, "level"), level_, 0x80000000u, 0x7FFFFFFFu, 0u, 0u);
    }
    // A label bound to the console variable "level".
    u32 bound_label() {
        const u32 w = cvar_label();
        // The name has to be in place before the resolve call, which is handed nothing but the
        // binding's address. It must match the name registered in SetUp.
        padded_put(w + ct::binding + cvar_binding::name, "level");
        gcall<entry::widget_cvar_binding_resolve>(ctx, w + ct::binding);
        return w;
    }
    // Adds one item in the shared group. The colour must have at least four floats, since the loop
    // reads four without checking. A negative value keeps its bits through the cast, so -1 is
    // passed as 0xFFFFFFFF.
    void item(u32 w, u32 id, u32 kind, i32 value, const std::vector<float>& colour = {1, 1, 1, 1}) {
        const u32 c = heap(16);
        for (u32 i = 0; i < 4; ++i) wrf(c + 4 * i, colour[i]);
        gcall<entry::cvar_text_item_add>(ctx, w, GROUP, id, kind, (u32)value, c);
    }
    // The label updated at the value, then drawn: the texts it drew.
    std::vector<drawn_text::Run> shown(u32 w, i32 value) {
        // The order matters: the update tests the items against the word written here, and the
        // draw shows what that update chose.
        wr32(level_, (u32)value);
        gcall<entry::cvar_text_update>(ctx, w, 0.1f);
        return drawn(w, 2u);
    }
    // Looks at the first run alone. No runs at all gives an empty string, which is how the cases
    // below express that nothing was drawn.
    static std::string text_of(const std::vector<drawn_text::Run>& r) { return r.empty() ? "" : r[0].text; }
    u32 level_ = 0;
};

TEST_F(CvarTextTest, TheFirstPassingItemIsShownInItsColour) {
    struct Case {
        const char* what;
        std::vector<std::pair<u32, i32>> items;  // test kind, value; ids 1, 2, 3 in order
        i32 value;
        std::string seen;
    };
    // Ids follow the item order, so the text tells which item won: "Low" is the first and "High"
    // the second. With {K_LESS, 5} the item's 5 is compared with the current value, so 6 passes
    // and 5 does not. Compared unsigned, -1 would be 0xFFFFFFFF, not below 0, and the last case
    // would draw nothing.
    const Case cases[] = {
        {"no items", {}, 4, ""},
        {"nothing passes", {{K_EQUAL, 3}, {K_NOT_EQUAL, 4}}, 4, ""},
        {"the earlier of two passing items", {{K_EQUAL, 4}, {K_ALWAYS, 0}}, 4, "Low"},
        {"a later item when the first fails", {{K_EQUAL, 3}, {K_ALWAYS, 0}}, 4, "High"},
        {"a kind above the table passes", {{K_EQUAL, 3}, {7, 0}}, 4, "High"},
        {"less: the item's value below the current one", {{K_LESS, 5}}, 6, "Low"},
        {"less: not at the same value", {{K_LESS, 5}}, 5, ""},
        {"greater or equal at the same value", {{K_LESS, 5}, {K_GREATER_EQUAL, 5}}, 5, "High"},
        {"values compare signed", {{K_LESS, -1}}, 0, "Low"},
    };
    for (const Case& c : cases) {
        const u32 w = bound_label();
        bounds_put(w, 0, 0, 200, 20);
        u32 id = 1;
        for (const auto& [kind, value] : c.items) item(w, id++, kind, value, {0, 1, 0, 1});
        const std::vector<drawn_text::Run> runs = shown(w, c.value);
        EXPECT_EQ(text_of(runs), c.seen) << c.what;
        // Green and alpha at 1 become 0xFF in the second-lowest and the top byte, giving
        // 0xFF00FF00. Cases that draw nothing have no colour to check.
        if (!runs.empty()) {
            EXPECT_EQ(runs[0].colour, 0xFF00FF00u) << c.what;
        }
    }
}

TEST_F(CvarTextTest, WithoutAPassingItemTheColourStaysAndAZeroOffsetWraps) {
    const u32 w = bound_label();
    bounds_put(w, 0, 0, 200, 20);
    item(w, 1, K_EQUAL, 1, {1, 0, 0, 1});
    EXPECT_EQ(text_of(shown(w, 1)), "Low");
    // Both bits of 0x180 must be set; the others are left out of the check. The options are read
    // before the next draw can replace them.
    EXPECT_EQ(entry::text_options.get() & 0x180u, 0x180u) << "placed in the box and wrapped";
    // At 2 the equal-to-1 item fails. The text id drops to 0, so nothing is drawn, while the red
    // taken at value 1 stays in the label.
    EXPECT_EQ(text_of(shown(w, 2)), "");
    EXPECT_EQ(rdf(w + ct::colour), 1.0f);
    EXPECT_EQ(rdf(w + ct::colour + 4), 0.0f);
    EXPECT_EQ(get(w, ct::text_id), 0u);
}

TEST_F(CvarTextTest, TheItemArrayGrowsByFive) {
    const u32 w = cvar_label();
    gcall<entry::cvar_text_items_reserve>(ctx, w, 5u);
    const u32 first = get(w, ct::items);
    // Asking for 8 after 5 neither moves nor enlarges the array: five items then fit exactly and
    // the sixth takes the capacity to 10.
    gcall<entry::cvar_text_items_reserve>(ctx, w, 8u);
    EXPECT_EQ(get(w, ct::items), first) << "a second reserve changes nothing";
    for (u32 i = 0; i < 5; ++i) item(w, i + 1, K_ALWAYS, (i32)i);
    EXPECT_EQ(get(w, ct::item_capacity), 5u);
    item(w, 6, K_ALWAYS, 5);
    EXPECT_EQ(get(w, ct::item_capacity), 10u);
    EXPECT_EQ(get(w, ct::item_count), 6u);
    // Each value equals its index, so this shows that the move to the larger array kept contents
    // and order. An index equal to the count gives 0, not an address.
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(get(gcall<entry::cvar_text_item_at>(ctx, w, i), ct::item::value), (i32)i);
    EXPECT_EQ(gcall<entry::cvar_text_item_at>(ctx, w, 6u), 0u);
    // A copy appends the source's items after its own.
    const u32 copy = cvar_label();
    // The copy starts with one item of its own, so it ends with 1 + 6 = 7: its 99 stays at index 0
    // and the source's last value, 5, lands at index 6.
    item(copy, 3, K_EQUAL, 99);
    gcall<entry::cvar_text_copy>(ctx, copy, w);
    EXPECT_EQ(get(copy, ct::item_count), 7u);
    EXPECT_EQ(get(gcall<entry::cvar_text_item_at>(ctx, copy, 0u), ct::item::value), 99);
    EXPECT_EQ(get(gcall<entry::cvar_text_item_at>(ctx, copy, 6u), ct::item::value), 5);
    const size_t blocks = heap_live_blocks().size();
    gcall<entry::cvar_text_destroy>(ctx, w);
    EXPECT_EQ(get(w, ct::items), 0u);
    EXPECT_LT(heap_live_blocks().size(), blocks);
}

TEST_F(CvarTextTest, RecordsOfEveryVersionLoad) {
    // The base widget record (version 20) and the content sub-record (version 4) first.
    Bytes head;
    head.word(20).text("value").f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f);
    head.f32(0.0f).f32(100.0f).f32(0.0f).f32(20.0f);
    head.word(5).word(0x43F).word(0).word(1);
    head.word(0).word(0).word(0).word(0).word(0).word(0).word(0);
    head.v.push_back(0);
    head.v.push_back(0);
    head.word(0).word(0).word(0).word(0).word(0).word(0).word(0);
    head.word(4);
    // Versions 0 and 1 store the font as a name, which is hashed on loading; version 2 stores the
    // hash itself. The group word in each item appears from version 1 on.
    for (const u32 v : {0u, 1u, 2u}) {
        Bytes b = head;
        if (v <= 1) str(b, "Main");
        else b.word(0xABCu);
        b.f32(2.0f).word(0x4);
        str(b.word(0), "level");  // the binding's marker and name
        b.word(2);
        for (u32 i = 0; i < 2; ++i) {
            b.word(K_EQUAL).word(10 + i);
            if (v != 0) b.word(0x777);
            b.word(i + 1).f32(0.0f).f32(0.5f).f32(1.0f).f32(1.0f);
        }
        b.word(0);  // no children
        const u32 w = cvar_label();
        const u32 s = stream_of(b);
        gcall<entry::cvar_text_read>(ctx, w, s, 0u, v);
        const std::string at = "version " + std::to_string(v);
        // The whole record must be consumed. A reader that took one word too many or too few for a
        // version would be caught here.
        EXPECT_EQ(position(s), (u32)b.v.size()) << at;
        EXPECT_EQ(get(w, ct::font_hash), v <= 1 ? gcall<entry::hash_path>(ctx, text8("Main")) : 0xABCu) << at;
        EXPECT_EQ(get(w, ct::scale), 2.0f) << at;
        EXPECT_EQ(get(w, ct::options), 0x4u) << at;
        ASSERT_EQ(get(w, ct::item_count), 2u) << at;
        const u32 second = gcall<entry::cvar_text_item_at>(ctx, w, 1u);
        EXPECT_EQ(get(second, ct::item::value), 11) << at;
        EXPECT_EQ(get(second, ct::item::text_group), v == 0 ? GROUP : 0x777u) << at;
        EXPECT_EQ(get(second, ct::item::text_id), 2u) << at;
        EXPECT_EQ(rdf(second + ct::item::colour + 4), 0.5f) << at;
        gcall<entry::cvar_text_destroy_and_free>(ctx, w);
    }
    // A count whose items cannot be in the stream reads none.
    Bytes b = head;
    // A version 2 item takes eight words, 32 bytes, in the stream, and 0x10000000 times 32 wraps
    // to 0 in 32 bits. The count therefore has to be refused without trusting such a product,
    // leaving no items and no array.
    str(b.word(0xABCu).f32(2.0f).word(0x4).word(0), "level").word(0x10000000u);
    const u32 w = cvar_label();
    gcall<entry::cvar_text_read>(ctx, w, stream_of(b), 0u, 2u);
    EXPECT_EQ(get(w, ct::item_count), 0u);
    EXPECT_EQ(get(w, ct::items), 0u);
}
}  // namespace
}  // namespace ui_cvar_text_unit_test
