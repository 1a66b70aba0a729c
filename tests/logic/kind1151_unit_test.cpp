// Kind 1151, the roaming node: construction and destructors, the state change's guard, the
// random headings (three draws each, four with a timed walk), the steering request, the update's
// actions and the travel to a graph node through a real kind-1152 child.
#include <cmath>
#include "game/effects/render/entries.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/entries.h"
#include "tests/logic/graph_nodes_fixture.h"
#include "tests/support/image_table.h"

namespace logic_kind1151_unit_test {
namespace {
using namespace nav_test;
using namespace graph_nodes_test;
using U = kind1151_update_label;
using S = kind1151_set_state_label;
// The game data's tables as these tests assign them: 0 idle, 1 timed walk, 2 walk, 3 back to 1,
// 4 travel.
constexpr U UPDATE_TABLE[] = {U::at_089993CC, U::at_08999414, U::at_08999430, U::at_089993BC, U::at_089993E0};
constexpr S EXIT_TABLE[] = {S::at_089995E0, S::at_0899993C, S::at_0899993C, S::at_08999698, S::at_08999638};
constexpr S ENTER_TABLE[] = {S::at_089995E4, S::at_0899977C, S::at_089997E0, S::at_08999698, S::at_089996C0};
constexpr Field<u32, 32> STATE;
constexpr Field<float, 36> WALK_LEFT;
constexpr Field<float, 40> REDRAW_LEFT;
constexpr u32 HEADING = 44;
constexpr Field<u8, 56> WALKING;
constexpr Field<u8, 57> ON_COURSE;
constexpr float SCALE = 1.0f / 2147483648.0f, OFFSET = -1.0f, BASE = 2.0f;
constexpr float TURN_SCALE = 0.5f / 2147483648.0f, TURN_OFFSET = -0.5f, TURN_BASE = 4.0f;

class Kind1151 : public GraphNodeFixture {
protected:
    u32 node = 0;
    void SetUp() override {
        GraphNodeFixture::SetUp();
        for (u32 i = 0; i < 5; ++i) {
            image_table_put(entry::kind1151_update_table + 4 * i, {(u32)UPDATE_TABLE[i]});
            put_word(entry::kind1151_exit_table + 4 * i, (u32)EXIT_TABLE[i]);
            put_word(entry::kind1151_enter_table + 4 * i, (u32)ENTER_TABLE[i]);
        }
        entry::k1151_scale.set(SCALE);
        entry::k1151_offset.set(OFFSET);
        entry::k1151_base.set(BASE);
        entry::k1151_turn_scale.set(TURN_SCALE);
        entry::k1151_turn_offset.set(TURN_OFFSET);
        entry::k1151_turn_base.set(TURN_BASE);
        entry::k1151_walk_min.set(3.0f);
        entry::k1151_walk_max.set(5.0f);
        node = make(1151);
        ASSERT_NE(node, 0u);
    }
    void state(i32 s) { gcall<entry::kind1151_set_state>(ctx, node, (u32)s); }
    u32 update(float dt) { return gcall<entry::kind1151_update>(ctx, node, dt); }
    static u32 rng_a() { return get(entry::rng_main, game_rng::a); }
    // The heading and interval that three draws give with these constants.
    static void expect_heading(u32 node, RngCopy& r, float k, float c, float b) {
        const float x = 2.0f * (k * r.next()) + c, z = 2.0f * (k * r.next()) + c;
        const float len = std::sqrt(x * x + z * z);
        const Vec3 h = vec3_at(node + HEADING);
        EXPECT_FLOAT_EQ(h.x, x / len);
        EXPECT_EQ(h.y, 0.0f);
        EXPECT_FLOAT_EQ(h.z, z / len);
        EXPECT_FLOAT_EQ(get(node, REDRAW_LEFT), k * r.next() * b + b);
    }
};

TEST_F(Kind1151, ConstructionAndDestructors) {
    EXPECT_EQ(get(node, logic_node::vtable), u32{entry::kind1151_vtable});
    EXPECT_EQ(get(node, logic_node::kind), 1151);
    EXPECT_EQ(get(node, logic_node::receiver), AGENT);
    EXPECT_EQ(get(node, STATE), 0u);
    EXPECT_EQ(get(node, WALKING), 0u);
    EXPECT_EQ(get(node, ON_COURSE), 0u);
    gcall<entry::kind1151_dtor>(ctx, node);
    EXPECT_EQ(get(node, logic_node::vtable), u32{entry::node_base_vtable});
    const u32 heap_node = gcall<entry::cxx_operator_new>(ctx, 64u);
    gcall<entry::kind1151_ctor>(ctx, heap_node, AGENT);
    gcall<entry::kind1151_deleting_dtor>(ctx, heap_node);  // the storage goes back to the heap
}

TEST_F(Kind1151, NoStateChangeWithoutBrainOrOwner) {
    state(2);
    set(AGENT, node_agent::entity, 0u);
    state(4);
    EXPECT_EQ(get(node, STATE), 2u);
    EXPECT_EQ(get(node, WALKING), 1u);  // no exit action ran either
    set(AGENT, node_agent::entity, ENTITY);
    set(node, logic_node::receiver, 0u);
    state(4);
    EXPECT_EQ(get(node, STATE), 2u);
}

TEST_F(Kind1151, WalksDrawTheirHeadings) {
    // A plain walk: three draws.
    RngCopy r;
    set(node, ON_COURSE, u8{1});
    state(2);
    expect_heading(node, r, SCALE, OFFSET, BASE);
    EXPECT_EQ(rng_a(), r.a);
    EXPECT_EQ(get(node, WALKING), 1u);
    EXPECT_EQ(get(node, ON_COURSE), 0u);
    // A timed walk: its length first, then the heading.
    state(1);
    EXPECT_FLOAT_EQ(get(node, WALK_LEFT), 3.0f + SCALE * r.next() * 2.0f);
    expect_heading(node, r, SCALE, OFFSET, BASE);
    EXPECT_EQ(rng_a(), r.a);
    // Both components zero: the heading stays unnormalised.
    entry::k1151_scale.set(0.0f);
    entry::k1151_offset.set(0.0f);
    state(2);
    const Vec3 h = vec3_at(node + HEADING);
    EXPECT_EQ(h.x, 0.0f);
    EXPECT_EQ(h.z, 0.0f);
    EXPECT_EQ(get(node, REDRAW_LEFT), BASE);
}

TEST_F(Kind1151, SteeringAsksTheBrainOnlyWhileWalking) {
    set(node, ON_COURSE, u8{1});
    gcall<entry::kind1151_steer>(ctx, node, 0.25f);
    EXPECT_TRUE(g_steers.empty());
    EXPECT_EQ(get(node, ON_COURSE), 1u);
    state(2);
    g_steer_answer = 1;
    gcall<entry::kind1151_steer>(ctx, node, 0.25f);
    ASSERT_EQ(g_steers.size(), 1u);
    EXPECT_EQ(g_steers[0].dt, 0.25f);
    EXPECT_EQ(g_steers[0].direction.x, rdf(node + HEADING));
    EXPECT_EQ(get(node, ON_COURSE), 1u);
    g_steer_answer = 0;
    gcall<entry::kind1151_steer>(ctx, node, 0.25f);
    EXPECT_EQ(get(node, ON_COURSE), 0u);
}

TEST_F(Kind1151, UpdateActions) {
    // Ended: 1 and nothing else; a state without actions: 0.
    state(2);
    set(node, logic_node::flags, get(node, logic_node::flags) | logic_node::FLAG_DONE);
    EXPECT_EQ(update(0.5f), 1u);
    set(node, logic_node::flags, get(node, logic_node::flags) & ~logic_node::FLAG_ENDED);
    set(node, STATE, 5u);
    EXPECT_EQ(update(0.5f), 0u);
    // The walk: the re-draw interval runs only while the brain reports the owner on course, and
    // a re-draw takes the update's own constants.
    set(entry::rng_main, game_rng::a, RNG_SEED);
    set(entry::rng_main, game_rng::b, 0u);
    RngCopy r;
    state(2);
    for (int i = 0; i < 3; ++i) r.next();
    const float interval = get(node, REDRAW_LEFT);
    update(0.5f);
    EXPECT_EQ(get(node, REDRAW_LEFT), interval);
    set(node, ON_COURSE, u8{1});
    update(0.5f);
    EXPECT_EQ(get(node, REDRAW_LEFT), interval - 0.5f);
    update(interval);
    expect_heading(node, r, TURN_SCALE, TURN_OFFSET, TURN_BASE);
    // The timed walk runs out first: its state change clears the walk and starts the next one,
    // so the same update draws no further heading (four draws, not seven).
    state(1);
    for (int i = 0; i < 4; ++i) r.next();
    set(node, ON_COURSE, u8{1});
    set(node, REDRAW_LEFT, 0.1f);
    update(get(node, WALK_LEFT));
    EXPECT_EQ(get(node, STATE), 1u);
    for (int i = 0; i < 4; ++i) r.next();
    EXPECT_EQ(rng_a(), r.a);
    EXPECT_EQ(get(node, ON_COURSE), 0u);
    // State 3's update goes on to state 1.
    state(3);
    update(0.1f);
    EXPECT_EQ(get(node, STATE), 1u);
}

TEST_F(Kind1151, TravelsToAGraphNodeThroughAPathChild) {
    // From node 0 of the line, the first ring (30) is reached at node 3.
    state(4);
    EXPECT_EQ(get(node, STATE), 4u);
    const u32 child = get(node, logic_node::first_child);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(get(child, logic_node::kind), 1152);
    EXPECT_EQ(rdf(child + route_node::query + graph_query::end_point), 30.0f);
    update(0.1f);
    EXPECT_EQ(get(node, STATE), 4u);
    // The child's end: state 2, the child goes back (stopped) and the owner stops.
    set(AGENT, node_agent::speed, 3.0f);
    node_flags_set(child, logic_node::FLAG_DONE);
    update(0.1f);
    EXPECT_EQ(get(node, STATE), 2u);
    EXPECT_EQ(get(node, logic_node::first_child), 0u);
    EXPECT_EQ(get(AGENT, node_agent::speed), 0.0f);
    EXPECT_EQ(get(node, WALKING), 1u);
    // Release: a new travel's child goes back unstopped, the owner stops.
    state(4);
    ASSERT_NE(get(node, logic_node::first_child), 0u);
    set(AGENT, node_agent::speed, 3.0f);
    gcall<entry::kind1151_release>(ctx, node);
    EXPECT_EQ(get(node, logic_node::first_child), 0u);
    EXPECT_EQ(get(AGENT, node_agent::speed), 0.0f);
}

TEST_F(Kind1151, TravelRefused) {
    const struct {
        const char* name;
        u32 nodes, busy_id;
        u32 state;
    } cases[] = {
        {"busy owner", 8, 77, 3},
        {"no graph node under the owner", 0, OBJECT_ID_NONE, 3},
        {"no node at range", 2, OBJECT_ID_NONE, 2},  // the two nodes lie 5 apart, inside every ring
    };
    entry::nav_ring_radius_step.set(5.0f);  // rings of 30 down to 10
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Node> nodes = chain(c.nodes);
        if (c.nodes == 2) nodes[1].x = 5.0f;
        load(nodes);
        put_word(ENTITY + 156, c.busy_id);
        state(0);
        state(4);
        EXPECT_EQ(get(node, STATE), c.state);
        EXPECT_EQ(get(node, logic_node::first_child), 0u);
    }
}
}  // namespace
}  // namespace logic_kind1151_unit_test
