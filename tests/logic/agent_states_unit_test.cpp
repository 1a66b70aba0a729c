// The waypoint agent's state handlers and completion conditions, the leg-stop test, the child
// watch, the state interrupt through the image's table, and the movement of one frame (budget,
// transition curve, recovery move, turn, the step bound).
#include <gtest/gtest.h>
#include <cmath>
#include "game/engine/entries.h"
#include "game/logic/core/logic_node.h"
#include "tests/logic/agent_fixture.h"
#include "tests/support/image_table.h"

namespace logic_agent_states_unit_test {
namespace {
using namespace agent_test;
using C = agent_check_condition_label;
using I = agent_state_interrupt_label;

constexpr u32 OTHER_BLOCK = 0x09A74000u;
constexpr u32 BUDGET = 0x09A74100u;
constexpr u32 DISTANCES_AT = 0x09A74200u;
constexpr u32 LINKS_AT = 0x09A74300u;
constexpr u32 CLASS_METHOD = 0x09982000u;  // a method of the derived class (not built) the table names
inline u32 g_test = 0;
inline float g_distance = 10.0f;
inline u32 g_can_move = 1;
inline float g_factor = 1.0f;
inline u32 g_factor_calls = 0;

class States : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        g_test = 0;
        g_distance = 10.0f;
        g_can_move = 1;
        // The class's own condition check, and test doubles for its condition slots.
        put_word(AGENT_VT + 0x9C, guest_entry_address(entry::agent_check_condition));
        for (const u32 off : {0x44u, 0x48u, 0x4Cu, 0x50u, 0x54u}) slot(off, [](CpuContext& c, u32) { c.v0() = g_test; });
        slot(0x90, [](CpuContext& c, u32) { c.setf(0, g_distance); });
        slot(0x38, [](CpuContext& c, u32) { c.v0() = g_can_move; });
        slot(0xAC, [](CpuContext&, u32) { note("on_child_finished"); });
        slot(0xB8, [](CpuContext&, u32) { note("state_tick"); });
        image_table_put(entry::agent_condition_table, {(u32)C::at_0895D79C, (u32)C::at_0895D774, (u32)C::at_0895D7AC,
                                                 (u32)C::at_0895D7D4, (u32)C::at_0895D7EC, (u32)C::at_0895D82C,
                                                 (u32)C::at_0895D83C, (u32)C::at_0895D84C, (u32)C::at_0895D874});
        image_table_put(entry::agent_interrupt_table, {(u32)I::at_0895D030, (u32)I::at_0895D000, (u32)I::at_0895CFF0,
                                                 (u32)I::at_0895D050, (u32)I::at_0895D010, CLASS_METHOD,
                                                 (u32)I::at_0895D004, (u32)I::at_0895D040});
        // The side-step waits in every state (it finds no target in reach while a leg is chosen).
        for (u32 i = 0; i < 5; ++i) put_word(entry::sidestep_handler_table + 4 * i, guest_entry_address(entry::sidestep_wait));
        entry::leg_factor_min.set(1.0f);
        register_double(CLASS_METHOD, [](CpuContext& c, u32) { note("class interrupt " + std::to_string(c.a0() == AGENT)); });
        entry::state_rotation_scale.set(1.0f / 511.0f);
        entry::state_rotation_offset.set(1.0f);
        entry::state_rotation_unit.set(1.0f);
        entry::agent_short_curve.set(0.5f);
        entry::recovery_rise_limit.set(2.0f);
        entry::time_scale.set(1.0f);
        entry::paused.set(0);
        entry::move_budget_start.set(1.0f);
        entry::turn_min_speed.set(0.0f);
        entry::transition_budget_scale.set(1.0f);
        entry::recovery_speed.set(1.0f);
        build();
        w = waypoint_at(1, 40);
        set(AGENT, wagent::current_waypoint, w);
        set(AGENT, wagent::params, block_of(w));
        set(AGENT, wagent::dt, 0.5f);
        register_double(FN2 + 0x400, [](CpuContext& c, u32) { c.v0() = 1; });
        put_word(OBJ_VT + 0x3C, FN2 + 0x400);  // every waypoint is usable
        put_word(entry::timed_path_vtable + 0x3C, FN2 + 0x400);  // the waypoints are timed tracks
    }
    void condition(u32 kind) {
        set(block_of(w), wparams::condition, kind);
        call(agent_check_condition, entry::agent_check_condition.addr, {AGENT});
    }
    bool done() const { return (get(AGENT, wagent::flags) & wagent::F_LEG_DONE) != 0; }
    void clear_done() { set(AGENT, wagent::flags, get(AGENT, wagent::flags) & ~wagent::F_LEG_DONE); }
    i32 state() const { return get(AGENT, wagent::state); }
    u32 w = 0;
};

TEST_F(States, ConditionKinds) {
    struct Case {
        u32 kind;
        u32 test;
        bool done;
    };
    for (const Case c : {Case{0, 1, false}, Case{2, 0, false}, Case{2, 1, true}, Case{5, 1, true}, Case{6, 1, true},
                         Case{8, 1, true}, Case{9, 1, false}, Case{0xFFFFFFFFu, 1, false}}) {
        clear_done();
        g_test = c.test;
        condition(c.kind);
        EXPECT_EQ(done(), c.done) << c.kind;
    }
    // Motion mode 4 only.
    clear_done();
    set(AGENT, wagent::motion_mode, 5);
    condition(3);
    EXPECT_FALSE(done());
    set(AGENT, wagent::motion_mode, 4);
    condition(3);
    EXPECT_TRUE(done());
    // Distance and object: never with id 999.
    for (const u32 kind : {4u, 7u}) {
        clear_done();
        g_test = 1;
        g_distance = 1.0f;
        set(block_of(w), wparams::distance, 5.0f);
        set(block_of(w), wparams::object_id, 999);
        condition(kind);
        EXPECT_FALSE(done()) << kind;
        set(block_of(w), wparams::object_id, 12);
        condition(kind);
        EXPECT_TRUE(done()) << kind;
    }
}

TEST_F(States, TheCountdownRunsUntilItFiresThenStops) {
    set(AGENT, wagent::countdown, 1.2f);
    condition(1);
    EXPECT_FALSE(done());
    EXPECT_FLOAT_EQ(get(AGENT, wagent::countdown), 0.7f);
    condition(1);
    condition(1);
    EXPECT_TRUE(done());
    const float at = get(AGENT, wagent::countdown);
    condition(1);
    EXPECT_EQ(get(AGENT, wagent::countdown), at);
    // Another block's condition: the agent's own block comes back.
    clear_done();
    put_word(OTHER_BLOCK + 4, 0);
    set(OTHER_BLOCK, wparams::condition, 2u);
    g_test = 1;
    call(agent_check_condition_for, entry::agent_check_condition_for.addr, {AGENT, OTHER_BLOCK});
    EXPECT_TRUE(done());
    EXPECT_EQ(get(AGENT, wagent::params), block_of(w));
}

TEST_F(States, LegStopByTheWaypointsMode) {
    struct Case {
        i32 mode;
        u32 test;
        float distance;
        u32 can;
        bool before;
        bool after;
    };
    for (const Case c : {Case{0, 1, 9, 1, true, false}, Case{1, 1, 9, 1, false, true}, Case{1, 2, 9, 1, true, false},
                         Case{2, 3, 9, 1, false, true}, Case{3, 0, 1, 1, false, true}, Case{3, 0, 9, 1, true, true},
                         Case{3, 0, 9, 1, false, false}, Case{7, 0, 9, 1, true, true}, Case{0, 0, 9, 0, false, true}}) {
        set(w, waypoint::leg_stop_mode, c.mode);
        set(w, waypoint::leg_stop_object_id, 12);
        set(w, waypoint::leg_stop_distance, 5.0f);
        g_test = c.test;
        g_distance = c.distance;
        g_can_move = c.can;
        set(AGENT, wagent::flags, c.before ? wagent::F_LEG_STOP : 0u);
        call(agent_eval_leg_stop, entry::agent_eval_leg_stop.addr, {AGENT});
        EXPECT_EQ((get(AGENT, wagent::flags) & wagent::F_LEG_STOP) != 0, c.after) << c.mode << " " << c.test;
    }
}

TEST_F(States, TheInterruptFollowsTheImageTable) {
    set(AGENT, wagent::state, 0);
    set(AGENT, wagent::leg_time, 3.0f);
    call(agent_state_interrupt, entry::agent_state_interrupt.addr, {AGENT});
    EXPECT_EQ(state(), wagent::STATE_BETWEEN);
    EXPECT_EQ(get(AGENT, wagent::leg_time), 0.0f);
    set(AGENT, wagent::state, 2);
    call(agent_state_interrupt, entry::agent_state_interrupt.addr, {AGENT});
    EXPECT_EQ(joined(), "on_child_finished");
    set(AGENT, wagent::state, 3);
    set(AGENT, wagent::saved_state, 4);
    call(agent_state_interrupt, entry::agent_state_interrupt.addr, {AGENT});
    EXPECT_EQ(state(), 4);
    call(agent_state_interrupt, entry::agent_state_interrupt.addr, {AGENT});
    EXPECT_EQ(joined(), "stop_activity");
    set(AGENT, wagent::state, 5);
    call(agent_state_interrupt, entry::agent_state_interrupt.addr, {AGENT});
    EXPECT_EQ(joined(), "class interrupt 1");
    for (const i32 s : {8, 9, -1}) {
        set(AGENT, wagent::state, s);
        call(agent_state_interrupt, entry::agent_state_interrupt.addr, {AGENT});
        EXPECT_EQ(state(), s);
        EXPECT_EQ(joined(), "");
    }
}

TEST_F(States, AtTheObjectASideStepPostponesTheLeg) {
    // The current waypoint links to 41, whose curve is 10 long.
    const u32 next = waypoint_at(2, 41);
    insert(entry::waypoint_table, next, Flavour::game);
    put_word(LINKS_AT, 41);
    set(w, waypoint::link_bits, 1u << 4);
    set(w, waypoint::links, LINKS_AT);
    set(w, waypoint::flags, 0u);
    set(next, waypoint::curve_count, 4);
    set(next, waypoint::curve_distances, DISTANCES_AT);
    put_float(DISTANCES_AT + 4, 10.0f);
    set(block_of(w), wparams::flags, 0u);
    set(block_of(next), wparams::flags, 0u);
    set(AGENT, wagent::state, 2);
    set(AGENT, wagent::flags, wagent::F_LEG_DONE);
    set(AGENT, wagent::sidestep_state, 7);  // in progress (and no handler)
    call(agent_state_at_object, entry::agent_state_at_object.addr, {AGENT});
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(get(AGENT, wagent::next_waypoint_id), 41);
    EXPECT_NE(get(AGENT, wagent::flags) & wagent::F_NEXT_CHOSEN, 0u);
    EXPECT_EQ(get(AGENT, wagent::orientation_level), 2);
    EXPECT_EQ(joined().find("stop_activity"), std::string::npos);
    // Once it is over, the chosen waypoint is found again by its id and its curve travelled.
    set(AGENT, wagent::sidestep_state, 0);
    call(agent_state_at_object, entry::agent_state_at_object.addr, {AGENT});
    EXPECT_EQ(state(), wagent::STATE_LEG);
    EXPECT_EQ(get(AGENT, wagent::current_waypoint), next);
}

TEST_F(States, AShortOrBrokenCurveTakesTheObjectAtOnce) {
    for (const i32 count : {2, 1000000}) {
        build();
        const u32 next = waypoint_at(2, 41);
        insert(entry::waypoint_table, next, Flavour::game);
        set(next, waypoint::curve_count, count);
        set(next, waypoint::curve_distances, count == 2 ? DISTANCES_AT : 0x0FFFFFF0u);  // past guest memory
        set(AGENT, wagent::current_waypoint, w);
        set(AGENT, wagent::params, block_of(w));
        set(AGENT, wagent::state, 2);
        set(AGENT, wagent::flags, wagent::F_NEXT_CHOSEN);
        set(AGENT, wagent::next_waypoint_id, 41);
        call(agent_state_at_object, entry::agent_state_at_object.addr, {AGENT});
        // Taken over at once: the waypoint names no object, so the agent fails (and logs).
        EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_FAILED)) << count;
    }
}

TEST_F(States, RecoveryWatchAndChildWatch) {
    g_position_y = 3.0f;
    put_float(AGENT + wagent::anchor + 4, 0.5f);
    set(AGENT, wagent::state, 0);
    call(agent_state_recovery_watch, entry::agent_state_recovery_watch.addr, {AGENT});
    EXPECT_NE(get(AGENT, wagent::flags) & wagent::F_EXIT_REQUESTED, 0u);
    EXPECT_EQ(state(), wagent::STATE_BETWEEN);  // interrupted
    joined();
    set(AGENT, wagent::flags, 0u);
    put_float(AGENT + wagent::anchor + 4, 1.5f);
    call(agent_state_recovery_watch, entry::agent_state_recovery_watch.addr, {AGENT});
    EXPECT_EQ(joined(), "get_position,state_tick");
    g_can_move = 0;
    call(agent_state_recovery_watch, entry::agent_state_recovery_watch.addr, {AGENT});
    EXPECT_EQ(joined(), "");

    // A finished child: the class hears of it and the held object is taken over again.
    const u32 child = 0x09A75000u;
    for (u32 off = 0; off < logic_node::size; off += 4) put_word(child + off, 0);
    set(AGENT, logic_node::first_child, child);
    set(child, logic_node::flags, logic_node::FLAG_DONE);
    set(AGENT, wagent::held_object_id, 999);
    call(agent_watch_child, entry::agent_watch_child.addr, {AGENT});
    EXPECT_NE(joined().find("on_child_finished"), std::string::npos);
    EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_FAILED));  // nothing held any more: fails
}

class Movement : public States {
protected:
    void move() { call(agent_move_step, entry::agent_move_step.addr, {AGENT}); }
    // One frame of legs that each overshoot their end: the class's speed factor doubles on every
    // leg (counted in g_factor_calls), so each leaves part of the budget to the next.
    void overshooting_legs() {
        g_velocity_supplied = 0;
        g_factor = 8.0f;
        g_factor_calls = 0;
        slot(0x5C, [](CpuContext& c, u32) { c.v0() = 1; });
        slot(0x60, [](CpuContext& c, u32) {
            c.setf(0, g_factor);
            g_factor *= 2.0f;
            ++g_factor_calls;
        });
        set(AGENT, wagent::state, wagent::STATE_LEG);
        move();
    }
};

TEST_F(Movement, PausedOrMotionModeFive) {
    entry::paused.set(1);
    set(AGENT, wagent::state, wagent::STATE_LEG);
    move();
    EXPECT_EQ(joined(), "");
    EXPECT_EQ(rdf(AGENT + wagent::last_position), 0.0f);
    entry::paused.set(0);
    entry::time_scale.set(0.0f);
    move();
    EXPECT_EQ(joined(), "");
    entry::time_scale.set(1.0f);
    set(AGENT, wagent::motion_mode, wagent::MOTION_ENDED_TRANSFORM);
    set(AGENT, wagent::leg_time, 2.0f);
    move();
    EXPECT_EQ(get(AGENT, wagent::leg_time), 0.0f);
    EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_FAILED));  // the waypoint names no object
}

TEST_F(Movement, TheTransitionCompletesOnlyPastItsLength) {
    // The transition's four points: evenly along x, so the curve from 0 to 100 is the line.
    for (u32 i = 0; i < 4; ++i) vec3_put(AGENT + wagent::transition_points + 12 * i, Vec3{100.0f * (float)i - 100.0f, 0.0f, 7.0f});
    // The waypoint's rate: its curve of length 100 over keys that end at 25 s, 4 a second, so
    // a frame of dt 0.5 moves 2 along the transition.
    keys(w, {{0.0f, 0.0f}, {1.0f, 25.0f}});
    set(AGENT, wagent::state, wagent::STATE_TRANSITION);
    set(AGENT, wagent::transition_length, 10.0f);
    set(AGENT, wagent::transition_distance, 8.0f);
    put_float(BUDGET, 1.0f);
    call(agent_step_transition, entry::agent_step_transition.addr, {AGENT, BUDGET});
    EXPECT_EQ(get(AGENT, wagent::transition_distance), 10.0f);
    EXPECT_EQ(rdf(BUDGET), 0.0f);
    EXPECT_EQ(state(), wagent::STATE_TRANSITION);
    EXPECT_EQ(joined(), "get_position,set_position 0 1");  // the height stays the agent's
    set(AGENT, wagent::transition_distance, 9.5f);
    put_float(BUDGET, 1.0f);
    call(agent_step_transition, entry::agent_step_transition.addr, {AGENT, BUDGET});
    EXPECT_FLOAT_EQ(rdf(BUDGET), 0.75f);  // 1 - (1 / 2) * 0.5
    EXPECT_EQ(state(), wagent::STATE_LEG);
    // A refused placement keeps the distance; a rate of 0 ends the frame.
    set(AGENT, wagent::state, wagent::STATE_TRANSITION);
    set(AGENT, wagent::transition_distance, 1.0f);
    g_place_result = 0;
    put_float(BUDGET, 1.0f);
    call(agent_step_transition, entry::agent_step_transition.addr, {AGENT, BUDGET});
    EXPECT_EQ(get(AGENT, wagent::transition_distance), 1.0f);
    EXPECT_EQ(rdf(BUDGET), 0.0f);
    g_place_result = 1;
    keys(w, {});  // no timing: the track's rate is 0
    put_float(BUDGET, 1.0f);
    joined();
    call(agent_step_transition, entry::agent_step_transition.addr, {AGENT, BUDGET});
    EXPECT_EQ(joined(), "get_position,set_position 0 1");  // still held to the curve's point
    EXPECT_EQ(rdf(BUDGET), 0.0f);
    EXPECT_EQ(get(AGENT, wagent::transition_distance), 1.0f);
    EXPECT_TRUE(std::isfinite(get(AGENT, wagent::transition_distance)));
}

TEST_F(Movement, RecoveryFromTheAnchorItselfEndsAtOnce) {
    set(AGENT, wagent::state, wagent::STATE_RECOVERY);
    set(AGENT, wagent::saved_state, 3);
    vec3_put(AGENT + wagent::anchor, Vec3{1.0f, 0.0f, 3.0f});  // where the agent stands
    put_float(BUDGET, 1.0f);
    call(agent_step_recovery, entry::agent_step_recovery.addr, {AGENT, BUDGET});
    // The interrupt: state 5's word names a method of the derived class, reached by its address.
    EXPECT_EQ(joined(), "get_position,set_position 0 1,class interrupt 1");
    EXPECT_EQ(rdf(BUDGET), 0.0f);
    // Far away: one step of dt * speed towards it.
    set(AGENT, wagent::state, wagent::STATE_RECOVERY);
    vec3_put(AGENT + wagent::anchor, Vec3{1.0f, 10.0f, 3.0f});
    call(agent_step_recovery, entry::agent_step_recovery.addr, {AGENT, BUDGET});
    EXPECT_EQ(joined(), "get_position,set_position 0 1");
    EXPECT_EQ(state(), wagent::STATE_RECOVERY);
}

TEST_F(Movement, LegsRoundARingThatNeverUseTheBudgetEndAtTheStepBound) {
    // Two waypoints whose objects link to each other's waypoint, each timed to end at 2 s: every
    // leg runs past its end at once and each arrival starts the next leg. The class's speed
    // factor doubles on every leg, so each one overshoots its end and leaves part of the budget:
    // only the step bound ends the frame, two steps a waypoint of the level and two more.
    const u32 w2 = waypoint_at(2, 41);
    const u32 o1 = object(5, 60), o2 = object(6, 61);
    for (const u32 o : {o1, o2}) insert(entry::object_table_a, o, Flavour::game);
    for (const u32 x : {w, w2}) {
        insert(entry::waypoint_table, x, Flavour::game);
        keys(x, {{0.0f, 0.0f}, {1.0f, 2.0f}});
    }
    set(w, waypoint::object_id, 60);
    set(w2, waypoint::object_id, 61);
    put_word(LINKS_AT, 41);
    put_word(LINKS_AT + 4, 40);
    set(o1, waypoint::link_bits, 1u << 4);
    set(o1, waypoint::links, LINKS_AT);
    set(o2, waypoint::link_bits, 1u << 4);
    set(o2, waypoint::links, LINKS_AT + 4);
    overshooting_legs();
    EXPECT_EQ(g_factor_calls, 6u);  // one leg a step
    EXPECT_EQ(state(), wagent::STATE_LEG);
    EXPECT_EQ(get(AGENT, wagent::current_waypoint), w);  // six arrivals: back at the first
    EXPECT_EQ(rdf(AGENT + wagent::last_position), 1.0f);
}

TEST_F(Movement, AChainOfLegsThatLeaveBudgetIsWalkedToItsEndInOneFrame) {
    // Twelve waypoints in a chain, each object linking to the next waypoint, the last to none;
    // each leg overshoots its end (the speed factor doubles) and passes the rest of the budget
    // on, so the frame walks every leg of the chain.
    constexpr u32 LEGS = 12;
    std::vector<u32> ws{w};
    for (u32 k = 1; k < LEGS; ++k) ws.push_back(waypoint_at(1 + k, 40 + k));
    u32 last = 0;
    for (u32 k = 0; k < LEGS; ++k) {
        const u32 o = last = object(20 + k, 60 + k);
        insert(entry::object_table_a, o, Flavour::game);
        insert(entry::waypoint_table, ws[k], Flavour::game);
        keys(ws[k], {{0.0f, 0.0f}, {1.0f, 2.0f}});
        set(ws[k], waypoint::object_id, 60 + k);
        if (k + 1 < LEGS) {
            put_word(LINKS_AT + 4 * k, 40 + k + 1);
            set(o, waypoint::link_bits, 1u << 4);
            set(o, waypoint::links, LINKS_AT + 4 * k);
        }
    }
    overshooting_legs();
    EXPECT_EQ(g_factor_calls, LEGS);  // one leg a step, past eight
    EXPECT_EQ(get(AGENT, wagent::current_waypoint), last) << "at the object of the chain's last waypoint";
}
}  // namespace
}  // namespace logic_agent_states_unit_test
