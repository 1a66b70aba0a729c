// Node kinds 1005 (walks a path's waypoints) and 1003 (approaches an object and asks to board it).
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "tests/logic/kind_node_fixture.h"
#include "game/replicated/level/entries.h"

namespace logic_kind1005_1003_unit_test {
namespace {
using namespace logic_test;

constexpr u32 OWNER = 1, OBJ = 2;  // member indices: the controller's owner, the object boarded
constexpr u32 PATHS = KN_AREA + 0xA000;      // path objects, 0x200 apart
constexpr u32 WAYPOINTS = KN_AREA + 0xB000;  // waypoints, 0x100 apart
constexpr u32 WP_VT = KN_AREA + 0xC000;      // the waypoints' class table
constexpr u32 T_MSG = KN_AREA + 0xC400, T_BODY = T_MSG + netmsg::record_size;
constexpr u32 SHAPE_REC = KN_AREA + 0xC600;
constexpr u32 SHAPE_BOX = KN_AREA + 0xC700;  // the boarded object's box shape
constexpr u32 T_FN = KN_FN + 0x400;

u32 g_hit;  // what the ray test answers
float g_hit_distance;
i32 g_index, g_count;
std::vector<std::string> g_log;
Vec3 g_facing;  // the direction of the last state order the owner was handed

u32 waypoint_at(u32 i) { return WAYPOINTS + 0x100 * i; }

class KindPathTest : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        g_log.clear();
        add_member(OWNER, 6001, 1, 2, 3);
        set(RECV, logic_receiver::owner, member_at(OWNER));
        mover_class();
        register_double(KN_FN + 48, [](CpuContext& c, u32) { g_log.push_back(c.a1() == entry::vec3_zero ? "reset" : "reset?"); });
        put_word(MEMBER_VT + 0x88, KN_FN + 48);
        register_double(T_FN, [](CpuContext& c, u32) { g_log.push_back("occupy " + std::to_string(rd32(c.a0() + 4)) + " " + std::to_string(c.a1())); });
        put_word(WP_VT + 0x78, T_FN);
        register_double(KN_FN + 16, [](CpuContext& c, u32 e) {
            if (get(c.a1(), netmsg::kind) == 0x805A) g_facing = vec3_at(get(c.a1(), netmsg::payload) + 8);
            kn::member_receive(c, e);
        });
        gcall<entry::route_point_statics_ctor>(ctx);
        gcall<entry::route_statics_ctor>(ctx);
        entry::kind1005_first_radius.set(4.0f);
        entry::kind1005_turn_scale.set(0.0013824f);
        entry::kind1005_turn_offset.set(0.7071068f);
        entry::kind1005_unit.set(1.0f);
        entry::route_nearest_start.set(1.0e30f);
    }
    // A route in walking order (its mode 0) over the waypoint ids given; the ids sit after the
    // route's own words.
    u32 path(u32 id, u32 order_flag, std::initializer_list<u32> waypoint_ids) {
        const u32 p = PATHS + 0x200 * (id % 8);
        for (u32 o = 0; o < 0x200; o += 4) put_word(p + o, 0);
        put_word(p + 4, id);
        put_word(p + 80, (u32)waypoint_ids.size());
        put_word(p + 84, p + 0x180);
        u32 at = p + 0x180;
        for (const u32 w : waypoint_ids) put_word(at, w), at += 4;
        put_word(p + 320, order_flag);
        id_table_push(ctx, entry::station_table, p, id);
        return p;
    }
    u32 waypoint(u32 i, u32 id, float x, float wait, u32 packed = 0, u32 order = 1) {
        const u32 w = waypoint_at(i);
        for (u32 o = 0; o < 0x100; o += 4) put_word(w + o, 0);
        put_word(w, WP_VT);
        put_word(w + 4, id);
        put_float(w + 64, x);
        put_float(w + 68, 0);
        put_float(w + 72, -x);
        put_word(w + 80, packed);
        put_word(w + 88, order);
        put_float(w + 92, wait);
        id_table_push(ctx, entry::path_waypoint_table, w, id);
        return w;
    }
    u32 make() {
        const u32 n = node_pool_take();
        for (u32 i = 0; i < kind1005::size; i += 4) put_word(n + i, 0x5A5A5A50u);
        call(kind1005_ctor, entry::kind1005_ctor.addr, {n, RECV});
        return n;
    }
    void update(u32 n, float dt) {
        ctx.setf(12, dt);
        call(kind1005_update, entry::kind1005_update.addr, {n});
    }
    u32 message(u16 kind, u32 body_word, u32 size, bool body = true) {
        for (u32 o = 0; o < netmsg::record_size; o += 4) put_word(T_MSG + o, 0);
        set(T_MSG, netmsg::kind, kind);
        set(T_MSG, netmsg::payload, body ? T_BODY : 0u);
        set(T_MSG, netmsg::size, size);
        put_word(T_BODY, body_word);
        return T_MSG;
    }
    // The direction of the last 0x805a state order the owner's receiver was handed.
    Vec3 facing_sent() { return g_facing; }
};

TEST_F(KindPathTest, ConstructionAndStart) {
    const u32 n = make();
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1005_vtable});
    EXPECT_EQ(get(n, logic_node::kind), 1005);
    EXPECT_EQ(get(n, kind1005::mode), 0);
    EXPECT_EQ(get(n, kind1005::wait), 0.0f);
    EXPECT_EQ(get(n, kind1005::path_id), 999u);
    EXPECT_EQ(get(n, kind1005::waypoint_id), 999u);
    EXPECT_EQ(get(n, kind1005::previous_id), 999u);

    // A path of 999 and an unknown path start without an order; no owner refuses.
    EXPECT_EQ(call(kind1005_start, entry::kind1005_start.addr, {n}), 1u);
    set(n, kind1005::path_id, 77u);
    EXPECT_EQ(call(kind1005_start, entry::kind1005_start.addr, {n}), 1u);
    EXPECT_TRUE(g_posted.empty());
    set(RECV, logic_receiver::owner, 0u);
    EXPECT_EQ(call(kind1005_start, entry::kind1005_start.addr, {n}), 0u);
    set(RECV, logic_receiver::owner, member_at(OWNER));

    // A known path: the nearest waypoint to the owner is held and walked to.
    path(77, 1, {501});
    waypoint(0, 501, 10, 0);
    EXPECT_EQ(call(kind1005_start, entry::kind1005_start.addr, {n}), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"occupy 501 1"}));
    EXPECT_EQ(get(n, kind1005::waypoint_id), 501u);
    EXPECT_EQ(get(n, kind1005::mode), 0) << "the mode stays for the first update";
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].x, 10.0f);
    EXPECT_EQ(g_posted[0].z, -10.0f);
    EXPECT_EQ(g_posted[0].flag_a, 0u);
    EXPECT_EQ(g_posted[0].flag_b, 1u);
    EXPECT_EQ(g_posted[0].object_id, 999u);
    EXPECT_EQ(g_posted[0].float_a, 0.0f);
    EXPECT_EQ(g_posted[0].float_b, 4.0f);
}

TEST_F(KindPathTest, WalksWaitsAndMovesOn) {
    const u32 n = make();
    path(77, 0, {501, 502});
    set(n, kind1005::path_id, 77u);
    set(n, kind1005::waypoint_id, 501u);
    waypoint(0, 501, 10, 0.5f);
    waypoint(1, 502, 20, 1.5f, 0x4B2BC191u, 2);

    update(n, 0.25f);  // mode 0: on to the next waypoint, which is taken and the last one left
    EXPECT_EQ(get(n, kind1005::mode), 2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"occupy 502 1", "occupy 501 0"}));
    EXPECT_EQ(get(n, kind1005::previous_id), 501u);
    EXPECT_EQ(get(n, kind1005::waypoint_id), 502u);
    EXPECT_EQ(get(n, kind_b::elapsed), 0.0f);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].x, 20.0f);
    EXPECT_EQ(g_posted[0].flag_b, 0u);
    EXPECT_EQ(g_posted[0].float_b, 1.0f);

    // A running walk keeps the move; a finished one (or none) means arrival.
    const u32 walk = node_pool_take();
    set(walk, logic_node::kind, 1001);
    set(walk, logic_node::flags, 0u);
    set(walk, logic_node::next_sibling, 0u);
    set(walk, logic_node::first_child, 0u);
    set(n, logic_node::first_child, walk);
    update(n, 0.25f);
    EXPECT_EQ(get(n, kind1005::mode), 2);
    node_flags_set(walk, logic_node::FLAG_DONE);
    update(n, 0.25f);
    EXPECT_EQ(get(n, kind1005::mode), 1);
    EXPECT_EQ(get(n, kind1005::wait), 1.5f);
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_EQ(g_posted[1].kind, 0x805Au);
    const Vec3 f = facing_sent();
    EXPECT_NEAR(f.x, 0.709546f, 1e-5f);
    EXPECT_NEAR(f.y, 0.670420f, 1e-5f);
    EXPECT_NEAR(f.z, -0.216984f, 1e-5f);

    // The wait runs on update time, strictly beyond the waypoint's time.
    update(n, 1.5f);
    EXPECT_EQ(get(n, kind1005::mode), 1);
    update(n, 0.01f);
    EXPECT_EQ(get(n, kind1005::mode), 2);
    EXPECT_EQ(get(n, kind1005::wait), 0.0f) << "leaving the wait clears its time";
    EXPECT_EQ(get(n, kind1005::previous_id), 502u);

    // A held node counts no time and does nothing.
    node_flags_set(n, logic_node::FLAG_FAILED);
    set(n, kind1005::mode, 0);
    update(n, 1.0f);
    EXPECT_EQ(get(n, kind1005::mode), 0);
}

TEST_F(KindPathTest, FailedMovesFallBackToRetry) {
    const u32 n = make();
    struct Case {
        const char* what;
        u32 path_id;
        bool next;
        bool pool;
    } cases[] = {{"no path", 999, true, true}, {"no next waypoint", 77, false, true}, {"no message for the order", 77, true, false}};
    path(77, 0, {502});
    const u32 next = waypoint(1, 502, 20, 1.0f);
    for (const Case& c : cases) {
        set(n, kind1005::path_id, c.path_id);
        put_word(next + 60, c.next ? 0u : 2u);  // bit 1: out of service, so the route has none
        message_pool(c.pool ? MSG_RECORDS : 0u);
        g_posted.clear();
        call(kind1005_set_state, entry::kind1005_set_state.addr, {n, 2u});
        EXPECT_EQ(get(n, kind1005::mode), 0) << c.what;
        EXPECT_TRUE(g_posted.empty()) << c.what;
    }
    // Arriving at a waypoint no longer in its table: no wait, so the next update moves on.
    set(n, kind1005::waypoint_id, 555u);
    call(kind1005_set_state, entry::kind1005_set_state.addr, {n, 1u});
    EXPECT_EQ(get(n, kind1005::mode), 1);
    update(n, 0.01f);
    EXPECT_EQ(get(n, kind1005::mode), 0) << "the empty pool fails the move again";
    // Without an owner nothing changes; the modes above 2 only reset the clock.
    set(RECV, logic_receiver::owner, 0u);
    call(kind1005_set_state, entry::kind1005_set_state.addr, {n, 2u});
    EXPECT_EQ(get(n, kind1005::mode), 0);
    set(RECV, logic_receiver::owner, member_at(OWNER));
    set(n, kind_b::elapsed, 3.0f);
    call(kind1005_set_state, entry::kind1005_set_state.addr, {n, 5u});
    EXPECT_EQ(get(n, kind1005::mode), 5);
    EXPECT_EQ(get(n, kind_b::elapsed), 0.0f);
}

// Against a reference unpack of the smallest-three quaternion (x, y, z, w), third matrix column.
TEST_F(KindPathTest, FacingUnpack) {
    struct Case {
        u32 packed;
        float x, y, z;
    } cases[] = {{0x00000000u, 1.0f, 1.0f, -1.0f},  // a = b = c = -offset: no room left for d
                 {0x80180200u, -0.293103f, 0.185766f, 0.937860f},
                 {0x80200803u, 0.001365f, 0.001363f, 0.999998f},
                 {0x4B2BC191u, 0.709546f, 0.670420f, -0.216984f},
                 {0xFA0147FEu, -0.390826f, 0.386538f, 0.835370f},
                 {0xFFFFFFFFu, 0.999948f, -0.999948f, -0.999896f}};
    for (const Case& c : cases) {
        const Vec3 f = kind1005_facing(c.packed);
        EXPECT_NEAR(f.x, c.x, 2e-5f) << std::hex << c.packed;
        EXPECT_NEAR(f.y, c.y, 2e-5f) << std::hex << c.packed;
        EXPECT_NEAR(f.z, c.z, 2e-5f) << std::hex << c.packed;
    }
}

TEST_F(KindPathTest, PathMessage) {
    const u32 n = make();
    const u32 owner = member_at(OWNER);
    put_word(owner + 276, 999);
    struct Case {
        const char* what;
        u16 kind;
        bool body;
        u32 size;
        u32 answer;
        u32 path;
    } cases[] = {{"another kind", 0x8055, true, 4, 0, 999},
                 {"no body", 0x8057, false, 4, 1, 999},
                 {"a body too short for the id", 0x8057, true, 2, 1, 999},
                 {"a new path", 0x8057, true, 4, 1, 123}};
    for (const Case& c : cases) {
        EXPECT_EQ(call(kind1005_handle_message, entry::kind1005_handle_message.addr, {n, message(c.kind, 123, c.size, c.body)}),
                  c.answer)
            << c.what;
        EXPECT_EQ(get(n, kind1005::path_id), c.path) << c.what;
        EXPECT_EQ(rd32(owner + 276), c.path) << c.what;
    }
    set(RECV, logic_receiver::owner, 0u);
    EXPECT_EQ(call(kind1005_handle_message, entry::kind1005_handle_message.addr, {n, message(0x8057, 5, 4)}), 0u);
    EXPECT_EQ(get(n, kind1005::path_id), 123u);
}

TEST_F(KindPathTest, ReleaseFreesTheWaypointAndResetsTheOwner) {
    const u32 n = make();
    const u32 owner = member_at(OWNER);
    waypoint(0, 501, 10, 0);
    for (const bool reset : {false, true}) {
        g_log.clear();
        append(n, {LogicFixture::make(LEAF, 'c')});
        set(n, kind1005::waypoint_id, 501u);
        set(RECV, msg_receiver::flags, reset ? kind_b::CONTROLLER_RESET_OWNER : 0u);
        put_word(owner + 276, 77);
        call(kind1005_release, entry::kind1005_release.addr, {n});
        EXPECT_EQ(get(n, logic_node::first_child), 0u);
        EXPECT_EQ(joined(), "dtor c");
        EXPECT_EQ(g_log, reset ? (std::vector<std::string>{"occupy 501 0", "reset"}) : (std::vector<std::string>{"occupy 501 0"}));
        EXPECT_EQ(rd32(owner + 276), reset ? 999u : 77u);
    }
    // No waypoint held: nothing to free.
    g_log.clear();
    set(n, kind1005::waypoint_id, 999u);
    set(RECV, msg_receiver::flags, 0u);
    call(kind1005_release, entry::kind1005_release.addr, {n});
    EXPECT_TRUE(g_log.empty());
}

// ---- Kind 1003 ----------------------------------------------------------------------------------

class KindApproachTest : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        g_log.clear();
        g_hit = 1;
        g_hit_distance = 5.0f;
        g_index = 9;
        g_count = 0;
        add_member(OWNER, 6001, 1, 2, 3);
        set(RECV, logic_receiver::owner, member_at(OWNER));
        set(RECV, msg_receiver::owner_id, 4100u);
        mover_class();
        id_table_init(ctx, entry::vehicle_table, 3);
        obj_ = add_member(OBJ, 7001, 1, 2, 13, false, false);
        id_table_push(ctx, entry::vehicle_table, obj_, 7001);
        put_float(obj_ + M_FIRST + 40, 100.0f);  // hit points
        put_word(obj_ + M_FIRST + 4, SHAPE_REC);
        put_word(SHAPE_REC + 16, SHAPE_BOX);
        // The object's body stands unturned (its orientation is the body's rotation).
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 k = 0; k < 9; ++k) put_float(obj_ + M_ORIENT + 4 * k, identity[k]);
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::bounds_box_widen, 0.01f},    {&entry::bounds_box_mid, 0.5f}, {&entry::ray_box_mid, 0.5f},
            {&entry::ray_margin, 0.0f},           {&entry::box_candidate_start, -1.0f},
            {&entry::box_dir_low, 0.0f},          {&entry::box_numerator, 1.0f},  {&entry::box_dir_high, 0.0f},
        };
        for (const auto& [var, v] : consts) var->set(v);
        // The owner's eye (member class slot +156) sits at its position: the slot fills the
        // three floats at the address it is given (what it leaves in v0 means nothing).
        register_double(T_FN, [](CpuContext& c, u32) {
            for (u32 k = 0; k < 3; ++k) wr32(c.a1() + 4 * k, rd32(kn::obj_of(c.a0()) + M_POS + 4 * k));
            c.v0() = 0x5EEDu;
        });
        put_word(MEMBER_VT + 0x9C, T_FN);
        register_double(T_FN + 16, [](CpuContext& c, u32) {
            g_log.push_back("index " + std::to_string(c.a1()) + " " + std::to_string(c.a2()));
            c.v0() = (u32)g_index;
        });
        put_word(MEMBER_VT + 0x104, T_FN + 16);
        register_double(T_FN + 32, [](CpuContext& c, u32) { c.v0() = (u32)g_count; });
        put_word(MEMBER_VT + 0x108, T_FN + 32);
        entry::kind1003_order_radius.set(2.0f);
        entry::kind1003_request_reach.set(1.0f);
        entry::kind1003_request_value.set(0.5f);
        entry::kind1003_near_radius.set(3.0f);
    }
    u32 make(u32 id = 7001) {
        const u32 n = node_pool_take();
        for (u32 i = 0; i < kind1003::size; i += 4) put_word(n + i, 0x5A5A5A50u);
        call(kind1003_ctor, entry::kind1003_ctor.addr, {n, RECV});
        set(n, logic_node::flags, 0u);
        set(n, logic_node::next_sibling, 0u);
        set(n, logic_node::first_child, 0u);
        set(n, kind1003::object_id, id);
        return n;
    }
    u32 sibling(u32 n, bool done) {
        const u32 w = node_pool_take();
        set(w, logic_node::kind, 1001);
        set(w, logic_node::flags, done ? logic_node::FLAG_DONE : 0u);
        set(w, logic_node::next_sibling, 0u);
        set(n, logic_node::next_sibling, w);
        return w;
    }
    // The box of the boarded object (at (1, 2, 13)), placed so that the ray from the owner's eye
    // at (1, 2, 3) along +z meets its near face at `distance`, or beside the ray for no hit.
    void box_for(float distance, bool hit) {
        const float near_z = distance - 10.0f, x = hit ? 0.0f : 5.0f;
        gcall<entry::bounds_box_ctor_floats>(ctx, SHAPE_BOX, x - 1.0f, x + 1.0f, -1.0f, 1.0f, near_z, near_z + 0.25f);
    }
    // A step; a seat request the object was given in it is noted last in the log ("request",
    // the occupant and the delay) and taken back off the object.
    void step(u32 n) {
        namespace vc = vehicle_companion;
        box_for(g_hit_distance, g_hit != 0);
        set(obj_, vc::flags_a, get(obj_, vc::flags_a) & ~vc::A_DELAYED_SEAT_REQUEST);
        call(kind1003_step, entry::kind1003_step.addr, {n});
        if ((get(obj_, vc::flags_a) & vc::A_DELAYED_SEAT_REQUEST) != 0)
            g_log.push_back("request " + std::to_string(get(obj_, vc::delayed_occupant)) + " " +
                            std::to_string(get(obj_, vc::delay_timer)));
    }
    u32 obj_ = 0;
};

TEST_F(KindApproachTest, ConstructionAndTheObjectMessage) {
    const u32 n = make();
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1003_vtable});
    EXPECT_EQ(get(n, logic_node::kind), 1003);
    EXPECT_EQ(get(n, kind1003::spare), 0u);
    EXPECT_EQ(call(kind1003_start, entry::kind1003_start.addr, {n}), 1u);
    call(kind1003_dtor, entry::kind1003_dtor.addr, {n});
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::node_base_vtable});

    set(n, kind1003::object_id, 999u);
    struct Case {
        const char* what;
        u16 kind;
        bool body;
        u32 size, id;
        u32 answer, held;
        size_t orders;
    } cases[] = {{"another kind", 0x8057, true, 4, 7001, 0, 999, 0},
                 {"no body", 0x8055, false, 4, 7001, 1, 999, 0},
                 {"a body too short for the id", 0x8055, true, 3, 7001, 1, 999, 0},
                 {"an unknown object", 0x8055, true, 4, 7002, 1, 7002, 0},
                 {"no object", 0x8055, true, 4, 999, 1, 999, 0},
                 {"a live object is walked to", 0x8055, true, 4, 7001, 1, 7001, 1}};
    for (const Case& c : cases) {
        g_posted.clear();
        for (u32 o = 0; o < netmsg::record_size; o += 4) put_word(T_MSG + o, 0);
        set(T_MSG, netmsg::kind, c.kind);
        set(T_MSG, netmsg::payload, c.body ? T_BODY : 0u);
        set(T_MSG, netmsg::size, c.size);
        put_word(T_BODY, c.id);
        EXPECT_EQ(call(kind1003_handle_message, entry::kind1003_handle_message.addr, {n, T_MSG}), c.answer) << c.what;
        EXPECT_EQ(get(n, kind1003::object_id), c.held) << c.what;
        ASSERT_EQ(g_posted.size(), c.orders) << c.what;
    }
    EXPECT_EQ(g_posted[0].z, 13.0f);
    EXPECT_EQ(g_posted[0].object_id, 999u);
    EXPECT_EQ(g_posted[0].flag_b, 0u);
    EXPECT_EQ(g_posted[0].float_b, 2.0f);
}

TEST_F(KindApproachTest, FinishesWhenTheObjectIsGoneDeadOrHasTheOwner) {
    struct Case {
        const char* what;
        u32 id;
        float health;
        i32 index, count;
        bool sibling;
    } cases[] = {{"no object", 999, 100, 9, 0, true},
                 {"a dead object", 7001, 0, 9, 0, false},
                 {"the owner aboard", 7001, 100, 1, 2, true}};
    for (const Case& c : cases) {
        const u32 n = make(c.id);
        put_float(obj_ + M_FIRST + 40, c.health);
        g_index = c.index;
        g_count = c.count;
        const u32 w = c.sibling ? sibling(n, false) : 0u;
        g_log.clear();
        step(n);
        EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE)) << c.what;
        if (w != 0) { EXPECT_TRUE(node_has(w, logic_node::FLAG_DONE)) << c.what; }
        EXPECT_EQ(g_log.size(), c.index == 1 ? 1u : 0u) << c.what << ": no ray";
    }
    // The owner's own id is asked for; an index at the count is not aboard.
    const u32 n = make();
    put_float(obj_ + M_FIRST + 40, 100.0f);
    g_index = 2;
    g_count = 2;
    g_log.clear();
    g_posted.clear();
    step(n);
    EXPECT_FALSE(node_has(n, logic_node::FLAG_DONE));
    ASSERT_GE(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "index 6001 0");
    EXPECT_EQ(g_posted.size(), 1u) << "the ray met the box beyond the near radius: a move is ordered";
}

TEST_F(KindApproachTest, NearRequestsFarMovesUnlessAMoveRuns) {
    struct Case {
        const char* what;
        float hit;
        u32 hits;
        int sibling;  // -1 none, 0 running, 1 done
        bool request;
        size_t orders;
    } cases[] = {{"a hit inside the reach files the request", 0.5f, 1, -1, true, 0},
                 {"the request again, even with a move running", 0.99f, 1, 0, true, 0},
                 {"a running move is left alone", 9.5f, 1, 0, false, 0},
                 {"far with the move done: a new move", 9.5f, 1, 1, false, 1},
                 {"far without a move: a new move", 3.0f, 1, -1, false, 1},
                 {"between the reach and the near radius: wait", 2.0f, 1, -1, false, 0},
                 {"no hit: nothing", 0.5f, 0, -1, false, 0}};
    for (const Case& c : cases) {
        const u32 n = make();
        if (c.sibling >= 0) sibling(n, c.sibling == 1);
        g_hit = c.hits;
        g_hit_distance = c.hit;
        g_posted.clear();
        g_log.clear();
        step(n);
        EXPECT_FALSE(node_has(n, logic_node::FLAG_DONE)) << c.what;
        const bool requested = !g_log.empty() && g_log.back().rfind("request", 0) == 0;
        EXPECT_EQ(requested, c.request) << c.what;
        if (c.request) { EXPECT_EQ(g_log.back(), "request 4100 0.500000") << c.what; }
        ASSERT_EQ(g_posted.size(), c.orders) << c.what;
        if (c.orders) { EXPECT_EQ(g_posted[0].float_b, 3.0f) << c.what; }
    }
    // The ray runs from the eye toward the object no further than the object: a box face just
    // beyond it is not met.
    const u32 n = make();
    g_hit = 1;
    g_hit_distance = 10.5f;
    g_log.clear();
    g_posted.clear();
    step(n);
    EXPECT_TRUE(g_log.empty() || g_log.back().rfind("request", 0) != 0);
    EXPECT_TRUE(g_posted.empty());
}

TEST_F(KindApproachTest, EyeOnTheObjectGivesAZeroSegment) {
    // A box around the eye: a ray of length 0 records no hit (none is nearer than 0), so
    // nothing is requested or ordered.
    put_float(obj_ + M_POS + 8, 3.0f);  // the object where the owner's eye is
    const u32 n = make();
    g_hit = 1;
    g_hit_distance = 10.0f;  // the box straddles the eye
    g_posted.clear();
    step(n);
    EXPECT_EQ(g_log.size(), 1u);
    EXPECT_TRUE(g_posted.empty());
    // Without a shape there is no ray at all: a box the ray would meet inside the reach
    // requests nothing.
    put_float(obj_ + M_POS + 8, 13.0f);
    put_word(SHAPE_REC + 16, 0);
    g_hit_distance = 0.5f;
    g_log.clear();
    step(n);
    EXPECT_EQ(g_log.size(), 1u);
    put_word(SHAPE_REC + 16, SHAPE_BOX);
    g_log.clear();
    step(n);
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[1], "request 4100 0.500000");
}

TEST_F(KindApproachTest, ReleaseHandsBackEveryChild) {
    const u32 n = make();
    append(n, {LogicFixture::make(LEAF, 'a'), LogicFixture::make(LEAF, 'b')});
    call(kind1003_release, entry::kind1003_release.addr, {n});
    EXPECT_EQ(get(n, logic_node::first_child), 0u);
    EXPECT_EQ(joined(), "dtor a,dtor b");
}
}  // namespace
}  // namespace logic_kind1005_1003_unit_test
