// Bone transforms: the quaternion and matrix conventions, one bone composed up its chain in
// model or world space, the once-per-stamp pose evaluation and the world bone palette.
#include <random>
#include <string>
#include "tests/animation/pose_fixture.h"

namespace animation_bone_transforms_test {

namespace {
using namespace pose_test;

Vec3 mat_times(const Mat3& m, Vec3 v) { return mat3_apply(m, v); }
void expect_vec_near(Vec3 a, Vec3 b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(TransformConventions, ProductRotationAndConjugateAgree) {
    // The fixed seed makes the sequence of draws the same in every run, so a failing trial can be
    // repeated.
    std::mt19937 rng(64);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 50; ++i) {
        // C++ does not fix the order in which function arguments are evaluated, so compilers may
        // hand the draws to different components. The identities below therefore have to hold for
        // any assignment. The braces that build v do evaluate left to right.
        const Quat a = unit_quat(u(rng), u(rng), u(rng), u(rng)), b = unit_quat(u(rng), u(rng), u(rng), u(rng));
        const Vec3 v{u(rng) * 5, u(rng) * 5, u(rng) * 5};
        // a (x) b turns by b, then by a.
        expect_vec_near(quat_rotate(quat_mul(a, b), v), quat_rotate(a, quat_rotate(b, v)), 1e-4f);
        // Turning by q is multiplying by the matrix of q, and matrices compose like the product.
        expect_vec_near(quat_rotate(a, v), mat_times(mat3_of_quat(a), v), 1e-4f);
        const Mat3 ab = mat3_mul(mat3_of_quat(a), mat3_of_quat(b)), ref = mat3_of_quat(quat_mul(a, b));
        // Entries of a rotation matrix lie between -1 and 1, so they get a tighter tolerance than
        // the rotated vectors, whose length can reach about 8.7.
        for (u32 k = 0; k < 9; ++k) EXPECT_NEAR(ab.m[k], ref.m[k], 1e-5f);
        // The conjugate undoes q, as does the transposed matrix.
        expect_vec_near(quat_rotate(quat_conjugate(a), quat_rotate(a, v)), v, 1e-4f);
        expect_vec_near(mat3_apply_transposed(mat3_of_quat(a), quat_rotate(a, v)), v, 1e-4f);
    }
    // A quaternion that is not of unit length is used as it is.
    const Vec3 r = quat_rotate(Quat{0, 0, 0, 2.0f}, Vec3{1, 0, 0});
    // Rotation as the full product q v q* scales by the squared length: w = 2 gives 2 * 2 * 1 = 4.
    // An implementation that normalised first, or used the short form that assumes unit length,
    // would return 1.
    EXPECT_EQ(r.x, 4.0f);
}

class BoneTransformsTest : public PoseFixture {};

TEST_F(BoneTransformsTest, ChainTransformMatchesTheReferenceInBothSpaces) {
    run([&](CpuContext& ctx) {
        build(ctx);
        GuestFrame f(ctx, 64);
        // The position takes bytes 0 to 11 and the rotation, a matrix of nine floats, bytes 16 to
        // 51, so the two outputs do not overlap in the 64-byte frame.
        const u32 pos = f.at(0), rot = f.at(16);
        for (u32 b = 0; b < 3; ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(gcall<entry::bone_chain_transform>(ctx, inst, b, pos, rot, 0u), 1u);
            EXPECT_XF_NEAR(pos, rot, ref_model(b));
            EXPECT_EQ(gcall<entry::bone_chain_transform>(ctx, inst, b, pos, rot, 1u), 1u);
            EXPECT_XF_NEAR(pos, rot, ref_compose(placement(), ref_model(b)));
        }
        // Bone 0 is its own record.
        gcall<entry::bone_chain_transform>(ctx, inst, 0u, pos, 0u, 0u);
        // The rotation address was 0 in this call, which asks for the position alone. The loop
        // left bone 2's world position in pos, so these values also show that it was overwritten.
        EXPECT_EQ(rdf(pos), 1.0f);
        EXPECT_EQ(rdf(pos + 8), 3.0f);

        // A world-space pose: returned as stored with the world flag, placement removed without.
        set(layer, alayer::pose_word, alayer::POSE_VALID | alayer::POSE_WORLD | 3);
        EXPECT_EQ(gcall<entry::bone_chain_transform>(ctx, inst, 2u, pos, rot, 1u), 1u);
        EXPECT_XF_NEAR(pos, rot, ref_of(bones[2].t, bones[2].q));
        // Exact equality is deliberate here: a stored world pose must come back bit for bit, not
        // after removing the placement and applying it again. The model-space result below is
        // computed, so it gets a tolerance.
        EXPECT_EQ(rdf(pos), bones[2].t.x);
        gcall<entry::bone_chain_transform>(ctx, inst, 2u, pos, rot, 0u);
        EXPECT_XF_NEAR(pos, rot, ref_remove(placement(), ref_of(bones[2].t, bones[2].q)));
    });
}

TEST_F(BoneTransformsTest, ChainTransformRefusesWithoutTouchingItsOutputs) {
    run([&](CpuContext& ctx) {
        build(ctx);
        GuestFrame f(ctx, 64);
        const u32 pos = f.at(0), rot = f.at(16);
        EXPECT_EQ(gcall<entry::bone_chain_transform>(ctx, inst, 1u, 0u, 0u, 1u), 1u) << "no outputs";
        struct Row {
            const char* name;
            std::function<void()> change;
            u32 bone;
        };
        // The changes pile up, because nothing is restored between rows, so the order matters. The
        // fourth row sets the valid bit again after the third cleared it, with two records, which
        // makes bone 2 the first one without a record. The last row asks for bone 0, which still
        // has a record, leaving the missing definition as the reason to refuse.
        const Row rows[] = {
            {"bone past the count", [] {}, 3},
            {"negative bone", [] {}, 0xFFFFFFFFu},
            {"pose not valid", [&] { set(layer, alayer::pose_word, 3u); }, 1},
            {"fewer records than bones (kept over a rebind)", [&] { set(layer, alayer::pose_word, alayer::POSE_VALID | 2); }, 2},
            {"no definition", [&] { set(inst, minst::def, 0); }, 0},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            r.change();
            // The pattern is laid down afresh for each row and differs from word to word, so
            // shifted or swapped words are noticed too.
            for (u32 i = 0; i < 12; ++i) wr32(pos + 4 * i, 0xABCDEF00u + i);
            EXPECT_EQ(gcall<entry::bone_chain_transform>(ctx, inst, r.bone, pos, rot, 1u), 0u);
            for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rd32(pos + 4 * i), 0xABCDEF00u + i);
        }
    });
}

TEST_F(BoneTransformsTest, ChainWalkEndsOnABadParentTable) {
    // From bone 2 the walk goes 2, 1, 2, 1 and never arrives at bone 0, so reaching the root
    // cannot be what ends it.
    parents = {0, 2, 1};  // bones 1 and 2 name each other
    run([&](CpuContext& ctx) {
        build(ctx);
        GuestFrame f(ctx, 64);
        // Only the return and the absence of a fatal message are checked; the transform of such a
        // chain is left open.
        EXPECT_EQ(gcall<entry::bone_chain_transform>(ctx, inst, 2u, f.at(0), f.at(16), 0u), 1u);
        EXPECT_EQ(fatal_message, "");
    });
}

TEST_F(BoneTransformsTest, PaletteHoldsEveryBonesWorldTransform) {
    run([&](CpuContext& ctx) {
        build(ctx);
        GuestFrame f(ctx, 128);
        const u32 t = f.at(0), m = f.at(16), pos = f.at(64), rot = f.at(80);
        vec3_put(t, place_t);
        mat3_put(m, mat3_of_quat(place_q));
        for (bool world_pose : {false, true}) {
            SCOPED_TRACE(world_pose ? "world pose" : "model pose");
            set(layer, alayer::pose_word, alayer::POSE_VALID | (world_pose ? alayer::POSE_WORLD : 0u) | 3);
            // The pose is passed as the address of the layer's pose word, not of the layer, and
            // the placement as an explicit vector and matrix.
            gcall<entry::skeleton_world_transforms>(ctx, inst, layer + alayer::pose_word.offset, t, m);
            for (u32 b = 0; b < 3; ++b) {
                SCOPED_TRACE(b);
                gcall<entry::bone_chain_transform>(ctx, inst, b, pos, rot, 1u);
                pose_test::RefXf ref;
                for (u32 i = 0; i < 3; ++i) ref.t[i] = rdf(pos + 4 * i);
                for (u32 i = 0; i < 9; ++i) ref.m[i] = rdf(rot + 4 * i);
                // Positions are 12 bytes apart and matrices 36, so bone 2 sits at +24 and +72. The
                // reference is the chain transform itself, so this proves that both routes agree
                // and leans on the earlier test for the values.
                EXPECT_XF_NEAR(entry::bone_palette_positions + 12 * b, entry::bone_palette_matrices + 36 * b, ref);
            }
        }
    });
}

TEST_F(BoneTransformsTest, PaletteRefusesSkeletonsLargerThanItAndStopsAtThePoseRecords) {
    run([&](CpuContext& ctx) {
        build(ctx);
        GuestFrame f(ctx, 64);
        vec3_put(f.at(0), place_t);
        mat3_put(f.at(16), mat3_of_quat(place_q));
        // 32 * 3 + 32 * 9 = 384 words, the size of 32 positions and 32 matrices, are filled with a
        // marker.
        for (u32 i = 0; i < 32 * 3 + 32 * 9; ++i) wr32(entry::bone_palette_positions + 4 * i, 0x7F000000u);
        // A pose of two records under a three-bone definition: the third entry stays.
        set(layer, alayer::pose_word, alayer::POSE_VALID | 2);
        gcall<entry::skeleton_world_transforms>(ctx, inst, layer + alayer::pose_word.offset, f.at(0), f.at(16));
        // Offset 12 is bone 1's x, the last record present; offset 24 is bone 2's x.
        EXPECT_NE(rd32(entry::bone_palette_positions + 12), 0x7F000000u);
        EXPECT_EQ(rd32(entry::bone_palette_positions + 24), 0x7F000000u);

        // The call above overwrote bone 0's entry, so its marker must be put back before the
        // refusal can be seen.
        wr32(entry::bone_palette_positions, 0x7F000000u);
        set(def, mdef::bone_count, 33);
        set(layer, alayer::pose_word, alayer::POSE_VALID | 33);
        log_capture_start();
        for (int i = 0; i < 2; ++i)
            gcall<entry::skeleton_world_transforms>(ctx, inst, layer + alayer::pose_word.offset, f.at(0), f.at(16));
        // 33 bones are refused outright, not cut down to the first 32.
        EXPECT_EQ(rd32(entry::bone_palette_positions), 0x7F000000u);
        u32 told = 0;
        for (const std::string& l : log_lines()) told += l.find("larger than the bone palette") != std::string::npos;
        // Two refused calls leave one matching line, so the message is not repeated per call.
        EXPECT_EQ(told, 1u);
    });
}

// The doubles are plain functions and cannot capture, so they record here; each phase clears the
// list first.
std::vector<std::string> g_events;
void hook_before(CpuContext&, u32) { g_events.push_back("before"); }
void hook_after(CpuContext&, u32) { g_events.push_back("after"); }
void evaluate(CpuContext& ctx, u32) {
    // std::to_string prints floats with six decimals, which is why a weight of 0.5 is expected as
    // w0.500000.
    g_events.push_back("eval " + std::to_string(ctx.a2()) + "-" + std::to_string(ctx.a3()) + " w" +
                       std::to_string(ctx.getf(12)) + " z" + std::to_string(ctx.t0()));
}

TEST_F(BoneTransformsTest, PoseIsEvaluatedOncePerStampBetweenItsHooks) {
    constexpr u32 BEFORE = test_entry(61), AFTER = test_entry(62), EVAL = test_entry(63);
    register_double(BEFORE, hook_before);
    register_double(AFTER, hook_after);
    register_double(EVAL, evaluate);
    // Counting from 0, the instance's slot 5 is the after-hook and slot 6 the before-hook; the
    // layer's slot 5 evaluates.
    put_vtable(INST_TABLE, {0, 0, 0, 0, 0, AFTER, BEFORE});
    put_vtable(LAYER_TABLE, {0, 0, 0, 0, 0, EVAL});
    put_float(entry::pose_eval_weight.addr, 0.5f);
    g_events.clear();
    run([&](CpuContext& ctx) {
        build(ctx);
        set(inst, minst::pose_hooks, 1);
        gcall<entry::model_instance_evaluate_pose>(ctx, inst, 0u, 2u);
        gcall<entry::model_instance_evaluate_pose>(ctx, inst, 0u, 2u);
        EXPECT_EQ(g_events, (std::vector<std::string>{"before", "eval 0-2 w0.500000 z0", "after"}));
        EXPECT_EQ(get(inst, minst::pose_evaluated), 5);

        // Invalidated (-1): evaluated again; a range short of the last bone runs no after-hook.
        g_events.clear();
        set(inst, minst::pose_evaluated, -1);
        // Bone 2 is the last, so the range 1-1 stops short of it.
        gcall<entry::model_instance_evaluate_pose>(ctx, inst, 1u, 1u);
        EXPECT_EQ(g_events, (std::vector<std::string>{"before", "eval 1-1 w0.500000 z0"}));

        // No hooks, an inactive root layer or an empty range: only the stamp moves.
        g_events.clear();
        set(inst, minst::pose_hooks, 0);
        set(inst, minst::pose_request, 6);
        // First bone 2 with last bone 1 is the empty range; the root layer is still active here.
        gcall<entry::model_instance_evaluate_pose>(ctx, inst, 2u, 1u);
        EXPECT_TRUE(g_events.empty());
        EXPECT_EQ(get(inst, minst::pose_evaluated), 6);
        set(inst, minst::pose_request, 7);
        set(layer, aitem::flags, 0);
        // The range is full again, so this time the inactive layer is what prevents the
        // evaluation.
        gcall<entry::model_instance_evaluate_pose>(ctx, inst, 0u, 2u);
        EXPECT_TRUE(g_events.empty());
        EXPECT_EQ(get(inst, minst::pose_evaluated), 7);

        // The last bone out of range or no definition: nothing at all.
        set(inst, minst::pose_request, 8);
        gcall<entry::model_instance_evaluate_pose>(ctx, inst, 0u, 3u);
        // The request is 8 but the stamp stays 7: a refused call does not use up the request,
        // unlike the empty range above.
        EXPECT_EQ(get(inst, minst::pose_evaluated), 7);
        set(inst, minst::def, 0);
        gcall<entry::model_instance_evaluate_pose>(ctx, inst, 0u, 2u);
        EXPECT_EQ(get(inst, minst::pose_evaluated), 7);
    });
}
}  // namespace

}  // namespace animation_bone_transforms_test
