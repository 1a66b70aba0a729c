// The starfighter's logic receiver: construction and the pilot tunings, the speed ramp and its
// cap, the steering switch, the random re-pick, the message filter, the first nodes by role,
// the kind-1159 push and test, the definition-driven branch and the companion table walk.
#include <cmath>
#include <limits>
#include "game/math/game_rng.h"
#include "tests/support/running_component.h"
#include "tests/flow/registry_file.h"
#include "game/logic/kind_c/kind_c.h"
#include "tests/logic/vehicle_fixture.h"

namespace logic_flyer_receiver_unit_test {
namespace {
using namespace logic_test;
using namespace flyer_receiver;

constexpr u32 R = V_RECV;
constexpr u32 OWNER_ID = 4242;
constexpr float RNG_SCALE = 1.0f / 2147483648.0f;

class Flyer : public VehicleFixture {
protected:
    u32 own = 0;
    void SetUp() override {
        VehicleFixture::SetUp();
        constants();
        put_words(entry::rng_main, {0x12345678u, 0x9ABCDEF0u});
        own = owner(0, OWNER_ID, {0.0f, 10.0f, 0.0f});
    }
    // The image's values, as a test stands in for them.
    static void constants() {
        entry::flyer_hold_lo.set(1.0f);
        entry::flyer_hold_hi.set(3.0f);
        entry::flyer_hold_rng_scale.set(RNG_SCALE);
        entry::logic_cvar_g.set(2.0f);
        entry::flyer_speed_cap_default.set(5.0f);
        entry::flyer_speed_b_default.set(6.0f);
        entry::flyer_accel_default.set(4.0f);
        entry::flyer_skill_normal.set(0.8f);
        entry::flyer_skill_session2.set(0.1f);
        entry::pilot_skill_a.set(0.5f);
        entry::pilot_skill_b.set(0.2f);
        entry::pilot_skill_c.set(3.0f);
        entry::pilot_skill_slope.set(0.25f);
        entry::pilot_skill_d.set(1.5f);
        entry::pilot_skill_e.set(0.75f);
        entry::flyer_capped_speed_share.set(0.5f);
        entry::flyer_repick_lo.set(2.0f);
        entry::flyer_repick_hi.set(4.0f);
        entry::flyer_repick_rng_scale.set(RNG_SCALE);
        entry::flyer_bank_lo.set(-0.5f);
        entry::flyer_bank_hi.set(0.5f);
        entry::flyer_reroll_lo.set(10.0f);
        entry::flyer_reroll_hi.set(20.0f);
        entry::flyer_reroll_rng_scale.set(RNG_SCALE);
        entry::flyer_push_min_sq.set(0.01f);
        entry::flyer_danger_time_scale.set(2.0f);
        entry::logic_cvar_f.set(0.5f);
    }
    void make(u32 r = R, u32 o = 0) { gcall<entry::flyer_receiver_ctor>(ctx, r, o != 0 ? o : own); }
    void running(u32 r = R) { set(r, msg_receiver::flags, (get(r, msg_receiver::flags) & ~6u) | msg_receiver::FLAG_RUNNING); }
    void frame(float dt, u32 r = R) { gcall<entry::flyer_receiver_update>(ctx, r, dt); }
    // The next value in [0, 1) of a copy of the main generator.
    static float next_unit(u32 state) { return u32_to_f32(game_rng_step(state) >> 1) * RNG_SCALE; }
};

TEST_F(Flyer, ConstructionSetsTheDefaultsAHoldTimeAndTheSkillTunings) {
    put_words(V_SCRATCH, {0x12345678u, 0x9ABCDEF0u});
    const float hold = 2.0f + next_unit(V_SCRATCH) * (6.0f - 2.0f);
    make();
    EXPECT_EQ(get(R, msg_receiver::vtable), u32{entry::flyer_receiver_vtable});
    EXPECT_EQ(get(R, receiver_c::owner), own);
    EXPECT_FLOAT_EQ(get(R, hold_time), hold);
    EXPECT_EQ(get(R, speed_cap), 5.0f);
    EXPECT_EQ(get(R, speed_b), 6.0f);
    EXPECT_EQ(get(R, acceleration), 4.0f);
    EXPECT_EQ(get(R, speed), 0.0f);
    EXPECT_EQ(get(R, desired_speed), 0.0f);
    EXPECT_EQ(get(R, turn_rate), 0.0f);
    EXPECT_EQ(get(R, mode), 2);
    EXPECT_EQ(get(R, behaviour_flags), 9u);
    EXPECT_EQ(get(R, flock_id), 999u);
    // The session's value is not 2: the normal skill 0.8 (reference values from Python's math).
    EXPECT_NEAR(entry::pilot_skill_cos.get(), -0.2272021f, 1e-6f);
    EXPECT_NEAR(entry::logic_cvar_g.get(), 1.3f, 1e-6f);
    EXPECT_NEAR(entry::pilot_skill_value.get(), 0.55f, 1e-6f);
    // An owner whose team word has bit 2 set marks the receiver.
    const u32 o2 = owner(1, 77, {0, 0, 0}, 4);
    make(v_recv(1), o2);
    EXPECT_EQ(get(v_recv(1), behaviour_flags), 0x29u);
}

TEST_F(Flyer, PilotSkillMatchesTheReference) {
    const struct {
        float x, cosine, factor, second;
    } cases[] = {{0.8f, -0.2272021f, 1.3f, 0.55f}, {0.0f, 0.8253356f, 1.5f, 0.75f}, {2.0f, -0.8967584f, 1.0f, 0.25f}};
    for (const auto& c : cases) {
        gcall<entry::pilot_skill_apply>(ctx, c.x);
        EXPECT_NEAR(entry::pilot_skill_cos.get(), c.cosine, 1e-6f) << c.x;
        EXPECT_NEAR(entry::logic_cvar_g.get(), c.factor, 1e-6f) << c.x;
        EXPECT_NEAR(entry::pilot_skill_value.get(), c.second, 1e-6f) << c.x;
    }
}

TEST_F(Flyer, SpeedRampsByTheAccelerationAndNeverOvershoots) {
    make();
    running();
    set(R, behaviour_flags, STEERING_OFF);
    set(R, desired_speed, 9.0f);
    const float want[] = {2.0f, 4.0f, 6.0f, 8.0f, 9.0f, 9.0f};
    for (const float w : want) {
        frame(0.5f);
        EXPECT_EQ(get(R, speed), w);
    }
    // The cone's cosine follows its half-angle every running frame.
    EXPECT_FLOAT_EQ(entry::pilot_cone_cos.get(), 0.87758256f);
    // With steering off nothing moves or turns the craft.
    EXPECT_TRUE(g_world.moves.empty());
    EXPECT_EQ(g_world.rotations_set, 0u);
    // Slowing down goes by the same step.
    set(R, desired_speed, 0.0f);
    frame(0.5f);
    EXPECT_EQ(get(R, speed), 7.0f);
}

TEST_F(Flyer, TeamBitThreeCapsTheSpeed) {
    wr32(own + O_RECORD + 20, 8);
    make();
    running();
    set(R, behaviour_flags, STEERING_OFF);
    set(R, desired_speed, 9.0f);
    for (u32 i = 0; i < 8; ++i) {
        frame(0.5f);
        EXPECT_LE(get(R, speed), 2.5f);
    }
    EXPECT_EQ(get(R, speed), 2.5f);
}

TEST_F(Flyer, NothingRunsUnlessRunningAndNotSuspended) {
    make();
    set(R, desired_speed, 9.0f);
    set(R, behaviour_flags, 0u);
    for (const u32 flags : {0u, msg_receiver::FLAG_SUSPENDED, msg_receiver::FLAG_RUNNING | msg_receiver::FLAG_SUSPENDED}) {
        set(R, msg_receiver::flags, (get(R, msg_receiver::flags) & ~6u) | flags);
        frame(0.5f);
        EXPECT_EQ(get(R, speed), 0.0f);
        EXPECT_TRUE(g_world.moves.empty());
    }
}

TEST_F(Flyer, SteeringHandsTheSpeedAlongTheForwardAxisAndRepicksOnlyInModeZero) {
    make();
    running();
    set(R, behaviour_flags, 0u);
    set(R, speed, 3.0f);
    set(R, desired_speed, 3.0f);
    set_rotation(own, {0, 0, 1, 0, 1, 0, -1, 0, 0});
    set(R, repick_countdown, 0.25f);
    frame(0.5f);
    ASSERT_EQ(g_world.moves.size(), 1u);
    EXPECT_EQ(g_world.moves[0].x, 3.0f);
    EXPECT_EQ(g_world.moves[0].y, 0.0f);
    EXPECT_EQ(g_world.moves[0].z, 0.0f);
    EXPECT_EQ(get(R, repick_countdown), 0.25f);  // mode 2: the countdown stays
    // Mode 0 with a step longer than the countdown keeps the overshoot.
    set(R, mode, 0);
    put_words(V_SCRATCH, {get(entry::rng_main, game_rng::a), get(entry::rng_main, game_rng::b)});
    const float r1 = next_unit(V_SCRATCH), r2 = next_unit(V_SCRATCH);
    frame(0.5f);
    EXPECT_FLOAT_EQ(get(R, repick_countdown), -0.25f + 2.0f + r1 * 2.0f);
    EXPECT_FLOAT_EQ(get(R, bank_target), -0.5f + r2 * 1.0f);
    const float left = get(R, repick_countdown);
    frame(0.5f);
    EXPECT_FLOAT_EQ(get(R, repick_countdown), left - 0.5f);
    // A countdown that is not a number is not at or below zero: no draw, the bank stays.
    set(R, repick_countdown, std::numeric_limits<float>::quiet_NaN());
    const float bank = get(R, bank_target);
    const u32 a = get(entry::rng_main, game_rng::a), b = get(entry::rng_main, game_rng::b);
    frame(0.5f);
    EXPECT_TRUE(std::isnan(get(R, repick_countdown)));
    EXPECT_EQ(get(R, bank_target), bank);
    EXPECT_EQ(get(entry::rng_main, game_rng::a), a);
    EXPECT_EQ(get(entry::rng_main, game_rng::b), b);
}

TEST_F(Flyer, TheObstaclePushSetsTheDirectionTheCraftTurnsTo) {
    make();
    running();
    set(R, behaviour_flags, FLOCK);
    // One obstacle field around the owner pushes along +x, across the craft's motion along +z;
    // the craft turns between the push and its reversed movement vector.
    constexpr u32 FIELD = V_SCRATCH + 0x400;
    id_table_init(ctx, entry::shape_field_table, 2);
    put_words(FIELD, {0u, 61u, 0u});
    vec3_put(FIELD + 60, Vec3{0.0f, 10.0f, 0.0f});
    wrf(FIELD + 72, 4.0f);
    put_word(FIELD + 76, FIELD + 0x80);  // the field lists one sphere
    put_words(FIELD + 0x80, {u32{entry::shape_sphere_vtable}, 0u, 0u});
    id_table_insert(ctx, entry::shape_field_table, FIELD, Flavour::game);
    entry::obstacle_relist_interval.set(1.0f);
    entry::obstacle_push_scale.set(1.0f);
    entry::obstacle_reach_other.set(10.0f);
    entry::obstacle_proximity_offset.set(1.0f);
    entry::obstacle_push_gain.set(1.0f);
    g_world.field_away = {1.0f, 0.0f, 0.0f};
    g_world.field_distance = 0.0f;
    vec3_put(R + velocity, Vec3{0.0f, 0.0f, 1.0f});
    set(R, desired_speed, 1.0f);
    entry::turn_dead_band.set(0.001f);
    entry::turn_wrap_above.set(3.14159274f);
    entry::turn_wrap_below.set(-3.14159274f);
    entry::turn_wrap_turn.set(6.28318548f);
    entry::pilot_turn_accel.set(100.0f);
    entry::pilot_turn_rate_max.set(100.0f);
    frame(0.5f);
    EXPECT_EQ(g_world.rotations_set, 1u);
    const Vec3 fwd = mat3_forward(rotation_of(own));
    EXPECT_NEAR(fwd.x, 0.70710678f, 1e-5f);
    EXPECT_NEAR(fwd.z, -0.70710678f, 1e-5f);
    EXPECT_EQ(rd32(R + flock + 8), 61u);  // the field was listed at once
}

TEST_F(Flyer, ADefinitionDrivenEntityWithoutItsSubObjectStopsTheUpdate) {
    make();
    running();
    set(R, behaviour_flags, 0u);
    const u32 ent = owner(2, OWNER_ID);
    register_in(entry::vehicle_state_table, ent);
    running_component::set_running(ctx, ent, true);  // it runs a component of its own
    frame(0.5f);
    EXPECT_TRUE(g_world.moves.empty());
    running_component::set_running(ctx, ent, false);  // none runs: the steering branch runs
    frame(0.5f);
    EXPECT_EQ(g_world.moves.size(), 1u);
}

TEST_F(Flyer, KindSixtyThreeGoesToTheNodesOnly) {
    make();
    vlog();
    EXPECT_EQ(gcall<entry::flyer_receiver_on_message>(ctx, R, msg(63)), 0u);
    EXPECT_EQ(vlog(), "");
    gcall<entry::flyer_receiver_on_message>(ctx, R, msg(64));
    EXPECT_EQ(vlog(), "filter");
    // A kind-1157 node takes message 63 (an offer, here naming nobody).
    gcall<entry::msg_receiver_push>(ctx, R, 1157u, 0u);
    ASSERT_NE(get(R, msg_receiver::stack_top), 0u);
    EXPECT_EQ(gcall<entry::flyer_receiver_on_message>(ctx, R, msg(63)), 1u);
    EXPECT_EQ(vlog(), "");
}

TEST_F(Flyer, TheRoleChoosesTheFirstNode) {
    const struct {
        u32 role;
        i32 kind;
    } cases[] = {{0xCCC4F0BDu, 1053}, {0x716F0625u, 1053}, {0xAD8A26CFu, 1051}, {0x3EC2F729u, 1057},
                 {0x0030CFFAu, 1052}, {0xF5ECFC51u, 1054}, {0x11111111u, 0}};
    u32 i = 1;
    for (const auto& c : cases) {
        const u32 o = owner(i, 100 + i), r = v_recv(i);
        wr32(o + 256, c.role);
        make(r, o);
        gcall<entry::flyer_receiver_start_by_role>(ctx, r);
        const u32 top = get(r, msg_receiver::stack_top);
        if (c.kind == 0) {
            EXPECT_EQ(top, 0u);
        } else {
            ASSERT_NE(top, 0u) << std::hex << c.role;
            EXPECT_EQ(get(top, logic_node::kind), c.kind);
            gcall<entry::flyer_receiver_start_by_role>(ctx, r);  // a full stack gets nothing more
            EXPECT_EQ(get(r, msg_receiver::stack_top), top);
            EXPECT_EQ(get(top, logic_node::stack_next), 0u);
        }
        ++i;
    }
}

TEST_F(Flyer, Push1159SetsTheNodeUpAndTheTopTestFindsIt) {
    make();
    EXPECT_EQ(gcall<entry::receiver_top_has_1159>(ctx, R), 0u);
    const u32 n = gcall<entry::flyer_receiver_push_1159>(ctx, R, 11u, 22u, 33u);
    ASSERT_NE(n, 0u);
    EXPECT_EQ(get(n, logic_node::kind), 1159);
    // Set up on path object 11, which table G does not hold: the node ends at once.
    EXPECT_EQ(get(n, kind1159::state), 4);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_FAILED));
    EXPECT_EQ(get(n, kind1159::arrival), 33u);
    // The top itself does not count; a direct child of kind 1159 does, wherever it stands.
    EXPECT_EQ(gcall<entry::receiver_top_has_1159>(ctx, R), 0u);
    const u32 r = v_recv(1);
    make(r, owner(1, 77));
    gcall<entry::msg_receiver_push>(ctx, r, 1157u, 0u);
    const u32 top = get(r, msg_receiver::stack_top);
    append(top, {gcall<entry::kind_c_create>(ctx, r, 1053u, 0u)});
    EXPECT_EQ(gcall<entry::receiver_top_has_1159>(ctx, r), 0u);
    append(top, {gcall<entry::kind_c_create>(ctx, r, 1159u, 0u)});
    EXPECT_EQ(gcall<entry::receiver_top_has_1159>(ctx, r), 1u);
}

TEST_F(Flyer, CompanionWalkFindsTheOneServingTheOwnerAndRestoresTheCounter) {
    make();
    const u32 table = entry::flyer_companions_by_id;
    const auto companion = [&](u32 i, u32 id, u32 range_word, u32 target) {
        const u32 c = owner(i, id);
        wr32(c + 32, range_word);
        wr32(c + O_TARGET, target);
        register_in(table, c);
    };
    companion(3, 601, 1500, 1);
    companion(4, 602, 500, OWNER_ID);  // serves the owner, but its word is out of range
    EXPECT_EQ(gcall<entry::flyer_is_referenced>(ctx, R), 0u);
    EXPECT_EQ(get(table, idtab::walks), 0u);
    companion(5, 603, 2000, OWNER_ID);
    EXPECT_EQ(gcall<entry::flyer_is_referenced>(ctx, R), 1u);
    EXPECT_EQ(get(table, idtab::walks), 0u);
    // Inside an outer walk the counter goes back to where it was.
    set(table, idtab::walks, 1u);
    EXPECT_EQ(gcall<entry::flyer_is_referenced>(ctx, R), 1u);
    EXPECT_EQ(get(table, idtab::walks), 1u);
}

TEST_F(Flyer, LoadTakesTheSpeedsTheDefinitionNamesAndTheNodesSetTheirWords) {
    make();
    flow_registry::RegistryFile file;
    file.start(1).type(0x2222u, 1).entry(0x1u, 2).float_prop(0x584780A7u, 7.5f).float_prop(0xBF8F289Du, 1.25f);
    flow_registry::load(ctx, file);
    set(R, speed_b, 2.0f);
    gcall<entry::flyer_receiver_load>(ctx, R, flow_registry::find(ctx, 0x2222u, 0x1u));
    EXPECT_EQ(get(R, speed_cap), 7.5f);
    EXPECT_EQ(get(R, speed_b), 2.0f);  // not in the definition: unchanged
    EXPECT_EQ(get(R, acceleration), 1.25f);
    gcall<entry::flyer_receiver_set_flock_id>(ctx, R, 808u);
    EXPECT_EQ(get(R, flock_id), 808u);
    put_words(V_SCRATCH, {get(entry::rng_main, game_rng::a), get(entry::rng_main, game_rng::b)});
    const float factor = entry::logic_cvar_g.get();
    const float lo = 10.0f * factor, hi = 20.0f * factor;
    const float hold = lo + next_unit(V_SCRATCH) * (hi - lo);
    gcall<entry::flyer_receiver_reroll_hold>(ctx, R);
    EXPECT_FLOAT_EQ(get(R, hold_time), hold);
}
}  // namespace
}  // namespace logic_flyer_receiver_unit_test
