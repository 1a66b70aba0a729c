// The record sequence: length and last key, left alone when the numbered entries stop early;
// the find visitor's index; and the record title with and without a title reference.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "tests/support/guest_fixture.h"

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
    register_double(entry::named_table_lookup, [](CpuContext& c, u32) { c.v0() = c.a0() == 0x8F1639D0u ? c.a1() + 1 : 0u; });
    put_word(0x09000300u + 36, 0);
    EXPECT_EQ(gcall<entry::cfg_record_title_text>(ctx, 0x09000300u), entry::cfg_untitled_text);
    put_word(0x09000300u + 36, 0x50);
    EXPECT_EQ(gcall<entry::cfg_record_title_text>(ctx, 0x09000300u), 0x51u);
}
}  // namespace
