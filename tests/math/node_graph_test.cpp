// The level's node graph record: start-up with its vector table, the search arrays made after
// loading, the reset at level end, counted link blocking, the pass-through tree query, and a
// stored node tree that does not fit the graph.
#include "tests/math/node_graph_fixture.h"

namespace math_node_graph_test {

namespace {
using graph_test::Node;
// Exercises the graph singleton through its life: constructed, loaded with a small chain of nodes,
// searched or blocked, then reset. load_graph() from the fixture lays out nodes, links and a tree
// in guest memory and prepares the search arrays, and the tests then read the record directly.
// Tree queries answer through a guest callback at REPORT, which is routed to report() and collects
// node indices in g_reported. That vector is shared by the tests, so SetUp() empties it.
constexpr u32 REPORT = 0x09100100u;
std::vector<u32> g_reported;
// The node index arrives in the first argument. Answering 1 does not end the query: the tree test
// gets two nodes from one call.
void report(CpuContext& ctx, u32) {
    g_reported.push_back(ctx.a0());
    ctx.v0() = 1;
}

class NodeGraphTest : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        register_double(REPORT, report);
        g_reported.clear();
    }
};

// Nodes stand 10 apart on x, and each links to the next with length 10; the last has no link. With
// the default size of 2 and the radius scale of 0.5, node 1 spans x from 9 to 11.
std::vector<Node> line_of_nodes(u32 n) {
    std::vector<Node> nodes;
    for (u32 i = 0; i < n; ++i) {
        Node nd;
        nd.x = (float)(10 * i);
        nd.y = nd.z = 0;
        if (i + 1 < n) nd.links.push_back({(u16)(i + 1), 0, 10});
        nodes.push_back(nd);
    }
    return nodes;
}

TEST_F(NodeGraphTest, StartUpLoadAndLevelReset) {
    // Pool words with distinct bit patterns, so each table word shows which one it copied.
    for (u32 k = 0; k < 258; ++k) wr32(entry::node_vector_pool + 4 * k, 0x3F000000u + k);
    run([&](CpuContext& ctx) {
        const u32 g = entry::node_graph_singleton;
        gcall<entry::node_graph_static_init_ctor>(ctx);
        EXPECT_EQ(get(g, node_graph::penalty_weight), graph_test::WEIGHT);
        // The vector is copied from vec3_zero, which the fixture fills with 0.25, 0.5 and 0.75 so
        // that the copy can be told from cleared memory.
        EXPECT_EQ(rdf(g + node_graph::vector80 + 8), 0.75f);
        // Table entries are three floats, 12 bytes apart; e picks the entry and c the component.
        auto word = [](u32 e, u32 c) { return rd32(entry::node_vector_table + 12 * e + 4 * c); };
        struct Case {
            u32 e, x, y, z;  // pool word + 0x3F000000, or 0 for 0.0
        };
        constexpr u32 W = 0x3F000000u;
        for (const Case c : {Case{0, 0, 0, W + 0}, Case{1, W + 1, 0, W + 2}, Case{36, W + 43, W + 73, W + 2},
                             Case{201, 0, 0, W + 221}, Case{250, W + 257, 0, W + 241}, Case{252, 0, W + 221, 0},
                             Case{253, 0, W + 0, 0}, Case{254, W + 0, 0, 0}})
            EXPECT_EQ((std::array<u32, 3>{word(c.e, 0), word(c.e, 1), word(c.e, 2)}), (std::array<u32, 3>{c.x, c.y, c.z})) << c.e;
        u32 zeros[3] = {};
        for (u32 e = 0; e < 255; ++e)
            for (u32 c = 0; c < 3; ++c) zeros[c] += word(e, c) == 0;
        // The number of zeros in x, y and z over all 255 entries catches a misplaced 0.0 in
        // entries that the cases above do not list.
        EXPECT_EQ((std::array<u32, 3>{zeros[0], zeros[1], zeros[2]}), (std::array<u32, 3>{4, 21, 3}));
        EXPECT_NE(rd32(entry::node_vector_table + 255 * 12), W + 255) << "nothing past the table";

        const u32 node = 0x09200000u;
        // Index 255 has no entry of its own and is answered with the last one, 254.
        for (const auto& [index, want] : {std::pair<u8, u32>{0, 0}, {254, 254}, {255, 254}}) {
            set(node, graph_node::vector_index, index);
            EXPECT_EQ(gcall<entry::graph_node_vector>(ctx, node), entry::node_vector_table + 12 * want) << (int)index;
        }

        load_graph(ctx, line_of_nodes(5));
        EXPECT_EQ(get(g, node_graph::loaded), 1u);
        // Search records are 16 bytes each, and the word at offset 8 holds the record's own node
        // index.
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(rd32(get(g, node_graph::search_records) + 16 * i + 8), i);
        EXPECT_NE(get(g, node_graph::search_states), 0u);
        EXPECT_NE(get(g, node_graph::open_list), 0u);
        EXPECT_NE(get(g, node_graph::tree), 0u);
        set(g, node_graph::byte92, u8{7});
        set(g, node_graph::word96, 0x1234u);
        set(g, node_graph::changed, u8{1});

        gcall<entry::node_graph_level_reset>(ctx);
        EXPECT_EQ(get(g, node_graph::node_count), 0u);
        // Goes through the words from offset 12 to 68. The penalty weight lies among them but
        // keeps its value, so it is skipped here and checked below.
        for (u32 off = 12; off <= 68; off += 4) {
            if (off != node_graph::penalty_weight.offset) {
                EXPECT_EQ(rd32(g + off), 0u) << off;
            }
        }
        EXPECT_EQ(get(g, node_graph::loaded) | get(g, node_graph::changed), 0u);
        EXPECT_EQ(get(g, node_graph::penalty_weight), graph_test::WEIGHT);
        // The 7 and 0x1234 stored before the reset must survive it, so the reset does not clear
        // the whole record.
        EXPECT_EQ(get(g, node_graph::byte92), 7u);
        EXPECT_EQ(get(g, node_graph::word96), 0x1234u);
        EXPECT_EQ(entry::node_graph_result_index.get(), -1);
        // Reset and module start leave different values here, 4.0 and 3.0, which shows which of
        // the two ran last.
        EXPECT_EQ(entry::node_graph_result_value.get(), 4.0f);
        gcall<entry::node_graph_module_init>(ctx);
        EXPECT_EQ(entry::node_graph_result_value.get(), 3.0f);

        // No nodes: the search arrays stay empty.
        gcall<entry::node_graph_prepare_search>(ctx, g);
        // The reset left the node count at 0, so preparing again must allocate nothing. Joining
        // the three addresses with OR gives 0 only if all are 0.
        EXPECT_EQ(get(g, node_graph::search_records) | get(g, node_graph::search_states) | get(g, node_graph::open_list), 0u);
        gcall<entry::node_graph_module_shutdown>(ctx);
        EXPECT_EQ(entry::context_id_count.get(), 0);
    });
}

TEST_F(NodeGraphTest, LinkBlocksAreCountedPerHolder) {
    run([&](CpuContext& ctx) {
        const u32 g = load_graph(ctx, line_of_nodes(3));
        // The word at offset 12 of a node is the address of its first link.
        const u32 link = rd32(graph_node_at(g, 1) + 12);  // node 1's only link
        // The node index is in the low 16 bits and the link index starts at bit 16.
        constexpr u32 PACKED = 1u;                        // node 1, link 0
        struct Step {
            u32 packed, add;
            u16 attributes, count;
            u8 changed;
        };
        // Data that already marks the link blocked keeps it so until the holders' count is 0.
        const Step steps[] = {{PACKED, 1, 1, 1, 1}, {PACKED, 1, 1, 2, 0}, {PACKED, 0, 1, 1, 0}, {PACKED, 0, 0, 0, 1},
                              {PACKED | 1u << 16, 1, 0, 0, 0},  // link index past the node's links
                              {3u, 1, 0, 0, 0},                 // node index N
                              {0xFFFFu, 0, 0, 0, 0}};
        // The steps build on each other. Two holders raise the count to 2, and the attribute bit
        // is cleared only when the second one lets go. The changed flag is raised only on the
        // steps 0 to 1 and 1 to 0. The last three name no existing link and must leave this one
        // alone.
        for (u32 i = 0; i < std::size(steps); ++i) {
            const Step& s = steps[i];
            set(g, node_graph::changed, u8{0});
            gcall<entry::graph_link_block_ref>(ctx, g, s.packed, s.add);
            EXPECT_EQ(get(link, graph_link::attributes), s.attributes) << i;
            EXPECT_EQ(get(link, graph_link::block_count), s.count) << i;
            EXPECT_EQ(get(g, node_graph::changed), s.changed) << i;
        }
        set(link, graph_link::attributes, u16{0x0011});  // blocked by the level data
        gcall<entry::graph_link_block_ref>(ctx, g, PACKED, 1u);
        EXPECT_EQ(get(link, graph_link::block_count), 1u);
        gcall<entry::graph_link_block_ref>(ctx, g, PACKED, 0u);
        // Releasing the last holder clears bit 0 even though the level data had set it; bit 4 is
        // kept.
        EXPECT_EQ(get(link, graph_link::attributes), 0x0010u);
    });
}

TEST_F(NodeGraphTest, TreeQueryPassesThroughAndAStoredTreeMustFitTheNodes) {
    run([&](CpuContext& ctx) {
        // Capturing starts before the graph is loaded, so the message about the dropped tree is
        // caught further down.
        log_capture_start();
        const u32 g = load_graph(ctx, line_of_nodes(4));
        entry::node_graph_result_index.set(17);
        const u32 box = 0x09200000u;
        // Low and high for x, y and z. The x range of -1 to 11 meets nodes 0 and 1, while node 2
        // begins at 19.
        const float q[6] = {-1, 11, -1, 1, -1, 1};
        for (u32 i = 0; i < 6; ++i) wrf(box + 4 * i, q[i]);
        // The return value is the stored result index, set to 17 above, and not a count of the
        // nodes found.
        EXPECT_EQ(gcall<entry::node_graph_query_tree>(ctx, g, box, REPORT), 17u);
        // Sorted because the order in which the tree reports its items is not part of the check.
        std::sort(g_reported.begin(), g_reported.end());
        EXPECT_EQ(g_reported, (std::vector<u32>{0, 1}));

        // A tree built over six items stands for two nodes that the graph does not have.
        const u32 tree = build_tree(ctx, std::vector<graph_test::Box>(6, graph_test::Box{0, 1, 0, 1, 0, 1}));
        gcall<entry::free_with_context1>(ctx, get(g, node_graph::tree));
        gcall<entry::cxx_operator_delete>(ctx, get(g, node_graph::tree));
        set(g, node_graph::tree, tree);
        // Preparing the search compares the tree with the node count; one that does not fit is
        // dropped, so a query cannot report an index past the nodes.
        gcall<entry::node_graph_prepare_search>(ctx, g);
        EXPECT_EQ(get(g, node_graph::tree), 0u);
        EXPECT_TRUE(log_contains("node graph: node tree does not fit 4 nodes, dropped"));
        g_reported.clear();
        // Without a tree the query still answers the stored index but does not call the callback.
        EXPECT_EQ(gcall<entry::node_graph_query_tree>(ctx, g, box, REPORT), 17u);
        EXPECT_TRUE(g_reported.empty());
    });
}
}  // namespace

}  // namespace math_node_graph_test
