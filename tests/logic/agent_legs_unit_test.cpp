// The waypoint agent's state changes (current waypoint, legs, transition, recovery, the pause
// between legs, leaving and finishing at the held object, the interrupt actions), the take-over
// of an object and the start of work on it.
#include <gtest/gtest.h>
#include "game/logic/core/logic_node.h"
#include "game/math/game_rng.h"
#include "game/gameobjects/paths/paths.h"
#include "tests/logic/agent_fixture.h"

namespace logic_agent_legs_unit_test {
namespace {
using namespace agent_test;

// Guest addresses of a bare node and its class table, which SetUp clears and links; tests hand it
// to the agent as the child that does the work at an object.
constexpr u32 CHILD = 0x09A50000u;
constexpr u32 CHILD_VT = 0x09A50100u;

// A post whose take and leave fire no event (events need the image's tables).
inline void quiet_post(u32 p) {
    set(p, post::take_event, post::NO_EVENT);
    set(p, post::leave_event, post::NO_EVENT);
}

// Base of the tests below: a fresh agent, waypoint 40 in slot 1 with a wait range of 2 to 4, and a
// seeded generator, so every run draws the same numbers. Tests call build() again where they need
// a new agent; the waypoints and table entries they placed before stay in use.
class Legs : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        // A scale of 2^-31 turns a draw below 2^31 into a share below 1, so a wait between 2 and 4
        // can equal 2 but stays under 4. The half-open range checks on the countdown rest on this.
        entry::waypoint_countdown_scale.set(1.0f / 2147483648.0f);
        entry::take_wait_scale.set(1.0f / 2147483648.0f);
        entry::use_object_time.set(0.75f);
        set(entry::rng_main, game_rng::a, 0x12345u);
        set(entry::rng_main, game_rng::b, 0x678u);
        build();
        w = waypoint_at(1, 40);
        set(block_of(w), wparams::wait_min, 2.0f);
        set(block_of(w), wparams::wait_max, 4.0f);
        set(block_of(w), wparams::param_word, 17u);
        // The child's table and record are zeroed before its two words are written, so it starts
        // with no flags, no links and no failure. Tests that need a failed child set that flag
        // themselves.
        for (u32 off = 0; off < 0x30; off += 4) put_word(CHILD_VT + off, 0);
        for (u32 off = 0; off < logic_node::size; off += 4) put_word(CHILD + off, 0);
        put_word(CHILD, CHILD_VT);
        put_word(CHILD + 8, RECV);
    }
    u32 flags() const { return get(AGENT, wagent::flags); }
    i32 state() const { return get(AGENT, wagent::state); }
    // The waypoint goes in as a guest address; the wait, variant, option and parameter it brings
    // are read from its shared block, which is why tests change block_of(w) before calling this.
    void set_wp(u32 target) { call(agent_set_waypoint, entry::agent_set_waypoint.addr, {AGENT, target}); }
    // How many generator steps a call makes.
    template <typename F>
    u32 draws(F&& f) {
        // The count comes from replay: note the generator's state, run f, note word a, rewind,
        // then step until word a matches again. The match leaves the generator where f left it, so
        // a later draw goes on as if nothing had been measured.
        const u32 a0 = get(entry::rng_main, game_rng::a), b0 = get(entry::rng_main, game_rng::b);
        f();
        const u32 a1 = get(entry::rng_main, game_rng::a);
        set(entry::rng_main, game_rng::a, a0);
        set(entry::rng_main, game_rng::b, b0);
        // Tells 0 to 3 steps apart, comparing word a alone. A call that draws more often ends in
        // the 99 below, which no expected count equals.
        for (u32 n = 0; n < 4; ++n) {
            if (get(entry::rng_main, game_rng::a) == a1) return n;
            game_rng_step(entry::rng_main);
        }
        return 99;
    }
    u32 w = 0;
};

// Checks what entering a waypoint changes in the agent: ids, block pointer, flags, countdown, and
// the calls that pass the block's settings to the class.
TEST_F(Legs, SetWaypointDrawsOneOrTwoNumbersAndHandsOnTheBlock) {
    struct Case {
        u32 bits;
        u32 draws;
    };
    // The countdown takes one draw. The variant takes a second one only when bits 0 and 1 are
    // equal (0 or 3); with one of them set it is fixed, bit 0 giving variant 1 and bit 1 giving
    // variant 0.
    for (const Case c : {Case{0u, 2u}, Case{3u, 2u}, Case{1u, 1u}, Case{2u, 1u}}) {
        set(block_of(w), wparams::flags, c.bits | wparams::OPTION | wparams::SNAP);
        set(AGENT, wagent::flags, 0xFFFFu);
        set(AGENT, wagent::forced_destination_id, 40);
        EXPECT_EQ(draws([&] { set_wp(w); }), c.draws) << c.bits;
        // Read in every round, also where it is not compared, because this empties the call log
        // for the next case. With bits 0 or 3 the variant is random, so the text has no fixed
        // value.
        const std::string calls = joined();
        if (c.bits == 1u) {
            EXPECT_EQ(calls, "set_variant 1,set_option 1,set_param_word 17");
        }
        if (c.bits == 2u) {
            EXPECT_EQ(calls, "set_variant 0,set_option 1,set_param_word 17");
        }
    }
    // The block still holds the last case's flags, SNAP among them, so this entry must leave the
    // ground snap set while the four leg flags are clear.
    set_wp(w);
    EXPECT_EQ(get(AGENT, wagent::current_waypoint), w);
    EXPECT_EQ(get(AGENT, wagent::current_waypoint_id), 40);
    EXPECT_EQ(get(AGENT, wagent::params), block_of(w));
    EXPECT_EQ(get(AGENT, wagent::forced_destination_id), 999);  // reached
    EXPECT_EQ(flags() & (wagent::F_LEG_DONE | wagent::F_LEAVE_REQUESTED | wagent::F_TAKEN | wagent::F_LEG_STOP), 0u);
    EXPECT_NE(flags() & wagent::F_GROUND_SNAP, 0u);
    const float cd = get(AGENT, wagent::countdown);
    EXPECT_GE(cd, 2.0f);
    EXPECT_LT(cd, 4.0f);
    // Equal bounds: exactly that value; NO_SNAP clears the snap.
    set(block_of(w), wparams::wait_max, 2.0f);
    set(block_of(w), wparams::flags, wparams::SNAP | wparams::NO_SNAP);
    set_wp(w);
    EXPECT_EQ(get(AGENT, wagent::countdown), 2.0f);
    EXPECT_EQ(flags() & wagent::F_GROUND_SNAP, 0u);
}

TEST_F(Legs, StartLegTransitionAndTheBetweenLegStates) {
    set(AGENT, wagent::state, 2);
    set(AGENT, wagent::next_waypoint_id, 41);
    // A null waypoint is a request without effect: the state and the chosen next id must both
    // survive it.
    call(agent_start_leg, entry::agent_start_leg.addr, {AGENT, 0u});
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(get(AGENT, wagent::next_waypoint_id), 41);
    set(AGENT, wagent::flags, wagent::F_HALTED);
    set(AGENT, wagent::curve_event_index, 3);
    // A real waypoint consumes the next id, lifts the halt and puts the event index back to 0; an
    // index left at 3 would skip the new leg's first three markers.
    call(agent_start_leg, entry::agent_start_leg.addr, {AGENT, w});
    EXPECT_EQ(state(), wagent::STATE_LEG);
    EXPECT_EQ(get(AGENT, wagent::next_waypoint_id), 999);
    EXPECT_EQ(get(AGENT, wagent::curve_event_index), 0);
    EXPECT_EQ(get(AGENT, wagent::current_waypoint), w);
    EXPECT_EQ(flags() & wagent::F_HALTED, 0u);

    const u32 to = waypoint_at(2, 42);
    // Progress runs evenly from 0 to 1 over 2 s, so time 0.5 is share 0.25 and time 1 is share
    // 0.5. On the straight curve of length 100 these are x = 25 and x = 50.
    keys(to, {{0.0f, 0.0f}, {1.0f, 2.0f}});  // to's timing: its sample times 0.5 and 1 s
    set(AGENT, wagent::leg_time, 3.0f);
    set(AGENT, wagent::leg_extra, 1.0f);
    joined();
    call(agent_set_transition, entry::agent_set_transition.addr, {AGENT, w, to});
    const u32 p = AGENT + wagent::transition_points;
    // From's control point of the leg time: 3 s over base duration 1 lies in the segment from
    // knot 0, so its first point (-1, 0, 0).
    EXPECT_EQ(rdf(p), -1.0f);
    EXPECT_EQ(rdf(p + 12), 1.0f);   // the agent's position
    EXPECT_EQ(rdf(p + 24), 25.0f);  // to's points at its sample times: shares 0.25 and 0.5 of 100
    EXPECT_EQ(rdf(p + 36), 50.0f);
    // The transition's length is the middle span of those four points, along 20 chords.
    {
        // The expected length is worked out from the stored points themselves, so this part tests
        // the measuring and not the choice of points.
        const Vec3 q[4] = {vec3_at(p), vec3_at(p + 12), vec3_at(p + 24), vec3_at(p + 36)};
        float want = 0.0f;
        Vec3 prev = q[1];
        for (int u = 1; u <= 20; ++u) {
            const float t = (float)u * 0.05f, t2 = t * t, t3 = t2 * t;
            // A Catmull-Rom segment: at t = 0 the terms leave q[1], at t = 1 they add up to q[2],
            // so the agent travels from its own position to the first sample point. q[0] and q[3]
            // only shape the bend. The factors and the step 0.05 match the constants the fixture
            // sets.
            const Vec3 next = (q[1] * 2.0f + (q[2] - q[0]) * t + (q[0] * 2.0f - q[1] * 5.0f + q[2] * 4.0f - q[3]) * t2 +
                               (q[1] * 3.0f - q[0] - q[2] * 3.0f + q[3]) * t3) *
                              0.5f;
            want += std::sqrt(dot3(next - prev, next - prev));
            prev = next;
        }
        // The tolerance is relative, since summing 20 chords in single precision may round
        // differently from the tested code.
        EXPECT_NEAR(get(AGENT, wagent::transition_length), want, want * 1e-5f);
    }
    EXPECT_EQ(state(), wagent::STATE_TRANSITION);
    EXPECT_EQ(get(AGENT, wagent::current_waypoint), to);
    EXPECT_EQ(get(AGENT, wagent::leg_time), 0.0f);
    EXPECT_EQ(get(AGENT, wagent::leg_extra), 0.0f);

    // The transition ended at the point of sample time 0.5, so the leg time has to start there
    // too; starting at 0 would put the agent back at the curve's beginning.
    call(agent_prepare_curve_entry, entry::agent_prepare_curve_entry.addr, {AGENT});
    EXPECT_EQ(state(), wagent::STATE_BETWEEN);
    EXPECT_EQ(get(AGENT, wagent::leg_time), 0.5f);  // to's first sample time
    set(AGENT, wagent::curve_event_index, 2);
    agent_interrupt_between_legs(ctx, AGENT);
    EXPECT_EQ(get(AGENT, wagent::leg_time), 0.0f);
    EXPECT_EQ(get(AGENT, wagent::curve_event_index), 0);
    EXPECT_EQ(get(AGENT, wagent::motion_mode), 0);
}

// Recovery saves the state it interrupts and the position as anchor, then returns to that state.
// States 0, 5, 6 and 7 refuse it, and a refusal must write nothing.
TEST_F(Legs, RecoveryOnlyFromTheMovingStates) {
    g_position_y = 2.0f;
    for (const i32 s : {0, 5, 6, 7}) {
        set(AGENT, wagent::state, s);
        call(agent_begin_recovery, entry::agent_begin_recovery.addr, {AGENT});
        EXPECT_EQ(state(), s);
        EXPECT_EQ(rdf(AGENT + wagent::anchor), 0.0f);
    }
    set(AGENT, wagent::state, 3);
    call(agent_begin_recovery, entry::agent_begin_recovery.addr, {AGENT});
    EXPECT_EQ(state(), wagent::STATE_RECOVERY);
    EXPECT_EQ(get(AGENT, wagent::saved_state), 3);
    EXPECT_EQ(rdf(AGENT + wagent::anchor + 4), 2.0f);
    set(AGENT, wagent::flags, wagent::F_RECOVER_REQUESTED | wagent::F_HALTED);
    // Ending takes away only the request flag. The halt was there for another reason and has to
    // outlast the recovery.
    call(agent_end_recovery, entry::agent_end_recovery.addr, {AGENT});
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(flags(), wagent::F_HALTED);
}

TEST_F(Legs, LeavingTheHeldObjectFreesItsOccupantRecord) {
    // The agent stands at a post of the kind with an occupant record.
    g_waypoint_type = wobject::OCCUPIED_TYPE;
    // The post, the waypoint and the occupant record share id 40; that id is what leads from the
    // post to its record.
    const u32 post_at = object(9, 40);
    quiet_post(post_at);
    const u32 rec = object(3, 40);  // the occupant record has the waypoint's id
    insert(entry::beacon_table, rec, Flavour::shared);
    set(rec, occupant::owner_id, (i32)OWNER_ID);
    const u32 held = object(4, 50);
    insert(entry::object_table_a, held, Flavour::game);
    set(held, wobject::bits84, wobject::RESERVED);
    set(AGENT, wagent::held_object_id, 50);
    set(AGENT, wagent::current_waypoint, post_at);
    set(AGENT, wagent::flags, wagent::F_NEXT_CHOSEN);
    call(agent_leave_held_object, entry::agent_leave_held_object.addr, {AGENT});
    EXPECT_EQ(state(), wagent::STATE_BETWEEN);
    EXPECT_EQ(flags(), 0u);
    EXPECT_EQ(get(post_at, post::holder_id), OBJECT_ID_NONE);  // the post the agent leaves is free again
    EXPECT_EQ(get(rec, occupant::owner_id), 999);
    EXPECT_EQ(get(held, wobject::bits84), 0u);
    EXPECT_EQ(get(AGENT, wagent::held_object_id), 999);
    // Another agent's record stays.
    set(rec, occupant::owner_id, 5);
    // The record now names owner 5. Leaving may free a record only while it carries this agent's
    // owner id, or it would release a place another agent occupies.
    call(agent_leave_held_object, entry::agent_leave_held_object.addr, {AGENT});
    EXPECT_EQ(get(rec, occupant::owner_id), 5);
}

TEST_F(Legs, FinishingAtTheObjectHandsTheWorkOverOrFails) {
    // Needed before the first call as well: g_sent staying empty means something only once the
    // pool is open and the hook captures deliveries.
    open_messages();
    const u32 held = object(4, 50);
    insert(entry::object_table_a, held, Flavour::game);
    set(AGENT, wagent::held_object_id, 50);
    // A held object of another type: no message; no child: failed and finished.
    call(agent_finish_at_object, entry::agent_finish_at_object.addr, {AGENT});
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_FAILED));
    EXPECT_EQ(state(), wagent::STATE_FINISHED);

    // Type 58 gets message 65; a child that did not fail goes to the class and the agent runs on.
    build();
    set(AGENT, wagent::held_object_id, 50);
    // From here the held object reports the type that is sent a message; the first half ran with
    // another type and so expects none.
    g_waypoint_type = wobject::OCCUPIED_TYPE;
    gcall<entry::node_append_child>(ctx, AGENT, CHILD);
    joined();
    call(agent_finish_at_object, entry::agent_finish_at_object.addr, {AGENT});
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 65u);
    EXPECT_EQ(g_sent[0].route, 50u);
    EXPECT_EQ(g_sent[0].id, OWNER_ID);
    EXPECT_EQ(g_sent[0].size, 0u);
    // The argument 1 means a non-null child was handed over. It must also be unlinked from the
    // agent, which the next check shows and which lets the test append the same node again.
    EXPECT_EQ(joined(), "on_reach,adopt_child 1");
    EXPECT_EQ(get(AGENT, logic_node::first_child), 0u);
    EXPECT_FALSE(node_has(AGENT, logic_node::FLAG_ENDED));
    // A child that had failed: the agent fails too.
    gcall<entry::node_append_child>(ctx, AGENT, CHILD);
    node_flags_set(CHILD, logic_node::FLAG_FAILED);
    call(agent_finish_at_object, entry::agent_finish_at_object.addr, {AGENT});
    EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_FAILED));
}

// Adds object 60, a post registered in the object table. Its wait range, 1 to 3, differs from
// waypoint 40's, so a countdown shows whose block was read.
class TakeOver : public Legs {
protected:
    void SetUp() override {
        Legs::SetUp();
        o = object(5, 60);
        quiet_post(o);
        insert(entry::object_table_a, o, Flavour::game);
        set(block_of(o), wparams::wait_min, 1.0f);
        set(block_of(o), wparams::wait_max, 3.0f);
        // The object's position; the middle value, 21, is its height. The agent's own height is 0,
        // so the logged set_position call tells which of the two was used.
        put_float(o + 64, 20.0f);
        put_float(o + 68, 21.0f);
        put_float(o + 72, 22.0f);
        log_capture_start();
    }
    void take(u32 obj) { call(agent_take_object, entry::agent_take_object.addr, {AGENT, obj}); }
    u32 o = 0;
};

TEST_F(TakeOver, NoObjectFailsTheAgent) {
    take(0);
    EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_FAILED));
    EXPECT_EQ(state(), wagent::STATE_FINISHED);
    EXPECT_TRUE(log_contains("agent_take_object: agent"));
    build();
    // The float argument travels in float register 12, apart from the words in the call's list, so
    // it has to be set before the call.
    ctx.setf(12, 0.0f);
    call(agent_use_object, entry::agent_use_object.addr, {AGENT, 0u, 0u});
    EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_FAILED));
    EXPECT_EQ(joined(), "adopt_child 0,on_stop");
}

TEST_F(TakeOver, WithoutLinksTheAgentHaltsWithItsLegDone) {
    // Bits 7 and 6 both set: no pick, straight to the link test.
    set(o, wobject::bits84, wobject::BIT7 | wobject::BIT6);
    // The agent had reserved object 61 but takes 60. The reservation bit must move: cleared on 61,
    // set on 60, with the reserved id back to 999.
    const u32 reserved = object(6, 61);
    insert(entry::object_table_a, reserved, Flavour::game);
    set(reserved, wobject::bits84, wobject::RESERVED);
    set(AGENT, wagent::reserved_object_id, 61);
    set(AGENT, wagent::dt, 0.5f);
    take(o);
    EXPECT_EQ(state(), wagent::STATE_AT_OBJECT);
    EXPECT_EQ(get(AGENT, wagent::held_object_id), 60);
    EXPECT_EQ(get(AGENT, wagent::reserved_object_id), 999);
    EXPECT_EQ(get(reserved, wobject::bits84), 0u);
    EXPECT_NE(get(o, wobject::bits84) & wobject::RESERVED, 0u);
    EXPECT_EQ(flags() & (wagent::F_HALTED | wagent::F_LEG_DONE), wagent::F_HALTED | wagent::F_LEG_DONE);
    EXPECT_EQ(get(o, post::holder_id), 77u);  // the post is held by the agent's owner
    EXPECT_NE(joined().find("check_leg_condition"), std::string::npos);
    // With no object ahead the reservation and the held object stay as they are.
    build();
    set(AGENT, wagent::flags, wagent::F_NO_OBJECT_AHEAD);
    set(AGENT, wagent::reserved_object_id, 61);
    take(o);
    EXPECT_EQ(state(), wagent::STATE_AT_OBJECT);
    EXPECT_EQ(get(AGENT, wagent::reserved_object_id), 61);
    EXPECT_EQ(get(AGENT, wagent::held_object_id), 999);
}

// With BIT7 alone the agent finds nothing to do and pauses, unlike the test above, where BIT6 is
// set too and no wait is drawn up. Both snap settings are run, since they decide the height it is
// placed at.
TEST_F(TakeOver, NothingDueWaitsARandomTimeAtTheObject) {
    set(o, wobject::bits84, wobject::BIT7);
    for (const bool snap : {false, true}) {
        build();
        set(AGENT, wagent::flags, snap ? wagent::F_BIT11 : 0u);
        set(block_of(o), wparams::flags, snap ? wparams::SNAP : 0u);
        joined();
        u32 n = 0;
        n = draws([&] { take(o); });
        // set_waypoint's countdown and variant, then the wait's one draw.
        EXPECT_EQ(n, 3u);
        // The range is that of the object's block, 1 up to but not including 3.
        const float cd = get(AGENT, wagent::countdown);
        EXPECT_GE(cd, 1.0f);
        EXPECT_LT(cd, 3.0f);
        EXPECT_NE(flags() & wagent::F_HALTED, 0u);
        const std::string calls = joined();
        // The agent's own height (0) stays with the ground snap; else the object's 21.
        EXPECT_NE(calls.find(snap ? "set_position 0 1" : "set_position 21 1"), std::string::npos) << calls;
    }
}

TEST_F(TakeOver, TheNextLegOrTheWorkAtAnApproachWaypoint) {
    // The object's waypoint links to 42, which stands at object 62 and asks to be used.
    const u32 next = waypoint_at(2, 42);
    insert(entry::waypoint_table, next, Flavour::game);
    const u32 links = 0x09A60000u;
    put_word(links, 42);
    set(o, waypoint::link_bits, 1u << 4);
    set(o, waypoint::links, links);
    set(o, waypoint::flags, 0u);
    // slot() puts a double at FN2 + 4 * offset, and the fixture's highest offset, 0xC8, ends up at
    // 0x320, so 0x400 does not collide. Both class tables get it, because the object and the
    // linked track have different ones.
    register_double(FN2 + 0x400, [](CpuContext& c, u32) { c.v0() = 1; });
    put_word(OBJ_VT + 0x3C, FN2 + 0x400);  // every waypoint is usable
    put_word(entry::timed_path_vtable + 0x3C, FN2 + 0x400);
    g_waypoint_type = wobject::WAYPOINT_TYPE;
    take(o);
    EXPECT_EQ(state(), wagent::STATE_LEG);
    EXPECT_EQ(get(AGENT, wagent::current_waypoint), next);
    EXPECT_EQ(get(AGENT, wagent::next_waypoint_id), 999);
    EXPECT_NE(joined().find("stop_activity"), std::string::npos);

    // The same link is taken again by a new agent, but waypoint 42 now names object 62 and carries
    // the approach flag, so the agent starts work there and walks no leg.
    build();
    const u32 target = object(7, 62);
    insert(entry::object_table_a, target, Flavour::game);
    set(next, waypoint::object_id, 62);
    set(next, waypoint::flags, waypoint::F_APPROACH);
    // The class's make_work_node double returns this node; left at 0, the agent would fail as in
    // the next test.
    g_work_node = CHILD;
    take(o);
    EXPECT_EQ(state(), wagent::STATE_MOVING);
    // The agent holds 62, the object of the linked waypoint, and not 60, which it was given.
    EXPECT_EQ(get(AGENT, wagent::held_object_id), 62);
    EXPECT_EQ(get(AGENT, logic_node::first_child), CHILD);  // inactive: appended as it is
    EXPECT_NE(joined().find("make_work_node 2,on_stop"), std::string::npos);
}

TEST_F(TakeOver, UseObjectRecordsTheOccupantAndFailsWithoutANode) {
    g_waypoint_type = wobject::OCCUPIED_TYPE;
    // The record has the object's id, 60, and starts without an owner (999), so the agent can
    // claim it.
    const u32 rec = object(8, 60);
    insert(entry::beacon_table, rec, Flavour::shared);
    set(rec, occupant::owner_id, 999);
    set(AGENT, wagent::flags, wagent::F_HALTED | wagent::F_LEG_DONE | wagent::F_TAKEN | wagent::F_LEAVE_REQUESTED);
    ctx.setf(12, 1.5f);
    call(agent_use_object, entry::agent_use_object.addr, {AGENT, o, 0u});
    EXPECT_EQ(get(rec, occupant::owner_id), (i32)OWNER_ID);
    EXPECT_EQ(flags() & (wagent::F_LEG_DONE | wagent::F_TAKEN | wagent::F_LEAVE_REQUESTED), 0u);
    // g_work_node is 0 here, so the null node is passed on and the agent stops. The record was
    // claimed and the three leg flags cleared all the same, so neither depends on getting a node.
    EXPECT_EQ(joined(), "make_work_node 1,adopt_child 0,on_stop");
    EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_FAILED));
    EXPECT_EQ(state(), wagent::STATE_FINISHED);
}
}  // namespace
}  // namespace logic_agent_legs_unit_test
