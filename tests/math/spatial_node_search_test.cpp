// Which node a point belongs to: the node tree search and the scan against a brute-force
// search, the fall-back from the first box to the second box to the scan, the exact rules at a
// sphere's surface and between equal metrics, and a node tree that names nodes the graph lacks.
#include "tests/math/node_graph_fixture.h"

namespace math_spatial_node_search_test {

namespace {
using graph_test::Node;
constexpr u32 POINT = 0x09200000u;
constexpr u32 METRIC = 0x09200010u;
constexpr u32 NONE = 0xFFFFFFFFu;
constexpr u32 ANY = 0xFFFCu;

class SpatialSearchTest : public GraphFixture {
protected:
    static void put_point(float x, float y, float z) {
        wrf(POINT, x);
        wrf(POINT + 4, y);
        wrf(POINT + 8, z);
    }
    static u32 tree_search(CpuContext& ctx, u32 filter, u32 inside, u32 skip, u32 second = 0, u32 metric = 0) {
        return gcall<entry::graph_nearest_node_tree>(ctx, entry::node_graph_singleton, POINT, metric, filter, inside, skip, second);
    }
    static u32 scan(CpuContext& ctx, u32 filter, u32 inside, u32 skip, u32 metric = 0) {
        return gcall<entry::graph_nearest_node_scan>(ctx, entry::node_graph_singleton, POINT, metric, filter, inside, skip);
    }
    static u32 find(CpuContext& ctx, u32 allow_more, u32 filter = ANY, u32 inside = 0, u32 skip = 0) {
        return gcall<entry::spatial_find_node>(ctx, entry::node_graph_singleton, POINT, filter, inside, allow_more, skip);
    }
};

Node node_at(float x, float y, float z, u16 size, u16 group = 0, bool linked = true) {
    Node n;
    n.x = x;
    n.y = y;
    n.z = z;
    n.size = size;
    n.group = group;
    if (linked) n.links.push_back({0, 0, 1});
    return n;
}

float metric(const Node& n, const float p[3]) {
    const float dx = p[0] - n.x, dy = p[1] - n.y, dz = p[2] - n.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) - (float)n.size * graph_test::RADIUS_SCALE;
}

TEST_F(SpatialSearchTest, TreeSearchAndScanAgreeWithBruteForce) {
    // Query boxes wide enough that the tree offers every node.
    entry::nearest_box_614.set(500.0f);
    entry::nearest_box_618.set(1000.0f);
    entry::nearest_box_608.set(2000.0f);
    run([&](CpuContext& ctx) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> pos(-100.0f, 100.0f);
        std::vector<Node> nodes;
        for (u32 i = 0; i < 80; ++i)
            nodes.push_back(node_at(pos(rng), pos(rng), pos(rng), (u16)(1 + rng() % 30), (u16)(rng() % 2), rng() % 5 != 0));
        load_graph(ctx, nodes);
        for (u32 q = 0; q < 60; ++q) {
            const float p[3] = {pos(rng), pos(rng), pos(rng)};
            put_point(p[0], p[1], p[2]);
            const u32 filter = std::array<u32, 3>{ANY, 0, 1}[q % 3], inside = (q / 3) % 2, skip = (q / 6) % 2;
            float best_tree = graph_test::BIG, best_scan = graph_test::BIG;
            u32 want_tree = NONE, want_scan = NONE;
            for (u32 i = 0; i < nodes.size(); ++i) {
                if (skip && nodes[i].links.empty()) continue;
                if (filter != ANY && nodes[i].group != filter) continue;
                const float m = metric(nodes[i], p);
                if (!(inside && m > 0) && m < best_tree) best_tree = m, want_tree = i;
                if (!(m > best_scan) && (!inside || m < 0)) best_scan = m, want_scan = i;
            }
            SCOPED_TRACE(testing::Message() << "query " << q);
            wrf(METRIC, graph_test::BIG);
            EXPECT_EQ(tree_search(ctx, filter, inside, skip, 0, METRIC), want_tree);
            if (want_tree != NONE) {
                EXPECT_EQ(rdf(METRIC), best_tree);
            }
            wrf(METRIC, graph_test::BIG);
            EXPECT_EQ(scan(ctx, filter, inside, skip, METRIC), want_scan);
            EXPECT_EQ(entry::nearest_graph.get(), 0u) << "no query left running";
        }
    });
}

TEST_F(SpatialSearchTest, FirstBoxThenSecondBoxThenScan) {
    run([&](CpuContext& ctx) {
        // Node 0 near the origin, node 1 off on its own, node 2 without links.
        load_graph(ctx, {node_at(0, 0, 0, 2), node_at(400, 0, 0, 2), node_at(100, 0, 0, 2, 0, false)});
        struct Case {
            const char* what;
            float x;
            u32 allow_more, want;
        };
        const Case cases[] = {
            {"inside the first box", 3, 1, 0},
            {"only the second box reaches node 0", 20, 1, 0},
            {"without the retry", 20, 0, 0xFFFF},
            {"scan past both boxes, skipping the linkless node", 260, 1, 1},
            {"nothing in reach without the retry", 260, 0, 0xFFFF},
        };
        for (const Case& c : cases) {
            put_point(c.x, 0, 0);
            EXPECT_EQ(find(ctx, c.allow_more), c.want) << c.what;
        }
        // The linkless node counts in the boxes unless asked otherwise.
        put_point(101, 0, 0);
        EXPECT_EQ(find(ctx, 0), 2u);
        EXPECT_EQ(find(ctx, 0, ANY, 0, 1), 0xFFFFu);

        // Without a tree only the scan can answer.
        const u32 g = entry::node_graph_singleton;
        const u32 tree = get(g, node_graph::tree);
        set(g, node_graph::tree, 0u);
        put_point(3, 0, 0);
        EXPECT_EQ(find(ctx, 0), 0xFFFFu);
        EXPECT_EQ(find(ctx, 1), 0u);
        set(g, node_graph::tree, tree);
    });
}

TEST_F(SpatialSearchTest, SurfacesTiesAndMetricLimits) {
    run([&](CpuContext& ctx) {
        // Two nodes of radius 2 at x = ±10 (node 1 left, node 0 right).
        load_graph(ctx, {node_at(10, 0, 0, 4), node_at(-10, 0, 0, 4)});
        put_point(0, 0, 0);
        EXPECT_EQ(scan(ctx, ANY, 0, 0), 1u) << "the later of two equal metrics";
        // A limit below every node's metric: nothing found, the limit left as it was.
        wrf(METRIC, 5.0f);
        EXPECT_EQ(scan(ctx, ANY, 0, 0, METRIC), NONE);
        EXPECT_EQ(rdf(METRIC), 5.0f);
        EXPECT_EQ(tree_search(ctx, ANY, 0, 0, 1, METRIC), NONE);
        EXPECT_EQ(rdf(METRIC), 5.0f);

        // On the surface of node 0 the metric is 0: inside for the tree, not for the scan.
        put_point(8, 0, 0);
        EXPECT_EQ(tree_search(ctx, ANY, 1, 0), 0u);
        EXPECT_EQ(scan(ctx, ANY, 1, 0), NONE);

        struct Case {
            float x;
            i32 node;
            u32 want;
        };
        const Case cases[] = {{9, 0, 1}, {8, 0, 0}, {9, -1, 0}, {9, 2, 0}, {-9, 1, 1}, {-9, 0, 0}};
        for (const Case& c : cases) {
            put_point(c.x, 0, 0);
            EXPECT_EQ(gcall<entry::graph_node_contains_point>(ctx, entry::node_graph_singleton, POINT, (u32)c.node), c.want)
                << c.x << " in " << c.node;
        }
        for (const auto& [x, want] : {std::pair<float, u32>{11, 1}, {-8.5f, 1}, {8, 0}, {0, 0}}) {
            put_point(x, 0, 0);
            EXPECT_EQ(gcall<entry::spatial_point_in_node>(ctx, entry::node_graph_singleton, POINT), want) << x;
        }
    });
}

TEST_F(SpatialSearchTest, TreeItemsPastTheNodeCountAreIgnored) {
    run([&](CpuContext& ctx) {
        std::vector<Node> nodes;
        for (u32 i = 0; i < 8; ++i) nodes.push_back(node_at((float)(3 * i), 0, 0, 2));
        const u32 g = load_graph(ctx, nodes);
        set(g, node_graph::node_count, u16{4});  // the tree still knows eight
        put_point(12, 0, 0);                      // on node 4, near node 3
        EXPECT_EQ(tree_search(ctx, ANY, 0, 0), 3u);
        EXPECT_EQ(tree_search(ctx, ANY, 1, 0), NONE);
    });
}
}  // namespace

}  // namespace math_spatial_node_search_test
