// The shared goal of the at-range search: its estimate and two goal tests on the edge cases, the
// reference-object search that biases the goal, and the whole search on a small graph, where the
// real graph search calls the three callbacks over five shrinking rings.
#include "game/objects/entries.h"
#include "tests/logic/navigation/nav_fixture.h"
#include "tests/support/image_table.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_navigation_ring_goal_unit_test {
namespace {
using namespace nav_test;
constexpr u32 NODE = 0x09B00000u;     // a logic node whose agent is the fixture's
constexpr u32 OUT = 0x09B00100u;
constexpr u32 RECORDS_AT = 0x09B10000u;  // the named-object records, 0x100 apart
constexpr u32 OBJECTS_AT = 0x09B20000u;  // the objects they name, 0x100 apart
constexpr u32 OBJ_VT = 0x09B30040u;
constexpr u32 FN_OBJ_POS = 0x09B30100u;
constexpr u32 OWNER_ID = 500;
constexpr u32 OBJ_POS_AT = 32;
constexpr float RING_INVALID = 2.5e8f;
constexpr u32 G = entry::nav_ring_goal;


class RingGoal : public NavFixture {
protected:
    void SetUp() override {
        NavFixture::SetUp();
        entry::nav_ring_invalid_distance.set(RING_INVALID);
        entry::nav_direction_cosine.set(0.9f);
        entry::nav_reference_max_sq.set(1.0e6f);
        entry::nav_reference_min_factor.set(0.25f);
        entry::session_game_type.set(0);
        set(NODE, logic_node::receiver, AGENT);
        put_word(ENTITY_VT - 16, 0u);
        put_word(ENTITY + 4, OWNER_ID);
        // The team words, read through the image's team mask (here letting all four bits through);
        // a team change asks the network layer to send the object again.
        image_table_put(entry::team_mask.addr, {0xFu});
        gcall<entry::object_team_set>(ctx, ENTITY, 3u);
        put_word(OBJ_VT - 16, 0u);
        put_word(OBJ_VT - 12, 0u);
        put_word(OBJ_VT + 0x14, FN_OBJ_POS);
        register_double(FN_OBJ_POS, [](CpuContext& c, u32) { c.v0() = c.a0() + OBJ_POS_AT; });
        id_table_init(ctx, entry::type800b_objects_by_id, 3);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
    }

    // Object k of the named table: its id, flag word and position.
    u32 object(u32 k, u32 id, Vec3 p, u32 flags = 0x20u) {
        const u32 v = OBJECTS_AT + 0x100 * k;
        guest_fill(v, 0, 0x100);
        put_word(v, OBJ_VT);
        put_word(v + 4, id);
        put_word(v + 176, flags);
        vec3_put(v + OBJ_POS_AT, p);
        id_table_insert(ctx, entry::objective_table, v, Flavour::id_vbase);
        return v;
    }
    // Record k of the owner table: whose it is, its team, the object it names and its kind.
    void record(u32 k, u32 names, u32 owner = OWNER_ID, u32 team = 2u, u32 kind = 1014) {
        const u32 q = RECORDS_AT + 0x100 * k;
        guest_fill(q, 0, 0x100);
        put_word(q + 4, 7000 + k);
        gcall<entry::object_team_set>(ctx, q, team);
        put_word(q + 64, owner);
        put_word(q + 88, names);
        put_word(q + 104, kind);
        id_table_insert(ctx, entry::type800b_objects_by_id, q, Flavour::game);
    }
    u32 bias() { return gcall<entry::nav_reference_object_find>(ctx, NODE); }
    void goal(Vec3 centre, float radius, u32 tests = 0) {
        put_vec(G + nav_ring_goal::centre, centre);
        set(G, nav_ring_goal::radius, radius);
        set(G, nav_ring_goal::tests, tests);
    }
};

void expect_vec(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// A chain of nodes 10 apart on x; the goal around node 0 with a ring of 20.
TEST_F(RingGoal, CallbacksOnTheRingAndOnInvalidNodes) {
    load(chain(6));
    goal(Vec3{0, 0, 0}, 20.0f);
    set(G, nav_ring_goal::min_distance_sq, 250.0f);
    put_vec(G + nav_ring_goal::direction, Vec3{1, 0, 0});
    // Exactly on the ring: reached in both tests, and no distance from it.
    EXPECT_EQ(gcall<entry::nav_ring_goal_test>(ctx, 2u), 1u);
    EXPECT_EQ(gcall<entry::nav_direction_goal_test>(ctx, 2u), 1u);
    EXPECT_EQ(gcall_f<entry::nav_ring_heuristic>(ctx, 2u), 0.0f);
    EXPECT_EQ(gcall_f<entry::nav_ring_heuristic>(ctx, 5u), 30.0f);
    // An index equal to the count, or a graph without its node array: the invalid answers, and
    // the directional test's counter does not move.
    set(G, nav_ring_goal::tests, 2u);
    EXPECT_EQ(gcall_f<entry::nav_ring_heuristic>(ctx, 6u), RING_INVALID);
    EXPECT_EQ(gcall<entry::nav_ring_goal_test>(ctx, 6u), 0u);
    EXPECT_EQ(gcall<entry::nav_direction_goal_test>(ctx, 6u), 0u);
    set(entry::node_graph_singleton, node_graph::nodes, 0u);
    EXPECT_EQ(gcall_f<entry::nav_ring_heuristic>(ctx, 1u), RING_INVALID);
    EXPECT_EQ(gcall<entry::nav_direction_goal_test>(ctx, 1u), 0u);
    EXPECT_EQ(get(G, nav_ring_goal::tests), 2u);
}

TEST_F(RingGoal, TheDirectionalTestCountsItsTries) {
    // All inside the ring: 0 the centre, 1 below the minimum distance, 2 beyond it along the
    // direction, 3 beyond it against the direction.
    std::vector<Node> nodes = chain(4);
    nodes[1].x = 10.0f;
    nodes[2].x = 18.0f;
    nodes[3].x = -18.0f;
    load(nodes);
    goal(Vec3{0, 0, 0}, 50.0f);
    set(G, nav_ring_goal::min_distance_sq, 250.0f);
    put_vec(G + nav_ring_goal::direction, Vec3{1, 0, 0});
    const struct {
        u32 node, tests_before, reached, tests_after;
    } cases[] = {
        {2, 0, 0, 1},  // the first three tries refuse whatever the direction
        {2, 2, 0, 3},
        {1, 3, 0, 4},  // the fourth: below the minimum distance, the counter goes on
        {1, 7, 0, 8},
        {2, 3, 1, 0},  // the fourth at the minimum distance and in the cone: taken
        {3, 3, 0, 0},  // outside the cone: refused, the counter starts again all the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node * 100 + c.tests_before);
        set(G, nav_ring_goal::tests, c.tests_before);
        EXPECT_EQ(gcall<entry::nav_direction_goal_test>(ctx, c.node), c.reached);
        EXPECT_EQ(get(G, nav_ring_goal::tests), c.tests_after);
        EXPECT_EQ(gcall<entry::nav_ring_goal_test>(ctx, c.node), 0u);
    }
}

TEST_F(RingGoal, ReferenceObjectSearch) {
    goal(Vec3{0, 0, 0}, 30.0f);
    const Vec3 untouched{7, 7, 7};
    auto reset = [&] {
        put_vec(G + nav_ring_goal::direction, untouched);
        set(G, nav_ring_goal::min_distance_sq, -1.0f);
    };
    object(0, 31, Vec3{0, 0, 40});  // nearest
    object(1, 32, Vec3{0, 0, -60});
    object(2, 33, Vec3{3, 0, 4}, 0u);          // not flagged
    object(3, OWNER_ID, Vec3{1, 0, 0});        // the owner's own word
    record(0, 32);
    record(1, 31);
    record(2, 31);                             // the same object again
    record(3, 33);
    record(4, 34);                             // names nothing in the table
    record(5, 999);
    record(6, OWNER_ID);
    record(7, 32, OWNER_ID + 1);               // another owner's
    record(8, 32, OWNER_ID, 4u);               // no shared team bit
    record(9, 32, OWNER_ID, 2u, 1015);         // another kind
    reset();
    EXPECT_EQ(bias(), 1u);
    expect_vec(vec3_at(G + nav_ring_goal::direction), Vec3{0, 0, 1});
    EXPECT_EQ(get(G, nav_ring_goal::min_distance_sq), 0.25f * 1600.0f);
    EXPECT_EQ(get(entry::type800b_objects_by_id, idtab::walks), 0u);
    // Beyond the distance bound there is nothing to aim at.
    entry::nav_reference_max_sq.set(1600.0f);
    reset();
    EXPECT_EQ(bias(), 0u);
    expect_vec(vec3_at(G + nav_ring_goal::direction), untouched);
    entry::nav_reference_max_sq.set(1.0e6f);
    // An object on the centre: the zero direction and no minimum distance.
    object(4, 35, Vec3{0, 0, 0});
    record(10, 35);
    reset();
    EXPECT_EQ(bias(), 1u);
    expect_vec(vec3_at(G + nav_ring_goal::direction), Vec3{0, 0, 0});
    EXPECT_EQ(get(G, nav_ring_goal::min_distance_sq), 0.0f);
    // Another game type or a side without bit 1: no walk, nothing written.
    const struct {
        i32 game_type;
        u32 side;
    } refused[] = {{1, 3u}, {4, 3u}, {0, 1u}, {0, 4u}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.game_type * 10 + (i32)r.side);
        entry::session_game_type.set(r.game_type);
        gcall<entry::object_team_set>(ctx, ENTITY, r.side);
        reset();
        EXPECT_EQ(bias(), 0u);
        expect_vec(vec3_at(G + nav_ring_goal::direction), untouched);
        EXPECT_EQ(get(G, nav_ring_goal::min_distance_sq), -1.0f);
    }
    // No entity, or no agent.
    entry::session_game_type.set(0);
    gcall<entry::object_team_set>(ctx, ENTITY, 3u);
    set(AGENT, node_agent::entity, 0u);
    EXPECT_EQ(bias(), 0u);
    set(NODE, logic_node::receiver, 0u);
    EXPECT_EQ(bias(), 0u);
}

TEST_F(RingGoal, TheWalkGivesItsCounterBack) {
    // A walk that is itself inside an outer walk leaves the counter as it found it and purges
    // nothing; the outermost one purges the nodes marked meanwhile.
    goal(Vec3{0, 0, 0}, 30.0f);
    object(0, 31, Vec3{0, 0, 40});
    record(0, 31);
    set(entry::type800b_objects_by_id, idtab::walks, 2u);
    EXPECT_EQ(bias(), 1u);
    EXPECT_EQ(get(entry::type800b_objects_by_id, idtab::walks), 2u);
    set(entry::type800b_objects_by_id, idtab::walks, 0u);
    EXPECT_EQ(bias(), 1u);
    EXPECT_EQ(get(entry::type800b_objects_by_id, idtab::walks), 0u);
}

// The whole at-range search on a line of nine nodes 10 apart, started from its first node: the
// graph search runs the estimate and one of the goal tests over rings of 100, 90, 80, 70, 60.
TEST_F(RingGoal, AtRangeSearchWithTheRingCallbacks) {
    // The rings' start and step, the image's constants stood in for: no rule can find them.
    entry::nav_ring_radius_start.set(100.0f);
    entry::nav_ring_radius_step.set(10.0f);
    load(chain(9));
    // No reference object: the plain ring test; the farthest node lies 80 away, so the third
    // ring is the first one reached, at that node.
    put_vec(OUT, Vec3{-1, -1, -1});
    EXPECT_EQ(gcall<entry::nav_find_node_at_range>(ctx, NODE, 0u, OUT), 1u);
    EXPECT_EQ(get(G, nav_ring_goal::radius), 80.0f);
    EXPECT_EQ(rdf(OUT), 80.0f);
    // A reference object further along: on the first ring already, the directional test takes
    // the first node past the minimum distance (a quarter of 100 squared) once its counter has
    // passed three, and starts the counter again.
    object(0, 31, Vec3{100, 0, 0});
    record(0, 31);
    set(G, nav_ring_goal::tests, 0u);
    put_vec(OUT, Vec3{-1, -1, -1});
    EXPECT_EQ(gcall<entry::nav_find_node_at_range>(ctx, NODE, 0u, OUT), 1u);
    expect_vec(vec3_at(G + nav_ring_goal::direction), Vec3{1, 0, 0});
    EXPECT_EQ(get(G, nav_ring_goal::min_distance_sq), 2500.0f);
    EXPECT_EQ(get(G, nav_ring_goal::radius), 100.0f);
    EXPECT_EQ(rdf(OUT), 50.0f);
    EXPECT_EQ(get(G, nav_ring_goal::tests), 0u);
    // A start node the graph does not have: nothing is searched.
    EXPECT_EQ(gcall<entry::nav_find_node_at_range>(ctx, NODE, 9u, OUT), 0u);
}
}  // namespace
}  // namespace logic_navigation_ring_goal_unit_test
