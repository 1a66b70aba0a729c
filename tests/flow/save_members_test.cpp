// Save-record members: clamped table index, choice keys with their bound, content flags through
// the image's tables, and the dirty mark of the record and text setters.
#include <gtest/gtest.h>
#include <string>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace flow_save_members_test {

namespace {
// Byte offset, inside the save record, of the mark the setters raise to 1 when they change
// something.
constexpr u32 REC_DIRTY = 6;

class SaveMembersTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The texts are copied by the real UTF-16 formatter; its tables, and a plain "%s" in
        // place of the image's two copy formats (their own texts are not known).
        format_tables::put_wide();
        // Both formats must be in memory before a setter runs, because the real formatter reads
        // them from there; with "%s" the copied text comes out equal to its source.
        put_wide(entry::save_text_format, "%s");
        put_wide(entry::message_text_format, "%s");
    }
    // Reads up to a zero unit or 128 units, whichever comes first, so a missing terminator cannot
    // run on. Each unit is cut to one char, so only plain ASCII texts compare correctly.
    std::string wide_at(u32 addr) {
        std::string out;
        for (u32 i = 0; i < 128 && rd16(addr + 2 * i) != 0; ++i) out.push_back((char)rd16(addr + 2 * i));
        return out;
    }
    // The cast to u8 keeps a char above 0x7F from being sign-extended into the 16-bit unit. The
    // terminator is written too, so "first" takes 12 bytes.
    void put_wide(u32 addr, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) wr16(addr + 2 * (u32)i, (u8)s[i]);
        wr16(addr + 2 * (u32)s.size(), 0);
    }
    // Looks at the global record only, so a test must pass that same record to the setters.
    u8 dirty() { return rd8(entry::save_record + REC_DIRTY); }
};

TEST_F(SaveMembersTest, TableWordAndChoiceKeysStayInRange) {
    const u32 rec = entry::save_record;
    struct Case {
        i32 index;
        u32 offset;
    };
    // The result is an address, not the word there: 3100 + 4 * index, with the index held to 0..2.
    // Index 7 becomes 2 and gives 3108; -5 is passed as 0xFFFFFFFB and must still count as
    // negative to give 3100.
    for (const Case& c : {Case{-5, 3100}, Case{0, 3100}, Case{1, 3104}, Case{2, 3108}, Case{7, 3108}})
        EXPECT_EQ(gcall<entry::session_value_table_word>(ctx, rec, (u32)c.index), rec + c.offset) << c.index;

    // Three choices to a kind: kind 1, choice 2 is word 1 * 3 + 2 = 5, hence 0x105. Without the
    // bound, choice 3 would read word 6, the first key of the next kind.
    for (u32 i = 0; i < 12; ++i) put_word(entry::choice_key_table + 4 * i, 0x100 + i);
    EXPECT_EQ(gcall<entry::choice_key_get>(ctx, 1u, 2u), 0x105u);
    EXPECT_EQ(gcall<entry::choice_key_get>(ctx, 1u, 3u), 0u);           // a choice from the save past 2
    EXPECT_EQ(gcall<entry::choice_key_get>(ctx, 0u, 0xFFFFFFFFu), 0u);

    // After the reset both slots hold choice 0, so kind 0 gives word 0 and kind 1 gives word 3.
    gcall<entry::player_record_reset>(ctx, rec + 2912);
    EXPECT_EQ(gcall<entry::choice_slot_key>(ctx, rec, 0u, 0u), 0x100u);
    EXPECT_EQ(gcall<entry::choice_slot_key>(ctx, rec, 1u, 0u), 0x103u);
    EXPECT_EQ(rd8(rec + 2912 + 144), 14u);
    // Word 9 lies inside the twelve-word table and holds 0x109, so the 0 expected next shows that
    // the choice itself is bounded, not just the table's end.
    put_word(rec + 2912 + 160, 9);  // a raw choice index 9 in the kind-0 slot
    EXPECT_EQ(gcall<entry::choice_slot_key>(ctx, rec, 0u, 0u), 0u);
    EXPECT_EQ(gcall<entry::choice_slot_key>(ctx, rec, 0u, 1u), 0u);  // no record for player 1
}

TEST_F(SaveMembersTest, ContentFlagsFollowTheImagesTables) {
    const u32 rec = entry::save_record;
    // Word i names the label that handles flag i, for flags 0 to 5. Both tables must be in place
    // before the first call, since the routines pick their handler through them.
    image_table_put(entry::save_flag_read_table, {(u32)save_flag_get_label::at_089EFA3C, (u32)save_flag_get_label::at_089EFA48,
                                            (u32)save_flag_get_label::at_089EFA54, (u32)save_flag_get_label::at_089EFA60,
                                            (u32)save_flag_get_label::at_089EFA6C, (u32)save_flag_get_label::at_089EFA74});
    image_table_put(entry::save_flag_write_table, {(u32)save_flag_set_label::at_089EFAB0, (u32)save_flag_set_label::at_089EFAB8,
                                             (u32)save_flag_set_label::at_089EFAC4, (u32)save_flag_set_label::at_089EFAD0,
                                             (u32)save_flag_set_label::at_089EFADC, (u32)save_flag_set_label::at_089EFAE4});
    struct Case {
        u32 flag;
        u16 word_after;
    };
    u16 word = 0;
    // The expected words build up, so the order of the cases matters: flag 1 sets 0x0800, flags 4
    // and 6 add nothing, flag 0 adds 0x0100 and flag 5 adds 0x1000, ending at 0x1900.
    for (const Case& c : {Case{1, 0x0800}, Case{4, 0x0800}, Case{6, 0x0800}, Case{0, 0x0900}, Case{5, 0x1900}}) {
        gcall<entry::save_flag_set>(ctx, rec, c.flag);
        word = (u16)rd16(rec + 3116);
        EXPECT_EQ(word, c.word_after) << c.flag;
    }
    for (u32 flag : {0u, 1u, 5u}) EXPECT_EQ(gcall<entry::save_flag_get>(ctx, rec, flag), 1u) << flag;
    for (u32 flag : {2u, 3u, 4u, 6u, 100u}) EXPECT_EQ(gcall<entry::save_flag_get>(ctx, rec, flag), 0u) << flag;
    // Setting a content flag changes the record but leaves the dirty mark alone, unlike the
    // setters in the next test.
    EXPECT_EQ(dirty(), 0u);
    // A table word naming the routine's own start is no handler: the flag stops with the
    // label's message instead of reading 0 or writing nothing.
    image_table_put(entry::save_flag_read_table + 4 * 2, {(u32)save_flag_get_label::at_089EFA14});
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::save_flag_get>(ctx, rec, 2u); }),
              "region 089EFA14 entered at unknown label 089EFA14");
    image_table_put(entry::save_flag_write_table + 4 * 2, {(u32)save_flag_set_label::at_089EFA80});
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::save_flag_set>(ctx, rec, 2u); }),
              "region 089EFA80 entered at unknown label 089EFA80");
    EXPECT_EQ(rd16(rec + 3116), 0x1900u) << "nothing written on the way to the stop";
}

TEST_F(SaveMembersTest, SettersMarkTheRecordOnlyOnAChange) {
    const u32 rec = entry::save_record, src = 0x09000000;
    // An exact copy of player 0's 188 bytes, so the first set finds no difference.
    for (u32 i = 0; i < 188; ++i) wr8(src + i, rd8(rec + 2912 + i));
    gcall<entry::player_record_set>(ctx, rec, src, 0u);
    EXPECT_EQ(dirty(), 0u);
    wr8(src + 100, 7);
    // The last argument is the player. Player 1 has no record here, so the changed byte is
    // ignored; this runs before the player 0 call because that one raises the mark.
    gcall<entry::player_record_set>(ctx, rec, src, 1u);
    EXPECT_EQ(dirty(), 0u);
    gcall<entry::player_record_set>(ctx, rec, src, 0u);
    EXPECT_EQ(dirty(), 1u);
    EXPECT_EQ(rd8(rec + 2912 + 100), 7u);

    // The mark is cleared by hand before each new setter, otherwise the next check for 0 would see
    // the earlier change.
    wr8(rec + REC_DIRTY, 0);
    const u32 texts = 0x09001000;
    // The source block spaces its texts as the record does: 0, 62 and 164 match 3118, 3180 and
    // 3282.
    put_wide(texts, "a");
    put_wide(texts + 62, "b");
    put_wide(texts + 164, "c");
    put_wide(rec + 3118, "a");
    put_wide(rec + 3180, "b");
    put_wide(rec + 3282, "c");
    gcall<entry::save_texts_set>(ctx, rec, texts);
    EXPECT_EQ(dirty(), 0u);
    EXPECT_EQ(wide_at(rec + 3282), "c");
    put_wide(texts, "first");
    put_wide(texts + 62, "second");
    put_wide(texts + 164, "third");
    gcall<entry::save_texts_set>(ctx, rec, texts);
    EXPECT_EQ(dirty(), 1u);
    EXPECT_EQ(wide_at(rec + 3118), "first");
    EXPECT_EQ(wide_at(rec + 3180), "second");
    EXPECT_EQ(wide_at(rec + 3282), "third");

    wr8(rec + REC_DIRTY, 0);
    put_wide(rec + 8, "name");
    put_wide(texts, "name");
    gcall<entry::save_name_set>(ctx, rec, texts);
    EXPECT_EQ(dirty(), 0u);
    EXPECT_EQ(wide_at(rec + 8), "name");
    put_wide(texts, "other");
    gcall<entry::save_name_set>(ctx, rec, texts);
    EXPECT_EQ(dirty(), 1u);
    EXPECT_EQ(wide_at(rec + 8), "other");

    put_wide(texts, "");
    // This setter takes no record; an empty text leaves the present word at 0, and a non-empty one
    // sets it to 1.
    gcall<entry::message_text_set>(ctx, texts);
    EXPECT_EQ(entry::message_text_present.get(), 0u);
    put_wide(texts, "hi");
    gcall<entry::message_text_set>(ctx, texts);
    EXPECT_EQ(entry::message_text_present.get(), 1u);
    EXPECT_EQ(wide_at(entry::message_text), "hi");
}
}  // namespace

}  // namespace flow_save_members_test
