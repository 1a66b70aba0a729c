// The waypoint agent's side-step: the reach test (distance, height, the arc with its wrap-around,
// computed as Python's math does), the random choice between the two families of directions,
// the handlers' moves and the entry actions through the image's tables.
#include <gtest/gtest.h>
#include <cmath>
#include "game/libc/entries.h"
#include "game/math/game_rng.h"
#include "tests/logic/agent_fixture.h"
#include "tests/support/image_table.h"

namespace logic_agent_sidestep_unit_test {
namespace {
using namespace agent_test;
using S = sidestep_set_state_label;

constexpr float SCALE = 1.0f / 511.0f;
inline Vec3 g_target{0.0f, 0.0f, 5.0f};
inline u32 g_has_target = 1;

class SideStep : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        g_target = Vec3{0.0f, 0.0f, 5.0f};
        g_has_target = 1;
        slot(0x84, [](CpuContext& c, u32) { note("pose " + std::to_string(c.a1())); });
        slot(0x8C, [](CpuContext& c, u32) {
            vec3_put(c.a1(), g_target);
            c.v0() = g_has_target;
        });
        put_words(entry::sidestep_handler_table,
                  {guest_entry_address(entry::sidestep_wait), guest_entry_address(entry::sidestep_move_out),
                   guest_entry_address(entry::sidestep_hold), guest_entry_address(entry::sidestep_move_back),
                   guest_entry_address(entry::sidestep_rest)});
        image_table_put(entry::sidestep_entry_table, {(u32)S::at_08961310, (u32)S::at_08961348, (u32)S::at_089613C0,
                                                (u32)S::at_08961428, (u32)S::at_08961498});
        for (const auto* v : {&entry::sidestep_rotation_scale, &entry::reach_rotation_scale}) v->set(SCALE);
        for (const auto* v : {&entry::sidestep_rotation_offset, &entry::reach_rotation_offset}) v->set(1.0f);
        for (const auto* v : {&entry::sidestep_rotation_unit, &entry::reach_rotation_unit}) v->set(1.0f);
        entry::sidestep_min_distance_sq.set(1.0f);
        entry::sidestep_max_height.set(2.0f);
        entry::reach_period_high.set(3.14159265f);
        entry::reach_period_low.set(-3.14159265f);
        entry::sidestep_out_value.set(0.5f);
        entry::sidestep_pause_base.set(1.0f);
        entry::sidestep_pause_scale.set(0.0f);
        entry::sidestep_wait_reload.set(0.75f);
        entry::sidestep_out_rate.set(1.0f);
        entry::sidestep_max_offset.set(0.5f);
        entry::sidestep_back_rate.set(1.0f);
        set(entry::rng_main, game_rng::a, 0x2468u);
        set(entry::rng_main, game_rng::b, 0x1357u);
        build();
        w = waypoint_at(1, 40);
        set(w, waypoint::packed_rotation, pack_rotation(0.0f, 0.0f, 0.0f, 0, SCALE, 1.0f));  // the identity
        put_float(w + 88, 0.5f);
        put_float(w + 92, 0.3f);
        set(AGENT, wagent::current_waypoint, w);
        set(AGENT, wagent::params, block_of(w));
        set(AGENT, wagent::dt, 0.25f);
    }
    bool blocked() { return call(sidestep_target_blocked, entry::sidestep_target_blocked.addr, {AGENT}) != 0; }
    float atan2f_game(float y, float x) { return gcall_f<entry::libc_atan2f>(ctx, y, x); }
    void choose() { call(sidestep_choose_action, entry::sidestep_choose_action.addr, {AGENT}); }
    u32 w = 0;
};

TEST_F(SideStep, ReachNeedsATargetAtDistanceAndHeightInsideTheArc) {
    // The agent stands at (1, 0, 3) (the position double).
    g_target = Vec3{1.0f, 0.0f, 8.0f};  // straight ahead: angle 0, tested against the left limit
    EXPECT_FALSE(blocked());
    put_float(w + 92, -0.1f);
    EXPECT_TRUE(blocked());
    put_float(w + 92, 0.3f);
    g_target = Vec3{1.0f, 0.0f, 3.5f};  // nearer than 1
    EXPECT_TRUE(blocked());
    g_target = Vec3{1.0f, 2.5f, 8.0f};  // too far above
    EXPECT_TRUE(blocked());
    g_has_target = 0;
    g_target = Vec3{1.0f, 0.0f, 8.0f};
    EXPECT_TRUE(blocked());
    g_has_target = 1;
    set(AGENT, wagent::motion_mode, 2);
    EXPECT_TRUE(blocked());
    set(AGENT, wagent::motion_mode, 4);
    EXPECT_FALSE(blocked());
    set(AGENT, wagent::flags, wagent::F_NEXT_CHOSEN);
    EXPECT_TRUE(blocked());
    set(AGENT, wagent::flags, 0u);
    // On the right limit exactly: in reach; past it: out.
    g_target = Vec3{1.0f + 3.0f, 0.0f, 3.0f + 4.0f};
    put_float(w + 88, atan2f_game(3.0f, 4.0f));  // 0.6435011 (Python math.atan2(3, 4))
    EXPECT_NEAR(rdf(w + 88), 0.6435011f, 1e-6f);
    EXPECT_FALSE(blocked());
    put_float(w + 88, 0.6f);
    EXPECT_TRUE(blocked());
}

TEST_F(SideStep, TheArcWrapsAroundThePeriod) {
    // The waypoint faces yaw pi - 0.1 (a quaternion about y); the target lies at -pi + 0.1:
    // a - h = -2 pi + 0.2 wraps to +0.2 (Python: math.remainder-like fmod, then + 2 pi).
    const float half = (3.14159265f - 0.1f) * 0.5f;
    set(w, waypoint::packed_rotation, pack_rotation(0.0f, std::sin(half), 0.0f, 0, SCALE, 1.0f));
    const float a = -3.14159265f + 0.1f;
    g_target = Vec3{1.0f + 5.0f * std::sin(a), 0.0f, 3.0f + 5.0f * std::cos(a)};
    put_float(w + 88, 0.25f);
    EXPECT_FALSE(blocked());
    put_float(w + 88, 0.15f);
    EXPECT_TRUE(blocked());
}

TEST_F(SideStep, TheChooserDrawsAFamilyOnlyWhenBothAreAllowed) {
    // Only the second family: no variant call; every draw lands on one of its actions.
    set(block_of(w), wparams::flags, 1u);
    put_word(w + 84, 0x7);  // the allowed directions
    for (int i = 0; i < 6; ++i) {
        choose();
        // The start out's own poses (action 2 sets the variant there, not the chooser).
        const i32 action = get(AGENT, wagent::sidestep_action);
        EXPECT_EQ(joined(), action == 2 ? "pose 3,set_variant 0" : action == 1 ? "pose 2" : "pose 1");
        EXPECT_EQ(get(AGENT, wagent::sidestep_state), 1);
    }
    // Both: one variant call per choice, 1 exactly when the second family's action came out.
    set(block_of(w), wparams::flags, 3u);
    put_word(w + 84, 0x8 | 0x4);  // first family: action 0; second: action 2
    for (int i = 0; i < 8; ++i) {
        choose();
        const std::string calls = joined();
        const i32 action = get(AGENT, wagent::sidestep_action);
        EXPECT_EQ(calls, action == 2 ? "set_variant 1,pose 3,set_variant 0" : "set_variant 0,pose 1") << i;
    }
    // Nothing allowed: nothing changes.
    put_word(w + 84, 0);
    set(AGENT, wagent::sidestep_state, 4);
    choose();
    EXPECT_EQ(get(AGENT, wagent::sidestep_state), 4);
    EXPECT_EQ(joined(), "");
}

TEST_F(SideStep, MovesOutToTheCapAndStepsAsideAlongTheLocalX) {
    g_target = Vec3{1.0f, 0.0f, 8.0f};  // in reach straight ahead
    set(AGENT, wagent::sidestep_state, 1);
    set(AGENT, wagent::sidestep_action, 1);
    set(AGENT, wagent::sidestep_offset, 0.375f);
    const u32 pos = 0x09A72000u;
    vec3_put(pos, Vec3{10.0f, 1.0f, 20.0f});
    call(agent_sidestep_update, entry::agent_sidestep_update.addr, {AGENT, pos});
    // Capped at 0.5 in the update that reached it, and the hold entered in the same update.
    EXPECT_EQ(get(AGENT, wagent::sidestep_state), 2);
    EXPECT_EQ(get(AGENT, wagent::sidestep_offset), 0.5f);
    EXPECT_EQ(get(AGENT, wagent::sidestep_timer), 1.0f);
    EXPECT_EQ(joined(), "get_position,set_position 1 1");  // the reach test reads the position
    // Action 2 never moves sideways.
    set(AGENT, wagent::sidestep_action, 2);
    call(agent_sidestep_update, entry::agent_sidestep_update.addr, {AGENT, pos});
    EXPECT_EQ(joined().find("set_position"), std::string::npos);
    // Back to no offset, then the rest; a state past 4 runs nothing, and no entry action.
    set(AGENT, wagent::sidestep_state, 3);
    set(AGENT, wagent::sidestep_offset, 0.1f);
    call(agent_sidestep_update, entry::agent_sidestep_update.addr, {AGENT, pos});
    EXPECT_EQ(get(AGENT, wagent::sidestep_state), 4);
    EXPECT_EQ(get(AGENT, wagent::sidestep_offset), 0.0f);
    call(sidestep_set_state, entry::sidestep_set_state.addr, {AGENT, 7u});
    EXPECT_EQ(get(AGENT, wagent::sidestep_state), 7);
    call(agent_sidestep_update, entry::agent_sidestep_update.addr, {AGENT, pos});
    EXPECT_EQ(joined(), "");
}
}  // namespace
}  // namespace logic_agent_sidestep_unit_test
