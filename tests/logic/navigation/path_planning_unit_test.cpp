// The graph searches' link filter and closed-node test, routes planned leg by leg through a
// waypoint set, the straight-walk smoothing of a route and its length.
#include <algorithm>
#include <random>
#include "game/logic/pool/entries.h"
#include "tests/logic/navigation/nav_fixture.h"

namespace logic_navigation_path_planning_unit_test {
namespace {
using namespace nav_test;
namespace gq = graph_query;
constexpr u32 Q = 0x09B10000u;
constexpr u32 SET = 0x09B10100u;  // a waypoint set, id SET_ID
constexpr u32 SET_ID = 77;
constexpr u32 OUT = 0x09B10300u;

class PathPlanning : public NavFixture {
protected:
    void SetUp() override {
        NavFixture::SetUp();
        gcall<entry::graph_query_init>(ctx, Q);
        // Geometric factors: a node's size is its radius, and the ray solution is the plain one.
        entry::node_contain_scale.set(1.0f);
        entry::node_exit_scale.set(1.0f);
        entry::node_next_scale.set(1.0f);
        entry::threat_first_countdown_range.set(1.0f);
        entry::threat_first_countdown_scale.set(1.0f);
        entry::path_walk_min_step.set(0.5f);
        entry::path_smooth_margin.set(0.0f);
    }

    // The waypoint set with these points (the count written as given).
    void waypoints(std::vector<Vec3> points, u32 count) {
        id_table_init(ctx, entry::route_object_table, 3);
        guest_fill(SET, 0, 0x100);
        put_word(SET + 4, SET_ID);
        for (u32 k = 0; k < points.size(); ++k) vec3_put(SET + 116 + 12 * k, points[k]);
        wr16(SET + 180, (u16)count);
        id_table_insert(ctx, entry::route_object_table, SET, Flavour::game);
    }
    u32 plan(u32 from, u32 to, u32 mode = 3, u32 id = SET_ID) {
        set(Q, gq::start_node, (u16)from);
        set(Q, gq::end_node, (u16)to);
        return gcall<entry::route_plan_path>(ctx, Q, id, mode);
    }
    std::vector<u32> route() const {
        std::vector<u32> r;
        for (i32 i = 0; i < get(Q, gq::route_length); ++i) r.push_back(rd16(get(Q, gq::route) + 2 * (u32)i));
        return r;
    }
    // A route of these entries in a block of the pools.
    void given_route(std::vector<u16> entries, u32 block_entries = 192) {
        gcall<entry::owned_buffer_release>(ctx, Q);
        const u32 block = gcall<entry::block_pool_alloc>(ctx, block_entries, OUT);
        ASSERT_NE(block, 0u);
        for (u32 i = 0; i < entries.size(); ++i) wr16(block + 2 * i, entries[i]);
        set(Q, gq::route, block);
        set(Q, gq::route_length, (i32)entries.size());
    }
    u32 walk(u32 a, u32 b, float margin = 0.0f) {
        return gcall<entry::path_walk_straight>(ctx, a, NODES + a * graph_node::size, b, NODES + b * graph_node::size, margin);
    }
};

// n nodes 10 apart on x with radius 8: neighbours overlap.
std::vector<Node> wide_chain(u32 n, u16 size = 8) {
    std::vector<Node> nodes = chain(n);
    for (Node& nd : nodes) nd.size = size;
    return nodes;
}

TEST_F(PathPlanning, TheLinkFilterAndTheAllClosedTest) {
    const struct {
        u32 flags, mask, refused;
    } cases[] = {
        {0x0001, 0xFFFFFFFFu, 1}, {0x0004, 0x1, 1},        {0x0004, 0x2, 0},        {0x0002, 0x1, 0},
        {0x0002, 0x2, 1},         {0x0000, 0x0, 0},        {0x0102, 0x00010001, 1}, {0x0102, 0x00030001, 1},
        {0x0200, 0x00030001, 0},  {0x2000, 0x00300000, 0}, {0x2000, 0x00200000, 1}, {0x10006, 0x2, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gcall<entry::graph_link_blocked>(ctx, c.flags, c.mask), c.refused) << std::hex << c.flags << " " << c.mask;

    std::vector<Node> nodes = chain(4);
    nodes[0].links = {};                // no links: closed all round
    nodes[1].links = {{0, 1}, {2, 3}};  // both closed
    nodes[2].links = {{1, 1}, {3, 2}};  // the second open
    load(nodes);
    const u32 expect[] = {1, 1, 0, 0};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(gcall<entry::graph_node_links_all_closed>(ctx, i), expect[i]) << i;
    EXPECT_EQ(gcall<entry::graph_node_links_all_closed>(ctx, 4u), 0u);  // not in the graph
}

TEST_F(PathPlanning, ALegPerWaypointJoinedInOneBlock) {
    load(chain(12));
    const struct {
        u32 count;
        std::vector<u32> legs;  // the nodes each leg ends at
    } cases[] = {
        {0, {9}},
        {2, {3, 6, 9}},
        {9, {3, 6, 1, 5, 9}},  // the set has room for four points: five legs
    };
    for (const auto& c : cases) {
        waypoints({node_pos(3), node_pos(6), node_pos(1), node_pos(5)}, c.count);
        gcall<entry::owned_buffer_release>(ctx, Q);
        ASSERT_EQ(plan(0, 9), 1u) << c.count;
        std::vector<u32> want;
        u32 from = 0;
        for (const u32 to : c.legs) {
            // Each leg as the search wrote it: both its end nodes included.
            for (i32 n = (i32)from;; n += to > from ? 1 : -1) {
                want.push_back((u32)n);
                if ((u32)n == to) break;
            }
            from = to;
        }
        EXPECT_EQ(route(), want) << c.count;
        EXPECT_EQ(pool_block_size(get(Q, gq::route)), 384u);
        EXPECT_EQ(get(Q, gq::route_leg), c.count == 0 ? gq::NONE : (u16)c.legs[c.legs.size() - 2]);
        EXPECT_EQ(entry::graph_goal_index.get(), GRAPH_GOAL_NONE);
    }
    EXPECT_EQ(blocks_in_use(), 1);
}

TEST_F(PathPlanning, PlansThatStopEarlyOrDoNotStart) {
    // No set with that id: 1, and the query keeps what the caller put there.
    load(chain(6));
    waypoints({node_pos(2)}, 1);
    set(Q, gq::route_length, 5);
    set(Q, gq::route_leg, u16{4});
    EXPECT_EQ(plan(0, 5, 3, SET_ID + 1), 1u);
    EXPECT_EQ(get(Q, gq::route_length), 5);
    EXPECT_EQ(get(Q, gq::route), 0u);
    EXPECT_EQ(get(Q, gq::route_leg), 4u);
    // A first leg without a path takes no block.
    std::vector<Node> split = chain(6);
    split[2].links = {{1}};
    split[3].links = {{4}};
    load(split);
    waypoints({node_pos(4)}, 1);
    set(Q, gq::route_length, 0);
    EXPECT_EQ(plan(0, 5), 0u);
    EXPECT_EQ(get(Q, gq::route), 0u);
    EXPECT_EQ(blocks_in_use(), 0);
    // A later leg without a path: the first leg stays in the query.
    waypoints({node_pos(1)}, 1);
    EXPECT_EQ(plan(0, 5), 0u);
    EXPECT_EQ(route(), (std::vector<u32>{0, 1}));
    gcall<entry::owned_buffer_release>(ctx, Q);
    // The mode reaches the link filter: a link of class 2 needs mode bit 1.
    std::vector<Node> classed = chain(4);
    classed[1].links = {{0}, {2, 0x4}};
    load(classed);
    waypoints({node_pos(1)}, 1);
    EXPECT_EQ(plan(0, 3, 1), 0u);
    gcall<entry::owned_buffer_release>(ctx, Q);
    EXPECT_EQ(plan(0, 3, 2), 1u);
    EXPECT_EQ(route(), (std::vector<u32>{0, 1, 1, 2, 3}));
    gcall<entry::owned_buffer_release>(ctx, Q);
    // No large block left: the plan fails after its first search.
    pools(4, 4, 0);
    EXPECT_EQ(plan(0, 3, 2), 0u);
    EXPECT_EQ(get(Q, gq::route), 0u);
}

TEST_F(PathPlanning, TheJoinedRouteFillsTheBlockExactly) {
    load(chain(200));
    for (const u32 end : {190u, 191u}) {
        waypoints({node_pos(99)}, 1);
        gcall<entry::owned_buffer_release>(ctx, Q);
        // 100 entries, then 92 (or 93)
        EXPECT_EQ(plan(0, end), end == 190u ? 1u : 0u) << end;
        EXPECT_EQ(get(Q, gq::route_length), end == 190u ? 192 : 100) << end;
    }
}

TEST_F(PathPlanning, RoutesOverRandomGraphsAgreeWithReachability) {
    std::mt19937 rng(160);
    for (u32 round = 0; round < 40; ++round) {
        const u32 n = 12;
        std::vector<Node> nodes;
        for (u32 i = 0; i < n; ++i) nodes.push_back(Node{(float)(i % 4) * 10.0f, 0.0f, (float)(i / 4) * 10.0f, {}});
        std::vector<std::vector<u32>> adj(n);
        for (u32 e = 0; e < 14; ++e) {
            const u32 a = rng() % n, b = rng() % n;
            if (a == b) continue;
            nodes[a].links.push_back({(u16)b});
            nodes[b].links.push_back({(u16)a});
            adj[a].push_back(b);
            adj[b].push_back(a);
        }
        load(nodes);
        const u32 s = rng() % n, w = (s + 1 + rng() % (n - 1)) % n, t = (w + 1 + rng() % (n - 1)) % n;
        // Breadth-first reachability as the reference.
        const auto reaches = [&](u32 from, u32 to) {
            std::vector<bool> seen(n);
            std::vector<u32> todo{from};
            seen[from] = true;
            for (u32 k = 0; k < todo.size(); ++k)
                for (const u32 m : adj[todo[k]])
                    if (!seen[m]) seen[m] = true, todo.push_back(m);
            return (bool)seen[to];
        };
        waypoints({node_pos(w)}, 1);
        gcall<entry::owned_buffer_release>(ctx, Q);
        const u32 result = plan(s, t);
        // The waypoint's node as the planner looked it up (a node without links is passed over).
        const u32 via = get(Q, gq::route_leg);
        if (!adj[w].empty()) { EXPECT_EQ(via, w) << round; }
        const bool want = reaches(s, via) && reaches(via, t);
        ASSERT_EQ(result, want ? 1u : 0u) << round;
        if (!want) continue;
        const std::vector<u32> r = route();
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(r.front(), s);
        EXPECT_EQ(r.back(), t);
        for (u32 k = 0; k + 1 < r.size(); ++k) {
            const bool linked = r[k] == r[k + 1] || std::count(adj[r[k]].begin(), adj[r[k]].end(), r[k + 1]) != 0;
            EXPECT_TRUE(linked) << round << " " << k;
        }
    }
}

TEST_F(PathPlanning, TheExitDistanceAndTheContainment) {
    load(std::vector<Node>{{10.0f, 0.0f, 0.0f, {}, 0, 8}});
    // Expected values from Python's math on the same formula.
    const struct {
        Vec3 p, d;
        float margin;
        bool hit;
        float t;
    } cases[] = {
        {{8, 0, 0}, {1, 0, 0}, 0.0f, true, 10.0f},        {{0, 0, 0}, {1, 0, 0}, 0.0f, true, 18.0f},
        {{10, 3, 0}, {0, 1, 0}, 1.0f, true, 4.0f},        {{10, 0, 0}, {0.6f, 0.8f, 0}, 2.0f, true, 6.0f},
        {{4, 0, 0}, {-1, 0, 0}, 0.0f, true, 2.0f},        {{30, 0, 0}, {0, 1, 0}, 0.0f, false, 0.0f},
        {{18, 0, 0}, {0, 1, 0}, 0.0f, true, 0.0f},        {{8, 1, 0}, {0.6f, 0.8f, 0}, 0.5f, true, 7.570076708f},
    };
    for (const auto& c : cases) {
        put_vec(POINT_A, c.p);
        put_vec(POINT_B, c.d);
        wrf(OUT, -1.0f);
        EXPECT_EQ(gcall<entry::node_exit_distance>(ctx, OUT, POINT_A, POINT_B, 0u, c.margin), c.hit ? 1u : 0u) << c.p.x;
        EXPECT_FLOAT_EQ(rdf(OUT), c.hit ? c.t : -1.0f) << c.p.x << " " << c.p.y;
    }
    EXPECT_EQ(gcall<entry::node_exit_distance>(ctx, OUT, POINT_A, POINT_B, 1u, 0.0f), 0u);
    // Containment: at most the radius less the margin.
    put_vec(POINT_A, Vec3{18, 0, 0});
    EXPECT_EQ(gcall<entry::node_contains_point>(ctx, POINT_A, 0u, 0.0f), 1u);
    EXPECT_EQ(gcall<entry::node_contains_point>(ctx, POINT_A, 0u, 0.5f), 0u);
    EXPECT_EQ(gcall<entry::node_contains_point>(ctx, POINT_A, 1u, 0.0f), 0u);
}

TEST_F(PathPlanning, StraightWalks) {
    std::vector<Node> nodes = wide_chain(6);
    nodes[5] = Node{20.0f, 0.0f, 0.0f, {}, 0, 8};  // a node at node 2's place
    load(nodes);
    EXPECT_EQ(walk(0, 4), 1u);
    EXPECT_EQ(walk(4, 0), 1u);
    EXPECT_EQ(walk(0, 4, 7.0f), 0u);  // the margin leaves no overlap: the next node is not found
    EXPECT_EQ(walk(2, 5), 0u);        // no direction: no walk
    EXPECT_EQ(walk(2, 2), 0u);
    // The next-node search passes over the node it came from.
    put_vec(POINT_A, Vec3{5, 0, 0});
    wr16(OUT, 0xAAAA);
    EXPECT_EQ(gcall<entry::node_next_containing>(ctx, OUT, 1u, 0u, POINT_A, 0.0f), 0u);
    EXPECT_EQ(rd16(OUT), 0xAAAAu);
    EXPECT_EQ(gcall<entry::node_next_containing>(ctx, OUT, 1u, 2u, POINT_A, 0.0f), 1u);
    EXPECT_EQ(rd16(OUT), 0u);
    EXPECT_EQ(gcall<entry::node_next_containing>(ctx, OUT, 9u, 2u, POINT_A, 0.0f), 0u);
}

TEST_F(PathPlanning, SmoothingDropsWhatAStraightWalkPasses) {
    std::vector<Node> nodes = wide_chain(6);
    nodes[3].links.push_back({5, 1});  // node 3 has a closed link: no walk crosses it
    load(nodes);
    const struct {
        std::vector<u16> in;
        u32 result;
        std::vector<u32> out;
    } cases[] = {
        {{0, 1, 2, 3, 4}, 1, {0, 3, 4}},  // 0 sees 2 and 3, not 4
        {{0, 1}, 1, {0, 1}},
        {{0}, 0, {0}},
        {{0, 1, 2}, 1, {0, 2}},
        {{3, 4, 5}, 1, {3, 4, 5}},  // a walk from node 3 fails at once
        {{0, 1, 9}, 1, {0, 1, 9}},  // an entry the graph lacks: no walk
    };
    for (const auto& c : cases) {
        given_route(c.in);
        EXPECT_EQ(gcall<entry::path_smooth>(ctx, Q), c.result) << c.in.size();
        EXPECT_EQ(route(), c.out) << c.in.size();
    }
    // Apart nodes: nothing is dropped.
    load(wide_chain(5, 4));
    given_route({0, 1, 2, 3, 4});
    EXPECT_EQ(gcall<entry::path_smooth>(ctx, Q), 1u);
    EXPECT_EQ(route(), (std::vector<u32>{0, 1, 2, 3, 4}));
    // No block.
    gcall<entry::owned_buffer_release>(ctx, Q);
    set(Q, gq::route_length, 5);
    EXPECT_EQ(gcall<entry::path_smooth>(ctx, Q), 0u);
    // A count beyond what its block holds is cut to the block's 16 entries.
    load(wide_chain(20));
    std::vector<u16> long_route;
    for (u16 i = 0; i < 16; ++i) long_route.push_back(i);
    given_route(long_route, 16);
    ASSERT_EQ(pool_block_size(get(Q, gq::route)), 32u);
    set(Q, gq::route_length, 300);
    EXPECT_EQ(gcall<entry::path_smooth>(ctx, Q), 1u);
    EXPECT_EQ(route(), (std::vector<u32>{0, 15}));
}

TEST_F(PathPlanning, TheLengthSumsTheSegmentsBetweenNodesTheGraphHas) {
    std::vector<Node> nodes = chain(4);
    nodes[3] = Node{10.0f, 0.0f, 5.0f, {}};
    load(nodes);
    const struct {
        std::vector<u16> route;
        float length;
    } cases[] = {
        {{0, 1, 2}, 20.0f}, {{0}, 0.0f}, {{1, 3}, 5.0f}, {{0, 9, 2, 3}, 11.1803398875f},
    };
    for (const auto& c : cases) {
        given_route(c.route);
        EXPECT_FLOAT_EQ(gcall_f<entry::path_length>(ctx, Q), c.length) << c.route.size();
    }
    // A one-node route kept without a block.
    gcall<entry::owned_buffer_release>(ctx, Q);
    set(Q, gq::route_length, 1);
    EXPECT_EQ(gcall_f<entry::path_length>(ctx, Q), 0.0f);
}

TEST_F(PathPlanning, TheFileColoursAreScaledAtStart) {
    entry::path_colour_scale.set(0.5f);
    gcall<entry::path_smoothing_colours>(ctx, 1u, 0xFFFEu);
    EXPECT_EQ(rdf(entry::path_colour_a), 0.0f);
    gcall<entry::path_smoothing_colours_ctor>(ctx);
    EXPECT_EQ(rdf(entry::path_colour_a), 40.0f);
    EXPECT_EQ(rdf(entry::path_colour_b + 4), 23.5f);
    EXPECT_EQ(rdf(entry::path_colour_c + 12), 127.5f);
}
}  // namespace
}  // namespace logic_navigation_path_planning_unit_test
