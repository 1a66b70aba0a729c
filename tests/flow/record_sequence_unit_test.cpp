// The record sequence: length and last key, left alone when the numbered entries stop early;
// the find visitor's index; queueing the sequence into the rotation from a start index; and the
// display texts of a record and of a mode bit.
#include <gtest/gtest.h>
#include <array>
#include <map>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/frontend/entries.h"
#include "game/flow/catalogue/cfg_record.h"
#include "tests/support/guest_fixture.h"

namespace flow_record_sequence_unit_test {

namespace {
constexpr u32 DEF = 0x09000000u;
constexpr u32 ENTRY = 0x09000100u;
constexpr u32 VISITOR = 0x09000200u;
std::vector<u32> g_values;

// Offers the entries 0, 1, ... to the visitor's visit slot, as the engine's walk does.
void visit_double(CpuContext& c, u32) {
    const u32 v = c.a3();
    for (u32 i = 0; i < g_values.size(); ++i) {
        wr32(ENTRY + 4, g_values[i]);
        if (gcall_virtual(c, v, 0xC_vb, i, 0u, ENTRY) == 0) break;
    }
}

class RecordSequenceTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_values = {11, 22, 33};
        register_double(entry::registry_find, [](CpuContext& c, u32) {
            const bool ok = c.a1() == 0xF7A90110u;
            wr32(c.a2(), ok ? DEF : 0u);
            c.v0() = ok ? 1u : 0u;
        });
        register_double(entry::table_visit_numbered_names, visit_double);
        put_word(entry::seq_pick_visitor_vtable + 12, entry::seq_pick_visitor_visit);
        put_word(entry::seq_find_visitor_vtable + 12, entry::seq_find_visitor_visit);
        put_word(entry::seq_queue_visitor_vtable + 12, entry::seq_queue_visitor_visit);
    }
};

TEST_F(RecordSequenceTest, LastEntryAndLength) {
    wr16(DEF + 34, 3);
    gcall<entry::cfg_sequence_end_load>(ctx);
    EXPECT_EQ(entry::cfg_sequence_last.get(), 33u);
    EXPECT_EQ(entry::cfg_sequence_length.get(), 3u);
    wr16(DEF + 34, 5);  // names stop at three: nothing picked, both kept
    gcall<entry::cfg_sequence_end_load>(ctx);
    EXPECT_EQ(entry::cfg_sequence_last.get(), 33u);
    EXPECT_EQ(entry::cfg_sequence_length.get(), 3u);

    gcall<entry::seq_find_visitor_init>(ctx, VISITOR, 22u);
    ctx.a3() = VISITOR;
    visit_double(ctx, 0);
    EXPECT_EQ(rd32(VISITOR + 8), 1u);
}

TEST_F(RecordSequenceTest, TitleText) {
    // The title texts sit in the real named table, in the titles' group; another group holds
    // the same item with another text.
    use_real_heap();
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

// What the queue test's rotation was handed.
struct Queued {
    u32 record, type, word, bit, check;
    bool operator==(const Queued&) const = default;
};
std::vector<Queued> g_queued;
std::vector<u32> g_notices;  // the front end's rotation notices (full or not)

TEST_F(RecordSequenceTest, QueueFromStartHeldBackToSavedProgress) {
    g_values = {11, 22, 33, 44, 55, 66};
    // The configuration records on the game heap: every key has one; 33's is hidden, so a
    // lookup that leaves hidden records out does not find it.
    use_real_heap();
    ctx.a0() = 1;
    ctx.a1() = 0xFFFF;
    cfg_static_init_fini(ctx, 0);
    std::map<u32, u32> records;
    for (u32 k : g_values) {
        const u32 r = gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, k, 0u, 0u);
        set(r, cfg::definition, 0x100 * k);
        records[k] = r;
    }
    set(records[33], cfg::hidden, u8{1});
    register_double(entry::rotation_notice, [](CpuContext& c, u32) { g_notices.push_back(c.a0()); });
    stand_in(entry::rotation_add, [](CpuContext& c, u32) {
        g_queued.push_back({c.a0(), c.a1(), c.a2(), c.a3(), c.t0()});
        c.v0() = 1;
    });
    // A definition's properties: the mode word is its key (the default word is its lowest set
    // bit), the rotation bit the definition plus 7.
    register_double(entry::param_get_word, [](CpuContext& c, u32) {
        c.v0() = c.a1() == 0xA5A617FEu ? c.a0() + 7 : c.a1() == 0x7C342E44u ? c.a0() / 0x100 : c.a2();
    });
    // An offline session: the selected value is the save record's own.
    entry::net_session_networked.set(0);
    put_word(entry::save_record + 52, 1);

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
        g_queued.clear();
        g_notices.clear();
        entry::rotation_count.set(7);  // an earlier rotation
        entry::rotation_index.set(3);
        put_word(entry::save_record + 3104, c.progress);  // session value 1
        put_word(entry::save_record + 3100, 0);
        gcall<entry::cfg_sequence_queue_from>(ctx, c.start);
        EXPECT_EQ(entry::cfg_sequence_start.get(), c.start);
        EXPECT_EQ(entry::rotation_count.get(), 0u) << "the rotation was emptied first";
        EXPECT_EQ(entry::rotation_index.get(), 0u);
        EXPECT_EQ(g_notices, std::vector<u32>{0}) << "emptied once";
        std::vector<Queued> want;
        for (u32 k : c.keys) want.push_back({records[k], 5, lowest_bit(k), 0x100 * k + 7, 0});
        EXPECT_EQ(g_queued, want);
    }

    // An entry before the start is passed over with the visit's answer 1 (go on), never the
    // address the saved-progress query answered on the way.
    put_word(entry::save_record + 3104, 3);
    gcall<entry::cfg_sequence_queue_from>(ctx, 5u);
    EXPECT_EQ(gcall<entry::seq_queue_visitor_visit>(ctx, VISITOR, 0u, 0u, ENTRY), 1u);

    // Without the sequence's definition the rotation is only emptied.
    register_double(entry::registry_find, [](CpuContext& c, u32) {
        wr32(c.a2(), 0);
        c.v0() = 0;
    });
    g_queued.clear();
    g_notices.clear();
    entry::rotation_count.set(7);
    gcall<entry::cfg_sequence_queue_from>(ctx, 0u);
    EXPECT_EQ(entry::rotation_count.get(), 0u);
    EXPECT_EQ(g_notices, std::vector<u32>{0});
    EXPECT_TRUE(g_queued.empty());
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
    for (u32 i = 0; i < 16; ++i) put_word(entry::mode_bit_text_table + 4 * i, other);
    put_word(entry::mode_bit_text_table + 4 * 1, first);
    put_word(entry::mode_bit_text_table + 4 * 2, second);
    put_word(entry::mode_bit_text_table + 4 * 4, third);
    put_word(entry::mode_bit_text_table + 4 * 16, first);  // past the table: never read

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
    put_word(entry::mode_bit_text_table + 4 * 3, 0x09000000u);
    EXPECT_THROW(gcall<entry::mode_bit_text>(ctx, 3u, 0u, 0u), FatalError);
}
}  // namespace

}  // namespace flow_record_sequence_unit_test
