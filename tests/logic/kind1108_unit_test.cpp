// The kind-1108 node: assigning and releasing its object, the follow state with its kind-1159
// child and the focus on the object's linked object, the stop-and-face, wait and action watch
// states, the action message, and the states past its tables.
#include "game/entities/companion/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/netlayer/messages/net_message.h"
#include "game/sides/entries.h"
#include "game/entities/companion/vehicle_companion_parts.h"
#include "tests/logic/vehicle_fixture.h"

namespace logic_kind1108_unit_test {
namespace {
using namespace logic_test;

constexpr u32 BRAIN = V_RECV;
constexpr u32 AREA = 0x09A50000u;
constexpr u32 UNIT = AREA, UNIT_VT = AREA + 0x400, PATH = AREA + 0x800, RECS = AREA + 0x900, FN = AREA + 0xA00;
constexpr u32 PTS = AREA + 0x1000, FLAGS = AREA + 0x1200, DIST = AREA + 0x1300;
constexpr u32 U_POS = 0x100, U_ROT = 0x1C0, U_BASE = 0x180;
constexpr u32 PATH_ID = 5151, LINKED = 555;
// The node's words as the class keeps them.
constexpr u32 N_STATE = 32, N_TIMER = 36, N_OBJECT = 40, N_INDEX = 44;

std::vector<std::string> g_log;

class Kind1108Test : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        g_log.clear();
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(BRAIN, node_brain::owner, UNIT);
        set(BRAIN, node_brain::unit_id, 808u);
        // The brain's heading (a method of its class the tests stand in for).
        put_word(entry::flyer_receiver_vtable + 0x4C, FN + 48);
        register_double(FN + 48, [](CpuContext& c, u32) { vec3_put(c.a1(), Vec3{0, 5, 1}); });
        // The unit: its first base is itself, its id base 0x180 in; position, move and rotation.
        for (u32 i = 0; i < 0x400; i += 4) put_word(UNIT + i, 0);
        put_word(UNIT, UNIT_VT);
        put_word(UNIT_VT - 12, 0);
        put_word(UNIT_VT - 16, U_BASE);
        put_word(UNIT_VT + 0x14, FN);
        put_word(UNIT_VT + 0x18, FN + 64);
        register_double(FN + 64, [](CpuContext& c, u32) { c.v0() = c.a0() + U_ROT; });
        for (u32 i = 0; i < 9; ++i) put_float(UNIT + U_ROT + 4 * i, i == 0 || i == 4 || i == 8 ? 1.0f : 0.0f);
        put_word(UNIT_VT + 0x2C, FN + 16);
        put_word(UNIT_VT + 0x88, FN + 32);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = c.a0() + U_POS; });
        register_double(FN + 16, [](CpuContext& c, u32) {
            g_log.push_back("rotation " + std::to_string((int)rdf(c.a1() + 8)) + std::to_string((int)rdf(c.a1() + 32)));
        });
        register_double(FN + 32, [](CpuContext& c, u32) { g_log.push_back("move " + std::to_string((int)rdf(c.a1()))); });
        // The unit is a vehicle companion without an occupant: its real occupant check has
        // nothing to do unless a notice is pending. Its class's activation slot notes a call.
        set(UNIT, vehicle_companion::occupant, vehicle_companion::NONE);
        put_word(UNIT_VT + 140, FN + 80);
        register_double(FN + 80, [](CpuContext&, u32) { g_log.push_back("activate"); });
        // The object: one path of four points along +x, a linked object.
        for (u32 i = 0; i < path_object::size; i += 4) put_word(PATH + i, 0);
        set(PATH, path_object::id, PATH_ID);
        set(PATH, path_object::path_kind, 5u);
        set(PATH, path_object::record_count, 1u);
        set(PATH, path_object::records, RECS);
        set(PATH, path_object::linked_id, LINKED);
        vec3_put(PATH + path_object::fallback_point, Vec3{-5, 0, -5});
        set(RECS, path_record::point_count, 4u);
        set(RECS, path_record::points, PTS);
        set(RECS, path_record::flags, FLAGS);
        set(RECS, path_record::distances, DIST);
        for (u32 i = 0; i < 4; ++i) {
            vec3_put(PTS + 12 * i, Vec3{10.0f * (float)i, 0, 0});
            wrf(DIST + 4 * i, 10.0f * (float)i);
        }
        id_table_init(ctx, entry::type803c_objects_by_id, 2);
        id_table_insert(ctx, entry::type803c_objects_by_id, PATH, Flavour::game);
        entry::k1108_wait.set(1.5f);
        entry::k1108_word264.set(3.0f);
    }
    u32 node() { return gcall<entry::kind_c_create>(ctx, BRAIN, 1108u, 0u); }
    void update(u32 n, float dt) {
        ctx.setf(12, dt);
        gcall<entry::kind1108_update>(ctx, n);
    }
    static i32 state(u32 n) { return (i32)rd32(n + N_STATE); }
    // What happened since the last look: a delayed occupant check the unit was given (its delay,
    // taken back off the unit) and the calls its class methods noted.
    std::string log() {
        namespace vc = vehicle_companion;
        if ((get(UNIT, vc::flags_a) & vc::A_DELAYED_OCCUPANT_CHECK) != 0) {
            g_log.push_back("word264 " + std::to_string((int)get(UNIT, vc::delay_timer)));
            set(UNIT, vc::flags_a, get(UNIT, vc::flags_a) & ~vc::A_DELAYED_OCCUPANT_CHECK);
            set(UNIT, vc::delay_timer, 0.0f);
        }
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
        g_log.clear();
        return s;
    }
};

TEST_F(Kind1108Test, AssignAndStopMarkTheObject) {
    const u32 n = node();
    EXPECT_EQ(rd32(n + N_OBJECT), 999u);
    EXPECT_EQ(gcall<entry::kind1108_assign>(ctx, n, 999u, 3u), 1u);
    EXPECT_EQ(rd32(n + N_INDEX), 3u);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 0) << "without an object the node never begins";
    EXPECT_EQ(get(PATH, path_object::use), 0u);
    const u32 m = node();
    gcall<entry::kind1108_assign>(ctx, m, PATH_ID, 0u);
    EXPECT_EQ(get(PATH, path_object::use), 1u);
    set(BRAIN, flyer_receiver::flock_id, 77u);
    gcall<entry::kind1108_stop>(ctx, m);  // still in state 0
    EXPECT_EQ(get(PATH, path_object::use), 2u);
    EXPECT_EQ(get(BRAIN, flyer_receiver::flock_id), 999u);
    // The owner's word +192 gets bit 6 only for a finished node on a team with bit 2.
    put_word(UNIT + U_BASE + 20, 4);
    gcall<entry::kind1108_stop>(ctx, m);
    EXPECT_EQ(rd32(UNIT + 192), 0u);
    node_flags_set(m, logic_node::FLAG_DONE);
    gcall<entry::kind1108_stop>(ctx, m);
    EXPECT_EQ(rd32(UNIT + 192), 0x40u);
}

TEST_F(Kind1108Test, FollowLooksAtTheLinkedObjectUntilPastTheStart) {
    const u32 n = node();
    gcall<entry::kind1108_assign>(ctx, n, PATH_ID, 0u);
    update(n, 0.1f);
    ASSERT_EQ(state(n), 1);
    const u32 c = get(n, logic_node::first_child);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(get(c, logic_node::kind), 1159);
    EXPECT_EQ(get(c, kind1159::path_id), PATH_ID);
    // The path runs from point 1 (10) to point n - 2 (20) along +x.
    struct Case {
        float unit_x;
        u32 index;
        u32 focus;
    } cases[] = {{0.0f, 0, LINKED}, {15.0f, 0, 999}, {0.0f, 1, 999}};
    for (const Case& k : cases) {
        vec3_put(UNIT + U_POS, Vec3{k.unit_x, 0, 0});
        put_word(n + N_INDEX, k.index);
        update(n, 0.1f);
        EXPECT_EQ(get(BRAIN, flyer_receiver::flock_id), k.focus) << k.unit_x << " " << k.index;
        EXPECT_EQ(state(n), 1);
    }
    put_word(n + N_INDEX, 0);
    // The child's success: the follower goes back, the unit stops facing the brain's heading.
    node_flags_set(c, logic_node::FLAG_DONE);
    log();
    update(n, 0.1f);
    EXPECT_EQ(state(n), 2);
    EXPECT_EQ(get(n, logic_node::first_child), 0u);
    EXPECT_EQ(log(), "move 0,rotation 01");
    EXPECT_NE(get(BRAIN, node_brain::flags) & 0x40u, 0u);
    // The wait, then the watch of the action: the unit's object is not there, so it has ended.
    update(n, 1.0f);
    EXPECT_EQ(state(n), 2);
    // The watch begins with the unit's occupant check: released with a notice pending, the unit
    // is activated again.
    namespace vc = vehicle_companion;
    set(UNIT, vc::flags_b, vehicle_parts::B_RELEASED);
    set(UNIT, vc::flags_c, vehicle_parts::C_OCCUPANT_NOTICE);
    update(n, 1.0f);
    EXPECT_EQ(state(n), 3);
    EXPECT_EQ(log(), "activate");
    set(UNIT, vc::flags_b, 0u);
    set(UNIT, vc::flags_c, 0u);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 4);
    EXPECT_EQ(log(), "word264 3");
    EXPECT_EQ(rd32(UNIT + 292) & 0xCu, 0xCu);
    // A brain that has lost its unit: the focus stays, the stop only marks the brain.
    const u32 m = node();
    gcall<entry::kind1108_assign>(ctx, m, PATH_ID, 0u);
    update(m, 0.1f);
    set(BRAIN, node_brain::owner, 0u);
    set(BRAIN, flyer_receiver::flock_id, 31u);
    update(m, 0.1f);
    EXPECT_EQ(get(BRAIN, flyer_receiver::flock_id), 31u);
    gcall<entry::kind1108_set_state>(ctx, m, 2u);
    EXPECT_EQ(state(m), 2);
    EXPECT_EQ(log(), "");
}

TEST_F(Kind1108Test, AFailedOrMissingChildEndsTheNode) {
    const u32 n = node();
    gcall<entry::kind1108_assign>(ctx, n, PATH_ID, 0u);
    update(n, 0.1f);
    node_flags_set(get(n, logic_node::first_child), logic_node::FLAG_FAILED);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 4);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_FAILED));
    EXPECT_EQ(gcall<entry::kind1108_update>(ctx, n), 1u);
    // An object that went away before the follower was set up: the follower refuses it.
    const u32 m = node();
    gcall<entry::kind1108_assign>(ctx, m, 4444u, 0u);
    update(m, 0.1f);
    EXPECT_EQ(state(m), 4);
    EXPECT_TRUE(node_has(m, logic_node::FLAG_FAILED));
}

TEST_F(Kind1108Test, TheActionMessageAndStatesPastTheTables) {
    const u32 n = node();
    put_word(PAYLOAD, 0);
    put_word(PAYLOAD + 4, 0x409B8404u);
    struct Case {
        i32 state;
        u16 kind;
        u32 size;
        u32 answer;
    } cases[] = {{3, 0x8052, 8, 1}, {2, 0x8052, 8, 0}, {3, 0x8051, 8, 0}, {3, 0x8052, 4, 0}};
    for (const Case& c : cases) {
        put_word(n + N_STATE, (u32)c.state);
        message(MSG, c.kind, PAYLOAD, c.size);
        EXPECT_EQ(gcall<entry::kind1108_on_message>(ctx, n, u32{MSG}), c.answer) << c.state << " " << c.size;
        EXPECT_EQ(state(n), c.answer != 0 ? 4 : c.state);
    }
    put_word(PAYLOAD + 4, 0x1234u);
    put_word(n + N_STATE, 3);
    message(MSG, 0x8052, PAYLOAD, 8);
    EXPECT_EQ(gcall<entry::kind1108_on_message>(ctx, n, u32{MSG}), 0u);
    // A state of 6 or more is stored without an enter action and fails the next update.
    log();
    gcall<entry::kind1108_set_state>(ctx, n, 7u);
    EXPECT_EQ(state(n), 7);
    EXPECT_EQ(rdf(n + N_TIMER), 0.0f);
    EXPECT_EQ(log(), "");
    update(n, 0.1f);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_FAILED));
}
}  // namespace
}  // namespace logic_kind1108_unit_test
