// Unlock group records: the random part of a tier's value, the tier order of a group's list and
// the group order given by the number of tiers read.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "tests/support/guest_fixture.h"

namespace {
constexpr u32 GROUP = 0x09000000u;
constexpr u32 ARENA = 0x09100000u;
u32 g_next = ARENA;
void bump_new(CpuContext& c, u32) {
    c.v0() = g_next;
    g_next += (c.a0() + 15) & ~15u;
}

class UnlockGroupsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_next = ARENA;
        stand_in(entry::cxx_operator_new, bump_new);
        put_words(entry::rng_main, {0xFFFFFFFFu, 0u});
    }
    // Thresholds (word 8) of the group's tiers, head first.
    std::vector<i32> thresholds() {
        std::vector<i32> out;
        for (u32 n = rd32(GROUP + 16); n != 0; n = rd32(n + 8)) out.push_back((i32)rd32(rd32(n) + 8));
        return out;
    }
};

TEST_F(UnlockGroupsTest, TierValueAddsADrawOfZeroToHundred) {
    // From the seed the first step gives 0xFFFEFFFF; half of it modulo 101 is 90.
    const u32 t = 0x09000400u;
    gcall<entry::unlock_tier_init>(ctx, t, 1000u, 5u, 0xABCDu);
    EXPECT_EQ(rd32(t), 1095u);
    EXPECT_EQ(rd32(t + 4), 1000u);
    EXPECT_EQ(rd32(t + 8), 5u);
    EXPECT_EQ(rd32(t + 12), 0xABCDu);
    EXPECT_EQ(rd32(entry::rng_main), 0xFFFEFFFFu);
    EXPECT_EQ(rd32(entry::rng_main + 4), 0xFFFEFFFFu);
}

TEST_F(UnlockGroupsTest, TiersRiseByThresholdNewBeforeEqual) {
    for (u32 w = 0; w < 36; w += 4) put_word(GROUP + w, 0xEEEEEEEEu);
    gcall<entry::unlock_group_init>(ctx, GROUP);
    for (u32 w = 0; w < 36; w += 4) EXPECT_EQ(rd32(GROUP + w), 0u) << w;
    for (u32 second : {10u, 5u, 20u, 10u}) gcall<entry::unlock_group_add_tier>(ctx, GROUP, 1u, second, 0u);
    EXPECT_EQ(thresholds(), (std::vector<i32>{5, 10, 10, 20}));
    // The later tier of threshold 10 stands before the earlier one.
    const u32 second_node = rd32(rd32(GROUP + 16) + 8);
    EXPECT_EQ(rd32(second_node), ARENA + 3 * 16 + 3 * 16);
}

TEST_F(UnlockGroupsTest, ComparisonsOrderGroupsFallingAndTiersRising) {
    const u32 a = 0x09000800u, b = 0x09000900u;
    put_word(a + 12, 3);
    put_word(b + 12, 7);
    EXPECT_EQ((i32)gcall<entry::unlock_group_compare>(ctx, a, b), 4);
    put_word(a + 8, (u32)-2);
    put_word(b + 8, 5);
    EXPECT_EQ((i32)gcall<entry::unlock_tier_compare>(ctx, a, b), -7);
}

TEST_F(UnlockGroupsTest, GroupListIsClearedOnceOnFirstUse) {
    for (u32 w = 0; w < 24; w += 4) put_word(entry::unlock_groups + w, 7);
    EXPECT_EQ(gcall<entry::unlock_groups_get>(ctx), entry::unlock_groups);
    EXPECT_EQ(entry::unlock_groups_guard.get(), 1u);
    for (u32 w = 0; w < 24; w += 4) EXPECT_EQ(rd32(entry::unlock_groups + w), 0u) << w;
    put_word(entry::unlock_groups, 3);
    EXPECT_EQ(gcall<entry::unlock_groups_get>(ctx), entry::unlock_groups);
    EXPECT_EQ(rd32(entry::unlock_groups), 3u);
}

std::vector<u32> g_released;
u32 g_arrays = 0;
TEST_F(UnlockGroupsTest, ProgressTreeIsZeroedAtStartAndFreedAtEnd) {
    const u32 t = entry::unlock_progress_tree;
    for (u32 w = 0; w < 36; w += 4) put_word(t + w, 0x55555555u);
    gcall<entry::unlock_file_construct>(ctx);
    for (u32 w = 0; w < 36; w += 4) EXPECT_EQ(rd32(t + w), 0u) << w;

    g_released.clear();
    g_arrays = 0;
    stand_in(entry::cxx_operator_delete_array, [](CpuContext& c, u32) {
        if (c.a0() != 0) ++g_arrays;
    });
    register_double(0x09F00000u, [](CpuContext& c, u32) { g_released.push_back(c.a0()); });
    const u32 root = 0x09000A00u;
    for (u32 w = 0; w < 24; w += 4) put_word(root + w, 0);
    put_word(t, root);
    put_word(t + 16, 0x09000B00u);
    put_word(t + 20, 4);
    put_word(t + 32, 0x09F00000u);
    gcall<entry::unlock_file_destruct>(ctx);
    EXPECT_EQ(g_released, (std::vector<u32>{root}));
    EXPECT_EQ(g_arrays, 1u);
    EXPECT_EQ(rd32(t + 16), 0u);
    EXPECT_EQ(rd32(t + 20), 0u);
}
}  // namespace
