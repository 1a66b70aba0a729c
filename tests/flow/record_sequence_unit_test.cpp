// The record sequence: length and last key, left alone when the numbered entries stop early;
// the find visitor's index; queueing the sequence into the rotation from a start index; and the
// display texts of a record and of a mode bit.
#include <gtest/gtest.h>
#include <cstdio>
#include <array>
#include <map>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/frontend/entries.h"
#include "game/flow/catalogue/cfg_record.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/registry_file.h"
#include "tests/support/image_table.h"
#include "tests/flow/sequence_walk.h"
#include "tests/support/guest_fixture.h"

namespace flow_record_sequence_unit_test {

namespace {
constexpr u32 ENTRY = 0x09000100u;
constexpr u32 VISITOR = 0x09000200u;
constexpr u32 NAME_TEXT = 0x09000400u;
constexpr u32 DEFINITION_TYPE = 0x06219B84u, SEQUENCE_KEY = 0xF7A90110u;
constexpr u32 RECORD_TYPE = 0x00C0FFEEu;  // the records' definitions (any type the registry holds)
constexpr u32 PROP_MODE_WORD = 0x7C342E44u, PROP_MODE_BIT = 0xA5A617FEu;

class RecordSequenceTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The sequence's numbered entries are named by the real walk: stand-ins for the image's
        // walk format and the sequence's name ("level" and the argument 2, then the number from 1).
        sequence_walk::put([this](u32 at, GuestFn fn) { register_double(at, fn); });
    }
    // Loads the registry with the sequence's definition (when `present`): its numbered entries
    // hold `values`, and `others` more properties that are not numbered entries follow them.
    // Each of `records` ({key, mode word value, mode bit}) gets a definition of its own in
    // another type, holding its record's two mode properties.
    struct RecordDefinition {
        u32 key, mode_word, mode_bit;
    };
    void load_sequence(const std::vector<u32>& values, u32 others = 0, bool present = true,
                       const std::vector<RecordDefinition>& records = {}) {
        std::vector<u32> names;
        for (u32 i = 0; i < values.size(); ++i) {
            put_string(NAME_TEXT, "level2_" + std::to_string(i + 1));
            names.push_back(gcall<entry::hash_path>(ctx, NAME_TEXT));
        }
        flow_registry::RegistryFile f;
        f.start(records.empty() ? 1 : 2);
        f.type(DEFINITION_TYPE, 1);
        f.entry(present ? SEQUENCE_KEY : SEQUENCE_KEY + 1, (u32)values.size() + others);
        for (u32 i = 0; i < values.size(); ++i) f.int_prop(names[i], values[i]);
        for (u32 k = 0; k < others; ++k) f.int_prop(0x5000u + k, 0);
        if (!records.empty()) {
            f.type(RECORD_TYPE, (u32)records.size());
            for (const RecordDefinition& r : records) {
                f.entry(r.key, 2);
                f.int_prop(PROP_MODE_WORD, r.mode_word);
                f.int_prop(PROP_MODE_BIT, r.mode_bit);
            }
        }
        flow_registry::load(ctx, f);
    }
};

TEST_F(RecordSequenceTest, LastEntryAndLength) {
    load_sequence({11, 22, 33});
    gcall<entry::cfg_sequence_end_load>(ctx);
    EXPECT_EQ(entry::cfg_sequence_last.get(), 33u);
    EXPECT_EQ(entry::cfg_sequence_length.get(), 3u);
    // Five properties, but the numbered names stop at three: nothing picked, both kept.
    load_sequence({44, 55, 66}, 2);
    gcall<entry::cfg_sequence_end_load>(ctx);
    EXPECT_EQ(entry::cfg_sequence_last.get(), 33u);
    EXPECT_EQ(entry::cfg_sequence_length.get(), 3u);
    // Without the definition nothing changes either.
    load_sequence({77}, 0, false);
    gcall<entry::cfg_sequence_end_load>(ctx);
    EXPECT_EQ(entry::cfg_sequence_last.get(), 33u);

    // The find visitor, over the real walk: the index of the entry holding the value.
    load_sequence({11, 22, 33});
    const u32 def = flow_registry::find(ctx, DEFINITION_TYPE, SEQUENCE_KEY);
    ASSERT_NE(def, 0u);
    gcall<entry::seq_find_visitor_init>(ctx, VISITOR, 22u);
    EXPECT_EQ(gcall<entry::table_visit_numbered_names>(ctx, def, u32{entry::sequence_name_text}, 2u, VISITOR), 3u);
    EXPECT_EQ(rd32(VISITOR + 8), 1u);
}

TEST_F(RecordSequenceTest, TitleText) {
    // The title texts sit in the real named table, in the titles' group; another group holds
    // the same item with another text.
    const u32 titles = gcall<entry::named_table_add_group>(ctx, 0x8F1639D0u, 4u, 16u);
    const u32 other = gcall<entry::named_table_add_group>(ctx, 0x12345678u, 4u, 16u);
    ASSERT_NE(titles, 0u);
    ASSERT_NE(other, 0u);
    gcall<entry::named_group_set_value>(ctx, titles, 0x50u, 0x51u);
    gcall<entry::named_group_set_value>(ctx, other, 0x50u, 0x99u);
    put_word(0x09000300u + 36, 0);
    EXPECT_EQ(gcall<entry::cfg_record_title_text>(ctx, 0x09000300u), entry::cfg_untitled_text);
    put_word(0x09000300u + 36, 0x50);
    EXPECT_EQ(gcall<entry::cfg_record_title_text>(ctx, 0x09000300u), 0x51u);
    put_word(0x09000300u + 36, 0x60);  // a title the group does not hold
    EXPECT_EQ(gcall<entry::cfg_record_title_text>(ctx, 0x09000300u), 0u);
}

TEST_F(RecordSequenceTest, QueueFromStartHeldBackToSavedProgress) {
    const std::vector<u32> values = {11, 22, 33, 44, 55, 66};
    // Each record's definition in the real registry: its mode word property (the default word
    // is its lowest set bit) and its rotation bit.
    const std::map<u32, RecordDefinition> defs = {{11, {11, 1, 2}}, {22, {22, 2, 4}}, {33, {33, 1, 8}},
                                                  {44, {44, 3, 1}}, {55, {55, 2, 8}}, {66, {66, 1, 4}}};
    std::vector<RecordDefinition> def_list;
    for (const auto& [k, d] : defs) def_list.push_back(d);
    load_sequence(values, 0, true, def_list);
    // The configuration records on the game heap: every key has one, with its definition and
    // masks that offer the sequence's game type in both mode words; 33's is hidden, so a lookup
    // that leaves hidden records out does not find it.
    ctx.a0() = 1;
    ctx.a1() = 0xFFFF;
    cfg_static_init_fini(ctx, 0);
    std::map<u32, u32> records;
    for (u32 k : values) {
        const u32 r = gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, k, 0u, 0u);
        const u32 def = flow_registry::find(ctx, RECORD_TYPE, k);
        ASSERT_NE(def, 0u) << k;
        set(r, cfg::definition, def);
        set(r, cfg::mask_word0, 1u << 5);
        set(r, cfg::mask_word1, 1u << 5);
        set(r, cfg::mask_type5, 0xFFFFFFFFu);
        set(r, cfg::bit16_word0, u8{1});
        set(r, cfg::bit16_word1, u8{1});
        records[k] = r;
    }
    set(records[33], cfg::hidden, u8{1});
    // An offline session: the selected value is the save record's own.
    entry::net_session_networked.set(0);
    put_word(entry::save_record + 52, 1);
    // The real rotation as the queue leaves it.
    const auto queued = [] {
        std::vector<std::array<u32, 4>> out;
        for (u32 i = 0; i < entry::rotation_count.get() && i < 16; ++i)
            out.push_back({rd32(entry::map_rotation + 16 * i), rd32(entry::map_rotation + 16 * i + 4),
                           rd32(entry::map_rotation + 16 * i + 8), rd32(entry::map_rotation + 16 * i + 12)});
        return out;
    };

    struct Case {
        u32 start, progress;
        std::vector<u32> keys;
    } cases[] = {
        {0, 0, {11, 22, 44, 55, 66}},
        {1, 0, {22, 44, 55, 66}},  // entry 0 is skipped whatever the progress
        {2, 0, {11, 22, 44, 55, 66}},
        {5, 3, {44, 55, 66}},  // held back to the progress
        {4, 9, {55, 66}},
        {9, 9, {}},
    };
    const auto lowest_bit = [](u32 w) {
        u32 i = 0;
        while (((w >> i) & 1u) == 0) ++i;
        return i;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        entry::rotation_full.set(1);   // an earlier rotation, full
        entry::rotation_count.set(7);
        entry::rotation_index.set(3);
        put_word(entry::save_record + 3104, c.progress);  // session value 1
        put_word(entry::save_record + 3100, 0);
        gcall<entry::cfg_sequence_queue_from>(ctx, c.start);
        EXPECT_EQ(entry::cfg_sequence_start.get(), c.start);
        EXPECT_EQ(entry::rotation_index.get(), 0u);
        EXPECT_EQ(entry::rotation_full.get(), 0u) << "emptied: the front end's full flag is down";
        // The rotation was emptied first: the queued records start at its first entry, each in
        // the sequence's game type with its own mode word and bit.
        std::vector<std::array<u32, 4>> want;
        for (u32 k : c.keys) want.push_back({records[k], 5, lowest_bit(defs.at(k).mode_word), defs.at(k).mode_bit});
        EXPECT_EQ(queued(), want);
    }

    // An entry before the start is passed over with the visit's answer 1 (go on), never the
    // address the saved-progress query answered on the way.
    put_word(entry::save_record + 3104, 3);
    gcall<entry::cfg_sequence_queue_from>(ctx, 5u);
    EXPECT_EQ(gcall<entry::seq_queue_visitor_visit>(ctx, VISITOR, 0u, 0u, ENTRY), 1u);

    // Without the sequence's definition the rotation is only emptied.
    load_sequence(values, 0, false);
    entry::rotation_full.set(1);
    entry::rotation_count.set(7);
    gcall<entry::cfg_sequence_queue_from>(ctx, 0u);
    EXPECT_EQ(entry::rotation_count.get(), 0u);
    EXPECT_EQ(entry::rotation_full.get(), 0u);
}

TEST_F(RecordSequenceTest, ModeBitTextThroughTheImageTable) {
    // The mode texts sit in the real named table, in the mode texts' group; each item's text is
    // the item's own hash, so the answer tells which item was looked up.
    use_real_heap();
    const u32 texts = gcall<entry::named_table_add_group>(ctx, 0x0033155Fu, 8u, 16u);
    ASSERT_NE(texts, 0u);
    for (u32 item : {0xE9C1797Au, 0x4D58C867u, 0xDEE806B3u, 0xFAE4A626u, 0x831B24E3u, 0x5E1A6C90u, 0x5C13D641u})
        gcall<entry::named_group_set_value>(ctx, texts, item, item);
    const u32 first = (u32)mode_bit_text_label::at_089E9C0C, second = (u32)mode_bit_text_label::at_089E9C4C,
              third = (u32)mode_bit_text_label::at_089E9C74, other = (u32)mode_bit_text_label::at_089E9C9C;
    for (u32 i = 0; i < 16; ++i) image_table_put(entry::mode_bit_text_table + 4 * i, {other});
    image_table_put(entry::mode_bit_text_table + 4 * 1, {first});
    image_table_put(entry::mode_bit_text_table + 4 * 2, {second});
    image_table_put(entry::mode_bit_text_table + 4 * 4, {third});
    image_table_put(entry::mode_bit_text_table + 4 * 16, {first});  // past the table: never read

    struct Case {
        u32 bit, flag, form, text;
    } cases[] = {
        {1, 0, 0, 0xE9C1797Au},  {1, 1, 1, 0x4D58C867u},  {2, 0, 0, 0xDEE806B3u},
        {2, 0, 1, 0xFAE4A626u},  {4, 1, 0, 0x831B24E3u},  {4, 0, 1, 0x5E1A6C90u},
        {0, 1, 0, entry::mode_bit_text_fixed}, {8, 0, 1, 0x5C13D641u},
        {16, 0, 0, 0x5C13D641u}, {16, 1, 0, entry::mode_bit_text_fixed}, {0xFFFFFFFFu, 0, 1, 0x5C13D641u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gcall<entry::mode_bit_text>(ctx, c.bit, c.flag, c.form), c.text) << c.bit << " " << c.flag << " " << c.form;
    }

    // A table word that is none of the routine's labels is fatal rather than a jump into the blue.
    image_table_put(entry::mode_bit_text_table + 4 * 3, {0x09000000u});
    EXPECT_THROW(gcall<entry::mode_bit_text>(ctx, 3u, 0u, 0u), FatalError);
    // So is a word naming one of the routine's labels that is not a case: the start, or the
    // label inside the first case. Neither quietly answers with whatever v0 held.
    for (const u32 label : {(u32)mode_bit_text_label::at_089E9BD0, (u32)mode_bit_text_label::at_089E9C20}) {
        image_table_put(entry::mode_bit_text_table + 4 * 5, {label});
        char want[64];
        std::snprintf(want, sizeof want, "region 089E9BD0 entered at unknown label %08X", label);
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::mode_bit_text>(ctx, 5u, 0u, 0u); }), want);
    }
}
}  // namespace

}  // namespace flow_record_sequence_unit_test
