// The 0x801d vehicle's model steps: the part models' rates from the speed and the turn (and a
// remote vehicle's turn estimated from its heading), the clip state that speed and turn select,
// and the driven body's two state tables as the image holds them: a case per state, the
// per-frame cases setting the playback step, the cases entered with their factors in registers,
// and the clips the state changes start on a real model instance.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/gameobjects/model/model_object.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/objects/objects.h"
#include "game/resources/entries.h"
#include "tests/animation/skeletal_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"

namespace entities_vehicle_b_parts_unit_test {
namespace {
// The image's state limits, dot limits and first rate of the animation step (image words whose
// values no source gives: these stand in for them).
void anim_limits_put() {
    entry::vehicle_b_state_fast.set(20.0f);
    entry::vehicle_b_state_moving.set(5.0f);
    entry::vehicle_b_state_reverse_fast.set(-10.0f);
    entry::vehicle_b_state_reverse.set(-2.0f);
    entry::vehicle_b_state_turn_neg.set(-0.5f);
    entry::vehicle_b_state_turn_pos.set(0.5f);
    entry::vehicle_b_anim_dot_high.set(1.0f);
    entry::vehicle_b_anim_dot_low.set(-1.0f);
    entry::vehicle_b_rate_a.set(0.1f);
}
using namespace vehicle_b;

constexpr u32 S = 0x09360000u;
constexpr u32 V = S, V_T = S + 0x800, FN_E = S + 0xC00, ROT = S + 0x1000, PARTS = S + 0x1100;
constexpr float NO_RATE = -77.0f;  // a part's rate word before any step writes it
constexpr u32 ANIMATED = 0x20000;

void method(CpuContext& c, u32 entry) {
    c.v0() = entry - FN_E == 312 ? ROT : 0u;  // the rotation rows
    c.setf(0, 0.0f);
}

u32 part(u32 i) { return PARTS + 0x140 * i; }
float rate(u32 i) { return rdf(part(i) + 184); }
float playback() { return rdf(V + MODEL_AT + 204); }

class VehicleBParts : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        guest_fill(S, 0, 0x1600);
        for (u32 slot = 0; slot < 0x300; slot += 4) {
            put_word(V_T + slot, FN_E + slot);
            register_double(FN_E + slot, method);
        }
        put_word(V_T - 16, REPLICATED_AT);
        put_word(V_T - 12, MODEL_AT);
        set(V, world_obj::vtable, V_T);
        set(V + REPLICATED_AT, oroot::id, 77u);
        turn_rows(0.0f);
        for (u32 i = 0; i < 9; ++i) put_float(V + vehicle::orientation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        set(V, last_forward_z, 1.0f);
        entry::game_delta.set(0.5f);
        entry::vehicle_b_part_forward.set(1.0f);
        entry::vehicle_b_part_dot_low.set(-1.0f);
        entry::vehicle_b_part_rate.set(0.5f);
        entry::vehicle_b_part_dead_zone.set(0.5f);
    }
    // The rows a vehicle turned by t about the vertical axis answers: its nose at (sin t, 0, cos t).
    void turn_rows(float t) {
        const float c = std::cos(t), s = std::sin(t);
        const float m[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, m[i]);
    }
    void hang(u32 n) {
        for (u32 i = 0; i < 3; ++i) {
            put_float(part(i) + 184, NO_RATE);
            put_word(V + part_model_a.offset + 4 * i, i < n ? part(i) : 0u);
        }
    }
};

TEST_F(VehicleBParts, PartRatesAreTheSpeedRateAndItPlusOrMinusTwiceTheTurn) {
    struct Case {
        const char* what;
        u32 parts;
        float speed, turn;
        float want[3];
    };
    // Rate 0.5 per unit of speed, dead zone 0.5: speed 4 and turn 0.25 give m = 2, w = 0.5.
    const Case cases[] = {
        {"three parts: middle m, sides m + w and m - w", 3, 4.0f, 0.25f, {2.0f, 2.5f, 1.5f}},
        {"two parts: m + w and m - w", 2, 4.0f, 0.25f, {2.5f, 1.5f, NO_RATE}},
        {"a single part gets no rate", 1, 4.0f, 0.25f, {NO_RATE, NO_RATE, NO_RATE}},
        {"a rate at the dead zone stays, one below it is 0", 3, 1.0f, 0.2f, {0.5f, 0.9f, 0.0f}},
        {"reversing: magnitudes count", 3, -4.0f, 0.25f, {-2.0f, -1.5f, -2.5f}},
    };
    set(V, controllable::control_flags, controllable::LOCAL_CONTROL);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        hang(k.parts);
        put_float(V + vehicle::local_velocity + 8, k.speed);
        set(V, vehicle::assist_yaw, k.turn);
        gcall<entry::vehicle_b_nodes_step>(ctx, V);
        for (u32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(rate(i), k.want[i]) << i;
        EXPECT_EQ(get(V, vehicle::assist_yaw), k.turn);
    }
    // Without a first part nothing is touched, not even the heading.
    hang(0);
    put_word(V + part_model_b.offset, part(1));
    set(V, last_forward_z, 0.25f);
    gcall<entry::vehicle_b_nodes_step>(ctx, V);
    EXPECT_EQ(rate(1), NO_RATE);
    EXPECT_EQ(get(V, last_forward_z), 0.25f);
}

// A vehicle steered elsewhere: the turn comes from how far the nose moved since the last frame,
// per unit of frame time, and the smoothed rate is left as it was.
TEST_F(VehicleBParts, ARemoteVehicleEstimatesItsTurnFromTheHeadingAndKeepsItsOwnRate) {
    hang(3);
    set(V, vehicle::assist_yaw, 9.0f);
    put_float(V + vehicle::local_velocity + 8, 4.0f);
    turn_rows(0.3f);
    gcall<entry::vehicle_b_nodes_step>(ctx, V);
    // 0.3 in half a second: 0.6, so w = 1.2 about m = 2.
    EXPECT_NEAR(rate(0), 2.0f, 1e-6f);
    EXPECT_NEAR(rate(1), 3.2f, 1e-5f);
    EXPECT_NEAR(rate(2), 0.8f, 1e-5f);
    EXPECT_EQ(get(V, vehicle::assist_yaw), 9.0f);
    EXPECT_FLOAT_EQ(get(V, last_forward_x), std::sin(0.3f));
    EXPECT_FLOAT_EQ(get(V, last_forward_z), std::cos(0.3f));
    // The same heading again: no turn.
    gcall<entry::vehicle_b_nodes_step>(ctx, V);
    EXPECT_NEAR(rate(1), 2.0f, 1e-2f);
    EXPECT_NEAR(rate(2), 2.0f, 1e-2f);
}

TEST_F(VehicleBParts, TheClipStateTestsSpeedFirstThenTheTurnInItsOrder) {
    entry::vehicle_b_state_fast.set(20.0f);
    entry::vehicle_b_state_moving.set(5.0f);
    entry::vehicle_b_state_reverse_fast.set(-10.0f);
    entry::vehicle_b_state_reverse.set(-2.0f);
    entry::vehicle_b_state_turn_neg.set(-0.5f);
    entry::vehicle_b_state_turn_pos.set(0.5f);
    struct Case {
        float speed, turn;
        u32 want;
    };
    const Case cases[] = {
        {21, 0, 2}, {20, 0, 1}, {6, 1, 1},  {5, 0, 0},  {-11, 0, 4}, {-10, 0, 3},
        {-3, 1, 3}, {-2, -1, 6}, {0, -0.5f, 0}, {0, 0.6f, 7}, {0, 0.5f, 0},
    };
    for (const Case& k : cases) {
        set(V, vehicle::assist_yaw, k.turn);
        EXPECT_EQ(gcall<entry::vehicle_b_anim_state_select>(ctx, V, k.speed), k.want) << k.speed << " " << k.turn;
    }
}

// A driven body with the image's tables in place (states 0 and 1 here): a state change runs its
// change case, every frame its state's per-frame case; the per-frame cases set the playback
// step from the speed, the turn or the frame step.
TEST_F(VehicleBParts, TheStateTablesPickTheCaseAndThePerFrameCaseSetsThePlaybackStep) {
    using D = vehicle_b_anim_driven_label;
    using C = vehicle_b_anim_cases_label;
    anim_limits_put();
    entry::vehicle_b_rate_d.set(2.0f);
    const u32 change[8] = {u32(D::at_08A531C0), u32(D::at_08A531C0), u32(D::at_08A531C0), 0, 0, 0, u32(D::at_08A531C0), 0};
    const u32 frame[8] = {u32(D::at_08A531A8), u32(C::at_08A531D4), 0, 0, 0, 0, u32(C::at_08A53210), 0};
    for (u32 i = 0; i < 8; ++i) {
        put_word(entry::vehicle_b_change_cases + 4 * i, change[i]);
        put_word(entry::vehicle_b_frame_cases + 4 * i, frame[i]);
    }
    set(V, vehicle::occupant_id, 5u);  // a driver
    set(V, vehicle::flags, ANIMATED);
    set(V + MODEL_AT, mobj::level, 1.0f);
    set(V, controllable::control_flags, controllable::LOCAL_CONTROL);
    set(V, anim_state, 1u);
    // Moving at 10, state 1 kept: 0.5 x 0.1 x 10.
    put_float(V + vehicle::local_velocity + 8, 10.0f);
    gcall<entry::vehicle_b_anim_step>(ctx, V);
    EXPECT_EQ(get(V, anim_state), 1u);
    EXPECT_FLOAT_EQ(playback(), 0.5f);
    // Standing: the change case of state 0 returns at once, no per-frame case this frame.
    put_float(V + MODEL_AT + 204, -1.0f);
    put_float(V + vehicle::local_velocity + 8, 0.0f);
    gcall<entry::vehicle_b_anim_driven>(ctx, V);
    EXPECT_EQ(get(V, anim_state), 0u);
    EXPECT_EQ(playback(), -1.0f);
    // Still standing: state 0's per-frame case, the frame step.
    gcall<entry::vehicle_b_anim_driven>(ctx, V);
    EXPECT_EQ(playback(), 0.5f);
    // Turning hard: state 6, its rate from the turn (0.5 x 2 x -0.75) from the next frame on.
    set(V, vehicle::assist_yaw, -0.75f);
    gcall<entry::vehicle_b_anim_driven>(ctx, V);
    gcall<entry::vehicle_b_anim_driven>(ctx, V);
    EXPECT_EQ(get(V, anim_state), 6u);
    EXPECT_FLOAT_EQ(playback(), -0.75f);
    // Fast: state 2, whose change case returns; its per-frame word names no case, which stops
    // the game on the next frame.
    set(V, vehicle::assist_yaw, 0.0f);
    put_float(V + vehicle::local_velocity + 8, 25.0f);
    gcall<entry::vehicle_b_anim_driven>(ctx, V);
    EXPECT_EQ(get(V, anim_state), 2u);
    EXPECT_THROW(gcall<entry::vehicle_b_anim_driven>(ctx, V), FatalError);
}

// The wreck's branch (its timer run down, the frame step as playback step) is taken for a health
// at or below 0 only; a health that is no number animates as a live vehicle does.
TEST_F(VehicleBParts, OnlyAHealthAtOrBelowZeroTakesTheWrecksBranch) {
    using D = vehicle_b_anim_driven_label;
    anim_limits_put();
    for (u32 i = 0; i < 8; ++i) {
        put_word(entry::vehicle_b_change_cases + 4 * i, u32(D::at_08A531C0));
        put_word(entry::vehicle_b_frame_cases + 4 * i, u32(D::at_08A531A8));
    }
    set(V, vehicle::occupant_id, 5u);
    set(V, vehicle::flags, ANIMATED);
    set(V, controllable::control_flags, controllable::LOCAL_CONTROL);
    put_float(V + vehicle::local_velocity + 8, 10.0f);
    struct Case {
        float health, timer_after;
    } cases[] = {{0.0f, 1.5f}, {-1.0f, 1.5f}, {std::numeric_limits<float>::quiet_NaN(), 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        set(V, anim_state, 1u);
        set(V, vehicle::float1076, 2.0f);
        set(V + MODEL_AT, mobj::level, c.health);
        gcall<entry::vehicle_b_anim_step>(ctx, V);
        EXPECT_EQ(get(V, vehicle::float1076), c.timer_after);
    }
}

// The cases the tables jump to with the vehicle in s0 and the speed in f20, three of them with
// their factors already in the FPU registers; the store itself takes f0.
TEST_F(VehicleBParts, CasesEnteredWithTheirFactorsInRegistersStoreTheirStep) {
    using D = vehicle_b_anim_driven_label;
    using C = vehicle_b_anim_cases_label;
    struct Case {
        u32 label;
        float f0, f1, f12, want;
    };
    // Frame step 0.5, speed 4.
    const Case cases[] = {
        {u32(C::at_08A531DC), 3.0f, 0, 0, 6.0f},  // f0 x speed
        {u32(C::at_08A531E0), 0, 0, 3.0f, 1.5f},  // f12
        {u32(C::at_08A5321C), 3.0f, 2.0f, 0, 3.0f},  // f1 x f0
        {u32(D::at_08A531B8), 7.0f, 0, 0, 7.0f},  // the store: f0 as it is
        {u32(D::at_08A531A8), 0, 0, 0, 0.5f},   // the frame step
    };
    for (const Case& k : cases) {
        put_float(V + MODEL_AT + 204, -1.0f);
        ctx.r[R_S0] = V;
        ctx.setf(20, 4.0f);
        ctx.setf(0, k.f0);
        ctx.setf(1, k.f1);
        ctx.setf(12, k.f12);
        gcall_addr(ctx, k.label);
        EXPECT_FLOAT_EQ(playback(), k.want) << std::hex << k.label;
    }
    EXPECT_THROW(gcall_addr(ctx, u32(D::at_08A53164)), FatalError);
}

// A driven body on a real model instance, its class loaded from a registry file: a state change
// starts the state's clip (the standing clip for state 0, the class's reference for the others)
// in the request layer, then the state's per-frame case sets the playback step; a state whose
// class names no clip starts nothing.
class VehicleBClips : public SkeletalFixture {};

TEST_F(VehicleBClips, AStateChangeStartsItsClipOnceAndAClassWithoutOneStartsNothing) {
    using D = vehicle_b_anim_driven_label;
    using C = vehicle_b_anim_cases_label;
    constexpr u32 CLASS = 0x4343u, PROP_STANDING = 0x2474011Bu, PROP_CRUISE = 0xD0A3E35Au;
    constexpr u32 REQUEST_LAYER = 0xC052BFB6u;
    run([&](CpuContext& ctx) {
        guest_fill(S, 0, 0x1600);
        const u32 stand = gcall<entry::hash_path>(ctx, guest_text(ctx, "stand"));
        const u32 cruise = gcall<entry::hash_path>(ctx, guest_text(ctx, "cruise"));
        // The class names the standing clip and the first state clip, not the second.
        flow_registry::RegistryFile file;
        file.start(1).type(CLASS_KEY, 1).entry(CLASS, 2).ref_prop(PROP_STANDING, stand, 0).ref_prop(PROP_CRUISE, cruise, 0);
        flow_registry::load(ctx, file);
        gcall<entry::resource_context_begin>(ctx, 1u, 0u);
        GuestFrame f(ctx, 8);
        for (const char* name : {"stand", "cruise"})
            gcall<entry::model_registry_add_clip>(ctx, entry::current_model_registry.get(), guest_text(ctx, name), f.at(0));
        const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        gcall<entry::model_instance_construct>(ctx, inst, 0u);
        put_word(V_T - 16, REPLICATED_AT);
        put_word(V_T - 12, MODEL_AT);
        set(V, world_obj::vtable, V_T);
        set(V + REPLICATED_AT, oroot::ref_category, CLASS_KEY);
        set(V + REPLICATED_AT, oroot::ref_name, CLASS);
        wr32(V + MODEL_AT + mobj::model + mcomp::instance.offset, inst);
        set(V + MODEL_AT, mobj::level, 1.0f);
        for (u32 i = 0; i < 9; ++i) put_float(V + vehicle::orientation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        set(V, last_forward_z, 1.0f);
        set(V, vehicle::occupant_id, 5u);  // a driver
        set(V, vehicle::flags, ANIMATED);
        set(V, controllable::control_flags, controllable::LOCAL_CONTROL);
        entry::game_delta.set(0.5f);
        anim_limits_put();
        // The request layer's first track needs no fade link: it goes through slot 1, where the
        // image holds one of the three copies of the fade link's deleting destructor (which one
        // is not known; all three are the one routine).
        put_vtable(entry::anim_link_b_vtable, {0, guest_entry_address(entry::fade_link_delete)});
        // States 0, 1 and 2: the standing clip, state clips 0 and 1.
        const u32 change[3] = {u32(D::at_08A53158), u32(C::at_08A53234), u32(C::at_08A53244)};
        const u32 frame[3] = {u32(D::at_08A531A8), u32(C::at_08A531D4), u32(D::at_08A531A8)};
        for (u32 i = 0; i < 3; ++i) {
            put_word(entry::vehicle_b_change_cases + 4 * i, change[i]);
            put_word(entry::vehicle_b_frame_cases + 4 * i, frame[i]);
        }
        auto track_of = [&](u32 key) {
            const u32 n = tree_find(inst + minst::tracks, key, WORD_NODE_LEFT, false);
            return n != 0 ? rd32(n + 4) : 0u;
        };
        auto request_layer = [&] {
            const u32 n = tree_find(inst + minst::layers, REQUEST_LAYER, WORD_NODE_LEFT, false);
            return n != 0 ? rd32(n + 4) : 0u;
        };
        auto frame_at = [&](float speed) {
            put_float(V + MODEL_AT + 204, -1.0f);
            put_float(V + vehicle::local_velocity + 8, speed);
            gcall<entry::vehicle_b_anim_step>(ctx, V);
        };

        // Standing, coming from state 1: the standing clip starts in its alternate form.
        set(V, anim_state, 1u);
        frame_at(0.0f);
        EXPECT_EQ(get(V, anim_state), 0u);
        const u32 standing = track_of(stand);
        ASSERT_NE(standing, 0u);
        EXPECT_EQ(get(standing, aitem::flags), 0x10009u | 4u);
        ASSERT_NE(request_layer(), 0u);
        EXPECT_EQ(list_keys(request_layer()), std::vector<u32>{stand});
        EXPECT_EQ(playback(), 0.5f) << "state 0's per-frame case ran after the start";

        // Moving: the class's first state clip joins the same layer; the rate follows the speed.
        frame_at(10.0f);
        EXPECT_EQ(get(V, anim_state), 1u);
        const u32 moving = track_of(cruise);
        ASSERT_NE(moving, 0u);
        EXPECT_EQ(get(moving, aitem::flags), 0x10009u | 4u);
        EXPECT_EQ(list_keys(request_layer()).size(), 2u);
        EXPECT_FLOAT_EQ(playback(), 0.5f * 0.1f * 10.0f);
        // The same state next frame starts nothing new.
        const u32 link = get(V, vehicle::word1072);
        frame_at(10.0f);
        EXPECT_EQ(track_of(cruise), moving);
        EXPECT_EQ(get(V, vehicle::word1072), link);
        EXPECT_EQ(list_keys(request_layer()).size(), 2u);

        // Fast: the class names no clip for state 2, so no track and no link are made; the
        // per-frame case still runs.
        frame_at(25.0f);
        EXPECT_EQ(get(V, anim_state), 2u);
        EXPECT_EQ(get(V, vehicle::word1072), link);
        EXPECT_EQ(list_keys(request_layer()).size(), 2u);
        EXPECT_EQ(playback(), 0.5f);
        gcall<entry::model_registry_module_shutdown>(ctx);
    });
}

// The class's part models made from real definitions of the model registry and hung by real
// carrying nodes on the named point of the vehicle's own model: one per slot in the class's
// order, each node keyed by its part's resource; a resource the registry does not hold empties
// its slot and every later one; a class without the flag hangs nothing.
class VehicleBPartModels : public SkeletalFixture {};

TEST_F(VehicleBPartModels, EachPartHangsOnTheAttachPointUntilAResourceIsMissing) {
    constexpr u32 PROP_PARTS = 0xFC3C5538u, ATTACH_POINT = 0xC3E1AF26u;
    constexpr u32 PROP_PART[3] = {0xCC663845u, 0xCC663846u, 0xCC663847u};
    constexpr u32 ALL = 0x4341u, MISSING_MIDDLE = 0x4342u, NO_FLAG = 0x4343u;
    run([&](CpuContext& ctx) {
        guest_fill(S, 0, 0x1600);
        const char* names[3] = {"rotor", "wing_l", "wing_r"};
        u32 part_def[3], part_key[3];
        for (u32 i = 0; i < 3; ++i) part_key[i] = gcall<entry::hash_path>(ctx, guest_text(ctx, names[i]));
        const u32 gone = gcall<entry::hash_path>(ctx, guest_text(ctx, "no_such_part"));
        // The class records first: the registry file is read from a buffer of its own.
        flow_registry::RegistryFile file;
        file.start(1).type(CLASS_KEY, 3);
        file.entry(ALL, 4).bool_prop(PROP_PARTS, true);
        for (u32 i = 0; i < 3; ++i) file.ref_prop(PROP_PART[i], part_key[i], 0);
        file.entry(MISSING_MIDDLE, 4).bool_prop(PROP_PARTS, true).ref_prop(PROP_PART[0], part_key[0], 0);
        file.ref_prop(PROP_PART[1], gone, 0).ref_prop(PROP_PART[2], part_key[2], 0);
        file.entry(NO_FLAG, 2).bool_prop(PROP_PARTS, false).ref_prop(PROP_PART[0], part_key[0], 0);
        flow_registry::load(ctx, file);
        gcall<entry::resource_context_begin>(ctx, 1u, 0u);
        GuestFrame f(ctx, 8);
        auto add_def = [&](const char* name, std::initializer_list<u32> points) {
            gcall<entry::model_registry_add_def>(ctx, entry::current_model_registry.get(), guest_text(ctx, name), f.at(0));
            const u32 def = rd32(f.at(0));
            // The point list as the skeleton loader makes it: its own counted array, then the
            // count and each point's key.
            gcall<entry::array_new_named_points>(ctx, mdef::points.at(def), (u32)points.size());
            const u32 table = get(def, mdef::points);
            u32 i = 0;
            for (const u32 k : points) wr32(table + mdef::point_stride * i++ + mdef::point_key, k);
            set(def, mdef::point_count, (i32)points.size());
            return def;
        };
        // The hull carries the attach point second; the parts have points of their own.
        const u32 hull_def = add_def("hull", {0x1234u, ATTACH_POINT});
        for (u32 i = 0; i < 3; ++i) part_def[i] = add_def(names[i], {0x55u});
        // The carrying node's attach and deleting destructor, as the image's table has them.
        put_word(entry::model_attach_node_vtable + 4, guest_entry_address(entry::model_attach_node_delete));
        put_word(entry::model_attach_node_vtable + 12, guest_entry_address(entry::model_attach_node_attach));
        put_word(V_T - 16, REPLICATED_AT);
        put_word(V_T - 12, MODEL_AT);
        set(V, world_obj::vtable, V_T);
        set(V + REPLICATED_AT, oroot::ref_category, CLASS_KEY);

        const u32 parts[3] = {part_model_a.offset, part_model_b.offset, part_model_c.offset};
        auto setup = [&](u32 cls) {
            const u32 hull = gcall<entry::cxx_operator_new>(ctx, minst::size);
            gcall<entry::model_instance_construct>(ctx, hull, gcall<entry::hash_path>(ctx, guest_text(ctx, "hull")));
            EXPECT_EQ(get(hull, minst::def), hull_def);
            wr32(V + MODEL_AT + mobj::model + mcomp::instance.offset, hull);
            for (const u32 off : parts) wr32(V + off, 0u);
            set(V + REPLICATED_AT, oroot::ref_name, cls);
            gcall<entry::vehicle_b_model_setup>(ctx, V);
            return hull;
        };
        // The nodes on the hull from the head: the last one hung comes first.
        auto hung = [](u32 hull) {
            std::vector<u32> nodes;
            for (u32 n = get(hull, minst::nodes); n != 0 && nodes.size() < 8; n = get(n, anode::next)) nodes.push_back(n);
            return std::vector<u32>(nodes.rbegin(), nodes.rend());
        };

        {
            SCOPED_TRACE("all three parts");
            const u32 hull = setup(ALL);
            const std::vector<u32> nodes = hung(hull);
            ASSERT_EQ(nodes.size(), 3u);
            for (u32 i = 0; i < 3; ++i) {
                const u32 part = rd32(V + parts[i]), n = nodes[i];
                ASSERT_NE(part, 0u) << i;
                EXPECT_EQ(get(part, minst::def), part_def[i]) << i;
                EXPECT_EQ(get(n, anode::vtable), u32{entry::model_attach_node_vtable});
                EXPECT_EQ(get(n, model_anode::held), part);
                EXPECT_EQ(get(n, anode::key), part_key[i]);
                EXPECT_EQ(get(n, anode::owner), hull);
                EXPECT_EQ(get(n, anode::point), 1) << "the attach point's index in the hull's list";
                EXPECT_EQ(get(part, minst::parent), hull);
            }
        }
        {
            SCOPED_TRACE("the middle resource is missing");
            const u32 hull = setup(MISSING_MIDDLE);
            const std::vector<u32> nodes = hung(hull);
            ASSERT_EQ(nodes.size(), 1u);
            EXPECT_EQ(get(nodes[0], model_anode::held), rd32(V + parts[0]));
            EXPECT_EQ(rd32(V + parts[1]), 0u);
            EXPECT_EQ(rd32(V + parts[2]), 0u) << "a later part is not made either";
        }
        {
            SCOPED_TRACE("a class without the flag");
            const u32 hull = setup(NO_FLAG);
            EXPECT_TRUE(hung(hull).empty());
            EXPECT_EQ(rd32(V + parts[0]), 0u);
        }
        gcall<entry::model_registry_module_shutdown>(ctx);
    });
}

}  // namespace
}  // namespace entities_vehicle_b_parts_unit_test
