// The effect table: the randomized tree stays a consistent index over the dense element array
// through insertions and removals, and lookups by handle follow the unsigned key order.
#include <cstdio>
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include "game/objects/placed.h"
#include "tests/effects/effects_fixture.h"

namespace effects_effect_table_unit_test {

namespace {
// The table's tree node and the placed objects' transform node are two records of their own; a
// file (or a unity batch) that sees both headers builds, and each name keeps its own layout.
static_assert(ktnode::size == 20 && tnode::size == 124);

class EffectTableTest : public EffectsFixture {
protected:
    // Checks every invariant of the table; returns the in-order keys.
    std::vector<u32> check_table(u32 table = entry::effect_table) {
        std::vector<u32> keys;
        std::set<i32> indexes;
        std::function<i32(u32)> walk = [&](u32 n) -> i32 {
            if (n == 0) return 0;
            const i32 l = walk(get(n, ktnode::left));
            keys.push_back(get(n, ktnode::key));
            const i32 idx = get(n, ktnode::index);
            indexes.insert(idx);
            EXPECT_TRUE(idx >= 0 && (u32)idx < count(table)) << "index " << idx;
            if (idx >= 0 && (u32)idx < count(table)) {
                EXPECT_EQ(get(slot((u32)idx, table), fxobj::handle), get(n, ktnode::key)) << "array[index] is the element";
            }
            const i32 r = walk(get(n, ktnode::right));
            EXPECT_EQ(get(n, ktnode::size_of), l + r + 1) << "size of " << get(n, ktnode::key);
            return l + r + 1;
        };
        const i32 total = walk(get(table, ktab::root));
        EXPECT_EQ(total, get(table, ktab::node_count));
        EXPECT_EQ((u32)total, count(table)) << "node count = element count";
        EXPECT_EQ(indexes.size(), keys.size()) << "each slot named once";
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "in-order keys ascend";
        return keys;
    }
    void shape(u32 n, std::vector<u32>& out) {
        if (n == 0) return out.push_back(0);
        out.push_back(get(n, ktnode::key));
        shape(get(n, ktnode::left), out);
        shape(get(n, ktnode::right), out);
    }
};

// Random runs of creations and deaths (removed by the draw pass) keep the tree and the array
// in step; dead handles are gone and live ones are found.
TEST_F(EffectTableTest, RandomInsertAndRemoveRunsKeepTheIndexConsistent) {
    std::mt19937 pick(7);
    std::vector<u32> live;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 60; ++i) live.push_back(make_effect());
        std::shuffle(live.begin(), live.end(), pick);
        const size_t dying = live.size() / 3;
        std::vector<u32> dead_handles;
        for (size_t i = 0; i < dying; ++i) {
            dead_handles.push_back(get(live[i], fxobj::handle));
            set(live[i], fxobj::state, fxobj::DEAD);
        }
        live.erase(live.begin(), live.begin() + (std::ptrdiff_t)dying);
        gcall<entry::effect_list_draw_layer>(ctx, entry::effect_table, 0u);
        const std::vector<u32> keys = check_table();
        ASSERT_EQ(keys.size(), live.size());
        for (u32 e : live) EXPECT_EQ(lookup(get(e, fxobj::handle)), e);
        for (u32 d : dead_handles) EXPECT_EQ(lookup(d), 0u);
    }
    EXPECT_EQ(lookup(0), 0u) << "handle 0 names no effect";
}

TEST_F(EffectTableTest, EqualGeneratorStatesBuildEqualTrees) {
    const u32 other = 0x09230000u;
    gcall<entry::keyed_table_construct>(ctx, other);
    std::vector<u32> keys(200);
    std::mt19937 pick(3);
    for (u32& k : keys) k = pick() | 1u;
    std::vector<u32> a, b;
    for (u32 table : {(u32)entry::effect_table, other}) {
        seed(99);
        for (u32 k : keys) gcall<entry::keyed_table_insert>(ctx, table, 0x1000u + k % 4096u, k);
        shape(get(table, ktab::root), table == other ? b : a);
    }
    EXPECT_EQ(a, b);
    seed(100);
    const u32 third = 0x09231000u;
    gcall<entry::keyed_table_construct>(ctx, third);
    for (u32 k : keys) gcall<entry::keyed_table_insert>(ctx, third, 0x1000u, k);
    std::vector<u32> c;
    shape(get(third, ktab::root), c);
    EXPECT_NE(a, c) << "the shape follows the generator";
}

TEST_F(EffectTableTest, LookupsAreUnsignedAndSeeOnlyConstructedEffects) {
    // Handles 1 and 0x80000000 in a table: the large one sorts after 1.
    const u32 one = make_effect();
    entry::effect_next_handle.set(0x80000000u);
    const u32 big = make_effect();
    EXPECT_EQ(check_table(), (std::vector<u32>{1u, 0x80000000u}));
    EXPECT_EQ(lookup(0x80000000u), big);
    EXPECT_EQ(lookup(1), one);
    EXPECT_EQ(lookup(0), 0u);

    set(big, fxobj::flags, (u16)0);  // still inside its constructor
    EXPECT_EQ(gcall<entry::keyed_table_get_constructed>(ctx, entry::effect_table, 0x80000000u), 0u);
    EXPECT_EQ(gcall<entry::keyed_table_get_constructed>(ctx, entry::effect_table, 1u), one);

    // Stopping by handle word: the word is cleared also for an unknown handle.
    const u32 word = 0x09220000u;
    for (u32 handle : {0x12345u, 1u}) {
        wr32(word, handle);
        gcall<entry::keyed_table_mark_stop>(ctx, entry::effect_table, word);
        EXPECT_EQ(rd32(word), 0u);
    }
    EXPECT_EQ(get(one, fxobj::state), fxobj::DEAD);
    EXPECT_EQ(get(big, fxobj::state), 0);

    // A key that is already there changes nothing.
    gcall<entry::keyed_table_insert>(ctx, entry::effect_table, 0x0BADu, 1u);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(lookup(1), one);
}

TEST_F(EffectTableTest, ClearDestroysFromTheLastSlotAndAFullTableTakesNoMore) {
    for (int i = 0; i < 3; ++i) make_effect();
    gcall<entry::keyed_table_clear>(ctx, entry::effect_table);
    EXPECT_EQ(calls(), (std::vector<std::string>{"destroy 3", "destroy 2", "destroy 1"}));
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(get(entry::effect_table, ktab::root), 0u);

    set(entry::effect_table, ktab::element_count, ktab::SLOTS);
    EXPECT_EQ(gcall<entry::effect_table_has_room>(ctx, entry::effect_table), 0u);
    gcall<entry::keyed_table_insert>(ctx, entry::effect_table, 0x0BADu, 77u);
    EXPECT_EQ(get(entry::effect_table, ktab::node_count), 0) << "nothing written past the array";
    set(entry::effect_table, ktab::element_count, 0u);
    EXPECT_EQ(gcall<entry::effect_table_has_room>(ctx, entry::effect_table), 1u);
}

// The insertion's inner labels are fatal and leave the table as it was.
TEST_F(EffectTableTest, InsertionInnerLabelsAreFatal) {
    using L = keyed_table_insert_label;
    const u32 before = count();
    for (const u32 label : {(u32)L::at_08924724, (u32)L::at_08924824, (u32)L::at_0892482C, (u32)L::at_08924970}) {
        char want[64];
        std::snprintf(want, sizeof want, "region %08X entered at unknown label %08X", entry::keyed_table_insert.addr, label);
        EXPECT_EQ(fatal_message_of([&] { call_at(label, {entry::effect_table, 0x0BADu, 5u}); }), want);
    }
    EXPECT_EQ(count(), before);
    EXPECT_EQ(get(entry::effect_table, ktab::root), 0u);
}
}  // namespace

}  // namespace effects_effect_table_unit_test
