// The kind-1153 node: its action object made at the start and removed at the stop, the checks that
// finish it (no target, a target not listed or without health), the approach and the backing off
// around the point the target gives, the states past the table, and the action step.
#include "game/gameplay/timed_state.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/weapons/entries.h"
#include "tests/logic/vehicle_fixture.h"

namespace logic_kind1153_unit_test {
namespace {
using namespace logic_test;

constexpr u32 AREA = 0x09A70000u;
constexpr u32 BRAIN = AREA, TRACKER = AREA + 0x400, ENTRY = AREA + 0x440, FN = AREA + 0x800;
constexpr u32 TARGET_ID = 4242;
constexpr u32 N_STATE = 32, N_TIMER = 36, N_AIMED = 40, N_AIM = 44, N_ACTION = 68;
constexpr float INNER_SQ = 50.0f, OUTER_SQ = 80.0f, SHARE = 0.5f, TUNING = 0.75f;

std::vector<u32> g_owner_targets;
struct AimCall {
    u32 out, a2, a3, from;
    float f12, f15, f16;
};
std::vector<AimCall> g_aims;

class Kind1153Test : public VehicleFixture {
protected:
    u32 target_ = 0;

    void SetUp() override {
        VehicleFixture::SetUp();
        g_owner_targets.clear();
        g_aims.clear();
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(BRAIN, node_brain::unit_id, 999u);
        set(BRAIN, node_brain::tracker, TRACKER);
        set(BRAIN, node_brain::speed_min, 2.0f);
        set(BRAIN, node_brain::speed_max, 10.0f);
        set(BRAIN, node_brain::owner, owner(0, 808));
        put_word(V_TABLES + 0x20 + 192, FN);
        register_double(FN, [](CpuContext& c, u32) { g_owner_targets.push_back(c.a1()); });
        for (u32 i = 0; i < 0x40; i += 4) put_word(TRACKER + i, 0);
        for (u32 i = 0; i < target_entry::size; i += 4) put_word(ENTRY + i, 0);
        set(TRACKER, target_tracker::entry, ENTRY);
        set(ENTRY, target_entry::object_id, TARGET_ID);
        // The target: listed, alive, at (10, 0, 0); the point it gives to aim at is (8, 1, 0).
        target_ = owner(1, TARGET_ID, Vec3{10, 0, 0});
        put_float(target_ + O_BODY + 40, 1.0f);
        put_word(V_TABLES + 0x800 + 0x20 + 0x3C, FN + 16);
        register_double(FN + 16, [](CpuContext& c, u32) {
            g_aims.push_back({c.a1(), c.a2(), c.a3(), c.t0(), c.getf(12), c.getf(15), c.getf(16)});
            vec3_put(c.a1(), Vec3{8, 1, 0});
        });
        id_table_init(ctx, entry::entity_id_table, 2);
        register_in(entry::entity_id_table, target_);
        // The image's constants, stood in for as the test has no image: the action's lie at known
        // places a real run loads; the timed state's angle unit has no rule (a real run stops there).
        entry::k1153_action_range.set(10.0f);
        entry::k1153_action_half_angle.set(0.5f);
        entry::timed_state_angle_unit.set(1.0f);
        entry::k1153_approach_share.set(SHARE);
        entry::k1153_inner_sq.set(INNER_SQ);
        entry::k1153_outer_sq.set(OUTER_SQ);
        put_float(entry::logic_tuning_word.addr, TUNING);
    }
    u32 node() { return gcall<entry::kind_c_create>(ctx, BRAIN, 1153u, 0u); }
    void update(u32 n, float dt) {
        ctx.setf(12, dt);
        gcall<entry::kind1153_update>(ctx, n);
    }
    Vec3 move_dir() const { return vec3_at(BRAIN + node_brain::move_dir); }
};

TEST_F(Kind1153Test, ConstructionStartAndStop) {
    const u32 n = node();
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1153_vtable});
    EXPECT_EQ(rd32(n + N_STATE), 1u);
    EXPECT_EQ(rd8(n + N_AIMED), 0u);
    EXPECT_EQ(rd32(n + N_ACTION), 0u);
    // A brain without an id of its own still starts; its action object stays as built.
    EXPECT_EQ(gcall<entry::kind1153_start>(ctx, n), 1u);
    const u32 a = rd32(n + N_ACTION);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(get(a, timed_state::vtable), u32{entry::timed_state_ex_vtable});
    EXPECT_EQ(get(a, timed_state::subject), BRAIN);
    EXPECT_EQ(get(a, timed_state::range_sq), 100.0f);
    EXPECT_EQ(get(a, timed_state::flat_cone), 1u);
    // An id that no unit of the table has: nothing to configure either.
    set(BRAIN, node_brain::unit_id, 31u);
    const u32 m = node();
    EXPECT_EQ(gcall<entry::kind1153_start>(ctx, m), 1u);
    EXPECT_NE(rd32(m + N_ACTION), 0u);
    gcall<entry::kind1153_stop>(ctx, n);
    EXPECT_EQ(rd32(n + N_ACTION), 0u);
    EXPECT_EQ(g_owner_targets, std::vector<u32>{999u});
    gcall<entry::kind1153_stop>(ctx, n);  // without an action object only the target goes
    EXPECT_EQ(g_owner_targets, (std::vector<u32>{999u, 999u}));
}

// What finishes the node: the update and the set_state both end in state 3 with flag bit 2.
TEST_F(Kind1153Test, TheTargetChecksFinishTheNode) {
    struct Case {
        const char* what;
        u32 id;
        bool entry;
        float health;
        bool finished;
    } cases[] = {
        {"a target id of 999", 999, true, 1.0f, true},
        {"no current entry", TARGET_ID, false, 1.0f, true},
        {"an id nothing is listed under", 17, true, 1.0f, true},
        {"health exactly 0", TARGET_ID, true, 0.0f, true},
        {"health below 0", TARGET_ID, true, -1.0f, true},
        {"a live target", TARGET_ID, true, 0.01f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_owner_targets.clear();
        set(ENTRY, target_entry::object_id, c.id);
        set(TRACKER, target_tracker::entry, c.entry ? ENTRY : 0u);
        put_float(target_ + O_BODY + 40, c.health);
        const u32 n = node();
        put_float(n + N_TIMER, 2.0f);
        update(n, 0.5f);
        EXPECT_EQ(rd32(n + N_STATE), c.finished ? 3u : 1u);
        EXPECT_EQ(node_has(n, logic_node::FLAG_DONE), c.finished);
        EXPECT_EQ(rdf(n + N_TIMER), c.finished ? 0.0f : 2.5f);
        EXPECT_EQ(g_owner_targets, c.finished ? std::vector<u32>{} : std::vector<u32>{TARGET_ID});
        // A finished node does nothing more.
        g_owner_targets.clear();
        update(n, 0.5f);
        if (c.finished) { EXPECT_TRUE(g_owner_targets.empty()); }
        receiver_release_node(ctx, BRAIN, n);
    }
    const u32 n = node();
    gcall<entry::kind1153_set_state>(ctx, n, 2u);
    EXPECT_FALSE(node_has(n, logic_node::FLAG_DONE));
    gcall<entry::kind1153_set_state>(ctx, n, 3u);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
}

// The approach toward the aim point at a share of the top speed until inside the inner radius,
// the backing off at the lowest speed until beyond the outer one, and the other table words.
TEST_F(Kind1153Test, ApproachAndKeepAway) {
    struct Case {
        const char* what;
        u32 state;
        Vec3 owner;
        u32 want_state;
        Vec3 dir;
        float speed;
    } cases[] = {
        {"far: approach", 1, {0, 0, 0}, 1, {1, 0, 0}, SHARE * 10.0f},      // 64 away
        {"inside the inner radius", 1, {2, 5, 0}, 2, {1, 0, 0}, SHARE * 10.0f},  // 36 away, height ignored
        {"close: back off", 2, {2, 0, 0}, 2, {-1, 0, 0}, 2.0f},
        {"beyond the outer radius", 2, {-2, 0, 0}, 1, {-1, 0, 0}, 2.0f},  // 100 away
        {"a state that sets state 1", 4, {0, 0, 0}, 1, {0, 0, 0}, 0.0f},
        {"a state without a case", 0, {0, 0, 0}, 0, {0, 0, 0}, 0.0f},
        {"past the table", 9, {0, 0, 0}, 1, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_aims.clear();
        vec3_put(BRAIN + node_brain::move_dir, Vec3{0, 0, 0});
        set(BRAIN, node_brain::speed_wanted, 0.0f);
        vec3_put(v_object(0) + O_POS, c.owner);
        const u32 n = node();
        put_word(n + N_STATE, c.state);
        update(n, 0.1f);
        EXPECT_EQ(rd32(n + N_STATE), c.want_state);
        const Vec3 d = move_dir();
        EXPECT_EQ(d.x, c.dir.x);
        EXPECT_EQ(d.y, 0.0f);
        EXPECT_EQ(get(BRAIN, node_brain::speed_wanted), c.speed);
        // Every live update has the target give its aim point first.
        ASSERT_EQ(g_aims.size(), 1u);
        EXPECT_EQ(g_aims[0].out, n + N_AIM);
        EXPECT_EQ(g_aims[0].a2, 0u);
        EXPECT_EQ(g_aims[0].a3, 1u);
        EXPECT_EQ(g_aims[0].from, v_object(0) + O_POS);
        EXPECT_EQ(g_aims[0].f15, TUNING);
        EXPECT_EQ(g_aims[0].f16, 0.0f);
        EXPECT_EQ(rd8(n + N_AIMED), 1u);
        receiver_release_node(ctx, BRAIN, n);
    }
}

// The action step: nothing once the node has ended; before any aim point it passes flag 0 (the
// object only counts down), with one it can start the active phase when the point is in range
// and in front of the owner.
TEST_F(Kind1153Test, TheActionStep) {
    const u32 n = node();
    gcall<entry::kind1153_start>(ctx, n);
    const u32 a = rd32(n + N_ACTION);
    ctx.setf(12, 0.25f);
    gcall<entry::kind1153_step_action>(ctx, n);
    EXPECT_EQ(get(a, timed_state::state), timed_state::RESTING);
    EXPECT_EQ(get(a, timed_state::timer), -0.25f);
    node_flags_set(n, logic_node::FLAG_DONE);
    gcall<entry::kind1153_step_action>(ctx, n);
    EXPECT_EQ(get(a, timed_state::timer), -0.25f);
    node_flags_clear(n, logic_node::FLAG_DONE);
    entry::timed_ex_rest_low.set(1.0f);
    entry::timed_ex_rest_high.set(2.0f);
    entry::timed_ex_rest_scale.set(0.0f);
    // The owner looks along +x (the third column of its rotation) at the aim point 8 ahead.
    set_rotation(v_object(0), {0, 0, 1, 0, 1, 0, -1, 0, 0});
    update(n, 0.0f);
    ASSERT_EQ(rd8(n + N_AIMED), 1u);
    // The start is announced as an item event; the pool's records keep their kind once given back.
    net_message_pool_open(4);
    const u32 records = get(u32{entry::net_msg_pool_record}, netpool::storage);
    const u32 capacity = get(u32{entry::net_msg_pool_record}, netpool::capacity);
    gcall<entry::kind1153_step_action>(ctx, n);
    EXPECT_EQ(get(a, timed_state::state), timed_state::ACTIVE);
    u32 started = 0;
    for (u32 i = 0; i < capacity; ++i) started += get(records + netmsg::record_size * i, netmsg::kind) == 0x807E ? 1u : 0u;
    EXPECT_EQ(started, 1u) << "the active phase announced its start";
}
}  // namespace
}  // namespace logic_kind1153_unit_test
