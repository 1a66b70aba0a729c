// Body particles on an entity with a skinned model: one effect per owner filed by id, a second
// attach restarting it, the stops by owner and by name, the births inside the bones' boxes
// (never more than the effect holds, whatever the rate), the particles carried by their bones
// into the world, their ageing out, and the effect leaving the map when it is destroyed. The
// effects are real ones of the effect table, and their particles are queued on the effect code's
// own particle draw list, read back from its bucket for the particle definition.
#include <gtest/gtest.h>
#include <vector>
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/effect_instance.h"
#include "game/effects/effects.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/entities/effects/body_particles.h"
#include "game/entities/effects/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/objects/objects.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/live_effects.h"

namespace late_body_particles_unit_test {
namespace {
using namespace body_fx;

constexpr u32 S = 0x09B60000u;
constexpr u32 ENTITY = S, MODEL_AT = 0x100, ID_AT = 0x300;  // the entity and its two virtual bases
constexpr u32 CLASS = S + 0x1000;                           // the test entity's class table
constexpr u32 INST = S + 0x2000, DEF = S + 0x2200, LAYER = S + 0x2400, POSE = S + 0x2500, BOXES = S + 0x2600;
constexpr u32 POSITION = S + 0x2800, SUFFIX = S + 0x2900;
constexpr u32 POSITION_FN = test_entry(1);
constexpr u32 FX_CONTEXT = 0x62u;
constexpr u32 OWNER_ID = 321;
constexpr u32 SPARKLE = 0x51A0u;
constexpr float AGE_LIMIT = 2.0f, LEVEL = 0.5f;

// Three bones standing at world places; bone 1 has no bounds. The boxes: min/max per axis.
const Vec3 BONE_AT[3] = {{10.0f, 0.0f, 0.0f}, {0.0f, 20.0f, 0.0f}, {0.0f, 0.0f, 30.0f}};
const float BOX[3][6] = {{0, 1, 0, 2, 0, 3}, {0, 0, 0, 0, 0, 0}, {-1, 1, -1, 1, 5, 9}};
const bool HAS_BOX[3] = {true, false, true};

// The newest batch queued on the draw list: the bucket of its particle definition (the list's
// root, when one definition is drawn) keeps its entries newest first.
struct Batch {
    u32 def, particles, count, owner;
    float tint[4];
};
constexpr u32 BUCKET_KEY = 0, BUCKET_HEAD = 8;
constexpr u32 ENTRY_PARTICLES = 0, ENTRY_COUNT = 4, ENTRY_TINT = 8, ENTRY_OWNER = 24;
bool newest_batch(Batch& out) {
    const u32 bucket = get(entry::sorted_draw_list, sdl::root);
    if (bucket == 0 || get(entry::sorted_draw_list, sdl::count) != 1) return false;
    const u32 e = rd32(bucket + BUCKET_HEAD);
    if (e == 0) return false;
    out = Batch{rd32(bucket + BUCKET_KEY), rd32(e + ENTRY_PARTICLES), rd32(e + ENTRY_COUNT), rd32(e + ENTRY_OWNER), {}};
    for (u32 i = 0; i < 4; ++i) out.tint[i] = rdf(e + ENTRY_TINT + 4 * i);
    return true;
}

class BodyParticles : public EngineFixture {
protected:
    void with_world(std::function<void(CpuContext&)> body) {
        run([&](CpuContext& ctx) {
            prepare(ctx);
            body(ctx);
        });
    }
    void prepare(CpuContext& ctx) {
        guest_fill(S, 0, 0x3000);
        live_fx::start(ctx, FX_CONTEXT);
        gcall<entry::body_particles_statics_ctor>(ctx);
        game_rng_seed_all();
        // The image's values, at plain numbers.
        entry::body_fx_age_rate.set(1.0f);
        entry::body_fx_age_limit.set(AGE_LIMIT);
        entry::body_fx_size_scale.set(0.25f);
        entry::body_fx_random_scale.set(1.0f / 2147483648.0f);
        entry::body_fx_fade_scale.set(1.0f);
        entry::body_fx_fade_base.set(1.0f);
        entry::body_fx_fade_rate.set(10.0f);
        entry::body_fx_fade_exponent.set(2.0f);
        entry::body_fx_fade_start_initial.set(0.0f);
        entry::body_fx_rate_initial.set(10.0f);
        entry::body_fx_fade_start_restart.set(0.0f);
        entry::body_fx_rate_restart.set(10.0f);
        const char* text = ".x";
        for (u32 i = 0; i < 3; ++i) wr8(SUFFIX + i, (u8)text[i]);
        entry::body_fx_name_suffix.set(SUFFIX);
        // The particle definition the effect draws with, under the name's seeded hash.
        const u32 seeded = gcall<entry::hash_path_seeded>(ctx, SPARKLE, SUFFIX);
        live_fx::add_live_effect(ctx, seeded - 2);
        particle_def_ = gcall<entry::particledef_find>(ctx, seeded);
        ASSERT_NE(particle_def_, 0u);

        // The entity: its class table gives the two virtual bases and the position operation.
        wr32(ENTITY, CLASS);
        wr32(CLASS - 12, MODEL_AT);
        wr32(CLASS - 16, ID_AT);
        wr32(CLASS + 316, POSITION_FN);
        vec3_put(POSITION, Vec3{1.0f, 1.0f, 1.0f});
        register_double(POSITION_FN, [](CpuContext& c, u32) { c.v0() = POSITION; });
        set(ENTITY + ID_AT, oroot::id, OWNER_ID);
        set(ENTITY + MODEL_AT, mobj::level, LEVEL);
        set(ENTITY + MODEL_AT + mobj::model, mcomp::instance, INST);
        // Its model: a world-space pose of three unturned bones, each with its bounds record.
        set(INST, minst::def, DEF);
        set(INST, minst::root_layer, LAYER);
        set(INST, minst::slots_used, 1u);
        set(DEF, mdef::bone_count, 3);
        set(DEF, mdef::bone_boxes, BOXES);
        set(LAYER, alayer::pose_word, alayer::POSE_VALID | alayer::POSE_WORLD | 3u);
        set(LAYER, alayer::pose, POSE);
        for (u32 b = 0; b < 3; ++b) {
            bone_put(POSE + BONE_RECORD_SIZE * b, BoneXf{BONE_AT[b], Quat{0, 0, 0, 1}});
            for (u32 k = 0; k < 6; ++k) wrf(BOXES + 28 * b + 4 * k, BOX[b][k]);
            wr32(BOXES + 28 * b + 24, HAS_BOX[b] ? 1u : 0u);
        }
    }
    static u32 attach(CpuContext& ctx, float life, u32 owner = ENTITY) {
        return gcall<entry::object_model_effect_attach>(ctx, owner, SPARKLE, life);
    }
    // One frame of the effect list: the update pass, then the draw pass.
    static void frame(CpuContext& ctx, u32 effect, float now, float dt) {
        entry::game_time.set(now);
        entry::game_delta.set(dt);
        gcall_virtual(ctx, effect, 0xC_vb);
        gcall_virtual(ctx, effect, 0x8_vb);
    }
    static u32 filed(u32 id) {
        const u32 v = ktree_find_value(entry::body_effect_map, id, 4, true);
        return v != 0 ? rd32(v) : 0u;
    }
    u32 particle_def_ = 0;
};

TEST_F(BodyParticles, OneEffectPerOwnerAndNoneWithoutASkinnedModel) {
    with_world([&](CpuContext& ctx) {
        const u32 e = attach(ctx, 3.0f);
        ASSERT_NE(e, 0u);
        EXPECT_EQ(filed(OWNER_ID), e);
        EXPECT_EQ(get(e, fx::bone_count), 2u) << "only the bones with bounds get a box";
        EXPECT_EQ(get(e, fx::def), particle_def_);
        frame(ctx, e, 1.0f, 0.5f);
        EXPECT_GT(get(e, fx::count), 0u);

        // A second attach restarts the same effect: no particles, the new life, not endless.
        const u32 live = live_fx::effect_count();
        EXPECT_EQ(attach(ctx, 0.0f), e);
        EXPECT_EQ(live_fx::effect_count(), live);
        EXPECT_EQ(get(e, fx::count), 0u);
        EXPECT_EQ(get(e, fx::life), 0.0f);
        EXPECT_EQ(get(e, fx::endless), 1u);

        // Destroyed by the effect list, the effect leaves the map; the next attach makes a new one.
        gcall_virtual(ctx, e, 0x4_vb);
        EXPECT_EQ(filed(OWNER_ID), 0u);
        EXPECT_NE(attach(ctx, 1.0f), 0u);

        // Without a model instance, or with one that has no skeleton, an entity gets nothing.
        set(ENTITY + ID_AT, oroot::id, OWNER_ID + 1);
        set(ENTITY + MODEL_AT + mobj::model, mcomp::instance, 0u);
        EXPECT_EQ(attach(ctx, 1.0f), 0u);
        set(ENTITY + MODEL_AT + mobj::model, mcomp::instance, INST);
        set(INST, minst::def, 0u);
        EXPECT_EQ(attach(ctx, 1.0f), 0u);
        EXPECT_EQ(filed(OWNER_ID + 1), 0u);
        EXPECT_EQ(attach(ctx, 1.0f, 0u), 0u);
    });
}

TEST_F(BodyParticles, StopsByOwnerAndByName) {
    with_world([&](CpuContext& ctx) {
        const u32 seeded = gcall<entry::hash_path_seeded>(ctx, SPARKLE, SUFFIX);
        struct Row {
            const char* name;
            u32 hash;
            bool stops;
        };
        const Row rows[] = {{"any name", 0u, true}, {"its own name", seeded, true}, {"another name", seeded + 1, false}};
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            if (const u32 old = filed(OWNER_ID)) gcall_virtual(ctx, old, 0x4_vb);
            const u32 e = attach(ctx, 0.0f);
            ASSERT_NE(e, 0u);
            gcall<entry::effect_owner_release>(ctx, ENTITY, r.hash);
            EXPECT_EQ(get(e, fxbase::state) == fxbase::DEAD, r.stops);
            EXPECT_EQ(attach(ctx, 0.0f) == 0u, r.stops) << "a finished effect is no answer";
        }
    });
}

TEST_F(BodyParticles, AHugeRateFillsTheEffectAtOnceAndNoFurther) {
    with_world([&](CpuContext& ctx) {
        entry::body_fx_rate_restart.set(1.0e30f);
        const u32 e = attach(ctx, 0.0f);
        ASSERT_NE(e, 0u);
        attach(ctx, 0.0f);  // the restart takes the huge rate
        frame(ctx, e, 1.0f, 0.016f);
        EXPECT_EQ(get(e, fx::count), PARTICLES);
        frame(ctx, e, 2.0f, 0.016f);
        EXPECT_EQ(get(e, fx::count), PARTICLES);
        // Every particle sits in the box of a bone with bounds, carried to where that bone stands.
        const u32 boxes = get(e, fx::bones);
        for (u32 k = 0; k < PARTICLES; ++k) {
            const u32 box = get(local_of(e, k), local::bone);
            const u32 b = (box - boxes) / bone_box::size_of;
            ASSERT_LT(b, 2u);
            const u32 bone = (u32)get(box, bone_box::bone);
            ASSERT_TRUE(HAS_BOX[bone]);
            const Vec3 p = vec3_at(world_of(e, k) + world::position);
            const float at[3] = {p.x, p.y, p.z}, base[3] = {BONE_AT[bone].x, BONE_AT[bone].y, BONE_AT[bone].z};
            for (u32 a = 0; a < 3; ++a) {
                EXPECT_GE(at[a], base[a]);
                EXPECT_LE(at[a], base[a] + BOX[bone][2 * a + 1] - BOX[bone][2 * a]);
            }
        }
        // The frame's batch: the definition, the particles' world records, the age limit three
        // times and the owner's level as its tint, the effect as its owner.
        Batch d{};
        ASSERT_TRUE(newest_batch(d));
        EXPECT_EQ(d.def, particle_def_);
        EXPECT_EQ(d.count, PARTICLES);
        EXPECT_EQ(d.particles, world_of(e, 0));
        EXPECT_EQ(d.owner, e);
        EXPECT_EQ(d.tint[0], AGE_LIMIT);
        EXPECT_EQ(d.tint[2], AGE_LIMIT);
        EXPECT_EQ(d.tint[3], LEVEL);
        // The effect's bounds take in the owner's place and every particle.
        const MinMaxBox bounds = box_at(e + fxbase::box);
        EXPECT_LE(bounds.lo[0], 1.0f);
        EXPECT_GE(bounds.hi[0], 10.0f);
        EXPECT_GE(bounds.hi[2], 30.0f);
    });
}

TEST_F(BodyParticles, BirthsAccumulateAndParticlesAgeOut) {
    with_world([&](CpuContext& ctx) {
        entry::body_fx_rate_restart.set(4.0f);
        const u32 e = attach(ctx, 0.0f);
        attach(ctx, 0.0f);
        // 4 per second over half a second: two particles.
        frame(ctx, e, 10.0f, 0.5f);
        EXPECT_EQ(get(e, fx::count), 2u);
        // A tenth of a second later less than one is due: none, and the time since the last
        // birth keeps counting until one is.
        frame(ctx, e, 10.1f, 0.1f);
        EXPECT_EQ(get(e, fx::count), 2u);
        frame(ctx, e, 10.3f, 0.2f);
        EXPECT_EQ(get(e, fx::count), 3u);
        // Ageing at one per second against a limit of two, with no more births: the two older
        // ones go in one frame, and the last one, moved into the first slot, is aged only in the
        // next; the effect ends once it has none.
        set(e, fx::rate, 0.0f);
        frame(ctx, e, 11.0f, 1.0f);
        EXPECT_EQ(get(e, fx::count), 3u);
        frame(ctx, e, 12.0f, 1.0f);
        EXPECT_EQ(get(e, fx::count), 1u);
        EXPECT_NEAR(get(world_of(e, 0), world::age), 1.2f, 1e-4f);
        frame(ctx, e, 13.0f, 1.0f);
        EXPECT_EQ(get(e, fx::count), 0u);
        EXPECT_NE(get(e, fxbase::state), fxbase::DEAD);
        frame(ctx, e, 14.0f, 1.0f);
        EXPECT_EQ(get(e, fxbase::state), fxbase::DEAD);
    });
}

TEST_F(BodyParticles, ATimedEffectFadesOnceItsLifeIsSpent) {
    with_world([&](CpuContext& ctx) {
        const u32 e = attach(ctx, 1.0f);
        attach(ctx, 1.0f);
        frame(ctx, e, 1.0f, 0.6f);
        EXPECT_EQ(get(e, fx::fade_start), 0.0f);
        frame(ctx, e, 1.6f, 0.6f);
        EXPECT_EQ(get(e, fx::fade_start), 1.6f) << "the fade starts when the life runs out";
        // rate = 10 × (1 − (now − start)²)
        frame(ctx, e, 2.1f, 0.5f);
        EXPECT_NEAR(get(e, fx::rate), 10.0f * (1.0f - 0.25f), 1e-4f);
    });
}
}  // namespace
}  // namespace late_body_particles_unit_test
