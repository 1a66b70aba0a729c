// The kind-1110 escort node: a missing formation, the approach and hold of the slot, the aim at
// the formation's target with the fire test (strictly past the cosine, kept after its first use,
// not too near), the chase's ends, the return test's draws, and the action step.
#include "game/gameplay/timed_state.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/math/game_rng.h"
#include "game/session/store/entries.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/object_message_log.h"
#include "game/sides/entries.h"
#include "game/sides/formation_group.h"
#include "game/engine/entries.h"
#include "game/objects/entries.h"
#include "game/weapons/entries.h"

namespace logic_kind1110_unit_test {
namespace {
using namespace logic_test;

constexpr u32 BRAIN = V_RECV;
constexpr u32 FN = 0x09D50000u;
constexpr u32 FORMATION = 0x09D51000u;
constexpr u32 FORMATION_ID = 3300, TARGET_ID = 4300, UNIT_ID = 808, LEADER_ID = 707;
constexpr u32 N_STATE = 32, N_TIMER = 36, N_FIRE = 40, N_RETURN = 44, N_CLOCK = 48, N_ACTION = 56, N_AIM = 60, N_AIMING = 84,
              N_GIVE_UP = 85;

struct World {
    Vec3 aim{0, 0, 50};
    std::vector<std::string> events;
};
World g;

class Kind1110Test : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        g = World{};
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(BRAIN, node_brain::unit_id, UNIT_ID);
        set(BRAIN, node_brain::speed_max, 100.0f);
        owner_ = owner(0, UNIT_ID, Vec3{0, 0, 0});  // facing +z
        set(BRAIN, node_brain::owner, owner_);
        wr32(owner_ + 328, FORMATION_ID);
        // The brain's position (its unit's), the owner's target setter, the target's aim point.
        register_double(FN, [](CpuContext& c, u32) { vec3_put(c.a1(), vec3_at(v_object(0) + O_POS)); });
        register_double(FN + 16, [](CpuContext& c, u32) { wr32(c.a0() + O_TARGET, c.a1()); });
        register_double(FN + 32, [](CpuContext& c, u32) { vec3_put(c.a1(), g.aim); });
        put_word(entry::flyer_receiver_vtable + 0x50, FN);
        wr32(rd32(owner_) + 192, FN + 16);
        target_ = owner(1, TARGET_ID, Vec3{0, 0, 50});
        wr32(rd32(target_) + 0x3C, FN + 32);
        id_table_init(ctx, entry::entity_id_table, 2);
        register_in(entry::entity_id_table, target_);
        // The formation: a real group (its file's start-up makes the group table) with a leader
        // in slot 0 and the unit in slot 1. The leader stands at the origin with the identity
        // basis and the slot angle is 0, so the unit's slot lies straight ahead at the first
        // distance: (0, 0, 10). Then the velocity and the target the leader's update would leave.
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::formation_group_static_init_ctor>(ctx);
        entry::formation_angle.set(0.0f);
        entry::formation_angle_scale.set(1.0f);
        entry::formation_distance1.set(10.0f);
        gcall<entry::formation_group_ctor>(ctx, u32{FORMATION}, 0u, FORMATION_ID);
        ASSERT_EQ(gcall<entry::formation_group_add_member>(ctx, FORMATION_ID, LEADER_ID), 1u);
        ASSERT_EQ(gcall<entry::formation_group_add_member>(ctx, FORMATION_ID, UNIT_ID), 1u);
        vec3_put(FORMATION + formation_group::leader_second, Vec3{0, 0, 2});
        set(FORMATION, formation_group::target, TARGET_ID);
        // The item events the unit is sent, as the host receives them: set, amount, carrier.
        object_message_log::host_open(ctx, [this](u32 a, GuestFn f) { register_double(a, f); });
        object_message_log::listen(ctx, UNIT_ID);
        object_message_log::on_item_event([](const object_message_log::ItemEvent& e) {
            g.events.push_back(std::to_string(e.item_set) + " " + std::to_string(e.amount) + " " + std::to_string(e.carrier_id));
        });
        entry::k1110_first_fire_delay.set(-1.0f);  // the fire test runs from the first update
        entry::k1110_fire_min_distance.set(20.0f);
        entry::k1110_fire_angle.set(0.0f);
        entry::k1110_fire_angle_scale.set(1.0f);
        entry::pilot_skill_value.set(0.0f);  // a fire leaves the next delay at 0
        entry::k1110_slot_reach_sq.set(4.0f);
        entry::k1110_slot_hold_sq.set(9.0f);
        entry::k1110_return_interval.set(5.0f);
        entry::k1110_extent_side.set(1.0f);
        entry::k1110_extent_height.set(1.0f);
        entry::brain_pull_scale.set(1.0f);
        entry::k1110_action_range.set(0.0f);
    }
    u32 node() { return gcall<entry::kind_c_create>(ctx, u32{BRAIN}, 1110u, 0u); }
    void update(u32 n, float dt = 0.1f) {
        ctx.setf(12, dt);
        gcall<entry::kind1110_update>(ctx, n);
    }
    static i32 state(u32 n) { return (i32)rd32(n + N_STATE); }
    static std::string events() {
        std::string s;
        for (const std::string& e : g.events) s += (s.empty() ? "" : ",") + e;
        g.events.clear();
        return s;
    }
    u32 owner_ = 0, target_ = 0;
};

TEST_F(Kind1110Test, AMissingFormationFinishesTheNodeBeforeAnyTimerMoves) {
    for (const u32 id : {999u, 4444u}) {
        wr32(owner_ + 328, id);
        const u32 n = node();
        const float fire = rdf(n + N_FIRE), ret = rdf(n + N_RETURN);
        update(n);
        EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE)) << id;
        EXPECT_EQ(rdf(n + N_FIRE), fire);
        EXPECT_EQ(rdf(n + N_RETURN), ret);
        EXPECT_EQ(rdf(n + N_TIMER), 0.0f);
        update(n);
        EXPECT_EQ(state(n), 0) << "a finished node does nothing more";
    }
}

TEST_F(Kind1110Test, ApproachAndHoldTheSlot) {
    const u32 n = node();
    update(n);
    EXPECT_EQ(state(n), 1);
    update(n);  // 10 away: approach
    EXPECT_EQ(state(n), 1);
    EXPECT_EQ(vec3_at(BRAIN + node_brain::move_dir).z, 1.0f);
    vec3_put(owner_ + O_POS, Vec3{0, 0, 9});
    update(n);
    EXPECT_EQ(state(n), 2);
    update(n);  // held: the formation's velocity
    EXPECT_EQ(state(n), 2);
    EXPECT_EQ(get(BRAIN, node_brain::speed_wanted), 2.0f);
    vec3_put(owner_ + O_POS, Vec3{0, 0, 6});  // drifted out of the hold radius
    update(n);
    EXPECT_EQ(state(n), 1);
    gcall<entry::formation_group_remove_member>(ctx, FORMATION_ID, UNIT_ID);  // no slot: nothing happens
    update(n);
    EXPECT_EQ(state(n), 1);
}

TEST_F(Kind1110Test, TheFireTestAndItsKeptCosine) {
    const struct Case {
        const char* what;
        bool target;
        Vec3 aim;
        float angle;
        bool fires;
    } cases[] = {
        {"facing exactly at the cosine", true, {0, 0, 50}, 0.0f, false},
        {"the cosine is kept after its first use", true, {0, 0, 50}, 1.0f, false},
        {"the formation without a target", false, {0, 0, 50}, 1.0f, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        wr32(FORMATION + 140, k.target ? TARGET_ID : 999u);
        g.aim = k.aim;
        entry::k1110_fire_angle.set(k.angle);
        const u32 n = node();
        update(n);
        EXPECT_EQ(rd8(n + N_AIMING), k.target ? 1u : 0u);
        EXPECT_EQ(events(), k.fires ? "1 1 808" : "");
        if (k.target) { EXPECT_EQ(rd32(owner_ + O_TARGET), TARGET_ID); }
    }
}

TEST_F(Kind1110Test, TheFireTestWithAWiderCone) {
    entry::k1110_fire_angle.set(1.0f);
    const struct Case {
        Vec3 aim;
        bool fires;
    } cases[] = {{{0, 0, 50}, true}, {{0, 0, 10}, false}, {{0, 0, -50}, false}, {{30, 0, 30}, true}};
    for (const Case& k : cases) {
        g.aim = k.aim;
        const u32 n = node();
        update(n);
        EXPECT_EQ(events(), k.fires ? "1 1 808" : "") << k.aim.x << " " << k.aim.z;
        if (k.fires) { EXPECT_EQ(rdf(n + N_FIRE), 0.0f); }
    }
}

TEST_F(Kind1110Test, ChaseEndsAndTheReturnTest) {
    const u32 n = node();
    update(n);
    // Entering the chase from the chase: the wait is loaded, then cleared.
    gcall<entry::kind1110_set_state>(ctx, n, 3u);
    wrf(n + N_CLOCK, 5.0f);
    gcall<entry::kind1110_set_state>(ctx, n, 3u);
    EXPECT_EQ(rdf(n + N_CLOCK), 0.0f);
    // No threat around: the chase goes back to the approach and loads the wait.
    update(n);
    EXPECT_EQ(state(n), 1);
    // An owner that never looks for threats: the same.
    wr32(owner_ + 256, 0x0030CFFAu);
    gcall<entry::kind1110_set_state>(ctx, n, 3u);
    update(n);
    EXPECT_EQ(state(n), 1);
    // The return test: far outside the region it gives up; the answer is kept until the delay
    // has run out; a zero extent never gives up.
    vec3_put(owner_ + O_POS, Vec3{100, 0, 0});
    entry::k1110_return_draw_scale.set(1.0e-12f);
    wrf(n + N_RETURN, 0.0f);
    EXPECT_EQ(gcall<entry::kind1110_should_return>(ctx, n), 1u);
    EXPECT_EQ(rdf(n + N_RETURN), 5.0f);
    vec3_put(owner_ + O_POS, Vec3{0, 0, 0});
    EXPECT_EQ(gcall<entry::kind1110_should_return>(ctx, n), 1u) << "kept between draws";
    entry::k1110_extent_side.set(0.0f);
    vec3_put(owner_ + O_POS, Vec3{100, 0, 0});
    wrf(n + N_RETURN, 0.0f);
    EXPECT_EQ(gcall<entry::kind1110_should_return>(ctx, n), 0u);
    EXPECT_EQ(rd8(n + N_GIVE_UP), 0u);
}

TEST_F(Kind1110Test, TheActionStepAndStop) {
    const u32 n = node();
    EXPECT_EQ(gcall<entry::kind1110_start>(ctx, n), 1u);
    const u32 a = rd32(n + N_ACTION);
    ASSERT_NE(a, 0u);
    put_word(a + 12, 0);  // the action's timer
    ctx.setf(12, 0.5f);
    gcall<entry::kind1110_step_action>(ctx, n);
    EXPECT_EQ(get(a, timed_state::timer), 0.0f) << "nothing to aim at yet";
    update(n);
    ctx.setf(12, 0.5f);
    gcall<entry::kind1110_step_action>(ctx, n);
    EXPECT_EQ(get(a, timed_state::timer), -0.5f);
    // Without an owner the update and the action step do nothing.
    set(BRAIN, node_brain::owner, 0u);
    update(n);
    ctx.setf(12, 0.5f);
    gcall<entry::kind1110_step_action>(ctx, n);
    EXPECT_EQ(get(a, timed_state::timer), -0.5f);
    set(BRAIN, node_brain::owner, owner_);
    gcall<entry::kind1110_stop>(ctx, n);
    EXPECT_EQ(rd32(n + N_ACTION), 0u);
    EXPECT_EQ(rd32(owner_ + O_TARGET), 999u);
}
}  // namespace
}  // namespace logic_kind1110_unit_test
