// The starfighter's point effects (creation retries, the speed test, the point names, and the
// class count held to the six slots with effects really made), its proximity tone, its HUD notice and its small methods.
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
#include "game/animation/skeletal/bone_attach_node.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/entries.h"
#include "tests/animation/skeletal_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/hud/hud_player.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/live_effects.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_flyer_point_effects_unit_test {
namespace {

constexpr u32 S = 0x09380000u;
constexpr u32 F = S, F_T = S + 0x800, FN_E = S + 0xC00, ID_T = S + 0x1000, FN_ID = S + 0x1100;
constexpr u32 POS = S + 0x1200, O = S + 0x2000, O_T = S + 0x2400, FN_O = S + 0x2500, O_POS = S + 0x2600;
constexpr u32 O_MODEL_AT = 0x40, O_ID_AT = 0x100;
float g_cruise = 0;
u32 g_related = OBJECT_ID_NONE;
constexpr u32 OCCUPANT = S + 0x2800, OCCUPANT_VT = S + 0x2A00, HUD_TEXTS = S + 0x4000;  // the player flying the craft
constexpr u32 NOTICE_KIND = 2, NOTICE_TEXT = 0x0859604Bu;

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
    u32 hud_panel = 0;  // the notification panel of the occupant's HUD record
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
        g_cruise = 10.0f, g_related = OBJECT_ID_NONE;
        entry::game_delta.set(0.25f);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);  // the object tables, as the start-up makes them
        // The display started for real; the occupant, player 55 in slot 0, finds its record.
        hud_panel = hud_test::hud_start_panel(ctx, HUD_TEXTS);
        ASSERT_NE(hud_panel, 0u);
        hud_test::hud_player_put(ctx, OCCUPANT, OCCUPANT_VT, 55u);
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
    for (u32 i = 0; i < 6; ++i) image_table_put(entry::flyer_point_hash_table + 4 * i, {u32(cases[i])});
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
    const u32 pool = rd32(get(hud_panel, npanel::channel_data) + 4 * notify_test::CHANNEL_OF[NOTICE_KIND]);
    const u32 slot = get(pool, npool::slots);
    const auto showing = [&] {
        return gcall<entry::hud_route_by_kind>(ctx, hud_panel, NOTICE_KIND, NOTICE_TEXT, HUD_TEXT_GROUP) != 0;
    };
    gcall<entry::flyer_hud_notice>(ctx, F);
    EXPECT_TRUE(showing());
    gcall<entry::notify_panel_clear_all>(ctx, hud_panel, 1u);  // the HUD has lost it
    gcall<entry::flyer_hud_notice>(ctx, F);
    EXPECT_TRUE(showing());
    EXPECT_EQ(get(slot, nslot::key_b), HUD_TEXT_GROUP);
    EXPECT_EQ(get(F, vehicle::axis_blend), 0.0f);
    EXPECT_EQ(get(F, vehicle::flags_b) & 0x4u, 0x4u);
    gcall<entry::notify_panel_update>(ctx, hud_panel);  // shown for a while: a new post would start over
    set(F, vehicle::axis_blend, -0.5f);
    gcall<entry::flyer_hud_notice>(ctx, F);
    EXPECT_EQ(get(slot, nslot::elapsed), 0.25f) << "a notice that shows is not sent again";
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

// The point effects made for real: the class from a registry file, the craft's model a real
// instance whose definition names the six points, each effect made by effect_create from a
// registered definition and hung on its point by an effect-carrying node.
class FlyerPointEffectsMade : public SkeletalFixture {};

TEST_F(FlyerPointEffectsMade, TheClassCountIsHeldToTheSixSlotsAndACountOfZeroAsksAgain) {
    constexpr u32 PROP_COUNT = 0x4BCF0276u, PROP_DEF = 0x77FBC6BFu, FIRST = 0xC0638E87u, FX_KEY = 0x7A00u;
    constexpr u32 FX_CONTEXT = 0x51u, EFFECTS_ON = 0x80000000u;
    constexpr u32 OBJ = 0x09360000u, OBJ_T = OBJ + 0x800;  // the craft and its class table's offset words
    constexpr i32 COUNTS[] = {6, 7, 9, 0};
    run([&](CpuContext& ctx) {
        flow_registry::RegistryFile file;
        file.start(1).type(flyer::CLASS_KEY, 4);
        for (const i32 n : COUNTS) file.entry(0x4300u + (u32)n, 2).int_prop(PROP_COUNT, (u32)n).ref_prop(PROP_DEF, FX_KEY, 0);
        flow_registry::load(ctx, file);
        live_fx::start(ctx, FX_CONTEXT);
        live_fx::add_live_effect(ctx, FX_KEY);
        gcall<entry::resource_context_begin>(ctx, 1u, 0u);
        // The hull names a seventh point after the six, so a seventh effect would find a place.
        GuestFrame f(ctx, 8);
        gcall<entry::model_registry_add_def>(ctx, entry::current_model_registry.get(), guest_text(ctx, "craft"), f.at(0));
        const u32 def = rd32(f.at(0));
        gcall<entry::array_new_named_points>(ctx, mdef::points.at(def), 7u);
        for (u32 i = 0; i < 7; ++i) {
            const u32 p = get(def, mdef::points) + mdef::point_stride * i;
            wrf(p + mpoint::position, 1.0f + (float)i);
            for (u32 k = 0; k < 9; k += 4) wrf(p + mpoint::rotation + 4 * k, 1.0f);
            set(p, mpoint::bone, -1);
            set(p, mpoint::key, FIRST + i);
        }
        set(def, mdef::point_count, 7);
        // The slots the point query and the hanging reach, as the image holds them: the root
        // layer's evaluation, the effect-carrying node's deleting destructor and attach.
        put_word(entry::anim_layer_vtable + 24, guest_entry_address(entry::anim_layer_evaluate_root));
        put_word(entry::effect_attach_node_vtable + 4, guest_entry_address(entry::effect_node_delete));
        put_word(entry::effect_attach_node_vtable + 12, guest_entry_address(entry::animnode_attach));
        put_words(entry::quat_identity, {0, 0, 0, f2u(1.0f)});  // the image's constant a new instance starts from
        put_word(OBJ_T - 16, flyer::REPLICATED_AT);
        put_word(OBJ_T - 12, flyer::MODEL_AT);

        const u32 table = entry::effect_table;
        auto craft = [&](i32 class_count) {
            guest_fill(OBJ, 0, flyer::size);
            set(OBJ, world_obj::vtable, OBJ_T);
            set(OBJ + flyer::REPLICATED_AT, oroot::ref_category, flyer::CLASS_KEY);
            set(OBJ + flyer::REPLICATED_AT, oroot::ref_name, 0x4300u + (u32)class_count);
            for (u32 k = 0; k < 9; k += 4) wrf(OBJ + vehicle::orientation + 4 * k, 1.0f);
            const u32 hull = gcall<entry::cxx_operator_new>(ctx, minst::size);
            gcall<entry::model_instance_construct>(ctx, hull, gcall<entry::hash_path>(ctx, guest_text(ctx, "craft")));
            wr32(OBJ + flyer::MODEL_AT + mobj::model + mcomp::instance.offset, hull);
            return hull;
        };
        auto effects = [] { return live_fx::effect_count(); };

        for (const i32 n : {6, 7, 9}) {
            SCOPED_TRACE(n);
            const u32 hull = craft(n);
            const u32 before = effects();
            gcall<entry::flyer_bone_effects_create>(ctx, OBJ);
            ASSERT_EQ(get(OBJ, flyer::bone_effect_count), 6) << "the count word after the six keys holds the count";
            EXPECT_EQ(effects(), before + 6) << "no effect is made past the sixth point";
            EXPECT_EQ(get(OBJ, vehicle::flags) & EFFECTS_ON, 0u) << "they start switched off";
            // From the head the last one hung comes first: the sixth point's node leads.
            u32 node = get(hull, minst::nodes);
            for (u32 i = 6; i-- > 0; node = get(node, anode::next)) {
                ASSERT_NE(node, 0u) << i;
                const u32 key = rd32(OBJ + flyer::bone_effect_ids + 4 * i);
                const u32 e = gcall<entry::keyed_table_get_constructed>(ctx, table, key);
                ASSERT_NE(e, 0u) << i;
                EXPECT_EQ(get(node, effect_anode::handle), key) << i;
                EXPECT_EQ(get(node, anode::point), (i32)i) << i;
                EXPECT_EQ(live_fx::position_x(e), 1.0f + (float)i) << "made at its own point";
            }
            EXPECT_EQ(node, 0u) << "six nodes on the hull, none for the seventh point";
            // Release walks exactly the six: each is marked for removal, the count goes back to 0.
            gcall<entry::flyer_effects_release>(ctx, OBJ);
            for (u32 i = 0; i < 6; ++i) {
                const u32 e = gcall<entry::keyed_table_get>(ctx, table, rd32(OBJ + flyer::bone_effect_ids + 4 * i));
                EXPECT_TRUE(live_fx::marked_removed(e)) << i;
            }
            EXPECT_EQ(get(OBJ, flyer::bone_effect_count), 0);
        }
        {
            SCOPED_TRACE("count 0");
            const u32 hull = craft(0);
            const u32 before = effects();
            for (int frame = 0; frame < 2; ++frame) {
                gcall<entry::flyer_bone_effects_create>(ctx, OBJ);
                EXPECT_EQ(get(OBJ, flyer::bone_effect_count), 0) << frame;
                EXPECT_EQ(effects(), before) << frame;
                EXPECT_EQ(get(hull, minst::nodes), 0u) << frame;
            }
            // Still asking: once the class names some, the next frame makes them.
            set(OBJ + flyer::REPLICATED_AT, oroot::ref_name, 0x4306u);
            gcall<entry::flyer_bone_effects_create>(ctx, OBJ);
            EXPECT_EQ(get(OBJ, flyer::bone_effect_count), 6);
            EXPECT_EQ(effects(), before + 6);
        }
    });
}

}  // namespace
}  // namespace entities_flyer_point_effects_unit_test
