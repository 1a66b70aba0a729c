// The keyed-tree copies of the skeletal and animation classes and their small linked list, on
// trees built in guest memory over the arena heap: the two-child erase, the parent chain, the
// busy tree (inserts refused, removals waiting), the pending array, find-or-insert's existed
// byte, clears with their value releases, a very deep tree, and the walks.
#include <algorithm>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "tests/platform/services_fixture.h"
#include "runtime/kernel/kernel.h"
#include "tests/support/kernel_harness.h"

namespace keyed_tree_copies_test {
constexpr u32 S = 0x09000000u;
constexpr u32 TREE = S, PARENT = S + 0x40, GRAND = S + 0x80, INNER_SET = S + 0xC0, LIST = S + 0x100,
              CURSOR = S + 0x120, EXISTED = S + 0x130;
constexpr u32 VISIT = test_entry(40), STOP_AT_3 = test_entry(41), GRID_RELEASE = test_entry(42);
constexpr u32 L4 = ktree_left_link(4);

std::vector<u32> g_seen;
void visit(CpuContext& ctx, u32) {
    g_seen.push_back(ctx.a0());
    ctx.v0() = ctx.a0();
}

class KeyedTreeCopiesTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        // The scratch is taken out of the partition before the heap's pool is made, so that no
        // heap block lands on it however many blocks a test takes.
        ASSERT_NE(partition_alloc(0x1000, PLACE_ADDR, S, "test scratch"), 0u);
        g_seen.clear();
        for (u32 t : {TREE, PARENT, GRAND, INNER_SET}) gcall<entry::keyed_tree_init_anim>(ctx, t);
        register_double(VISIT, visit);
        register_double(STOP_AT_3, [](CpuContext& c, u32) {
            g_seen.push_back(c.a0());
            c.v0() = c.a0() == 3 ? 0u : 7u;
        });
    }
    u32 insert(u32 tree, u32 key, u32 value = 0) {
        const u32 v = gcall<entry::keyed_tree_insert>(ctx, tree, key);
        if (v != 0) wr32(v, value);
        return v;
    }
    u32 node_of(u32 tree, u32 key) { return tree_find(tree, key, L4, false); }
    u32 left_of(u32 node) { return rd32(node + L4); }
    u32 right_of(u32 node) { return rd32(node + L4 + 4); }
};

// A node with two children: an odd count lifts its left child into its place, an even count
// its right child; the other subtree hangs below the lifted one.
TEST_F(KeyedTreeCopiesTest, TwoChildEraseTakesTheSideTheCountPicks) {
    struct Case {
        std::vector<u32> keys;
        u32 lifted, hung, hung_side_right;
    };
    const Case cases[] = {{{50, 30, 70, 20, 40}, 20, 40, 1}, {{50, 30, 20, 40}, 40, 20, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.size());
        gcall<entry::keyed_tree_init_anim>(ctx, TREE);
        for (u32 k : c.keys) ASSERT_NE(insert(TREE, k), 0u);
        const u32 gone = gcall<entry::keyed_tree_erase_b>(ctx, TREE, 30u);
        ASSERT_NE(gone, 0u);
        EXPECT_EQ(left_of(gone), 0u);
        EXPECT_EQ(right_of(gone), 0u);
        EXPECT_EQ(gcall<entry::keyed_tree_count>(ctx, TREE), (u32)c.keys.size() - 1);
        const u32 root = get(TREE, ktree::root);
        EXPECT_EQ(rd32(left_of(root)), c.lifted);
        const u32 lifted = left_of(root);
        EXPECT_EQ(rd32(c.hung_side_right ? right_of(lifted) : left_of(lifted)), c.hung);
        EXPECT_EQ(gcall<entry::keyed_tree_erase>(ctx, TREE, 30u), 0u) << "absent now";
    }
}

// Lookups through the parent chain, only when asked; the 36-byte copy reads its own layout.
TEST_F(KeyedTreeCopiesTest, FindsFollowTheParentChainOnlyWithTheFallbackByte) {
    set(TREE, ktree::parent, PARENT);
    set(PARENT, ktree::parent, GRAND);
    insert(GRAND, 9, 0x99);
    insert(TREE, 4, 0x44);
    for (const GuestEntry& find : {entry::keyed_tree_find, entry::keyed_tree_find_b, entry::keyed_tree_find_c}) {
        EXPECT_EQ(rd32(gcall_addr(ctx, find.addr, TREE, 9u, 1u)), 0x99u);
        EXPECT_EQ(gcall_addr(ctx, find.addr, TREE, 9u, 0u), 0u);
        EXPECT_EQ(gcall_addr(ctx, find.addr, TREE, 9u, 0x100u), 0u) << "only the low byte counts";
        EXPECT_EQ(rd32(gcall_addr(ctx, find.addr, TREE, 4u, 0u)), 0x44u);
    }
    const u32 big = tree_add(ctx, INNER_SET, 12, ktree_node_size(36), ktree_left_link(36));
    EXPECT_EQ(gcall<entry::keyed_tree_find_v36_anim>(ctx, INNER_SET, 12u, 0u), big + 4);
    EXPECT_EQ(gcall<entry::keyed_tree_find_v36_anim>(ctx, INNER_SET, 13u, 1u), 0u);
}

// While a walk holds the tree: inserts answer 0, removals answer 1 and wait with the node in
// place; each key waits once, keys not in the tree not at all; the pending array grows past the
// size the tree had at the first deferral instead of being written past its end.
TEST_F(KeyedTreeCopiesTest, ABusyTreeRefusesInsertsAndDefersRemovalsIntoAGrowingArray) {
    EXPECT_EQ(gcall<entry::keyed_tree_remove_anim>(ctx, TREE, 5u), 0u) << "absent from an idle tree";
    set(TREE, ktree::busy_flag, 1);
    EXPECT_EQ(gcall<entry::keyed_tree_remove_anim>(ctx, TREE, 5u), 1u) << "empty busy tree";
    EXPECT_EQ(get(TREE, ktree::deferred_count), 0);
    set(TREE, ktree::busy_flag, 0);
    insert(TREE, 1);
    set(TREE, ktree::busy_word, 1);
    EXPECT_EQ(insert(TREE, 2), 0u);
    EXPECT_EQ(gcall<entry::keyed_tree_find_or_insert_v68>(ctx, TREE, 2u, 0u, 0u), 0u);
    EXPECT_EQ(gcall<entry::keyed_tree_count>(ctx, TREE), 1u);
    EXPECT_EQ(gcall<entry::keyed_tree_remove_b_anim>(ctx, TREE, 1u), 1u);
    EXPECT_EQ(gcall<entry::keyed_tree_remove_anim>(ctx, TREE, 1u), 1u);
    EXPECT_NE(node_of(TREE, 1), 0u) << "the node stays until the walk ends";
    EXPECT_EQ(get(TREE, ktree::deferred_count), 1);
    const u32 first_array = get(TREE, ktree::deferred);
    // A block right after the first array: an array that never grew would run into it.
    const u32 guard = gcall<entry::cxx_operator_new>(ctx, 64u);
    for (u32 i = 0; i < 16; ++i) wr32(guard + 4 * i, 0x6A6A6A6Au);
    set(TREE, ktree::busy_word, 0);
    for (u32 k = 2; k <= 9; ++k) insert(TREE, k);
    set(TREE, ktree::busy_word, 1);
    for (u32 k = 2; k <= 9; ++k) EXPECT_EQ(gcall<entry::keyed_tree_remove_anim>(ctx, TREE, k), 1u);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rd32(guard + 4 * i), 0x6A6A6A6Au) << i;
    ASSERT_EQ(get(TREE, ktree::deferred_count), 9);
    EXPECT_NE(get(TREE, ktree::deferred), first_array);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rd32(get(TREE, ktree::deferred) + 4 * i), i + 1);
    EXPECT_EQ(gcall<entry::keyed_tree_count>(ctx, TREE), 9u);
    set(TREE, ktree::busy_word, 0);
    const size_t before = live_blocks();
    EXPECT_EQ(gcall<entry::keyed_tree_remove_b_anim>(ctx, TREE, 4u), 1u);
    EXPECT_EQ(node_of(TREE, 4), 0u);
    EXPECT_EQ(live_blocks(), before - 1) << "the node went back to the heap";
}

// The existed byte: 1 for a key found here, 0 for a new node (value all zero), untouched for a
// value found in the parent chain.
TEST_F(KeyedTreeCopiesTest, FindOrInsertReportsWhetherTheKeyExisted) {
    set(TREE, ktree::parent, PARENT);
    const u32 in_parent = gcall<entry::keyed_tree_find_or_insert_v68>(ctx, PARENT, 8u, 0u, 0u);
    ASSERT_NE(in_parent, 0u);
    wr8(EXISTED, 0x55);
    EXPECT_EQ(gcall<entry::keyed_tree_find_or_insert_v68>(ctx, TREE, 8u, EXISTED, 1u), in_parent);
    EXPECT_EQ(rd8(EXISTED), 0x55u);
    EXPECT_EQ(gcall<entry::keyed_tree_count>(ctx, TREE), 0u);
    const u32 mine = gcall<entry::keyed_tree_find_or_insert_v68>(ctx, TREE, 8u, EXISTED, 0u);
    ASSERT_NE(mine, 0u);
    EXPECT_NE(mine, in_parent);
    EXPECT_EQ(rd8(EXISTED), 0u);
    for (u32 off = 0; off < 68; off += 4) EXPECT_EQ(rd32(mine + off), 0u) << off;
    EXPECT_EQ(gcall<entry::keyed_tree_find_or_insert_v68>(ctx, TREE, 8u, EXISTED, 1u), mine);
    EXPECT_EQ(rd8(EXISTED), 1u);
    EXPECT_EQ(gcall<entry::keyed_tree_count>(ctx, TREE), 1u);
    EXPECT_EQ(gcall<entry::keyed_tree_find_v68>(ctx, TREE, 8u, 0u), mine);
    // An allocation routine that gives nothing leaves the tree as it was.
    register_double(test_entry(43), [](CpuContext& c, u32) { c.v0() = 0; });
    set(TREE, ktree::alloc_fn, test_entry(43));
    EXPECT_EQ(gcall<entry::keyed_tree_find_or_insert_v68>(ctx, TREE, 9u, EXISTED, 0u), 0u);
    EXPECT_EQ(gcall<entry::keyed_tree_count>(ctx, TREE), 1u);
}

// Keys inserted in ascending order make a chain as deep as it is long: the clear and the walk
// go through all of it without a host frame per level.
TEST_F(KeyedTreeCopiesTest, AHundredThousandNodeChainClearsAndWalks) {
    constexpr u32 N = 100000;
    const size_t before = live_blocks();
    u32 link = ktree::root.at(TREE);
    for (u32 k = 0; k < N; ++k) {
        const u32 node = gcall<entry::cxx_operator_new>(ctx, 16u);
        wr32(node, k);
        wr32(node + L4, 0);
        wr32(node + L4 + 4, 0);
        wr32(link, node);
        link = node + L4 + 4;
    }
    set(TREE, ktree::count, (i32)N);
    gcall<entry::keyed_tree_walk_nodes>(ctx, TREE, get(TREE, ktree::root), VISIT, 0u);
    ASSERT_EQ(g_seen.size(), (size_t)N);
    EXPECT_EQ(g_seen.front(), N - 1) << "children first";
    EXPECT_EQ(g_seen.back(), 0u);
    gcall<entry::keyed_tree_clear_b>(ctx, TREE, get(TREE, ktree::root));
    EXPECT_EQ(live_blocks(), before);
}

// The stopping walk answers 0 once its routine does (and visits nothing after), else the
// routine's answer for the top node.
TEST_F(KeyedTreeCopiesTest, TheStoppingWalkEndsAtTheFirstZero) {
    for (u32 k : {2u, 1u, 4u, 3u, 5u}) insert(TREE, k);
    EXPECT_EQ(gcall<entry::keyed_tree_walk_nodes_b>(ctx, TREE, get(TREE, ktree::root), STOP_AT_3, 0u), 0u);
    EXPECT_EQ(g_seen, (std::vector<u32>{1, 3}));
    g_seen.clear();
    EXPECT_EQ(gcall<entry::keyed_tree_walk_nodes_b>(ctx, TREE, node_of(TREE, 1), STOP_AT_3, 0u), 7u);
    EXPECT_EQ(gcall<entry::keyed_tree_walk_nodes_b>(ctx, TREE, 0u, STOP_AT_3, 0u), 1u) << "empty subtree";
    g_seen.clear();
    gcall<entry::keyed_tree_walk_nodes_c>(ctx, TREE, get(TREE, ktree::root), VISIT, 0u);
    EXPECT_EQ(g_seen, (std::vector<u32>{1, 3, 5, 4, 2}));
}

// The animation-set clear: each value is a tree of 68-byte values, each holding a grid of one
// row with one buffer; the grids, the inner pending arrays and every node return to the heap.
TEST_F(KeyedTreeCopiesTest, ClearingTheSetTreeEmptiesEveryInnerTree) {
    const size_t before = live_blocks();
    for (u32 set_key : {10u, 20u}) {
        const u32 node = tree_add(ctx, INNER_SET, set_key, ktree_node_size(36), ktree_left_link(36));
        const u32 inner = node + 4;
        for (u32 k : {1u, 2u}) {
            const u32 value = gcall<entry::keyed_tree_find_or_insert_v68>(ctx, inner, k, 0u, 0u);
            const u32 row = gcall<entry::cxx_operator_new>(ctx, 4u);
            wr32(row, gcall<entry::cxx_operator_new>(ctx, 8u));
            wr32(value + 4, row), wr32(value + 56, 1), wr32(value + 60, 1);
        }
        set(inner, ktree::busy_flag, 1);
        gcall<entry::keyed_tree_remove_anim>(ctx, inner, 1u);  // a pending array to free
    }
    gcall<entry::keyed_tree_clear_v36>(ctx, INNER_SET, get(INNER_SET, ktree::root));
    EXPECT_EQ(live_blocks(), before);
}

// The clip tree's clear releases each 112-byte value and then its name text.
TEST_F(KeyedTreeCopiesTest, ClearingTheClipTreeReleasesValuesAndNames) {
    const size_t before = live_blocks();
    const u32 node = tree_add(ctx, TREE, 3, ktree_node_size(112), ktree_left_link(112));
    wr32(node + 4, gcall<entry::cxx_operator_new>(ctx, 8u));
    for (const u32 off : {40u, 100u}) wr32(node + 4 + off, gcall<entry::cxx_operator_new>(ctx, 8u));  // owned buffers
    EXPECT_EQ(gcall<entry::keyed_tree_find_v112>(ctx, TREE, 3u, 0u), node + 4);
    gcall<entry::keyed_tree_clear_v112>(ctx, TREE, get(TREE, ktree::root));
    EXPECT_EQ(live_blocks(), before);
}

// The list (its iterator is one of the list's shared copies): a fresh cursor yields the head, the last node 0; removal by value.
TEST_F(KeyedTreeCopiesTest, TheListIteratesAndRemovesByValue) {
    dlist_init(LIST, 0, 0);
    for (u32 v : {7u, 8u}) dlist_insert_value(ctx, LIST, v, false);
    wr32(CURSOR, LIST);
    wr32(CURSOR + 4, 0);
    std::vector<u32> seen;
    for (u32 n = gcall<entry::dlist_iter_next>(ctx, CURSOR); n != 0; n = gcall<entry::dlist_iter_next>(ctx, CURSOR))
        seen.push_back(get(n, dlist_node::value));
    EXPECT_EQ(seen, (std::vector<u32>{7, 8}));
    EXPECT_EQ(gcall<entry::list_remove_value>(ctx, LIST, 9u), 0u);
    EXPECT_EQ(gcall<entry::list_remove_value>(ctx, LIST, 7u), 1u);
    EXPECT_EQ(get(LIST, dlist::count), 1u);
    gcall<entry::list_unlink_free>(ctx, LIST, 0u);
    gcall<entry::list_unlink_free>(ctx, LIST, get(LIST, dlist::head));
    EXPECT_EQ(get(LIST, dlist::head), 0u);
    EXPECT_EQ(get(LIST, dlist::tail), 0u);
    EXPECT_EQ(get(LIST, dlist::count), 0u);
}
}  // namespace keyed_tree_copies_test
