// Nodes that carry a model (pending step, clones, release, missing model) and nodes that carry an
// effect by handle (ownership through destruction and clones, finished reports, hiding and
// placement), on real effects made by effect_create from registered definitions and found in the
// real effect table. A carried model advances for real.
#include <map>
#include "game/effects/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "tests/animation/node_classes_fixture.h"
#include "tests/support/live_effects.h"

namespace animation_carrying_nodes_test {

namespace {
using namespace pose_test;
using namespace node_test;
// A class of the test for an object in the effect table: slot 8 notes the placement handed to it.
constexpr u32 PLACE_CLASS = 0x08A00400u, PLACE = test_entry(97);
int g_placements = 0;
Vec3 g_placed{};
void place(CpuContext& ctx, u32) {
    ++g_placements;
    g_placed = vec3_at(ctx.a1());
}

class CarryingNodesTest : public NodeClassesFixture {
protected:
    void SetUp() override {
        NodeClassesFixture::SetUp();
        register_double(ADVANCE, advance);
        put_float(entry::model_attach_node_step_reset.addr, -1.0f);
        for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, 0.0f);
        mat3_put(entry::mat3_identity, mat3_of_quat(Quat{0, 0, 0, 1}));
    }
    u32 model_node(CpuContext& ctx, u32 model, bool owns) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
        gcall<entry::model_attach_node_construct_b>(ctx, n, model, owns ? 1u : 0u);
        return n;
    }
};

TEST_F(CarryingNodesTest, PendingStepIsUsedOnceAndNegativeIgnored) {
    // The carried model advances for real, once a frame: its clock (rate 1) shows each step taken.
    run([&](CpuContext& ctx) {
        struct Case {
            float pending;
            std::vector<float> steps;
        };
        for (const Case& c : {Case{0.5f, {0.5f, 0.125f}}, Case{-1.0f, {0.125f, 0.125f}}, Case{0.0f, {0.0f, 0.125f}}}) {
            const u32 m = new_model(ctx);
            set(m + minst::clock, mclock::rate, 1.0f);
            set(m, minst::advance_stamp, -1);
            const u32 n = model_node(ctx, m, false);
            set(n, model_anode::f76, c.pending);
            std::vector<float> steps;
            float before = 0.0f;
            for (u32 frame = 0; frame < 2; ++frame) {
                entry::frame_count.set(20 + frame);
                EXPECT_EQ(gcall<entry::model_attach_node_advance>(ctx, n, 0u, 0.125f), 1u);
                const float now = get(m + minst::clock, mclock::time);
                steps.push_back(now - before);
                before = now;
            }
            EXPECT_EQ(steps, c.steps) << c.pending;
            // A second call in the same frame leaves the clock alone.
            EXPECT_EQ(gcall<entry::model_attach_node_advance>(ctx, n, 0u, 0.125f), 0u);
            EXPECT_EQ(get(m + minst::clock, mclock::time), before);
        }
    });
}

TEST_F(CarryingNodesTest, CloningDeepCopiesEachCarriedModel) {
    run([&](CpuContext& ctx) {
        const u32 outer = new_model(ctx), fresh = new_model(ctx);
        const u32 m1 = new_model(ctx), m2 = new_model(ctx);
        const u32 a = model_node(ctx, m1, false);
        const u32 b = gcall<entry::cxx_operator_new>(ctx, bone_model_anode::size);
        gcall<entry::bone_model_attach_node_construct>(ctx, b, m2, 0u, 1u);
        set(b, bone_anode::bone, 1);
        set(a, anode::owner, outer);
        set(b, anode::owner, outer);
        set(a, anode::next, b);
        const u32 ca = gcall<entry::model_attach_node_clone>(ctx, a, fresh);
        const u32 cb = get(ca, anode::next);
        ASSERT_NE(cb, 0u);
        EXPECT_EQ(get(cb, anode::next), 0u);
        EXPECT_EQ(get(cb, bone_anode::bone), 1);
        for (const auto& [copy, src_model, held, owns] :
             {std::tuple{ca, m1, model_anode::held.at(ca), model_anode::owns_held.at(ca)},
              std::tuple{cb, m2, bone_model_anode::held.at(cb), bone_model_anode::owns_held.at(cb)}}) {
            EXPECT_EQ(get(copy, anode::owner), fresh);
            EXPECT_NE(rd32(held), src_model) << "a model of its own";
            EXPECT_NE(rd32(held), 0u);
            EXPECT_EQ(get(rd32(held), minst::parent), fresh);
            EXPECT_EQ(rd8(owns), 1);
        }
        EXPECT_NE(get(ca, anode::flags) & anode::RAY_TESTS, 0u);
        EXPECT_EQ(get(cb, anode::flags) & anode::RAY_TESTS, 0u);
        // Destroying a copy deletes its own model only.
        gcall<entry::model_attach_node_destroy>(ctx, ca);
        EXPECT_EQ(g_deleted_models, std::vector<u32>{get(ca, model_anode::held)});
    });
}

TEST_F(CarryingNodesTest, ReleaseFollowsBitOne) {
    run([&](CpuContext& ctx) {
        for (bool owns : {false, true}) {
            g_deleted_models.clear();
            const u32 m = new_model(ctx);
            const u32 n = model_node(ctx, m, owns);
            set(m, minst::parent, 0x1234u);
            gcall<entry::model_attach_node_release>(ctx, n);
            EXPECT_EQ(get(n, model_anode::held), owns ? 0u : m);
            EXPECT_EQ(get(m, minst::parent), owns ? 0u : 0x1234u);
            EXPECT_EQ(g_deleted_models.size(), owns ? 1u : 0u);
            // The destructor deletes only what the owns byte says (0 after construction).
            gcall<entry::model_attach_node_destroy>(ctx, n);
            EXPECT_EQ(g_deleted_models.size(), owns ? 1u : 0u);
            EXPECT_EQ(get(n, anode::vtable), entry::animnode_vtable);
        }
    });
}

TEST_F(CarryingNodesTest, NodeWithoutAModelForwardsNothing) {
    run([&](CpuContext& ctx) {
        build(ctx);
        const u32 n = model_node(ctx, 0u, false);
        log_capture_start();
        EXPECT_EQ(gcall<entry::model_attach_node_advance>(ctx, n, 0u, 0.5f), 0u);
        EXPECT_TRUE(g_steps.empty());
        EXPECT_EQ(gcall<entry::model_attach_node_bounds>(ctx, n, 0x08A10000u, 0x08A10010u), 0u);
        EXPECT_EQ(gcall<entry::model_attach_node_ray_test>(ctx, n, 0u, 0u, 0u, 0u), 0u);
        gcall<entry::model_attach_node_place>(ctx, n, 0u, 0u, 0u);
        gcall<entry::model_attach_node_set_resource>(ctx, n, 5u);
        EXPECT_EQ(gcall<entry::model_attach_node_attach>(ctx, n, inst, 1u, 0u), 0u);
        EXPECT_EQ(get(inst, minst::nodes), 0u);
        EXPECT_TRUE(log_contains("model-carrying node without a model"));
        // The hit word the ray test stores for a carried model is a defined "no part".
        EXPECT_EQ(gcall<entry::model_attach_node_ray_hit>(ctx, n), 0xFFFFFFFFu);
        EXPECT_EQ(gcall<entry::bone_model_node_ray_hit>(ctx, n), 0xFFFFFFFFu);
    });
}

// The effect-carrying nodes on real effects: made by effect_create from a registered definition
// and found through the effect table.
class CarryingRealEffectsTest : public NodeClassesFixture {
protected:
    void SetUp() override {
        NodeClassesFixture::SetUp();
        g_placements = 0;
        register_double(PLACE, place);
        for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, 0.0f);
        mat3_put(entry::mat3_identity, mat3_of_quat(Quat{0, 0, 0, 1}));
    }
    static constexpr u32 FX_KEY = 0x7A00u;
    u32 made(CpuContext& ctx) {
        const u32 id = gcall<entry::effect_create>(ctx, entry::vec3_zero, entry::mat3_identity, FX_KEY, 0u, 0x10Fu);
        EXPECT_NE(id, 0u);
        return id;
    }
    u32 effect(CpuContext& ctx, u32 id) { return gcall<entry::keyed_table_get>(ctx, entry::effect_table, id); }
};

TEST_F(CarryingRealEffectsTest, EffectOwnershipThroughDestructionAndClones) {
    run([&](CpuContext& ctx) {
        live_fx::start(ctx, 0x51u);
        live_fx::add_live_effect(ctx, FX_KEY);
        for (bool owns : {false, true}) {
            const u32 id = made(ctx);
            const u32 n = gcall<entry::cxx_operator_new>(ctx, effect_anode::size);
            gcall<entry::animnode_construct_b>(ctx, n, id, owns ? 1u : 0u);
            EXPECT_EQ(get(n, effect_anode::state) & 3u, EFFECT_NODE_REPORTS_END);
            gcall<entry::effect_node_destroy>(ctx, n);
            EXPECT_EQ(live_fx::marked_removed(effect(ctx, id)), owns) << owns;
        }
        // Clones: the named-point copy never owns, the bone copy keeps the source's ownership.
        const u32 owner = new_model(ctx);
        const u32 a = gcall<entry::cxx_operator_new>(ctx, effect_anode::size);
        const u32 held = made(ctx);
        gcall<entry::animnode_construct_b>(ctx, a, held, 1u);
        const u32 b = gcall<entry::cxx_operator_new>(ctx, bone_effect_anode::size);
        gcall<entry::bone_effect_node_create>(ctx, b, FX_KEY, 0xFFFF0001u);
        const u32 shared = get(b, bone_effect_anode::handle);
        ASSERT_NE(effect(ctx, shared), 0u);
        EXPECT_TRUE(live_fx::idle(effect(ctx, shared))) << "made waiting to be started";
        const u32 ca = gcall<entry::effect_node_clone>(ctx, a, owner);
        const u32 cb = gcall<entry::bone_effect_node_clone>(ctx, b, owner);
        EXPECT_EQ(get(ca, anode::flags) & anode::OWNS_OBJECT, 0u);
        EXPECT_EQ(get(ca, effect_anode::handle), held);
        EXPECT_EQ(get(cb, anode::flags) & anode::OWNS_OBJECT, anode::OWNS_OBJECT);
        EXPECT_EQ(get(cb, bone_effect_anode::handle), shared);
        EXPECT_EQ(get(cb, bone_effect_anode::state) & 3u, EFFECT_NODE_REPORTS_END);
        gcall<entry::effect_node_delete>(ctx, ca);
        EXPECT_FALSE(live_fx::marked_removed(effect(ctx, held))) << "the named-point copy leaves it running";
        gcall<entry::bone_effect_node_delete>(ctx, cb);
        EXPECT_TRUE(live_fx::marked_removed(effect(ctx, shared))) << "the copy stops the shared effect";
    });
}

TEST_F(CarryingRealEffectsTest, FinishedReportsAndPlacement) {
    // The image's constants of the built matrix-to-quaternion conversion.
    entry::quat_unit.set(1.0f);
    entry::quat_half.set(0.5f);
    run([&](CpuContext& ctx) {
        build(ctx);
        live_fx::start(ctx, 0x51u);
        live_fx::add_live_effect(ctx, FX_KEY);
        // Handle 5 names no effect; a second node watches a live one.
        const u32 n = gcall<entry::cxx_operator_new>(ctx, effect_anode::size);
        gcall<entry::animnode_construct_b>(ctx, n, 5u, 0u);
        EXPECT_EQ(gcall<entry::effect_node_finished>(ctx, n), 1u) << "no effect under the handle";
        const u32 watched = gcall<entry::cxx_operator_new>(ctx, effect_anode::size);
        gcall<entry::animnode_construct_b>(ctx, watched, made(ctx), 0u);
        EXPECT_EQ(gcall<entry::effect_node_finished>(ctx, watched), 0u);
        set(n, effect_anode::state, 0u);
        EXPECT_EQ(gcall<entry::effect_node_finished>(ctx, n), 0u) << "bit 0 clear never reports";
        // A key with no definition starts nothing; with its reporting bit cleared it never reports.
        const u32 none = gcall<entry::cxx_operator_new>(ctx, bone_effect_anode::size);
        gcall<entry::bone_effect_node_create>(ctx, none, 0x55u, 0u);
        EXPECT_EQ(effect(ctx, get(none, bone_effect_anode::handle)), 0u);
        set(none, bone_effect_anode::state, get(none, bone_effect_anode::state) & ~EFFECT_NODE_REPORTS_END);
        EXPECT_EQ(gcall<entry::bone_effect_node_finished>(ctx, none), 0u);

        // A bone effect node on bone 1: placed at the node's world transform, children rebuilt once.
        const u32 b = gcall<entry::cxx_operator_new>(ctx, bone_effect_anode::size);
        gcall<entry::bone_effect_node_create>(ctx, b, FX_KEY, 0u);
        const u32 e = effect(ctx, get(b, bone_effect_anode::handle));
        ASSERT_NE(e, 0u);
        vec3_put(0x08A10000u, Vec3{0, 0, 0});
        quat_put(0x08A10010u, Quat{0, 0, 0, 1});
        gcall<entry::effect_node_set_flag>(ctx, n, 1u);
        EXPECT_FALSE(live_fx::hidden(e)) << "no effect for the first node's handle";
        gcall<entry::bone_effect_node_set_flag>(ctx, b, 1u);
        EXPECT_TRUE(live_fx::hidden(e));
        gcall<entry::bone_effect_node_set_flag>(ctx, b, 0u);
        EXPECT_FALSE(live_fx::hidden(e));
        // The placement goes to the effect through its class's slot +0x20, whose image routine is
        // not known here (a real effect's table holds no built routine there). It is watched on an
        // object of a test class filed in the real effect table under a fresh id, which a second
        // bone node watches.
        const u32 watched_b = gcall<entry::cxx_operator_new>(ctx, bone_effect_anode::size);
        gcall<entry::bone_effect_node_create>(ctx, watched_b, FX_KEY, 0u);
        constexpr u32 PLACE_ID = 0x7777u;
        table(PLACE_CLASS, {{8, PLACE}});
        const u32 obj = live_fx::object_put(ctx, PLACE_CLASS, PLACE_ID);
        set(watched_b, bone_effect_anode::handle, PLACE_ID);
        live_fx::age_put(obj, 3.0f);
        gcall<entry::bone_effect_node_place>(ctx, watched_b, 0u, 0u, 0u);
        EXPECT_EQ(g_placements, 0) << "not attached yet";
        EXPECT_EQ(live_fx::age(obj), 3.0f);
        ASSERT_EQ(gcall_virtual(ctx, watched_b, anode::vslot::attach_at_bone, inst, 0x08A10000u, 0x08A10010u, 1u, 1u), 1u);
        gcall<entry::bone_effect_node_place>(ctx, watched_b, 0u, 0u, 0u);
        EXPECT_EQ(live_fx::age(obj), 0.0f) << "the first placement restarts the children";
        live_fx::age_put(obj, 3.0f);
        gcall<entry::bone_effect_node_place>(ctx, watched_b, 0u, 0u, 0u);
        EXPECT_EQ(live_fx::age(obj), 3.0f) << "only once";
        EXPECT_EQ(g_placements, 2);
        const BoneXf b1 = bone_apply_parent(bones[0], bones[1]);
        const Vec3 want = place_t + quat_rotate(place_q, b1.t);
        EXPECT_NEAR(g_placed.x, want.x, 1e-4);
        EXPECT_NEAR(g_placed.y, want.y, 1e-4);
        EXPECT_NEAR(g_placed.z, want.z, 1e-4);

        // The named-point class rebuilds the children at its first refresh that finds it current.
        const u32 c = gcall<entry::cxx_operator_new>(ctx, effect_anode::size);
        gcall<entry::effect_node_create>(ctx, c, FX_KEY, 0u);
        EXPECT_EQ(get(c, anode::flags) & anode::OWNS_OBJECT, anode::OWNS_OBJECT);
        const u32 ce = effect(ctx, get(c, effect_anode::handle));
        ASSERT_NE(ce, 0u);
        live_fx::age_put(ce, 3.0f);
        gcall<entry::effect_node_refresh>(ctx, c);
        EXPECT_EQ(live_fx::age(ce), 3.0f) << "not attached: not current";
        set(def, mdef::point_count, 1);
        set(def, mdef::points, zeroed(ctx, mdef::point_stride));
        wr32(get(def, mdef::points) + 48, (u32)-1);
        ASSERT_EQ(gcall<entry::animnode_attach>(ctx, c, inst, 0u, 0u), 1u);
        gcall<entry::effect_node_refresh>(ctx, c);
        EXPECT_EQ(live_fx::age(ce), 0.0f);
        live_fx::age_put(ce, 3.0f);
        gcall<entry::effect_node_refresh>(ctx, c);
        EXPECT_EQ(live_fx::age(ce), 3.0f) << "only once";
    });
}
}  // namespace

}  // namespace animation_carrying_nodes_test
