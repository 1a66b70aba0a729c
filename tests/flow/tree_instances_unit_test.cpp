// The game flow's keyed-tree instances (record tree, 8-byte and one-word values), snapshots with
// removals queued until the last unlock, and the id-set walks and purges.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/catalogue/cfg_record.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "tests/support/guest_fixture.h"

namespace flow_tree_instances_unit_test {

namespace {
constexpr u32 TREE = 0x09000000u;
constexpr u32 PARENT = 0x09000040u;
constexpr u32 ITER = 0x09000080u;
constexpr u32 EXISTED = 0x090000C0u;
constexpr u32 SET = 0x09000100u;
constexpr u32 BUCKETS = 0x09000140u;
constexpr u32 TAG_BYTES = 8, STEM_BYTES = 24;

bool given_out(u32 block) {
    const auto blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

class TreeInstancesTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        for (u32 i = 0; i < 36; i += 4) {
            wr32(TREE + i, 0);
            wr32(PARENT + i, 0);
        }
    }
    u32 insert(u32 tree, u32 key, u32 existed = 0, u32 parents = 0) {
        return gcall<entry::cfg_tree_find_or_insert>(ctx, tree, key, existed, parents);
    }
    u32 key_of_value(u32 v) { return rd32(v - 4); }
    // Whether the whole record at `r` is zero (the record's own start-up clears it).
    static bool record_clear(u32 r) {
        for (u32 off = 0; off < cfg::size; off += 4)
            if (rd32(r + off) != 0) return false;
        return true;
    }
    // A record's tag and stem texts: heap blocks its payload release gives back.
    void give_texts(u32 record, u32& tag, u32& stem) {
        tag = gcall<entry::cxx_operator_new_array>(ctx, TAG_BYTES);
        stem = gcall<entry::cxx_operator_new_array>(ctx, STEM_BYTES);
        set(record, cfg::tag, tag);
        set(record, cfg::stem, stem);
    }
    u32 block(u32 bytes) { return gcall<entry::cxx_operator_new>(ctx, bytes); }
};

TEST_F(TreeInstancesTest, FindOrInsertReportsExistenceAndRespectsLocks) {
    // The record's own clear covers the whole record and nothing past it.
    const u32 r = block(cfg::size + 8);
    for (u32 off = 0; off < cfg::size + 8; off += 4) wr32(r + off, 0xA5A5A5A5u);
    gcall<entry::cfg_record_init>(ctx, r);
    EXPECT_TRUE(record_clear(r));
    EXPECT_EQ(rd32(r + cfg::size), 0xA5A5A5A5u);

    const u32 a = insert(TREE, 50, EXISTED);
    EXPECT_EQ(rd8(EXISTED), 0u);
    EXPECT_TRUE(record_clear(a)) << "a new record is cleared";
    EXPECT_EQ(rd32(a + 56), 0u);  // both children cleared
    EXPECT_EQ(rd32(a + 60), 0u);
    for (u32 k : {30u, 70u, 60u}) EXPECT_TRUE(record_clear(insert(TREE, k))) << k;
    set(a, cfg::definition, 0x1234u);  // a found record is not cleared again
    EXPECT_EQ(insert(TREE, 50, EXISTED), a);
    EXPECT_EQ(get(a, cfg::definition), 0x1234u);
    EXPECT_EQ(insert(TREE, 60, EXISTED), gcall<entry::cfg_tree_find_chained>(ctx, TREE, 60u, 0u));
    EXPECT_EQ(rd8(EXISTED), 1u);
    EXPECT_EQ(rd32(TREE + 4), 4u);
    EXPECT_EQ(gcall<entry::cfg_tree_find_chained>(ctx, TREE, 61u, 0u), 0u);

    wr32(TREE + 12, 1);  // a snapshot holds the tree: even a present key is refused
    EXPECT_EQ(insert(TREE, 50), 0u);
    wr32(TREE + 12, 0);
    wr8(TREE + 8, 1);
    EXPECT_EQ(insert(TREE, 99), 0u);
    wr8(TREE + 8, 0);

    // A miss may go on to the parent tree, for searches and for the insert.
    wr32(PARENT + 24, TREE);
    EXPECT_EQ(gcall<entry::cfg_tree_find_chained>(ctx, PARENT, 70u, 0u), 0u);
    const u32 in_parent = gcall<entry::cfg_tree_find_chained>(ctx, PARENT, 70u, 1u);
    EXPECT_EQ(key_of_value(in_parent), 70u);
    EXPECT_EQ(insert(PARENT, 70, 0, 1), in_parent);
    EXPECT_EQ(rd32(PARENT + 4), 0u);
    EXPECT_NE(insert(PARENT, 70, 0, 0), in_parent);  // without the flag a node of its own
    EXPECT_EQ(rd32(PARENT + 4), 1u);
}

TEST_F(TreeInstancesTest, RemovalPromotesByTheParityOfTheCount) {
    struct Case {
        std::vector<u32> keys;
        u32 new_root, hung_under, hung_key;
        u32 link_offset;
    };
    for (const Case& c : {Case{{50, 30, 70}, 30, 30, 70, 64}, Case{{50, 30, 70, 80}, 70, 70, 30, 60}}) {
        for (u32 i = 0; i < 36; i += 4) wr32(TREE + i, 0);
        for (u32 k : c.keys) insert(TREE, k);
        const u32 node = gcall<entry::cfg_tree_remove>(ctx, TREE, 50u);
        ASSERT_NE(node, 0u);
        EXPECT_EQ(rd32(node), 50u);
        EXPECT_EQ(rd32(node + 60), 0u);
        EXPECT_EQ(rd32(node + 64), 0u);
        const u32 root = rd32(TREE);
        EXPECT_EQ(rd32(root), c.new_root);
        EXPECT_EQ(rd32(rd32(root + c.link_offset)), c.hung_key);
        EXPECT_EQ(rd32(TREE + 4), (u32)c.keys.size() - 1);
        EXPECT_EQ(gcall<entry::cfg_tree_remove>(ctx, TREE, 50u), 0u);
    }
}

TEST_F(TreeInstancesTest, SnapshotsLockAndQueuedRemovalsRunAtTheLastUnlock) {
    wr32(ITER, TREE);
    gcall<entry::cfg_iter_snapshot>(ctx, ITER);  // empty: no array and no lock
    EXPECT_EQ(rd32(ITER + 4), 0u);
    EXPECT_EQ(rd32(ITER + 8), 0u);
    EXPECT_EQ(rd32(TREE + 12), 0u);
    gcall<entry::cfg_tree_unlock>(ctx, TREE);
    EXPECT_EQ(rd32(TREE + 12), 0u);

    for (u32 k : {40u, 10u, 90u, 20u, 60u}) insert(TREE, k);
    gcall<entry::cfg_iter_snapshot>(ctx, ITER);
    ASSERT_EQ(rd32(ITER + 8), 5u);
    EXPECT_EQ(rd32(ITER + 12), 0u);
    std::vector<u32> keys;
    for (u32 i = 0; i < 5; ++i) keys.push_back(rd32(rd32(rd32(ITER + 4) + 4 * i)));
    EXPECT_EQ(keys, (std::vector<u32>{10, 20, 40, 60, 90}));
    gcall<entry::cfg_iter_snapshot>(ctx, ITER);
    EXPECT_EQ(rd32(TREE + 12), 2u);

    const u32 node20 = gcall<entry::cfg_tree_find_chained>(ctx, TREE, 20u, 0u) - 4;
    u32 tag20, stem20;
    give_texts(node20 + 4, tag20, stem20);
    const u32 queue = gcall<entry::cxx_operator_new_array>(ctx, 8u);
    put_words(queue, {20, 77});  // 77 is not in the tree: skipped
    wr32(TREE + 16, queue);
    wr32(TREE + 20, 2);
    gcall<entry::cfg_tree_unlock>(ctx, TREE);
    EXPECT_EQ(rd32(TREE + 4), 5u);
    EXPECT_TRUE(given_out(tag20) && given_out(stem20) && given_out(node20)) << "nothing released while held";
    gcall<entry::cfg_tree_unlock>(ctx, TREE);
    EXPECT_EQ(rd32(TREE + 4), 4u);
    EXPECT_FALSE(given_out(tag20)) << "the removed record's texts went back";
    EXPECT_FALSE(given_out(stem20));
    EXPECT_FALSE(given_out(node20)) << "the removed node went back";
    EXPECT_FALSE(given_out(queue)) << "and the queue";
    EXPECT_EQ(rd32(TREE + 16), 0u);
    EXPECT_EQ(rd32(TREE + 20), 0u);
    EXPECT_EQ(gcall<entry::cfg_tree_find_chained>(ctx, TREE, 20u, 0u), 0u);
}

TEST_F(TreeInstancesTest, DestroyReleasesChildrenFirst) {
    std::map<u32, u32> tags;  // key -> its record's tag text
    for (u32 k : {40u, 10u, 90u}) {
        u32 stem;
        give_texts(insert(TREE, k), tags[k], stem);
    }
    const u32 root = rd32(TREE);
    const auto blocks = heap_live_blocks().size();
    gcall<entry::tree_destroy_subtree>(ctx, TREE, root);
    EXPECT_EQ(heap_live_blocks().size(), blocks - 9) << "three nodes and their six texts";
    EXPECT_FALSE(given_out(root));
    EXPECT_TRUE(heap_fast_lists_distinct());
    // The heap hands blocks of one size out again last given back first: the tags come back in
    // the reverse order of their records' release, children first.
    std::vector<u32> again;
    for (int i = 0; i < 3; ++i) again.push_back(gcall<entry::cxx_operator_new_array>(ctx, TAG_BYTES));
    EXPECT_EQ(again, (std::vector<u32>{tags[40], tags[90], tags[10]}));
}

TEST_F(TreeInstancesTest, EightByteAndOneWordTrees) {
    const u32 v = gcall<entry::keyed_tree_insert_v8>(ctx, TREE, 7u);
    ASSERT_NE(v, 0u);
    EXPECT_NE(gcall<entry::keyed_tree_insert_v8>(ctx, TREE, 3u), 0u);
    EXPECT_EQ(gcall<entry::keyed_tree_insert_v8>(ctx, TREE, 7u), 0u);  // present: refused
    EXPECT_EQ(rd32(TREE + 4), 2u);
    EXPECT_EQ(gcall<entry::keyed_tree_find_v8>(ctx, TREE, 7u, 0u), v);
    EXPECT_EQ(key_of_value(gcall<entry::keyed_tree_find_v8>(ctx, TREE, 3u, 0u)), 3u);
    EXPECT_EQ(rd32(v - 4 + 12), gcall<entry::keyed_tree_find_v8>(ctx, TREE, 3u, 0u) - 4);  // left of the root

    // One-word values: children at +8 and +12.
    for (u32 i = 0; i < 36; i += 4) wr32(PARENT + i, 0);
    const u32 n1 = block(16), n2 = block(16);
    put_words(n1, {5, 0xAA, 0, n2});
    put_words(n2, {9, 0xBB, 0, 0});
    wr32(PARENT, n1);
    EXPECT_EQ(gcall<entry::keyed_tree_find_e_b>(ctx, PARENT, 9u, 0u), n2 + 4);
    gcall<entry::keyed_tree_destroy_v4>(ctx, PARENT, n1);
    EXPECT_FALSE(given_out(n1));
    EXPECT_FALSE(given_out(n2));
}

TEST_F(TreeInstancesTest, IdSetWalksAndPurge) {
    // One bucket with three nodes, the first two deleted, and a second bucket with one.
    const u32 obj = 0x09000500u, vt = 0x09000600u;
    put_words(vt - 16, {0x20});  // virtual base 0x20 bytes into the object
    wr32(obj, vt + 0);
    wr16(obj + 0x20 + 10, 1);    // being removed
    const u32 a = block(12), b = block(12), c = block(12), d = block(12);  // id-set nodes
    put_words(a, {0x111, b, 1});
    put_words(b, {0x222, c, 1});
    put_words(c, {obj, 0, 0});
    put_words(d, {0x444, 0, 0});
    put_words(BUCKETS, {a, d});
    put_words(SET, {BUCKETS, 2, 0, 4, 0, 0});
    auto walk = [&](const GuestEntry& e, u32 flag) {
        std::vector<u32> seen;
        put_words(ITER, {SET, 0, 0});
        for (;;) {
            gcall_addr(ctx, e.addr, ITER, flag);
            if (rd32(ITER + 8) == 0) break;
            seen.push_back(rd32(ITER + 8));
        }
        return seen;
    };
    const std::vector<u32> live = {c, d};
    EXPECT_EQ(walk(entry::id_table_iter_next_h, 0), live);
    EXPECT_EQ(walk(entry::id_table_iter_next_vb16, 0), live);
    EXPECT_EQ(walk(entry::id_table_iter_next_vb16_b, 1), std::vector<u32>{d});

    gcall<entry::id_table_purge_deleted_h>(ctx, SET);
    EXPECT_EQ(rd32(BUCKETS), c);
    EXPECT_EQ(rd32(SET + 12), 2u);
    EXPECT_FALSE(given_out(a)) << "the deleted nodes went back";
    EXPECT_FALSE(given_out(b));
    EXPECT_TRUE(given_out(c));
    EXPECT_TRUE(given_out(d));

    dlist_init(0x09000700u, 0, 0);
    put_words(0x09000700u, {0x09000720u});
    put_words(0x09000720u, {1, 0, 0x09000730u});
    put_words(ITER, {0x09000700u, 0});
    gcall<entry::dlist_iter_next_b>(ctx, ITER);
    EXPECT_EQ(rd32(ITER + 4), 0x09000720u);
    gcall<entry::dlist_iter_next_b>(ctx, ITER);
    EXPECT_EQ(rd32(ITER + 4), 0x09000730u);
}
}  // namespace

}  // namespace flow_tree_instances_unit_test
