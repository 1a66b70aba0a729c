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
#include "game/flow/catalogue/obj_hash_set.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"

namespace flow_stats_test {

namespace {
constexpr u32 BLOCK = 116;
constexpr u32 AREA = 0x09000000;
constexpr u32 FLOW_POOL_BYTES = 0x20000, LOCKED_POOL_SIZE = 972;  // as the game's start makes them
constexpr u32 NOT_FLAGGED = 0x089EEADCu;  // the predicate's label that answers 0

u32 counter(u32 k) { return rd32(entry::save_record + BLOCK + 4 * k); }
void set_counter(u32 k, u32 v) { wr32(entry::save_record + BLOCK + 4 * k, v); }
u32 map_entry(u32 i) { return entry::save_record + BLOCK + 72 + 12 * i; }

// Whether the object set at `table` lists `record` in a live node.
bool listed(u32 table, u32 record) {
    const u32 buckets = get(table, hset::buckets);
    for (u32 b = 0; b < get(table, hset::size); ++b)
        for (u32 node = rd32(buckets + 4 * b); node != 0; node = get(node, hnode::next))
            if (get(node, hnode::item) == record && get(node, hnode::deleted) == 0) return true;
    return false;
}

class StatsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The files' start-up steps: the configuration records, the award sets and the unlock
        // progress tree.
        gcall<entry::cfg_static_init_fini_ctor>(ctx);
        gcall<entry::award_file_static_init>(ctx, 1u, 0xFFFFu);
        gcall<entry::unlock_file_construct>(ctx);
        // The flow pool the sets take their nodes from, made as the game's start makes it (its
        // lock takes a semaphore from the kernel; the one guest thread has id 1).
        install_more_stubs("StatsTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                         "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        const u32 buffer = gcall<entry::cxx_operator_new_array>(ctx, FLOW_POOL_BYTES);
        const u32 pool = gcall<entry::cxx_operator_new>(ctx, LOCKED_POOL_SIZE);
        gcall<entry::locked_pool_init>(ctx, pool, buffer, FLOW_POOL_BYTES);
        entry::flow_pool.set(pool);
        // The message format: a plain copy of its argument (the image's own text is not known).
        for (u32 i = 0; i < 3; ++i) wr16(entry::message_text_format + 2 * i, i == 0 ? '%' : i == 1 ? 's' : 0);
        entry::session_state.set(0);  // no round running
        groups_ = gcall<entry::unlock_groups_get>(ctx);
        // The image's reward-kind predicate table, read when a counter award is granted: no
        // kind asks for a message here.
        for (u32 k = 0; k < 14; ++k) image_table_put(entry::kind_flag_table + 4 * k, {NOT_FLAGGED});
    }
    // An award record (kind word 0) with identity `id` and the words from its kind on, listed
    // in the set of open awards.
    u32 award(u32 id, std::initializer_list<u32> words) {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, 36u);
        for (u32 o = 0; o < 36; o += 4) put_word(r + o, 0);
        put_words(r, {0, id});
        put_words(r + 8, words);
        gcall<entry::obj_hash_set_insert>(ctx, u32{entry::award_set}, r);
        return r;
    }
    // A tier record: its identity and the counter value it needs.
    u32 tier(u32 id, u32 threshold) {
        const u32 t = gcall<entry::cxx_operator_new>(ctx, 16u);
        put_words(t, {id, 0, threshold, 0});
        return t;
    }
    // The unlock groups as their build leaves them: the count and the list.
    void set_groups(std::initializer_list<u32> list) {
        put_word(groups_, (u32)list.size());
        make_list(groups_ + 4, list);
    }
    u32 progress(u32 key) { return gcall<entry::keyed_tree_find_v8>(ctx, entry::unlock_progress_tree, key, 0u); }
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
    u32 groups_ = 0;
};

TEST_F(StatsTest, CounterIndexesOutsideTheTableChangeNothing) {
    // Both evaluations run after every add: each time a fresh award of threshold 0 is granted,
    // and a fresh group's tier on counter 8 (which the evaluation itself sets to 1 while no
    // level is known) is unlocked.
    u32 n = 0;
    for (u32 index : {18u, 0xFFFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(index);
        const u32 a = award(0x100 + n, {0, 0, 0, 0});
        const u32 t = tier(0x200 + n, 1);
        const u32 group = AREA + 0x200 + 0x40 * n;
        put_words(group, {0x300 + n, 0, 8, 1});
        make_list(group + 16, {t});
        set_groups({group});
        gcall<entry::stat_counter_add>(ctx, entry::save_record + BLOCK, index);
        EXPECT_TRUE(listed(entry::granted_award_set, a));
        EXPECT_FALSE(listed(entry::award_set, a));
        EXPECT_TRUE(listed(entry::new_unlock_table, t));
        EXPECT_NE(progress(0x300 + n), 0u);
        ++n;
    }
    EXPECT_EQ(get(entry::granted_award_set, hset::count), 3u);
    EXPECT_EQ(get(entry::new_unlock_table, hset::count), 3u);
    // Only the evaluation's own "all levels done" counters were written.
    for (u32 k = 0; k < 18; ++k) EXPECT_EQ(counter(k), k == 8 || k == 13 ? 1u : 0u) << k;
    EXPECT_EQ(rd8(entry::save_record + 6), 0u);
    gcall<entry::stat_counter_add>(ctx, entry::save_record + BLOCK, 17u);
    EXPECT_EQ(counter(17), 1u);
    EXPECT_EQ(rd8(entry::save_record + 6), 1u);
}

TEST_F(StatsTest, UnlockTiersAreGrantedInOrder) {
    // One group (key 0x77) on counter 3 with tiers at 5 and 10; a second group on counter 40
    // (outside the table) with a tier at 1.
    const u32 tier_a = tier(1, 5), tier_b = tier(2, 10), tier_c = tier(3, 1);
    const u32 group = AREA + 0x200, bad_group = AREA + 0x300;
    put_words(group, {0x77, 0, 3, 2});
    make_list(group + 16, {tier_a, tier_b});
    put_words(bad_group, {0x78, 0, 40, 1});
    make_list(bad_group + 16, {tier_c});
    set_groups({group, bad_group});
    const auto granted = [&] {
        std::vector<u32> out;
        for (u32 t : {tier_a, tier_b, tier_c})
            if (listed(entry::new_unlock_table, t)) out.push_back(t);
        return out;
    };

    set_counter(3, 7);
    gcall<entry::unlock_check_all>(ctx, entry::save_record, 0u);
    EXPECT_EQ(granted(), std::vector<u32>{tier_a});
    ASSERT_NE(progress(0x77), 0u);
    EXPECT_EQ(rd32(progress(0x77) + 4), 0u);
    EXPECT_EQ(progress(0x78), 0u);
    set_counter(3, 10);
    gcall<entry::unlock_check_all>(ctx, entry::save_record, 0u);
    EXPECT_EQ(granted(), (std::vector<u32>{tier_a, tier_b}));
    EXPECT_EQ(rd32(progress(0x77) + 4), 1u);
    gcall<entry::unlock_check_all>(ctx, entry::save_record, 0u);
    EXPECT_EQ(get(entry::new_unlock_table, hset::count), 2u);
    EXPECT_EQ(rd32(progress(0x77) + 4), 1u);
}

TEST_F(StatsTest, AwardsByCounterAndByMapBest) {
    const u32 by_counter = award(1, {4, 0});
    const u32 by_map = award(2, {18, 0, 0x22, 6});
    const u32 unreached = award(3, {4, 1});
    put_words(map_entry(0), {0x11, 0, 0xFFFFFFFFu});
    put_words(map_entry(1), {0x22, 1, 6});
    gcall<entry::award_check_all>(ctx, entry::save_record, 0u);
    // Threshold 0 is granted at once; the map best reaches 6 and, without notify, leaves no text.
    EXPECT_TRUE(listed(entry::granted_award_set, by_counter));
    EXPECT_TRUE(listed(entry::granted_award_set, by_map));
    EXPECT_FALSE(listed(entry::granted_award_set, unreached));
    EXPECT_EQ(get(entry::granted_award_set, hset::count), 2u);
    EXPECT_TRUE(listed(entry::award_set, unreached));
    EXPECT_EQ(get(entry::award_set, hset::count), 1u);
    EXPECT_EQ(entry::message_text_present.get(), 0u);
    EXPECT_EQ(rd16(entry::message_text), 0u);
}

TEST_F(StatsTest, MapCountersFollowTheUnwonEntries) {
    // Two configuration records: level 0x11 hidden, level 0x22 visible.
    wr8(gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, 0x11u, 0u, 0u) + 28, 1);
    wr8(gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, 0x22u, 0u, 0u) + 28, 0);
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
