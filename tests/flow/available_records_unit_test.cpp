// Available records: the slot tests (authority turning any mode bit into 2, mode words outside
// 0..1) and the list build in descending key order that leaves out hidden, undefined and
// slotless records.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "tests/support/guest_fixture.h"

namespace flow_available_records_unit_test {

namespace {
constexpr u32 RECORD = 0x09000000u;

class AvailableRecordsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // A networked session without the authority flag: the real authority query grants it to
        // type 5 alone.
        entry::session_authority_flag.set(0);
        entry::net_session_networked.set(1);
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        cfg_static_init_fini(ctx, 0);
    }
    u32 add(u32 key, u32 definition, std::initializer_list<u32> masks, u8 hidden = 0) {
        const u32 r = gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, key, 0u, 0u);
        wr32(r + 8, definition);
        wr8(r + 28, hidden);
        put_words(r + 40, masks);
        return r;
    }
};

TEST_F(AvailableRecordsTest, SlotTests) {
    wr32(RECORD + 8, 0x1234);
    // Word 0 bit 2: types 0, 2 and 5; word 1 bit 4: type 4.
    put_words(RECORD + 40, {1u << 0 | 1u << 2 | 1u << 5, 0, 0, 1u << 4});
    struct Case {
        u8 authority_flag;  // the session's: gives type 0 the local authority
        u32 type, word, bit, want;
    };
    for (const Case& c : {Case{0, 2, 0, 2, 1}, Case{0, 2, 0, 4, 0}, Case{0, 4, 1, 4, 1}, Case{0, 4, 1, 2, 0},
                          Case{0, 2, 0, 8, 0}, Case{0, 2, 0, 1, 0}, Case{0, 2, 0, 3, 0}, Case{0, 2, 0, 16, 0},
                          Case{0, 34, 0, 2, 1},  // the type is taken modulo 32
                          Case{0, 2, 2, 2, 0}, Case{0, 4, 3, 4, 0}, Case{0, 2, 0xFFFFFFFF, 2, 0},
                          // authority turns any mode bit into 2: type 0 with the flag, type 5 always
                          Case{1, 0, 0, 8, 1}, Case{0, 0, 0, 8, 0}, Case{0, 5, 0, 8, 1}, Case{0, 5, 0, 4, 1},
                          Case{1, 2, 0, 8, 0}, Case{1, 0, 1, 4, 0}}) {
        entry::session_authority_flag.set(c.authority_flag);
        EXPECT_EQ(gcall<entry::cfg_record_slot_test>(ctx, RECORD, c.type, c.word, c.bit), c.want)
            << (u32)c.authority_flag << " " << c.type << " " << c.word << " " << c.bit;
    }
    entry::session_authority_flag.set(0);
    put_words(RECORD + 40, {1u << 2, 0, 0, 1u << 4});
    EXPECT_EQ(gcall<entry::cfg_record_slot_any_mode_bit>(ctx, RECORD, 4u, 1u), 1u);
    EXPECT_EQ(gcall<entry::cfg_record_slot_any_mode_bit>(ctx, RECORD, 4u, 0u), 0u);
    EXPECT_EQ(gcall<entry::cfg_record_slot_any_mode_word>(ctx, RECORD, 4u), 1u);
    EXPECT_EQ(gcall<entry::cfg_record_slot_any_mode_word>(ctx, RECORD, 3u), 0u);
    EXPECT_EQ(gcall<entry::cfg_record_has_any_slot>(ctx, RECORD), 1u);
    put_words(RECORD + 40, {1u << 5, 0, 0, 0});  // type 5 alone does not count
    EXPECT_EQ(gcall<entry::cfg_record_has_any_slot>(ctx, RECORD), 0u);
    put_words(RECORD + 40, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    wr32(RECORD + 8, 0);  // no definition: nothing
    EXPECT_EQ(gcall<entry::cfg_record_has_any_slot>(ctx, RECORD), 0u);
    EXPECT_EQ(gcall<entry::cfg_record_slot_test>(ctx, RECORD, 2u, 0u, 2u), 0u);
}

TEST_F(AvailableRecordsTest, ListHoldsAvailableRecordsInDescendingKeyOrder) {
    const u32 r1 = add(1, 0x10, {0, 0, 0, 1u << 4});
    const u32 r9 = add(9, 0x10, {1, 0, 0, 0});
    add(3, 0x10, {1, 0, 0, 0}, 1);  // hidden
    add(4, 0, {1, 1, 1, 1});        // no definition
    add(7, 0x10, {0, 0, 0, 0});     // no slot
    const u32 r5 = add(5, 0x10, {0, 1u << 3, 0, 0});
    gcall<entry::cfg_available_list_build>(ctx);
    std::vector<u32> records;
    for (u32 n = get(entry::cfg_available_list, dlist::head); n != 0; n = get(n, dlist_node::next))
        records.push_back(get(n, dlist_node::value));
    EXPECT_EQ(records, (std::vector<u32>{r9, r5, r1}));
    EXPECT_EQ(get(entry::cfg_available_list, dlist::count), 3u);
    EXPECT_EQ(rd32(entry::cfg_record_tree + 12), 0u);  // the tree is unlocked again
    EXPECT_NE(gcall<entry::cfg_record_find>(ctx, 3u, 1u), 0u);  // hidden, yet findable
}
}  // namespace

}  // namespace flow_available_records_unit_test
