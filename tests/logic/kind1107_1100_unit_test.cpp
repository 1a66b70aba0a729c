// Kinds 1107 and 1100: reserving and freeing the path object, the timed action object and its
// step toward the object, the moving state with its kind-1159 child and the 0x8070 messages, the
// arrival event, the announcement and the rally of nearby groups (each at most once), the end
// states, and kind 1100's approach angle and brain modes.
#include <cmath>
#include "game/entities/vehicle/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/entities/companion/entries.h"
#include "game/sides/entries.h"
#include "game/weapons/entries.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/object_message_log.h"

namespace logic_kind1107_1100_unit_test {
namespace {
using namespace logic_test;

constexpr u32 BRAIN = V_RECV;
constexpr u32 AREA = 0x09A50000u;
constexpr u32 UNIT = AREA, UNIT_VT = AREA + 0x400, PATH = AREA + 0x800, RECS = AREA + 0x900, FN = AREA + 0xA00;
constexpr u32 PTS = AREA + 0x1000, FLAGS = AREA + 0x1200, DIST = AREA + 0x1300;
constexpr u32 GROUPS = AREA + 0x2000, GROUP_VT = AREA + 0x3000;  // group objects, 0x200 apart
constexpr u32 U_POS = 0x100, U_ROT = 0x1C0, U_BASE = 0x180;
constexpr u32 PATH_ID = 5151, UNIT_ID = 808, OWNER_ID = 4040, OWNER_WORD = 31;
constexpr u32 N_STATE = 32, N_OBJECT = 36, N_INDEX = 40, N_ACTION = 44, N_ARRIVAL = 48, N_FOLLOWER = 52, N_RALLIED = 56,
              N_ANNOUNCED = 57;
constexpr u32 G_LIVE = 0x100, G_WORD64 = 64;
// Each group's leader, a member of the member table (0x400 apart): its id base and body base
// behind its class table, its position; and the group's logic node (0x40 apart).
constexpr u32 LEADERS = AREA + 0x4000, LEADER_VT = AREA + 0x3800, LEADER_BODY_VT = AREA + 0x3900, NODES = AREA + 0x6000;
constexpr u32 L_ROOT = 0x300, L_BODY = 0x340, L_POS = 0x380;
constexpr u32 LEADER_ROOT_VT = AREA + 0x3A00;  // the leaders' object base class

std::vector<std::string> g_log;

class Kind1107Test : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        g_log.clear();
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(BRAIN, node_brain::owner, UNIT);
        set(BRAIN, node_brain::unit_id, UNIT_ID);
        // The unit: its first base is itself, its id base 0x180 in; position and rotation.
        for (u32 i = 0; i < 0x400; i += 4) put_word(UNIT + i, 0);
        put_word(UNIT, UNIT_VT);
        put_word(UNIT + 4, OWNER_WORD);
        put_word(UNIT_VT - 12, 0);
        put_word(UNIT_VT - 16, U_BASE);
        put_word(UNIT + U_BASE + 4, OWNER_ID);
        put_word(UNIT_VT + 0x14, FN);
        put_word(UNIT_VT + 0x18, FN + 16);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = c.a0() + U_POS; });
        register_double(FN + 16, [](CpuContext& c, u32) { c.v0() = c.a0() + U_ROT; });
        for (u32 i = 0; i < 9; ++i) put_float(UNIT + U_ROT + 4 * i, i == 0 || i == 4 || i == 8 ? 1.0f : 0.0f);
        // The path object: one record of four points along +x at height 0, its point and offset.
        for (u32 i = 0; i < path_object::size; i += 4) put_word(PATH + i, 0);
        set(PATH, path_object::id, PATH_ID);
        set(PATH, path_object::path_kind, 5u);
        set(PATH, path_object::record_count, 1u);
        set(PATH, path_object::records, RECS);
        set(PATH, path_object::linked_id, 999u);
        set(PATH, path_object::user_id, 77u);
        vec3_put(PATH + path_object::fallback_point, Vec3{20, 0, 0});
        vec3_put(PATH + path_object::origin, Vec3{0, 0, 0});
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
        id_table_init(ctx, entry::type800b_objects_by_id, 2);
        // The action object's constants: in range and in its cone from anywhere near. They and the
        // timed state's rest lengths are the image's, stood in for as the test has no image: the
        // action's lie at known places a real run loads; the rest lengths have no rule.
        entry::k1107_action_range.set(100.0f);
        entry::k1107_action_cone.set(3.0f);
        entry::k1107_rally_sq.set(100.0f);
        entry::timed_ex_rest_low.set(1.0f);
        entry::timed_ex_rest_high.set(1.0f);
        entry::timed_ex_rest_scale.set(0.0f);
        // The neighbours not built yet.
        // A host: the named events reach the unit and the groups' leaders, whose ids are listened for.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, MSG_RECORDS);
        object_message_log::on_event([](const object_message_log::Event& e) {
            g_log.push_back("809d " + std::to_string(e.hash) + " " + std::to_string(e.id) + " " + std::to_string(e.flag) + " from " +
                            std::to_string(e.sender));
        });
        object_message_log::on_item_event([](const object_message_log::ItemEvent& e) {
            const std::string id = std::to_string(e.carrier_id);
            if (e.kind == 0x807E) g_log.push_back("807e " + std::to_string(e.item_set) + " " + std::to_string(e.amount) + " " + id);
            if (e.kind == 0x8080) g_log.push_back("8080 " + id);
        });
        object_message_log::listen(ctx, OWNER_ID);
        object_message_log::listen(ctx, UNIT_ID);  // the unit the item events are for
        // The groups' leaders: the real member list reads their team (the fixture's team getter,
        // the root's word +20) and their position through the body's slot.
        id_table_init(ctx, entry::member_table, 2);
        put_word(LEADER_VT - 16, L_ROOT);
        put_word(LEADER_VT - 12, L_BODY);
        put_word(LEADER_BODY_VT + 0x14, FN + 48);
        register_double(FN + 48, [](CpuContext& c, u32) { c.v0() = c.a0() - L_BODY + L_POS; });
        register_double(FN + 32, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + G_LIVE); });
        // The leaders' object base answers "active" (the built group event asks it).
        put_word(LEADER_ROOT_VT + 0x3C, FN + 64);
        register_double(FN + 64, [](CpuContext& c, u32) { c.v0() = 1; });
        put_word(GROUP_VT + 0x3C, FN + 32);
    }
    u32 node(u32 kind = 1107) { return gcall<entry::kind_c_create>(ctx, u32{BRAIN}, kind, 0u); }
    void state_update(u32 n) { gcall<entry::kind1107_state_update>(ctx, n); }
    void update(u32 n, float dt) {
        ctx.setf(12, dt);
        gcall<entry::kind1107_update>(ctx, n);
    }
    static i32 state(u32 n) { return (i32)rd32(n + N_STATE); }
    static std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
        g_log.clear();
        return s;
    }
    // The last 0x8070 message sent ("byte x y z id"), cleared for the next check: the message
    // pool gives its first record out and back each time.
    static std::string moving() {
        EXPECT_EQ(messages_out(), 0u) << "every message is given back";
        if (get(MSG_POOL, netmsg::kind) != 0x8070) return "";
        set(MSG_POOL, netmsg::kind, u16{0});
        const u32 b = get(MSG_POOL, netmsg::payload);
        return std::to_string(rd8(b)) + " " + std::to_string((int)rdf(b + 4)) + " " + std::to_string((int)rdf(b + 8)) + " " +
               std::to_string((int)rdf(b + 12)) + " id " + std::to_string(get(MSG_POOL, netmsg::id));
    }
    // Group object i: live, its leader's team, its word +64, its leader at `at`; the group names
    // its logic node, through which the leader is read.
    u32 group(u32 i, u32 id, bool live, u32 team, u32 word64, Vec3 at) {
        const u32 g = GROUPS + 0x200 * i;
        guest_fill(g, 0, 0x200);
        put_word(g, GROUP_VT);
        put_word(g + 4, id);
        put_word(g + G_LIVE, live ? 1u : 0u);
        put_word(g + G_WORD64, word64);
        const u32 m = LEADERS + 0x400 * i, leader_id = 6000 + i, node = NODES + 0x40 * i;
        guest_fill(m, 0, 0x400);
        put_word(m, LEADER_VT);
        put_word(m + L_ROOT, LEADER_ROOT_VT);
        put_word(m + L_ROOT + 4, leader_id);
        put_word(m + L_ROOT + 20, team);
        put_word(m + L_BODY, LEADER_BODY_VT);
        put_float(m + L_BODY + 40, 1.0f);
        vec3_put(m + L_POS, at);
        id_table_push(ctx, entry::member_table, m, leader_id);
        object_message_log::listen(ctx, leader_id);
        for (u32 s = 0; s < member_list::MAX_MEMBERS; ++s) put_word(g + member_list::ids + 4 * s, 999);
        put_word(g + member_list::ids, leader_id);
        set(g, member_list::count, 1u);
        guest_fill(node, 0, 0x40);
        set(node, logic_receiver::owner, g);
        set(g, member_list::owner, node);
        id_table_insert(ctx, entry::type800b_objects_by_id, g, Flavour::game);
        return g;
    }
};

TEST_F(Kind1107Test, TargetStartStopAndTheActionStep) {
    const u32 n = node();
    EXPECT_EQ(rd32(n), u32{entry::kind1107_vtable});
    EXPECT_EQ(rd32(n + N_OBJECT), 999u);
    EXPECT_EQ(rd8(n + N_ARRIVAL), 1u);
    // Targets: none, one not in table G, the path object.
    const struct {
        u32 id, index, use;
    } targets[] = {{999, 3, 0}, {4444, 2, 0}, {PATH_ID, 1, 1}};
    for (const auto& t : targets) {
        gcall<entry::kind1107_set_target>(ctx, n, t.id, t.index);
        EXPECT_EQ(rd32(n + N_OBJECT), t.id);
        EXPECT_EQ(rd32(n + N_INDEX), t.index);
        EXPECT_EQ(get(PATH, path_object::use), t.use) << t.id;
    }
    // The brain's unit is in no table: the action object is made and left as it is.
    EXPECT_EQ(gcall<entry::kind1107_start>(ctx, n), 1u);
    const u32 a = rd32(n + N_ACTION);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(get(a, timed_state::subject), u32{BRAIN});
    EXPECT_EQ(get(a, timed_state::active_span), 0.0f);
    // The step toward the object's point: in range and ahead, so the action starts.
    update(n, 0.5f);
    EXPECT_EQ(get(a, timed_state::state), timed_state::ACTIVE);
    EXPECT_EQ(log(), "807e 0 0 " + std::to_string(UNIT_ID)) << "the action's start event";
    // The object gone: the step has no target and the action rests again.
    id_table_clear(ctx, entry::type803c_objects_by_id);
    update(n, 0.5f);
    EXPECT_EQ(get(a, timed_state::state), timed_state::RESTING);
    id_table_insert(ctx, entry::type803c_objects_by_id, PATH, Flavour::game);
    // A failed node does not step.
    node_flags_set(n, logic_node::FLAG_FAILED);
    put_word(a + 12, 0);
    update(n, 0.5f);
    EXPECT_EQ(get(a, timed_state::timer), 0.0f);
    // Stop: the stopped message, the action object deleted, the object freed.
    gcall<entry::kind1107_stop>(ctx, n);
    EXPECT_EQ(rd32(n + N_ACTION), 0u);
    EXPECT_EQ(get(PATH, path_object::use), 0u);
    EXPECT_EQ(get(PATH, path_object::user_id), 999u);
    EXPECT_EQ(moving(), "0 0 0 0 id " + std::to_string(UNIT_ID));
    // Stop without an object still sends the message.
    const u32 m = node();
    gcall<entry::kind1107_start>(ctx, m);
    gcall<entry::kind1107_stop>(ctx, m);
    EXPECT_EQ(moving(), "0 0 0 0 id " + std::to_string(UNIT_ID));
    EXPECT_EQ(rd32(m + N_ACTION), 0u);
}

TEST_F(Kind1107Test, MovingArrivalAnnouncementAndEnd) {
    const u32 n = node();
    state_update(n);
    EXPECT_EQ(state(n), 0) << "waits for a target";
    gcall<entry::kind1107_set_target>(ctx, n, PATH_ID, 0u);
    state_update(n);
    ASSERT_EQ(state(n), 1);
    const u32 c = get(n, logic_node::first_child);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(rd32(n + N_FOLLOWER), c);
    EXPECT_EQ(get(c, kind1159::path_id), PATH_ID);
    EXPECT_EQ(moving(), "1 20 0 0 id " + std::to_string(UNIT_ID));
    // The follower arrives: the event once, the announcement once.
    set(c, kind1159::state, 3);
    state_update(n);
    state_update(n);
    EXPECT_EQ(log(), "807e 1 2 " + std::to_string(UNIT_ID) + ",809d " + std::to_string(0x819C26ACu) + " " + std::to_string(OWNER_ID) + " 1 from " +
                         std::to_string(OWNER_ID));
    EXPECT_EQ(rd8(n + N_ARRIVAL), 0u);
    EXPECT_EQ(rd8(n + N_ANNOUNCED), 1u);
    // The follower's success ends the node done; the follower goes back.
    node_flags_set(c, logic_node::FLAG_DONE);
    state_update(n);
    EXPECT_EQ(state(n), 2);
    EXPECT_EQ(get(n, logic_node::first_child), 0u);
    EXPECT_EQ(get(n, logic_node::flags) & logic_node::FLAG_ENDED, logic_node::FLAG_DONE);
    // A state past the node's states fails it.
    const u32 m = node();
    put_word(m + N_STATE, 5);
    state_update(m);
    EXPECT_TRUE(node_has(m, logic_node::FLAG_FAILED));
}

TEST_F(Kind1107Test, FailuresEndTheNodeWithBothBits) {
    const struct Case {
        const char* what;
        u32 id;
        bool full_pool, fail_child;
    } cases[] = {{"the object left table G", 4444, false, false},
                 {"no child", PATH_ID, true, false},
                 {"the follower failed", PATH_ID, false, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 n = node();
        put_word(n + N_OBJECT, k.id);
        std::vector<u32> held;
        if (k.full_pool)
            while (const u32 e = node_pool_take()) held.push_back(e);
        state_update(n);
        for (const u32 e : held) node_pool_give(e);
        if (k.fail_child) {
            ASSERT_EQ(state(n), 1);
            node_flags_set(get(n, logic_node::first_child), logic_node::FLAG_FAILED);
            state_update(n);
        }
        EXPECT_EQ(state(n), 2);
        EXPECT_EQ(get(n, logic_node::flags) & logic_node::FLAG_ENDED, logic_node::FLAG_ENDED);
        EXPECT_EQ(get(n, logic_node::first_child), 0u);
        const i32 in_use = pool_in_use();
        state_update(n);
        EXPECT_EQ(pool_in_use(), in_use) << "a failed node does nothing more";
    }
}

TEST_F(Kind1107Test, TheRallyOrdersNearbyGroupsUntilOneIsOrdered) {
    // Groups around the object's point (20, 0, 0); the limit is a squared distance of 100.
    group(0, 1, true, 2, 0, Vec3{25, 50, 0});         // near on the plane, high above: ordered
    group(1, 2, true, 2, OWNER_WORD, Vec3{20, 0, 0});  // the owner's own word: never
    group(2, 3, false, 2, 0, Vec3{20, 0, 0});          // not live
    group(3, 4, true, 1, 0, Vec3{20, 0, 0});           // no team bit 1
    group(4, 5, true, 3, 0, Vec3{20, 0, 11});          // too far
    const u32 n = node();
    gcall<entry::kind1107_set_target>(ctx, n, PATH_ID, 0u);
    state_update(n);
    const u32 c = get(n, logic_node::first_child);
    ASSERT_NE(c, 0u);
    log();
    set(c, kind1159::state, 2);
    state_update(n);
    EXPECT_EQ(log(), "809d " + std::to_string(0x59E0BD44u) + " 6000 1 from 6000") << "the event reaches group 0's leader";
    EXPECT_EQ(rd8(n + N_RALLIED), 1u);
    EXPECT_EQ(get(entry::type800b_objects_by_id, idtab::walks), 0u);
    state_update(n);
    EXPECT_EQ(log(), "") << "once a group has been ordered";
}

// Kind 1100: the angle under which the object's centre lies below the path's line.
class Kind1100Test : public Kind1107Test {
protected:
    float angle_for(Vec3 centre, std::vector<Vec3> points, u32 index = 0) {
        vec3_put(PATH + path_object::fallback_point, centre);
        set(RECS, path_record::point_count, (u32)points.size());
        for (u32 i = 0; i < points.size(); ++i) vec3_put(PTS + 12 * i, points[i]);
        const u32 n = node(1100);
        set(BRAIN, node_brain::mode, 7u);
        gcall<entry::kind1100_set_target>(ctx, n, PATH_ID, index);
        EXPECT_EQ(get(BRAIN, node_brain::mode), 2u);
        return rdf(BRAIN + 112);
    }
};

TEST_F(Kind1100Test, TheApproachAngle) {
    const struct Case {
        const char* what;
        Vec3 centre;
        std::vector<Vec3> points;
        u32 index;
        float want;
    } cases[] = {
        {"a line straight below the centre", {10, 5, 0}, {{0, 0, 0}, {0, 0, 0}, {20, 0, 0}, {0, 0, 0}}, 0, 1.5707964f},
        {"a line at the centre's height", {10, 0, 5}, {{0, 0, 0}, {0, 0, 0}, {20, 0, 0}, {0, 0, 0}}, 0, 0.0f},
        {"a line above the centre", {10, -5, 0}, {{0, 0, 0}, {0, 0, 0}, {20, 0, 0}, {0, 0, 0}}, 0, -1.5707964f},
        {"three points: no line, the one point below", {0, 5, 0}, {{9, 9, 9}, {0, 0, 0}, {9, 9, 9}}, 0, 1.5707964f},
        {"an index past the records: the object's own point", {3, 4, 0}, {{0, 0, 0}, {0, 0, 0}, {20, 0, 0}, {0, 0, 0}}, 1, 0.0f},
    };
    for (const Case& k : cases) {
        const float a = angle_for(k.centre, k.points, k.index);
        EXPECT_TRUE(std::isfinite(a)) << k.what;
        EXPECT_NEAR(a, k.want, 1e-5f) << k.what;
    }
}

TEST_F(Kind1100Test, ModesAroundTargetAndStop) {
    const u32 n = node(1100);
    EXPECT_EQ(rd32(n), u32{entry::kind1100_vtable});
    EXPECT_EQ(get(n, logic_node::kind), 1100);
    set(BRAIN, node_brain::mode, 7u);
    gcall<entry::kind1100_set_target>(ctx, n, 999u, 4u);
    EXPECT_EQ(get(BRAIN, node_brain::mode), 7u) << "no object: the mode stays";
    EXPECT_EQ(rd32(n + N_INDEX), 4u);
    gcall<entry::kind1100_set_target>(ctx, n, 4444u, 0u);
    EXPECT_EQ(get(BRAIN, node_brain::mode), 7u);
    gcall<entry::kind1107_start>(ctx, n);
    gcall<entry::kind1100_stop>(ctx, n);
    EXPECT_EQ(get(BRAIN, node_brain::mode), 0u);
    EXPECT_EQ(rd32(n + N_ACTION), 0u);
    EXPECT_EQ(moving(), "0 0 0 0 id " + std::to_string(UNIT_ID));
}

TEST_F(Kind1107Test, LaterLabelsAreFatal) {
    const u32 n = node();
    for (const u32 label : {(u32)kind1107_set_target_label::at_0899F618, (u32)kind1107_start_label::at_0899F710,
                            (u32)kind1107_stop_label::at_0899F854, (u32)kind1107_update_label::at_0899F8DC,
                            (u32)kind1107_rally_members_label::at_0899FBB8, (u32)kind1107_state_update_label::at_0899FDC0,
                            (u32)kind1107_set_state_label::at_0899FF14, (u32)kind1100_set_target_label::at_08997A58})
        EXPECT_THROW(call_at(label, {n, 1u}), FatalError) << std::hex << label;
}
}  // namespace
}  // namespace logic_kind1107_1100_unit_test
