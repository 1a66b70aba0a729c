// The kind-C node searches and agent routines: the nearest node a mode may use (plain and
// pulled toward a direction) with their search limits, the at-range rings, the goal callbacks on
// nodes the graph does not have, the steering toward a direction and the movement request.
#include "tests/logic/navigation/nav_fixture.h"
#include "game/flow/session/entries.h"
#include "game/logic/navigation/entries.h"

namespace logic_navigation_nav_search_unit_test {
namespace {
using namespace nav_test;
constexpr u32 NODE = 0x09B00000u;  // a logic node whose agent is the fixture's
constexpr u32 OUT = 0x09B00100u;
constexpr u32 TARGET_REC = 0x09B00200u;
constexpr u32 TARGET_OBJ = 0x09B00300u;
constexpr u16 CLOSED_TO_16 = 0x0100u;  // node flag bit 8: closed to movement class 16
constexpr u32 CLASS_16 = 0x10000u;
constexpr float RING_INVALID = 2.5e8f;

class NavSearch : public NavFixture {
protected:
    void SetUp() override {
        NavFixture::SetUp();
        // The image's constants of the search, stood in for: no rule can find them, so a real run stops at
        // the first read.
        entry::nav_toward_pull.set(100.0f);
        entry::nav_ring_radius_start.set(30.0f);
        entry::nav_ring_radius_step.set(10.0f);
        entry::nav_direction_cosine.set(0.9f);
        entry::nav_ring_invalid_distance.set(RING_INVALID);
        entry::steer_aligned_dot.set(1.0f);
        set(NODE, logic_node::receiver, AGENT);
    }
    u32 nearest(Vec3 p, u32 mode) {
        put_vec(POINT_A, p);
        return gcall<entry::nav_nearest_usable_node>(ctx, POINT_A, mode);
    }
    u32 toward(Vec3 p, Vec3 d, u32 mode) {
        put_vec(POINT_A, p);
        put_vec(POINT_B, d);
        return gcall<entry::nav_nearest_usable_node_toward>(ctx, POINT_A, POINT_B, mode);
    }
};

// A chain whose nodes below `open_from` are closed to class 16.
std::vector<Node> closed_chain(u32 n, u32 open_from) {
    std::vector<Node> nodes = chain(n);
    for (u32 i = 0; i < open_from && i < n; ++i) nodes[i].flags = CLOSED_TO_16;
    return nodes;
}

TEST_F(NavSearch, NearestUsableNodeAndTheSearchLimits) {
    // A usable node is returned at once; the shared search state is not touched.
    load(closed_chain(12, 0));
    entry::graph_goal_index.set(77);
    EXPECT_EQ(nearest(node_pos(4), CLASS_16), 4u);
    EXPECT_EQ(entry::graph_goal_index.get(), 77);
    entry::graph_goal_index.set(-1);
    // A mode without class bits may use a closed node.
    load(closed_chain(12, 12));
    EXPECT_EQ(nearest(node_pos(4), 3u), 4u);
    // Searched: the first usable node away from the start, on a route shorter than the limit
    // (8 entries, 9 for the directed search).
    const struct {
        u32 open_from;
        u32 plain, directed;
    } cases[] = {{3, 3, 3}, {6, 6, 6}, {7, NO_NODE, 7}, {8, NO_NODE, NO_NODE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open_from);
        load(closed_chain(12, c.open_from));
        EXPECT_EQ(nearest(node_pos(0), CLASS_16 | 3u), c.plain);
        EXPECT_EQ(toward(node_pos(0), Vec3{1, 0, 0}, CLASS_16 | 3u), c.directed);
        EXPECT_EQ(entry::graph_goal_index.get(), -1);
        EXPECT_EQ(entry::graph_search_mode.get(), 0u);
    }
    // No node at all.
    load({});
    EXPECT_EQ(nearest(Vec3{0, 0, 0}, 3u), NO_NODE);
}

TEST_F(NavSearch, TheDirectedSearchTakesTheSideOfTheDirection) {
    // 0 - 1 - 2(closed) - 3 - 4: both neighbours of 2 are usable.
    std::vector<Node> nodes = chain(5);
    nodes[2].flags = CLOSED_TO_16;
    load(nodes);
    EXPECT_EQ(toward(node_pos(2), Vec3{5, 0, 0}, CLASS_16), 3u);
    EXPECT_EQ(toward(node_pos(2), Vec3{-5, 0, 0}, CLASS_16), 1u);
}

TEST_F(NavSearch, AtRangeShrinksItsRingOverFiveAttempts) {
    // Rings of 30, 25, 20, 15 and 10 around node 0 of a chain with nodes 10 apart.
    entry::nav_ring_radius_step.set(5.0f);
    entry::session_game_type.set(1);  // a game type that looks for no reference object
    const struct {
        u32 nodes;
        i32 found;  // -1: none
        u32 attempts;
    } cases[] = {{8, 3, 1}, {3, 2, 3}, {2, 1, 5}, {1, -1, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodes);
        load(chain(c.nodes));
        put_vec(OUT, Vec3{-1, -1, -1});
        const u32 r = gcall<entry::nav_find_node_at_range>(ctx, NODE, 0u, OUT);
        EXPECT_EQ(r, c.found >= 0 ? 1u : 0u);
        EXPECT_EQ(rdf(OUT), c.found >= 0 ? 10.0f * (float)c.found : -1.0f);
        // The radius of the last attempt tells how many ran.
        EXPECT_EQ((30.0f - get(entry::nav_ring_goal, nav_ring_goal::radius)) / 5.0f + 1.0f, (float)c.attempts);
        EXPECT_EQ(entry::graph_search_mode.get(), 0u);
    }
    // A start node the graph does not have.
    EXPECT_EQ(gcall<entry::nav_find_node_at_range>(ctx, NODE, 5u, OUT), 0u);
}

TEST_F(NavSearch, RingAndDirectionTests) {
    load(chain(4));
    const u32 g = entry::nav_ring_goal;
    put_vec(g + nav_ring_goal::centre, Vec3{0, 0, 0});
    set(g, nav_ring_goal::radius, 20.0f);
    EXPECT_EQ(gcall<entry::nav_ring_goal_test>(ctx, 1u), 0u);
    EXPECT_EQ(gcall<entry::nav_ring_goal_test>(ctx, 2u), 1u);  // exactly on the ring
    EXPECT_EQ(gcall_f<entry::nav_ring_heuristic>(ctx, 1u), 10.0f);
    EXPECT_EQ(gcall_f<entry::nav_ring_heuristic>(ctx, 9u), RING_INVALID);
    EXPECT_EQ(gcall_f<entry::graph_heuristic_to_target>(ctx, 9u), INVALID_COST);
    EXPECT_EQ(gcall<entry::graph_goal_flags_allowed>(ctx, 9u), 0u);
    // Directional: inside the ring a node counts only after three tested nodes, beyond the
    // minimum distance and in the reference direction; an accepted one starts the count again.
    set(g, nav_ring_goal::radius, 100.0f);
    set(g, nav_ring_goal::min_distance_sq, 50.0f);
    put_vec(g + nav_ring_goal::direction, Vec3{1, 0, 0});
    set(g, nav_ring_goal::tests, 0u);
    EXPECT_EQ(gcall<entry::nav_direction_goal_test>(ctx, 1u), 0u);
    EXPECT_EQ(gcall<entry::nav_direction_goal_test>(ctx, 1u), 0u);
    EXPECT_EQ(gcall<entry::nav_direction_goal_test>(ctx, 1u), 0u);
    EXPECT_EQ(gcall<entry::nav_direction_goal_test>(ctx, 0u), 0u);  // too near: the count stays
    EXPECT_EQ(get(g, nav_ring_goal::tests), 4u);
    EXPECT_EQ(gcall<entry::nav_direction_goal_test>(ctx, 1u), 1u);
    EXPECT_EQ(get(g, nav_ring_goal::tests), 0u);
    put_vec(g + nav_ring_goal::direction, Vec3{0, 0, 1});
    set(g, nav_ring_goal::tests, 5u);
    EXPECT_EQ(gcall<entry::nav_direction_goal_test>(ctx, 1u), 0u);
}

TEST_F(NavSearch, ModeClassSelection) {
    const struct {
        u32 flags, mode, allowed;
    } cases[] = {{0x2000, 0x00200000, 0}, {0x2000, 0x00300000, 1}, {0x0100, 0x00010000, 0},
                 {0x0100, 0x00020000, 1}, {0xFFFF, 0x3, 1},        {0x3F00, 0x00400000, 1}};
    for (const auto& c : cases) EXPECT_EQ(gcall<entry::graph_flags_allowed>(ctx, c.flags, c.mode), c.allowed) << c.flags << " " << c.mode;
    set(AGENT, node_agent::mode, 0x00040003u);
    EXPECT_EQ(gcall<entry::agent_mode_class_bits>(ctx, AGENT), 1u);
    set(AGENT, node_agent::mode, 0x00080003u);
    EXPECT_EQ(gcall<entry::agent_mode_class_bits>(ctx, AGENT), 0u);
}

TEST_F(NavSearch, SteeringTowardADirection) {
    const struct {
        Vec3 facing, wanted;
        u8 steer;
        u32 faces;
    } cases[] = {
        {{0, 0, 1}, {0, 0, 5}, 2, 1},     // straight ahead
        {{0, 0, 1}, {3, 0, 0}, 4, 0},     // to the right side: miss 1
        {{0, 0, 1}, {-3, 0, 0}, 2, 0},    // to the left side
        {{0, 0.5f, 2}, {0, 9, 4}, 2, 0},  // the wanted direction keeps its vertical part
        {{0, 1, 0}, {0, 0, 1}, 2, 0},     // facing straight up: the flat facing stays zero
    };
    for (const auto& c : cases) {
        facing(c.facing);
        put_vec(POINT_A, c.wanted);
        set(ENTITY, nav_entity::steering, u8{0});
        EXPECT_EQ(gcall<entry::agent_steer_toward>(ctx, AGENT, POINT_A, 0.016f, 0.5f), c.faces);
        EXPECT_EQ(get(ENTITY, nav_entity::steering), c.steer);
    }
}

TEST_F(NavSearch, MovementRequestAndTarget) {
    const struct {
        Vec3 v;
        float speed;
        Vec3 dir;
    } vectors[] = {{{0, 0, 0}, 0.0f, {0, 0, 0}}, {{0, 3, 4}, 4.0f, {0, 0.6f, 0.8f}}, {{0, 0, 2}, 2.0f, {0, 0, 1}}};
    for (const auto& c : vectors) {
        put_vec(POINT_A, c.v);
        gcall<entry::entity_set_move_vector>(ctx, AGENT, POINT_A);
        EXPECT_EQ(get(AGENT, node_agent::speed), c.speed);
        const Vec3 d = vec3_at(AGENT + node_agent::move_dir);
        EXPECT_FLOAT_EQ(d.y, c.dir.y);
        EXPECT_FLOAT_EQ(d.z, c.dir.z);
    }
    put_vec(POINT_A, Vec3{2, 0, 0});
    const float speeds[][2] = {{-1.0f, 0.0f}, {9.0f, MAX_SPEED}, {1.5f, 1.5f}};
    for (const auto& sp : speeds) {
        gcall<entry::entity_set_move_dir_speed>(ctx, AGENT, POINT_A, sp[0]);
        EXPECT_EQ(get(AGENT, node_agent::speed), sp[1]);
        EXPECT_EQ(rdf(AGENT + node_agent::move_dir), 1.0f);
    }
    EXPECT_EQ(gcall<entry::target_ref_set>(ctx, TARGET_REC), 0u);
    set(TARGET_REC, target_record::target, TARGET_OBJ);
    put_word(TARGET_OBJ + 4, 999u);
    EXPECT_EQ(gcall<entry::target_ref_set>(ctx, TARGET_REC), 0u);
    put_word(TARGET_OBJ + 4, 1000123u);
    EXPECT_EQ(gcall<entry::target_ref_set>(ctx, TARGET_REC), 1u);
}
}  // namespace
}  // namespace logic_navigation_nav_search_unit_test
