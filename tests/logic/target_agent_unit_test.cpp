// The target waypoint agent's methods: the target message, the ring of linked objects (a ring
// that never comes back to its owner, a ring of one), and the owner's speed after a move.
#include <gtest/gtest.h>
#include "game/entities/companion/entries.h"
#include "game/effects/render/entries.h"
#include "game/flow/level/entries.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "tests/logic/agent_fixture.h"

namespace logic_target_agent_unit_test {
namespace {
using namespace agent_test;

constexpr u32 MSG = 0x09A7C000u;
constexpr u32 PAYLOAD = 0x09A7C100u;
constexpr u32 OWNER_POS = 0x09A7C200u;
constexpr Field<u32, 264> target_flags;
constexpr Field<i32, 268> target_id;
constexpr Field<u32, 272> target_object;
constexpr Field<float, 416> owner_speed;
inline u32 g_owner_reads = 0;
// The ring words of a vehicle companion: its ring's size and the next member's id. The test's
// objects lie 0x100 apart, so these words of one object fall in the next object's block (those
// blocks hold no object the ring step reads there).
constexpr Field<u32, 300> ring_size;
constexpr Field<u32, 304> ring_next;

class Target : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        g_owner_reads = 0;
        log_capture_start();
        id_table_init(ctx, entry::entity_id_table, 4);
        id_table_init(ctx, entry::vehicle_table, 4);
        owner = object(0, OWNER_ID);
        insert(entry::entity_id_table, owner, Flavour::id_vbase);
        for (const u32 id : {10u, 11u}) insert(entry::vehicle_table, object(id - 8, id), Flavour::id_vbase);
        // The objects' body: active, and a position that moves by (3, 0, 4) between two reads.
        register_double(FN2 + 0x600, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FN2 + 0x610, [](CpuContext& c, u32) {
            vec3_put(OWNER_POS, (g_owner_reads++ % 2) == 0 ? Vec3{0, 0, 0} : Vec3{3, 0, 4});
            c.v0() = OWNER_POS;
        });
        put_word(OBJ_VT + 0x1C, FN2 + 0x600);
        put_word(OBJ_VT + 0x14, FN2 + 0x610);
        build();
        set(AGENT, target_id, 999);
        set(AGENT, target_flags, 0u);
        released = object(7, 0);  // its mode word (+4) is 0: released
        set(AGENT, target_object, released);
        // The ring of three: the owner names 10, 10 names 11 and 11 names 10 again.
        set(owner, ring_size, 3u);
        set(owner, ring_next, 10u);
        set(member_of(10), ring_next, 11u);
        set(member_of(11), ring_next, 10u);
    }
    void ring_step() { call(target_agent_ring_step, entry::target_agent_ring_step.addr, {AGENT}); }
    static u32 member_of(u32 id) { return OBJECTS + (id - 8) * OBJECT_STRIDE; }
    u32 owner = 0, released = 0;
};

TEST_F(Target, ARingThatNeverComesBackIsWalkedAtMostItsSize) {
    ring_step();
    EXPECT_TRUE(log_contains("the ring of 77 does not come back after 3 steps"));  // three members, then it stops
    EXPECT_EQ(get(AGENT, target_flags), 8u);  // suspended all the same
    // Suspended already: no second walk.
    log_capture_clear();
    ring_step();
    EXPECT_FALSE(log_contains("does not come back"));
    // A ring that comes back to the owner is walked to its end without a complaint.
    set(AGENT, target_flags, 0u);
    set(member_of(11), ring_next, OWNER_ID);
    ring_step();
    EXPECT_FALSE(log_contains("does not come back"));
    EXPECT_EQ(get(AGENT, target_flags), 8u);
}

TEST_F(Target, ARingOfOneIsSuspendedWithoutMessages) {
    set(owner, ring_size, 1u);
    ring_step();
    EXPECT_FALSE(log_contains("does not come back")) << "no walk at all";
    EXPECT_EQ(get(AGENT, target_flags), 8u);
}

TEST_F(Target, ConstructionMarksAMembersAgentFree) {
    constexpr u32 A2 = 0x09A7D000u;
    for (const bool member : {false, true}) {
        id_table_init(ctx, entry::member_table, 4);
        if (member) insert(entry::member_table, owner, Flavour::id_vbase);
        for (u32 off = 0; off < 0x120; off += 4) put_word(A2 + off, 0xA5A5A5A5u);
        call(target_agent_ctor, entry::target_agent_ctor.addr, {A2, RECV});
        EXPECT_EQ(get(A2, logic_node::kind), 5);
        EXPECT_EQ(get(A2, logic_node::vtable), entry::target_agent_vtable);
        EXPECT_EQ(get(A2, target_id), 999);
        EXPECT_EQ(get(A2, target_object), 0u);
        EXPECT_EQ(rd32(A2 + 276), RECV);
        EXPECT_EQ(get(A2, target_flags), member ? 1u : 0u);
        EXPECT_EQ(get(A2, wagent::current_waypoint_id), 999);  // the agent's own defaults
    }
    call(target_agent_dtor, entry::target_agent_dtor.addr, {A2});
    EXPECT_EQ(get(A2, logic_node::vtable), entry::node_base_vtable);
}

// Clearing: the agent lets go of its target object, its owner holds nothing any more, and the
// agent is back at its defaults.
TEST_F(Target, ClearLetsGoOfTheTargetAndTheOwnersHold) {
    constexpr Field<i32, 100> owner_held;
    set(owner, owner_held, 42);
    set(AGENT, wagent::current_waypoint_id, 7);
    call(target_agent_clear, entry::target_agent_clear.addr, {AGENT});
    EXPECT_EQ(get(AGENT, target_object), 0u);
    EXPECT_EQ(get(owner, owner_held), 999);
    EXPECT_EQ(get(AGENT, wagent::current_waypoint_id), 999);
}

TEST_F(Target, TheTargetMessage) {
    for (u32 off = 0; off < netmsg::record_size; off += 4) put_word(MSG + off, 0);
    set(MSG, netmsg::kind, u16{0x803C});
    set(AGENT, target_id, 5);
    EXPECT_EQ(call(target_agent_on_message, entry::target_agent_on_message.addr, {AGENT, MSG}), 1u);
    EXPECT_EQ(get(AGENT, target_id), 5);  // no payload: nothing changes
    set(MSG, netmsg::payload, PAYLOAD);
    set(MSG, netmsg::size, 4u);  // too short for the id
    put_word(PAYLOAD + 4, 999);
    EXPECT_EQ(call(target_agent_on_message, entry::target_agent_on_message.addr, {AGENT, MSG}), 1u);
    EXPECT_EQ(get(AGENT, target_id), 5);
    set(MSG, netmsg::size, 8u);
    call(target_agent_on_message, entry::target_agent_on_message.addr, {AGENT, MSG});
    EXPECT_EQ(get(AGENT, target_id), 999);
    EXPECT_EQ(get(AGENT, target_flags), 1u);
    put_word(PAYLOAD + 4, 12);
    call(target_agent_on_message, entry::target_agent_on_message.addr, {AGENT, MSG});
    EXPECT_EQ(get(AGENT, target_id), 12);
    EXPECT_EQ(get(AGENT, target_flags), 0u);
}

TEST_F(Target, TheMoveStepRecordsTheOwnersSpeed) {
    entry::owner_speed_min_sq.set(1.0f);
    set(owner, owner_speed, -1.0f);
    set(AGENT, wagent::dt, 0.0f);
    call(target_agent_move_step, entry::target_agent_move_step.addr, {AGENT});
    EXPECT_EQ(get(owner, owner_speed), -1.0f);  // dt 0: never written
    set(AGENT, wagent::dt, 0.5f);
    call(target_agent_move_step, entry::target_agent_move_step.addr, {AGENT});
    EXPECT_EQ(get(owner, owner_speed), 10.0f);  // 5 in half a second
    entry::owner_speed_min_sq.set(25.5f);  // a move just below the threshold keeps the speed
    set(owner, owner_speed, 2.0f);
    call(target_agent_move_step, entry::target_agent_move_step.addr, {AGENT});
    EXPECT_EQ(get(owner, owner_speed), 2.0f);
}

// A target message answers 1 when it ends the wait for a released target too: the agent looks for
// its waiting child (it has none here) and clears the bit, and the search's answer is not its own.
TEST_F(Target, TheTargetMessageAnswersOneWhenItEndsTheWait) {
    for (u32 off = 0; off < netmsg::record_size; off += 4) put_word(MSG + off, 0);
    set(MSG, netmsg::kind, u16{0x803C});
    set(MSG, netmsg::payload, PAYLOAD);
    set(MSG, netmsg::size, 8u);
    put_word(PAYLOAD + 4, 12);
    set(AGENT, target_flags, 2u);  // a waiting child was made for the released target
    EXPECT_EQ(call(target_agent_on_message, entry::target_agent_on_message.addr, {AGENT, MSG}), 1u);
    EXPECT_EQ(get(AGENT, target_id), 12);
    EXPECT_EQ(get(AGENT, target_flags), 0u);
}
}  // namespace
}  // namespace logic_target_agent_unit_test
