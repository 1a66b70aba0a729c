// Kind 1152, the path-travel node: the target point's walk and look-ahead along a route, the
// progress watch, the aim and the final approach, the state changes and a failed plan.
#include <cmath>
#include <vector>
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/route_node.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace logic_kind1152_unit_test {
namespace {
namespace k = route_node;

constexpr u32 AREA = 0x09A00000u;
constexpr u32 NODE = AREA;                 // the node (140 bytes)
constexpr u32 BRAIN = AREA + 0x100;        // its navigation brain
constexpr u32 BRAIN_VT = AREA + 0x200;
constexpr u32 ENTITY = AREA + 0x300;       // the brain's entity, its own virtual base
constexpr u32 ENTITY_VT = AREA + 0x380;
constexpr u32 POS = AREA + 0x400;          // the entity's position
constexpr u32 ROUTE = AREA + 0x500;        // route entries (u16)
constexpr u32 NODES = AREA + 0x600;        // graph node records
constexpr u32 POS_FN = AREA + 0x1000, STEER_FN = AREA + 0x1010;
constexpr u32 Q = NODE + k::query;

u32 g_steer_answer = 0;
std::vector<float> g_steer_dts;

// The game data's action tables as the class's states use them.
using U = kind1152_update_label;
using S = kind1152_set_state_label;
constexpr U UPDATE_TABLE[] = {U::at_0899A204, U::at_0899A28C, U::at_0899A320, U::at_0899A3DC, U::at_0899A208, U::at_0899A414};
constexpr S ENTER_TABLE[] = {S::at_0899A5F0, S::at_0899A578, S::at_0899A5F0, S::at_0899A5F0, S::at_0899A608, S::at_0899A5F0};

class Kind1152Test : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_steer_answer = 0;
        g_steer_dts.clear();
        register_double(POS_FN, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(STEER_FN, [](CpuContext& c, u32) {
            g_steer_dts.push_back(c.getf(12));
            c.v0() = g_steer_answer;
        });
        for (u32 i = 0; i < 6; ++i) {
            image_table_put(entry::kind1152_update_table + 4 * i, {(u32)UPDATE_TABLE[i]});
            image_table_put(entry::kind1152_enter_table + 4 * i, {(u32)ENTER_TABLE[i]});
        }
        entry::segment_clamp_hi.set(1.0f);  // the image's upper bound of the segment parameter
        entry::kind1152_arrival_radius.set(1.0f);
        entry::kind1152_first_check.set(2.0f);
        entry::kind1152_go_to_delay.set(3.0f);
        entry::kind1152_repath_delay.set(4.0f);
        entry::kind1152_check_interval.set(1.0f);
        entry::kind1152_time_limit.set(5.0f);
        entry::kind1152_height_sq.set(4.0f);
        entry::kind1152_near_sq.set(25.0f);
        entry::kind1152_final_fraction.set(0.5f);
        entry::kind1152_slow_base.set(1.0f);
        entry::kind1152_slow_gain.set(0.25f);
        entry::kind1152_passed_sq.set(1.0f);
        entry::kind1152_look_ahead.set(12.0f);
        entry::kind1152_travel_fraction.set(0.25f);
        put_word(BRAIN, BRAIN_VT);
        put_word(BRAIN_VT + 0x54, STEER_FN);
        put_word(BRAIN + 52, ENTITY);
        put_word(BRAIN + 60, 0);
        put_float(BRAIN + 68, 2.0f);
        put_float(BRAIN + 72, 10.0f);
        put_word(ENTITY, ENTITY_VT);
        put_word(ENTITY_VT - 12, 0);
        put_word(ENTITY_VT + 0x14, POS_FN);
        at(0, 0, 0);
        gcall<entry::kind1152_ctor>(ctx, NODE, BRAIN);
    }
    void at(float x, float y, float z) { vec3_put(POS, Vec3{x, y, z}); }
    // A graph of nodes along x at the given positions and a route over all of them.
    void route(const std::vector<float>& xs, Vec3 end) {
        u32 i = 0;
        for (const float x : xs) {
            vec3_put(NODES + graph_node::size * i, Vec3{x, 0.0f, 0.0f});
            wr16(ROUTE + 2 * i, (u16)i);
            ++i;
        }
        set(entry::node_graph_singleton, node_graph::node_count, (u16)i);
        set(entry::node_graph_singleton, node_graph::nodes, NODES);
        set(Q, graph_query::route_length, (i32)i);
        set(Q, graph_query::route, i > 0 ? ROUTE : 0u);
        vec3_put(Q + graph_query::end_point, end);
    }
    Vec3 target() { return vec3_at(NODE + k::steering_point); }
    u32 step() { return gcall<entry::kind1152_path_step>(ctx, NODE); }
    u32 update(float dt) { return gcall<entry::kind1152_update>(ctx, NODE, dt); }
    void state(i32 s) { gcall<entry::kind1152_set_state>(ctx, NODE, (u32)s); }
};

void expect_near(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(Kind1152Test, ConstructionSetsTheClassAndTuning) {
    EXPECT_EQ(get(NODE, logic_node::vtable), u32{entry::kind1152_vtable});
    EXPECT_EQ(get(NODE, logic_node::kind), 1152);
    EXPECT_EQ(get(NODE, logic_node::receiver), BRAIN);
    EXPECT_EQ(get(NODE, k::state), 0);
    EXPECT_EQ(get(NODE, k::arrival_radius), 1.0f);
    EXPECT_EQ(get(NODE, k::progress_timer), 2.0f);
    EXPECT_EQ(get(Q, graph_query::route), 0u);
    // The travel speed lies a quarter of the way from the lowest to the highest speed.
    EXPECT_EQ(gcall_f<entry::kind1152_speed>(ctx, NODE), 4.0f);
}

// The target point's walk along the route: the end point for short routes, the projection on
// the current segment, passed nodes and the look-ahead (12 units) over the polyline.
TEST_F(Kind1152Test, PathStepWalksAndLooksAhead) {
    const Vec3 end{35.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        std::vector<float> xs;
        i32 index;
        Vec3 position;
        u32 result;
        Vec3 target;
        i32 index_after;
    } cases[] = {
        {"no nodes", {}, 0, {0, 0, 0}, 1, end, 0},
        {"one node", {0}, 0, {0, 0, 0}, 1, end, 0},
        {"on the last segment", {0, 10}, 1, {3, 0, 0}, 1, end, 1},
        {"ahead within a segment", {0, 20, 40, 60}, 0, {3, 0, 2}, 0, {15, 0, 0}, 0},
        {"ahead across a node", {0, 10, 20, 30}, 0, {3, 0, 0}, 0, {15, 0, 0}, 0},
        {"a passed node moves the index", {0, 10, 20, 30}, 0, {9.5f, 0, 0}, 0, {22, 0, 0}, 1},
        {"ahead past the last node", {0, 10, 20}, 0, {9.5f, 0, 0}, 1, end, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        route(c.xs, end);
        set(NODE, k::route_index, c.index);
        at(c.position.x, c.position.y, c.position.z);
        EXPECT_EQ(step(), c.result);
        expect_near(target(), c.target);
        EXPECT_EQ(get(NODE, k::route_index), c.index_after);
    }
    // A route entry the graph does not have stops the walk with no new target.
    route({0, 10, 20}, end);
    set(entry::node_graph_singleton, node_graph::node_count, u16{2});
    vec3_put(NODE + k::steering_point, Vec3{7, 7, 7});
    set(NODE, k::route_index, 1);
    EXPECT_EQ(step(), 0u);
    expect_near(target(), Vec3{7, 7, 7});
}

TEST_F(Kind1152Test, ProgressWatchEndsOnTheSecondStillCheck) {
    state(2);
    struct Check {
        Vec3 position;
        bool marked, ended;
    } checks[] = {{{0.5f, 0, 0}, true, false},   // too little movement: marked
                  {{5, 0, 0}, false, false},     // enough: the mark goes
                  {{5.2f, 0, 0}, true, false},   // still once
                  {{5.4f, 0, 0}, true, true}};   // still twice: ended
    for (const Check& c : checks) {
        at(c.position.x, c.position.y, c.position.z);
        set(NODE, k::progress_timer, 0.5f);
        gcall<entry::kind1152_steer>(ctx, NODE, 0.5f);
        EXPECT_EQ(get(NODE, k::progress_marked) != 0, c.marked);
        EXPECT_EQ(get(NODE, logic_node::flags) & logic_node::FLAG_ENDED, c.ended ? logic_node::FLAG_ENDED : 0u);
        EXPECT_EQ(get(NODE, k::progress_timer), 1.0f);
        expect_near(vec3_at(NODE + k::plan_position), c.position);
    }
    // Before the delay runs out, and outside travel and approach, nothing is checked.
    set(NODE, k::progress_timer, 2.0f);
    gcall<entry::kind1152_steer>(ctx, NODE, 0.5f);
    EXPECT_EQ(get(NODE, k::progress_timer), 1.5f);
    state(0);
    set(NODE, k::progress_timer, 0.1f);
    gcall<entry::kind1152_steer>(ctx, NODE, 0.5f);
    EXPECT_EQ(get(NODE, k::progress_timer), 0.1f);
}

TEST_F(Kind1152Test, AimAsksTheBrainOnceAndLeavingClearsIt) {
    route({0, 10, 20}, Vec3{20, 0, 0});
    vec3_put(NODE + k::steering_point, Vec3{4, 9, 3});
    at(1, 0, 1);
    state(1);
    EXPECT_EQ(get(NODE, k::steering), 1u);
    expect_near(vec3_at(NODE + k::approach), Vec3{3, 0, 2});
    gcall<entry::kind1152_steer>(ctx, NODE, 0.25f);
    g_steer_answer = 1;
    gcall<entry::kind1152_steer>(ctx, NODE, 0.25f);
    gcall<entry::kind1152_steer>(ctx, NODE, 0.25f);  // answered: not asked again
    EXPECT_EQ(g_steer_dts, (std::vector<float>{0.25f, 0.25f}));
    update(0.1f);  // the answer moves on to travel, which clears the aim
    EXPECT_EQ(get(NODE, k::state), 2);
    EXPECT_EQ(get(NODE, k::steering), 0u);
    EXPECT_EQ(get(NODE, k::facing), 0u);
    // Leaving the aim for any state clears it; the aim times out with both end marks.
    for (const i32 next : {0, 3, 4, 5, 7}) {
        state(1);
        set(NODE, k::facing, u8{1});
        state(next);
        EXPECT_EQ(get(NODE, k::steering) | get(NODE, k::facing), 0u) << next;
    }
    set(NODE, logic_node::flags, 0u);
    g_steer_answer = 0;
    state(1);
    update(6.0f);
    EXPECT_EQ(get(NODE, logic_node::flags) & logic_node::FLAG_ENDED, logic_node::FLAG_ENDED);
    EXPECT_EQ(update(0.1f), 1u);  // an ended node answers 1 at once
}

TEST_F(Kind1152Test, FinalApproachSlowsNearTheEndAndTimesOut) {
    route({0, 10}, Vec3{10, 0, 0});
    at(7, 0, 0);  // 3 units away: inside the near test (25), outside the arrival radius
    state(3);
    update(1.0f);
    EXPECT_EQ(get(NODE, k::state), 3);
    // (6 - 1) * 3 * 0.25 + 1 along +x.
    EXPECT_FLOAT_EQ(get(BRAIN, node_agent::speed), 4.75f);
    expect_near(vec3_at(BRAIN + node_agent::move_dir), Vec3{1, 0, 0});
    at(4, 0, 0);
    update(5.0f);  // timed out: on to the arrival, which stops the movement
    EXPECT_EQ(get(NODE, k::state), 4);
    EXPECT_EQ(get(NODE, logic_node::flags) & logic_node::FLAG_ENDED, logic_node::FLAG_DONE);
    EXPECT_EQ(get(BRAIN, node_agent::speed), 0.0f);
}

TEST_F(Kind1152Test, TravelMovesOnToTheApproachAndArrives) {
    route({0, 20, 40}, Vec3{40, 0, 0});
    at(1, 0, 0);
    state(2);
    update(0.1f);
    EXPECT_EQ(get(NODE, k::state), 2);
    EXPECT_FLOAT_EQ(get(BRAIN, node_agent::speed), 4.0f);
    expect_near(target(), Vec3{13, 0, 0});
    at(36, 0, 0);  // near the end point
    update(0.1f);
    EXPECT_EQ(get(NODE, k::state), 3);
    at(39.5f, 1.0f, 0);
    update(0.1f);
    EXPECT_EQ(get(NODE, k::state), 4);
    EXPECT_EQ(get(BRAIN, node_agent::speed), 0.0f);  // the arrival stops the movement
}

TEST_F(Kind1152Test, GoToWithoutGraphNodesFails) {
    set(entry::node_graph_singleton, node_graph::node_count, u16{0});
    set(NODE, logic_node::flags, logic_node::FLAG_DONE);
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), Vec3{30, 0, 0});
    EXPECT_EQ(gcall<entry::kind1152_go_to>(ctx, NODE, frame.at(0)), 0u);
    EXPECT_EQ(get(NODE, logic_node::flags) & logic_node::FLAG_ENDED, logic_node::FLAG_FAILED);
    EXPECT_EQ(get(NODE, k::state), 0);
    EXPECT_EQ(gcall<entry::kind1152_repath>(ctx, NODE, frame.at(0)), 0xFFFFu);
}

}  // namespace
}  // namespace logic_kind1152_unit_test
