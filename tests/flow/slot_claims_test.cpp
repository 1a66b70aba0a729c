// Slot claims: a random claim lands in a free slot, a full row gives up after its draw limit,
// release rules and the bounds on rows and slots; and the date tables' bound.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "tests/support/guest_fixture.h"

namespace flow_slot_claims_test {

namespace {
class SlotClaimsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Row 0's slot list is a group of the real named table whose slot s holds 0x1000 + s;
        // row 1's list (0xCD) is not in the table.
        use_real_heap();
        const u32 list = gcall<entry::named_table_add_group>(ctx, 0xABu, 48u, 16u);
        ASSERT_NE(list, 0u);
        for (u32 i = 0; i < 48; ++i) gcall<entry::named_group_set_value>(ctx, list, 0x500u + i, 0x1000u + i);
        for (u32 i = 0; i < 48; ++i) ASSERT_EQ(gcall<entry::named_table_value_at>(ctx, 0xABu, i), 0x1000u + i);
        put_word(entry::slot_list_key_a0, 0xAB);
        put_word(entry::slot_list_key_a1, 0xCD);
        put_word(entry::slot_default_word, 0x77);
        put_words(entry::rng_second, {0x12345678u, 0x9ABCDEF0u});
        entry::global_mode_word.set(0);
        gcall<entry::slot_claims_reset>(ctx);
    }
    u32 slot(u32 row, u32 c) { return rd32(entry::slot_claim_table + 192 * row + 4 * c); }
};

TEST_F(SlotClaimsTest, RandomClaimTakesOneFreeSlot) {
    const u32 element = gcall<entry::slot_claim_random>(ctx, 0u, 5u);
    ASSERT_GE(element, 0x1000u);
    const u32 c = element - 0x1000;
    ASSERT_LT(c, 48u);
    EXPECT_EQ(slot(0, c), 5u);
    u32 taken = 0;
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 48; ++k) taken += slot(r, k) != 999 ? 1u : 0u;
    EXPECT_EQ(taken, 1u);
    // Row 1 uses a list without that slot: the default word.
    EXPECT_EQ(gcall<entry::slot_claim_random>(ctx, 1u, 6u), 0x77u);
    entry::global_mode_word.set(2);
    EXPECT_EQ(gcall<entry::slot_claim_random>(ctx, 0u, 7u), 0u);
}

TEST_F(SlotClaimsTest, FullRowGivesUpAfter102Steps) {
    for (u32 k = 0; k < 48; ++k) gcall<entry::slot_claim_try>(ctx, 9u, k, 2u);
    const u32 a = rd32(entry::rng_second), b = rd32(entry::rng_second + 4);
    put_words(0x09000000, {a, b});
    for (int i = 0; i < 102; ++i) game_rng_step(0x09000000);
    EXPECT_EQ(gcall<entry::slot_claim_random>(ctx, 2u, 5u), 0u);
    EXPECT_EQ(rd32(entry::rng_second), rd32(0x09000000));
    EXPECT_EQ(rd32(entry::rng_second + 4), rd32(0x09000004));
}

TEST_F(SlotClaimsTest, ReleaseRulesAndBounds) {
    EXPECT_EQ(gcall<entry::slot_claim_release>(ctx, 3u, 0u), 0u);  // already free
    EXPECT_EQ(gcall<entry::slot_claim_try>(ctx, 4u, 3u, 0u), 1u);
    EXPECT_EQ(gcall<entry::slot_claim_try>(ctx, 5u, 3u, 0u), 0u);
    EXPECT_EQ(gcall<entry::slot_claim_is_free>(ctx, 3u, 0u), 0u);
    gcall<entry::slot_claims_disable>(ctx);
    EXPECT_EQ(gcall<entry::slot_claims_release_id>(ctx, 0u, 4u), 0u);
    EXPECT_EQ(slot(0, 3), 4u);
    entry::slot_claims_enabled.set(1);
    EXPECT_EQ(gcall<entry::slot_claims_release_id>(ctx, 0u, 4u), 1u);
    EXPECT_EQ(slot(0, 3), 999u);

    // Rows past 3 and slots past 47 name no slot: nothing is written and nothing is free.
    struct Case {
        u32 slot, row;
    };
    for (const Case& c : {Case{48, 0}, Case{0, 4}, Case{0xFFFFFFFFu, 0}, Case{0, 0xFFFFFFFFu}}) {
        EXPECT_EQ(gcall<entry::slot_claim_try>(ctx, 4u, c.slot, c.row), 0u);
        EXPECT_EQ(gcall<entry::slot_claim_is_free>(ctx, c.slot, c.row), 0u);
        EXPECT_EQ(gcall<entry::slot_claim_release>(ctx, c.slot, c.row), 0u);
    }
    EXPECT_EQ(gcall<entry::slot_claims_release_id>(ctx, 4u, 999u), 0u);
    EXPECT_EQ(gcall<entry::slot_claim_random>(ctx, 4u, 1u), 0u);
    EXPECT_EQ(rd32(entry::slot_claim_table + 192 * 4), 0u);  // the word after the table untouched

    put_words(entry::date_table7_b, {1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(gcall<entry::weekday_name>(ctx, 6u), 7u);
    EXPECT_EQ(gcall<entry::weekday_name>(ctx, 7u), 0u);
}
}  // namespace

}  // namespace flow_slot_claims_test
