// The route node on a fixture agent: planning toward a target, walking the route to arrival,
// giving up without progress or when turning takes too long, arriving at once, re-planning for
// a moved target, failing without a node, the waypoint advance and the release.
#include <cmath>
#include "tests/logic/navigation/nav_fixture.h"
#include "game/effects/render/entries.h"
#include "game/logic/navigation/route_node.h"
#include "tests/support/image_table.h"

namespace logic_navigation_route_node_unit_test {
namespace {
using namespace nav_test;
namespace rn = route_node;
constexpr u32 NODE = 0x09B00000u;
constexpr u32 TARGET = 0x09B00200u;
// The test's state handlers, each running the class's own routines for one state.
constexpr u32 FN_STATE1 = 0x09B10000u, FN_STATE2 = 0x09B10010u, FN_STATE3 = 0x09B10020u, FN_STATE4 = 0x09B10030u;
constexpr float DT = 0.1f;

void run2(CpuContext& ctx, const GuestEntry& a, const GuestEntry& b) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    gcall_addr(ctx, guest_entry_address(a), node, dt);
    gcall_addr(ctx, guest_entry_address(b), node, dt);
}
void state1(CpuContext& ctx, u32) { run2(ctx, entry::route_node_turn, entry::route_node_approach); }
void state2(CpuContext& ctx, u32) { run2(ctx, entry::route_node_follow, entry::route_node_progress_check); }
void state3(CpuContext& ctx, u32) { run2(ctx, entry::route_node_final_approach, entry::route_node_progress_check); }
void state4(CpuContext& ctx, u32) { gcall_addr(ctx, guest_entry_address(entry::route_node_end_watch), ctx.a0()); }

class RouteNode : public NavFixture {
protected:
    void SetUp() override {
        NavFixture::SetUp();
        // The image's constants the route node reads, stood in for: a test has no image for a rule to
        // search (the arrival radius and the first progress period have one; the others none, so a real run
        // stops at their first read). Distances, squares and periods shaped as the image's would be.
        entry::route_arrival_radius.set(2.0f);
        entry::route_first_progress_period.set(1.0f);
        entry::route_facing_threshold.set(0.1f);
        entry::route_progress_period.set(0.5f);
        entry::route_turn_time_limit.set(3.0f);
        entry::route_destination_radius_sq.set(1.0f);
        entry::route_destination_height_sq.set(100.0f);
        entry::route_final_time_limit.set(20.0f);
        entry::route_end_watch_sq.set(1.0f);
        entry::route_waypoint_reached_sq.set(4.0f);
        entry::route_look_ahead.set(5.0f);
        entry::route_set_target_period.set(0.5f);
        entry::route_retarget_period.set(0.5f);
        entry::nav_toward_pull.set(5.0f);
        entry::steer_aligned_dot.set(1.0f);
        put_words(image_data_stand_in(entry::route_node_enter_actions), {0u, guest_entry_address(entry::route_node_start_turning), 0u, 0u, 0u, 0u, 0u});
        put_words(image_data_stand_in(entry::route_node_update_actions), {0u, FN_STATE1, FN_STATE2, FN_STATE3, FN_STATE4, 0u, 0u});
        register_double(FN_STATE1, state1);
        register_double(FN_STATE2, state2);
        register_double(FN_STATE3, state3);
        register_double(FN_STATE4, state4);
        put_vec(ENTITY_SECOND, Vec3{5, 5, 5});
        gcall<entry::route_node_ctor>(ctx, NODE, AGENT);
    }
    void place(Vec3 e) { put_vec(ENTITY_POS, e); }
    u32 go(Vec3 target) {
        put_vec(TARGET, target);
        return gcall<entry::route_node_set_target>(ctx, NODE, TARGET);
    }
    // One frame: the node's update, then the entity carries out the movement asked of it and
    // turns toward the approach vector when `turns`.
    void frame(bool moves, bool turns) {
        gcall_virtual(ctx, NODE, 0x28_vb, DT);
        if (moves) {
            const Vec3 d = vec3_at(AGENT + node_agent::move_dir);
            put_vec(ENTITY_POS, vec3_at(ENTITY_POS) + d * (get(AGENT, node_agent::speed) * DT));
        }
        if (turns) {
            const Vec3 a = vec3_at(NODE + rn::approach);
            if (dot3(a, a) > 0.0f) facing(a * (1.0f / std::sqrt(dot3(a, a))));
        }
    }
    i32 state() { return get(NODE, rn::state); }
    u32 flags() { return get(NODE, logic_node::flags) & logic_node::FLAG_ENDED; }
};

TEST_F(RouteNode, ConstructionAndTheCylinderTest) {
    EXPECT_EQ(get(NODE, logic_node::kind), rn::KIND);
    EXPECT_EQ(get(NODE, logic_node::vtable), entry::route_node_vtable);
    EXPECT_EQ(get(NODE, logic_node::receiver), AGENT);
    EXPECT_EQ(get(NODE, rn::arrival_radius), 2.0f);
    EXPECT_EQ(get(NODE, rn::progress_timer), 1.0f);
    EXPECT_EQ(get(NODE + rn::query, graph_query::start_node), 0xFFFFu);
    const struct {
        Vec3 b;
        u32 inside;
    } cases[] = {{{1.9f, 0, 0}, 1}, {{2, 0, 0}, 0}, {{0, 0, -2}, 0}, {{1, 9.9f, 1}, 1}, {{1, 10, 1}, 0}};
    put_vec(POINT_A, Vec3{0, 0, 0});
    for (const auto& c : cases) {
        put_vec(POINT_B, c.b);
        EXPECT_EQ(gcall<entry::entity_within_cylinder>(ctx, POINT_A, POINT_B, 4.0f, 100.0f), c.inside);
    }
}

TEST_F(RouteNode, OutcomesOnTheFixtureAgent) {
    enum Outcome { arrives, stuck, never_faces };
    const struct {
        const char* what;
        bool moves, turns;
        Outcome outcome;
    } cases[] = {{"walks the route to the end", true, true, arrives},
                 {"stands still: marked at one check, given up at the next", false, true, stuck},
                 {"never faces the way: gives up after the turning limit", true, false, never_faces}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gcall<entry::route_node_ctor>(ctx, NODE, AGENT);
        load(chain(6));
        place(Vec3{0, 0, 0});
        facing(Vec3{0, 0, -1});
        ASSERT_EQ(go(node_pos(5)), 1u);
        EXPECT_EQ(state(), rn::TURNING);
        EXPECT_EQ(get(NODE, rn::steering), 1u);
        EXPECT_GT(get(NODE + rn::query, graph_query::route_length), 1);
        bool marked = false;
        for (u32 i = 0; i < 400 && flags() == 0 && state() != rn::ARRIVED; ++i) {
            if (state() == rn::AT_DESTINATION) put_vec(ENTITY_SECOND, Vec3{0, 0, 0});
            frame(c.moves, c.turns);
            marked = marked || get(NODE, rn::progress_marked) != 0;
        }
        switch (c.outcome) {
        case arrives:
            EXPECT_EQ(flags(), 0u);
            EXPECT_EQ(state(), rn::ARRIVED);
            EXPECT_NEAR(rdf(ENTITY_POS), 50.0f, 2.5f);
            break;
        case stuck:
            EXPECT_TRUE(marked);
            EXPECT_EQ(flags(), logic_node::FLAG_ENDED);
            EXPECT_EQ(state(), rn::FOLLOWING);
            break;
        case never_faces:
            EXPECT_EQ(flags(), logic_node::FLAG_ENDED);
            EXPECT_EQ(state(), rn::TURNING);
            EXPECT_GT(get(NODE, rn::state_time), 3.0f);
            break;
        }
        gcall_virtual(ctx, NODE, 0x18_vb);  // the release
        EXPECT_EQ(get(NODE + rn::query, graph_query::route), 0u);
        EXPECT_EQ(get(AGENT, node_agent::speed), 0.0f);
        EXPECT_EQ(blocks_in_use(), 0);
    }
}

TEST_F(RouteNode, ArrivalAtOnceFailureAndRetarget) {
    load(chain(6));
    // A target in the entity's own node: a one-node route, arrived at once.
    place(Vec3{0.5f, 0, 0});
    ASSERT_EQ(go(Vec3{1, 0, 0}), 1u);
    EXPECT_EQ(state(), rn::ARRIVED);
    EXPECT_EQ(get(NODE + rn::query, graph_query::route_length), 1);
    EXPECT_EQ(gcall<entry::route_node_advance>(ctx, NODE), 1u);
    EXPECT_EQ(rdf(NODE + rn::steering_point), 0.0f);  // the route's end: node 0
    // Re-planning keeps a following node following, and a turning one turning.
    for (const i32 from : {rn::FOLLOWING, rn::TURNING}) {
        place(Vec3{0, 0, 0});
        ASSERT_EQ(go(node_pos(3)), 1u);
        gcall_virtual(ctx, NODE, rn::SET_STATE, (u32)from, 0u);
        put_vec(TARGET, node_pos(5));
        gcall<entry::route_node_retarget>(ctx, NODE, TARGET);
        EXPECT_EQ(state(), from);
        const u32 q = NODE + rn::query;
        EXPECT_EQ(gcall<entry::u16_array_at>(ctx, q, (u32)(get(q, graph_query::route_length) - 1)), 5u);
        EXPECT_EQ(flags(), 0u);
    }
    // No node anywhere: failed, state 0.
    load({});
    set(NODE, logic_node::flags, 0u);
    EXPECT_EQ(go(Vec3{10, 0, 0}), 0u);
    EXPECT_EQ(flags(), logic_node::FLAG_FAILED);
    EXPECT_EQ(state(), rn::IDLE);
}

TEST_F(RouteNode, TheAdvanceLooksAheadAlongTheRoute) {
    load(chain(6));
    place(Vec3{0, 0, 0});
    ASSERT_EQ(go(node_pos(5)), 1u);
    // From node 0 the look-ahead of 5 stops halfway to node 1.
    set(NODE, rn::route_index, 0);
    EXPECT_EQ(gcall<entry::route_node_advance>(ctx, NODE), 0u);
    EXPECT_FLOAT_EQ(rdf(NODE + rn::steering_point), 5.0f);
    // Near node 1 the index moves on; the look-ahead crosses into the next segment.
    place(Vec3{9, 0, 1});
    EXPECT_EQ(gcall<entry::route_node_advance>(ctx, NODE), 0u);
    EXPECT_EQ(get(NODE, rn::route_index), 1);
    EXPECT_FLOAT_EQ(rdf(NODE + rn::steering_point), 15.0f);
    // Near the last segment's end the steering point is the destination.
    place(Vec3{47, 0, 0});
    EXPECT_EQ(gcall<entry::route_node_advance>(ctx, NODE), 1u);
    EXPECT_FLOAT_EQ(rdf(NODE + rn::steering_point), 50.0f);
    // The destructor gives the route back and leaves a plain node.
    gcall<entry::route_node_dtor>(ctx, NODE);
    EXPECT_EQ(blocks_in_use(), 0);
    EXPECT_EQ(get(NODE, logic_node::vtable), entry::node_base_vtable);
}

// Without the image's two state tables (no rule finds them on this image): a state past the seven
// needs neither table and only changes the state; a state inside them stops with the fatal that
// names the table, where the node would take its action or handler (instead of finding none).
TEST_F(RouteNode, WithoutTheImagesStateTablesAStateInsideThemStops) {
    for (const ImageData* t : {&entry::route_node_enter_actions, &entry::route_node_update_actions})
        guest_global_addresses[t->index] = 0;
    gcall<entry::route_node_set_state>(ctx, NODE, 7u);
    EXPECT_EQ(get(NODE, rn::state), 7);
    gcall_virtual(ctx, NODE, 0x28_vb, DT);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::route_node_set_state>(ctx, NODE, 1u); }),
              "image data: route_node_enter_actions is used, but where the game image keeps it is not known");
    set(NODE, rn::state, 2);
    EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, NODE, 0x28_vb, DT); }),
              "image data: route_node_update_actions is used, but where the game image keeps it is not known");
}
}  // namespace
}  // namespace logic_navigation_route_node_unit_test
