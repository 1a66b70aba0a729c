// The current record set's lookup: the set, its parents, then the default entry, over real trees.
#include <gtest/gtest.h>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/engine/keyed_tree.h"
#include "game/gameplay/entries.h"
#include "tests/support/guest_fixture.h"

namespace gameplay_record_sets_unit_test {
namespace {
constexpr u32 SET = 0x09000000u, PARENT = 0x09000040u, GRAND = 0x09000080u;
constexpr u32 DEFAULT_KEY = 0x43AE1C5Du;

class RecordSets : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        for (u32 t : {SET, PARENT, GRAND}) guest_fill(t, 0, ktree::size);
        set(SET, ktree::parent, PARENT);
        set(PARENT, ktree::parent, GRAND);
        entry::anim_set_current.set(SET);
    }
    // A record under `key` in `tree`, marked with `mark` in its first word.
    u32 add(u32 tree, u32 key, u32 mark) {
        const u32 r = ktree_insert_value(ctx, tree, key, 68);
        wr32(r, mark);
        return r;
    }
    u32 find(u32 key) {
        const u32 r = gcall<entry::record68_find_or_default>(ctx, key);
        return r != 0 ? rd32(r) : 0u;
    }
};

TEST_F(RecordSets, OwnRecordsThenParentsThenTheDefault) {
    for (u32 k : {50u, 20u, 80u, 10u}) add(SET, k, 100 + k);
    add(PARENT, 20, 999);
    add(PARENT, 30, 230);
    add(GRAND, 40, 340);
    struct Case {
        u32 key, want;
    };
    const Case cases[] = {{10, 110}, {80, 180}, {20, 120}, {30, 230}, {40, 340}, {60, 0}};
    for (const Case& c : cases) EXPECT_EQ(find(c.key), c.want) << c.key;
    // With a default in the grandparent, misses get it; the set's own default wins over it.
    add(GRAND, DEFAULT_KEY, 77);
    EXPECT_EQ(find(60), 77u);
    add(SET, DEFAULT_KEY, 66);
    EXPECT_EQ(find(60), 66u);
    EXPECT_EQ(find(DEFAULT_KEY), 66u);
    // No current set: nothing.
    entry::anim_set_current.set(0);
    EXPECT_EQ(gcall<entry::record68_find_or_default>(ctx, 10u), 0u);
}

TEST_F(RecordSets, AParentChainThatLoopsEndsAsAMiss) {
    set(GRAND, ktree::parent, SET);
    EXPECT_EQ(find(60), 0u);
    add(PARENT, DEFAULT_KEY, 5);
    EXPECT_EQ(find(60), 5u);
}
}  // namespace
}  // namespace gameplay_record_sets_unit_test
