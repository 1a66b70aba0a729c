// Save-record helpers of the front end: option fix-ups and comparison, the choice-table look-ups
// (slot bytes past the table read nothing), the short table and the clamped value table.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/frontend/entries.h"
#include "tests/support/case_tables_image.h"
#include "tests/support/guest_fixture.h"

namespace flow_save_helpers_unit_test {

namespace {
constexpr u32 AREA = 0x09000000;
constexpr u32 NONE_HASH = 0x05C2854Du;

class SaveHelpersTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        case_tables_image_load();  // the image's own case code: a mode entry's total prices its loadout
    }
};

TEST_F(SaveHelpersTest, OptionWordsAndEntries) {
    put_words(AREA, {NONE_HASH, 1, NONE_HASH, 0, 5, 6, 7, 8, 9, NONE_HASH, NONE_HASH});
    call(mode_options_clear_none, entry::mode_options_clear_none, {AREA});
    for (u32 i = 0; i < 11; ++i) {
        const u32 want[11] = {0, 1, 0, 0, 5, 6, 7, 8, 9, 0, NONE_HASH};  // only ten words are touched
        EXPECT_EQ(rd32(AREA + 4 * i), want[i]) << i;
    }

    // No option value has a definition here: the total the set is given is 0.
    put_words(AREA + 0x100, {0, 7});
    wr32(AREA + 0x100 + 44, 21u);
    call(mode_set_update_total, entry::mode_set_update_total, {AREA + 0x100});
    EXPECT_EQ(rd32(AREA + 0x100 + 44), 0u);

    // Two 52-byte entries: flag byte, then 48 bytes of option set.
    const u32 a = AREA + 0x200, b = AREA + 0x300;
    auto fill = [&](u32 e, u8 flag) {
        wr8(e, flag);
        for (u32 i = 0; i < 12; ++i) put_word(e + 4 + 4 * i, 100 + i);
    };
    struct Case {
        u8 flag_b;
        u32 differ_at;  // byte offset in the entry changed in b, 0 for none
        u32 equal;
    };
    for (const Case& c : {Case{1, 0, 1}, Case{0, 0, 0}, Case{1, 24, 0}, Case{1, 51, 0}, Case{1, 2, 1}}) {
        fill(a, 1);
        fill(b, c.flag_b);
        if (c.differ_at != 0) wr8(b + c.differ_at, (u8)(rd8(b + c.differ_at) ^ 0x40));
        EXPECT_EQ(call(mode_entry_equal, entry::mode_entry_equal, {a, b}), c.equal) << c.differ_at;
    }
}

TEST_F(SaveHelpersTest, ChoiceTablesAndSmallTable) {
    for (u32 i = 0; i < 15; ++i) {
        put_word(entry::choice_table_a + 4 * i, 0xA000u + i);
        put_word(entry::choice_table_b + 4 * i, 0xB000u + i);
    }
    const u32 rec = AREA;
    // Slots of kinds 2, 3, 0, 1 at +136, +148, +160, +172; bytes +8 and +9 of each.
    const u8 bytes[4][2] = {{14, 6}, {8, 1}, {12, 1}, {2, 200}};
    for (u32 s = 0; s < 4; ++s) {
        wr8(rec + 136 + 12 * s + 8, bytes[s][0]);
        wr8(rec + 136 + 12 * s + 9, bytes[s][1]);
    }
    struct Case {
        u32 kind, a, b;
    };
    for (const Case& c : {Case{0, 0xA000u + 12, 0xB000u + 1}, Case{1, 0xA000u + 2, 0xFFFFFFFFu},
                          Case{2, 0xA000u + 14, 0xB000u + 6}, Case{3, 0xA000u + 8, 0xB000u + 1},
                          Case{4, 0xFFFFFFFFu, 0xFFFFFFFFu}, Case{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        EXPECT_EQ(call(choice_slot_value_a, entry::choice_slot_value_a, {rec, c.kind}), c.a) << c.kind;
        EXPECT_EQ(call(choice_slot_value_b, entry::choice_slot_value_b, {rec, c.kind}), c.b) << c.kind;
    }

    for (u32 i = 0; i < 12; ++i) put_word(entry::small_table + 4 * i, 0x500u + i);
    for (u32 i : {0u, 10u}) EXPECT_EQ(call(small_table_get, entry::small_table_get, {i}), 0x500u + i);
    for (u32 i : {11u, 0xFFFFFFFFu}) EXPECT_EQ(call(small_table_get, entry::small_table_get, {i}), 0u);
}

TEST_F(SaveHelpersTest, ValueTableClampsItsIndex) {
    const u32 rec = AREA;
    put_words(rec + save_rec::value_table, {31, 32, 33});
    struct Case {
        i32 index;
        u32 value;
    };
    for (const Case& c : {Case{-5, 31}, Case{0, 31}, Case{1, 32}, Case{2, 33}, Case{7, 33}, Case{INT32_MIN, 31}})
        EXPECT_EQ(call(session_value_table_get, entry::session_value_table_get, {rec, (u32)c.index}), c.value) << c.index;
}
}  // namespace

}  // namespace flow_save_helpers_unit_test
