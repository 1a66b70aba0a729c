// The waypoint agent's record: construction, reset, finishing, the first-update re-entry, the
// per-frame dispatch through the image's two tables, waypoint resolution and the reservations.
#include <gtest/gtest.h>
#include "tests/logic/waypoint_fixture.h"
#include "tests/support/image_table.h"

namespace logic_waypoint_agent_unit_test {
namespace {
using namespace waypoint_test;
using L = agent_update_label;

// The image tables hold plain 32-bit words, so a label has to be cast before it can be stored in
// one.
constexpr u32 lbl(L l) { return (u32)l; }

// Each test starts with both dispatch tables filled, seven labels for states 0 to 6 and five for
// side-step states 0 to 4, in list order. The expected call lists below depend on this assignment:
// state 6, for example, gets the label that returns at once. A test that needs another label
// overwrites the entry after this set-up.
class WaypointAgent : public WaypointFixture {
protected:
    void SetUp() override {
        WaypointFixture::SetUp();
        // One plausible assignment of the image's labels to the states and side-step states.
        put_tables({lbl(L::at_0895BA44), lbl(L::at_0895BA6C), lbl(L::at_0895BA7C), lbl(L::at_0895BA8C),
                    lbl(L::at_0895BA5C), lbl(L::at_0895B9F8), lbl(L::at_0895B990)},
                   {lbl(L::at_0895B95C), lbl(L::at_0895B94C), lbl(L::at_0895B95C), lbl(L::at_0895BAAC),
                    lbl(L::at_0895B95C)});
    }
    u32 agent_flags() const { return get(AGENT, wagent::flags); }
};

// The owner must be in the object list before build(), because the constructor finds the
// controlled object by looking up the owner's id.
TEST_F(WaypointAgent, ConstructionFindsTheOwnerAndSetsTheDefaults) {
    const u32 owner = object(0, OWNER_ID);
    insert(entry::object_list, owner, Flavour::shared);
    // A pattern that is neither zero nor a default shows which fields the constructor really
    // writes. A skipped field would still read A5A5A5A5, as the transition points do at the end.
    for (u32 off = 32; off < wagent::size; off += 4) put_word(AGENT + off, 0xA5A5A5A5u);
    build();
    EXPECT_EQ(get(AGENT, logic_node::kind), 5);
    EXPECT_EQ(get(AGENT, wagent::controlled_object), owner);
    EXPECT_EQ(get(AGENT, wagent::state), 0);
    EXPECT_EQ(get(AGENT, wagent::current_waypoint_id), 999);
    for (const i32 id : {get(AGENT, wagent::next_waypoint_id), get(AGENT, wagent::held_object_id),
                         get(AGENT, wagent::reserved_object_id), get(AGENT, wagent::preferred_waypoint_id),
                         get(AGENT, wagent::forced_destination_id)})
        EXPECT_EQ(id, 999);
    EXPECT_EQ(agent_flags(), 0u);
    EXPECT_EQ(get(AGENT, wagent::dt), 0.0f);
    EXPECT_EQ(get(AGENT, wagent::curve_event_index), 0);
    // Byte offset 16 is the fifth float, so ones at floats 0 and 4 and a zero at float 1 fit an
    // identity rotation stored as three rows of three.
    EXPECT_EQ(rdf(AGENT + wagent::orientation), 1.0f);
    EXPECT_EQ(rdf(AGENT + wagent::orientation + 16), 1.0f);
    EXPECT_EQ(rdf(AGENT + wagent::orientation + 4), 0.0f);
    EXPECT_EQ(rdf(AGENT + wagent::anchor), 0.0f);
    // The transition points are left as they were.
    EXPECT_EQ(rd32(AGENT + wagent::transition_points), 0xA5A5A5A5u);

    // An owner id of 999 (or one the list does not know) leaves no controlled object.
    for (const u32 id : {999u, 78u}) {
        // The owner's id is read from this word of the receiver, so it has to change before
        // build(). The agent's memory still holds the owner found earlier, so the zero expected
        // below must be written by the constructor.
        put_word(RECV + 4, id);
        build();
        EXPECT_EQ(get(AGENT, wagent::controlled_object), 0u) << id;
    }
}

// The first update enters a stored side-step state again, so that an agent loaded in the middle of
// one gets its entry action. The timer tells whether that happened: 9 is the value put in
// beforehand, 2 is what the entry action writes.
TEST_F(WaypointAgent, FirstUpdateReentersTheSideStepAndTurnsActive) {
    struct Case {
        i32 sidestep;
        const char* calls;
    };
    const Case cases[] = {
        {0, "pre_update,state_hook,set_orientation 228 0,get_position"},
        {1, "pre_update,state_hook,set_orientation 228 0,get_position"},
        {3, "pre_update,state_hook,set_orientation 228 0,get_position"},
        // Out of the table's range, a negative value from a save included: nothing to re-enter.
        {5, "pre_update,state_hook,set_orientation 228 0,get_position"},
        {-2, "pre_update,state_hook,set_orientation 228 0,get_position"},
    };
    // Every entry action of the side-step is the rest here: it sets the timer to the pause.
    using S = sidestep_set_state_label;
    // With the same label in all five entries, a re-entry gives the same result whichever state it
    // goes through.
    for (u32 i = 0; i < 5; ++i) image_table_put(entry::sidestep_entry_table + 4 * i, {(u32)S::at_08961498});
    // A base of 2 with a scale of 0 takes out the variable part, so the pause is exactly 2.
    entry::sidestep_pause_base.set(2.0f);
    entry::sidestep_pause_scale.set(0.0f);
    for (const Case& c : cases) {
        build();
        set(AGENT, wagent::sidestep_state, c.sidestep);
        set(AGENT, wagent::sidestep_timer, 9.0f);
        update(0.5f);
        EXPECT_EQ(joined(), c.calls) << c.sidestep;
        // State 0 lies inside the table and is still not entered. In the fixture's second table it
        // shares its label with 2 and 4, while 1 and 3 have labels of their own.
        const bool entered = c.sidestep == 1 || c.sidestep == 3;
        // The timer reads exactly 2 after an update of 0.5, so the time step is not taken off in
        // the update that enters the state.
        EXPECT_EQ(get(AGENT, wagent::sidestep_timer), entered ? 2.0f : 9.0f) << c.sidestep;
        EXPECT_EQ(get(AGENT, wagent::sidestep_state), c.sidestep);
        // The agent turns active even when there was no side-step to enter, which is what keeps
        // the re-entry from being tried again.
        EXPECT_NE(agent_flags() & wagent::F_ACTIVE, 0u);
        update(0.5f);  // only once
        EXPECT_EQ(joined().find("sidestep"), std::string::npos);
    }
}

// Runs one update per state and compares the whole ordered call log. States past the seven table
// entries go straight to the common tail: the orientation step, then the position read that feeds
// saved_height.
TEST_F(WaypointAgent, DispatchesOnTheStateThroughTheImageTable) {
    struct Case {
        i32 state;
        const char* calls;
    };
    const Case cases[] = {
        {0, "pre_update,state_hook,set_orientation 228 0,get_position"},
        // The handlers as far as they reach without a waypoint (state 1 skips the orientation).
        {1, "pre_update,check_leg_condition,state_tick,get_position"},
        {2, "pre_update,state_tick,set_orientation 228 0,get_position"},
        {3, "pre_update,can_move,set_orientation 228 0,get_position"},
        {4, "pre_update,get_position,snap,set_position 4 1,on_arrival,check_leg_condition,set_orientation 228 0,"
            "get_position"},
        {5, "pre_update,set_orientation 228 0,get_position"},
        {6, "pre_update"},  // returns at once
        {7, "pre_update,set_orientation 228 0,get_position"},
        {100, "pre_update,set_orientation 228 0,get_position"},
        // A negative state loaded from a save is a large index: the tail, not a table read.
        {-1, "pre_update,set_orientation 228 0,get_position"},
    };
    for (const Case& c : cases) {
        build();
        // The first update runs at height 0 and uses up the first-update work. saved_height
        // therefore starts at 0, and the later change to 4.5 shows whether the tail ran.
        g_position_y = 0.0f;
        update(0.0f);
        // joined() hands over the log and empties it, so this call drops what the first update
        // recorded.
        joined();
        set(AGENT, wagent::state, c.state);
        set(AGENT, wagent::sidestep_state, 7);  // no side-step handler at the object
        set(AGENT, wagent::leg_extra, 1.0f);
        set(AGENT, wagent::orientation_level, 9);
        g_position_y = 4.5f;
        update(0.25f);
        EXPECT_EQ(joined(), c.calls) << c.state;
        // The time step and the orientation level are expected to change for state 6 too, so both
        // are written before the dispatch and not in the tail.
        EXPECT_EQ(get(AGENT, wagent::dt), 0.25f);
        EXPECT_EQ(get(AGENT, wagent::orientation_level), 0);
        const bool tail = c.state != 6;
        // The tail adds the time step to leg_extra: 1 + 0.25 = 1.25. State 6 returns before the
        // tail and keeps 1 and the old height of 0.
        EXPECT_EQ(get(AGENT, wagent::leg_extra), tail ? 1.25f : 1.0f) << c.state;
        EXPECT_EQ(get(AGENT, wagent::saved_height), tail ? 4.5f : 0.0f) << c.state;
    }
}

TEST_F(WaypointAgent, TheStateIsReadAgainAfterAHandler) {
    build();
    update(0.0f);
    joined();
    // The agent is in state 0 here, whose handler calls state_hook. The orientation step must test
    // the state as the handler left it; with a copy taken before the call it would still run.
    g_handler_sets_state = 1;  // the handler moves the agent into state 1: no orientation step
    update(0.1f);
    EXPECT_EQ(joined(), "pre_update,state_hook,get_position");
    // The label that always orients does so even when the state is 1 by then.
    image_table_put(entry::agent_state_table + 4, {lbl(L::at_0895B9F8)});
    // The entry at byte 4 belongs to state 1, which the agent has been in since the last update.
    // Its new label runs no state handler, so check_leg_condition and state_tick are missing from
    // the log.
    update(0.1f);
    EXPECT_EQ(joined(), "pre_update,set_orientation 228 0,get_position");
}

// An exit request is handled ahead of everything else in the update: pre_update is not logged and
// the time step stays 0 although 0.3 was passed in.
TEST_F(WaypointAgent, ExitRequestPlacesTheObjectAndEndsTheNode) {
    for (const u32 placed : {1u, 0u}) {
        build();
        set(AGENT, wagent::flags, wagent::F_EXIT_REQUESTED);
        // This is the answer the object gives to a placement. On 1 the first try ends the search;
        // on 0 the heights 0, 0 + 2 = 2 and 0 - 3 = -3 are tried in that order before the node
        // fails.
        g_place_result = placed;
        entry::placement_offset_up.set(2.0f);
        entry::placement_offset_down.set(-3.0f);
        update(0.3f);
        // The real placement: the agent's own position, then one above and one below it.
        EXPECT_EQ(joined(), placed != 0 ? "get_position,set_position 0 1"
                                        : "get_position,set_position 0 1,set_position 2 1,set_position -3 1");
        // FLAG_ENDED covers both the done and the failed bit, so the comparison also proves that
        // the other one is clear.
        EXPECT_EQ(get(AGENT, logic_node::flags) & logic_node::FLAG_ENDED,
                  placed != 0 ? logic_node::FLAG_DONE : logic_node::FLAG_FAILED);
        EXPECT_EQ(get(AGENT, wagent::dt), 0.0f);
        // The node has ended, so a further update must not place the object a second time.
        update(0.3f);
        EXPECT_EQ(joined(), "");
    }
}

TEST_F(WaypointAgent, FinishReleasesBothObjectsAndEndsTheUpdates) {
    const u32 held = object(1, 40), reserved = object(2, 41), other = object(3, 42);
    // The agent keeps ids, not addresses. Finishing has to find the objects in this table again to
    // clear their bits.
    for (const u32 o : {held, reserved, other}) insert(entry::object_table_a, o, Flavour::game);
    build();
    call(agent_hold_object, entry::agent_hold_object.addr, {AGENT, held});
    call(agent_reserve_object, entry::agent_reserve_object.addr, {AGENT, reserved});
    // The third object is reserved by hand, with an extra bit set. Finishing must leave its word
    // alone, since the agent never took it.
    put_word(other + 84, wobject::RESERVED | 1u);
    EXPECT_EQ(get(AGENT, wagent::held_object_id), 40);
    EXPECT_EQ(get(AGENT, wagent::reserved_object_id), 41);
    // Holding an object marks it with the same bit as reserving it.
    EXPECT_EQ(rd32(held + 84), wobject::RESERVED);
    call(agent_finish, entry::agent_finish.addr, {AGENT});
    EXPECT_EQ(rd32(held + 84), 0u);
    EXPECT_EQ(rd32(reserved + 84), 0u);
    EXPECT_EQ(rd32(other + 84), wobject::RESERVED | 1u);
    EXPECT_EQ(get(AGENT, wagent::held_object_id), 999);
    EXPECT_EQ(get(AGENT, wagent::reserved_object_id), 999);
    EXPECT_EQ(get(AGENT, wagent::state), 6);
    EXPECT_NE(agent_flags() & wagent::F_HALTED, 0u);
    EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_DONE));
    // State 6 alone would still log pre_update, as the dispatch test shows. After a finish the
    // update stops before even that call.
    update(0.1f);
    EXPECT_EQ(joined(), "");
}

TEST_F(WaypointAgent, ReservationsMoveTheBitAndTolerateVanishedObjects) {
    const u32 a = object(1, 40), b = object(2, 41);
    insert(entry::object_table_a, a, Flavour::game);
    insert(entry::object_table_a, b, Flavour::game);
    build();
    call(agent_reserve_object, entry::agent_reserve_object.addr, {AGENT, a});
    // The agent has one reservation at a time: taking b first clears the bit on a, which would
    // otherwise stay reserved with no agent naming it.
    call(agent_reserve_object, entry::agent_reserve_object.addr, {AGENT, b});
    EXPECT_EQ(rd32(a + 84), 0u);
    EXPECT_EQ(rd32(b + 84), wobject::RESERVED);
    // Reserving nothing lets the last one go and names nothing.
    call(agent_reserve_object, entry::agent_reserve_object.addr, {AGENT, 0u});
    EXPECT_EQ(rd32(b + 84), 0u);
    EXPECT_EQ(get(AGENT, wagent::reserved_object_id), 999);
    // A held id that no object carries any more is simply forgotten.
    set(AGENT, wagent::held_object_id, 55);
    // No object has id 55, so there is no bit to clear, and the id must still go back to 999.
    call(agent_release_held, entry::agent_release_held.addr, {AGENT});
    EXPECT_EQ(get(AGENT, wagent::held_object_id), 999);
    // The halted bit alone changes.
    set(AGENT, wagent::flags, 0xFFFFFFFFu);
    call(agent_clear_halted, entry::agent_clear_halted.addr, {AGENT});
    EXPECT_EQ(agent_flags(), ~wagent::F_HALTED);
    set(AGENT, wagent::flags, 0u);
    call(agent_set_halted, entry::agent_set_halted.addr, {AGENT});
    EXPECT_EQ(agent_flags(), wagent::F_HALTED);
    EXPECT_EQ(call(agent_sidestep_idle, entry::agent_sidestep_idle.addr, {AGENT}), 1u);
    set(AGENT, wagent::sidestep_state, 2);
    EXPECT_EQ(call(agent_sidestep_idle, entry::agent_sidestep_idle.addr, {AGENT}), 0u);
}

// The starting state decides whether on_stop is called; on_stopped follows in both cases. The
// finish inside the reset puts the agent in state 6 with the halted bit set, so the state and
// flags have to be cleared after it to end up as 0.
TEST_F(WaypointAgent, ResetKeepsTimeAndCurveIndexAndCallsOnStopOutsideState1) {
    for (const i32 state : {0, 1}) {
        build();
        set(AGENT, wagent::state, state);
        set(AGENT, wagent::dt, 0.75f);
        set(AGENT, wagent::curve_event_index, 3);
        set(AGENT, wagent::current_waypoint_id, 12);
        set(AGENT, wagent::flags, wagent::F_ACTIVE | wagent::F_GROUND_SNAP);
        set(AGENT, wagent::controlled_object, 0x1234u);
        // Twelve floats of 1.0. The reset zeroes them, unlike the constructor, which leaves the
        // transition points untouched.
        for (u32 off = 0; off < 48; off += 4) put_word(AGENT + wagent::transition_points + off, 0x3F800000u);
        call(agent_reset, entry::agent_reset.addr, {AGENT});
        EXPECT_EQ(joined(), state == 1 ? "on_stopped" : "on_stop,on_stopped") << state;
        EXPECT_EQ(get(AGENT, wagent::state), 0);
        EXPECT_EQ(get(AGENT, wagent::current_waypoint_id), 999);
        EXPECT_EQ(agent_flags(), 0u);
        EXPECT_EQ(get(AGENT, wagent::dt), 0.75f);
        EXPECT_EQ(get(AGENT, wagent::curve_event_index), 3);
        // The made-up address survives, so the reset keeps the controlled object as it is and does
        // not look the owner up again.
        EXPECT_EQ(get(AGENT, wagent::controlled_object), 0x1234u);
        for (u32 off = 0; off < 48; off += 4) EXPECT_EQ(rd32(AGENT + wagent::transition_points + off), 0u);
        // The finish inside the reset marked the node done; the reset leaves the base alone.
        EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_DONE));
    }
}

TEST_F(WaypointAgent, StopHooksAndOption) {
    build();
    call(agent_stop_hooks, entry::agent_stop_hooks.addr, {AGENT});
    EXPECT_EQ(joined(), "on_stop,on_stopped");
    // No parameter block has been set at this point, and the option is then sent as 0.
    call(agent_apply_option, entry::agent_apply_option.addr, {AGENT});
    EXPECT_EQ(joined(), "on_reach,set_option 0");
    const u32 block = OBJECTS + 0x800;
    for (const u32 bits : {0u, wparams::OPTION}) {
        // Bit 0 is set in both rounds, so the result has to come from the OPTION bit alone, and it
        // is passed on as 1 or 0 rather than as the masked value.
        put_word(block + 4, bits | 1u);
        set(AGENT, wagent::params, block);
        call(agent_apply_option, entry::agent_apply_option.addr, {AGENT});
        EXPECT_EQ(joined(), bits != 0 ? "on_reach,set_option 1" : "on_reach,set_option 0");
    }
    call(agent_nop, entry::agent_nop.addr);
}

TEST_F(WaypointAgent, ResolvesTheCurrentWaypointOrFails) {
    const u32 w = object(4, 300);
    insert(entry::waypoint_object_table, w, Flavour::game);
    // An object of another type still resolves and is no failure; it just gets no parameter block.
    for (const u32 type : {wobject::WAYPOINT_TYPE, 61u}) {
        g_waypoint_type = type;
        build();
        set(AGENT, wagent::current_waypoint_id, 300);
        call(agent_resolve_waypoint, entry::agent_resolve_waypoint.addr, {AGENT});
        EXPECT_EQ(get(AGENT, wagent::current_waypoint), w);
        EXPECT_EQ(get(AGENT, wagent::params), type == wobject::WAYPOINT_TYPE ? w + ROOT_OFFSET : 0u);
        EXPECT_FALSE(node_has(AGENT, logic_node::FLAG_ENDED));
    }
    // An object already resolved, or no id, is left alone.
    set(AGENT, wagent::current_waypoint_id, 301);
    // No object carries id 301, so a second lookup would fail. The pointer that is already set
    // keeps it from happening.
    call(agent_resolve_waypoint, entry::agent_resolve_waypoint.addr, {AGENT});
    EXPECT_EQ(get(AGENT, wagent::current_waypoint), w);
    // An id no object carries (or one being removed) fails and finishes the agent.
    for (const bool removing : {false, true}) {
        build();
        // Bit 16 of this word marks an object as being removed. Object 300 is still in the table
        // in that round, yet it must count as missing.
        put_word(w + 8, removing ? 1u << 16 : 0u);
        set(AGENT, wagent::current_waypoint_id, removing ? 300 : 301);
        call(agent_resolve_waypoint, entry::agent_resolve_waypoint.addr, {AGENT});
        EXPECT_EQ(get(AGENT, wagent::current_waypoint), 0u);
        EXPECT_EQ(get(AGENT, wagent::current_waypoint_id), 999);
        // Both bits are set here: the failed lookup sets one, and the finish that follows adds the
        // done bit and state 6. A failed exit placement, by contrast, leaves the done bit clear.
        EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_FAILED));
        EXPECT_TRUE(node_has(AGENT, logic_node::FLAG_DONE));
        EXPECT_EQ(get(AGENT, wagent::state), 6);
    }
}
}  // namespace
}  // namespace logic_waypoint_agent_unit_test
