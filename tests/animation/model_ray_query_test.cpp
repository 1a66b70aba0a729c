// Ray tests against an animated model: sphere-only hits, bone boxes in the posed skeleton (with
// rotated bones), shape objects that take over a bone, and the attached children.
#include <cmath>
#include "game/math/entries.h"
#include "tests/animation/node_classes_fixture.h"

namespace animation_model_ray_query_test {

namespace {
using namespace pose_test;
constexpr u32 CHILD_TABLE = 0x08A00200u, SHAPE_TABLE = 0x08A00280u;
constexpr u32 CHILD_RAY = test_entry(80), CHILD_HIT_WORD = test_entry(81), SHAPE_RAY = test_entry(82);
constexpr u32 RAY = 0x08A10000u, HIT = 0x08A10100u, PLACE_P = 0x08A10200u, PLACE_R = 0x08A10220u;
constexpr u32 BOXES = 0x08A10300u, SHAPES = 0x08A10400u, SHAPE_OBJ = 0x08A10480u;

struct Seen {
    int child_calls = 0, shape_calls = 0;
    Vec3 child_pos{};
    u32 shape_result = 0;
};
Seen g;

void child_ray(CpuContext& ctx, u32) {
    ++g.child_calls;
    g.child_pos = vec3_at(ctx.a1());
    ctx.v0() = 1;
}
void child_hit_word(CpuContext& ctx, u32) { ctx.v0() = 77; }
void shape_ray(CpuContext& ctx, u32) {
    ++g.shape_calls;
    ctx.v0() = g.shape_result;
}

class ModelRayTest : public NodeClassesFixture {
protected:
    void SetUp() override {
        NodeClassesFixture::SetUp();
        g = Seen{};
        register_double(CHILD_RAY, child_ray);
        register_double(CHILD_HIT_WORD, child_hit_word);
        register_double(SHAPE_RAY, shape_ray);
        std::vector<u32> slots(16, 0);
        slots[8] = CHILD_RAY;
        slots[14] = CHILD_HIT_WORD;
        for (u32 i = 0; i < slots.size(); ++i) put_word(CHILD_TABLE + 4 * i, slots[i]);
        put_vtable(SHAPE_TABLE, {0, SHAPE_RAY});
        put_word(SHAPE_OBJ, SHAPE_TABLE);
        put_float(entry::ray_margin.addr, 0.0f);
        put_float(entry::box_candidate_start.addr, -1.0f);
        put_float(entry::box_numerator.addr, 1.0f);
        put_float(entry::box_dir_low.addr, 0.0f);
        put_float(entry::box_dir_high.addr, 0.0f);
        // Two bones at the origin: bone 0 unturned, bone 1 turned a quarter about z.
        const float h = std::sqrt(0.5f);
        bones = {{{0, 0, 0}, {0, 0, 0, 1}}, {{0, 0, 0}, {0, 0, h, h}}};
        parents = {0, 0};
    }
    void setup_model(CpuContext& ctx) {
        build(ctx);
        set(def, mdef::bone_boxes, BOXES);
        vec3_put(inst + minst::sphere_centre, Vec3{0, 0, 0});
        set(inst, minst::radius, 100.0f);
        vec3_put(PLACE_P, Vec3{0, 0, 0});
        mat3_put(PLACE_R, mat3_of_quat(Quat{0, 0, 0, 1}));
        // The ray runs along +x from the origin.
        vec3_put(RAY, Vec3{0, 0, 0});
        vec3_put(RAY + 12, Vec3{1, 0, 0});
        put_word(RAY + 44, 0);
        set_limit(1000.0f);
    }
    void set_limit(float d) {
        put_float(HIT, d);
        put_word(HIT + 8, 0x1234);
        put_word(HIT + 12, (u32)-1);
    }
    // Bone b's box in its own frame, with the has-box bit.
    void put_box(u32 b, std::array<float, 6> box, u32 flag = 1) {
        for (u32 i = 0; i < 6; ++i) put_float(BOXES + 28 * b + 4 * i, box[i]);
        put_word(BOXES + 28 * b + 24, flag);
    }
    u32 cast(CpuContext& ctx) { return gcall<entry::model_instance_ray_test>(ctx, inst, PLACE_P, PLACE_R, RAY, HIT); }
    u32 add_child(CpuContext& ctx, u32 flags, u32 key) {
        const u32 n = zeroed(ctx, anode::size);
        set(n, anode::vtable, CHILD_TABLE);
        set(n, anode::owner, inst);
        set(n, anode::flags, flags);
        set(n, anode::key, key);
        vec3_put(n + anode::position, Vec3{1, 2, 3});
        quat_put(n + anode::rotation, Quat{0, 0, 0, 1});
        set(n, anode::stamp, get(inst, minst::pose_evaluated));
        set(n, anode::next, get(inst, minst::nodes));
        set(inst, minst::nodes, n);
        return n;
    }
};

TEST_F(ModelRayTest, ClosestBoneBoxWinsInEitherOrder) {
    run([&](CpuContext& ctx) {
        setup_model(ctx);
        // Bone 0 is met at 5 along x; bone 1 (turned, so the ray runs along its -y) at 3.
        for (bool near_first : {false, true}) {
            // The near box sits on the turned bone, the far one on the unturned bone.
            put_box(near_first ? 0 : 1, {-1, 1, -4, -3, -1, 1});
            put_box(near_first ? 1 : 0, {5, 7, -1, 1, -1, 1});
            if (near_first) {
                // Swap which bone is turned, so the near box is the first one tested.
                const float h = std::sqrt(0.5f);
                bone_put(records, BoneXf{{0, 0, 0}, {0, 0, h, h}});
                bone_put(records + BONE_RECORD_SIZE, BoneXf{{0, 0, 0}, {0, 0, 0, 1}});
            }
            set_limit(1000.0f);
            EXPECT_EQ(cast(ctx), 1u);
            const u32 near_bone = near_first ? 0 : 1;
            EXPECT_NEAR(rdf(HIT), 3.0f, 1e-5) << near_first;
            EXPECT_EQ(rd32(HIT + 8), near_bone);
            EXPECT_EQ((i32)rd32(HIT + 12), -1);
            EXPECT_EQ(rd32(HIT + 16), 0xFFFF0000u) << "0 then 0xFFFF";
            // The face entered looks back along the ray in world space.
            EXPECT_NEAR(rdf(HIT + 20), -1.0f, 1e-5);
            EXPECT_NEAR(rdf(HIT + 24), 0.0f, 1e-5);
            EXPECT_EQ(rd8(HIT + 33), 0);
        }
    });
}

TEST_F(ModelRayTest, LimitsFlagsAndShapes) {
    run([&](CpuContext& ctx) {
        setup_model(ctx);
        put_box(0, {5, 7, -1, 1, -1, 1});
        put_box(1, {-1, 1, -4, -3, -1, 1}, 0);  // no box bit: never tested
        set_limit(4.0f);
        EXPECT_EQ(cast(ctx), 0u) << "only farther than the limit";
        EXPECT_EQ(rdf(HIT), 4.0f);
        EXPECT_EQ(rd32(HIT + 8), 0x1234u);

        // Box scaling by the ray's factors: x halved brings the face to 2.5.
        set_limit(1000.0f);
        put_word(RAY + 44, 0x4);
        vec3_put(RAY + 24, Vec3{0.5f, 1, 1});
        EXPECT_EQ(cast(ctx), 1u);
        EXPECT_NEAR(rdf(HIT), 2.5f, 1e-5);
        put_word(RAY + 44, 0);

        // Hidden bones: nothing is tested.
        set_limit(1000.0f);
        set(inst, minst::hide_bits, 1u);
        EXPECT_EQ(cast(ctx), 0u);
        set(inst, minst::hide_bits, 0u);

        // A shape object on bone 0 decides alone, even when it reports a miss.
        put_word(SHAPES, SHAPE_OBJ);
        put_word(SHAPES + 4, 0);
        set(def, mdef::bone_shapes, SHAPES);
        set_limit(1000.0f);
        g.shape_result = 0;
        EXPECT_EQ(cast(ctx), 0u);
        EXPECT_EQ(g.shape_calls, 1);
        EXPECT_EQ(rdf(HIT), 1000.0f) << "the box was not tested";
        g.shape_result = 1;
        EXPECT_EQ(cast(ctx), 1u);
        EXPECT_EQ(rd32(HIT + 8), 0u);
        EXPECT_EQ((i32)rd32(HIT + 12), -1);

        // No box records at all: nothing, not even the children.
        add_child(ctx, anode::RAY_TESTS, 9);
        set(def, mdef::bone_boxes, 0u);
        EXPECT_EQ(cast(ctx), 0u);
        EXPECT_EQ(g.child_calls, 0);
    });
}

TEST_F(ModelRayTest, SphereOnlyAndChildren) {
    run([&](CpuContext& ctx) {
        setup_model(ctx);
        put_box(0, {5, 7, -1, 1, -1, 1});
        put_box(1, {5, 7, -1, 1, -1, 1});
        add_child(ctx, 0, 8);  // takes no part in ray tests
        add_child(ctx, anode::RAY_TESTS, 9);
        vec3_put(PLACE_P, Vec3{10, 0, 0});
        vec3_put(inst + minst::sphere_centre, Vec3{20, 0, 0});
        set(inst, minst::radius, 4.0f);
        put_word(RAY + 44, 0x2);

        // The sphere is met at 16, beyond the limit: not recorded, but the child still reports.
        set_limit(10.0f);
        EXPECT_EQ(cast(ctx), 1u);
        EXPECT_EQ(g.child_calls, 1);
        EXPECT_EQ(rdf(HIT), 10.0f);
        EXPECT_EQ(rd32(HIT + 8), 77u) << "the child's hit word";
        EXPECT_EQ(rd32(HIT + 12), 9u) << "the child's key";
        EXPECT_NEAR(g.child_pos.x, 11.0f, 1e-5);
        EXPECT_NEAR(g.child_pos.y, 2.0f, 1e-5);

        // Within the limit: distance 16, part -1, normal toward the ray's start.
        g.child_calls = 0;
        set_limit(100.0f);
        register_double(CHILD_RAY, [](CpuContext& c, u32) {
            ++g.child_calls;
            c.v0() = 0;
        });
        EXPECT_EQ(cast(ctx), 1u);
        EXPECT_NEAR(rdf(HIT), 16.0f, 1e-5);
        EXPECT_EQ((i32)rd32(HIT + 8), -1);
        EXPECT_EQ((i32)rd32(HIT + 12), -1);
        EXPECT_NEAR(rdf(HIT + 20), -1.0f, 1e-5);

        // A ray that misses the sphere still asks the children.
        vec3_put(inst + minst::sphere_centre, Vec3{0, 50, 0});
        g.child_calls = 0;
        set_limit(100.0f);
        EXPECT_EQ(cast(ctx), 0u);
        EXPECT_EQ(g.child_calls, 1);
        EXPECT_EQ(rdf(HIT), 100.0f);
    });
}
TEST_F(ModelRayTest, CarriedModelsAreTestedThroughTheirNodes) {
    run([&](CpuContext& ctx) {
        setup_model(ctx);
        put_box(0, {5, 7, -1, 1, -1, 1});
        put_box(1, {-1, 1, -4, -3, -1, 1});
        // A second model on the same skeleton and pose, hung one unit back along x.
        const u32 carried = zeroed(ctx, minst::size);
        for (u32 off = 0; off < minst::size; off += 4) wr32(carried + off, rd32(inst + off));
        set(carried, minst::nodes, 0u);
        const u32 n = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
        gcall<entry::model_attach_node_construct_b>(ctx, n, carried, 0u);
        set(n, anode::owner, inst);
        set(n, anode::key, 31);
        vec3_put(n + anode::position, Vec3{-1, 0, 0});
        quat_put(n + anode::rotation, Quat{0, 0, 0, 1});
        set(n, anode::stamp, get(inst, minst::pose_evaluated));
        set(inst, minst::nodes, n);
        EXPECT_EQ(cast(ctx), 1u);
        EXPECT_NEAR(rdf(HIT), 2.0f, 1e-5) << "the carried model's turned bone";
        EXPECT_EQ((i32)rd32(HIT + 8), -1) << "the carrying node's hit word";
        EXPECT_EQ(rd32(HIT + 12), 31u);

        // A model that carries itself: the nesting ends instead of recursing without bound.
        set(n, model_anode::held, inst);
        set_limit(1000.0f);
        log_capture_start();
        EXPECT_EQ(cast(ctx), 1u);
        EXPECT_TRUE(log_contains("nest deeper"));
    });
}

// A pose that is still not valid after the placement (the root layer's advance handed the model
// a new root layer that has no pose yet) gives no hit: the answer is 0, not what the placement's
// calls left behind, and the hit record stays as it was.
TEST_F(ModelRayTest, APoseThePlacementCannotMakeValidGivesNoHit) {
    constexpr u32 SWAP_ROOT = test_entry(83);
    static u32 s_inst = 0, s_fresh = 0;
    register_double(SWAP_ROOT, [](CpuContext& c, u32) {
        set(s_inst, minst::root_layer, s_fresh);
        c.v0() = 1;
    });
    run([&](CpuContext& ctx) {
        setup_model(ctx);
        put_box(0, {5, 7, -1, 1, -1, 1});
        put_word(pose_test::LAYER_TABLE + 0x20, SWAP_ROOT);
        s_inst = inst;
        s_fresh = zeroed(ctx, alayer::size);
        set(inst, minst::pose_applied, get(inst, minst::pose_request));  // no new slot for the layer
        set(inst, minst::advance_stamp, -1);                             // not advanced this frame yet
        set(layer, alayer::pose_word, get(layer, alayer::pose_word) & ~alayer::POSE_VALID);
        EXPECT_EQ(cast(ctx), 0u);
        EXPECT_EQ(get(inst, minst::root_layer), s_fresh) << "the advance ran";
        EXPECT_EQ(rdf(HIT), 1000.0f);
        EXPECT_EQ(rd32(HIT + 8), 0x1234u);
    });
}
}  // namespace

}  // namespace animation_model_ray_query_test
