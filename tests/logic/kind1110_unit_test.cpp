// The kind-1110 escort: updates that end or do nothing (no formation, no owner), the fire test at
// the edge of the cone and below the firing distance, the action step without a target, the
// state changes (slot approach and hold, leaving and re-entering the chase, an owner that never
// looks for threats) and the return test's draws.
#include <cmath>
#include <string>
#include <vector>
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/vehicles/entries.h"
#include "game/session/store/entries.h"
#include "tests/logic/vehicle_fixture.h"

namespace logic_kind1110_unit_test {
namespace {
using namespace logic_test;

constexpr u32 BRAIN = V_RECV;
constexpr u32 AREA = 0x09A70000u;
constexpr u32 NODE = AREA, BRAIN_VT = AREA + 0x100, FN = AREA + 0x300, FORMATION = AREA + 0x400;
constexpr u32 OWNER_ID = 500, UNIT_ID = 808, TARGET_ID = 900, FORMATION_ID = 4242;
constexpr u32 NO_THREATS = 0x0030CFFAu;
// The node's words as the class keeps them.
constexpr u32 N_STATE = 32, N_TIMER = 36, N_FIRE = 40, N_RETURN = 44, N_CLOCK = 48, N_ACTION = 56, N_AIM = 60, N_AIMING = 84,
              N_BACK = 85;

struct World {
    std::vector<std::string> log;
    Vec3 unit{}, slot{}, aim{0, 0, 10};
    u32 has_slot = 1;
};
World g;

class Kind1110Test : public VehicleFixture {
protected:
    u32 o = 0, target = 0;

    void SetUp() override {
        VehicleFixture::SetUp();
        g = World{};
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, BRAIN_VT);
        for (u32 i = 0; i < 0x80; i += 4) put_word(BRAIN_VT + i, 0);
        put_word(BRAIN_VT + 0x50, FN);
        register_double(FN, [](CpuContext& c, u32) { vec3_put(c.a1(), g.unit); });
        set(BRAIN, node_brain::unit_id, UNIT_ID);
        set(BRAIN, node_brain::speed_min, 2.0f);
        set(BRAIN, node_brain::speed_max, 10.0f);
        o = owner(0, OWNER_ID);
        set(BRAIN, node_brain::owner, o);
        put_word(o + 328, FORMATION_ID);
        set(o, node_entity::class_hash, NO_THREATS);
        put_word(rd32(o) + 0xC0, FN + 16);
        register_double(FN + 16, [](CpuContext& c, u32) { g.log.push_back("target " + std::to_string(c.a1())); });
        // The formation object (its id in its own record), listed, with a velocity and a target.
        for (u32 i = 0; i < 0x100; i += 4) put_word(FORMATION + i, 0);
        put_word(FORMATION + 4, FORMATION_ID);
        vec3_put(FORMATION + 88, Vec3{1, 0, 2});
        put_word(FORMATION + 140, TARGET_ID);
        id_table_init(ctx, entry::anchor_id_table, 2);
        id_table_push(ctx, entry::anchor_id_table, FORMATION, FORMATION_ID);
        register_double(entry::formation_slot_position.addr, [](CpuContext& c, u32) {
            EXPECT_EQ(c.a1(), UNIT_ID);
            if (g.has_slot) vec3_put(c.a2(), g.slot);
            c.v0() = g.has_slot;
        });
        // The target: its aim point is what the test says.
        target = owner(2, TARGET_ID, Vec3{0, 0, 10});
        id_table_init(ctx, entry::entity_id_table, 2);
        register_in(entry::entity_id_table, target);
        put_word(rd32(target) + 0x3C, FN + 32);
        register_double(FN + 32, [](CpuContext& c, u32) { vec3_put(c.a1(), g.aim); });
        register_double(entry::net_event_send_807e.addr, [](CpuContext& c, u32) {
            g.log.push_back("shot " + std::to_string(c.a0()) + " " + std::to_string(c.a1()) + " " + std::to_string(c.a2()));
        });
        // The tuning (draw scales 0: every draw gives 0).
        entry::k1110_first_delay.set(0.5f);
        entry::k1110_return_low.set(1.0f);
        entry::k1110_return_high.set(3.0f);
        entry::k1110_return_draw_scale_first.set(0.0f);
        entry::k1110_return_scale.set(2.0f);
        entry::k1110_action_range.set(1.0f);  // the action object never finds the target in range
        entry::k1110_action_half_angle.set(10.0f);
        entry::k1110_first_draw_scale.set(0.0f);
        entry::k1110_fire_min_distance.set(5.0f);
        entry::k1110_cone_angle.set(0.5f);
        entry::k1110_cone_scale.set(1.0f);
        entry::k1110_fire_spread.set(0.25f);
        entry::k1110_fire_draw_scale.set(0.0f);
        entry::k1110_arrive_sq.set(4.0f);
        entry::k1110_hold_sq.set(9.0f);
        entry::k1110_return_interval.set(1.5f);
        entry::k1110_extent_side.set(10.0f);
        entry::k1110_extent_height.set(10.0f);
        entry::k1110_return_draw_scale.set(0.0f);
        entry::k1110_cone_ready.set(0);
        entry::pilot_skill_value.set(2.0f);
        entry::reengage_wait_first.set(4.0f);
        entry::chase_limit_first.set(10.0f);
        entry::brain_pull_scale.set(1.0f);
        entry::brain_pull_threshold.set(0.5f);
    }

    u32 node() {
        gcall<entry::kind1110_ctor>(ctx, NODE, BRAIN);
        return NODE;
    }
    void update(float dt) {
        ctx.setf(12, dt);
        gcall<entry::kind1110_update>(ctx, NODE);
    }
    void step(float dt) {
        ctx.setf(12, dt);
        gcall<entry::kind1110_step_action>(ctx, NODE);
    }
    static i32 state() { return (i32)rd32(NODE + N_STATE); }
    std::string log() {
        std::string s;
        for (const std::string& l : g.log) s += (s.empty() ? "" : ",") + l;
        g.log.clear();
        return s;
    }
};

TEST_F(Kind1110Test, ConstructionAndStart) {
    node();
    EXPECT_EQ(get(NODE, logic_node::vtable), u32{entry::kind1110_vtable});
    EXPECT_EQ(get(NODE, logic_node::kind), 1110);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(rdf(NODE + N_FIRE), 0.5f);
    EXPECT_EQ(rdf(NODE + N_RETURN), 2.0f) << "the low bound (draw 0) times the factor";
    EXPECT_EQ(rd32(NODE + 52), 999u);
    EXPECT_EQ(gcall<entry::kind1110_start>(ctx, NODE), 1u);
    const u32 a = rd32(NODE + N_ACTION);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(get(a, timed_state::vtable), u32{entry::timed_state_ex_vtable});
    EXPECT_EQ(get(a, timed_state::range_sq), 1.0f);
    EXPECT_EQ(rdf(NODE + N_FIRE), 0.0f);
    gcall<entry::kind1110_stop>(ctx, NODE);
    EXPECT_EQ(rd32(NODE + N_ACTION), 0u);
    EXPECT_EQ(log(), "target 999");
}

TEST_F(Kind1110Test, UpdatesThatEndOrDoNothing) {
    struct Case {
        const char* what;
        bool owned;
        u32 formation_id;
        u32 flags;  // wanted afterwards
        float timer;
    } cases[] = {
        {"a formation", true, FORMATION_ID, 0, 0.1f},
        {"no formation named: finished before any timer moves", true, 999, logic_node::FLAG_DONE, 0},
        {"a formation not listed: finished", true, FORMATION_ID + 1, logic_node::FLAG_DONE, 0},
        {"no owner: nothing", false, FORMATION_ID, 0, 0},
    };
    g.unit = Vec3{0, 0, 10};  // far from the slot: the approach goes on
    for (const Case& c : cases) {
        node();
        put_word(NODE + N_STATE, 1);
        set(BRAIN, node_brain::owner, c.owned ? o : 0u);
        put_word(o + 328, c.formation_id);
        update(0.1f);
        EXPECT_EQ(get(NODE, logic_node::flags) & logic_node::FLAG_ENDED, c.flags) << c.what;
        EXPECT_FLOAT_EQ(rdf(NODE + N_TIMER), c.timer) << c.what;
        EXPECT_FLOAT_EQ(rdf(NODE + N_FIRE), c.timer != 0 ? 0.4f : 0.5f) << c.what;
        EXPECT_EQ(state(), 1) << c.what;
        log();
        // A finished node's update and action step do nothing more.
        if (c.flags != 0) {
            put_word(o + 328, FORMATION_ID);
            update(0.1f);
            EXPECT_EQ(rdf(NODE + N_TIMER), 0.0f) << c.what;
        }
    }
    // Without an owner the action step does nothing either.
    node();
    gcall<entry::kind1110_start>(ctx, NODE);
    wr8(NODE + N_AIMING, 1);
    set(BRAIN, node_brain::owner, 0u);
    const u32 a = rd32(NODE + N_ACTION);
    const float before = get(a, timed_state::timer);
    step(0.5f);
    EXPECT_EQ(get(a, timed_state::timer), before);
}

TEST_F(Kind1110Test, TheFireTest) {
    node();
    gcall<entry::kind1110_start>(ctx, NODE);
    const u32 a = rd32(NODE + N_ACTION);
    // Facing away: the cone's cosine is worked out, no shot.
    set_rotation(o, {1, 0, 1, 0, 1, 0, 0, 0, 0});
    update(0.1f);
    EXPECT_EQ(log(), "target 900");
    EXPECT_EQ(rd8(NODE + N_AIMING), 1u);
    EXPECT_EQ(vec3_at(NODE + N_AIM).z, 10.0f);
    const float c = entry::k1110_cone_cos.get();
    EXPECT_FLOAT_EQ(c, std::cos(0.5f));
    // Exactly at the cosine: no shot.
    set_rotation(o, {1, 0, std::sqrt(1 - c * c), 0, 1, 0, 0, 0, c});
    update(0.1f);
    EXPECT_EQ(log(), "target 900");
    // Nearer than the firing distance: never, even facing it.
    set_rotation(o, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    g.aim = Vec3{0, 0, 4.9f};
    update(0.1f);
    EXPECT_EQ(log(), "target 900");
    // Facing it from far enough: the shot, and the reload w(1 - e) + 2ueW with u = 0.
    g.aim = Vec3{0, 0, 10};
    update(0.1f);
    EXPECT_EQ(log(), "target 900,shot 1 1 808");
    EXPECT_EQ(rdf(NODE + N_FIRE), 1.5f);
    // The action step runs toward the aim point while the byte is set...
    const float t0 = get(a, timed_state::timer);
    step(0.25f);
    EXPECT_EQ(get(a, timed_state::timer), t0 - 0.25f);
    // ...and not after an update whose formation has no target.
    put_word(FORMATION + 140, 999);
    update(2.0f);
    EXPECT_EQ(rd8(NODE + N_AIMING), 0u);
    EXPECT_EQ(log(), "") << "no aim, no fire test";
    const float t1 = get(a, timed_state::timer);
    step(0.25f);
    EXPECT_EQ(get(a, timed_state::timer), t1);
}

TEST_F(Kind1110Test, StateChanges) {
    put_word(FORMATION + 140, 999);
    struct Case {
        const char* what;
        i32 from;
        Vec3 unit;
        i32 want;
    } cases[] = {
        {"approach: outside the arrival radius", 1, {0, 0, 2.1f}, 1},
        {"approach: inside it", 1, {0, 0, 1.9f}, 2},
        {"hold: inside the hold radius", 2, {0, 0, 2.9f}, 2},
        {"hold: drifted out", 2, {0, 0, 3.1f}, 1},
        {"chase without a threat (the owner never looks)", 3, {0, 0, 0}, 1},
        {"any other state", 7, {0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        node();
        put_word(NODE + N_STATE, (u32)c.from);
        g.unit = c.unit;
        update(0.1f);
        EXPECT_EQ(state(), c.want) << c.what;
    }
    // Holding follows the formation's velocity; approaching heads for the slot.
    node();
    put_word(NODE + N_STATE, 2);
    g.unit = Vec3{0, 0, 1};
    update(0.1f);
    EXPECT_FLOAT_EQ(vec3_at(BRAIN + node_brain::move_dir).z, 2.0f / std::sqrt(5.0f));
    put_word(NODE + N_STATE, 1);
    g.unit = Vec3{0, 0, -5};
    update(0.1f);
    EXPECT_FLOAT_EQ(vec3_at(BRAIN + node_brain::move_dir).z, 1.0f);
    // Without a slot nothing moves.
    g.has_slot = 0;
    g.unit = Vec3{0, 0, 0};
    update(0.1f);
    EXPECT_EQ(state(), 1);
    // Leaving the chase loads the re-engage wait; entering it again from itself clears it.
    node();
    put_word(NODE + N_STATE, 3);
    gcall<entry::kind1110_set_state>(ctx, NODE, 1u);
    EXPECT_EQ(rdf(NODE + N_CLOCK), 4.0f);
    EXPECT_EQ(rdf(NODE + N_TIMER), 0.0f);
    put_word(NODE + N_STATE, 3);
    gcall<entry::kind1110_set_state>(ctx, NODE, 3u);
    EXPECT_EQ(rdf(NODE + N_CLOCK), 0.0f);
    // The wait counts down outside the chase, but not below 0.
    gcall<entry::kind1110_set_state>(ctx, NODE, 1u);
    g.has_slot = 1;
    g.unit = Vec3{0, 0, 5};
    update(1.0f);
    EXPECT_EQ(rdf(NODE + N_CLOCK), 3.0f);
    wrf(NODE + N_CLOCK, -0.5f);
    update(1.0f);
    EXPECT_EQ(rdf(NODE + N_CLOCK), -0.5f);
}

TEST_F(Kind1110Test, TheReturnTest) {
    struct Case {
        const char* what;
        float delay;
        u8 stored;
        float side;      // the default region's half side (0 turns the pull off)
        Vec3 owner_at;   // the region's centre is the origin
        u8 want;
        float delay_after;
    } cases[] = {
        {"between draws: the stored answer", 0.5f, 1, 10, {0, 0, 0}, 1, 0.5f},
        {"a draw inside the region: stay", 0.0f, 1, 10, {0, 0, 0}, 0, 1.5f},
        {"a draw far outside it: go back", 0.0f, 0, 10, {50, 0, 0}, 1, 1.5f},
        {"a zero extent never pulls", 0.0f, 1, 0, {50, 0, 0}, 0, 1.5f},
    };
    for (const Case& c : cases) {
        node();
        wrf(NODE + N_RETURN, c.delay);
        wr8(NODE + N_BACK, c.stored);
        entry::k1110_extent_side.set(c.side);
        vec3_put(o + O_POS, c.owner_at);
        EXPECT_EQ(gcall<entry::kind1110_should_return>(ctx, NODE), u32{c.want}) << c.what;
        EXPECT_EQ(rd8(NODE + N_BACK), c.want) << c.what;
        EXPECT_EQ(rdf(NODE + N_RETURN), c.delay_after) << c.what;
    }
}
}  // namespace
}  // namespace logic_kind1110_unit_test
