// Stored item box trees: the check loaders run before using one, the walk's own guards on a
// damaged tree nobody checked, and reading a node from a stream.
#include "game/engine/item_box_tree.h"
#include "game/engine/entries.h"
#include "tests/engine/stream_fixture.h"

namespace engine_item_box_tree_unit_test {

namespace {
// SetUp writes 28 bytes of header here, the nodes word and six floats. The query box at +0x40 and
// the nodes at +0x100 lie clear of it.
constexpr u32 TREE = 0x09300000u;
constexpr u32 NODES = 0x09300100u;
constexpr u32 QUERY = 0x09300040u;
constexpr u32 REPORT = 0x09100100u;

std::vector<u32> g_reported;
// Answers 1 on each call, so a walk in these tests ends by running out of nodes or through its own
// guard, not because the callback asked.
void report(CpuContext& ctx, u32) {
    g_reported.push_back(ctx.a0());
    ctx.v0() = 1;
}

class StoredTreeTest : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        fatal_throw_install();
        register_double(REPORT, report);
        g_reported.clear();
        entry::bbox_child_step_scale.set(1.0f / 256.0f);
        wr32(TREE, NODES);
        // Odd positions are high ends: the root box runs from 0 to 10 on each axis. The query
        // below runs from -100 to 100 and encloses it, so the tests turn on the links and not on
        // the boxes.
        for (u32 i = 0; i < 6; ++i) wrf(TREE + 4 + 4 * i, i % 2 ? 10.0f : 0.0f);
        for (u32 i = 0; i < 6; ++i) wrf(QUERY + 4 * i, i % 2 ? 100.0f : -100.0f);
    }
    // Node m with two children; a child below 0x10000 is a node, 0x10000 + id an item.
    static void node(u32 m, u32 c0, u32 c1) {
        const u32 a = NODES + 12 * m;
        guest_fill(a, 0, 12);
        u8 flags = 0;
        // The stored child keeps the low 16 bits: ITEM + 5 becomes 5 with its flag bit set, while
        // a plain 5 stays node 5 with the bit clear.
        if (c0 >= 0x10000) flags |= item_box_node::child0_is_item;
        if (c1 >= 0x10000) flags |= item_box_node::child1_is_item;
        set(a, item_box_node::child0, (u16)c0);
        set(a, item_box_node::child1, (u16)c1);
        set(a, item_box_node::flags, flags);
    }
};
constexpr u32 ITEM = 0x10000;

TEST_F(StoredTreeTest, CheckRefusesTreesThatCouldMisleadAWalk) {
    struct Case {
        const char* what;
        std::vector<std::array<u32, 2>> nodes;
        u32 items;
        bool ok;
    };
    // Four items need nodes 0 to 2, with links that lead to higher indices. The five cases after
    // the sound one each change one link of it: 3 is past the last node, and item 4 is past ids 0
    // to 3.
    const std::vector<Case> cases = {
        {"sound", {{1, 2}, {ITEM + 0, ITEM + 1}, {ITEM + 2, ITEM + 3}}, 4, true},
        {"child above the node count", {{1, 3}, {ITEM + 0, ITEM + 1}, {ITEM + 2, ITEM + 3}}, 4, false},
        {"child pointing back", {{1, 2}, {0, ITEM + 1}, {ITEM + 2, ITEM + 3}}, 4, false},
        {"child pointing at itself", {{1, 2}, {1, ITEM + 1}, {ITEM + 2, ITEM + 3}}, 4, false},
        {"node reached twice", {{1, 2}, {2, ITEM + 1}, {ITEM + 2, ITEM + 3}}, 4, false},
        {"item beyond the count", {{1, 2}, {ITEM + 0, ITEM + 1}, {ITEM + 2, ITEM + 4}}, 4, false},
        {"one item with nodes", {{ITEM, ITEM}}, 1, false},
    };
    for (const Case& c : cases) {
        for (u32 m = 0; m < c.nodes.size(); ++m) node(m, c.nodes[m][0], c.nodes[m][1]);
        EXPECT_EQ(item_box_tree_valid(TREE, c.items), c.ok) << c.what;
    }
    // The count of 1 was refused in the last case and passes now: a one-item tree must have 0 as
    // its nodes word.
    wr32(TREE, 0);
    EXPECT_TRUE(item_box_tree_valid(TREE, 1)) << "one item, no nodes";
    EXPECT_TRUE(item_box_tree_valid(TREE, 0)) << "no items";
    // The three nodes for 4 items take 36 bytes, from this address up to 0x10000014.
    wr32(TREE, 0x0FFFFFF0u);
    EXPECT_FALSE(item_box_tree_valid(TREE, 4)) << "nodes past the end of guest memory";
}

TEST_F(StoredTreeTest, WalkOfAnUncheckedTreeSkipsBackLinksAndEndsOnBlowUp) {
    // Node 1 points back at node 0: that child is left out, the rest is reported.
    node(0, 1, ITEM + 5);
    node(1, 0, ITEM + 6);
    // Child 0 goes first: the walk enters node 1, drops its link to node 0 and reports item 6,
    // then returns for item 5 of node 0. Hence 6 comes before 5.
    call(bbox_tree_query, entry::bbox_tree_query.addr, {TREE, QUERY, REPORT});
    EXPECT_EQ(g_reported, (std::vector<u32>{6, 5}));

    // Both children of every node are the next node: a walk would take 2^40 steps.
    for (u32 m = 0; m < 40; ++m) node(m, m + 1, m + 1);
    // The links all lead forward and the chain ends in two items, so skipping back links does not
    // help here; the walk has to be ended by a limit on its steps.
    node(40, ITEM, ITEM + 1);
    EXPECT_THROW(
        {
            try {
                call(bbox_tree_query, entry::bbox_tree_query.addr, {TREE, QUERY, REPORT});
            } catch (const FatalError& e) {
                // The message is compared here and the error thrown on, because EXPECT_THROW has
                // to see it leave the block.
                EXPECT_STREQ(e.what(), "item box tree walk: guest data loop did not end");
                throw;
            }
        },
        FatalError);
}

TEST_F(StoredTreeTest, NodeReadTakesElevenBytesAndAPadWhenTheCountIsOdd) {
    using namespace stream_test;
    // Children are stored low byte first: 0x34, 0x12 reads as 0x1234. A node's 11 bytes are
    // followed by one pad byte, so the second node starts at offset 12; without the skip its first
    // byte would read 0xEE.
    const u8 data[] = {1, 2, 3, 4, 5, 6, 0x34, 0x12, 0x78, 0x56, 0xC0, 0xEE,  // node and its pad
                       7, 8, 9, 10, 11, 12, 0x02, 0x00, 0x03, 0x00, 0x41, 0xEE};
    put_bytes(BUF, data, sizeof data);
    make_memstream(STREAM, BUF, sizeof data, true);
    call(bbox_node_read, entry::bbox_node_read.addr, {NODES, STREAM});
    call(bbox_node_read, entry::bbox_node_read.addr, {NODES + 12, STREAM});
    EXPECT_EQ(bytes_at(NODES, 6), (std::vector<u8>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(get(NODES, item_box_node::child0), 0x1234u);
    EXPECT_EQ(get(NODES, item_box_node::child1), 0x5678u);
    EXPECT_EQ(get(NODES, item_box_node::flags), 0xC0u);
    EXPECT_EQ(bytes_at(NODES + 12, 6), (std::vector<u8>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(get(NODES + 12, item_box_node::child1), 3u);
    EXPECT_EQ(get(NODES + 12, item_box_node::flags), 0x41u);
    // Both nodes with their pads make 24 bytes, so the pad after the last node is consumed too.
    EXPECT_EQ(get(STREAM, memstream::position), (u32)sizeof data);
}
}  // namespace

}  // namespace engine_item_box_tree_unit_test
