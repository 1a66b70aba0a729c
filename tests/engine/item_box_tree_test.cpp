// Item box trees built from item boxes: queries agree with a brute-force overlap test, the
// build's shape (one node per item but one, every item once), stopping callbacks, and deep
// trees from items whose centres coincide.
#include <set>
#include "tests/math/node_graph_fixture.h"

namespace engine_item_box_tree_test {

namespace {
using graph_test::Box;
constexpr u32 REPORT = 0x09100100u;  // item callback

// Item ids in the order the callback got them. The list outlives a query, and query() empties it
// before the next one, so it holds the ids of the last query alone.
std::vector<u32> g_reported;
u32 g_stop_after = 0;  // 0: never stop
// The item id arrives in a0 and the answer goes back in v0, where 0 ends the query. The id is
// stored before the limit is tested: with g_stop_after = 3 the third call returns 0 and three ids
// are on the list.
void report(CpuContext& ctx, u32) {
    g_reported.push_back(ctx.a0());
    ctx.v0() = (g_stop_after != 0 && g_reported.size() >= g_stop_after) ? 0 : 1;
}

class ItemBoxTreeTest : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        register_double(REPORT, report);
        g_reported.clear();
        g_stop_after = 0;
    }
    static constexpr u32 QUERY = 0x09200000u;
    // Writes the box to guest memory as six floats, low and high end of x, then y, then z, and
    // returns a copy of the list, so a later query leaves an earlier result alone.
    static std::vector<u32> query(CpuContext& ctx, u32 tree, const Box& q) {
        for (u32 i = 0; i < 6; ++i) wrf(QUERY + 4 * i, q[i]);
        g_reported.clear();
        gcall<entry::bbox_tree_query>(ctx, tree, QUERY, REPORT);
        return g_reported;
    }
};

enum class Shape { random, same_centre, flat };
std::vector<Box> make_boxes(u32 n, u32 seed, Shape shape) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-100.0f, 100.0f), half(0.0f, 8.0f);
    std::vector<Box> out;
    for (u32 i = 0; i < n; ++i) {
        const float h = half(rng);
        float c[3] = {pos(rng), pos(rng), pos(rng)};
        if (shape == Shape::same_centre) c[0] = c[1] = c[2] = 1.0f;
        // The x and z ends use separate draws, so the midpoint there is usually not c; y alone is
        // symmetric about c[1]. Braces evaluate from left to right, which fixes the order of the
        // two draws.
        Box b{c[0] - h, c[0] + half(rng), c[1] - h, c[1] + h, c[2] - half(rng), c[2] + h};
        if (shape == Shape::flat) b[2] = b[3] = 7.0f;  // every box has zero height
        if (shape == Shape::same_centre) {
            // With e = 0.75 the ends are 0.25 and 1.75, both exact in a float, so the midpoint is
            // exactly 1. Rounded ends could give slightly different centres, and the items would
            // no longer coincide.
            const float e = 0.25f * (float)(1 + rng() % 8);  // exact halves: every centre is 1
            b = Box{1 - e, 1 + e, 1 - e, 1 + e, 1 - e, 1 + e};
        }
        out.push_back(b);
    }
    return out;
}

// The items in the order a walk meets them: child 0's subtree before child 1's at every node.
std::vector<u32> walk_order(u32 tree, u32 node) {
    // Nodes are 12 bytes apart: node 3 starts 36 bytes into the array. A one-item tree has no
    // array, so it must not be walked here.
    const u32 a = get(tree, item_box_tree::nodes) + 12 * node;
    const u8 flags = get(a, item_box_node::flags);
    std::vector<u32> out;
    const u32 children[2] = {get(a, item_box_node::child0), get(a, item_box_node::child1)};
    const u8 bits[2] = {item_box_node::child0_is_item, item_box_node::child1_is_item};
    for (u32 c = 0; c < 2; ++c) {
        // The flag bit decides how the number is read: a child of 1 is item 1 when the bit is set
        // and node 1 when it is clear.
        if (flags & bits[c]) {
            out.push_back(children[c]);
        } else {
            const std::vector<u32> sub = walk_order(tree, children[c]);
            out.insert(out.end(), sub.begin(), sub.end());
        }
    }
    return out;
}

// Walks the built nodes: each item child once, and the node counter at its last node.
void check_shape(u32 tree, u32 n) {
    const u32 nodes = get(tree, item_box_tree::nodes);
    if (n == 1) {
        EXPECT_EQ(nodes, 0u);
        return;
    }
    // The items take n - 1 nodes and the counter holds the last index: 7 items use nodes 0 to 5
    // and leave 5. n must be at least 1, as 0 would wrap.
    EXPECT_EQ(entry::bbox_build_node_counter.get(), n - 2);
    // A multiset keeps doubles, so an item stored twice shows up in the counts below instead of
    // vanishing.
    std::multiset<u32> items;
    for (u32 m = 0; m + 1 < n; ++m) {
        const u32 a = nodes + 12 * m;
        const u8 flags = get(a, item_box_node::flags);
        if (flags & item_box_node::child0_is_item) items.insert(get(a, item_box_node::child0));
        if (flags & item_box_node::child1_is_item) items.insert(get(a, item_box_node::child1));
    }
    ASSERT_EQ(items.size(), n);
    for (u32 i = 0; i < n; ++i) EXPECT_EQ(items.count(i), 1u) << i;
    // The loop above reads the array straight through and follows no links; whether the links form
    // a proper tree is left to this check.
    EXPECT_TRUE(item_box_tree_valid(tree, n));
}

TEST_F(ItemBoxTreeTest, QueriesFindEveryOverlappingItemAndLittleElse) {
    struct Case {
        u32 n, seed;
        Shape shape;
        bool fill_gives_centres;
    };
    const Case cases[] = {{1, 1, Shape::random, false},  {2, 2, Shape::random, false},     {7, 3, Shape::random, true},
                          {150, 4, Shape::random, false}, {2, 5, Shape::same_centre, false}, {40, 6, Shape::same_centre, false},
                          {60, 7, Shape::flat, false}};
    run([&](CpuContext& ctx) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "n " << c.n << " seed " << c.seed);
            // Set for each case, so the true of the 7-item case does not carry over into the next
            // build.
            graph_test::g_fill_writes_centres = c.fill_gives_centres;
            const std::vector<Box> boxes = make_boxes(c.n, c.seed, c.shape);
            const u32 tree = build_tree(ctx, boxes);
            check_shape(tree, c.n);
            Box root;
            for (u32 i = 0; i < 6; ++i) root[i] = rdf(tree + item_box_tree::root_box + 4 * i);
            // A decoded box lies within one quantisation step of the root around its items.
            float slack[3];
            // Two steps of the root's extent on each axis. The extent counts as at least 1, so an
            // axis on which the root is flat still gets some slack.
            for (u32 k = 0; k < 3; ++k) slack[k] = std::max(root[2 * k + 1] - root[2 * k], 1.0f) * graph_test::STEP * 2;

            std::mt19937 rng(c.seed * 77);
            std::uniform_real_distribution<float> pos(-110.0f, 110.0f), size(0.0f, 40.0f);
            for (u32 q = 0; q < 40; ++q) {
                Box qb;
                for (u32 k = 0; k < 3; ++k) {
                    // Boxes reach at most from -108 to 108, so a low corner drawn near 110 gives a
                    // query that meets nothing.
                    qb[2 * k] = pos(rng);
                    qb[2 * k + 1] = qb[2 * k] + size(rng);
                }
                const std::vector<u32> got = query(ctx, tree, qb);
                const std::set<u32> seen(got.begin(), got.end());
                ASSERT_EQ(seen.size(), got.size()) << "an item reported twice";
                Box grown = qb;
                for (u32 k = 0; k < 3; ++k) {
                    grown[2 * k] -= slack[k];
                    grown[2 * k + 1] += slack[k];
                }
                for (u32 i = 0; i < c.n; ++i) {
                    if (graph_test::meets(boxes[i], qb)) {
                        EXPECT_TRUE(seen.count(i)) << "missed item " << i;
                    }
                    // The two tests are uneven on purpose: an item that meets the exact query box
                    // must be reported, while an extra one is accepted if it meets the box grown
                    // by the slack.
                    if (seen.count(i)) {
                        EXPECT_TRUE(graph_test::meets(boxes[i], grown)) << "far item " << i;
                    }
                }
            }
            // A query around the whole root reports every item, child 0's side first.
            const std::vector<u32> all = query(ctx, tree, Box{-1e9f, 1e9f, -1e9f, 1e9f, -1e9f, 1e9f});
            EXPECT_EQ(all, c.n == 1 ? std::vector<u32>{0} : walk_order(tree, 0));
            // This call clears the nodes word but leaves the tree object itself, which is read
            // once more before operator delete takes it back. The order matters, since the read
            // must not follow the delete.
            gcall<entry::free_with_context1>(ctx, tree);
            EXPECT_EQ(get(tree, item_box_tree::nodes), 0u);
            gcall<entry::cxx_operator_delete>(ctx, tree);
        }
        // The build leaves nothing of its own on the context-id stack.
        EXPECT_EQ(entry::context_id_count.get(), 0);
    });
}

TEST_F(ItemBoxTreeTest, OneItemTreeAndStoppingCallback) {
    run([&](CpuContext& ctx) {
        const u32 one = build_tree(ctx, {Box{0, 1, 0, 1, 0, 1}});
        struct Case {
            Box q;
            size_t want;
        };
        // The first box touches the item at the corner (1, 1, 1) alone and still counts, so the
        // ends are inclusive. In the second the gap from 1 to 1.01 on x is enough for a miss,
        // though y and z coincide.
        for (const Case& c : {Case{{1, 2, 1, 2, 1, 2}, 1}, Case{{1.01f, 2, 0, 1, 0, 1}, 0}, Case{{-5, 5, -5, 5, -5, 5}, 1}})
            EXPECT_EQ(query(ctx, one, c.q).size(), c.want);
        // The list still holds the last query above, which hits. The 99 makes an empty list fail
        // the comparison instead of being indexed.
        EXPECT_EQ(g_reported.empty() ? 99u : g_reported[0], 0u);

        const u32 tree = build_tree(ctx, make_boxes(30, 11, Shape::random));
        g_stop_after = 3;
        EXPECT_EQ(query(ctx, tree, Box{-1e9f, 1e9f, -1e9f, 1e9f, -1e9f, 1e9f}).size(), 3u);
    });
}

TEST_F(ItemBoxTreeTest, ItemsWithOneCentreMakeADeepChainThatStillWorks) {
    run([&](CpuContext& ctx) {
        constexpr u32 N = 1500;
        const u32 tree = build_tree(ctx, make_boxes(N, 12, Shape::same_centre));
        // Each step peels the first item off as child 0 and goes on in child 1.
        const u32 root = get(tree, item_box_tree::nodes);
        EXPECT_TRUE(get(root, item_box_node::flags) & item_box_node::child0_is_item);
        EXPECT_EQ(get(root, item_box_node::child1), 1u);
        check_shape(tree, N);
        // The smallest box spans 0.75 to 1.25 on each axis, so the query, which ends at 1, meets
        // all 1500 items and the walk has to reach the end of the chain.
        EXPECT_EQ(query(ctx, tree, Box{0, 1, 0, 1, 0, 1}).size(), N);
    });
}
}  // namespace

}  // namespace engine_item_box_tree_test
