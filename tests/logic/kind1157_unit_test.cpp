// The kind-1157 idle roam: offers of a point (short, unknown and good ones), the gesture-finished
// message, the stop's announcements, walking to an offered point, the first wait, the random
// heading and the walk, and an owner that looks for no threats.
#include <string>
#include <vector>
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/snapshot/entries.h"
#include "tests/support/running_component.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/image_table.h"

namespace logic_kind1157_unit_test {
namespace {
using namespace logic_test;

constexpr u32 BRAIN = V_RECV;
constexpr u32 AREA = 0x09A50000u;
constexpr u32 UNIT = AREA, UNIT_VT = AREA + 0x400, OFFERER = AREA + 0x800, OFFER_VT = AREA + 0x900;
constexpr u32 FN = AREA + 0xA00, BODY = AREA + 0xB00, IN_MSG = AREA + 0xC00;
// The network message record the next take gets (set when the pool opens).
u32 POOL = 0;
constexpr u32 HOOK = AREA + 0xE00;
constexpr u32 U_POS = 0x100;
constexpr u32 BRAIN_ID = 808, OFFER_ID = 4242;
constexpr u32 NO_THREATS = 0x0030CFFAu, GESTURE = 0xCAD6D076u;
// The node's words as the class keeps them.
constexpr u32 N_STATE = 32, N_TIMER = 36, N_SPEED = 44, N_THREAT_T = 48, N_HEADING = 52, N_POINT = 64, N_OFFER = 76;

struct Sent {
    u32 kind, route, id;
};
std::vector<Sent> g_sent;
Vec3 g_brain_pos{};
std::vector<std::string> g_log;

class Kind1157Test : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        g_sent.clear();
        g_log.clear();
        g_brain_pos = Vec3{0, 0, 0};
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(BRAIN, node_brain::owner, UNIT);
        set(BRAIN, node_brain::unit_id, BRAIN_ID);
        set(BRAIN, node_brain::speed_min, 2.0f);
        set(BRAIN, node_brain::speed_max, 10.0f);
        // The brain's position (a method of its class the tests stand in for).
        put_word(entry::flyer_receiver_vtable + 0x50, FN);
        register_double(FN, [](CpuContext& c, u32) { vec3_put(c.a1(), g_brain_pos); });
        // The unit: its first base is itself, its position at U_POS; no threat checks.
        for (u32 i = 0; i < 0x400; i += 4) put_word(UNIT + i, 0);
        put_word(UNIT, UNIT_VT);
        put_word(UNIT_VT - 12, 0);
        put_word(UNIT_VT - 16, 0);
        put_word(UNIT_VT + 0x14, FN + 16);
        register_double(FN + 16, [](CpuContext& c, u32) { c.v0() = c.a0() + U_POS; });
        set(UNIT, node_entity::class_hash, NO_THREATS);
        // The offering object: its own record and base are one.
        for (u32 i = 0; i < 0x100; i += 4) put_word(OFFERER + i, 0);
        put_word(OFFERER, OFFER_VT);
        put_word(OFFER_VT - 12, 0);
        put_word(OFFER_VT - 16, 0);
        put_word(OFFERER + 4, OFFER_ID);
        vec3_put(OFFERER + 64, Vec3{30, 0, 40});
        id_table_init(ctx, entry::beacon_table, 2);
        id_table_insert(ctx, entry::beacon_table, OFFERER, Flavour::shared);
        id_table_init(ctx, entry::offer_arrival_table, 2);
        id_table_init(ctx, entry::flyer_table, 2);
        // The unit is on side 1 (a team word of 1 reads back whole whatever the image's mask);
        // the change asks the network layer to send the unit again.
        gcall<entry::object_team_set>(ctx, UNIT, 1u);
        running_component::set_running(ctx, UNIT, true);  // the brain's unit is busy with a component
        entry::k1157_interval.set(3.0f);
        entry::k1157_speed_fraction.set(0.25f);
        entry::k1157_arrive_sq.set(4.0f);
        entry::k1157_first_wait.set(1.0f);
        entry::k1157_extent_side.set(0.0f);  // no pull: the heading is drawn at random
        entry::k1157_extent_height.set(20.0f);
        entry::k1157_draw_scale.set(1.0f / 2147483648.0f);
        entry::k1157_draw_offset.set(-1.0f);
        open_messages();
    }
    // A pool of four records on a host whose object deliveries the test's hook takes.
    void open_messages() {
        POOL = net_message_pool_open(4);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        register_double(HOOK, [](CpuContext& c, u32) {
            const u32 m = c.a0();
            g_sent.push_back({get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id)});
            c.v0() = 1;
        });
        image_word_put(entry::game_object_message_hook, HOOK);
    }
    u32 node() { return gcall<entry::kind_c_create>(ctx, BRAIN, 1157u, 0u); }
    void update(u32 n, float dt) {
        ctx.setf(12, dt);
        gcall<entry::kind1157_update>(ctx, n);
    }
    u32 offer(u32 n, u32 payload, u32 size) {
        message(IN_MSG, 63, payload, size);
        return gcall<entry::kind1157_on_message>(ctx, n, IN_MSG);
    }
    static i32 state(u32 n) { return (i32)rd32(n + N_STATE); }
    // The kind of the last message sent to the objects' route (the pool gives its first record
    // back each time), cleared for the next check; 0 when none was sent.
    static u32 last_sent() {
        EXPECT_EQ(net_messages_out(), 0u) << "every message is given back";
        const u32 k = get(POOL, netmsg::kind);
        set(POOL, netmsg::kind, u16{0});
        return k;
    }
};

TEST_F(Kind1157Test, OffersThatNameNobodyChangeNothing) {
    const u32 n = node();
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1157_vtable});
    EXPECT_EQ(rd32(n + N_OFFER), 999u);
    put_word(BODY + 4, OFFER_ID);
    wrf(BODY + 24, 7.5f);
    struct Case {
        u32 payload, size, id;
    } cases[] = {{0, 28, OFFER_ID}, {BODY, 27, OFFER_ID}, {BODY, 4, OFFER_ID}, {BODY, 28, 999}, {BODY, 28, 31337}};
    for (const Case& c : cases) {
        put_word(BODY + 4, c.id);
        EXPECT_EQ(offer(n, c.payload, c.size), 1u) << c.payload << " " << c.size << " " << c.id;
        EXPECT_EQ(state(n), 0);
        EXPECT_EQ(rd32(n + N_OFFER), 999u);
        EXPECT_EQ(rdf(n + N_SPEED), 0.0f);
        EXPECT_EQ(rd32(OFFERER + 36), 0u);
    }
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(Kind1157Test, AnOfferTakesThePointAndTheWalkEndsThere) {
    const u32 n = node();
    put_word(BODY + 4, OFFER_ID);
    wrf(BODY + 24, 12.0f);  // above the brain's top speed: announced
    EXPECT_EQ(offer(n, BODY, 28), 1u);
    EXPECT_EQ(state(n), 2);
    EXPECT_EQ(rd32(OFFERER + 36), BRAIN_ID) << "the object is taken by this brain";
    EXPECT_EQ(rd32(n + N_OFFER), OFFER_ID);
    EXPECT_EQ(rdf(n + N_POINT), 30.0f);
    EXPECT_EQ(rdf(n + N_POINT + 8), 40.0f);
    EXPECT_EQ(last_sent(), 0x80B5u);
    // Walking: the request goes to the point unclamped.
    update(n, 0.1f);
    EXPECT_EQ(get(BRAIN, node_brain::speed), 12.0f);
    EXPECT_FALSE(node_has(n, logic_node::FLAG_DONE));
    // Arriving at a point whose object is not in the arrival table: finished, no message 65.
    g_brain_pos = Vec3{29, 0, 40};
    update(n, 0.1f);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
    EXPECT_EQ(rd32(n + N_OFFER), 999u);
    EXPECT_EQ(rdf(n + N_POINT), 0.0f);
    EXPECT_EQ(rdf(n + N_POINT + 8), 0.0f);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(Kind1157Test, ArrivingTellsTheOfferingObject) {
    const u32 n = node();
    id_table_insert(ctx, entry::offer_arrival_table, OFFERER, Flavour::shared);
    put_word(BODY + 4, OFFER_ID);
    wrf(BODY + 24, 5.0f);
    offer(n, BODY, 28);
    EXPECT_EQ(last_sent(), 0u) << "a walking speed within the brain's";
    g_brain_pos = Vec3{30, 1, 40};
    update(n, 0.1f);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 65u);
    EXPECT_EQ(g_sent[0].route, OFFER_ID);
    EXPECT_EQ(g_sent[0].id, BRAIN_ID);
}

TEST_F(Kind1157Test, GestureFinishedOnlyInTheGestureState) {
    struct Case {
        i32 state;
        u32 payload, size, name, answer;
    } cases[] = {{3, BODY, 8, GESTURE, 1},     {3, BODY, 8, GESTURE + 2, 1}, {3, BODY, 8, GESTURE + 3, 0},
                 {1, BODY, 8, GESTURE, 0},     {2, BODY, 8, GESTURE, 0},     {3, BODY, 7, GESTURE, 0},
                 {3, 0, 8, GESTURE, 0}};
    for (const Case& c : cases) {
        const u32 n = node();
        put_word(n + N_STATE, (u32)c.state);
        put_word(BODY + 4, c.name);
        message(IN_MSG, 0x8052, c.payload, c.size);
        EXPECT_EQ(gcall<entry::kind1157_on_message>(ctx, n, IN_MSG), c.answer) << c.state << " " << c.size << " " << c.name;
        EXPECT_EQ(state(n), c.answer != 0 ? 1 : c.state);
        message(IN_MSG, 0x8053, BODY, 8);
        EXPECT_EQ(gcall<entry::kind1157_on_message>(ctx, n, IN_MSG), 0u);
    }
}

TEST_F(Kind1157Test, StopAnnouncesOnlyWhenTheBrainAsks) {
    const u32 n = node();
    put_word(n + N_STATE, 3);
    gcall<entry::kind1157_stop>(ctx, n);
    EXPECT_EQ(last_sent(), 0u);
    EXPECT_EQ(get(BRAIN, flyer_receiver::hold_time), 0.0f);
    set(BRAIN, flyer_receiver::hold_time, 0.0f);
    put_word(BRAIN + 16, 4);
    entry::flyer_reroll_lo.set(2.0f);
    entry::flyer_reroll_hi.set(2.0f);
    entry::logic_cvar_g.set(1.0f);
    set(BRAIN, flyer_receiver::hold_time, 0.0f);
    gcall<entry::kind1157_stop>(ctx, n);
    EXPECT_EQ(last_sent(), 0x80B6u);
    EXPECT_EQ(get(BRAIN, flyer_receiver::hold_time), 2.0f) << "a gesture is cut short: its countdown drawn again";
    set(BRAIN, flyer_receiver::hold_time, 0.0f);
    put_word(n + N_STATE, 1);
    gcall<entry::kind1157_stop>(ctx, n);
    EXPECT_EQ(last_sent(), 0x80B6u);
    EXPECT_EQ(get(BRAIN, flyer_receiver::hold_time), 0.0f);
}

TEST_F(Kind1157Test, FirstWaitThenRoamAlongARandomHeading) {
    const u32 n = node();
    // The brain's unit is busy while it stands in the flyer table with its part active.
    put_word(UNIT + 4, BRAIN_ID);
    id_table_insert(ctx, entry::flyer_table, UNIT, Flavour::id_vbase);
    update(n, 0.5f);
    update(n, 0.6f);
    EXPECT_EQ(state(n), 0) << "busy";
    running_component::set_running(ctx, UNIT, false);
    update(n, 0.1f);
    ASSERT_EQ(state(n), 1);
    EXPECT_EQ(rdf(n + N_TIMER), 0.0f);
    // The first roam frame draws a heading (a zero extent gives no pull) and walks along it.
    set(BRAIN, flyer_receiver::hold_time, 5.0f);
    update(n, 0.1f);
    const Vec3 h = vec3_at(n + N_HEADING);
    EXPECT_NEAR(dot3(h, h), 1.0f, 1e-5f);
    EXPECT_EQ(rd8(n + 84), 0u);
    EXPECT_NEAR(rdf(n + 40), 2.9f, 1e-5f);
    EXPECT_FLOAT_EQ(get(BRAIN, node_brain::speed_wanted), 8.0f);  // 10 - 0.25 * (10 - 2)
    EXPECT_NEAR(get(BRAIN, flyer_receiver::hold_time), 4.9f, 1e-5f);
    // The countdown running out starts a gesture, and the move is still requested.
    set(BRAIN, flyer_receiver::hold_time, 0.05f);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 3);
}

TEST_F(Kind1157Test, AnOwnerWithoutThreatChecksStopsShadowingAtOnce) {
    const u32 n = node();
    put_word(n + N_STATE, 1);
    entry::k1157_interval.set(100.0f);
    set(BRAIN, flyer_receiver::hold_time, 5.0f);
    wrf(n + 40, 50.0f);
    for (int i = 0; i < 3; ++i) update(n, 0.1f);
    EXPECT_EQ(state(n), 1) << "no threat check for this owner";
    gcall<entry::kind1157_set_state>(ctx, n, 4u);
    EXPECT_EQ(rdf(n + N_THREAT_T), 0.0f);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 1);
    // Past the tables the node goes back to the roam.
    put_word(n + N_STATE, 9);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 1);
}
}  // namespace
}  // namespace logic_kind1157_unit_test
