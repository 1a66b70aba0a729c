// Route queries over the node graph: the pooled block chosen by the route's length, the trivial
// routes, the closed ends, no route, exhausted pools, the default mode, the route objects and a
// moved target.
#include "tests/logic/navigation/nav_fixture.h"
#include "game/objects/objects.h"

namespace logic_navigation_graph_query_unit_test {
namespace {
using namespace nav_test;
namespace gq = graph_query;
constexpr u32 Q = 0x09B00000u;
constexpr u32 REQUESTER = 0x09B00100u;
constexpr u32 ROUTE_OBJ = 0x09B00200u;

class GraphQueryTest : public NavFixture {
protected:
    void SetUp() override {
        NavFixture::SetUp();
        gcall<entry::graph_query_init>(ctx, Q);
    }
    u32 update(Vec3 from, Vec3 to, u32 mode_ref = 0, u32 requester = 0, u32 route_id = 999) {
        put_vec(POINT_A, from);
        put_vec(POINT_B, to);
        return gcall<entry::graph_query_update>(ctx, Q, POINT_A, POINT_B, mode_ref, requester, route_id);
    }
    u32 at(i32 i) { return gcall<entry::u16_array_at>(ctx, Q, (u32)i); }
};

TEST_F(GraphQueryTest, InitLeavesAnEmptyQueryAtTheDefaultPoint) {
    for (u32 i = 0; i < 3; ++i) wrf(entry::vec3_zero + 4 * i, 1.5f + (float)i);
    guest_fill(Q, 0xAB, gq::size);
    gcall<entry::graph_query_init>(ctx, Q);
    for (const u32 p : {gq::start_point, gq::end_point}) {
        EXPECT_EQ(rdf(Q + p), 1.5f);
        EXPECT_EQ(rdf(Q + p + 8), 3.5f);
    }
    EXPECT_EQ(get(Q, gq::route_length), 0);
    EXPECT_EQ(get(Q, gq::leg_word), 0u);
    EXPECT_EQ(get(Q, gq::route), 0u);
    EXPECT_EQ(get(Q, gq::spare), 0u);
    EXPECT_EQ(get(Q, gq::start_node), 0xFFFFu);
    EXPECT_EQ(get(Q, gq::end_node), 0xFFFFu);
    EXPECT_EQ(get(Q, gq::route_leg), 0xFFFFu);
}

TEST_F(GraphQueryTest, TheRouteLengthPicksTheBlock) {
    load(chain(60));
    const struct {
        u32 last;
        u32 block;
    } cases[] = {{15, 32}, {16, 96}, {47, 96}, {48, 384}, {59, 384}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        ASSERT_EQ(update(node_pos(0), node_pos(c.last)), 1u);
        EXPECT_EQ(get(Q, gq::route_length), (i32)c.last + 1);
        EXPECT_EQ(pool_block_size(get(Q, gq::route)), c.block);
        EXPECT_EQ(get(Q, gq::start_node), 0u);
        EXPECT_EQ(get(Q, gq::end_node), c.last);
        for (u32 i = 0; i <= c.last; ++i) EXPECT_EQ(at((i32)i), i);
        EXPECT_EQ(at((i32)c.last + 1), 0u);
        EXPECT_EQ(at(-1), 0u);
        // Only the found route is kept; the search's goal is gone again.
        EXPECT_EQ(blocks_in_use(), 1);
        EXPECT_EQ(entry::graph_goal_index.get(), -1);
        EXPECT_EQ(rdf(entry::graph_goal_position), 0.0f);
    }
    gcall<entry::graph_query_release>(ctx, Q);
    EXPECT_EQ(blocks_in_use(), 0);
    EXPECT_EQ(get(Q, gq::route_length), 0);
    EXPECT_EQ(get(Q, gq::route), 0u);
}

TEST_F(GraphQueryTest, SettledWithoutASearch) {
    std::vector<Node> nodes = chain(4);
    nodes[3].links = {{2, 0x1}};  // its only link is blocked
    load(nodes);
    // Both points in one node: a one-node route read as the start node, no block.
    EXPECT_EQ(update(node_pos(1), node_pos(1) + Vec3{0.1f, 0, 0}), 1u);
    EXPECT_EQ(get(Q, gq::route_length), 1);
    EXPECT_EQ(get(Q, gq::route), 0u);
    EXPECT_EQ(at(0), 1u);
    EXPECT_EQ(at(1), 0u);
    // An end whose node has no open link: no route, but settled.
    EXPECT_EQ(update(node_pos(0), node_pos(3)), 1u);
    EXPECT_EQ(get(Q, gq::route_length), 0);
    EXPECT_EQ(get(Q, gq::route), 0u);
    EXPECT_EQ(blocks_in_use(), 0);
}

TEST_F(GraphQueryTest, NoRouteAndNoBlock) {
    std::vector<Node> nodes = chain(6);
    nodes[2].links = {{1}};  // 2 leads back only: 3.. cannot be reached
    nodes[3].links = {{4}};
    load(nodes);
    ASSERT_EQ(update(node_pos(0), node_pos(1)), 1u);
    ASSERT_EQ(blocks_in_use(), 1);
    // A failed update has given the old block back first.
    EXPECT_EQ(update(node_pos(0), node_pos(5)), 0u);
    EXPECT_LE(get(Q, gq::route_length), 0);
    EXPECT_EQ(get(Q, gq::route), 0u);
    EXPECT_EQ(blocks_in_use(), 0);
    // The pools empty: the length stands, no block, result 0, and the entries read 0.
    load(chain(6));
    pools(0, 4, 4);
    EXPECT_EQ(update(node_pos(0), node_pos(3)), 0u);
    EXPECT_EQ(get(Q, gq::route_length), 4);
    EXPECT_EQ(get(Q, gq::route), 0u);
    EXPECT_EQ(at(0), 0u);
}

TEST_F(GraphQueryTest, TheModeWordDecidesTheLinksAndDefaultsToThree) {
    std::vector<Node> nodes = chain(3);
    nodes[1].links = {{0}, {2, 0x4}};  // a link that asks for mode bit 1
    load(nodes);
    put_word(MODE, 1u);
    EXPECT_EQ(update(node_pos(0), node_pos(2), MODE), 0u);
    put_word(MODE, 2u);
    EXPECT_EQ(update(node_pos(0), node_pos(2), MODE), 1u);
    EXPECT_EQ(update(node_pos(0), node_pos(2), 0), 1u);
    EXPECT_EQ(get(Q, gq::route_length), 3);
}

TEST_F(GraphQueryTest, RequesterAndRouteObjects) {
    load(chain(5));
    put_word(REQUESTER + 128, 0x01010101u);
    ASSERT_EQ(update(node_pos(0), node_pos(2), 0, REQUESTER), 1u);
    EXPECT_EQ(rd32(REQUESTER + 128), 0x01010100u);
    // A route object with waypoints hands the work to the multi-leg planner.
    id_table_init(ctx, entry::route_object_table, 3);
    put_word(ROUTE_OBJ + 4, 42u);
    put_word(ROUTE_OBJ + 8, 0u);
    id_table_insert(ctx, entry::route_object_table, ROUTE_OBJ, Flavour::game);
    // The planner searches leg by leg and appends each leg whole: the joins come twice.
    vec3_put(ROUTE_OBJ + 116, node_pos(2));
    vec3_put(ROUTE_OBJ + 128, node_pos(3));
    wr16(ROUTE_OBJ + 180, 2);
    EXPECT_EQ(update(node_pos(0), node_pos(4), 0, 0, 42), 1u);
    EXPECT_EQ(get(Q, gq::route_length), 7);
    EXPECT_EQ(at(2), 2u);
    EXPECT_EQ(at(3), 2u);
    EXPECT_EQ(at(6), 4u);
    // Without waypoints, or with another id, the plain search runs.
    wr16(ROUTE_OBJ + 180, 0);
    EXPECT_EQ(update(node_pos(0), node_pos(4), 0, 0, 42), 1u);
    EXPECT_EQ(get(Q, gq::route_length), 5);
    wr16(ROUTE_OBJ + 180, 2);
    EXPECT_EQ(update(node_pos(0), node_pos(3), 0, 0, 43), 1u);
    EXPECT_EQ(get(Q, gq::route_length), 4);
}

TEST_F(GraphQueryTest, AMovedTargetIsPlannedAgain) {
    load(chain(8));
    ASSERT_EQ(update(node_pos(1), node_pos(6)), 1u);
    EXPECT_EQ(at(get(Q, gq::route_length) - 1), 6u);
    ASSERT_EQ(update(node_pos(1), node_pos(3)), 1u);
    EXPECT_EQ(get(Q, gq::route_length), 3);
    EXPECT_EQ(at(2), 3u);
    EXPECT_EQ(rdf(Q + gq::end_point), 30.0f);
    EXPECT_EQ(blocks_in_use(), 1);
}
}  // namespace
}  // namespace logic_navigation_graph_query_unit_test
