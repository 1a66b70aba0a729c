// Kind 1152 on a real node graph: the graph nodes that a new route starts from and ends at are
// searched along the flat offset between the entity and the point (its height left out), both
// when the travel starts and when it is planned again.
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/entries.h"
#include "tests/logic/graph_nodes_fixture.h"

namespace logic_kind1152_graph_unit_test {
namespace {
using namespace nav_test;
using namespace graph_nodes_test;
constexpr u16 CLOSED_TO_16 = 0x0100u;  // node flag bit 8: closed to movement class 16
constexpr u32 CLASS_16 = 0x10000u;

class Kind1152Graph : public GraphNodeFixture {};

// The entity stands on node 0, which its mode may not use; of its two neighbours node 1 lies
// to the side, raised, and node 2 behind the point seen from above. The point (node 3) lies
// high above and a little behind: along the whole offset the search is pulled up toward node 1,
// along the flat offset back toward node 2. Node 4, closed as well, stands at a point that a new
// plan ends at, so the end node is searched too (pulled back toward the entity).
TEST_F(Kind1152Graph, RouteEndsAreSearchedAlongTheFlatOffset) {
    std::vector<Node> nodes = {
        {0, 0, 0, {{1}, {2}}, CLOSED_TO_16},
        {5, 10, 0, {{0}, {3}, {4}}},
        {-6, 0, 0, {{0}, {3}, {4}}},
        {-2, 40, 0, {{1}, {2}}},
        {2, 40, 0, {{1}, {2}, {5}, {6}}, CLOSED_TO_16},
        {-6, 40, 0, {{4}}},
        {2, 30, 0, {{4}}},
    };
    load(nodes);
    entry::nav_toward_pull.set(10.0f);
    set(AGENT, node_agent::mode, CLASS_16 | 3u);
    vec3_put(ENTITY_POS, Vec3{0, 0, 0});
    const u32 c = make(1152);
    ASSERT_NE(c, 0u);
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), node_pos(3));
    ASSERT_EQ(gcall<entry::kind1152_go_to>(ctx, c, frame.at(0)), 1u);
    const u32 q = c + route_node::query;
    EXPECT_EQ(gcall<entry::u16_array_at>(ctx, q, 0u), 2u);
    // Planned again from where the route stands, to node 4's point: the flat offset back toward
    // the entity leads on to node 5 beside it rather than down to node 6.
    vec3_put(frame.at(0), Vec3{2, 40, 0});
    gcall<entry::kind1152_repath>(ctx, c, frame.at(0));
    const i32 n = get(q, graph_query::route_length);
    ASSERT_GT(n, 0);
    EXPECT_EQ(gcall<entry::u16_array_at>(ctx, q, (u32)(n - 1)), 5u);
}

}  // namespace
}  // namespace logic_kind1152_graph_unit_test
