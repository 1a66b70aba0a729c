// The root companion's message handler on a real companion, logic node delivery, message pool
// and simulation body: the kinds its logic node hears, the notices of kinds 27 and 28 with their
// whole payload set, the bounds, switching active and inactive, the values taken by time stamp
// and game type, the absorber's start, the transform of a companion driven here and of one
// driven elsewhere (with and without a body placed by positions), and short payloads.
#include <gtest/gtest.h>
#include <array>
#include <vector>
#include "game/flow/session/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_records.h"
#include "tests/entities/companion/root_companion_fixture.h"
#include "tests/support/image_table.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"

namespace entities_companion_message_unit_test {
namespace {
using namespace root_companion_test;
// Guest addresses for the message and its payload, and for the logic node with its table. The
// message record has 0x100 bytes before the payload begins.
constexpr u32 MSG = 0x09620000u, PAYLOAD = 0x09620100u, NODE = 0x09630000u, NODE_VT = 0x09630100u;
constexpr u32 D_NODE = 0x09720000u, HANDLE = 0x09640000u, BODY = 0x09641000u, SHAPE = 0x09642000u;
constexpr u32 ID = 40, SENDER = 2000;

// Filled by the rotation double, which captures nothing and so needs a place outside the fixture.
std::array<float, 9> g_rotation;

// Tests push one message at a time through send() and compare the calls it caused; transform() and
// body() prepare the longer payload and the simulation body.
class CompanionMessage : public RootCompanionFixture {
protected:
    void SetUp() override {
        RootCompanionFixture::SetUp();
        g_logged[{VT, 8}] = {"use"};
        g_logged[{VT, 40}] = {"position"};
        g_logged[{VT, 100}] = {"motion"};
        g_logged[{VT, 136}] = {"velocity"};
        g_logged[{VT, 140}] = {"active"};
        // The rotation slot keeps the matrix it is handed.
        put_word(VT + 44, FN + 0x3000);
        // Copies the nine floats during the call, so the tests compare values and do not depend on
        // the matrix outliving it.
        register_double(FN + 0x3000, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 9; ++i) g_rotation[i] = rdf(c.a1() + 4 * i);
            g_log.push_back("rotation");
        });
        put_word(VT + 232, FN + 0x3010);
        // Logs the word its argument points to, which shows that the handler passes the payload's
        // address and not its content.
        register_double(FN + 0x3010, [](CpuContext& c, u32) { g_log.push_back("809c " + std::to_string(rd32(c.a1()))); });
        // The logic node notes each message it is handed.
        guest_fill(NODE, 0, 0x100);
        put_word(NODE, NODE_VT);
        put_word(NODE_VT + 0x38, D_NODE);
        register_double(D_NODE, [](CpuContext& c, u32) {
            const u32 m = c.a1(), p = get(m, netmsg::payload);
            // Payload words are read for kind 42 alone, because other kinds are sent here without
            // a payload and their pointer is 0.
            g_log.push_back("node " + std::to_string(get(m, netmsg::kind)) +
                            (get(m, netmsg::kind) == 42 ? " " + std::to_string(rd32(p)) + "," + std::to_string(rd32(p + 4)) : ""));
        });
        // The simulation part's image table of message cases: labels inside the image's handler.
        image_case_table_put(entry::sim_object_message_cases, 154);
        // With this offset a transform stamped 3.0 is recorded as 3.25 when the companion is
        // driven elsewhere.
        entry::companion_delay_offset.set(0.25f);
        entry::companion_delay_scale.set(0.001f);
        // A squared distance, so a body jumps once the new place is more than 2 units off.
        entry::companion_snap_distance_sq.set(4.0f);
        c = make(ID);
        set(c, companion::logic_node, NODE);
    }
    // Builds the message and hands it straight to the handler. Words of an earlier payload stay
    // behind in the buffer, so a short message is told by its size alone: after six bounds, five
    // new words still have the old sixth behind them.
    u32 send(u16 kind, std::initializer_list<u32> payload, float time = 1.0f) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::id, SENDER);
        wrf(MSG + netmsg::time.offset, time);
        set(MSG, netmsg::size, (u32)payload.size() * 4);
        if (payload.size() != 0) set(MSG, netmsg::payload, PAYLOAD);
        u32 i = 0;
        for (const u32 w : payload) put_word(PAYLOAD + 4 * i++, w);
        return gcall<entry::companion_base_handle_message>(ctx, c, u32{MSG});
    }
    // Angles, velocity and position of a transform message.
    u32 transform(Vec3 angles, Vec3 to, float time = 1.0f) {
        // Nine words: angles at 0, velocity at 12 and position at 24 bytes. The expected logs name
        // those same offsets from PAYLOAD.
        return send(0x8043, {f2u(angles.x), f2u(angles.y), f2u(angles.z), f2u(0.5f), 0, 0, f2u(to.x), f2u(to.y), f2u(to.z)}, time);
    }
    // A body placed by positions (motion type 3) or another type, with a box shape and its
    // centre at `at`.
    void body(u32 motion, Vec3 at) {
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, 0x200);
        guest_fill(SHAPE, 0, 0x100);
        set(HANDLE, simhandle::motion_type, motion);
        set(HANDLE, simhandle::body, BODY);
        // Rows are 16 bytes wide, so a step of 20 walks down the diagonal and gives a body without
        // any turn.
        for (u32 i = 0; i < 3; ++i) wrf(BODY + simbody::rows + 20 * i, 1.0f);
        vec3_put(BODY + simbody::centre, at);
        // The previous centre equals the centre, so the body starts without speed; the jump test
        // depends on that.
        vec3_put(BODY + simbody::prev_centre, at);
        vec3_put(BODY + simbody::origin, at);
        set(BODY, simbody::shape, SHAPE);
        set(BODY, simbody::flags, simbody::bit(simbody::KINEMATIC));
        set(SHAPE, simshape::extent_x, 0.5f), set(SHAPE, simshape::extent_y, 0.5f), set(SHAPE, simshape::extent_z, 0.5f);
        // Hangs the body on the companion's simulation part. Tests that never call body() run
        // without one, and the companion itself is then moved.
        put_word(c + SIM_AT + 4, HANDLE);
    }
    u32 c = 0;
};

TEST_F(CompanionMessage, KindsTheLogicNodeHearsAndTheFallBack) {
    for (const u16 kind : {57, 81, 0x8035, 0x803C, 0x8052, 0x80AE}) {
        EXPECT_EQ(send(kind, {}), 1u) << kind;
        EXPECT_EQ(log(), "node " + std::to_string(kind));
    }
    set(c, companion::logic_node, 0u);
    EXPECT_EQ(send(57, {}), 1u) << "no node: nothing to post to";
    EXPECT_EQ(log(), "");
    // Answered with 1 and not logged: the next comparison finds nothing but the use call.
    EXPECT_EQ(send(0x802A, {}), 1u);
    std::initializer_list<u32> use_record = {1, 2, 3, 4, 5, 6, 7, 8};
    // A kind this handler does not keep goes on to the base, which passes the payload's address to
    // slot 8.
    send(0x8001, use_record);
    EXPECT_EQ(log(), "use(" + std::to_string(PAYLOAD) + ")") << "the replicated object's handler takes the rest";
}

// Kinds 27 and 28 both reach the node as kind 42; the second word tells them apart, 1 for 27 and 0
// for 28.
TEST_F(CompanionMessage, NoticesOfKinds27And28CarryOnlyTheirFlag) {
    net_message_pool_open(1);
    EXPECT_EQ(send(27, {}), 1u);
    EXPECT_EQ(log(), "node 42 0,1") << "the pool's leftovers are cleared";
    EXPECT_EQ(net_messages_out(), 0u) << "the notice goes back";
    // Kind 28's word in the simulation part's table is a label of the image's handler that no
    // description binds: the real path stops there, after the notice.
    net_message_pool_open(1);
    // The stop is caught here so that the two checks below can show that the notice was delivered
    // and its record returned beforehand.
    EXPECT_EQ(fatal_message_of([&] { send(28, {}); }),
              image_case_fatal(entry::sim_object_message_cases, "sim_object_message_cases", 28, "sim_object_handle_message"));
    EXPECT_EQ(log(), "node 42 0,0");
    EXPECT_EQ(net_messages_out(), 0u) << "the notice goes back";
    net_message_pool_open(0);
    EXPECT_EQ(send(27, {}), 1u);
    EXPECT_EQ(log(), "") << "no notice without a message";
}

TEST_F(CompanionMessage, TheBoundsAndTheValuesTakenFromOtherMachines) {
    // The call gives back the address of the first record, which lets the test read the copy after
    // it was sent.
    const u32 first = net_message_pool_open(2);
    EXPECT_EQ(send(61, {1, 2, 3, 4, 5, 6}), 1u);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rd32(c + 204 + 4 * i), i + 1);
    EXPECT_EQ(get(first, netmsg::kind), 61u) << "a copy goes to the other machines";
    EXPECT_EQ(get(first, netmsg::id), ID);
    // Five words are 20 bytes where the bounds need 24, so nothing is stored, not even the words
    // that did arrive.
    send(61, {9, 9, 9, 9, 9});
    EXPECT_EQ(rd32(c + 204), 1u) << "a short bounds record counts as none";
    // Message 0x803a: only in game types 3 and 5, and only for a new id.
    struct Case {
        i32 type;
        u32 id, word, want156, want160;
    };
    // The companion is kept between rows, so their order counts: type 1 is ignored, type 3 takes 7
    // and 8, the same id 7 with word 9 changes nothing, and the new id 6 under type 5 is taken.
    for (const Case& k : {Case{1, 7, 8, 999, 999}, Case{3, 7, 8, 7, 8}, Case{3, 7, 9, 7, 8}, Case{5, 6, 1, 6, 1}}) {
        entry::session_game_type.set(k.type);
        send(0x803A, {0, k.id, k.word});
        EXPECT_EQ(get(c, companion::taken_id), k.want156) << k.type << " " << k.id;
        EXPECT_EQ(get(c, companion::taken_word), k.want160);
    }
    // The game type is still 5 and 11 is a new id, so the missing third word is what turns this
    // message away.
    send(0x803A, {0, 11});
    EXPECT_EQ(get(c, companion::taken_id), 6u) << "short";
    // Message 0x809b: a later time stamp only.
    send(0x809B, {1, f2u(0.75f)}, 2.0f);
    // A first word of 1 sets both bits of the mask; the 2 sent later clears both.
    EXPECT_EQ(get(c, companion::flags) & 0x18u, 0x18u);
    EXPECT_EQ(get(c, companion::taken_value), 0.75f);
    // The stamp equals the stored 2.0, and equal is not later, so neither flags nor value change.
    send(0x809B, {2, f2u(0.5f)}, 2.0f);
    EXPECT_EQ(get(c, companion::taken_value), 0.75f) << "not later";
    send(0x809B, {2, f2u(0.5f)}, 3.0f);
    EXPECT_EQ(get(c, companion::flags) & 0x18u, 0u);
    send(0x809B, {1}, 4.0f);
    EXPECT_EQ(get(c, companion::taken_value), 0.5f) << "short: only the time stamp";
    EXPECT_EQ(get(c, companion::taken_time), 4.0f);
    send(0x809C, {77});
    EXPECT_EQ(log(), "809c 77");
}

// Slot 60 of the root part answers whether the companion is active now. Kind 0x8028 switches an
// active one off and sends kind 4, 0x8029 switches an inactive one on and sends kind 3; one
// already in the wanted state is left alone.
TEST_F(CompanionMessage, SwitchingActiveAndInactive) {
    struct Case {
        u16 kind;
        u32 active;
        std::string calls;
        u16 sent;
    };
    const Case cases[] = {
        {0x8028, 1, "active(0)", 4}, {0x8028, 0, "", 0}, {0x8029, 0, "active(1)", 3}, {0x8029, 1, "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        g_answer[{ROOT_VT, 60}] = k.active;
        const u32 first = net_message_pool_open(1);
        EXPECT_EQ(send(k.kind, {}), 1u);
        EXPECT_EQ(log(), k.calls);
        // Read after the record went back to the pool, where it still shows its last kind; 0 means
        // no message was made.
        EXPECT_EQ(get(first, netmsg::kind), k.sent);
        if (k.sent != 0) {
            EXPECT_EQ(net_messages_out(), 0u) << "dispatched";
        }
    }
}

TEST_F(CompanionMessage, TheAbsorberIsMadeOnce) {
    // Taken before the first message, so the final count proves that two messages allocated a
    // single block.
    const auto before = heap_live_blocks().size();
    send(0x8084, {0x77u, 0u});  // a key, neither switch byte: the new meter toggles on
    const u32 a = get(c, companion::absorber);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(get(a, absorb_meter::owner), c);
    EXPECT_EQ(get(a, absorb_meter::key), 0x77u);
    EXPECT_EQ(get(a, absorb_meter::on), 1u);
    // The key is 0 this time and the meter keeps 0x77, so a later message works the switch without
    // replacing the key.
    send(0x8084, {0u, 0x100u});  // the switch-off byte
    EXPECT_EQ(get(c, companion::absorber), a);
    EXPECT_EQ(get(a, absorb_meter::on), 0u);
    EXPECT_EQ(get(a, absorb_meter::key), 0x77u);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(heap_live_blocks().size(), before + 1);
}

TEST_F(CompanionMessage, ATransformForACompanionDrivenHereIsOnlyRecorded) {
    // The controller matches this machine's player, which marks the companion as driven here.
    entry::net_local_player_id.set(1500);
    set(c, companion::controller_id, 1500u);
    EXPECT_EQ(transform({0, 0, 0}, {4, 5, 6}, 3.0f), 1u);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(get(c, companion::flags) & companion::TRANSFORM_RECEIVED, companion::TRANSFORM_RECEIVED);
    EXPECT_EQ(get(c, companion::received_time), 3.0f) << "no delay added";
    // The position is kept from +40 on; the turn follows as a quaternion, x, y and z from +52 and
    // w at +64.
    EXPECT_EQ(rdf(c + 40), 4.0f);
    EXPECT_EQ(rdf(c + 48), 6.0f);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(c + 52 + 4 * i), 0.0f) << i;
    EXPECT_EQ(rdf(c + 64), 1.0f) << "no turn: the unit quaternion";
}

TEST_F(CompanionMessage, ATransformFromElsewhereMovesTheCompanion) {
    EXPECT_EQ(transform({0, 0, 0}, {4, 5, 6}, 3.0f), 1u);
    // Velocity and position are passed as addresses inside the payload, at 12 and 24 bytes. The
    // rotation is turned into a matrix first.
    EXPECT_EQ(log(), "rotation; velocity(" + std::to_string(PAYLOAD + 12) + "); position(" + std::to_string(PAYLOAD + 24) + ")");
    // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix.
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(g_rotation[i], i % 4 == 0 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(get(c, companion::received_time), 3.25f) << "the sender's delay is added";
    transform({0, 1.5707964f, 0}, {0, 0, 0});
    EXPECT_NEAR(g_rotation[2], 1.0f, 1e-6f) << "a quarter turn of yaw";
    // A quaternion holds half the angle: a quarter turn about y gives the sine and cosine of 45
    // degrees, 0.7071 each, in y and w.
    EXPECT_NEAR(rdf(c + 56), 0.70710677f, 1e-6f);
    EXPECT_NEAR(rdf(c + 64), 0.70710677f, 1e-6f);
    g_log.clear();
    // Three words out of nine: neither calls nor a new position may come of it, so x keeps the 0
    // of the transform before.
    send(0x8043, {1, 2, 3});
    EXPECT_EQ(log(), "") << "short: nothing";
    EXPECT_EQ(rdf(c + 40), 0.0f);
}

TEST_F(CompanionMessage, ABodyPlacedByPositionsJumpsOnlyWhenFarOff) {
    struct Case {
        const char* what;
        Vec3 to;
        bool jumps;
    };
    // 1.5 squared is 2.25 and stays under the limit of 4; 2.5 squared is 6.25 and passes it.
    for (const Case& k : {Case{"near", {1.5f, 0, 0}, false}, Case{"far", {2.5f, 0, 0}, true}}) {
        SCOPED_TRACE(k.what);
        // Set up anew for each row, because the transform before has moved the body away from the
        // origin.
        body(3, {0, 0, 0});
        transform({0, 0, 0}, k.to);
        EXPECT_EQ(log(), "rotation; velocity(" + std::to_string(PAYLOAD + 12) + ")") << "the body moves, not the companion";
        EXPECT_EQ(rdf(BODY + simbody::origin), k.to.x);
        // Distance between centre and previous centre counts as speed. A jump moves both, while a
        // near move leaves the previous centre at 0 and so carries the body over.
        EXPECT_EQ(rdf(BODY + simbody::prev_centre), k.jumps ? k.to.x : 0.0f) << "a jump leaves no speed behind";
    }
    body(2, {0, 0, 0});
    transform({0, 0, 0}, {1, 0, 0});
    // Searching backwards from position 0 tests whether the log starts with this text; what
    // follows it is left open.
    EXPECT_EQ(log().rfind("motion(3); rotation", 0), 0u) << "a body of another type is switched first";
}
}  // namespace
}  // namespace entities_companion_message_unit_test
