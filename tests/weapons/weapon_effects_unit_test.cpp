// Where a weapon's effects and sounds go: the attachment point on real model instances (the
// carrier's and the weapon's own, hung under its node's key), the sound starter against the
// sound engine's voice counts and instance keys, and the use effect in the real effect table,
// tinted once per definition. The carrier is a test object whose class slots answer from the test.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/effects/effects.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/entries.h"
#include "game/resources/world/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/animation/node_classes_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/image_table.h"
#include "tests/support/live_effects.h"
#include "tests/weapons/weapon_image.h"

namespace weapons_weapon_effects_unit_test {
namespace {
using namespace weapon;

constexpr u32 S = 0x09780000u, W = S, W2 = S + 0x300, C = S + 0x600, VT = S + 0x1000, POS = S + 0x1400,
              ROT = S + 0x1440, FN = S + 0x2000;
constexpr u32 ID_AT = 0x300, MODEL_AT = 0x200;
constexpr u32 POINT = 0x0A0A0A0Au, MOUNT = 0x0B0B0B0Bu, NODE_KEY = 0x31;

class WeaponEffects : public NodeClassesFixture {
protected:
    void SetUp() override {
        NodeClassesFixture::SetUp();
        guest_fill(S, 0, 0x2000);
        vec3_put(POS, Vec3{1.0f, 2.0f, 3.0f});
        mat3_put(ROT, mat3_of_quat(Quat{0, 0, 0, 1}));
        wr32(VT - 16, ID_AT);
        wr32(VT - 12, MODEL_AT);
        set(C, world_obj::vtable, VT);
        slot(carrier_view::vslot::position.bytes, [](CpuContext& c, u32) { c.v0() = POS; });
        slot(104, [](CpuContext& c, u32) { c.v0() = ROT; });
        for (const u32 w : {W, W2}) {
            set(w, weapon::carrier, C);
            set(w, attach_point, POINT);
            set(w, loop_voice, -1);
            set(w, carried_voice, -1);
        }
    }
    void slot(u32 off, GuestFn fn) {
        wr32(VT + off, FN + off);
        register_double(FN + off, fn);
    }
    // A model instance at (10, 0, 0), unturned, whose definition has the points given.
    u32 model_with(CpuContext& ctx, std::initializer_list<std::tuple<u32, i32, Vec3>> pts) {
        const u32 m = new_model(ctx);
        set(m, minst::def, points_def(ctx, pts));
        vec3_put(m + minst::position, Vec3{10.0f, 0.0f, 0.0f});
        quat_put(m + minst::rotation, Quat{0, 0, 0, 1});
        return m;
    }
    static void carrier_model_put(u32 m) { set(C + MODEL_AT + mobj::model, mcomp::instance, m); }
    static std::vector<float> pose_of(CpuContext& ctx, u32 w) {
        const u32 out = S + 0x1800;
        vec3_put(out, Vec3{-9.0f, -9.0f, -9.0f});
        EXPECT_EQ(gcall<entry::item_carrier_pose_query>(ctx, out, w, 1u), out);
        const Vec3 v = vec3_at(out);
        return {v.x, v.y, v.z};
    }
};

TEST_F(WeaponEffects, PoseIsThePointOfTheWeaponsModelThenTheCarriersThenTheCarrier) {
    run([&](CpuContext& ctx) {
        // No model on the carrier: its own position.
        EXPECT_EQ(pose_of(ctx, W), (std::vector<float>{1.0f, 2.0f, 3.0f}));
        // The carrier's model has the point (and a mount the weapon's model hangs on).
        const u32 hull = model_with(ctx, {{POINT, -1, {5.0f, 0.0f, 0.0f}}, {MOUNT, -1, {0.0f, 0.0f, 2.0f}}});
        carrier_model_put(hull);
        EXPECT_EQ(pose_of(ctx, W), (std::vector<float>{15.0f, 0.0f, 0.0f}));
        // The weapon's own model, under its node's key, has the point too: that one wins.
        const u32 gun = model_with(ctx, {{POINT, -1, {7.0f, 0.0f, 0.0f}}});
        const u32 n = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
        gcall<entry::model_attach_node_construct_b>(ctx, n, gun, 0u);
        set(n, anode::key, NODE_KEY);
        ASSERT_NE(gcall_virtual(ctx, n, anode::vslot::attach, hull, MOUNT, 1u), 0u);
        set(W, node, n);
        EXPECT_EQ(pose_of(ctx, W), (std::vector<float>{17.0f, 0.0f, 2.0f}));
        // A point neither model has: the carrier's position.
        set(W, attach_point, 0x0C0C0C0Cu);
        EXPECT_EQ(pose_of(ctx, W), (std::vector<float>{1.0f, 2.0f, 3.0f}));
        // No carrier: the record is left as it was.
        set(W, weapon::carrier, 0u);
        EXPECT_EQ(pose_of(ctx, W), (std::vector<float>{-9.0f, -9.0f, -9.0f}));
    });
}

// ---- Sounds ----------------------------------------------------------------------------------
// The definition's chance of 0 makes the player refuse after one draw of the game's generator,
// so the draw shows whether the sound was asked for.
class WeaponSounds : public WeaponEffects {
protected:
    static constexpr u32 USE = 0x5501u, OTHER = 0x5502u, UNKNOWN = 0x5503u, KEY = 0x66u;
    static constexpr u32 BANK = S + 0x1A00, DEF = S + 0x1A80, DEF2 = S + 0x1B00, LOW = S + 0x1B80, NODES = S + 0x1BC0,
                         BUCKETS = S + 0x1C00, NODE = S + 0x1C80;
    void SetUp() override {
        WeaponEffects::SetUp();
        guest_fill(BANK, 0, sbank::size);
        for (const auto& [d, id] : {std::pair{DEF, USE}, std::pair{DEF2, OTHER}}) {
            guest_fill(d, 0, sdef::size);
            set(d, sdef::name, id);
            set(d, sdef::chance, u8{0});
            set(d, sdef::instance_limit, 2u);
            set(d, sdef::instance_key, KEY);
            gcall<entry::sound_bank_add_def>(ctx, BANK, d);
        }
        entry::sound_default_bank.set(BANK);
        wr32(entry::rng_main, 12345u);
        wr32(entry::rng_main + 4, 0x9E3779B9u);
        image_table_put(entry::weapon_voice_reserve_local.addr, {6u, 3u});
        entry::sound_device_channel_count.set(16);
        entry::sound_device_pool_low.set(LOW);
        set(W, use_sound, USE);
        // The instance-count table with one node for KEY.
        entry::sound_instance_table.set(BUCKETS);
        entry::sound_instance_nodes.set(NODES);
        wr32(BUCKETS + 4 * (KEY & 31), NODE);
        wr32(NODE, KEY);
    }
    bool asked(u32 id) {
        const u32 before = rd32(entry::rng_main);
        ctx.setf(12, 30.0f);
        gcall<entry::weapon_sound_play>(ctx, W, id, POS, 0u);
        return rd32(entry::rng_main) != before;
    }
    static void uses_of_key(i32 n) { wr32(NODE + 4, (u32)n); }
    static i32 key_uses() { return (i32)rd32(NODE + 4); }
};

TEST_F(WeaponSounds, TheReserveFollowsTheCarriersFlagAndMutedOrUnknownSoundsPlayNothing) {
    struct Case {
        const char* what;
        u32 control, weapon_flags, id;
        i32 taken;
        bool asked;
    };
    constexpr u32 HERE = controllable::LOCAL_CONTROL;
    const Case cases[] = {
        {"steered here, 6 free of a reserve of 6", HERE, 0, USE, 10, true},
        {"steered here, 5 free", HERE, 0, USE, 11, false},
        {"other carrier, 3 free of a reserve of 3", 0, 0, OTHER, 13, true},
        {"other carrier, 2 free", 0, 0, OTHER, 14, false},
        {"more voices taken than there are", 0, 0, OTHER, 20, false},
        {"muted", HERE, MUTED, USE, 0, false},
        {"sound id 0", HERE, 0, 0, 0, false},
        {"no definition", HERE, 0, UNKNOWN, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(C, carrier_view::control_flags, k.control);
        set(W, flags, k.weapon_flags);
        set(LOW, ipool::taken, k.taken);
        EXPECT_EQ(asked(k.id), k.asked);
    }
    set(W, weapon::carrier, 0u);
    EXPECT_FALSE(asked(USE)) << "no carrier";
}

TEST_F(WeaponSounds, OnlyTheUseSoundOfACarrierSteeredHereReleasesAUseOfItsFullKey) {
    struct Case {
        const char* what;
        u32 control, id;
        i32 uses, want;
    };
    constexpr u32 HERE = controllable::LOCAL_CONTROL;
    const Case cases[] = {
        {"the use sound at its limit", HERE, USE, 2, 1},
        {"the use sound over its limit", HERE, USE, 3, 2},
        {"the use sound below its limit", HERE, USE, 1, 1},
        {"another sound of the weapon", HERE, OTHER, 2, 2},
        {"the use sound of another carrier", 0, USE, 2, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(C, carrier_view::control_flags, k.control);
        uses_of_key(k.uses);
        EXPECT_TRUE(asked(k.id));
        EXPECT_EQ(key_uses(), k.want);
    }
}

// ---- The use effect -------------------------------------------------------------------------
constexpr u32 FX_CONTEXT = 0x51u, FX_KEY = 0x7A00u;
constexpr u32 KIND_TYPE = 0x8B251982u, COLOUR = 0xAF3EBDCCu, TINTED_KIND = 0x4B1Du, DEF_KEY = 0x9D00u;

class WeaponUseEffect : public WeaponEffects {
protected:
    void effects_ready(CpuContext& ctx) {
        live_fx::start(ctx, FX_CONTEXT);
        live_fx::add_live_effect(ctx, FX_KEY);
        for (const u32 w : {W, W2}) {
            set(w, use_effect, FX_KEY);
            set(w, definition_key, DEF_KEY);
        }
    }
    static u32 live(CpuContext& ctx, u32 id) { return gcall<entry::keyed_table_get_constructed>(ctx, entry::effect_table, id); }
};

TEST_F(WeaponUseEffect, ASecondStartRestartsTheRunningEffectInPlace) {
    run([&](CpuContext& ctx) {
        effects_ready(ctx);
        const u32 hull = model_with(ctx, {{POINT, -1, {5.0f, 0.0f, 0.0f}}});
        carrier_model_put(hull);
        const u32 before = live_fx::effect_count();
        gcall<entry::weapon_kind_effect_start>(ctx, W);
        const u32 id = get(W, use_effect_id);
        ASSERT_NE(id, 0u);
        const u32 e = live(ctx, id);
        ASSERT_NE(e, 0u);
        EXPECT_EQ(live_fx::effect_count(), before + 1);
        EXPECT_EQ(live_fx::flags(e) & 0xFFu, 0x8Fu);
        EXPECT_EQ(get(W, use_effect), FX_KEY) << "a kind the registry does not know is not tinted";
        // Hung on the carrier's model at the attachment point.
        const u32 n = get(hull, minst::nodes);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(get(n, effect_anode::handle), id);
        live_fx::age_put(e, 1.0f);
        gcall<entry::weapon_kind_effect_start>(ctx, W);
        EXPECT_EQ(get(W, use_effect_id), id);
        EXPECT_EQ(live_fx::effect_count(), before + 1) << "one instance";
        EXPECT_EQ(live_fx::age(e), 0.0f) << "restarted";
        EXPECT_EQ(get(hull, minst::nodes), n) << "no second node";
        // An id whose effect is gone is dropped and a new effect made.
        set(W, use_effect_id, id + 1000);
        gcall<entry::weapon_kind_effect_start>(ctx, W);
        EXPECT_NE(get(W, use_effect_id), id + 1000);
        EXPECT_NE(live(ctx, get(W, use_effect_id)), 0u);
        EXPECT_EQ(live_fx::effect_count(), before + 2);
    });
}

// The hold effect, started by entering the hold through the image's entry switch: hung on the
// carrier's model once, and restarted where it is by the next hold while it still lives; the
// end of the hold stops it.
TEST_F(WeaponUseEffect, EnteringAHoldAgainRestartsItsLiveEffect) {
    run([&](CpuContext& ctx) {
        effects_ready(ctx);
        weapon_test::entry_table_put();
        const u32 hull = model_with(ctx, {{POINT, -1, {5.0f, 0.0f, 0.0f}}});
        carrier_model_put(hull);
        set(W, hold_effect, FX_KEY);
        const u32 before = live_fx::effect_count();
        EXPECT_EQ(gcall<entry::weapon_enter_state>(ctx, W, 4u), 1u);
        EXPECT_EQ(get(W, state), 4);
        const u32 id = get(W, hold_effect_id);
        const u32 e = live(ctx, id);
        ASSERT_NE(e, 0u);
        EXPECT_EQ(live_fx::effect_count(), before + 1);
        const u32 n = get(hull, minst::nodes);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(get(n, effect_anode::handle), id);
        live_fx::age_put(e, 1.0f);
        set(W, state, 0);
        EXPECT_EQ(gcall<entry::weapon_enter_state>(ctx, W, 4u), 1u);
        EXPECT_EQ(get(W, hold_effect_id), id);
        EXPECT_EQ(live_fx::effect_count(), before + 1) << "one instance";
        EXPECT_EQ(live_fx::age(e), 0.0f) << "restarted";
        EXPECT_EQ(get(hull, minst::nodes), n) << "no second node";
        gcall<entry::weapon_hold_effect_stop>(ctx, W);
        EXPECT_EQ(get(W, hold_effect_id), id) << "the id stays";
    });
}

TEST_F(WeaponUseEffect, WithoutAModelTheEffectRunsUnattachedAndNoNodeIsLeft) {
    run([&](CpuContext& ctx) {
        effects_ready(ctx);
        const auto nodes = [] {
            const auto live = heap_live_blocks();
            return std::count_if(live.begin(), live.end(), [](u32 b) { return heap_block_size(b) == 76; });
        };
        const auto before = nodes();
        gcall<entry::weapon_kind_effect_start>(ctx, W);
        const u32 e = live(ctx, get(W, use_effect_id));
        ASSERT_NE(e, 0u);
        EXPECT_FALSE(live_fx::marked_removed(e)) << "the effect goes on";
        EXPECT_NE(get(e, fxobj::state), fxobj::DEAD);
        EXPECT_EQ(live_fx::position_x(e), 1.0f) << "made at the carrier's position";
        EXPECT_EQ(nodes(), before) << "the node that could not be hung was given back";
        // No use effect: nothing starts.
        set(W2, use_effect, 0u);
        const u32 count = live_fx::effect_count();
        gcall<entry::weapon_kind_effect_start>(ctx, W2);
        EXPECT_EQ(get(W2, use_effect_id), 0u);
        EXPECT_EQ(live_fx::effect_count(), count);
    });
}

// A part effect started on a carrier without a model runs on where it was made: the node that
// could not be hung is given back without taking the effect with it. The pair starts its second
// effect only with a model to hang the first on.
TEST_F(WeaponUseEffect, WithoutAModelThePartEffectsRunUnattached) {
    struct Case {
        const char* what;
        bool pair;
    };
    const Case cases[] = {{"the single part effect", false}, {"the pair of part effects", true}};
    run([&](CpuContext& ctx) {
        effects_ready(ctx);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            set(W, part_effect, FX_KEY);
            set(W, part_effect_id_a, 0u);
            set(W, part_effect_id_b, 0u);
            const u32 count = live_fx::effect_count();
            if (k.pair)
                gcall<entry::weapon_effect_pair_attach>(ctx, W);
            else
                gcall<entry::weapon_effect_attach>(ctx, W);
            const u32 e = live(ctx, get(W, part_effect_id_a));
            ASSERT_NE(e, 0u);
            EXPECT_EQ(live_fx::flags(e) & 0xFFFu, 0x18Fu);
            EXPECT_NE(get(e, fxobj::state), fxobj::DEAD) << "the effect goes on";
            EXPECT_FALSE(live_fx::marked_removed(e));
            EXPECT_EQ(live_fx::position_x(e), 1.0f) << "made at the carrier's position";
            EXPECT_EQ(get(W, part_effect_id_b), 0u) << "no second effect without a model";
            EXPECT_EQ(live_fx::effect_count(), count + 1);
        }
    });
}

TEST_F(WeaponUseEffect, OneTintedCopyServesEveryWeaponOfTheDefinition) {
    run([&](CpuContext& ctx) {
        effects_ready(ctx);
        flow_registry::RegistryFile f;
        f.start(1).type(KIND_TYPE, 1).entry(TINTED_KIND, 1).int_prop(COLOUR, 0x80FF4000u);
        flow_registry::load(ctx, f);
        image_text_put(entry::weapon_tint_suffix, "tint");
        image_table_put(entry::weapon_tint_scale.addr, {f2u(0.5f)});
        // The loader's default curve time, an image value not known here.
        entry::fx_effect_curve_default.set(1.0f);
        for (const u32 w : {W, W2}) set(w, kind, TINTED_KIND);
        const u32 tinted = gcall<entry::hash_path_seeded>(ctx, DEF_KEY, entry::weapon_tint_suffix);
        ASSERT_EQ(gcall<entry::effect_table_find>(ctx, tinted), 0u);
        gcall<entry::weapon_kind_effect_start>(ctx, W);
        EXPECT_EQ(get(W, use_effect), tinted);
        const u32 copy = gcall<entry::effect_table_find>(ctx, tinted);
        ASSERT_NE(copy, 0u);
        EXPECT_NE(get(W, use_effect_id), 0u) << "started from the copy";
        gcall<entry::weapon_kind_effect_start>(ctx, W2);
        EXPECT_EQ(get(W2, use_effect), tinted);
        EXPECT_EQ(gcall<entry::effect_table_find>(ctx, tinted), copy) << "no second copy";
        EXPECT_NE(get(W2, use_effect_id), get(W, use_effect_id));
    });
}
}  // namespace
}  // namespace weapons_weapon_effects_unit_test
