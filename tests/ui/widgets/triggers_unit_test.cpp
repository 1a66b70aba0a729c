// Trigger records: their stream form by version and value kind, the setters and the copy.
#include "game/engine/entries.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace ui_widgets_triggers_unit_test {
namespace {
using namespace widget_records_test;

class TriggersTest : public WidgetRecordsFixture {
protected:
    // Allocates the record and runs `trigger_init` on it, so a test starts from initialised
    // fields. The result is an address, and fields are reached by adding offsets to it.
    u32 make() {
        const u32 t = heap(trigger::size);
        gcall<entry::trigger_init>(ctx, t);
        return t;
    }
    // Word i of the value, from the bytes of its block only (a short text's block ends inside
    // its first word).
    u32 value_word(u32 t, u32 i) {
        // The block's own size is the limit, since a value's length depends on its kind and
        // nothing here records it.
        const u32 v = get(t, trigger::value), n = heap_block_size(v);
        u32 w = 0;
        // Joins bytes lowest first and leaves those past the block's end as zero: a, b, c give
        // 0x00636261.
        for (u32 b = 0; b < 4 && 4 * i + b < n; ++b) w |= (u32)rd8(v + 4 * i + b) << (8 * b);
        return w;
    }
};

// A version-1 or -2 record's empty condition set.
Bytes head(u32 version, u32 kind) {
    Bytes b;
    b.word(version);
    // Version 0 has no condition words, so the head takes 16 bytes there and 28 in versions 1 and
    // 2.
    if (version != 0) b.word(0).word(0).word(0);
    // The mask 6 and effect 3 are the same in each record, which lets the loop check them without
    // a column in the table.
    return b.word(6).word(3).word(kind);
}

TEST_F(TriggersTest, RecordsReadByVersionAndKind) {
    struct Case {
        const char* what;
        Bytes in;
        u32 ok, kind;
        // An empty list means that the value pointer must be null, not that the value is zero.
        std::vector<u32> words;  // the value's first words, when it has one
        // Stream position after the read, head included. For kind 5 that is 16 + 12 = 28 in
        // version 0, 28 + 12 = 40 in version 1 and 28 + 8 = 36 in version 2, where the third float
        // stays unread.
        u32 consumed;
    };
    const u32 one = f2u(1.0f), two = f2u(2.0f), three = f2u(3.0f);
    const Case cases[] = {
        {"two floats and an ignored third in version 0", head(0, 5).f32(1).f32(2).f32(3), 1, 5, {one, two}, 28},
        {"two floats and an ignored third in version 1", head(1, 5).f32(1).f32(2).f32(3), 1, 5, {one, two}, 40},
        {"two floats in version 2", head(2, 5).f32(1).f32(2).f32(3), 1, 5, {one, two}, 36},
        {"a kind above 9 has no value", head(2, 12).word(77), 1, 12, {}, 28},
        {"a word", head(0, 1).word(77), 1, 1, {77}, 20},
        {"four floats", head(0, 8).f32(1).f32(2).f32(3).f32(1), 1, 8, {one, two, three, one}, 32},
        {"an empty 8-bit text", head(0, 7).word(0), 1, 7, {0}, 20},
        {"an 8-bit text", head(0, 7).word(3).raw({'a', 'b', 'c'}), 1, 7, {0x00636261u}, 23},
        {"a UTF-16 text", head(0, 6).word(2).raw({'h', 0, 'i', 0}), 1, 6, {0x00690068u}, 24},
        {"an id with an empty name", head(0, 9).text(""), 1, 9, {0xFFFFFFFFu}, 20},
        {"a text count past the stream", head(0, 7).word(0x40000000u).raw({'a'}), 0, 7, {}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 t = make();
        EXPECT_EQ(gcall<entry::trigger_read>(ctx, t, stream_of(c.in)), c.ok);
        EXPECT_EQ(position(STREAM), c.consumed);
        // These hold for the refused text too: mask, effect and kind are stored before the value
        // is read, so a failed read still changes the trigger.
        EXPECT_EQ(get(t, trigger::state_mask), 6u);
        EXPECT_EQ(get(t, trigger::effect), 3u);
        EXPECT_EQ(get(t, trigger::value_kind), c.kind);
        if (c.words.empty()) {
            EXPECT_EQ(get(t, trigger::value), 0u);
        } else {
            ASSERT_NE(get(t, trigger::value), 0u);
            for (u32 i = 0; i < c.words.size(); ++i) EXPECT_EQ(value_word(t, i), c.words[i]) << i;
        }
        gcall<entry::trigger_destroy>(ctx, t);
    }
    const u32 t = make();
    EXPECT_EQ(gcall<entry::trigger_read>(ctx, t, stream_of(Bytes().word(3).word(6))), 0u);
    EXPECT_EQ(position(STREAM), 4u);
    // The 2 can't come from the stream, whose next word is 6.
    EXPECT_EQ(get(t, trigger::state_mask), 2u) << "nothing further is read";
}

TEST_F(TriggersTest, AVersionOneRecordCarriesItsConditions) {
    // The last four words are the mask 2, effect 0, kind 1 and value 5; what precedes them, after
    // the version, is the condition set.
    const Bytes in = Bytes().word(1).word(0).word(1).word(1).word(0).word(0).text("count").text("3").word(0).word(2).word(0).word(1).word(5);
    const u32 t = make();
    EXPECT_EQ(gcall<entry::trigger_read>(ctx, t, stream_of(in)), 1u);
    EXPECT_EQ(position(STREAM), (u32)in.v.size());
    // The set's offsets apply to the trigger's own address, so the set lies at its start.
    ASSERT_EQ(get(t, condition_set::entry_count), 1u);
    EXPECT_EQ(padded(get(t, condition_set::entries) + condition_entry::binding + cvar_binding::name), "count");
    EXPECT_EQ(value_word(t, 0), 5u);
    gcall<entry::trigger_destroy>(ctx, t);
}

TEST_F(TriggersTest, SettersAndTheCopyGiveEachTriggerItsOwnValue) {
    const u32 t = make();
    gcall<entry::trigger_set_float>(ctx, t, 0.5f);
    EXPECT_EQ(get(t, trigger::value_kind), (u32)trigger::FLOAT);
    EXPECT_EQ(rdf(get(t, trigger::value)), 0.5f);
    gcall<entry::trigger_set_text>(ctx, t, text8("label"));
    EXPECT_EQ(get(t, trigger::value_kind), (u32)trigger::TEXT);
    EXPECT_EQ(get_string(get(t, trigger::value)), "label");
    gcall<entry::trigger_set_text>(ctx, t, 0u);
    EXPECT_EQ(get_string(get(t, trigger::value)), "label") << "a null text changes nothing";

    const u32 copy = make();
    // Gives the destination a value of another kind first, so the copy has to replace both kind
    // and value.
    gcall<entry::trigger_set_word>(ctx, copy, 9u);
    set(t, trigger::state_mask, 4u);
    gcall<entry::trigger_assign>(ctx, copy, t);
    EXPECT_EQ(get(copy, trigger::state_mask), 4u);
    EXPECT_EQ(get(copy, trigger::value_kind), (u32)trigger::TEXT);
    // Separate blocks matter because both triggers are destroyed at the end, and a shared one
    // would be released twice.
    EXPECT_NE(get(copy, trigger::value), get(t, trigger::value));
    EXPECT_EQ(get_string(get(copy, trigger::value)), "label");

    const u32 value = get(t, trigger::value);
    // Releasing the destination's value before reading the source would lose the text here, as
    // they are the same block.
    gcall<entry::trigger_assign>(ctx, t, t);
    EXPECT_EQ(get(t, trigger::value), value) << "a trigger copied onto itself keeps its value";

    // A source without a value of kinds 0 to 9 leaves the destination's own.
    const u32 none = make();
    set(none, trigger::value_kind, 12u);
    gcall<entry::trigger_assign>(ctx, copy, none);
    EXPECT_EQ(get(copy, trigger::value_kind), (u32)trigger::TEXT);
    EXPECT_EQ(get_string(get(copy, trigger::value)), "label");
    gcall<entry::trigger_value_free>(ctx, copy);
    EXPECT_EQ(get(copy, trigger::value), 0u);
    // The kind outlives its value, so test the pointer, not the kind, to learn whether a value
    // exists.
    EXPECT_EQ(get(copy, trigger::value_kind), (u32)trigger::TEXT);
    for (const u32 x : {t, copy, none}) gcall<entry::trigger_destroy>(ctx, x);
}
}  // namespace
}  // namespace ui_widgets_triggers_unit_test
