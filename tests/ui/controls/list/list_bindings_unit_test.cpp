// The 36-byte-node keyed trees the lists keep their per-child commands in, on the real heap:
// inserts, removals and re-keys against a model set of keys, removals while the tree is walked
// (queued, applied after, however many there are), the parity of a two-child removal, the parent
// fallback of a search, and freeing a whole tree.
#include <set>
#include <string>
#include <vector>
#include "game/ui/controls/list/ui_list.h"
#include "game/ui/controls/list/entries.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace frontend_list_bindings_unit_test {
namespace {
namespace bn = binding_node;

// Thin wrappers over the tree routines plus a reader for the whole tree, so that each test states
// only keys and expected answers.
class ListBindingsTest : public WidgetRecordsFixture {
protected:
    // The base fixture comes first; the switch to the real heap must precede any tree, since two
    // tests compare counts of live blocks.
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        use_real_heap();
    }
    u32 tree() { return heap(ktree::size); }
    // Answers the address of the new binding inside its node, or 0 when the tree refuses the key.
    u32 insert(u32 t, u32 key) { return gcall<entry::keyed_tree_insert_v24>(ctx, t, key); }
    u32 remove(u32 t, u32 key) { return gcall<entry::keyed_tree_remove_v24>(ctx, t, key); }
    u32 rekey(u32 t, u32 from, u32 to) { return gcall<entry::keyed_tree_rekey_v24>(ctx, t, from, to); }
    u32 find(u32 t, u32 key, bool parents = false) { return gcall<entry::keyed_tree_find_v24>(ctx, t, key, parents ? 1u : 0u); }
    // The in-order walk yields ascending keys, so the result compares directly with a sorted list;
    // it reads the links itself and does not rely on the tree's own search.
    static std::vector<u32> keys(u32 t) {
        std::vector<u32> nodes, out;
        tree_in_order(get(t, ktree::root), bn::LEFT, nodes);
        for (u32 n : nodes) out.push_back(get(n, bn::key));
        return out;
    }
    // Insert and find answer the address of the value, which lies `bn::value` bytes into the node;
    // the key must be read from the node's start.
    static u32 node_of(u32 value) { return value - bn::value; }
};

TEST_F(ListBindingsTest, TheTreeFollowsAModelSetOfKeys) {
    const u32 t = tree();
    std::set<u32> model;
    enum Op { INSERT, REMOVE, REKEY };
    // `b` matters only to REKEY, as the new key; the other steps leave it 0.
    struct Step {
        Op op;
        u32 a, b;
        u32 answer;  // 0 or 1: whether the tree took the step
    };
    // Each step depends on those before it: 30 becomes 60, so 60 to 80 is then refused because 80
    // is present, and 44 to 45 because 44 is absent. The run ends with 20, 55, 60, 70, 80 and
    // 0xFFFFFFFF.
    const Step steps[] = {
        {INSERT, 50, 0, 1}, {INSERT, 20, 0, 1}, {INSERT, 80, 0, 1}, {INSERT, 20, 0, 0}, {INSERT, 10, 0, 1},
        {INSERT, 30, 0, 1}, {INSERT, 70, 0, 1}, {INSERT, 90, 0, 1}, {REMOVE, 20, 0, 1}, {REMOVE, 20, 0, 0},
        {REKEY, 30, 60, 1}, {REKEY, 60, 80, 0},  {REKEY, 44, 45, 0}, {REMOVE, 50, 0, 1}, {INSERT, 0xFFFFFFFFu, 0, 1},
        {REKEY, 10, 55, 1}, {REMOVE, 5, 0, 0},   {REMOVE, 90, 0, 1}, {INSERT, 20, 0, 1},
    };
    for (const Step& s : steps) {
        // A failure names its step by number: "2 60 80" is the re-key of 60 to 80.
        SCOPED_TRACE(std::to_string(s.op) + " " + std::to_string(s.a) + " " + std::to_string(s.b));
        switch (s.op) {
        case INSERT: {
            const u32 b = insert(t, s.a);
            EXPECT_EQ(b != 0, s.answer == 1);
            if (b != 0) {
                EXPECT_EQ(get(node_of(b), bn::key), s.a);
                EXPECT_EQ(get(b + ui_command::command, padded_string::data), 0u) << "a new binding is empty";
                padded_put(b + ui_command::command, "cmd" + std::to_string(s.a));
                model.insert(s.a);
            }
            break;
        }
        case REMOVE:
            EXPECT_EQ(remove(t, s.a), s.answer);
            // Erasing an absent key changes nothing, so refused removals need no case of their
            // own.
            model.erase(s.a);
            break;
        case REKEY: {
            // Looked up before the re-key, because the old key no longer leads to the node
            // afterwards.
            const u32 before = find(t, s.a);
            EXPECT_EQ(rekey(t, s.a, s.b), s.answer);
            if (s.answer == 1) {
                EXPECT_EQ(find(t, s.b), before) << "the binding moves with its node";
                // The text still names the key the node was inserted under, so a step that re-keys
                // the same node a second time would need another expectation here.
                EXPECT_EQ(padded(before + ui_command::command), "cmd" + std::to_string(s.a));
                model.erase(s.a);
                model.insert(s.b);
            }
            break;
        }
        }
        // Also checks refused steps, which must leave the keys as they were. The set orders keys
        // as unsigned, so 0xFFFFFFFF has to come last.
        EXPECT_EQ(keys(t), std::vector<u32>(model.begin(), model.end()));
        EXPECT_EQ(get(t, ktree::count), (i32)model.size());
        for (u32 k : model) EXPECT_NE(find(t, k), 0u) << k;
    }
}

TEST_F(ListBindingsTest, ASearchFallsBackToTheParentTreeOnlyWhenAsked) {
    const u32 parent = tree(), child = tree();
    set(child, ktree::parent, parent);
    const u32 in_parent = insert(parent, 7);
    EXPECT_EQ(find(child, 7, true), in_parent);
    EXPECT_EQ(find(child, 7, false), 0u);
    // Key 3 must exist in the child, or the re-key below would answer 0 merely for want of a node
    // to move.
    ASSERT_NE(insert(child, 3), 0u);
    EXPECT_EQ(rekey(child, 3, 7), 0u) << "a key the parent holds counts as taken";
}

TEST_F(ListBindingsTest, RemovalsWhileWalkedWaitAndAllApplyAfterwards) {
    const u32 t = tree();
    for (u32 k : {40u, 20u, 60u}) padded_put(insert(t, k) + ui_command::argument, "arg");
    const size_t blocks_before_walk = heap_live_blocks().size();
    set(t, ktree::busy_flag, u8{1});
    // The flag alone stands for a walk. Keys 50 and 25 are free and 20 is present, so only the
    // flag can cause these refusals.
    EXPECT_EQ(insert(t, 50), 0u) << "no insert while walked";
    EXPECT_EQ(rekey(t, 20, 25), 0u) << "no re-key while walked";
    // More removals than the tree counted when the first one waited: repeats and absent keys too.
    for (u32 k : {40u, 40u, 20u, 99u, 60u, 20u, 7u, 60u}) EXPECT_EQ(remove(t, k), 1u) << k;
    // The 1 answered above means queued, not found: 99 and 7 were never in the tree, and an idle
    // tree answers 0 for such keys.
    for (u32 k : {40u, 20u, 60u}) EXPECT_NE(find(t, k), 0u) << "still there until the walk ends: " << k;
    set(t, ktree::busy_flag, u8{0});
    // The callback gets the node, not the value, and frees the argument text, the only one this
    // test fills.
    keyed_tree_apply_deferred(ctx, t, bn::LEFT, [](CpuContext& c, u32 node) {
        ui_widgets::padded_free(c, node + bn::value + ui_command::argument);
    });
    EXPECT_TRUE(keys(t).empty());
    EXPECT_EQ(get(t, ktree::count), 0);
    EXPECT_LT(heap_live_blocks().size(), blocks_before_walk) << "the nodes and their texts were given back";
}

TEST_F(ListBindingsTest, TheCountsParityPicksTheChildThatTakesARemovedNodesPlace) {
    struct Case {
        std::vector<u32> keys;  // inserted in order; the first is the root
        u32 root_after;
        std::vector<u32> order_after;
    };
    // Parity is that of the count before the removal. With four keys 30 moves up, and 10 has to
    // join 25 in its left subtree.
    const Case cases[] = {
        {{20, 10, 30}, 10, {10, 30}},          // odd count: the left child moves up
        {{20, 10, 30, 25}, 30, {10, 25, 30}},  // even count: the right child moves up
    };
    for (const Case& c : cases) {
        const u32 t = tree();
        for (u32 k : c.keys) insert(t, k);
        // Unlinking answers the node itself, detached but not freed, so its links can still be
        // read.
        const u32 node = gcall<entry::keyed_tree_unlink_v24>(ctx, t, 20u);
        ASSERT_NE(node, 0u);
        EXPECT_EQ(rd32(node + bn::LEFT), 0u);
        EXPECT_EQ(rd32(node + bn::LEFT + 4), 0u);
        EXPECT_EQ(get(get(t, ktree::root), bn::key), c.root_after);
        EXPECT_EQ(keys(t), c.order_after);
        EXPECT_EQ(get(t, ktree::count), (i32)c.order_after.size());
    }
}

TEST_F(ListBindingsTest, FreeingATreeGivesBackEveryNodeAndText) {
    const u32 t = tree();
    constexpr u32 NODES = 9;
    for (u32 k = 1; k <= NODES; ++k) {
        // The multiplier mixes the order without repeats: 4, 8, 1, 5, 9, 2, 6, 10, 3. A repeated
        // key would answer 0 and leave no binding to write to.
        const u32 b = insert(t, (k * 37) % 11);
        padded_put(b + ui_command::command, "c");
        padded_put(b + ui_command::argument, "a");
    }
    const size_t before = heap_live_blocks().size();
    gcall<entry::keyed_tree_free_nodes_v24>(ctx, t, get(t, ktree::root));
    // Nine nodes and eighteen texts make 27 blocks; even a one-letter text has a block of its own.
    EXPECT_EQ(before - heap_live_blocks().size(), 3 * NODES) << "each node with its two texts";
}
}  // namespace
}  // namespace frontend_list_bindings_unit_test
