// The vehicle companion's own steps on the real id tables and message pool: the seat token round
// the ring, the repair ability, the occupant check, the messages it answers itself, the loss of a
// seated occupant and the destruction of a vehicle with its ring, on the real root companion's
// handler. Class methods note their calls; the real release of an occupant shows as the calls it
// makes on the seat and on the vehicle's controller.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/engine/keyed_tree.h"
#include "game/events/entries.h"
#include "game/events/events.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/sides/entries.h"
#include "game/simulation/entries.h"
#include "tests/entities/companion/vehicle_fixture.h"
#include "tests/flow/registry_file.h"

namespace entities_vehicle_companion_frame_unit_test {
namespace {
using namespace vehicle_fixture;
namespace vc = vehicle_companion;
// Fixed guest addresses for the shared hit record, the payload source, the logic node and its
// method table. The first three lie 0x1000 bytes apart, so data written at one must stay below
// that size or it runs into the next.
constexpr u32 HIT = 0x09720000u, MSG_PAYLOAD = 0x09721000u, NODE = 0x09722000u, NODE_VT = 0x09700000u;
// The token is a single bit of the seat's word, value 32. The other bits of that word carry data
// of their own, so a test that compares the whole word also proves they survive a move.
constexpr u32 TOKEN = 1u << 5;
constexpr Field<u32, 668> seat_word;

// Base of the other fixtures here: VehicleUpdate and VehicleLoss derive from it and
// VehicleDestroyed from VehicleLoss, so a slot or helper changed here changes for their tests too.
class VehicleFrame : public VehicleE {
protected:
    // The base fixture runs first, so the slots set below replace whatever it put at the same
    // offsets. The derived fixtures keep the same order for the same reason.
    void SetUp() override {
        VehicleE::SetUp();
        // A release gives the occupant back to the vehicle's controller: the seat lets it go
        // (240), the controller takes it (132) and the seat hears whom it released (252).
        slot(VT, 252, [](CpuContext& c, u32) { g_log.push_back("release " + s(id_of(c.a0())) + " of " + s(id_of(c.a1()))); });
        // What the root companion's handler passes on reaches the companion's logic node, which
        // notes the kind; its transform setters do nothing here.
        put_word(NODE, NODE_VT);
        // Kinds are logged in decimal: a message of kind 0x8035 leaves "node 32821". An empty log
        // after a message therefore means that it was not passed on to the node.
        slot(NODE_VT, 0x38, [](CpuContext& c, u32) { g_log.push_back("node " + s(get(c.a1(), netmsg::kind))); });
        for (const u32 off : {40u, 44u, 136u}) slot(VT, off, [](CpuContext&, u32) {});
    }
    // Answers the position, counted from 1, of the one seat with the token bit: {a, b, c} with the
    // bit on b gives 2. No holder gives 0 and two or more give 99, so a lost token and a doubled
    // one both fail a comparison with a real position.
    u32 token_holder(std::initializer_list<u32> seats) {
        u32 i = 0, at = 0;
        for (u32 m : seats) {
            ++i;
            if ((get(m, seat_word) & TOKEN) != 0) at = at == 0 ? i : 99;
        }
        return at;
    }
    // A message of the pool with `size` payload bytes copied from `bytes`.
    u32 message(u32 kind, std::vector<u32> words = {}, u32 size = ~0u) {
        // The record is looked up before it is acquired, and the check below proves that the
        // acquire took that very one. Left out, `size` becomes four bytes per word; a smaller one
        // makes a short payload, as {1} with size 1 sends one byte. Keep `size` within the words
        // given, since MSG_PAYLOAD still holds the words of earlier messages beyond them.
        const u32 m = net_message_pool_open(4);
        const u32 bytes = size == ~0u ? 4 * (u32)words.size() : size;
        for (u32 i = 0; i < words.size(); ++i) put_word(MSG_PAYLOAD + 4 * i, words[i]);
        const u32 got = gcall<entry::netmsg_acquire>(ctx, kind, bytes, 0u, bytes != 0 ? u32{MSG_PAYLOAD} : 0u);
        EXPECT_EQ(got, m);
        return m;
    }
    // The vehicle is driven by controller 5000, an object of table F made once.
    void driven(u32 v) {
        set(v, companion::controller_id, DRIVER);
        // Looked up first because a test may have several vehicles driven by the same controller,
        // and the id must stand for one object.
        if (id_table_find(entry::all_objects_table, DRIVER, true, Flavour::game) == 0) plain(entry::all_objects_table, DRIVER);
    }
    // What the release of vehicle `id` seated with `occupant` leaves in the log.
    static std::vector<std::string> released(u32 id, u32 occupant) {
        // The order matters, as the tests compare whole logs: the seat lets go, then the
        // controller takes the occupant, then the seat hears whom it released.
        return {"m240 " + s(id) + " 999", "m132 " + s(DRIVER) + " " + s(occupant), "release " + s(id) + " of " + s(occupant)};
    }
    static constexpr u32 DRIVER = 5000;
    // Gives the vehicle the noting logic node the first time it is handed a message and keeps a
    // node that is already set. The result is the handler's own answer, 0 or 1 in these tests.
    u32 handle(u32 v, u32 m) {
        if (get(v, companion::logic_node) == 0) set(v, companion::logic_node, NODE);
        return gcall<entry::companion_handle_message>(ctx, v, m);
    }
};

TEST_F(VehicleFrame, TheTokenMovesOneSeatAPeriodAndComesBackToTheFirst) {
    const u32 head = vehicle(10), a = vehicle(11), b = vehicle(12), c = vehicle(13);
    ring({head, a, b, c});
    set(head, companion::controller_id, 5000u);
    set(b, seat_word, TOKEN | 1u);
    // With a period and a countdown of 1.0, a step of 0.5 leaves 0.5 and nothing moves. The next
    // step of 1.5 takes it to -1.0, the token goes from b to c, and the countdown starts again at
    // the full 1.0: the overshoot is not carried over.
    put_float(entry::vehicle_token_period.addr, 1.0f);
    set(head, vc::token_countdown, 1.0f);
    entry::game_delta.set(0.5f);
    gcall<entry::companion_ring_token_step>(ctx, head);
    EXPECT_EQ(token_holder({a, b, c}), 2u) << "the countdown has not run out";
    entry::game_delta.set(1.5f);
    gcall<entry::companion_ring_token_step>(ctx, head);
    EXPECT_EQ(token_holder({a, b, c}), 3u);
    EXPECT_EQ(get(b, seat_word), 1u) << "only the token bit goes";
    EXPECT_FLOAT_EQ(get(head, vc::token_countdown), 1.0f);
    gcall<entry::companion_ring_token_step>(ctx, head);
    EXPECT_EQ(token_holder({a, b, c}), 1u) << "the last seat hands it back to the first";
    // Two steps of 1.5 are each longer than the period, so the token would have left a if stepping
    // a seat counted down at all. Only the step on the head moves it.
    gcall<entry::companion_ring_token_step>(ctx, a);
    gcall<entry::companion_ring_token_step>(ctx, a);
    EXPECT_EQ(token_holder({a, b, c}), 1u) << "a seat keeps no countdown of its own";
}

TEST_F(VehicleFrame, TheRepairBitFollowsTheControllersAbility) {
    constexpr u32 REPAIRS = 1u << 15, ABILITY = 0xA90E4628u;
    const u32 v = vehicle(10);
    const u32 x = plain(entry::all_objects_table, 5000);
    // The ability is a word inside the controller's object, at 204 + 12 = 216 bytes. Clearing that
    // word further down takes the ability away while the controller stays in the table.
    put_word(x + 204 + 12, ABILITY);
    struct Case {
        const char* what;
        u32 controller, before, after;
    };
    // Having no controller and naming one that is not in the table are different cases: the first
    // clears the bit, the second leaves it as it was, which is why 6000 is tried with the bit both
    // set and clear.
    const Case cases[] = {
        {"the ability sets it", 5000, 0, REPAIRS},
        {"no controller clears it", NO, REPAIRS, 0},
        {"a missing controller leaves it", 6000, REPAIRS, REPAIRS},
        {"a missing controller leaves it clear", 6000, 0, 0},
    };
    // Bit 0 is set along with the starting value and expected back each time, so an update that
    // wrote the whole word instead of the repair bit would fail.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(v, companion::controller_id, k.controller);
        set(v, vc::flags_a, k.before | 1u);
        gcall<entry::companion_repair_ability_update>(ctx, v);
        EXPECT_EQ(get(v, vc::flags_a), k.after | 1u);
    }
    put_word(x + 204 + 12, 0);
    set(v, companion::controller_id, 5000u);
    set(v, vc::flags_a, REPAIRS);
    gcall<entry::companion_repair_ability_update>(ctx, v);
    EXPECT_EQ(get(v, vc::flags_a), 0u) << "a controller without it clears it";
}

TEST_F(VehicleFrame, TheOccupantCheckReleasesOnceAndPostsAClearedNotice) {
    const u32 v = vehicle(10);
    driven(v);
    plain(entry::member_table, 77);
    set(v, vc::occupant, 77u);
    const u32 first = message(0x1234, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    gcall<entry::netmsg_release>(ctx, first);  // a used record with a dirty payload goes back
    // The first check finds an occupant not yet released: it releases it and sets bit 3 (value 8)
    // of flags_b. That bit marks the release as done and decides what the later checks may still
    // send.
    gcall<entry::companion_state_flag8_update>(ctx, v, NO);
    EXPECT_EQ(g_log, released(10, 77));
    EXPECT_EQ(get(v, vc::flags_b) & 8u, 8u);
    const u32 sent = net_message_pool_open(4);  // the record that went out comes first again
    (void)sent;
    g_log.clear();
    // Released already, head is itself and no starfighter: released again, nothing sent.
    gcall<entry::companion_state_flag8_update>(ctx, v, NO);
    // The class methods only note their calls, so the vehicle still names occupant 77 and the
    // second check gives the same three lines.
    EXPECT_EQ(g_log, released(10, 77));

    // The notice: an occupant notice on a vehicle whose occupant is not released yet.
    const u32 w = vehicle(20, 0x8004);
    plain(entry::member_table, 78);
    set(w, vc::occupant, 78u);
    set(w, vc::flags_c, 1u << 8);
    set(w, vc::flags_b, 8u);
    g_log.clear();
    // Bit 3 of flags_b is already set on this vehicle, so the check takes the short way: one call
    // to the class and no release. Clearing the bit below opens the way to the notice.
    gcall<entry::companion_state_flag8_update>(ctx, w, NO);
    EXPECT_EQ(g_log, std::vector<std::string>{"m140 20 0"}) << "released: the class is asked to act, nothing more";
    set(w, vc::flags_b, 0u);
    entry::occupant_check_hold.set(1u);
    set(w, vc::flags_c, (1u << 8) | 1u);
    // The record is looked up before the check because the check takes it from the pool itself;
    // this is how the test can read afterwards what was sent.
    const u32 m = net_message_pool_open(4);
    guest_fill(MSG_PAYLOAD, 0xFF, 12);
    g_log.clear();
    gcall<entry::companion_state_flag8_update>(ctx, w, NO);
    EXPECT_EQ(g_log, std::vector<std::string>{}) << "held while out of play";
    ASSERT_EQ(get(m, netmsg::kind), 0x8050u);
    // All three words have to be written by the sender. The record used at the start carried
    // 0xFFFFFFFF in each of them, so a word left unset could show up here instead of the expected
    // zeros.
    const u32 p = get(m, netmsg::payload);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(rd32(p), 0u);
    EXPECT_EQ(rd32(p + 4), 0x409B8404u);
    EXPECT_EQ(rd32(p + 8), 0u) << "nothing left over from the pool";
}

TEST_F(VehicleFrame, MessageZeroAnswersZeroAndUnknownKindsArePassedOn) {
    const u32 v = vehicle(10);
    // A message address of 0 is answered with 0 before anything else happens, so even the logic
    // node hears nothing. The kinds tried below show the contrast: they answer 1 and reach the
    // node.
    EXPECT_EQ(handle(v, 0), 0u);
    EXPECT_TRUE(g_log.empty());
    for (u32 kind : {57u, 0x8052u, 0x80AEu}) {
        g_log.clear();
        EXPECT_EQ(handle(v, message(kind)), 1u);
        EXPECT_EQ(g_log, std::vector<std::string>{"node " + s(kind)}) << "the root companion's handler posts it";
    }
}

TEST_F(VehicleFrame, RepairMessagesStayWithinZeroAndTheMaximum) {
    const u32 v = vehicle(10);
    struct Case {
        float change, after;
    };
    // The change is the third payload word, a float added to the value at SIM_AT + 40 and then
    // held to the range: 100 - 150 = -50 becomes 0, 100 + 250 = 350 becomes 200, and 100 + 20 =
    // 120 stays.
    for (const Case& k : {Case{-150.0f, 0.0f}, Case{250.0f, 200.0f}, Case{20.0f, 120.0f}}) {
        put_float(v + SIM_AT + 40, 100.0f);
        put_word(MSG_PAYLOAD + 8, f2u(k.change));
        EXPECT_EQ(handle(v, message(0x8081, {0, 0, f2u(k.change)})), 1u);
        EXPECT_FLOAT_EQ(rdf(v + SIM_AT + 40), k.after);
    }
    put_float(v + SIM_AT + 40, 100.0f);
    // Eight bytes end just before the change at offset 8. The last case left 20.0 in that place,
    // so a handler that ignored the size could arrive at 120 instead of 100.
    EXPECT_EQ(handle(v, message(0x8081, {0, 0}, 8)), 1u) << "a short payload counts as none";
    EXPECT_FLOAT_EQ(rdf(v + SIM_AT + 40), 100.0f);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(VehicleFrame, StateCopiesReachOnlyADisabledCompanionWithAFullPayload) {
    const u32 v = vehicle(10);
    // Eighteen words make the full 72 bytes. Word 13 (0x55) comes out as the 85 in "m192 10 85",
    // word 14 lands in flags_b, and words 15 to 17 go to the vehicle's offsets 80 to 88.
    std::vector<u32> words(18, 0);
    words[13] = 0x55, words[14] = 0x66, words[15] = 1, words[16] = 2, words[17] = 3;
    words[6] = f2u(7.0f);  // the position the root companion's handler records
    set(v, companion::flags, companion::ENABLED);
    EXPECT_EQ(handle(v, message(0x8043, words)), 1u);
    EXPECT_TRUE(g_log.empty()) << "an enabled companion changes nothing";
    EXPECT_EQ(get(v, vc::flags_b), 0u);
    set(v, companion::flags, 0u);
    // Forty bytes hold words 0 to 9. That covers the position in word 6, at byte 24, but not the
    // vehicle's own words, which start at byte 52, so only the position arrives.
    EXPECT_EQ(handle(v, message(0x8043, words, 40)), 1u);
    EXPECT_EQ(g_log, std::vector<std::string>{}) << "36..71 bytes: no vehicle words";
    EXPECT_EQ(rdf(v + 40), 7.0f) << "still passed on";
    EXPECT_EQ(get(v, vc::flags_b), 0u);
    // The position is put back to 0 so that the 7.0 found after the full payload can only come
    // from that message.
    put_float(v + 40, 0.0f);
    g_log.clear();
    EXPECT_EQ(handle(v, message(0x8043, words)), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"m192 10 85"}));
    EXPECT_EQ(rdf(v + 40), 7.0f);
    EXPECT_EQ(get(v, vc::flags_b), 0x66u);
    EXPECT_EQ(rd32(v + 80), 1u);
    EXPECT_EQ(rd32(v + 88), 3u);
}

TEST_F(VehicleFrame, ShortPayloadsAreNoOpsThatStillAnswerOne) {
    constexpr u32 DEF = 0x00ABCDEFu, ARMED = 1u << 2;
    flow_registry::RegistryFile r;  // a timed area hit a long way off
    r.start(1).type(0xD0CDC21Cu, 1);
    r.entry(DEF, 2).float_prop(0x6FFE9124u, 50.0f).float_prop(0xFEC52438u, 1.0f);
    flow_registry::load(ctx, r);
    const u32 v = vehicle(10);
    // Each kind has its own smallest payload: one byte is enough for 0x8040, while 0x809E does
    // nothing with 4 bytes and acts on 8. The answer is 1 either way, so only the flags tell a
    // message that was too short from one that took effect.
    EXPECT_EQ(handle(v, message(0x8040, {}, 0)), 1u);
    EXPECT_EQ(handle(v, message(0x809E, {DEF}, 4)), 1u);
    EXPECT_EQ(get(v, vc::flags_c), 0u);
    EXPECT_EQ(handle(v, message(0x8040, {1}, 1)), 1u);
    EXPECT_EQ(get(v, vc::flags_c), 1u << 9);
    set(v, vc::word320, 3u);
    // The second word is compared with word320, which holds 3. Sending 3 again leaves bit 2 clear
    // and sending 4 sets it, so a repeated message cannot arm the vehicle twice.
    EXPECT_EQ(handle(v, message(0x809E, {DEF, 3})), 1u);
    EXPECT_EQ(get(v, vc::flags_c) & ARMED, 0u) << "the same id: not armed again";
    EXPECT_EQ(handle(v, message(0x809E, {DEF, 4})), 1u);
    EXPECT_EQ(get(v, vc::flags_c) & ARMED, ARMED);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(VehicleFrame, RingMessagesGoToTheOtherMembersThenToTheBase) {
    const u32 head = vehicle(100), a = vehicle(101), b = vehicle(102);
    ring({head, a, b});
    const u32 m = message(0x8035);
    const u32 copy = get(entry::net_msg_pool_record, netpool::free_head);  // each copy takes it in turn
    // Counted after the test's own message was taken, so the comparison below covers just the
    // copies made for a and b. Both are gone again by then, and their shared record still shows
    // the last one's kind and id.
    const u32 out = net_messages_out();
    EXPECT_EQ(handle(head, m), 1u);
    EXPECT_EQ(g_log, std::vector<std::string>{"node 32821"});
    EXPECT_EQ(get(copy, netmsg::kind), 0x8035u);
    EXPECT_EQ(get(copy, netmsg::id), 100u) << "a copy names the companion";
    EXPECT_EQ(net_messages_out(), out) << "every copy went back to the pool";
    g_log.clear();
    set(b, vc::ring_next, 555u);  // a broken ring: the walk ends, the message still goes on
    set(head, vc::ring_size, 3u);
    // No vehicle has the id 555, so the walk cannot get back to the head. It has to stop there
    // instead of following the link, and the head's own handling must still take place, seen as
    // kind 0x8036 = 32822 at the node.
    EXPECT_EQ(handle(head, message(0x8036)), 1u);
    EXPECT_EQ(g_log, std::vector<std::string>{"node 32822"});
}

// Runs whole update frames. The frame time set up here is 0.5, and the numbers expected in its
// tests are worked out from it, so changing it means reworking them.
class VehicleUpdate : public VehicleFrame {
protected:
    void SetUp() override {
        VehicleFrame::SetUp();
        // The seating asks the vehicle's entry check for the newcomer; it refuses here.
        slot(VT, 260, [](CpuContext& c, u32) {
            g_log.push_back("seat " + s(c.a1()));
            c.v0() = 0;
        });
        // Slot 260 above answers 0 and this one answers 1. With the newcomer refused, a seating
        // attempt shows as its "seat" line and leaves no occupant behind.
        slot(VT, 264, [](CpuContext& c, u32) { c.v0() = 1; });
        slot(VT, 0x68, [](CpuContext&, u32) {});  // the class's body maker: these vehicles stay without one
        id_table_init(ctx, entry::companion_zone_table, 2);
        entry::game_delta.set(0.5f);
    }
    void frame(u32 v) { gcall<entry::companion_vehicle_update>(ctx, v); }
};

TEST_F(VehicleUpdate, OnlyTheFirstPendingActionRunsWhenTheDelayEnds) {
    const u32 v = vehicle(10);
    set(v, vc::delay_timer, 0.7f);
    set(v, vc::delayed_occupant, 77u);
    set(v, vc::flags_a, vc::A_DELAYED_SEAT_REQUEST | vc::A_DELAYED_OCCUPANT_CHECK);
    // The timer goes from 0.7 to 0.2 in this frame and to -0.3 in the next, where the seat request
    // is served. A third frame finds the timer already run out and leaves the waiting occupant
    // check alone.
    frame(v);
    EXPECT_TRUE(g_log.empty());
    frame(v);
    EXPECT_EQ(g_log, std::vector<std::string>{"seat 77"});
    EXPECT_EQ(get(v, vc::flags_a), vc::A_DELAYED_OCCUPANT_CHECK) << "the other bit waits";
    EXPECT_EQ(get(v, vc::delayed_occupant), NO);
    frame(v);
    EXPECT_EQ(g_log.size(), 1u) << "a spent timer does not fire again";
    // A frame time of no number leaves the timer at no number, which is not down to 0: nothing is
    // served, then or later.
    const u32 w = vehicle(11);
    set(w, vc::delay_timer, 0.7f);
    set(w, vc::delayed_occupant, 78u);
    set(w, vc::flags_a, vc::A_DELAYED_SEAT_REQUEST);
    g_log.clear();
    // Taking no number from 0.7 gives no number, and each comparison of that with 0 is false. The
    // ordinary frame after it cannot mend the timer, so the request stays pending with its
    // occupant.
    entry::game_delta.set(std::nanf(""));
    frame(w);
    entry::game_delta.set(0.5f);
    frame(w);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(w, vc::flags_a), vc::A_DELAYED_SEAT_REQUEST);
    EXPECT_EQ(get(w, vc::delayed_occupant), 78u);
}

TEST_F(VehicleUpdate, RepairStopsAtTheMaximumAndNeverRevivesAWreck) {
    const u32 v = vehicle(10);
    set(v, vc::flags_a, 1u << 15);
    put_float(entry::vehicle_repair_rate_default.addr, 100.0f);
    struct Case {
        float before, after;
    };
    // The rate of 100 over a frame of 0.5 repairs 50: 100 becomes 150, and 190 would become 240
    // but stops at 200. A value of 0 or less counts as wrecked and stays, so 0 does not climb to
    // 50.
    for (const Case& k : {Case{100.0f, 150.0f}, Case{190.0f, 200.0f}, Case{0.0f, 0.0f}, Case{-5.0f, -5.0f}}) {
        put_float(v + SIM_AT + 40, k.before);
        frame(v);
        EXPECT_FLOAT_EQ(rdf(v + SIM_AT + 40), k.after) << k.before;
    }
}

TEST_F(VehicleUpdate, ContinuousDamageOnlyUnderAPlayersController) {
    const u32 v = vehicle(10);
    set(v, vc::damage_rate, 4.0f);
    slot(VT, 8, [](CpuContext& c, u32) { g_log.push_back("hit " + s((u32)get(c.a1(), ref_slot::amount))); });
    // A rate of 4 over 0.5 makes a hit of 2. The list tries both ends of the players' range, 1000
    // and 99999, which count as inside, and 100000 just beyond the upper end, which does not.
    for (u32 controller : {NO, 999999u, 100000u, 1000u, 99999u}) {
        g_log.clear();
        set(v, companion::controller_id, controller);
        frame(v);
        const bool player = controller >= 1000 && controller <= 99999;
        EXPECT_EQ(g_log, player ? std::vector<std::string>{"hit 2"} : std::vector<std::string>{}) << controller;
    }
}

TEST_F(VehicleUpdate, AWreckedVehicleLeavesTheSimulationButASeatKeepsItsBody) {
    constexpr u32 HANDLE = 0x09730000u;
    for (u16 type : {u16{0x8003}, u16{0x801E}}) {
        SCOPED_TRACE(type);
        // Both rounds use id 10, so the table is emptied before the second vehicle is made.
        id_table_clear(ctx, entry::vehicle_table);
        const u32 v = vehicle(10, type);
        guest_fill(HANDLE, 0, 0x400);
        // The body address lies inside the block just zeroed, so the body starts without any flag
        // and a disabled one must have been disabled by the frame. At a value of 0 both types are
        // wrecked; 0x801E keeps its body.
        put_word(HANDLE + 12, HANDLE + 0x100);  // the body behind the handle
        put_word(v + SIM_AT + 4, HANDLE);
        put_float(v + SIM_AT + 40, 0.0f);
        frame(v);
        EXPECT_EQ(gcall<entry::simbody_is_disabled>(ctx, HANDLE), type == 0x801E ? 0u : 1u);
    }
}

class VehicleLoss : public VehicleFrame {
protected:
    void SetUp() override {
        VehicleFrame::SetUp();
        // The line shows the record the vehicle was given, which need not be the test's own HIT.
        // That lets a test see flags added on the way while HIT itself stays as it was.
        slot(VT, 8, [](CpuContext& c, u32) {
            g_log.push_back("hit " + s(id_of(c.a0())) + " flags " + s(get(c.a1(), ref_slot::flags)) + " amount " +
                            s((u32)get(c.a1(), ref_slot::amount)));
        });
        gcall<entry::ref_slot_reset>(ctx, HIT);
        set(HIT, ref_slot::amount, 30.0f);
    }
    // The lost object: a soldier-like companion with no controller of its own (it sits).
    u32 pilot(u32 id, u32 flags = 0) {
        const u32 x = plain(entry::member_table, id);
        set(x, companion::flags, flags);
        return x;
    }
    void lose(u32 x) { gcall<entry::companion_occupant_lost>(ctx, x, u32{HIT}); }
    // Run after every loss, also one that changes nothing: the nesting depth and the count of open
    // walks over the vehicle table must both be back at 0, whichever way the handler was left.
    void expect_settled() {
        EXPECT_EQ(entry::occupant_lost_depth.get(), 0u);
        EXPECT_EQ(get(entry::vehicle_table, idtab::walks), 0u);
    }
};

TEST_F(VehicleLoss, AnUnseatedObjectChangesNothing) {
    const u32 v = vehicle(10);
    set(v, vc::occupant, 77u);
    // The vehicle does name 77 as its occupant, but this object has a controller of its own. That
    // alone marks it as not seated, so the matching id must not lead to a release.
    const u32 x = pilot(77);
    set(x, companion::controller_id, 5000u);
    lose(x);
    EXPECT_TRUE(g_log.empty());
    expect_settled();
}

TEST_F(VehicleLoss, AStarfighterWithCrewLeftTellsThePilotsPlayerAndClearsTheSeat) {
    const u32 f = vehicle(10, 0x8004), seat = vehicle(11);
    // The second seat with occupant 78 is what makes this a starfighter with crew left. The
    // pilot's player gets message 0x80BA, the seat is cleared, and no "hit" line appears, unlike
    // for the lone pilot in the next test.
    ring({f, seat});
    set(f, vc::occupant, 77u);
    set(seat, vc::occupant, 78u);
    set(f, companion::controller_id, 5000u);
    plain(entry::all_objects_table, 5000);
    const u32 x = pilot(77);
    const u32 m = net_message_pool_open(4);
    lose(x);
    EXPECT_EQ(g_log, (std::vector<std::string>{"m116 5000 1", "m180 10 999", "m240 10 999"}));
    EXPECT_EQ(get(m, netmsg::kind), 0x80BAu);
    EXPECT_EQ(get(m, netmsg::id), 5000u);
    EXPECT_EQ(get(m, netmsg::bits) & 1u, 1u);
    expect_settled();
}

TEST_F(VehicleLoss, ALoneStarfighterPilotPassesTheHitOnAndOtherwiseTheSeatLetsGo) {
    struct Case {
        const char* what;
        u16 type;
        u32 flags_b;
        std::vector<std::string> log;
    };
    // Value 8 in flags_b is the mark of a release already made. It turns the same starfighter from
    // passing the hit on into the ordinary release that type 0x8003 gets at once.
    const Case cases[] = {
        {"a crewless starfighter takes the hit", 0x8004, 0, {"hit 10 flags 1 amount 30"}},
        {"released already: like any vehicle", 0x8004, 8, released(10, 77)},
        {"another vehicle lets its occupant go", 0x8003, 0, released(10, 77)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_log.clear();
        id_table_clear(ctx, entry::vehicle_table);
        const u32 f = vehicle(10, k.type);
        driven(f);
        set(f, vc::occupant, 77u);
        set(f, vc::flags_b, k.flags_b);
        // The pilot carries bit 7 in its flags. The crewless starfighter takes it over as bit 7 of
        // flags_c, and the hit it receives has flag 1 set although the caller's record keeps 0.
        lose(pilot(77, 1u << 7));
        EXPECT_EQ(g_log, k.log);
        if (k.type == 0x8004 && k.flags_b == 0) {
            EXPECT_EQ(get(f, vc::flags_c), 1u << 7) << "the mark goes to the vehicle";
        }
        EXPECT_EQ(get(HIT, ref_slot::flags), 0u) << "the caller's record is not touched";
        expect_settled();
    }
}

TEST_F(VehicleLoss, VehiclesInsideVehiclesAreFollowedThreeDeep) {
    const u32 v1 = vehicle(10), v2 = vehicle(20), v3 = vehicle(30), v4 = vehicle(40);
    set(v1, vc::occupant, 77u);
    set(v2, vc::occupant, 10u);
    set(v3, vc::occupant, 20u);
    set(v4, vc::occupant, 30u);
    // Each seat is driven, and the vehicles seated in others were spawned from them: a driven
    // object is followed further only when it is vehicle-spawned. The seated vehicles are
    // occupants, found in table J.
    for (const u32 v : {v1, v2, v3}) driven(v);
    for (const u32 v : {v1, v2}) {
        set(v, companion::flags, companion::VEHICLE_SPAWNED);
        id_table_insert(ctx, entry::member_table, v, Flavour::id_vbase);
    }
    lose(pilot(77));
    std::vector<std::string> want;
    // Each level goes outward before it releases its own occupant, so the outermost vehicle comes
    // first: 30 lets 20 go, 20 lets 10 go, and 10 lets 77 go. Vehicle 40 leaves no line: 30 is
    // driven but not marked as spawned from a vehicle, so it is not followed further.
    for (const auto& [id, occupant] : {std::pair{30u, 20u}, {20u, 10u}, {10u, 77u}})
        for (const std::string& line : released(id, occupant)) want.push_back(line);
    EXPECT_EQ(g_log, want);
    expect_settled();
}

class VehicleDestroyed : public VehicleLoss {
protected:
    void SetUp() override {
        VehicleLoss::SetUp();
        // "take" is logged from slot 12, through which a destroyed vehicle hands its hit on, and
        // "hit" from slot 8, which the loss of an occupant uses. Different words keep the two ways
        // apart in one log.
        slot(VT, 12, [](CpuContext& c, u32) { g_log.push_back("take " + s(id_of(c.a0()))); });
        // What the root companion's death asks of the class.
        slot(VT, 196, [](CpuContext& c, u32) { c.setf(0, 1.0f); });
        for (u32 off : {224u, 228u}) slot(VT, off, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(entry::owner_lookup_notify.addr, [](CpuContext&, u32) {});
    }
    void destroy(u32 v) { gcall<entry::companion_vehicle_destroyed>(ctx, v, u32{HIT}); }
    // The events module on a running session's host with the event `hash` defined (no points
    // either way): a notice waits in its queue.
    void events_host(u32 hash) {
        // The module's constructor comes first because the definition map and the event queue must
        // exist before anything is added. The session values after it make this machine a running
        // host, so a notice is queued here.
        gcall<entry::game_events_file_statics_ctor>(ctx);
        entry::session_server_flag.set(1);
        entry::session_state.set(2);
        entry::level_variant_b.set(0);
        entry::session_game_type.set(0);
        const u32 n = tree_add(ctx, entry::event_def_map, hash, DEF_NODE_SIZE, DEF_NODE_LEFT);
        wr8(n + 4 + evdef::entity_points, 0x80);     // none
        wr16(n + 4 + evdef::side_points, 0x7FFF);  // none
    }
    // The queued notices as "notice HASH scorer", oldest first; the queue emptied again.
    std::vector<std::string> notices() {
        std::vector<std::string> out;
        // The limit of 20 ends the walk even if the queue's links form a circle. The queue is
        // emptied afterwards, so each case counts only its own notices.
        for (u32 e = get(entry::event_queue, pqueue::front); e != 0 && out.size() < 20; e = get(e, qelem::next))
            out.push_back("notice " + s(get(e + qelem::event, gevent::hash)) + " " + s(get(e + qelem::event, gevent::first_id)));
        gcall<entry::gameplay_support_block_clear>(ctx);
        return out;
    }
};

TEST_F(VehicleDestroyed, OnlyAnotherTeamsControllerIsCredited) {
    constexpr u32 KIND = 0x0A0B0C0Du, DEF = 0x00ABCDEFu, NOTICE = 0x1234u;
    flow_registry::RegistryFile r;
    r.start(1).type(KIND, 1);
    r.entry(DEF, 1).ref_prop(0x1AC1F67Cu, NOTICE, 0);
    flow_registry::load(ctx, r);
    events_host(NOTICE);
    // The vehicle's root names DEF under KIND, and that registry entry refers to NOTICE; this
    // chain decides which event is raised. The credited case reads "notice 4660 7000", as 0x1234
    // is 4660.
    const u32 v = vehicle(10);
    set(v + ROOT_AT, oroot::ref_name, DEF);
    set(v + ROOT_AT, oroot::ref_category, KIND);
    set(v, companion::team, 1u);
    set(v, companion::controller_id, 5000u);
    put_word(plain(entry::all_objects_table, 6000) + 132, 1u);
    put_word(plain(entry::all_objects_table, 7000) + 132, 2u);
    struct Case {
        const char* what;
        u32 team, source;
        bool credited;
    };
    // Credit needs a source with a team other than the vehicle's, and a vehicle that has a team.
    // The last case uses the source credited in the first and changes the team to 4, so the
    // vehicle's side alone is enough to refuse it.
    const Case cases[] = {
        {"another team", 1, 7000, true},   {"the same team", 1, 6000, false}, {"its own controller", 1, 5000, false},
        {"nobody", 1, NO, false},          {"a vehicle of no team", 4, 7000, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_log.clear();
        set(v, companion::team, k.team);
        set(HIT, ref_slot::source, k.source);
        set(v, vc::switched_object, NO);
        destroy(v);
        EXPECT_EQ(notices(), k.credited ? std::vector<std::string>{"notice " + s(NOTICE) + " 7000"} : std::vector<std::string>{});
    }
}

TEST_F(VehicleDestroyed, TheHitGoesRoundTheRingAndAHiddenOccupantSurvives) {
    const u32 head = vehicle(10), a = vehicle(11), b = vehicle(12);
    ring({head, a, b});
    const u32 w = pilot(77);
    set(head, vc::occupant, 77u);
    set(head, vc::flags_a, vc::A_HIDES_OCCUPANT);
    // The hit goes to the members after the head in ring order, 11 and then 12, and not to the
    // head again. The hidden occupant is then taken out by "remove 77" without a "take" line of
    // its own.
    destroy(head);
    ASSERT_GE(g_log.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(g_log.begin(), g_log.begin() + 3), (std::vector<std::string>{"take 11", "take 12", "remove 77"}));
    EXPECT_EQ(g_log[3], "m240 10 999");
    EXPECT_FLOAT_EQ(rdf(w + SIM_AT + 40), 0.0f) << "untouched: the plain object starts at 0";
    // A value of 50 makes the drop to 0 visible in the second half. There the vehicle is alone in
    // its ring and the occupant has bit 7 set, and the occupant takes the hit instead of being
    // removed.
    put_float(w + SIM_AT + 40, 50.0f);
    set(w, companion::flags, 1u << 7);
    g_log.clear();
    const u32 lone = vehicle(20);
    set(lone, vc::occupant, 77u);
    set(lone, vc::flags_a, vc::A_HIDES_OCCUPANT);
    destroy(lone);
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], "take 77") << "a ring of one hands the hit to its occupant only";
    EXPECT_EQ(g_log[1], "m240 20 999");
    EXPECT_FLOAT_EQ(rdf(w + SIM_AT + 40), 0.0f);
}

TEST_F(VehicleDestroyed, TheStateBitReachesEveryOtherMember) {
    const u32 head = vehicle(10), a = vehicle(11), b = vehicle(12);
    ring({head, a, b});
    for (u32 m : {head, a, b}) set(m + ROOT_AT, oroot::flags, oroot::GATE);
    // The walk starts behind the vehicle it is called on, so the head keeps its bit clear although
    // its gate is open like the others'. In a ring of one there is no other member, and nothing
    // changes.
    gcall<entry::companion_ring_set_state_bit>(ctx, head, 1u);
    EXPECT_EQ(get(head + ROOT_AT, oroot::flags) & oroot::STATE_ON, 0u);
    EXPECT_NE(get(a + ROOT_AT, oroot::flags) & oroot::STATE_ON, 0u);
    EXPECT_NE(get(b + ROOT_AT, oroot::flags) & oroot::STATE_ON, 0u);
    const u32 lone = vehicle(20);
    gcall<entry::companion_ring_set_state_bit>(ctx, lone, 1u);
    EXPECT_EQ(get(lone + ROOT_AT, oroot::flags) & oroot::STATE_ON, 0u);
}

}  // namespace
}  // namespace entities_vehicle_companion_frame_unit_test
