// Named points on hand-built models: the definition's own points, points of models held by
// attached nodes (filtered by node key, nested), the bone chain of a point, and a model that
// holds itself.
#include <string>
#include <vector>
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/engine/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/kernel_harness.h"

namespace animation_named_points_test {

namespace {
constexpr u32 S = 0x09000000u;
// Three models: A holds B through a node, B holds C.
constexpr u32 INST_A = S + 0x0000, INST_B = S + 0x0200, INST_C = S + 0x0400;
constexpr u32 DEF_STRIDE = 0x100, DEFS = S + 0x0800;      // definitions of A, B, C
constexpr u32 POINTS = S + 0x1000, POINT_BLOCK = 0x200;   // named points of A, B, C
constexpr u32 LAYERS = S + 0x1800, RECORDS = S + 0x1A00, PARENTS = S + 0x1C00;
constexpr u32 NODE_AB = S + 0x2000, NODE_BC = S + 0x2080, NODE_VT = S + 0x2100;
constexpr u32 OUT_POS = S + 0x2200, OUT_ROT = S + 0x2240;
constexpr u32 HELD_MODEL = test_entry(90);
constexpr u32 KEY_EAR = 0x1111, KEY_TIP = 0x2222, KEY_DEEP = 0x3333, KEY_NONE = 0x9999;
constexpr u32 NODE_KEY = 5;

u32 inst_of(u32 m) { return S + 0x200 * m; }
u32 def_of(u32 m) { return DEFS + DEF_STRIDE * m; }

class NamedPointsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        for (u32 off = 0; off < 0x2400; off += 4) put_word(S + off, 0);
        // The image's constants of the built matrix-to-quaternion conversion.
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        register_double(HELD_MODEL, [](CpuContext& c, u32) { c.v0() = get(c.a0(), model_anode::held); });
        put_word(NODE_VT + 0x28, HELD_MODEL);
        for (u32 m = 0; m < 3; ++m) {
            const u32 inst = inst_of(m), def = def_of(m), layer = LAYERS + 0x90 * m;
            set(inst, minst::def, def);
            set(inst, minst::root_layer, layer);
            quat_put(inst + minst::rotation, Quat{0, 0, 0, 1});
            set(layer, alayer::pose_word, alayer::POSE_VALID | 2u);
            set(layer, alayer::pose, RECORDS);
            set(def, mdef::bone_count, 2);
            set(def, mdef::parents, PARENTS);
            set(def, mdef::points, POINTS + POINT_BLOCK * m);
        }
        // Bone 0 at (10, 0, 0), bone 1 at (0, 1, 0) below it.
        put_word(PARENTS, (u32)-1);
        put_word(PARENTS + 4, 0);
        bone_put(RECORDS, BoneXf{Vec3{10, 0, 0}, Quat{0, 0, 0, 1}});
        bone_put(RECORDS + BONE_RECORD_SIZE, BoneXf{Vec3{0, 1, 0}, Quat{0, 0, 0, 1}});
        link(INST_A, NODE_AB, INST_B, Vec3{100, 0, 0});
        link(INST_B, NODE_BC, INST_C, Vec3{0, 20, 0});
    }
    void link(u32 holder, u32 node, u32 held, Vec3 at) {
        set(node, anode::vtable, NODE_VT);
        set(node, anode::owner, holder);
        set(node, anode::key, NODE_KEY);
        set(node, model_anode::held, held);
        // Placed in its holder's model space, unturned.
        vec3_put(node + anode::position, at);
        quat_put(node + anode::rotation, Quat{0, 0, 0, 1});
        set(node, anode::next, get(holder, minst::nodes));
        set(holder, minst::nodes, node);
    }
    void add_point(u32 m, u32 key, Vec3 p, i32 bone = -1) {
        const u32 def = def_of(m);
        const i32 i = get(def, mdef::point_count);
        const u32 e = get(def, mdef::points) + mdef::point_stride * (u32)i;
        vec3_put(e, p);
        wr32(e + 48, (u32)bone);
        wr32(e + mdef::point_key, key);
        set(def, mdef::point_count, i + 1);
    }
    u32 query(u32 inst, u32 key, u32 world, i32 filter) {
        vec3_put(OUT_POS, Vec3{-1, -1, -1});
        return gcall<entry::model_query_bone_transform>(ctx, inst, key, OUT_POS, OUT_ROT, world, (u32)filter);
    }
    Vec3 out() { return vec3_at(OUT_POS); }
};

void expect_vec(Vec3 got, Vec3 want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
}

TEST_F(NamedPointsTest, DefinitionHeldModelsFilterAndWorldSpace) {
    add_point(0, KEY_EAR, Vec3{1, 2, 3});
    add_point(0, KEY_EAR, Vec3{4, 5, 6});     // the same key again: the first one counts
    add_point(1, KEY_EAR, Vec3{7, 0, 0});
    add_point(1, KEY_TIP, Vec3{0, 0, 8});
    add_point(2, KEY_DEEP, Vec3{0, 0, 5});
    vec3_put(INST_A + minst::position, Vec3{1000, 0, 0});
    struct Case {
        const char* what;
        u32 key, world;
        i32 filter;
        u32 found;
        Vec3 pos;
    } cases[] = {
        {"own point first", KEY_EAR, 0, -1, 1, {1, 2, 3}},
        {"filter skips the definition", KEY_EAR, 0, (i32)NODE_KEY, 1, {107, 0, 0}},
        {"filter matches no node", KEY_EAR, 0, 6, 0, {-1, -1, -1}},
        {"held model's point", KEY_TIP, 0, -1, 1, {100, 0, 8}},
        {"two levels down", KEY_DEEP, 0, -1, 1, {100, 20, 5}},
        {"held point in world space", KEY_TIP, 1, -1, 1, {1100, 0, 8}},
        {"own point in world space", KEY_EAR, 1, -1, 1, {1001, 2, 3}},
        {"unknown point", KEY_NONE, 1, -1, 0, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(query(INST_A, c.key, c.world, c.filter), c.found);
        expect_vec(out(), c.pos);
        EXPECT_EQ(gcall<entry::model_has_named_point>(ctx, INST_A, c.key), c.key == KEY_NONE ? 0u : 1u);
    }
    // Without a definition nothing is searched, not even the nodes; the presence test still
    // looks at them.
    set(INST_A, minst::def, 0);
    EXPECT_EQ(query(INST_A, KEY_TIP, 0, -1), 0u);
    EXPECT_EQ(gcall<entry::model_has_named_point>(ctx, INST_A, KEY_TIP), 1u);
}

TEST_F(NamedPointsTest, PointOnABoneClimbsToTheRoot) {
    add_point(0, KEY_EAR, Vec3{0, 0, 1}, 1);
    add_point(0, KEY_TIP, Vec3{0, 0, 1}, 7);   // beyond the pose: the point's own offset
    EXPECT_EQ(gcall<entry::model_named_point_transform>(ctx, INST_A, 0u, 0u, OUT_POS, OUT_ROT, 0u), 1u);
    expect_vec(out(), Vec3{10, 1, 1});
    EXPECT_EQ(gcall<entry::model_named_point_transform>(ctx, INST_A, 1u, 0u, OUT_POS, 0u, 0u), 1u);
    expect_vec(out(), Vec3{0, 0, 1});
    // A world-space pose applies the bone's record once and no placement.
    set(LAYERS, alayer::pose_word, alayer::POSE_VALID | alayer::POSE_WORLD | 2u);
    vec3_put(INST_A + minst::position, Vec3{1000, 0, 0});
    EXPECT_EQ(gcall<entry::model_named_point_transform>(ctx, INST_A, 0u, 0u, OUT_POS, OUT_ROT, 1u), 1u);
    expect_vec(out(), Vec3{0, 1, 1});
    for (const u32 bad : {2u, 0xFFFFFFFFu}) {
        vec3_put(OUT_POS, Vec3{-1, -1, -1});
        EXPECT_EQ(gcall<entry::model_named_point_transform>(ctx, INST_A, bad, 0u, OUT_POS, OUT_ROT, 0u), 0u);
        expect_vec(out(), Vec3{-1, -1, -1});
    }
}

TEST_F(NamedPointsTest, ModelHoldingItselfEndsTheSearch) {
    set(NODE_BC, model_anode::held, INST_A);   // A holds B, B holds A
    EXPECT_EQ(query(INST_A, KEY_NONE, 0, -1), 0u);
    EXPECT_EQ(gcall<entry::model_has_named_point>(ctx, INST_A, KEY_NONE), 0u);
    // The depth count is given back: an ordinary search afterwards still reaches held models.
    set(NODE_BC, model_anode::held, INST_C);
    add_point(2, KEY_DEEP, Vec3{0, 0, 5});
    EXPECT_EQ(query(INST_A, KEY_DEEP, 0, -1), 1u);
    expect_vec(out(), Vec3{100, 20, 5});
}
}  // namespace

}  // namespace animation_named_points_test
