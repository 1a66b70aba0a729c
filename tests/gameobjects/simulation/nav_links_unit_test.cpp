// The navigation links a simulation object blocks: blocking and letting go (shared links keep
// their blocker count), the refresh rule, the collection over a small graph (a body on the link
// from node 0 to node 1), its change answer, and the unblocking before references are replaced.
#include <vector>

#include "game/engine/item_box_tree.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "game/gameobjects/model/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_simulation_nav_links_unit_test {
namespace {

constexpr u32 S = 0x09A70000u;
constexpr u32 OBJ_A = S, OBJ_B = S + 0x100;  // 80-byte parts; their game objects are not read here
constexpr u32 NODES = S + 0x400, LINKS = S + 0x600, TREE = S + 0x800;
constexpr u32 HANDLE = S + 0x1000, BODY = S + 0x1100, SHAPE = S + 0x1800;

class NavLinksTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        entry::ray_margin.set(0.0f);
        entry::box_candidate_start.set(-1.0f);
        entry::box_numerator.set(1.0f);
        entry::nav_block_margin_factor.set(1.0f);
        entry::nav_block_direction_scale.set(1.0f);
        entry::nav_block_sample_step.set(1.0f);
        entry::nav_block_height_limit.set(0.5f);  // one sample, at the node's height
        graph();
        body();
        for (const u32 o : {OBJ_A, OBJ_B}) guest_fill(o, 0, simo::size);
    }
    // Nodes 0 (0,0,0), 1 (10,0,0), 2 (0,0,10); links 0→1, 0→2, 1→2, 1→0, 2→0. The graph's box
    // tree holds node 0 alone, so a query meeting its box offers node 0.
    void graph() {
        const float pos[3][3] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}};
        const std::vector<std::vector<u16>> targets = {{1, 2}, {2, 0}, {0}};
        u32 link = LINKS;
        for (u32 i = 0; i < 3; ++i) {
            const u32 n = NODES + graph_node::size * i;
            guest_fill(n, 0, graph_node::size);
            for (u32 k = 0; k < 3; ++k) put_float(n + 4 * k, pos[i][k]);
            set(n, graph_node::links, link);
            set(n, graph_node::link_count, static_cast<u8>(targets[i].size()));
            for (const u16 t : targets[i]) {
                guest_fill(link, 0, graph_link::size);
                set(link, graph_link::target, t);
                link += graph_link::size;
            }
        }
        const u32 g = entry::node_graph_singleton;
        set(g, node_graph::node_count, u16{3});
        set(g, node_graph::nodes, NODES);
        set(g, node_graph::tree, TREE);
        guest_fill(TREE, 0, item_box_tree::size);
        box6_write(TREE + item_box_tree::root_box, Box6{{-1, 1, -1, 1, -1, 1}});
    }
    // A body at the origin, unturned, whose shape box spans x 4..6 (it stands on the link 0→1)
    // and whose bounds reach node 0's box.
    void body() {
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, 0x200);
        set(HANDLE, simhandle::body, BODY);
        set(HANDLE, simhandle::shape_source, SHAPE);
        for (u32 r = 0; r < 3; ++r) put_float(BODY + simbody::rows + 16 * r + 4 * r, 1.0f);
        box6_write(BODY + simbody::bounds, Box6{{0.5f, 6, -1, 1, -1, 1}});
        guest_fill(SHAPE, 0, 0x40);
        box6_write(SHAPE + 4, Box6{{4, 6, -1, 1, -1, 1}});
    }
    u16 blockers(u32 node, u32 link) { return get(get(NODES + graph_node::size * node, graph_node::links) + graph_link::size * link, graph_link::block_count); }
    bool blocked(u32 node, u32 link) {
        return (get(get(NODES + graph_node::size * node, graph_node::links) + graph_link::size * link, graph_link::attributes) & graph_link::blocked) != 0;
    }
    // References in an array of the heap, as a collection leaves them.
    void give_refs(u32 obj, std::initializer_list<u32> refs) {
        const u32 at = gcall<entry::cxx_operator_new_array>(ctx, static_cast<u32>(4 * refs.size()));
        u32 n = 0;
        for (const u32 r : refs) put_word(at + 4 * n++, r);
        set(obj, simo::links, at);
        set(obj, simo::link_count, static_cast<u8>(n));
    }
    std::vector<u32> refs(u32 obj) {
        std::vector<u32> v;
        for (u32 i = 0; i < get(obj, simo::link_count); ++i) v.push_back(rd32(get(obj, simo::links) + 4 * i));
        return v;
    }
    u32 collect(u32 obj, u32 force) { return gcall<entry::sim_object_collect_blocked_links>(ctx, obj, HANDLE, force); }
};

constexpr u32 REF_0_0 = 0x00000000u, REF_1_1 = 0x00010001u;

TEST_F(NavLinksTest, BlockingCountsEachObjectOnce) {
    give_refs(OBJ_A, {REF_1_1});
    give_refs(OBJ_B, {REF_1_1});
    struct Step {
        u32 obj, on;
        u16 count;
        bool blocked;
    } steps[] = {{OBJ_A, 1, 1, true}, {OBJ_A, 1, 1, true}, {OBJ_B, 1, 2, true}, {OBJ_A, 0, 1, true}, {OBJ_A, 0, 1, true}, {OBJ_B, 0, 0, false}};
    for (const Step& s : steps) {
        gcall<entry::sim_object_set_link_block>(ctx, s.obj, s.on);
        EXPECT_EQ(blockers(1, 1), s.count);
        EXPECT_EQ(blocked(1, 1), s.blocked);
        EXPECT_EQ((get(s.obj, simo::state) & simo::LINKS_BLOCKED) != 0, s.on != 0);
    }
}

TEST_F(NavLinksTest, RefreshBlocksOnlyAnObstacleWithItsBodyOn) {
    struct Case {
        u32 flags, handle, force;
        bool body_off, want;
    } cases[] = {
        {simo::BLOCKS_LINKS, HANDLE, 0, false, true}, {simo::BLOCKS_LINKS, HANDLE, 1, false, false},
        {0, HANDLE, 0, false, false},                 {simo::BLOCKS_LINKS | simo::BODY_OFF, HANDLE, 0, false, false},
        {simo::BLOCKS_LINKS, 0, 0, false, false},     {simo::BLOCKS_LINKS, HANDLE, 0, true, false},
    };
    for (const Case& c : cases) {
        give_refs(OBJ_A, {REF_0_0});
        gcall<entry::sim_object_set_link_block>(ctx, OBJ_A, 1u);
        set(OBJ_A, simo::flags, c.flags);
        set(OBJ_A, simo::handle, c.handle);
        set(BODY, simbody::flags, c.body_off ? 1u << simbody::DISABLED : 0u);
        gcall<entry::sim_object_refresh_links>(ctx, OBJ_A, c.force);
        EXPECT_EQ(blocked(0, 0), c.want) << c.flags << " " << c.handle << " " << c.force << " " << c.body_off;
        gcall<entry::sim_object_set_link_block>(ctx, OBJ_A, 0u);
    }
}

TEST_F(NavLinksTest, CollectionFindsTheLinkAndItsWayBack) {
    gcall<entry::nav_block_workspace_alloc>(ctx, 255u);
    set(OBJ_A, simo::flags, simo::BLOCKS_LINKS);
    EXPECT_EQ(collect(OBJ_A, 0), 1u);
    EXPECT_EQ(refs(OBJ_A), (std::vector<u32>{REF_0_0, REF_1_1}));
    EXPECT_EQ(collect(OBJ_A, 0), 0u) << "collected already";
    EXPECT_EQ(collect(OBJ_A, 1), 0u) << "the same references in the same order";
    give_refs(OBJ_A, {REF_1_1, REF_0_0});
    EXPECT_EQ(collect(OBJ_A, 1), 1u) << "the same set in another order";
    // Node 1 a candidate too: each direction is recorded once, by the walk over its own node.
    // (The candidates start empty, as a collection begins them.)
    entry::nav_block_candidate_count.set(u16{0});
    gcall<entry::nav_block_collect_node>(ctx, 0u);
    gcall<entry::nav_block_collect_node>(ctx, 1u);
    gcall<entry::nav_block_test_links>(ctx, OBJ_A, HANDLE);
    EXPECT_EQ(entry::nav_block_result_count.get(), 2u);
    EXPECT_EQ(rd32(entry::nav_block_results.get()), REF_0_0);
    EXPECT_EQ(rd32(entry::nav_block_results.get() + 4), REF_1_1);
    // Not an obstacle any more: the references go, a change only when there were some.
    set(OBJ_A, simo::flags, 0u);
    EXPECT_EQ(collect(OBJ_A, 0), 1u);
    EXPECT_EQ(get(OBJ_A, simo::link_count), 0u);
    EXPECT_EQ(get(OBJ_A, simo::links), 0u);
    EXPECT_EQ(collect(OBJ_A, 0), 0u);
    // No sampling height: nothing is recorded.
    entry::nav_block_height_limit.set(0.0f);
    set(OBJ_A, simo::flags, simo::BLOCKS_LINKS);
    EXPECT_EQ(collect(OBJ_A, 1), 0u);
    EXPECT_EQ(get(OBJ_A, simo::link_count), 0u);
    // A step that never advances samples nothing either (instead of never ending).
    entry::nav_block_height_limit.set(0.5f);
    entry::nav_block_sample_step.set(0.0f);
    EXPECT_EQ(collect(OBJ_A, 1), 0u);
    gcall<entry::nav_block_workspace_free>(ctx);
    EXPECT_EQ(entry::nav_block_results.get(), 0u);
    EXPECT_EQ(collect(OBJ_A, 1), 0u) << "no workspace";
}

// A recollection while the references are blocked lets them go first, so after block, recollect
// and block again every link has one blocker, not two.
TEST_F(NavLinksTest, RecollectingBlockedReferencesLeavesOneBlockerEach) {
    gcall<entry::nav_block_workspace_alloc>(ctx, 255u);
    set(OBJ_A, simo::flags, simo::BLOCKS_LINKS);
    set(OBJ_A, simo::handle, HANDLE);
    for (int round = 0; round < 2; ++round) {
        collect(OBJ_A, 1);
        gcall<entry::sim_object_refresh_links>(ctx, OBJ_A, 0u);
        EXPECT_EQ(blockers(0, 0), 1u) << round;
        EXPECT_EQ(blockers(1, 1), 1u) << round;
    }
    set(OBJ_A, simo::flags, 0u);
    collect(OBJ_A, 0);
    EXPECT_EQ(blockers(0, 0), 0u);
    EXPECT_FALSE(blocked(1, 1));
    EXPECT_EQ(gcall<entry::sim_object_clear_links>(ctx, OBJ_A), 0u);
    gcall<entry::nav_block_workspace_free>(ctx);
}

}  // namespace
}  // namespace gameobjects_simulation_nav_links_unit_test
