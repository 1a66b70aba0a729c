// Insertion into the effect list's randomized tree: consecutive ids keep the subtree sizes and
// the key order, and the shared generator moves exactly once at the top of an insertion into a
// non-empty tree (reference states worked out by hand from the generator's step).
#include <functional>
#include "tests/effects/effects_fixture.h"

namespace effects_effect_list_insert_unit_test {

namespace {
class EffectListInsertTest : public EffectsFixture {
protected:
    std::pair<u32, u32> rng() { return {rd32(entry::rng_main), rd32(entry::rng_main + 4)}; }
};

TEST_F(EffectListInsertTest, ConsecutiveIdsKeepSizesAndOrder) {
    for (u32 i = 0; i < 1000; ++i) make_effect();
    std::vector<u32> keys;
    bool sizes_ok = true;
    u32 depth_max = 0;
    std::function<i32(u32, u32)> walk = [&](u32 n, u32 depth) -> i32 {
        if (n == 0) return 0;
        depth_max = std::max(depth_max, depth);
        const i32 l = walk(get(n, ktnode::left), depth + 1);
        keys.push_back(get(n, ktnode::key));
        const i32 r = walk(get(n, ktnode::right), depth + 1);
        sizes_ok = sizes_ok && get(n, ktnode::size_of) == l + r + 1;
        return l + r + 1;
    };
    EXPECT_EQ(walk(get(entry::effect_table, ktab::root), 1), 1000);
    EXPECT_TRUE(sizes_ok) << "every size is 1 + the sizes of its children";
    std::vector<u32> want(1000);
    for (u32 i = 0; i < 1000; ++i) want[i] = i + 1;
    EXPECT_EQ(keys, want);
    EXPECT_LT(depth_max, 100u) << "random roots keep the ordered ids from forming a chain";
    for (u32 i = 0; i < 1000; ++i) EXPECT_EQ(get(slot(i), fxobj::handle), i + 1) << "slot " << i;
}

// An empty tree takes its first node without a draw; a one-node tree draws once at the top and
// the child link it then reaches is empty, so the insertion draws no more.
TEST_F(EffectListInsertTest, OneGeneratorStepAtTheTopOfAnInsertion) {
    struct Case {
        u32 a, b, next_a, next_b;
    };
    const Case cases[] = {
        {12345u, 0x9E3779B9u, 0xCE7079B9u, 0x6CA7F372u},
        {0x80000001u, 7u, 0x00008007u, 0x0000800Eu},  // the high half shifts in its sign
    };
    for (const Case& c : cases) {
        gcall<entry::keyed_table_clear>(ctx, entry::effect_table);
        wr32(entry::rng_main, c.a);
        wr32(entry::rng_main + 4, c.b);
        make_effect();
        EXPECT_EQ(rng(), std::make_pair(c.a, c.b)) << "no draw into an empty tree";
        const u32 root = get(entry::effect_table, ktab::root);
        EXPECT_EQ(get(root, ktnode::size_of), 1);
        EXPECT_EQ(get(root, ktnode::index), 0);
        make_effect();
        EXPECT_EQ(rng(), std::make_pair(c.next_a, c.next_b));
        EXPECT_EQ(get(get(entry::effect_table, ktab::root), ktnode::size_of), 2);
    }
}
}  // namespace

}  // namespace effects_effect_list_insert_unit_test
