// The game flow's container instances: sorted list insert and tail removal, the award-keyed
// hash set with removal during a walk, walks over the id sets and removal from keyed trees.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "tests/support/guest_fixture.h"

namespace flow_container_instances_unit_test {

namespace {
constexpr u32 LIST = 0x09000000u;
constexpr u32 SET = 0x09000100u;
constexpr u32 ITER = 0x09000200u;
constexpr u32 TREE = 0x09000300u;
constexpr u32 OBJECTS = 0x09001000u;  // 32-byte objects
constexpr u32 CMP = 0x09F80000u;      // comparison double
constexpr u32 NODES = 0x09002000u;    // hand-built tree nodes, 16 bytes each

class ContainerInstancesTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        register_double(CMP, [](CpuContext& c, u32) { c.v0() = (u32)((i32)c.a0() - (i32)c.a1()); });
        // The award key of these objects is their word +4.
    }
    std::vector<u32> list_values() {
        std::vector<u32> out;
        for (u32 n = rd32(LIST); n != 0; n = rd32(n + 8)) out.push_back(rd32(n));
        return out;
    }
    u32 object(u32 i, u32 key) {
        const u32 o = OBJECTS + 32 * i;
        put_words(o, {key, key, 0, 0});
        return o;
    }
};

TEST_F(ContainerInstancesTest, SortedInsertAndPopBack) {
    const auto before = heap_live_blocks();
    dlist_init(LIST, 0, 0);
    for (u32 v : {9u, 1u, 5u}) gcall<entry::dlist_insert_sorted_c>(ctx, LIST, v, CMP);
    const u32 first_five = rd32(rd32(LIST) + 8);
    gcall<entry::dlist_insert_sorted_b>(ctx, LIST, 5u, CMP);
    EXPECT_EQ(list_values(), (std::vector<u32>{1, 5, 5, 9}));
    EXPECT_NE(rd32(rd32(LIST) + 8), first_five);  // the newer equal value comes first
    EXPECT_EQ(get(LIST, dlist::count), 4u);
    EXPECT_EQ(heap_live_blocks().size(), before.size() + 4) << "a node from the game heap for each value";

    for (u32 want : {9u, 5u, 5u, 1u}) EXPECT_EQ(gcall<entry::dlist_pop_back>(ctx, LIST), want);
    EXPECT_EQ(get(LIST, dlist::head), 0u);
    EXPECT_EQ(get(LIST, dlist::tail), 0u);
    EXPECT_EQ(get(LIST, dlist::count), 0u);
    EXPECT_EQ(gcall<entry::dlist_pop_back>(ctx, LIST), 0u);
    EXPECT_EQ(heap_live_blocks(), before) << "every node went back";
}

TEST_F(ContainerInstancesTest, HashSetRemovalDuringAWalkOnlyMarks) {
    gcall<entry::obj_hash_set_init>(ctx, SET, 33u);
    EXPECT_EQ(rd32(SET + 4), 2u);  // 2^(33 mod 32) buckets
    const u32 a = object(0, 3), b = object(1, 3), c = object(2, 4);
    gcall<entry::obj_hash_set_insert>(ctx, SET, a);
    gcall<entry::obj_hash_set_insert>(ctx, SET, b);  // same key: ignored
    gcall<entry::obj_hash_set_insert>(ctx, SET, c);
    EXPECT_EQ(rd32(SET + 12), 2u);
    EXPECT_EQ(gcall<entry::obj_hash_set_find>(ctx, SET, 3u), a);
    EXPECT_EQ(gcall<entry::obj_hash_set_find>(ctx, SET, 999u), 0u);

    put_word(SET + 8, 1);  // a walk is under way
    EXPECT_EQ(gcall<entry::obj_hash_set_remove>(ctx, SET, a), 1u);
    EXPECT_EQ(rd32(SET + 12), 2u);
    EXPECT_EQ(gcall<entry::obj_hash_set_find>(ctx, SET, 3u), 0u);
    put_word(SET + 8, 0);
    gcall<entry::id_table_purge_deleted_anon3>(ctx, SET);
    EXPECT_EQ(rd32(SET + 12), 1u);
    EXPECT_EQ(gcall<entry::obj_hash_set_remove>(ctx, SET, a), 0u);
    EXPECT_EQ(gcall<entry::obj_hash_set_remove>(ctx, SET, c), 1u);
    EXPECT_EQ(rd32(SET + 12), 0u);
    EXPECT_EQ(gcall<entry::obj_hash_set_remove>(ctx, SET, 0u), 0u);
}

TEST_F(ContainerInstancesTest, WalksSkipMarkedNodesAndObjectsBeingRemoved) {
    gcall<entry::obj_hash_set_init>(ctx, SET, 2u);
    const u32 objs[3] = {object(0, 1), object(1, 2), object(2, 3)};
    for (u32 o : objs) gcall<entry::obj_hash_set_insert>(ctx, SET, o);
    wr16(objs[1] + 10, 1);  // being removed
    put_word(SET + 8, 1);
    gcall<entry::obj_hash_set_remove>(ctx, SET, objs[2]);  // marked deleted
    auto walk = [&](auto step) {
        std::vector<u32> seen;
        put_words(ITER, {SET, 0, 0});
        for (step(); rd32(ITER + 8) != 0; step()) seen.push_back(rd32(rd32(ITER + 8)));
        return seen;
    };
    EXPECT_EQ(walk([&] { gcall<entry::id_table_iter_next_anon3>(ctx, ITER, 1u); }), (std::vector<u32>{objs[0]}));
    EXPECT_EQ(walk([&] { gcall<entry::id_table_iter_next_anon3>(ctx, ITER, 0u); }),
              (std::vector<u32>{objs[0], objs[1]}));
    EXPECT_EQ(walk([&] { gcall<entry::id_table_iter_next_anon6>(ctx, ITER); }), (std::vector<u32>{objs[0], objs[1]}));
    EXPECT_EQ(walk([&] { gcall<entry::obj_hash_set_iter_next>(ctx, ITER); }),
              (std::vector<u32>{objs[0], objs[1], objs[2]}));
    // Objects keep their first word as id for this lookup; marked nodes are passed over.
    EXPECT_EQ(gcall<entry::id_table_find_anon3>(ctx, SET, 2u), objs[1]);
    EXPECT_EQ(gcall<entry::id_table_find_anon3>(ctx, SET, 3u), 0u);
}

TEST_F(ContainerInstancesTest, TreeRemovalOfANodeWithTwoChildren) {
    // 20 with children 10 and 30; 30 has child 25. Four nodes: an even count puts the right
    // child in the removed node's place and hangs the left subtree under it.
    const u32 n20 = NODES, n10 = NODES + 16, n30 = NODES + 32, n25 = NODES + 48;
    put_words(n20, {20, 0, n10, n30});
    put_words(n10, {10, 0, 0, 0});
    put_words(n30, {30, 0, n25, 0});
    put_words(n25, {25, 0, 0, 0});
    put_words(TREE, {n20, 4});
    EXPECT_EQ(gcall<entry::keyed_tree_remove_b>(ctx, TREE, 20u), n20);
    EXPECT_EQ(rd32(TREE), n30);
    EXPECT_EQ(rd32(TREE + 4), 3u);
    EXPECT_EQ(rd32(n25 + 8), n10);  // 10 went to the left of 25
    EXPECT_EQ(rd32(n20 + 8), 0u);
    EXPECT_EQ(rd32(n20 + 12), 0u);
    EXPECT_EQ(gcall<entry::keyed_tree_remove_b>(ctx, TREE, 99u), 0u);
}
}  // namespace

}  // namespace flow_container_instances_unit_test
