// The turn on the spot and the timed tint on a soldier laid out as the class is, over the real
// component base: the turn starts only while channel 18 is held and aims the soldier back along
// its flat heading from where it stands; the tint marks the soldier for the request's time,
// counts it down frame by frame and takes the mark off at its end.
#include <gtest/gtest.h>
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/math/geometry.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/support/image_table.h"

namespace entities_turn_and_tint_unit_test {
namespace {
using namespace soldier_action_test;
namespace sa = soldier_action;

constexpr u32 TURN = 0x09506000u, TINT = 0x09506200u, REQUEST = 0x09506400u;
constexpr u32 MAPPING = 0x09508000u, MVT = 0x09508100u, FN_CHANNEL = 0x09508200u, FN_BASE = 0x09508300u;
constexpr u32 POS = 0x09509000u, ROT = 0x09509100u;
constexpr u32 FN_POS = FN + 0x40, FN_ROT = FN + 0x50;
constexpr u32 TINTED = 0x80;
constexpr Field<float, 116> tint_level;  // of the soldier
constexpr Field<float, 168> tint_left;   // of the tint component

float g_turn_channel = 0.0f;

class TurnAndTint : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_turn_channel = 0.0f;
        put_word(MAPPING, MVT);
        put_word(MVT + 16, FN_CHANNEL);
        register_double(FN_CHANNEL, [](CpuContext& c, u32) { c.setf(0, c.a1() == 18 ? g_turn_channel : 0.0f); });
        set(SOL, controllable::input_mapping, MAPPING);
        vec3_put(POS, Vec3{5.0f, 1.0f, -2.0f});
        guest_fill(ROT, 0, 36);
        for (u32 i = 0; i < 3; ++i) wrf(ROT + 16 * i, 1.0f);  // facing +z
        slot(0x13C_vb, FN_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        slot(0x138_vb, FN_ROT, [](CpuContext& c, u32) { c.v0() = ROT; });
        slot(368_vb, FN + 0x60, [](CpuContext&, u32) {});  // the soldier's motion: it stands still
        entry::game_delta.set(0.25f);
        entry::tint_level_reset.set(0.5f);
        entry::component_turn_full.set(1.0f);
        entry::component_turn_slack.set(0.001f);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        // The classes' tables: the inherited queries (image entries not known) answer 0.
        register_double(FN_BASE, [](CpuContext& c, u32) { c.v0() = 0; });
        for (const u32 table : {u32{entry::turn_around_action_vtable}, u32{entry::tint_effect_action_vtable}}) {
            u32 words[29] = {};
            for (u32& w : words) w = FN_BASE;
            image_table_put(table, words, 29);
        }
        guest_fill(TURN, 0, 168);
        guest_fill(TINT, 0, 172);
        gcall<entry::turn_around_action_init>(ctx, TURN, SET);
        gcall<entry::tint_effect_action_init>(ctx, TINT, SET);
    }
};

TEST_F(TurnAndTint, TheTurnStartsWhileChannel18IsHeldAndAimsBack) {
    EXPECT_EQ(gcall<entry::turn_around_can_start>(ctx, TURN), 0u) << "channel at rest";
    EXPECT_EQ(get(TURN, acomp::flags) & acomp::REFERENCE_TAKEN, 0u) << "no target set";
    g_turn_channel = 1.0f;
    EXPECT_EQ(gcall<entry::turn_around_can_start>(ctx, TURN), 1u);
    const Vec3 p = vec3_at(TURN + acomp::reference_position);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.z, -2.0f);
    // Facing back along -z is half a turn about the vertical axis.
    const u32 q = TURN + acomp::reference_rotation;
    EXPECT_NEAR(std::fabs(rdf(q + 4)), 1.0f, 1e-5f);
    EXPECT_NEAR(rdf(q), 0.0f, 1e-5f);
    EXPECT_NEAR(rdf(q + 8), 0.0f, 1e-5f);
    set(SOL, controllable::input_mapping, 0u);
    EXPECT_EQ(gcall<entry::turn_around_can_start>(ctx, TURN), 0u) << "no input mapping";
}

TEST_F(TurnAndTint, TheTintLastsTheRequestsTimeAndComesOffAtTheEnd) {
    guest_fill(REQUEST, 0, 64);
    wr32(REQUEST + 12, 0x4242u);      // the animation key
    wrf(REQUEST + 28, 0.6f);          // the time
    gcall<entry::tint_effect_enter>(ctx, TINT, REQUEST);
    EXPECT_EQ(get(SOL, controllable::control_flags) & TINTED, TINTED);
    EXPECT_EQ(get(TINT, sa::anim_key), 0x4242u);
    EXPECT_EQ(gcall<entry::tint_effect_is_done>(ctx, TINT), 0u);
    for (const float left : {0.35f, 0.1f, 0.0f, 0.0f}) {
        gcall<entry::tint_effect_update>(ctx, TINT);
        EXPECT_NEAR(get(TINT, tint_left), left, 1e-6f);
    }
    EXPECT_EQ(gcall<entry::tint_effect_is_done>(ctx, TINT), 1u);
    set(SOL, tint_level, 3.0f);
    gcall<entry::tint_effect_on_finished>(ctx, TINT);
    EXPECT_EQ(get(SOL, controllable::control_flags) & TINTED, 0u);
    EXPECT_EQ(get(SOL, tint_level), 0.5f);
    // Entered without a request it marks the soldier but has no time: done at once.
    gcall<entry::tint_effect_enter>(ctx, TINT, 0u);
    EXPECT_EQ(get(SOL, controllable::control_flags) & TINTED, TINTED);
    EXPECT_EQ(gcall<entry::tint_effect_is_done>(ctx, TINT), 1u);
}

}  // namespace
}  // namespace entities_turn_and_tint_unit_test
