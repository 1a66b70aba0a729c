// The kind-1111 flanking node: the selectors handed out in turn, taking over the owner's target,
// the three flanking points against an independent quaternion reference, the chase with its
// speed margin, the arrival's coin toss, the gesture and its end message, the ends on a lost
// target, and the stop's messages.
#include "game/gameplay/timed_state.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/net_message.h"
#include "game/weapons/entries.h"
#include "tests/logic/vehicle_fixture.h"

namespace logic_kind1111_unit_test {
namespace {
using namespace logic_test;

constexpr u32 BRAIN = V_RECV;
constexpr u32 FN = 0x09D40000u;
constexpr u32 TARGET_ID = 4200;
constexpr u32 N_STATE = 32, N_SELECTOR = 40, N_ACTION = 44, N_POINT = 48, N_TARGET = 64;
constexpr float ROWS[9] = {0.704466f, 0.547377f, 0.451781f, -0.297844f, 0.805786f, -0.511858f, -0.644218f, 0.226026f, 0.730682f};

class Kind1111Test : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(BRAIN, node_brain::unit_id, 808u);
        set(BRAIN, node_brain::speed_min, 1.0f);
        set(BRAIN, node_brain::speed_max, 100.0f);
        owner_ = owner(0, 808, Vec3{0, 0, 0});
        set(BRAIN, node_brain::owner, owner_);
        wr32(owner_ + O_TARGET, TARGET_ID);
        // The owner's target setter, the brain's position (the owner's), the target's velocity.
        register_double(FN, [](CpuContext& c, u32) { wr32(c.a0() + O_TARGET, c.a1()); });
        register_double(FN + 16, [](CpuContext& c, u32) { vec3_put(c.a1(), vec3_at(v_object(0) + O_POS)); });
        register_double(FN + 32, [](CpuContext& c, u32) { c.v0() = c.a0() + O_POSE; });
        wr32(rd32(owner_) + 192, FN);
        put_word(entry::flyer_receiver_vtable + 0x50, FN + 16);
        target_ = owner(1, TARGET_ID, Vec3{1, 2, 3});
        wr32(rd32(target_) + 0x38, FN + 32);
        set_rotation(target_, {ROWS[0], ROWS[1], ROWS[2], ROWS[3], ROWS[4], ROWS[5], ROWS[6], ROWS[7], ROWS[8]});
        register_in(entry::flyer_companions_by_id, target_);
        entry::flank_counter.set(0);
        entry::k1111_action_range.set(0.0f);  // the action object never starts in these tests
        entry::k1111_action_cone.set(1.0f);
        entry::k1111_arrive_sq.set(1.0f);
        entry::k1111_speed_margin.set(3.0f);
        entry::k1111_flank_distance.set(4.0f);
        entry::k1111_rear_drop.set(0.5f);
        entry::k1111_angle_one.set(1.0f);
        entry::k1111_angle_scale.set(1.2f);
        entry::brain_approach_gain.set(0.0f);
    }
    u32 started() {
        const u32 n = gcall<entry::kind_c_create>(ctx, u32{BRAIN}, 1111u, 0u);
        EXPECT_EQ(gcall<entry::kind1111_start>(ctx, n), 1u);
        return n;
    }
    void update(u32 n, float dt = 0.1f) {
        ctx.setf(12, dt);
        gcall<entry::kind1111_update>(ctx, n);
    }
    // The next coin of the second generator: heads (bit 1 of the step set) or tails.
    static void coin(bool heads) {
        set(entry::rng_second, game_rng::a, 0u);
        set(entry::rng_second, game_rng::b, heads ? 2u : 0u);
    }
    static i32 state(u32 n) { return (i32)rd32(n + N_STATE); }
    // The kind of the last message sent (the pool gives its first record out and back), cleared.
    static u32 last_sent() {
        EXPECT_EQ(messages_out(), 0u);
        const u32 k = get(MSG_POOL, netmsg::kind);
        set(MSG_POOL, netmsg::kind, u16{0});
        return k;
    }
    u32 answer(u32 n, u32 hash, u32 size = 8) {
        put_word(V_PAYLOAD, 0);
        put_word(V_PAYLOAD + 4, hash);
        return gcall<entry::kind1111_on_message>(ctx, n, msg(0x8052, V_PAYLOAD, size));
    }
    u32 owner_ = 0, target_ = 0;
};

TEST_F(Kind1111Test, SelectorsInTurnAndTheOwnersTargetTakenOver) {
    for (const u32 want : {0u, 1u, 2u, 0u}) {
        wr32(owner_ + O_TARGET, TARGET_ID);
        wr32(owner_ + 292, 0xFu);
        const u32 n = started();
        EXPECT_EQ(rd32(n + N_SELECTOR), want);
        EXPECT_EQ(rd32(n + N_TARGET), TARGET_ID);
        EXPECT_EQ(rd32(owner_ + O_TARGET), 999u) << "the owner's target is cleared";
        EXPECT_EQ(rd32(owner_ + 292), 3u);
        EXPECT_NE(rd32(n + N_ACTION), 0u);
    }
    EXPECT_EQ(get(BRAIN, node_brain::flags) & 5u, 1u);
}

TEST_F(Kind1111Test, FlankPointsMatchTheQuaternionReference) {
    // Reference: the forward row scaled by the distance, turned about the side axis by the
    // angle through q v q* (Python, double precision).
    const struct {
        u32 selector;
        Vec3 want;
    } cases[] = {{0, {2.8071232f, -0.5474311f, 5.9227267f}},
                 {1, {3.66519f, -0.63032f, 1.59352f}},
                 {2, {3.79004f, -0.71513f, 3.91857f}},
                 {7, {3.79004f, -0.71513f, 3.91857f}}};
    const u32 n = gcall<entry::kind_c_create>(ctx, u32{BRAIN}, 1111u, 0u);
    const u32 p = V_SCRATCH, rows = V_SCRATCH + 16, out = V_SCRATCH + 64;
    vec3_put(p, Vec3{1, 2, 3});
    for (u32 i = 0; i < 9; ++i) wrf(rows + 4 * i, ROWS[i]);
    for (const auto& c : cases) {
        put_word(n + N_SELECTOR, c.selector);
        gcall<entry::kind1111_flank_point>(ctx, n, p, rows, out);
        const Vec3 got = vec3_at(out);
        EXPECT_NEAR(got.x, c.want.x, 1e-4f) << c.selector;
        EXPECT_NEAR(got.y, c.want.y, 1e-4f) << c.selector;
        EXPECT_NEAR(got.z, c.want.z, 1e-4f) << c.selector;
    }
}

TEST_F(Kind1111Test, TheChaseAndItsSpeedMargin) {
    const u32 n = started();
    coin(true);
    update(n);
    EXPECT_EQ(state(n), 1);
    EXPECT_EQ(last_sent(), 0x80B5u) << "heads on entering the chase";
    // The rear point lies about 5.9 away: the approach speed is above the margin.
    update(n);
    const Vec3 point = vec3_at(n + N_POINT);
    EXPECT_NEAR(point.z, 5.9227267f, 1e-4f);
    const float far = std::sqrt(dot3(point, point));
    EXPECT_NEAR(get(BRAIN, node_brain::speed_wanted), far, 1e-4f);
    // Close (2 away): the margin is added.
    vec3_put(owner_ + O_POS, point - Vec3{2, 0, 0});
    update(n);
    EXPECT_NEAR(get(BRAIN, node_brain::speed_wanted), 2.0f + 3.0f, 1e-4f);
    // Arrived: tails ends the node.
    vec3_put(owner_ + O_POS, point);
    coin(false);
    update(n);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
    EXPECT_EQ(state(n), 1);
}

TEST_F(Kind1111Test, TheGestureAndItsEnd) {
    const u32 n = started();
    update(n);
    vec3_put(owner_ + O_POS, Vec3{2.8071232f, -0.5474311f, 5.9227267f});
    EXPECT_EQ(answer(n, 0xCAD6D076u), 0u) << "a gesture's end while chasing changes nothing";
    EXPECT_EQ(state(n), 1);
    coin(true);
    update(n);
    ASSERT_EQ(state(n), 2);
    EXPECT_EQ(last_sent(), 0x8050u);
    EXPECT_EQ(rd32(get(MSG_POOL, netmsg::payload) + 4), 0xCAD6D077u) << "the first draw after heads is tails";
    update(n);
    EXPECT_EQ(state(n), 2) << "the gesture waits";
    EXPECT_EQ(answer(n, 0xCAD6D079u), 0u);
    EXPECT_EQ(answer(n, 0xCAD6D076u, 4), 0u) << "a payload too short for the name";
    EXPECT_FALSE(node_has(n, logic_node::FLAG_DONE));
    EXPECT_EQ(answer(n, 0xCAD6D076u), 1u);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
    // Stopping in the gesture cancels it and draws a new hold time, then reports the stop.
    set(BRAIN, flyer_receiver::hold_time, -7.0f);
    gcall<entry::kind1111_stop>(ctx, n);
    EXPECT_NE(get(BRAIN, flyer_receiver::hold_time), -7.0f);
    EXPECT_EQ(last_sent(), 0x80B6u);
    EXPECT_EQ(rd32(n + N_ACTION), 0u);
}

TEST_F(Kind1111Test, ALostTargetEndsTheNode) {
    const struct Case {
        const char* what;
        u32 owner_target;
        bool removing;
    } cases[] = {{"the owner had no target", 999, false}, {"the target is being removed", TARGET_ID, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        removed(target_, k.removing);
        wr32(owner_ + O_TARGET, k.owner_target);
        const u32 n = started();
        update(n);
        EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
        EXPECT_EQ(state(n), 0);
        // A stop outside the gesture only reports the stop.
        set(BRAIN, flyer_receiver::hold_time, -7.0f);
        wr32(owner_ + 676, 0x7u);
        gcall<entry::kind1111_stop>(ctx, n);
        EXPECT_EQ(get(BRAIN, flyer_receiver::hold_time), -7.0f);
        EXPECT_EQ(rd32(owner_ + 676), 0x3u);
        EXPECT_EQ(last_sent(), 0x80B6u);
    }
}
}  // namespace
}  // namespace logic_kind1111_unit_test
