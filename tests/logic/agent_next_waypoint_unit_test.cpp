// The waypoint agent's choice of its next waypoint: acceptability, preferred links, the random
// pick among acceptable links (also beyond 32 links), forced destinations and reservations.
#include <gtest/gtest.h>
#include <set>
#include "game/math/game_rng.h"
#include "tests/logic/waypoint_fixture.h"

namespace logic_agent_next_waypoint_unit_test {
namespace {
using namespace waypoint_test;

// Guest memory for the link lists: the waypoint in slot n keeps its ids at LINKS + 0x400 * n,
// which leaves room for 256 four-byte ids before the next slot's list begins.
constexpr u32 LINKS = 0x09A00000u;
constexpr u32 OUT = 0x09C00000u;
constexpr u32 CURRENT = 0;  // object slot of the current waypoint

inline std::set<u32> g_unusable;
inline u32 g_accepts_preferred = 1;
// Reads the id from word 4 of the receiver and answers 0 when g_unusable holds it, so a test rules
// a waypoint out by id without touching its record.
inline void usable(CpuContext& ctx, u32) { ctx.v0() = g_unusable.count(rd32(ctx.a0() + 4)) != 0 ? 0u : 1u; }
// Gives the configured answer when the second argument is 0 and refuses otherwise, so a caller
// passing another value there sees a refusal even with g_accepts_preferred at 1.
inline void accepts_preferred(CpuContext& ctx, u32) { ctx.v0() = ctx.a1() == 0 ? g_accepts_preferred : 0u; }

// Runs the choice routines for an agent standing at waypoint 1. Tests add waypoints and links in
// guest memory, steer acceptability through the two globals, then check the returned address, the
// agent's fields and the random state. The id 999 means none in the id fields used here.
class NextWaypoint : public WaypointFixture {
protected:
    void SetUp() override {
        WaypointFixture::SetUp();
        // The globals outlive a test, so both are put back here; leftover ids would rule out
        // waypoints of the next test.
        g_unusable.clear();
        g_accepts_preferred = 1;
        register_double(FN + 0x400, usable);
        register_double(FN + 0x410, accepts_preferred);
        put_word(OBJ_VT + 0x3C, FN + 0x400);
        put_word(AGENT_VT + 0x64, FN + 0x410);
        id_table_init(ctx, entry::waypoint_table, 4);
        entry::route_best_start.set(3.0e38f);
        build();
        cur = waypoint(CURRENT, 1);
        set(AGENT, wagent::current_waypoint, cur);
    }
    // A waypoint with `id`; its object (id + 1000, table A) when `with_object`.
    u32 waypoint(u32 slot, u32 id, bool with_object = true) {
        // Waypoint slots must stay below 100, because the paired objects start at slot 100:
        // waypoint 2 in slot 1 gets object 1002 in slot 101.
        const u32 w = object(slot, id);
        put_word(w + 76, LINKS + 0x400 * slot);
        put_word(w + 112, with_object ? id + 1000 : 999u);
        insert(entry::waypoint_table, w, Flavour::game);
        insert(entry::waypoint_object_table, w, Flavour::game);
        if (with_object) insert(entry::object_table_a, object(slot + 100, id + 1000), Flavour::game);
        return w;
    }
    static u32 object_of(u32 slot) { return OBJECTS + (slot + 100) * OBJECT_STRIDE; }
    // The count sits above the low four bits of word 60, so three ids are stored as 0x30. An empty
    // list zeroes the count and leaves old ids in memory behind it. The waypoint must come from
    // waypoint(), which sets the list pointer in word 76.
    static void links(u32 w, const std::vector<u32>& ids) {
        wr32(w + 60, (u32)ids.size() << 4);
        for (u32 k = 0; k < ids.size(); ++k) wr32(rd32(w + 76) + 4 * k, ids[k]);
    }
    u32 choose() { return call(agent_choose_next_waypoint, entry::agent_choose_next_waypoint.addr, {AGENT}); }
    // A draw replaces this word, so an equal value before and after a call shows that no number
    // was drawn.
    static u32 rng_a() { return get(entry::rng_main, game_rng::a); }
    u32 cur = 0;
};

TEST_F(NextWaypoint, AcceptabilityTable) {
    const u32 w = waypoint(1, 2);
    const u32 o = object_of(1);
    struct Case {
        const char* what;
        bool unusable;
        bool reserved;
        i32 reserved_by_me;
        i32 held_by_me;
        u32 flags;
        u32 accepts;
        u32 expect;
    };
    // 1002 is the id of waypoint 2's object. In the fourth row it is the agent's reserved id, so
    // the mark on the object is the agent's own and does not stop it; in the fifth it is merely
    // the held id, which does not help.
    const Case cases[] = {
        {"plain", false, false, 999, 999, 0, 1, 1},
        {"not usable", true, false, 999, 999, 0, 1, 0},
        {"reserved by another", false, true, 999, 999, 0, 1, 0},
        {"reserved by me", false, true, 1002, 999, 0, 1, 1},
        {"only held by me", false, true, 999, 1002, 0, 1, 0},
        {"preferred, accepted", false, false, 999, 999, 2, 1, 1},
        {"preferred, refused", false, false, 999, 999, 2, 0, 0},
    };
    for (const Case& c : cases) {
        g_unusable.clear();
        if (c.unusable) g_unusable.insert(2);
        // Written for each row, so that a reservation from an earlier row does not carry over.
        put_word(o + 84, c.reserved ? wobject::RESERVED : 0u);
        set(AGENT, wagent::reserved_object_id, c.reserved_by_me);
        set(AGENT, wagent::held_object_id, c.held_by_me);
        put_word(w + 124, c.flags);
        g_accepts_preferred = c.accepts;
        EXPECT_EQ(call(agent_waypoint_acceptable, entry::agent_waypoint_acceptable.addr, {AGENT, w}), c.expect) << c.what;
    }
    // A waypoint whose object is gone counts as free.
    put_word(w + 112, 555);
    // The last row left flag 2 set with a refusing agent, which is enough for a 0; clearing it
    // leaves the missing object as the thing under test.
    put_word(w + 124, 0);
    set(AGENT, wagent::held_object_id, 999);
    EXPECT_EQ(call(agent_waypoint_acceptable, entry::agent_waypoint_acceptable.addr, {AGENT, w}), 1u);
}

TEST_F(NextWaypoint, NoLinksNoChoice) {
    links(cur, {});
    const u32 a0 = rng_a();
    EXPECT_EQ(choose(), 0u);
    EXPECT_EQ(call(agent_no_link_acceptable, entry::agent_no_link_acceptable.addr, {AGENT}), 1u);
    set(AGENT, wagent::flags, wagent::F_LEG_DONE);
    // With the leg not done, 0 could also mean staying at an acceptable waypoint; F_LEG_DONE ties
    // this 0 to the empty link list.
    EXPECT_EQ(call(agent_pick_and_reserve_next, entry::agent_pick_and_reserve_next.addr, {AGENT, OUT}), 0u);
    EXPECT_EQ(rng_a(), a0);
}

TEST_F(NextWaypoint, TheLastPreferredLinkWinsWithoutADraw) {
    const u32 a = waypoint(1, 2), b = waypoint(2, 3), c = waypoint(3, 4);
    links(cur, {2, 3, 4});
    put_word(a + 124, waypoint::F_PREFERRED);
    put_word(b + 124, waypoint::F_PREFERRED);
    const u32 a0 = rng_a();
    // Both a and b carry the flag and b comes later in the list; the unflagged c behind them is
    // passed over.
    EXPECT_EQ(choose(), b);
    EXPECT_EQ(rng_a(), a0);
    // The agent's own preferred id counts the same way.
    set(AGENT, wagent::preferred_waypoint_id, 4);
    EXPECT_EQ(choose(), c);
    EXPECT_EQ(rng_a(), a0);
}

TEST_F(NextWaypoint, TheRandomPickCountsAcceptableLinksInOrder) {
    std::vector<u32> ws;
    for (u32 i = 0; i < 5; ++i) ws.push_back(waypoint(1 + i, 2 + i));
    links(cur, {2, 3, 4, 5, 6});
    g_unusable = {3, 5};  // acceptable: 2, 4, 6
    for (u32 round = 0; round < 8; ++round) {
        u32 a = get(entry::rng_main, game_rng::a), b = get(entry::rng_main, game_rng::b);
        // Repeats the generator's step on the state read before choose() changes it. With a = 1
        // and b = 5, next is 65536 + 0 + 5 = 65541; halved it is 32770, and 32770 % 3 is 1, so the
        // pick is ws[2], waypoint 4.
        const u32 next = guest_sll(a, 16) + guest_sra(a, 16) + b;
        const u32 r = (next >> 1) % 3;
        EXPECT_EQ(choose(), ws[2 * r]) << round;
        EXPECT_EQ(get(entry::rng_main, game_rng::a), next);  // exactly one step
        EXPECT_EQ(get(entry::rng_main, game_rng::b), b + next);
        (void)a;
    }
}

TEST_F(NextWaypoint, BeyondThirtyTwoLinksOnlyAcceptableLinksArePicked) {
    // 40 links of which only link 33 (index 32) is acceptable: a 32-bit mask would give its bit
    // to link 1 (index 0) as well and could pick that.
    std::vector<u32> ids;
    for (u32 i = 0; i < 40; ++i) {
        waypoint(1 + i, 100 + i);
        ids.push_back(100 + i);
        if (i != 32) g_unusable.insert(100 + i);
    }
    links(cur, ids);
    for (u32 round = 0; round < 16; ++round) {
        const u32 w = choose();
        // Ends the test before the next line would read an id through a null waypoint.
        ASSERT_NE(w, 0u);
        EXPECT_EQ(rd32(w + 4), 132u) << round;
    }
    EXPECT_EQ(call(agent_no_link_acceptable, entry::agent_no_link_acceptable.addr, {AGENT}), 0u);
}

TEST_F(NextWaypoint, ForcedDestinationGoesThroughTheRouteSearch) {
    const u32 a = waypoint(1, 2), b = waypoint(2, 3);
    links(cur, {2});
    links(a, {3});
    set(AGENT, wagent::forced_destination_id, 3);
    // Waypoint 3 is not linked from the current one, so the answer is the first step of the way 1,
    // 2, 3 and not the destination itself.
    EXPECT_EQ(choose(), a);
    g_unusable = {2};
    EXPECT_EQ(choose(), 0u);  // the step is not acceptable
    // A refused step keeps the destination, so a later call can try the same way again.
    EXPECT_EQ(get(AGENT, wagent::forced_destination_id), 3);
    // No way there: the forced destination is dropped.
    links(a, {});
    // Waypoint 2 is still unusable, so an ordinary pick could not return it either; the dropped id
    // is what tells this case from the one above.
    EXPECT_EQ(choose(), 0u);
    EXPECT_EQ(get(AGENT, wagent::forced_destination_id), 999);
    (void)b;
}

TEST_F(NextWaypoint, PickIfDueAndPickAndReserve) {
    const u32 a = waypoint(1, 2), b = waypoint(2, 3, false);
    links(cur, {2});
    // A marker value: it must survive the calls that choose nothing.
    put_word(OUT, 0xDEADu);
    // Not due: nothing chosen, nothing written.
    EXPECT_EQ(call(agent_pick_next_if_due, entry::agent_pick_next_if_due.addr, {AGENT, OUT}), 0u);
    set(AGENT, wagent::flags, wagent::F_LEG_DONE | wagent::F_NEXT_CHOSEN);
    // A next waypoint already chosen holds back a new pick even though the leg is done.
    EXPECT_EQ(call(agent_pick_next_if_due, entry::agent_pick_next_if_due.addr, {AGENT, OUT}), 0u);
    EXPECT_EQ(rd32(OUT), 0xDEADu);
    for (const u32 due : {wagent::F_LEG_DONE, wagent::F_LEAVE_REQUESTED}) {
        set(AGENT, wagent::flags, due);
        EXPECT_EQ(call(agent_pick_next_if_due, entry::agent_pick_next_if_due.addr, {AGENT, OUT}), 1u);
        EXPECT_EQ(rd32(OUT), a);
    }
    // An acceptable current waypoint with the leg not done keeps the agent where it is.
    set(AGENT, wagent::flags, 0u);
    EXPECT_EQ(call(agent_pick_and_reserve_next, entry::agent_pick_and_reserve_next.addr, {AGENT, OUT}), 0u);
    set(AGENT, wagent::flags, wagent::F_LEG_DONE);
    // The loop above left a in OUT; clearing it makes the later check prove a fresh write.
    put_word(OUT, 0);
    EXPECT_EQ(call(agent_pick_and_reserve_next, entry::agent_pick_and_reserve_next.addr, {AGENT, OUT}), 1u);
    EXPECT_EQ(rd32(OUT), a);
    EXPECT_EQ(get(AGENT, wagent::reserved_object_id), 1002);
    EXPECT_EQ(rd32(object_of(1) + 84), wobject::RESERVED);
    // A waypoint without an object: the reservation goes and the agent knows none lies ahead.
    put_word(b + 124, waypoint::F_NO_OBJECT);
    call(agent_reserve_for_waypoint, entry::agent_reserve_for_waypoint.addr, {AGENT, b});
    EXPECT_EQ(get(AGENT, wagent::reserved_object_id), 999);
    EXPECT_EQ(rd32(object_of(1) + 84), 0u);
    EXPECT_NE(get(AGENT, wagent::flags) & wagent::F_NO_OBJECT_AHEAD, 0u);
    // Reserving for a waypoint that has an object undoes both effects: the flag goes and the
    // object's id is noted again.
    call(agent_reserve_for_waypoint, entry::agent_reserve_for_waypoint.addr, {AGENT, a});
    EXPECT_EQ(get(AGENT, wagent::flags) & wagent::F_NO_OBJECT_AHEAD, 0u);
    EXPECT_EQ(get(AGENT, wagent::reserved_object_id), 1002);
}

TEST_F(NextWaypoint, MovementBlocked) {
    struct Case {
        u32 flags;
        i32 mode;
        u32 expect;
    };
    // Either stop flag blocks by itself, and so does mode 1, in which a sequence is scheduled but
    // has not started. Modes 2 and 3 let the agent move, and the done and active flags do not
    // block.
    const Case cases[] = {{0, 0, 0}, {wagent::F_HALTED, 0, 1}, {wagent::F_LEG_STOP, 0, 1}, {0, 1, 1}, {0, 2, 0},
                          {wagent::F_LEG_DONE | wagent::F_ACTIVE, 3, 0}};
    for (const Case& c : cases) {
        set(AGENT, wagent::flags, c.flags);
        set(AGENT, wagent::motion_mode, c.mode);
        EXPECT_EQ(call(agent_movement_blocked, entry::agent_movement_blocked.addr, {AGENT}), c.expect) << c.flags << " " << c.mode;
    }
}
}  // namespace
}  // namespace logic_agent_next_waypoint_unit_test
