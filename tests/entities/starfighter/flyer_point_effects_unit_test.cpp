// The starfighter's point effects (creation retries, the speed test, the point names), its
// proximity tone, its HUD notice and its small methods.
#include <gtest/gtest.h>
#include <cmath>
#include "game/animation/skeletal/model_component.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "tests/support/guest_fixture.h"

namespace entities_flyer_point_effects_unit_test {
namespace {

constexpr u32 S = 0x09380000u;
constexpr u32 F = S, F_T = S + 0x800, FN_E = S + 0xC00, ID_T = S + 0x1000, FN_ID = S + 0x1100;
constexpr u32 POS = S + 0x1200, O = S + 0x2000, O_T = S + 0x2400, FN_O = S + 0x2500, O_POS = S + 0x2600;
constexpr u32 O_MODEL_AT = 0x40, O_ID_AT = 0x100;
float g_cruise = 0;
u32 g_related = OBJECT_ID_NONE, g_notified = 0, g_route = 0;

void method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN_E;
    c.v0() = 0;
    if (slot == 652) c.setf(0, g_cruise);
    else if (slot == 424) c.v0() = g_related;
    else if (slot == 316) c.v0() = POS;
    else if (slot == 56) c.v0() = 55u;  // the occupant
}

class FlyerPointEffects : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        use_real_heap();
        guest_fill(S, 0, 0x3000);
        for (u32 slot = 0; slot < 0x300; slot += 4) {
            put_word(F_T + slot, FN_E + slot);
            register_double(FN_E + slot, method);
        }
        put_word(F_T - 12, flyer::MODEL_AT);
        put_word(F_T - 16, flyer::REPLICATED_AT);
        set(F, world_obj::vtable, F_T);
        set(F + flyer::REPLICATED_AT, oroot::vtable, ID_T);
        put_word(ID_T + 56, FN_ID);
        register_double(FN_ID, [](CpuContext& c, u32) { c.v0() = 1; });  // in play
        set(F + flyer::MODEL_AT, mobj::level, 1.0f);
        set(F, flyer::tone_voice, -1);
        g_cruise = 10.0f, g_related = OBJECT_ID_NONE, g_notified = 0, g_route = 0;
        entry::game_delta.set(0.25f);
        gcall<entry::world_object_statics_ctor>(ctx);  // the object tables, as the start-up makes them
        register_double(entry::hud_record_for_object.addr, [](CpuContext& c, u32) { c.v0() = c.a0() == 55u ? 0x777u : 0u; });
        register_double(entry::hud_route_by_kind.addr, [](CpuContext& c, u32) { c.v0() = g_route; });
        register_double(entry::hud_notify_keyed.addr, [](CpuContext& c, u32) {
            if (c.a0() == 0x777u && c.a1() == 2u && c.t0() == 1u) ++g_notified;
        });
    }
    // A related object at distance 4 from the craft, listed in the object id table.
    void related_at_four() {
        g_related = 99;
        put_word(O_T - 12, O_MODEL_AT);
        put_word(O_T - 16, O_ID_AT);
        set(O, oroot::vtable, O_T);
        set(O + O_ID_AT, oroot::id, 99u);
        set(O + O_MODEL_AT, mobj::vtable, O_T);
        put_word(O_T + 0x1C, FN_O);
        register_double(FN_O, [](CpuContext& c, u32) { c.v0() = O_POS; });
        put_float(O_POS + 8, 4.0f);
        id_table_insert(ctx, entry::object_id_table, O, Flavour::id_vbase);
    }
    void tone() { gcall<entry::flyer_sounds_update>(ctx, F); }
};

TEST_F(FlyerPointEffects, WithoutAModelCreationFailsForGoodAndACountOfZeroRetries) {
    gcall<entry::flyer_bone_effects_update>(ctx, F);
    EXPECT_EQ(get(F, flyer::bone_effect_count), -1);
    // With a model but a class that asks for none: nothing is made, the next frame asks again.
    set(F, flyer::bone_effect_count, 0);
    set(F + flyer::MODEL_AT + mobj::model, mcomp::instance, 0x09390000u);
    for (int i = 0; i < 2; ++i) {
        gcall<entry::flyer_bone_effects_create>(ctx, F);
        EXPECT_EQ(get(F, flyer::bone_effect_count), 0);
        EXPECT_EQ(get(F, vehicle::flags) & 0x80000000u, 0u);
    }
}

TEST_F(FlyerPointEffects, TheSpeedTestIsStrictAndARemoteCraftUsesItsReportedSpeed) {
    entry::flyer_effect_margin.set(2.0f);  // threshold 12
    set(F, controllable::control_flags, controllable::LOCAL_CONTROL);
    put_float(F + vehicle::local_velocity + 8, 12.0f);
    EXPECT_EQ(gcall<entry::flyer_bone_effects_wanted>(ctx, F), 0u);
    put_float(F + vehicle::local_velocity + 8, 12.5f);
    EXPECT_EQ(gcall<entry::flyer_bone_effects_wanted>(ctx, F), 1u);
    set(F, controllable::control_flags, 0u);
    EXPECT_EQ(gcall<entry::flyer_bone_effects_wanted>(ctx, F), 0u);
    set(F, vehicle::speed, 13.0f);
    EXPECT_EQ(gcall<entry::flyer_bone_effects_wanted>(ctx, F), 1u);
    entry::net_session_networked.set(1);
    EXPECT_EQ(gcall<entry::flyer_bone_effects_wanted>(ctx, F), 0u);
    entry::net_session_networked.set(0);
    set(F + flyer::MODEL_AT, mobj::level, 0.0f);
    EXPECT_EQ(gcall<entry::flyer_bone_effects_wanted>(ctx, F), 0u);
}

TEST_F(FlyerPointEffects, ThePointNamesFollowTheImagesTable) {
    using L = flyer_effect_point_hash_label;
    const L cases[] = {L::at_08A4B3EC, L::at_08A4B3FC, L::at_08A4B408, L::at_08A4B414, L::at_08A4B420, L::at_08A4B42C};
    for (u32 i = 0; i < 6; ++i) put_word(entry::flyer_point_hash_table + 4 * i, u32(cases[i]));
    for (u32 i = 0; i < 8; ++i) {
        gcall<entry::flyer_effect_point_hash>(ctx, 0u, i);
        EXPECT_EQ(ctx.v0(), 0xC0638E87u + (i < 6 ? i : 0)) << i;
        EXPECT_EQ(ctx.v1(), ctx.v0());
    }
}

TEST_F(FlyerPointEffects, TheToneRearmsFromTheDistanceOnlyWhenTheRelatedObjectIsListed) {
    entry::flyer_tone_pause_scale.set(0.5f);
    tone();
    EXPECT_EQ(get(F, flyer::tone_pause), 0.0f) << "no related object: nothing runs";
    g_related = 99;
    tone();
    EXPECT_EQ(get(F, flyer::tone_pause), -0.25f) << "not listed: counted down, not re-armed";
    related_at_four();
    // No bank knows the sound: no voice starts, the pause is re-armed all the same.
    tone();
    EXPECT_EQ(get(F, flyer::tone_voice), -1);
    EXPECT_EQ(get(F, flyer::tone_pause), 2.0f);
    tone();
    EXPECT_EQ(get(F, flyer::tone_pause), 1.75f) << "a pause still running only counts down";
    // A voice that has ended is let go, and with the pause run out the next start comes.
    set(F, flyer::tone_voice, 3);
    set(F, flyer::tone_pause, 0.25f);
    tone();
    EXPECT_EQ(get(F, flyer::tone_voice), -1);
    EXPECT_EQ(get(F, flyer::tone_pause), 2.0f) << "a pause of exactly 0 allows a start";
    set(F + flyer::MODEL_AT, mobj::level, 0.0f);
    tone();
    EXPECT_EQ(get(F, flyer::tone_pause), 2.0f);
}

TEST_F(FlyerPointEffects, TheNoticeIsResentWhileTheHudLacksItAndCancelsThrust) {
    set(F, flyer::region_flags, 0x40u);
    set(F, vehicle::axis_blend, 0.5f);
    gcall<entry::flyer_hud_notice>(ctx, F);
    gcall<entry::flyer_hud_notice>(ctx, F);
    EXPECT_EQ(g_notified, 2u);
    EXPECT_EQ(get(F, vehicle::axis_blend), 0.0f);
    EXPECT_EQ(get(F, vehicle::flags_b) & 0x4u, 0x4u);
    g_route = 1;
    set(F, vehicle::axis_blend, -0.5f);
    gcall<entry::flyer_hud_notice>(ctx, F);
    EXPECT_EQ(g_notified, 2u);
    EXPECT_EQ(get(F, vehicle::axis_blend), -0.5f) << "only forward thrust is cancelled";
    // Out of the region: a held craft keeps the body flag, a free one drops it.
    set(F, flyer::region_flags, 0u);
    set(F, vehicle::flags_b, 0x4u | 0x8u);
    gcall<entry::flyer_hud_notice>(ctx, F);
    EXPECT_EQ(get(F, vehicle::flags_b), 0xCu);
    set(F, vehicle::flags_b, 0x4u);
    gcall<entry::flyer_hud_notice>(ctx, F);
    EXPECT_EQ(get(F, vehicle::flags_b), 0u);
}

TEST_F(FlyerPointEffects, TheSmallMethodsAnswerFromTheirFields) {
    set(F, flyer::cruise_speed, 20.0f);
    set(F, flyer::speed_factor, 0.5f);
    set(F, flyer::cruise_override, -0.0f);
    EXPECT_EQ(gcall_f<entry::flyer_cruise_limit>(ctx, F), 10.0f) << "either zero means no override";
    set(F, flyer::cruise_override, 7.0f);
    EXPECT_EQ(gcall_f<entry::flyer_cruise_limit>(ctx, F), 7.0f);
    set(F, vehicle::flags_b, 0x8u);
    EXPECT_EQ(gcall<entry::flyer_hold_flag_get>(ctx, F), 1u);
    // The ramp reaches its ends and stays there.
    entry::flyer_ramp_top.set(1.0f);
    entry::flyer_ramp_bottom.set(0.0f);
    set(F, flyer::ramp, 1.0f);
    set(F, flyer::flags, 0x4u);
    gcall<entry::flyer_blend_ramp>(ctx, F);
    EXPECT_EQ(get(F, flyer::ramp), 1.0f);
    set(F, flyer::flags, 0u);
    set(F, flyer::ramp, 0.1f);
    gcall<entry::flyer_blend_ramp>(ctx, F);
    EXPECT_EQ(get(F, flyer::ramp), 0.0f);
    // The score: both terms within [0, B]; a NaN or negative term counts as 0.
    entry::flyer_score_top.set(1.0f);
    entry::flyer_score_angle_weight.set(3.0f);
    entry::flyer_score_offset.set(0.5f);
    set(F, controllable::target_range, 100.0f);
    set(F, controllable::target_angle_max, 2.0f);
    EXPECT_FLOAT_EQ(gcall_f<entry::flyer_score_from_pair>(ctx, F, 50.0f, 1.0f), 2.0f * 0.5f + 3.0f * 0.5f - 0.5f);
    EXPECT_FLOAT_EQ(gcall_f<entry::flyer_score_from_pair>(ctx, F, 500.0f, -1.0f), 0.0f + 3.0f - 0.5f);
    EXPECT_FLOAT_EQ(gcall_f<entry::flyer_score_from_pair>(ctx, F, std::nanf(""), 9.0f), 2.0f - 0.5f);
}

}  // namespace
}  // namespace entities_flyer_point_effects_unit_test
