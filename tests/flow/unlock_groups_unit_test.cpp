// Unlock group records: the random part of a tier's value, the tier order of a group's list and
// the group order given by the number of tiers read.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/engine/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"

namespace flow_unlock_groups_unit_test {

namespace {
constexpr u32 GROUP = 0x09000000u;

bool heap_holds(u32 block) {
    const std::vector<u32> live = heap_live_blocks();
    return std::find(live.begin(), live.end(), block) != live.end();
}

class UnlockGroupsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();  // tiers, groups and their list nodes come from the game heap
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
    // Each tier's reward word tells the order it was added in.
    u32 reward = 0;
    for (u32 second : {10u, 5u, 20u, 10u}) gcall<entry::unlock_group_add_tier>(ctx, GROUP, 1u, second, reward++);
    EXPECT_EQ(thresholds(), (std::vector<i32>{5, 10, 10, 20}));
    // The later tier of threshold 10 stands before the earlier one.
    const u32 second_node = rd32(rd32(GROUP + 16) + 8);
    EXPECT_EQ(rd32(rd32(second_node) + 12), 3u);
    EXPECT_TRUE(heap_holds(rd32(second_node)));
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
TEST_F(UnlockGroupsTest, ProgressTreeIsZeroedAtStartAndFreedAtEnd) {
    const u32 t = entry::unlock_progress_tree;
    for (u32 w = 0; w < 36; w += 4) put_word(t + w, 0x55555555u);
    gcall<entry::unlock_file_construct>(ctx);
    for (u32 w = 0; w < 36; w += 4) EXPECT_EQ(rd32(t + w), 0u) << w;

    g_released.clear();
    // The tree's release hook is its user's (a test function here); its pending array is a
    // heap array, as the tree's deferred removals make it.
    register_double(0x09F00000u, [](CpuContext& c, u32) { g_released.push_back(c.a0()); });
    const u32 root = 0x09000A00u;
    for (u32 w = 0; w < 24; w += 4) put_word(root + w, 0);
    const u32 pending = gcall<entry::cxx_operator_new_array>(ctx, 16u);
    const size_t live = heap_live_blocks().size();
    put_word(t, root);
    put_word(t + 16, pending);
    put_word(t + 20, 4);
    put_word(t + 32, 0x09F00000u);
    gcall<entry::unlock_file_destruct>(ctx);
    EXPECT_EQ(g_released, (std::vector<u32>{root}));
    EXPECT_FALSE(heap_holds(pending));
    EXPECT_EQ(heap_live_blocks().size(), live - 1);
    EXPECT_EQ(rd32(t + 16), 0u);
    EXPECT_EQ(rd32(t + 20), 0u);
}

// The definitions the build reads, loaded into the real registry before it runs: a property name
// hashes to its text address; each group definition derives directly from the groups' base entry
// and holds its numbered tier entries as properties named by the real numbered-name walk.
struct RegistryData {
    std::map<std::pair<u32, u32>, std::vector<std::pair<u32, u32>>> defs;  // (type, key) -> integer properties
    std::vector<u32> group_keys;               // the group definitions, in the file's order
    std::map<u32, std::vector<u32>> tiers;     // group key -> numbered entry values
    std::vector<std::pair<u32, u32>> heirs;    // (key, group key): entries derived from a group
};
constexpr u32 GROUP_TYPE = 0xBFBE705Cu, GROUP_BASE = 0x058E7A5Du, REWARD_TYPE = 0xEF1409AFu, REWARD_PROP = 0xF8C91842u;
constexpr u32 NAME_TEXT = 0x09310000u;
class UnlockBuildTest : public UnlockGroupsTest {
protected:
    RegistryData reg;
    std::map<u32, u32> key_;  // property name text -> its hash
    u32 prop_key(u32 name) { return key_.at(name); }
    void SetUp() override {
        UnlockGroupsTest::SetUp();
        // The property names the build looks up, hashed for real (the image's own texts are not
        // known: each name stands in for one).
        const std::pair<u32, const char*> names[] = {
            {entry::unlock_group_prop_a, "group_a"},        {entry::unlock_group_prop_b, "group_b"},
            {entry::unlock_group_prop_counter, "counter"},   {entry::unlock_tier_prop_first, "first"},
            {entry::unlock_tier_prop_second, "second"},      {entry::unlock_tier_prop_reward, "reward"}};
        for (const auto& [at, name] : names) {
            put_string(at, name);
            key_[at] = gcall<entry::hash_path>(ctx, at);
        }
        // The numbered names: stand-ins for the image's walk format and the tiers' name, made by
        // the real formatter ("tier" and the tier argument 1, then the entry's number from 1).
        format_tables::put();
        put_string(entry::numbered_name_format, "%s%d_%d");
        put_string(entry::unlock_tier_name_format, "tier");
        // The reader's class table: its begin and end slots are the image's (not built here), the
        // visit slot is the built tier visit.
        register_double(0x09F00010u, [](CpuContext&, u32) {});
        put_vtable(entry::unlock_tier_visitor_vtable,
                   {0u, 0u, 0x09F00010u, guest_entry_address(entry::unlock_tier_visit), 0x09F00010u});
        for (u32 w = 0; w < 24; w += 4) put_word(entry::unlock_groups + w, 0);
        for (u32 w = 0; w < 36; w += 4) put_word(entry::unlock_progress_tree + w, 0);
    }
    // The hash of numbered tier entry n (from 1), as the walk names it.
    u32 tier_name(u32 n) {
        put_string(NAME_TEXT, "tier1_" + std::to_string(n));
        return gcall<entry::hash_path>(ctx, NAME_TEXT);
    }
    void tier(u32 key, i32 first, i32 second, u32 reward_key) {
        auto& props = reg.defs[{GROUP_TYPE, key}];
        props = {{prop_key(entry::unlock_tier_prop_first), (u32)first}, {prop_key(entry::unlock_tier_prop_second), (u32)second}};
        if (reward_key != 0) props.push_back({prop_key(entry::unlock_tier_prop_reward), reward_key});
    }
    // Writes every definition into a registry file (the groups' base entry and the groups derived
    // from it first) and loads it.
    void load_registry() {
        std::map<u32, std::vector<std::pair<u32, u32>>> group_props;
        for (const u32 k : reg.group_keys) {
            auto& props = group_props[k];
            props = reg.defs[{GROUP_TYPE, k}];
            reg.defs.erase({GROUP_TYPE, k});
            const std::vector<u32>& t = reg.tiers[k];
            for (u32 i = 0; i < t.size(); ++i) props.push_back({tier_name(i + 1), t[i]});
        }
        std::map<u32, std::vector<std::pair<u32, const std::vector<std::pair<u32, u32>>*>>> types;
        for (const auto& [tk, props] : reg.defs) types[tk.first].push_back({tk.second, &props});
        flow_registry::RegistryFile f;
        f.start((u32)types.size() + (types.count(GROUP_TYPE) ? 0u : 1u));
        const std::vector<std::pair<u32, u32>> none;
        auto group_type = [&] {
            const auto& own = types[GROUP_TYPE];
            f.type(GROUP_TYPE, (u32)(1 + reg.group_keys.size() + reg.heirs.size() + own.size()));
            for (const auto& [key, base] : reg.heirs) f.entry(key, 0, base);
            f.entry(GROUP_BASE, 0);
            for (const u32 k : reg.group_keys) {
                f.entry(k, (u32)group_props[k].size(), GROUP_BASE);
                for (const auto& [hash, value] : group_props[k]) f.int_prop(hash, value);
            }
            for (const auto& [key, props] : own) {
                f.entry(key, (u32)props->size());
                for (const auto& [hash, value] : *props) f.int_prop(hash, value);
            }
        };
        types[GROUP_TYPE];
        for (const auto& [type, entries] : types) {
            if (type == GROUP_TYPE) {
                group_type();
                continue;
            }
            f.type(type, (u32)entries.size());
            for (const auto& [key, props] : entries) {
                f.entry(key, (u32)props->size());
                for (const auto& [hash, value] : *props) f.int_prop(hash, value);
            }
        }
        flow_registry::load(ctx, f);
    }
    std::vector<u32> groups() {
        std::vector<u32> out;
        for (u32 n = rd32(entry::unlock_groups + 4); n != 0; n = rd32(n + 8)) out.push_back(rd32(n));
        return out;
    }
    static std::vector<u32> tier_words(u32 g, u32 off) {
        std::vector<u32> out;
        for (u32 n = rd32(g + 16); n != 0; n = rd32(n + 8)) out.push_back(rd32(rd32(n) + off));
        return out;
    }
};

TEST_F(UnlockBuildTest, GroupsReadTheirTiersUntilAGapOrAMissingDefinition) {
    // Group 0x100: tiers 1 and 2, then an entry whose definition is missing (reading stops).
    // Group 0x200: no counter property, one tier, then no entry numbered 2 (reading stops).
    reg.group_keys = {0x100u, 0x200u};
    // An entry derived from a group is not a group: only the base's direct heirs are read.
    reg.heirs = {{0x300u, 0x100u}};
    reg.defs[{GROUP_TYPE, 0x100u}] = {{prop_key(entry::unlock_group_prop_a), 1000},
                                      {prop_key(entry::unlock_group_prop_b), 20},
                                      {prop_key(entry::unlock_group_prop_counter), 7}};
    reg.tiers[0x100u] = {1u, 2u, 99u, 3u};
    reg.tiers[0x200u] = {3u};
    tier(1, 100, 10, 0x55u);
    tier(2, 200, 5, 0x66u);
    tier(3, 300, 15, 0);
    reg.defs[{REWARD_TYPE, 0x55u}] = {{REWARD_PROP, 0xABCDu}};  // the second reward has no definition
    load_registry();

    gcall<entry::unlock_groups_build>(ctx, u32{entry::unlock_groups});

    EXPECT_EQ(rd32(entry::unlock_groups), 2u);  // the registry's count of the base's direct heirs
    EXPECT_EQ(rd32(entry::unlock_progress_tree + 28), guest_entry_address(entry::flow_pool_alloc));
    EXPECT_EQ(rd32(entry::unlock_progress_tree + 32), guest_entry_address(entry::flow_pool_free));
    const std::vector<u32> gs = groups();
    ASSERT_EQ(gs.size(), 2u);
    // More tiers first.
    const u32 a = gs[0], b = gs[1];
    EXPECT_EQ((std::vector<u32>{rd32(a), rd32(a + 4), rd32(a + 8), rd32(a + 12)}), (std::vector<u32>{1000, 20, 7, 2}));
    EXPECT_EQ((std::vector<u32>{rd32(b), rd32(b + 4), rd32(b + 8), rd32(b + 12)}), (std::vector<u32>{0, 0, 0xFFFFFFFFu, 1}));
    EXPECT_EQ(tier_words(a, 8), (std::vector<u32>{5, 10}));
    EXPECT_EQ(tier_words(a, 4), (std::vector<u32>{200, 100}));
    EXPECT_EQ(tier_words(a, 12), (std::vector<u32>{0, 0xABCDu}));
    EXPECT_EQ(tier_words(b, 12), (std::vector<u32>{0}));
    // Each value is first + second plus a draw of 0..100.
    const std::vector<u32> va = tier_words(a, 0);
    EXPECT_GE(va[0], 205u);
    EXPECT_LE(va[0], 305u);
    EXPECT_GE(va[1], 110u);
    EXPECT_LE(va[1], 210u);
}

TEST_F(UnlockBuildTest, TeardownFreesEveryGroupAndTierAndEmptiesTheTree) {
    reg.group_keys = {0x100u, 0x200u};
    reg.tiers[0x100u] = {1u, 2u};
    reg.tiers[0x200u] = {1u};
    tier(1, 1, 1, 0);
    tier(2, 2, 2, 0);
    load_registry();
    gcall<entry::unlock_groups_build>(ctx, u32{entry::unlock_groups});
    const std::vector<u32> gs = groups();
    ASSERT_EQ(gs.size(), 2u);
    std::vector<u32> records = gs;
    for (const u32 g : gs)
        for (u32 n = rd32(g + 16); n != 0; n = rd32(n + 8)) records.push_back(rd32(n));

    for (const u32 r : records) ASSERT_TRUE(heap_holds(r)) << std::hex << r;
    const size_t live = heap_live_blocks().size();

    g_released.clear();
    register_double(0x09F00000u, [](CpuContext& c, u32) { g_released.push_back(c.a0()); });
    const u32 t = entry::unlock_progress_tree, root = 0x09000A00u;
    for (u32 w = 0; w < 24; w += 4) put_word(root + w, 0);
    put_words(t, {root, 3u});
    put_word(t + 16, 0);
    put_word(t + 20, 2);
    put_word(t + 32, 0x09F00000u);
    gcall<entry::unlock_groups_teardown>(ctx, u32{entry::unlock_groups});

    // Every group and tier record went back to the heap, each once.
    for (const u32 r : records) EXPECT_FALSE(heap_holds(r)) << std::hex << r;
    EXPECT_LE(heap_live_blocks().size(), live - records.size());
    EXPECT_TRUE(heap_fast_lists_distinct());
    EXPECT_EQ(rd32(entry::unlock_groups + 4), 0u);
    EXPECT_EQ(rd32(entry::unlock_groups + 8), 0u);
    EXPECT_EQ(rd32(entry::unlock_groups + 20), 0u);
    EXPECT_EQ(g_released, (std::vector<u32>{root}));
    for (const u32 off : {0u, 4u, 16u, 20u}) EXPECT_EQ(rd32(t + off), 0u) << off;

    // A second teardown on the emptied list and tree frees nothing more (deleting null is allowed).
    const std::vector<u32> before = heap_live_blocks();
    gcall<entry::unlock_groups_teardown>(ctx, u32{entry::unlock_groups});
    EXPECT_EQ(heap_live_blocks(), before);
    EXPECT_TRUE(heap_fast_lists_distinct());
}
}  // namespace

}  // namespace flow_unlock_groups_unit_test
