// The container copies of the sector module and its neighbours, on trees, tables, lists and a
// queue built in guest memory over the real heap: the three-float tree checked against a host
// map (with its parent fallback and its held state), the seven-word and one-word copies, the
// pooled queue's pop and the first-word table find. The one-word and list copies run the
// routines they repeat, whose tests are theirs.
#include <map>
#include <random>
#include "game/engine/keyed_tree.h"
#include "game/sectors/containers.h"
#include "game/sectors/entries.h"
#include "game/libcxx/entries.h"
#include "tests/platform/services_fixture.h"

namespace late_containers_test {
constexpr u32 S = 0x09000000u;
constexpr u32 TREE = S, PARENT = S + 0x40, EXISTED = S + 0x80, QUEUE = S + 0xC0, TABLE = S + 0x100,
              BUCKETS = S + 0x200, NODES = S + 0x300, RECS = S + 0x400, ELEMS = S + 0x500;

class LateContainersTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        guest_fill(S, 0, 0x1000);
    }
    u32 insert(u32 tree, u32 key, bool fallback = false) {
        return gcall<entry::id_tree_insert_vec3>(ctx, tree, key, EXISTED, fallback ? 1u : 0u);
    }
};

// A few hundred random inserts and finds agree with a host map; every value keeps what was
// written into it, and the existed byte says whether the key was there.
TEST_F(LateContainersTest, ThreeFloatTreeMatchesAReferenceMap) {
    const size_t before = live_blocks();
    std::mt19937 rng(355);
    std::map<u32, u32> model;
    for (int i = 0; i < 300; ++i) {
        const u32 key = rng() % 200;
        wr8(EXISTED, 0x55);
        const u32 v = insert(TREE, key);
        ASSERT_NE(v, 0u);
        EXPECT_EQ(rd8(EXISTED), model.count(key) ? 1u : 0u) << key;
        if (!model.count(key)) {
            EXPECT_EQ(rd32(v), 0u) << "a new value starts cleared";
            wr32(v, key * 3 + 1);
            model[key] = key * 3 + 1;
        }
    }
    EXPECT_EQ(get(TREE, ktree::count), (i32)model.size());
    for (u32 key = 0; key < 210; ++key) {
        const u32 v = gcall<entry::id_tree_find_vec3>(ctx, TREE, key, 0u);
        if (model.count(key)) {
            ASSERT_NE(v, 0u) << key;
            EXPECT_EQ(rd32(v), model[key]);
        } else {
            EXPECT_EQ(v, 0u) << key;
        }
    }
    gcall<entry::id_tree_free_vec3>(ctx, TREE, get(TREE, ktree::root));
    EXPECT_EQ(live_blocks(), before) << "every node went back";
}

// The parent is searched only with the fallback byte; a parent's hit is handed back without a
// node of its own and leaves the existed byte alone. A held tree answers 0 even for a key it has.
TEST_F(LateContainersTest, ThreeFloatTreeFallbackAndHeldTree) {
    set(TREE, ktree::parent, PARENT);
    const u32 in_parent = insert(PARENT, 7);
    EXPECT_EQ(gcall<entry::id_tree_find_vec3>(ctx, TREE, 7u, 1u), in_parent);
    EXPECT_EQ(gcall<entry::id_tree_find_vec3>(ctx, TREE, 7u, 0u), 0u);
    wr8(EXISTED, 0x55);
    EXPECT_EQ(insert(TREE, 7, true), in_parent);
    EXPECT_EQ(rd8(EXISTED), 0x55u);
    EXPECT_EQ(get(TREE, ktree::count), 0);
    EXPECT_NE(insert(TREE, 7, false), in_parent) << "without the fallback the tree makes its own";
    EXPECT_EQ(get(TREE, ktree::count), 1);

    for (const bool word : {false, true}) {
        SCOPED_TRACE(word);
        if (word) set(TREE, ktree::busy_word, 1u); else set(TREE, ktree::busy_flag, u8{1});
        wr8(EXISTED, 0x55);
        EXPECT_EQ(insert(TREE, 7), 0u);
        EXPECT_EQ(insert(TREE, 8), 0u);
        EXPECT_EQ(rd8(EXISTED), 0x55u);
        set(TREE, ktree::busy_word, 0u);
        set(TREE, ktree::busy_flag, u8{0});
    }
    EXPECT_EQ(get(TREE, ktree::count), 1);
}

// The seven-word copies read their own node layout (links after seven words), and the free
// gives every node back to operator delete when the tree has no release routine.
TEST_F(LateContainersTest, SevenWordCopiesReadTheirLayout) {
    const size_t before = live_blocks();
    for (const u32 key : {50u, 20u, 80u, 10u}) {
        const u32 n = tree_add(ctx, TREE, key, 40, 32);
        wr32(n + 4, key + 1000);
    }
    for (const u32 key : {50u, 20u, 80u, 10u}) EXPECT_EQ(rd32(gcall<entry::id_tree_find_def>(ctx, TREE, key, 0u)), key + 1000);
    EXPECT_EQ(gcall<entry::id_tree_find_def>(ctx, TREE, 11u, 0u), 0u);
    gcall<entry::id_tree_free_def>(ctx, TREE, get(TREE, ktree::root));
    EXPECT_EQ(live_blocks(), before);

}

// The queue's front element goes to the free list: with one element queued front and back both
// clear; with more, the next one is the front with no previous element. Counts drop by one; an
// empty queue stays as it is.
TEST_F(LateContainersTest, PooledQueuePopMovesTheFrontToTheFreeList) {
    const u32 a = ELEMS, b = ELEMS + 0x20, c = ELEMS + 0x40, spare = ELEMS + 0x60;
    set(QUEUE, pqueue::free_head, spare);
    wr32(a + 4, b);
    wr32(b, a);
    wr32(b + 4, c);
    wr32(c, b);
    set(QUEUE, pqueue::front, a);
    set(QUEUE, pqueue::back, c);
    set(QUEUE, pqueue::queued, 3u);
    set(QUEUE, pqueue::in_use, 3u);
    gcall<entry::pool_queue_pop_front>(ctx, QUEUE);
    EXPECT_EQ(get(QUEUE, pqueue::front), b);
    EXPECT_EQ(rd32(b), 0u);
    EXPECT_EQ(get(QUEUE, pqueue::free_head), a);
    EXPECT_EQ(rd32(a), spare);
    EXPECT_EQ(get(QUEUE, pqueue::queued), 2u);
    EXPECT_EQ(get(QUEUE, pqueue::in_use), 2u);
    set(QUEUE, pqueue::front, c);
    gcall<entry::pool_queue_pop_front>(ctx, QUEUE);
    EXPECT_EQ(get(QUEUE, pqueue::front), 0u);
    EXPECT_EQ(get(QUEUE, pqueue::back), 0u);
    EXPECT_EQ(get(QUEUE, pqueue::free_head), c);
    EXPECT_EQ(rd32(c), a);
    gcall<entry::pool_queue_pop_front>(ctx, QUEUE);
    EXPECT_EQ(get(QUEUE, pqueue::free_head), c);
    EXPECT_EQ(get(QUEUE, pqueue::queued), 1u);
}

// The first-word find skips marked nodes and never finds 999, even when a record holds it.
TEST_F(LateContainersTest, FirstWordFindSkipsMarkedNodesAndNeverFinds999) {
    set(TABLE, idtab::buckets, BUCKETS);
    set(TABLE, idtab::size, 4u);
    const u32 recs[] = {RECS, RECS + 0x10, RECS + 0x20};
    const u32 ids[] = {5, 9, 999};
    for (int i = 0; i < 3; ++i) {
        wr32(recs[i], ids[i]);
        const u32 n = NODES + 0x10 * i;
        set(n, idnode::item, recs[i]);
        set(n, idnode::next, rd32(key0_bucket(TABLE, ids[i])));
        wr32(key0_bucket(TABLE, ids[i]), n);
    }
    EXPECT_EQ(gcall<entry::id_table_find_key0>(ctx, TABLE, 5u, 1u), RECS);
    EXPECT_EQ(gcall<entry::id_table_find_key0>(ctx, TABLE, 9u, 1u), RECS + 0x10);
    EXPECT_EQ(gcall<entry::id_table_find_key0>(ctx, TABLE, 999u, 1u), 0u);
    EXPECT_EQ(gcall<entry::id_table_find_key0>(ctx, TABLE, 13u, 1u), 0u) << "same bucket as 5 and 9";
    set(NODES + 0x10, idnode::deleted, u8{1});
    EXPECT_EQ(gcall<entry::id_table_find_key0>(ctx, TABLE, 9u, 1u), 0u);
}

// A timer's destructor puts the base class table back (a subclass's table is replaced); the
// deleting one also frees the timer.
TEST_F(LateContainersTest, TimerDestructorsRestoreTheBaseTable) {
    const u32 timer = gcall<entry::cxx_operator_new>(ctx, 28u);
    const size_t live = live_blocks();
    wr32(timer, RECS);  // some subclass's table
    gcall<entry::sector_timer_destruct>(ctx, timer);
    EXPECT_EQ(rd32(timer), u32{entry::sector_timer_vtable});
    EXPECT_EQ(rd32(entry::sector_timer_vtable), guest_entry_address(entry::sector_timer_destruct)) << "the start-up's table";
    gcall_virtual(ctx, timer, 0x4_vb);
    EXPECT_EQ(live_blocks(), live - 1);
}
}  // namespace late_containers_test
