// Statistics of the save record: counter bounds, unlock tiers granted in order, award grants and
// the derived map counters.
#include <gtest/gtest.h>
#include <map>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/dlist.h"
#include "tests/support/guest_fixture.h"

namespace flow_stats_test {

namespace {
constexpr u32 BLOCK = 116;
constexpr u32 AREA = 0x09000000;
std::vector<u32> g_events;              // 1 unlock check, 2 award check
std::vector<u32> g_granted;             // tiers or awards granted
std::map<u32, u32> g_progress;          // group key -> value address
u32 g_next = AREA + 0x8000;
u32 g_groups = 0;
u32 g_hidden_record = 0, g_visible_record = 0;

u32 counter(u32 k) { return rd32(entry::save_record + BLOCK + 4 * k); }
void set_counter(u32 k, u32 v) { wr32(entry::save_record + BLOCK + 4 * k, v); }
u32 map_entry(u32 i) { return entry::save_record + BLOCK + 72 + 12 * i; }

class StatsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_events.clear();
        g_granted.clear();
        g_progress.clear();
        g_next = AREA + 0x8000;
        register_double(entry::cfg_record_find, [](CpuContext& c, u32) {
            c.v0() = c.a0() == 0x11 ? g_hidden_record : c.a0() == 0x22 ? g_visible_record : 0u;
        });
        register_double(entry::unlock_groups_get, [](CpuContext& c, u32) { c.v0() = g_groups; });
        register_double(entry::keyed_tree_find_v8, [](CpuContext& c, u32) {
            auto it = g_progress.find(c.a1());
            c.v0() = it == g_progress.end() ? 0u : it->second;
        });
        register_double(entry::keyed_tree_insert_v8, [](CpuContext& c, u32) {
            g_progress[c.a1()] = g_next;
            c.v0() = g_next;
            g_next += 16;
        });
        register_double(entry::unlock_new_add, [](CpuContext& c, u32) { g_granted.push_back(c.a0()); });
        register_double(entry::award_granted_add, [](CpuContext& c, u32) { g_granted.push_back(c.a0()); });
        register_double(entry::hud_record_get, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(entry::message_text_set, [](CpuContext&, u32) { g_granted.push_back(0xEE); });
        entry::session_state.set(0);  // no round running
        g_groups = 0;
    }
    void count_evaluations() {
        register_double(entry::unlock_check_all, [](CpuContext&, u32) { g_events.push_back(1); });
        register_double(entry::award_check_all, [](CpuContext&, u32) { g_events.push_back(2); });
    }
    // A DList at `list` holding `values`.
    void make_list(u32 list, std::initializer_list<u32> values) {
        dlist_init(list, 0, 0);
        u32 prev = 0, n = 0;
        for (u32 v : values) {
            const u32 node = AREA + 0x4000 + 16 * n++ + (list & 0xFF0) * 8;
            put_words(node, {v, prev, 0});
            if (prev != 0) put_word(prev + 8, node);
            else put_word(list, node);
            prev = node;
        }
        put_word(list + 4, prev);
        put_word(list + 16, n);
    }
};

TEST_F(StatsTest, CounterIndexesOutsideTheTableChangeNothing) {
    count_evaluations();
    for (u32 index : {18u, 0xFFFFFFFFu, 0x80000000u}) {
        g_events.clear();
        gcall<entry::stat_counter_add>(ctx, entry::save_record + BLOCK, index);
        EXPECT_EQ(g_events, (std::vector<u32>{1, 2})) << index;
    }
    for (u32 k = 0; k < 18; ++k) EXPECT_EQ(counter(k), 0u);
    EXPECT_EQ(rd8(entry::save_record + 6), 0u);
    gcall<entry::stat_counter_add>(ctx, entry::save_record + BLOCK, 17u);
    EXPECT_EQ(counter(17), 1u);
    EXPECT_EQ(rd8(entry::save_record + 6), 1u);
}

TEST_F(StatsTest, UnlockTiersAreGrantedInOrder) {
    // One group (key 0x77) on counter 3 with tiers at 5 and 10; a second group on counter 40
    // (outside the table) with a tier at 1.
    const u32 tier_a = AREA + 0x100, tier_b = AREA + 0x140, tier_c = AREA + 0x180;
    put_word(tier_a + 8, 5);
    put_word(tier_b + 8, 10);
    put_word(tier_c + 8, 1);
    const u32 group = AREA + 0x200, bad_group = AREA + 0x300;
    put_words(group, {0x77, 0, 3, 2});
    make_list(group + 16, {tier_a, tier_b});
    put_words(bad_group, {0x78, 0, 40, 1});
    make_list(bad_group + 16, {tier_c});
    g_groups = AREA + 0x400;
    put_word(g_groups, 2);
    make_list(g_groups + 4, {group, bad_group});

    set_counter(3, 7);
    gcall<entry::unlock_check_all>(ctx, entry::save_record, 0u);
    EXPECT_EQ(g_granted, std::vector<u32>{tier_a});
    ASSERT_EQ(g_progress.count(0x77u), 1u);
    EXPECT_EQ(rd32(g_progress[0x77] + 4), 0u);
    EXPECT_EQ(g_progress.count(0x78u), 0u);
    set_counter(3, 10);
    gcall<entry::unlock_check_all>(ctx, entry::save_record, 0u);
    EXPECT_EQ(g_granted, (std::vector<u32>{tier_a, tier_b}));
    EXPECT_EQ(rd32(g_progress[0x77] + 4), 1u);
    gcall<entry::unlock_check_all>(ctx, entry::save_record, 0u);
    EXPECT_EQ(g_granted.size(), 2u);
}

TEST_F(StatsTest, AwardsByCounterAndByMapBest) {
    const u32 by_counter = AREA + 0x100, by_map = AREA + 0x140, unreached = AREA + 0x180;
    put_words(by_counter, {0, 0, 4, 0});
    put_words(by_map, {0, 0, 18, 0, 0x22, 6});
    put_words(unreached, {0, 0, 4, 1});
    const u32 buckets = AREA + 0x200, n1 = AREA + 0x240, n2 = AREA + 0x250, n3 = AREA + 0x260;
    put_words(n1, {by_counter, n2, 0});
    put_words(n2, {by_map, n3, 0});
    put_words(n3, {unreached, 0, 0});
    put_words(buckets, {n1, 0, 0, 0});
    put_words(entry::award_set, {buckets, 4, 0, 3});
    put_words(map_entry(0), {0x11, 0, 0xFFFFFFFFu});
    put_words(map_entry(1), {0x22, 1, 6});
    gcall<entry::award_check_all>(ctx, entry::save_record, 0u);
    // Threshold 0 is granted at once; the map best reaches 6 and, without notify, leaves no text.
    EXPECT_EQ(g_granted, (std::vector<u32>{by_counter, by_map}));
}

TEST_F(StatsTest, MapCountersFollowTheUnwonEntries) {
    g_hidden_record = AREA + 0x100;
    g_visible_record = AREA + 0x200;
    put_word(g_hidden_record + 28, 1);
    put_word(g_visible_record + 28, 0);
    struct Case {
        u32 hidden_wins, visible_wins, c8, c13;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 0, 0, 1}, Case{0, 1, 1, 0}, Case{1, 1, 1, 1}}) {
        put_words(map_entry(0), {0x11, c.hidden_wins, 0});
        put_words(map_entry(1), {0x22, c.visible_wins, 0});
        gcall<entry::stat_flags_update>(ctx, entry::save_record + BLOCK);
        EXPECT_EQ(counter(8), c.c8) << c.hidden_wins << c.visible_wins;
        EXPECT_EQ(counter(13), c.c13) << c.hidden_wins << c.visible_wins;
    }
    EXPECT_EQ(gcall<entry::stat_entry_find>(ctx, entry::save_record + BLOCK, 0x22u), 1u);
    EXPECT_EQ(gcall<entry::stat_entry_find>(ctx, entry::save_record + BLOCK, 0x33u), 27u);
}
}  // namespace

}  // namespace flow_stats_test
