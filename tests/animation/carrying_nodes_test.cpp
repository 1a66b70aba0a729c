// Nodes that carry a model (pending step, clones, release, missing model) and nodes that carry an
// effect by handle (ownership through destruction and clones on real effects, finished reports,
// placement).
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
constexpr u32 EFFECT_TABLE = 0x08A00400u, EFFECT_PLACE = test_entry(97);

std::map<u32, u32> g_effects;  // handle -> effect object
int g_refreshes = 0, g_placements = 0;
Vec3 g_placed{};
u32 g_created_flags = 0, g_hidden = 99;

void table_get(CpuContext& ctx, u32) {
    const auto it = g_effects.find(ctx.a1());
    ctx.v0() = it == g_effects.end() ? 0u : it->second;
}
void refresh(CpuContext&, u32) { ++g_refreshes; }
void place(CpuContext& ctx, u32) {
    ++g_placements;
    g_placed = vec3_at(ctx.a1());
}
void create(CpuContext& ctx, u32) {
    g_created_flags = ctx.t0();
    ctx.v0() = 42;
}
void hide(CpuContext& ctx, u32) { g_hidden = ctx.a1(); }

class CarryingNodesTest : public NodeClassesFixture {
protected:
    void SetUp() override {
        NodeClassesFixture::SetUp();
        g_effects.clear();
        g_refreshes = g_placements = 0;
        g_hidden = 99;
        register_double(ADVANCE, advance);
        register_double(entry::model_instance_advance.addr, advance);
        register_double(entry::keyed_table_get.addr, table_get);
        register_double(entry::keyed_table_get_constructed.addr, table_get);
        register_double(entry::effect_refresh_children.addr, refresh);
        register_double(entry::effect_set_hidden.addr, hide);
        register_double(entry::effect_create.addr, create);
        register_double(EFFECT_PLACE, place);
        table(EFFECT_TABLE, {{8, EFFECT_PLACE}});
        put_float(entry::model_attach_node_step_reset.addr, -1.0f);
        for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, 0.0f);
        mat3_put(entry::mat3_identity, mat3_of_quat(Quat{0, 0, 0, 1}));
    }
    u32 model_node(CpuContext& ctx, u32 model, bool owns) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
        gcall<entry::model_attach_node_construct_b>(ctx, n, model, owns ? 1u : 0u);
        return n;
    }
    u32 new_effect(CpuContext& ctx, u32 handle) {
        const u32 e = zeroed(ctx, 328);
        wr32(e, EFFECT_TABLE);
        g_effects[handle] = e;
        return e;
    }
};

TEST_F(CarryingNodesTest, PendingStepIsUsedOnceAndNegativeIgnored) {
    run([&](CpuContext& ctx) {
        struct Case {
            float pending;
            std::vector<float> steps;
        };
        for (const Case& c : {Case{0.5f, {0.5f, 0.125f}}, Case{-1.0f, {0.125f, 0.125f}}, Case{0.0f, {0.0f, 0.125f}}}) {
            g_steps.clear();
            const u32 n = model_node(ctx, new_model(ctx), false);
            set(n, model_anode::f76, c.pending);
            gcall<entry::model_attach_node_advance>(ctx, n, 0u, 0.125f);
            gcall<entry::model_attach_node_advance>(ctx, n, 0u, 0.125f);
            EXPECT_EQ(g_steps, c.steps) << c.pending;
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

TEST_F(CarryingNodesTest, FinishedReportsAndPlacement) {
    // The image's constants of the built matrix-to-quaternion conversion.
    entry::quat_unit.set(1.0f);
    entry::quat_half.set(0.5f);
    run([&](CpuContext& ctx) {
        build(ctx);
        const u32 n = gcall<entry::cxx_operator_new>(ctx, effect_anode::size);
        gcall<entry::animnode_construct_b>(ctx, n, 5u, 0u);
        EXPECT_EQ(gcall<entry::effect_node_finished>(ctx, n), 1u) << "no effect under the handle";
        new_effect(ctx, 5);
        EXPECT_EQ(gcall<entry::effect_node_finished>(ctx, n), 0u);
        g_effects.clear();
        set(n, effect_anode::state, 0u);
        EXPECT_EQ(gcall<entry::effect_node_finished>(ctx, n), 0u) << "bit 0 clear never reports";
        const u32 b = gcall<entry::cxx_operator_new>(ctx, bone_effect_anode::size);
        gcall<entry::bone_effect_node_create>(ctx, b, 0x55u, 0u);
        set(b, bone_effect_anode::state, get(b, bone_effect_anode::state) & ~EFFECT_NODE_REPORTS_END);
        EXPECT_EQ(gcall<entry::bone_effect_node_finished>(ctx, b), 0u);

        // A bone effect node on bone 1: placed at the node's world transform, children rebuilt once.
        const u32 e = new_effect(ctx, 42);
        vec3_put(0x08A10000u, Vec3{0, 0, 0});
        quat_put(0x08A10010u, Quat{0, 0, 0, 1});
        gcall<entry::effect_node_set_flag>(ctx, n, 1u);
        EXPECT_EQ(g_hidden, 99u) << "no effect for the first node's handle";
        gcall<entry::bone_effect_node_set_flag>(ctx, b, 1u);
        EXPECT_EQ(g_hidden, 1u);
        gcall<entry::bone_effect_node_place>(ctx, b, 0u, 0u, 0u);
        EXPECT_EQ(g_placements, 0) << "not attached yet";
        ASSERT_EQ(gcall_virtual(ctx, b, anode::vslot::attach_at_bone, inst, 0x08A10000u, 0x08A10010u, 1u, 1u), 1u);
        for (int frame = 0; frame < 2; ++frame) gcall<entry::bone_effect_node_place>(ctx, b, 0u, 0u, 0u);
        EXPECT_EQ(g_placements, 2);
        EXPECT_EQ(g_refreshes, 1);
        const BoneXf b1 = bone_apply_parent(bones[0], bones[1]);
        const Vec3 want = place_t + quat_rotate(place_q, b1.t);
        EXPECT_NEAR(g_placed.x, want.x, 1e-4);
        EXPECT_NEAR(g_placed.y, want.y, 1e-4);
        EXPECT_NEAR(g_placed.z, want.z, 1e-4);
        (void)e;

        // The named-point class rebuilds the children at its first refresh that finds it current.
        const u32 c = gcall<entry::cxx_operator_new>(ctx, effect_anode::size);
        gcall<entry::effect_node_create>(ctx, c, 0x66u, 0u);
        EXPECT_EQ(get(c, anode::flags) & anode::OWNS_OBJECT, anode::OWNS_OBJECT);
        g_refreshes = 0;
        gcall<entry::effect_node_refresh>(ctx, c);
        EXPECT_EQ(g_refreshes, 0) << "not attached: not current";
        set(def, mdef::point_count, 1);
        set(def, mdef::points, zeroed(ctx, mdef::point_stride));
        wr32(get(def, mdef::points) + 48, (u32)-1);
        ASSERT_EQ(gcall<entry::animnode_attach>(ctx, c, inst, 0u, 0u), 1u);
        for (int frame = 0; frame < 2; ++frame) gcall<entry::effect_node_refresh>(ctx, c);
        EXPECT_EQ(g_refreshes, 1);
    });
}
}  // namespace

}  // namespace animation_carrying_nodes_test
