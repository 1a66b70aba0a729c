// Layer poses and the kernels that merge them, the tree-node base with a track's clip binding
// and clip position, and a track's bounds, on records built in guest memory. The image constants
// stand in at their addresses (1 for every value one), the heap is the services arena.
#include <bit>
#include <cmath>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/controllers/layer_pose.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/kernel_harness.h"

namespace pose_blend_test {
// Fixed guest addresses instead of heap blocks, so that records can be written before a test and
// compared word by word after it. The spacing is what keeps them apart: NB records of 28 bytes
// take 1148 bytes, which fits the 0x1000 between the bone arrays. BEFORE also takes the six box
// words after its records.
constexpr u32 S = 0x09000000u;
constexpr u32 PS = S, PT = S + 0x100, DEF = S + 0x200;           // source pose, target pose, definition
constexpr u32 S_BONES = S + 0x1000, T_BONES = S + 0x2000, BIND = S + 0x3000, BEFORE = S + 0x4000;
constexpr u32 OUT = S + 0x5000, LAYER_A = S + 0x6000, LAYER_B = S + 0x6200;
constexpr u32 NB = 41;  // records per test pose: past the 32 bones a mask word covers
// Compared with the absolute dot product of two rotations. The arc cosine of 0.9995 is about
// 0.032, so rotations less than roughly 3.6 degrees apart take the linear weights, where dividing
// by the sine of the angle would lose precision.
constexpr float THRESHOLD = 0.9995f;

double dot4(const double a[4], const double b[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }
void to_d(Quat q, double r[4]) {
    r[0] = q.x;
    r[1] = q.y;
    r[2] = q.z;
    r[3] = q.w;
}
// Scales the four components to length 1. They must not all be 0, since the length is a divisor.
Quat unit(float x, float y, float z, float w) {
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    return Quat{x / n, y / n, z / n, w / n};
}
// The axis must already have length 1, or the result is not a unit quaternion. The half angle is
// what makes a full angle come out of the rotation: a quarter turn about z gives (0, 0, 0.7071,
// 0.7071).
Quat about(float ax, float ay, float az, float angle) {
    const float s = std::sin(angle / 2);
    return Quat{ax * s, ay * s, az * s, std::cos(angle / 2)};
}

// Slerp and nlerp in double, written from their definitions (arccos, sines, normalisation).
void ref_slerp(Quat qa, Quat qb, double w, double threshold, double r[4]) {
    double a[4], b[4];
    to_d(qa, a);
    to_d(qb, b);
    // The angle comes from the absolute dot product, because q and -q are the same turn. The sign
    // is kept apart in d, to choose the shorter way round further down.
    const double d = dot4(a, b), c = std::fabs(d);
    double k0 = 1 - w, k1 = w;
    // Strictly below: at the threshold the linear weights set above stay. With a threshold under 1
    // the arc branch never sees an angle of 0, so its sine can be divided by.
    if (c < threshold) {
        const double th = std::acos(c);
        k0 = std::sin((1 - w) * th) / std::sin(th);
        k1 = std::sin(w * th) / std::sin(th);
    }
    // An exact 0 is negated as well. For (1, 0, 0, 0) and (0, 0, 0, 1) at 0.5 the angle is a right
    // angle, both weights are 0.7071, and the result is (0.7071, 0, 0, -0.7071) and not the one
    // with a positive last component.
    if (d <= 0) k1 = -k1;
    for (int i = 0; i < 4; ++i) r[i] = k0 * a[i] + k1 * b[i];
    // n is the squared length, taken once before the loop overwrites r. Linear weights shorten the
    // result, so it is scaled back to length 1; a zero result is left as it is to avoid dividing
    // by 0.
    const double n = dot4(r, r);
    if (n != 0)
        for (int i = 0; i < 4; ++i) r[i] /= std::sqrt(n);
}
void ref_nlerp(Quat qb, double w, double r[4]) {
    double b[4];
    to_d(qb, b);
    const double id[4] = {0, 0, 0, 1};
    // The dot product with identity is just the last component of b. Here an exact 0 keeps its
    // sign, unlike in ref_slerp, so the two tests must not be merged into one helper.
    const double s = dot4(id, b) < 0 ? -1 : 1;
    for (int i = 0; i < 4; ++i) r[i] = (1 - w) * id[i] + w * s * b[i];
    // Needs no guard against 0 for a unit qb and a weight of at most 1: the last component is then
    // (1 - w) + w |b[3]|, which reaches 0 only when w is 1 and b[3] is 0, and there the length is
    // that of b itself.
    const double n = std::sqrt(dot4(r, r));
    for (int i = 0; i < 4; ++i) r[i] /= n;
}
// v turned by the rotation matrix of q (row-major, column vector).
void ref_turn(Quat q, Vec3 v, double r[3]) {
    // This matrix is a rotation only for a quaternion of length 1. Check of the convention: (0, 0,
    // 0.7071, 0.7071) has the rows (0, -1, 0), (1, 0, 0), (0, 0, 1) and takes the x axis to the y
    // axis.
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    const double p[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) r[i] = m[3 * i] * p[0] + m[3 * i + 1] * p[1] + m[3 * i + 2] * p[2];
}
// The product a b with the real part at index 3; as a rotation b acts first and a second, so the
// operands cannot be exchanged. r must not be a or b, because components are written while the
// inputs are still being read.
void ref_hamilton(const double a[4], const double b[4], double r[4]) {
    r[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    r[1] = a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2];
    r[2] = a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0];
    r[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

// Fixture for the pose kernels. SetUp writes the constants the kernels load, and build lays out a
// source pose, a target pose, a definition and a snapshot of the target. The kernels change the
// target in place, so a test calls build again before a further round and compares the target with
// the snapshot.
class PoseBlendTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        entry::pose_reset_one.set(1.0f);
        entry::root_blend_one.set(1.0f);
        entry::root_slerp_threshold.set(THRESHOLD);
        entry::bone_blend_one.set(1.0f);
        entry::bone_slerp_threshold.set(THRESHOLD);
        entry::pose_bounds_full_weight.set(1.0f);
        // The image's static initialiser writes the identity rotation the blends start from.
        entry::math_one.set(1.0f);
        call(math_constants_init, entry::math_constants_init, {1u, 0xFFFFu});
    }
    // Two poses of NB bones with distinct records and boxes, and a definition with its own.
    void build(u32 s_mask, u32 t_mask) {
        // Source bones turn about z, target bones about x and bind bones about y, with different
        // positions too, so a record found in the target tells where it came from. Bone 2, for
        // example, sits at (3, 2, 3) in the source, (10, 22, 30) in the target and (-1, -2, -5) in
        // the definition.
        for (u32 i = 0; i < NB; ++i) {
            const float f = (float)i;
            // A record is 28 bytes, three floats of position and four of rotation, which is the 7
            // words the comparisons use.
            bone_put(S_BONES + 28 * i, BoneXf{Vec3{1 + f, 2, 3}, about(0, 0, 1, 0.1f + 0.05f * f)});
            bone_put(T_BONES + 28 * i, BoneXf{Vec3{10, 20 + f, 30}, about(1, 0, 0, 0.3f + 0.02f * f)});
            bone_put(BIND + 28 * i, BoneXf{Vec3{-1, -2, -3 - f}, about(0, 1, 0, 0.2f)});
        }
        for (u32 p : {PS, PT}) {
            set(p, lpose::header, NB);
            set(p, lpose::bones, p == PS ? S_BONES : T_BONES);
            // The source box is 1 to 6 and the target box 10 to 60; the definition's below is -1
            // to -6. No component agrees between any two of them, so the box checks can tell their
            // origins apart.
            for (u32 i = 0; i < 6; ++i) wrf(p + lpose::bounds + 4 * i, (p == PS ? 1.0f : 10.0f) * (float)(i + 1));
        }
        set(PS, lpose::valid_mask, s_mask);
        set(PT, lpose::valid_mask, t_mask);
        set(DEF, skeldef::bone_count, (i32)NB);
        set(DEF, skeldef::bones, BIND);
        for (u32 i = 0; i < 6; ++i) wrf(DEF + skeldef::bounds + 4 * i, -(float)(i + 1));
        // The snapshot must be taken after the target records and box are written and before a
        // kernel runs. The box goes directly behind the last record, at 28 * NB.
        for (u32 off = 0; off < 28 * NB; off += 4) wr32(BEFORE + off, rd32(T_BONES + off));
        for (u32 i = 0; i < 6; ++i) wr32(BEFORE + 28 * NB + 4 * i, rd32(PT + lpose::bounds + 4 * i));
    }
    // Compares raw bits, so 0 and -0 differ and equal NaN patterns match, as a check for an
    // untouched or copied record needs. The length is in words, not bytes.
    static bool same_words(u32 a, u32 b, u32 words) {
        for (u32 i = 0; i < words; ++i)
            if (rd32(a + 4 * i) != rd32(b + 4 * i)) return false;
        return true;
    }
};

enum class Kernel { RootInterp, RootAdd, RootFill, BonesInterp, BonesAdd, BonesFill };
// What the target's box holds after the kernel: its old values, the source's, its old values plus
// w times the source's, or the definition's.
enum class Box { Kept, FromSource, Added, FromDef };

// Which bones of the target each kernel copies, completes, keeps or blends, and what becomes of
// its box. A bone in none of the three lists is blended, so it must differ from before.
TEST_F(PoseBlendTest, KernelsCopyKeepAndCompleteTheRightBones) {
    // One kernel call and the state it must leave. The range first to last includes both ends and
    // counts for the range kernels alone; the fill kernels ignore w.
    struct Case {
        const char* what;
        Kernel k;
        u32 s_mask, t_mask, first, last;
        float w;
        u32 mask_after;
        // These sets must not overlap: they are tested in this order and the first hit decides.
        // They are 64 bits wide because the poses hold more bones than a mask word can name.
        u64 from_source, from_def, kept;  // bone sets of the target afterwards
        Box box;
    };
    // The shift needs a 64-bit one, as 41 bits do not fit in 32.
    const u64 ALL = (1ull << NB) - 1;
    // How a range row reads, for source mask 0x6, target mask 0x2 and bones 0 to 3: bones 0 and 3
    // are absent from the source and stay, bone 2 is new to the target and is copied unweighted,
    // bone 1 is in both and is blended. Bone 1 is therefore in no set, the mask becomes 0x6, and
    // from_source is 0x4. A fill of 0 to 3 with mask 0x5 takes bones 1 and 3, which is the set
    // 0xA.
    const Case cases[] = {
        {"root: a target without it takes the source's unweighted", Kernel::RootInterp, 0x1, 0x0, 0, 0, 0.1f, 0x1, 0x1, 0, ALL & ~1ull, Box::FromSource},
        {"root: nothing without the source's", Kernel::RootInterp, 0x2, 0x3, 0, 0, 0.5f, 0x3, 0, 0, ALL, Box::Kept},
        {"root: w <= 0 keeps the box, still blends bone 0", Kernel::RootInterp, 0x1, 0x1, 0, 0, -0.5f, 0x1, 0, 0, ALL & ~1ull, Box::Kept},
        {"root: w >= one takes the source's box", Kernel::RootInterp, 0x1, 0x1, 0, 0, 1.0f, 0x1, 0, 0, ALL & ~1ull, Box::FromSource},
        {"root additive: the box grows by w S", Kernel::RootAdd, 0x1, 0x1, 0, 0, 0.5f, 0x1, 0, 0, ALL & ~1ull, Box::Added},
        {"root additive: a target without it copies", Kernel::RootAdd, 0x1, 0x0, 0, 0, 0.5f, 0x1, 0x1, 0, ALL & ~1ull, Box::FromSource},
        {"range: missing bones copied, absent ones kept", Kernel::BonesInterp, 0x6, 0x2, 0, 3, 0.1f, 0x6, 0x4, 0, ALL & ~0x6ull, Box::Kept},
        {"range additive: the same split", Kernel::BonesAdd, 0x6, 0x2, 0, 3, 0.1f, 0x6, 0x4, 0, ALL & ~0x6ull, Box::Kept},
        {"range: last below first does nothing", Kernel::BonesInterp, 0xF, 0x1, 3, 1, 0.5f, 0x1, 0, 0, ALL, Box::Kept},
        {"range: wholly absent from the source does nothing", Kernel::BonesAdd, 0x1, 0xF, 1, 3, 0.5f, 0xF, 0, 0, ALL, Box::Kept},
        {"range: bones past the mask word are left alone", Kernel::BonesInterp, 0xFFFFFFFF, 0x0, 30, 40, 0.5f, 0xC0000000, 3ull << 30, 0, ALL & ~(3ull << 30), Box::Kept},
        {"range: from 32 on nothing is touched", Kernel::BonesAdd, 0xFFFFFFFF, 0x0, 32, 0xFFFFFFFF, 0.5f, 0, 0, 0, ALL, Box::Kept},
        {"fill root: from the definition", Kernel::RootFill, 0, 0x6, 0, 0, 0, 0x7, 0, 0x1, ALL & ~1ull, Box::FromDef},
        {"fill root: a written root stays", Kernel::RootFill, 0, 0x1, 0, 0, 0, 0x1, 0, 0, ALL, Box::Kept},
        {"fill range: only the missing bones", Kernel::BonesFill, 0, 0x5, 0, 3, 0, 0xF, 0, 0xA, ALL & ~0xAull, Box::Kept},
        {"fill range: past the mask word nothing", Kernel::BonesFill, 0, 0x0, 31, 40, 0, 0x80000000, 0, 1ull << 31, ALL & ~(1ull << 31), Box::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt for each row, since the previous kernel has changed the target's records, mask
        // and perhaps box.
        build(c.s_mask, c.t_mask);
        switch (c.k) {
        case Kernel::RootInterp: gcall<entry::pose_blend_root_interpolate>(ctx, PS, PT, c.w); break;
        case Kernel::RootAdd: gcall<entry::pose_blend_root_additive>(ctx, PS, PT, c.w); break;
        case Kernel::RootFill: gcall<entry::pose_fill_root_from_def>(ctx, PT, DEF); break;
        case Kernel::BonesInterp: gcall<entry::pose_blend_bones_interpolate>(ctx, PS, c.first, c.last, PT, c.w); break;
        case Kernel::BonesAdd: gcall<entry::pose_blend_bones_additive>(ctx, PS, c.first, c.last, PT, c.w); break;
        case Kernel::BonesFill: gcall<entry::pose_fill_bones_from_def>(ctx, PT, c.first, c.last, DEF); break;
        }
        EXPECT_EQ(get(PT, lpose::valid_mask), c.mask_after);
        // The low half of the header is the bone count and the rest channel bits; merging must
        // leave both as they were.
        EXPECT_EQ(get(PT, lpose::header), NB);
        for (u32 i = 0; i < NB; ++i) {
            const u32 rec = T_BONES + 28 * i;
            // The shift binds tighter than the bitwise and, so this picks bit i of the set.
            if (c.from_source >> i & 1) {
                EXPECT_TRUE(same_words(rec, S_BONES + 28 * i, 7)) << "bone " << i;
            } else if (c.from_def >> i & 1) {
                EXPECT_TRUE(same_words(rec, BIND + 28 * i, 7)) << "bone " << i;
            } else if (c.kept >> i & 1) {
                EXPECT_TRUE(same_words(rec, BEFORE + 28 * i, 7)) << "bone " << i;
            } else {
                // Shows only that the bone was written at all. Whether the blended values are
                // right is checked in the next test.
                EXPECT_FALSE(same_words(rec, BEFORE + 28 * i, 7)) << "bone " << i;
            }
        }
        for (u32 i = 0; i < 6; ++i) {
            // Copied boxes must match exactly, while the added one goes through arithmetic and
            // gets a float tolerance. With w = 0.5 the first component goes from 10 to 10.5 and
            // the last from 60 to 63.
            const float t = rdf(PT + lpose::bounds + 4 * i), before = rdf(BEFORE + 28 * NB + 4 * i);
            const float s = rdf(PS + lpose::bounds + 4 * i);
            switch (c.box) {
            case Box::Kept: EXPECT_EQ(t, before) << i; break;
            case Box::FromSource: EXPECT_EQ(t, s) << i; break;
            case Box::Added: EXPECT_FLOAT_EQ(t, before + c.w * s) << i; break;
            case Box::FromDef: EXPECT_EQ(t, rdf(DEF + skeldef::bounds + 4 * i)) << i; break;
            }
        }
    }
}

// The blended values against double-precision references: slerp (arc weights below the
// threshold, linear at or above it, the other way round at a dot product of exactly 0), nlerp
// from identity, rot(q, v) as the matrix of q, and the kernels that compose them.
TEST_F(PoseBlendTest, BlendsMatchDoublePrecisionReferences) {
    // The threshold is part of the row so that the linear branch can be forced: two turns about y
    // of 0.2 and 0.25 have a dot product of about 0.9997, far above that row's 0.5.
    struct Pair {
        const char* what;
        Quat a, b;
        float w, threshold;
    };
    // In the negative row the dot product is about -0.79, so the second weight changes sign and
    // the blend heads for (0, 0, 0.6, 0.8), the same turn reached the shorter way. Weights outside
    // 0 to 1 go past an end and are not clamped.
    const Pair pairs[] = {
        {"arc", about(1, 0, 0, 0.3f), about(0, 0, 1, 1.1f), 0.3f, THRESHOLD},
        {"arc, negative dot", about(1, 0, 0, 0.3f), Quat{0, 0, -0.6f, -0.8f}, 0.6f, THRESHOLD},
        {"dot exactly 0 negates", Quat{1, 0, 0, 0}, Quat{0, 0, 0, 1}, 0.5f, THRESHOLD},
        {"at the threshold: linear", about(0, 1, 0, 0.2f), about(0, 1, 0, 0.25f), 0.4f, 0.5f},
        {"w below 0 still renormalised", about(1, 0, 0, 0.3f), about(0, 1, 0, 0.9f), -0.5f, THRESHOLD},
        {"w above 1", unit(0.1f, 0.2f, 0.3f, 0.9f), unit(-0.3f, 0.1f, 0.2f, 0.8f), 1.5f, THRESHOLD},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        double r[4], g[4];
        ref_slerp(p.a, p.b, p.w, p.threshold, r);
        to_d(pose_slerp(p.a, p.b, p.w, p.threshold), g);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(g[i], r[i], 2e-6) << i;
        // Weight 0 must give identity whatever b is, and weight 1 gives b with a real part that is
        // not negative: (0, 0, -0.6, -0.8) comes out as (0, 0, 0.6, 0.8).
        for (float w : {0.0f, 0.25f, 1.0f}) {
            ref_nlerp(p.b, w, r);
            to_d(pose_nlerp_from_identity(p.b, w), g);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(g[i], r[i], 2e-6) << "nlerp " << w << " " << i;
        }
        const Vec3 v{1.5f, -2.0f, 0.25f};
        double t[3];
        ref_turn(p.a, v, t);
        const Vec3 q = quat_rotate(p.a, v);
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(q[i], t[i], 2e-6) << "rot " << i;
    }
    // One bone through each kernel: interpolation is w S + (1 - w) T and the slerp from T; the
    // additive form moves T by w rot(T.q, S.t) and turns it by nlerp(S.q).
    for (float w : {-0.5f, 0.3f, 0.8f}) {
        SCOPED_TRACE(w);
        // Both poses hold bones 0 and 1, so neither kernel takes its copy path. One works on bone
        // 0 and the other on the range 1 to 1, which lets a single build serve both.
        build(0x3, 0x3);
        // Read before the calls, because the kernels overwrite the target records that the
        // references need as input.
        const BoneXf s = bone_at(S_BONES), t = bone_at(T_BONES), s1 = bone_at(S_BONES + 28), t1 = bone_at(T_BONES + 28);
        gcall<entry::pose_blend_root_interpolate>(ctx, PS, PT, w);
        gcall<entry::pose_blend_bones_additive>(ctx, PS, 1u, 1u, PT, w);
        const BoneXf got = bone_at(T_BONES), got1 = bone_at(T_BONES + 28);
        double r[4], g[4], n[4], b[4], tq[4], turned[3];
        ref_slerp(t.q, s.q, w, THRESHOLD, r);
        to_d(got.q, g);
        // For w = 0.3 the source position (1, 2, 3) and the target position (10, 20, 30) give
        // (7.3, 14.6, 21.9). The tolerance is wider than for rotations since the float spacing
        // near 30 is already about 2e-6.
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(got.t[i], w * s.t[i] + (1 - w) * t.t[i], 1e-5) << i;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(g[i], r[i], 2e-6) << i;
        // The source's offset is turned by the target's rotation before the kernel, not by the
        // blended one, so the offset is read in the target bone's own frame.
        ref_turn(t1.q, s1.t, turned);
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(got1.t[i], t1.t[i] + w * turned[i], 1e-5) << i;
        ref_nlerp(s1.q, w, n);
        to_d(t1.q, tq);
        // The target's rotation is the left factor: the weighted source turn acts first and the
        // old rotation after it. With the factors exchanged the added turn would be about the
        // wrong axes.
        ref_hamilton(tq, n, b);
        to_d(got1.q, g);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(g[i], b[i], 2e-6) << i;
    }
}

// At either end of the arc its weights are whole (the sine of the angle over itself, and the sine
// of 0), so the blend is that end itself, normalised as every result is, bit for bit: two turns
// about z a small way from a turn about x, each way round.
TEST_F(PoseBlendTest, SlerpAtEitherEndIsThatEndExactly) {
    // Multiplies by a reciprocal in float instead of dividing, because the results are compared
    // bit for bit and a division can round the last bit differently.
    const auto normalised = [](Quat q) {
        const float k = 1.0f / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        return Quat{q.x * k, q.y * k, q.z * k, q.w * k};
    };
    // Compares patterns and not values, as a float comparison would accept -0 for 0.
    const auto bits = [](Quat q) {
        return std::vector<u32>{std::bit_cast<u32>(q.x), std::bit_cast<u32>(q.y), std::bit_cast<u32>(q.z), std::bit_cast<u32>(q.w)};
    };
    // Hexadecimal literals fix the exact bits. The first is a turn of about 1 radian about x, the
    // others turn about z by about 0.016 and 0.026. The dot products are close to 0.878, below the
    // threshold, so the arc weights are the ones tested.
    const Quat a{0x1.eaee8ap-2f, 0.0f, 0.0f, 0x1.c1528p-1f};
    const Quat ends[] = {{0.0f, 0.0f, 0x1.062426p-7f, 0x1.fffbcep-1f}, {0.0f, 0.0f, 0x1.a9f8d6p-7f, 0x1.fff4ecp-1f}};
    for (const Quat& b : ends) {
        // Exchanging the two makes each quaternion serve once as the start and once as the end.
        for (const bool swapped : {false, true}) {
            const Quat from = swapped ? b : a, to = swapped ? a : b;
            SCOPED_TRACE(testing::Message() << b.z << (swapped ? " swapped" : ""));
            EXPECT_EQ(bits(pose_slerp(from, to, 0.0f, THRESHOLD)), bits(normalised(from)));
            EXPECT_EQ(bits(pose_slerp(from, to, 1.0f, THRESHOLD)), bits(normalised(to)));
        }
    }
}

// Resize, release, copy and the channel getters, one row each.
TEST_F(PoseBlendTest, PoseRecordOperations) {
    enum class Op { Resize, Release };
    struct Case {
        const char* what;
        Op op;
        u32 header, count;  // header before; count asked of a resize
        bool with_bones;
        u32 header_after;
        bool reset;         // channels and box back to the reset state, a new array
    };
    // The low 16 bits of the header are the count. 0x7B0003 is 3 bones with bits 16, 17, 19, 20,
    // 21 and 22 set; a resize to 5 keeps bit 19 alone and gives 0x80005, while a resize to 3 finds
    // the count unchanged and leaves the header alone. 0x730000 has no bit 19, so a release turns
    // it into 0.
    const Case cases[] = {
        {"resize to the current count keeps everything but the mask", Op::Resize, 0x7B0003, 3, true, 0x7B0003, false},
        {"resize keeps bit 19 and clears 16, 17 and 20-22", Op::Resize, 0x7B0003, 5, true, 0x80005, true},
        {"resize to 0 still allocates", Op::Resize, 0x3, 0, true, 0, true},
        {"resize of an empty pose", Op::Resize, 0x0, 2, false, 2, true},
        {"release keeps only bit 19", Op::Release, 0x7B0003, 0, true, 0x80000, false},
        {"release without records rewrites the header", Op::Release, 0x730000, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fills the record with 7, which is neither of the reset values 0 and 1, so a field that
        // was kept and a field that was reset can be told apart.
        for (u32 off = 0; off < lpose::size; off += 4) wrf(PT + off, 7.0f);
        set(PT, lpose::header, c.header);
        set(PT, lpose::valid_mask, 0xFFu);
        // Taken from the guest's own array new, because the operation under test frees it. A null
        // pointer stands for a pose without records.
        const u32 old = c.with_bones ? gcall<entry::cxx_operator_new_array>(ctx, 28u * (c.header & 0xFFFF)) : 0u;
        set(PT, lpose::bones, old);
        // Counted after the old array exists, so the differences below come from the operation
        // alone.
        const size_t live = live_blocks();
        if (c.op == Op::Resize)
            gcall<entry::layer_pose_resize>(ctx, PT, c.count);
        else
            gcall<entry::layer_pose_release>(ctx, PT);
        EXPECT_EQ(get(PT, lpose::header), c.header_after);
        if (c.op == Op::Resize) {
            // The mask is cleared even when the count does not change: the records stay but no
            // longer count as written.
            EXPECT_EQ(get(PT, lpose::valid_mask), 0u);
        }
        if (c.op == Op::Release) {
            EXPECT_EQ(get(PT, lpose::bones), 0u);
            // One block fewer if there was an array. With a null pointer nothing may be freed.
            EXPECT_EQ(live_blocks(), live - (old != 0 ? 1 : 0));
            continue;
        }
        if (!c.reset) {
            // An unchanged count must not allocate: the same array and the same channel values
            // remain.
            EXPECT_EQ(get(PT, lpose::bones), old);
            for (u32 off = lpose::bounds; off < lpose::bones.offset; off += 4) EXPECT_EQ(rdf(PT + off), 7.0f) << off;
            continue;
        }
        const u32 fresh = get(PT, lpose::bones);
        EXPECT_NE(fresh, 0u);
        EXPECT_TRUE(services_test::heap_block_made_for(fresh, c.count == 0 ? 1u : 28u * c.count));  // new of 0 takes a byte
        // One block is gained for the new array and one lost for the old, so a pose that had
        // records ends level and an empty one gains a block.
        EXPECT_EQ(live_blocks(), live + 1 - (old != 0 ? 1 : 0));
        for (u32 off = lpose::bounds; off < lpose::bones.offset; off += 4) {
            // The two ones are the z component of the axis and the real part of the root rotation,
            // so a reset pose has the z axis and the identity rotation, with 0 elsewhere.
            const bool one = off == lpose::axis + 8 || off == lpose::root_rotation + 12;
            EXPECT_EQ(rdf(PT + off), one ? 1.0f : 0.0f) << off;
        }
    }

    // Copy: the header (channel bits included) and every value, also of channels whose bits are
    // clear; the destination's mask stays and its old array is freed.
    build(0x3, 0x5);
    set(PS, lpose::header, 0x2B0000u | 3u);  // 16, 17, 19, 21 but not 20 or 22
    set(PS, lpose::bones, gcall<entry::cxx_operator_new_array>(ctx, 28u * 3));
    // Every float gets its own value, so a word copied to the wrong offset is noticed.
    for (u32 off = 0; off < 28 * 3; off += 4) wrf(get(PS, lpose::bones) + off, (float)off);
    for (u32 off = lpose::bounds; off < lpose::bones.offset; off += 4) wrf(PS + off, 100.0f + (float)off);
    // build pointed the target at plain test memory. The copy frees the destination's array, so
    // that has to be a real heap block first.
    const u32 old = gcall<entry::cxx_operator_new_array>(ctx, 28u);
    set(PT, lpose::bones, old);
    // The layer copy further down looks at the array pointer of its destination pose, and a
    // leftover value there would be taken for an array to free.
    for (u32 layer : {LAYER_A, LAYER_B}) wr32(layer + lpose::IN_LAYER + lpose::bones.offset, 0);
    gcall<entry::layer_pose_copy>(ctx, PT, PS);
    EXPECT_EQ(get(PT, lpose::header), 0x2B0003u);
    EXPECT_EQ(get(PT, lpose::valid_mask), 0x5u);
    EXPECT_TRUE(same_words(PT + lpose::bounds, PS + lpose::bounds, 20));
    // The copy owns an array of its own. If the two poses shared one, releasing the first would
    // leave the second with a dead pointer. The 21 words compared next are three records of 7.
    EXPECT_NE(get(PT, lpose::bones), get(PS, lpose::bones));
    EXPECT_TRUE(same_words(get(PT, lpose::bones), get(PS, lpose::bones), 21));
    EXPECT_FALSE(services_test::heap_holds(old));
    // A pose copied onto itself keeps its records where they are, values and all (no array is
    // freed and then read).
    const u32 own = get(PT, lpose::bones), live_before = live_blocks();
    gcall<entry::layer_pose_copy>(ctx, PT, PT);
    EXPECT_EQ(get(PT, lpose::bones), own);
    EXPECT_EQ(live_blocks(), live_before);
    EXPECT_TRUE(services_test::heap_holds(own));
    EXPECT_TRUE(same_words(own, get(PS, lpose::bones), 21));
    EXPECT_EQ(get(PT, lpose::header), 0x2B0003u);
    // The layer form copies between the poses embedded at +40.
    for (u32 off = 0; off < lpose::size; off += 4) wr32(LAYER_A + lpose::IN_LAYER + off, rd32(PS + off));
    // The word-by-word transfer above makes LAYER_A's pose point at the same bone array as PS, so
    // the two must not both be released. It serves only as the source here.
    gcall<entry::anim_layer_copy_pose>(ctx, LAYER_B, LAYER_A);
    EXPECT_TRUE(same_words(LAYER_B + lpose::IN_LAYER + lpose::bounds, PS + lpose::bounds, 20));
    EXPECT_EQ(get(LAYER_B + lpose::IN_LAYER, lpose::header), 0x2B0003u);

    // The getters answer only for the channel bits: motion (20) is clear, axis-angle (21) set.
    const u32 pose = LAYER_A + lpose::IN_LAYER;
    // The filler shows whether a getter that answers 0 leaves its outputs alone. The first three
    // words take the vector and the fourth the angle.
    for (u32 off = 0; off < 16; off += 4) wr32(OUT + off, 0xDEADBEEFu);
    EXPECT_EQ(gcall<entry::anim_layer_get_motion>(ctx, LAYER_A, OUT), 0u);
    for (u32 off = 0; off < 12; off += 4) EXPECT_EQ(rd32(OUT + off), 0xDEADBEEFu);
    EXPECT_EQ(gcall<entry::anim_layer_get_axis_angle>(ctx, LAYER_A, OUT, OUT + 12), 1u);
    EXPECT_TRUE(same_words(OUT, pose + lpose::axis, 3));
    EXPECT_EQ(rdf(OUT + 12), get(pose, lpose::angle));
    set(pose, lpose::header, lpose::HAS_MOTION);
    // The header now holds the motion bit alone, so the two getters must exchange their answers
    // although the channel values have not changed.
    EXPECT_EQ(gcall<entry::anim_layer_get_motion>(ctx, LAYER_A, OUT), 1u);
    EXPECT_TRUE(same_words(OUT, pose + lpose::motion, 3));
    for (u32 off = 0; off < 16; off += 4) wr32(OUT + off, 0xDEADBEEFu);
    EXPECT_EQ(gcall<entry::anim_layer_get_axis_angle>(ctx, LAYER_A, OUT, OUT + 12), 0u);
    for (u32 off = 0; off < 16; off += 4) EXPECT_EQ(rd32(OUT + off), 0xDEADBEEFu);
}

// ---- tree nodes, clip binding and clip position -----------------------------------------------
constexpr u32 TRACK = S + 0x7000, REG = S + 0x7200, PARENT = S + 0x7300, NODE_A = S + 0x7400, NODE_B = S + 0x7500;
constexpr u32 OWNER = S + 0x8000;
// The order of the keys matters to the search. KEY_B is greater than KEY_A and hangs on its
// greater side; KEY_PARENT is smaller than both and is not in the first tree, so it can be found
// only by going on to the parent.
constexpr u32 KEY_A = 0x1111, KEY_B = 0x2222, KEY_PARENT = 0x0900;
constexpr float LOOP_REMAINING = 123.0f;

// Fixture for tracks bound to clips. It builds a current registry with a clip tree of two nodes
// and a parent tree of one. Binding finds clips by key through these trees, so a test can select a
// clip by setting the track's key, and take away every clip by clearing the current registry.
class TrackNodeTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        entry::model_track_phase_one.set(1.0f);
        entry::anim_position_one.set(1.0f);
        entry::anim_looping_remaining.set(LOOP_REMAINING);
        // The current registry's clip tree holds two clips; its parent one more.
        entry::current_model_registry.set(REG);
        for (u32 off = 0; off < mreg::size; off += 4) wr32(REG + off, 0);
        for (u32 off = 0; off < ktree::size; off += 4) wr32(PARENT + off, 0);
        set(REG, ktree::root, NODE_A);
        set(REG, ktree::parent, PARENT);
        set(PARENT, ktree::root, NODE_B + 0x80);
        clip_node(NODE_A, KEY_A, 2.0f);
        // The link after the left one leads to greater keys, which is where 0x2222 belongs under
        // 0x1111.
        wr32(NODE_A + CLIP_NODE_LEFT + 4, NODE_B);
        clip_node(NODE_B, KEY_B, 0.0f);
        clip_node(NODE_B + 0x80, KEY_PARENT, 4.0f);
    }
    // A node starts with its key and holds the clip itself from +4, which is why the bindings
    // below expect NODE_A + 4 and not a separate address. Zeroing it first leaves both child links
    // null, which ends the search.
    static void clip_node(u32 node, u32 key, float duration) {
        for (u32 off = 0; off < CLIP_NODE_SIZE; off += 4) wr32(node + off, 0);
        wr32(node, key);
        set(node + 4, aclip::duration, duration);
    }
    // A track with junk in every play field.
    void junk_track(u32 key, u32 flags) {
        // As an integer the float 9 is 0x41100000, the value the key 0 row expects to find still
        // in the clip pointer.
        for (u32 off = 0; off < atrack::size; off += 4) wrf(TRACK + off, 9.0f);
        set(TRACK, aitem::flags, flags);
        set(TRACK, atrack::clip_key, key);
    }
};

TEST_F(TrackNodeTest, BindingResetsThePlayFieldsOrKeepsThemForAnUnknownClip) {
    struct Case {
        const char* what;
        u32 key, flags, result, clip;
        float duration, rate, position;
        bool reset;
    };
    // A duration of 2 gives the rate 0.5, and a duration of 0 gives 0 instead of a division by it.
    // Key 0 succeeds without a clip and leaves the pointer alone, while an unknown key fails,
    // clears the pointer and changes none of the other fields checked here.
    const Case cases[] = {
        {"key 0: a clip of duration 0", 0, 0, 1, 0x41100000u, 0, 0, 0, true},  // +40 keeps its junk
        {"unknown key: nothing but +40 changes", 0x5555, 0, 0, 0, 9, 9, 9, false},
        {"a clip: rate is one over its duration", KEY_A, 0, 1, NODE_A + 4, 2, 0.5f, 0, true},
        {"a clip of duration 0: rate 0", KEY_B, 0, 1, NODE_B + 4, 0, 0, 0, true},
        {"found in the parent tree", KEY_PARENT, 0, 1, NODE_B + 0x84, 4, 0.25f, 0, true},
        {"reversed starts at one", KEY_A, 0x20000, 1, NODE_A + 4, 2, 0.5f, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        junk_track(c.key, c.flags);
        EXPECT_EQ(gcall<entry::anim_track_bind_clip>(ctx, TRACK), c.result);
        EXPECT_EQ(get(TRACK, atrack::clip), c.clip);
        EXPECT_EQ(get(TRACK, atrack::duration), c.duration);
        EXPECT_EQ(get(TRACK, atrack::phase_rate), c.rate);
        EXPECT_EQ(get(TRACK, atrack::phase_now), c.position);
        EXPECT_EQ(get(TRACK, atrack::phase_before), c.position);
        // In the order of the checks below: duration, start time, range start, range end, phase,
        // end phase. The phase is 0 for a reversed track too; only its position starts at 1, being
        // one minus the phase.
        const float r[7] = {c.duration, 0, 0, 1, 0, 0, 0};
        const float kept[7] = {9, 9, 9, 9, 9, 9, 9};
        const float* want = c.reset ? r : kept;
        EXPECT_EQ(get(TRACK, atrack::duration_copy), want[0]);
        EXPECT_EQ(get(TRACK, atrack::start_time), want[1]);
        EXPECT_EQ(get(TRACK, atrack::range_start), want[2]);
        EXPECT_EQ(get(TRACK, atrack::range_end), want[3]);
        EXPECT_EQ(get(TRACK, atrack::phase), want[4]);
        EXPECT_EQ(get(TRACK, atrack::end_phase), want[5]);
        EXPECT_EQ(get(TRACK, atrack::end_phase_set), c.reset ? 0 : rd8(TRACK + 80));
    }
    // Without a current registry no clip can be found.
    entry::current_model_registry.set(0);
    junk_track(KEY_A, 0);
    // The same key bound in the rows above, so it is the missing registry that makes this fail.
    // The junk clip pointer is cleared on this path as well.
    EXPECT_EQ(gcall<entry::anim_track_bind_clip>(ctx, TRACK), 0u);
    EXPECT_EQ(get(TRACK, atrack::clip), 0u);
}

TEST_F(TrackNodeTest, PositionAndRemainingTime) {
    // s and e bound the played range. limit is a length in passes, so 2.5 means two passes and a
    // half, and it has an effect only when counted is set.
    struct Case {
        const char* what;
        u32 flags;
        float phase, s, e, limit;
        bool counted;
        float position, remaining;
    };
    const float d = 4.0f;
    const float big_n = 2147483648.0f;  // 3e9 truncated saturates to 2^31 - 1, which rounds here
    // Uncounted time runs to 1 and not to the range end: a phase held at 0.75 leaves (1 - 0.75) *
    // 4 = 1. Counted passes add up the rest of this pass, the whole passes between and the part of
    // the last: phase 0.5, range 0.25 to 1 and limit 2.5 give (0.5 + 0.75 + 0.25) * 4 = 6. In the
    // reversed counted row the time is taken from the position 0.9, so 0.5 - 0.9 is negative and
    // becomes 0.
    const Case cases[] = {
        {"plain", 0, 0.25f, 0, 1, 0, false, 0.25f, 3.0f},
        {"at one nothing remains", 0, 1.0f, 0, 1, 0, false, 1.0f, 0.0f},
        {"phase held to the range", 0, 1.5f, 0.25f, 0.75f, 0, false, 0.75f, 1.0f},
        {"a phase that is not a number starts at the start", 0, NAN, 0.25f, 1, 0, false, 0.25f, 3.0f},
        {"looping reports the constant", 0x10000, 0.5f, 0, 1, 0, false, 0.5f, LOOP_REMAINING},
        {"reversed", 0x20000, 0.25f, 0, 1, 0, false, 0.75f, 3.0f},
        {"counted below the end", 0, 0.3f, 0.2f, 0.9f, 0.5f, true, 0.3f, (0.5f - 0.3f) * d},
        {"counted over the whole clip", 0, 0.4f, 0, 1, 2.5f, true, 0.4f, (2.5f - 0.4f) * d},
        {"counted phase held to the limit", 0, 0.8f, 0.2f, 0.9f, 0.5f, true, 0.5f, 0.0f},
        {"counted passes", 0, 0.5f, 0.25f, 1, 2.5f, true, 0.5f, ((1 - 0.5f) + (2 - 1) * 0.75f + 0.25f) * d},
        {"counted, negative comes out 0", 0x20000, 0.1f, 0.0f, 1, 0.5f, true, 0.9f, 0.0f},
        {"counted, a limit past 2^31 saturates", 0, 0.5f, 0.25f, 1, 3e9f, true, 0.5f, ((1 - 0.5f) + (big_n - 1) * 0.75f + 0.75f) * d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(TRACK, aitem::flags, c.flags);
        set(TRACK, atrack::duration, d);
        set(TRACK, atrack::phase, c.phase);
        set(TRACK, atrack::range_start, c.s);
        set(TRACK, atrack::range_end, c.e);
        set(TRACK, atrack::end_phase, c.limit);
        set(TRACK, atrack::end_phase_set, c.counted ? 1 : 0);
        set(TRACK, atrack::phase_now, 0.125f);
        gcall<entry::anim_track_refresh_position>(ctx, TRACK);
        // The refresh first moves the old position into phase_before, so the 0.125 planted above
        // must turn up there.
        EXPECT_EQ(get(TRACK, atrack::phase_before), 0.125f);
        EXPECT_FLOAT_EQ(get(TRACK, atrack::phase_now), c.position);
        EXPECT_FLOAT_EQ(get(TRACK, atrack::duration_copy), c.remaining);
    }
    // The closed-interval overlap test, shared end points included.
    struct Overlap {
        float a0, a1, b0, b1;
        u32 hit;
    };
    // Besides touching and separate ranges, either one may lie wholly inside the other. A range of
    // NaN overlaps nothing, since comparisons with it are false.
    const Overlap ranges[] = {{0, 1, 1, 2, 1}, {0, 1, 2, 3, 0}, {0, 4, 1, 2, 1}, {1, 2, 0, 4, 1}, {2, 3, 0, 1, 0}, {0, 1, NAN, NAN, 0}};
    for (const Overlap& r : ranges)
        EXPECT_EQ(gcall<entry::time_ranges_overlap>(ctx, r.a0, r.a1, r.b0, r.b1), r.hit) << r.a0 << " " << r.b0;
}

// A node built from nothing, and a track's teardown: its key leaves the owner's track tree (also
// when the node is freed), the owned link below goes through its slot 1, and a track that never
// joined an instance removes nothing.
TEST_F(TrackNodeTest, NodesAndTracksTearDown) {
    constexpr u32 LINK = S + 0x9000, LINK_TABLE = S + 0x9100, LINK_DELETE = test_entry(70);
    // Static so that the handler below can write it without a capture. Its value outlives the test
    // body, hence the explicit reset.
    static u32 deleted_link;
    deleted_link = 0;
    register_double(LINK_DELETE, [](CpuContext& c, u32) { deleted_link = c.a0(); });
    put_vtable(LINK_TABLE, {0, LINK_DELETE});
    wr32(LINK, LINK_TABLE);

    // Filled with ones, so the zeros expected below show that the constructor wrote them and did
    // not just find them.
    for (u32 off = 0; off < atrack::size; off += 4) wr32(TRACK + off, 0xFFFFFFFFu);
    gcall<entry::anim_tree_node_construct>(ctx, TRACK, 0x77u, 0x30001u, 9u);
    // The words in order, the table first: 0x77 lands in word 3, 0x30001 in word 5 and 9 in word
    // 6, with 0 in the rest.
    const u32 want[9] = {entry::anim_item_vtable, 0, 0, 0x77, 0, 0x30001, 9, 0, 0};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rd32(TRACK + 4 * i), want[i]) << i;
    set(TRACK, aitem::prev_link, LINK);
    gcall<entry::anim_tree_node_destroy>(ctx, TRACK);
    EXPECT_EQ(deleted_link, LINK);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, aitem::size);
    gcall<entry::anim_tree_node_construct>(ctx, node, 0x78u, 0u, 0u);
    set(node, aitem::prev_link, LINK);
    deleted_link = 0;
    const size_t before = live_blocks();
    gcall<entry::anim_tree_node_delete>(ctx, node);
    EXPECT_EQ(deleted_link, LINK);
    // One block, the node. The link lies in plain test memory and its slot 1 is a recorder, so it
    // does not change the count.
    EXPECT_EQ(live_blocks(), before - 1);

    for (u32 off = 0; off < minst::size; off += 4) wr32(OWNER + off, 0);
    // The value serves three ends: it selects destroy or delete, keeps the two keys apart, and is
    // the number of extra blocks expected to go.
    for (u32 freed : {0u, 1u}) {
        SCOPED_TRACE(freed);
        const u32 track = gcall<entry::cxx_operator_new>(ctx, atrack::size);
        gcall<entry::anim_tree_node_construct>(ctx, track, 0x77u + freed, 0u, 0u);
        set(track, aitem::owner, OWNER);
        ASSERT_NE(tree_add(ctx, OWNER + minst::tracks, 0x77u + freed, WORD_NODE_SIZE, WORD_NODE_LEFT), 0u);
        // Makes sure the key is there beforehand; otherwise its absence after the teardown would
        // prove nothing.
        ASSERT_NE(tree_find(OWNER + minst::tracks, 0x77u + freed, WORD_NODE_LEFT, false), 0u);
        const size_t live = live_blocks();
        if (freed)
            gcall<entry::anim_track_delete>(ctx, track);
        else
            gcall<entry::anim_track_destroy>(ctx, track);
        EXPECT_EQ(tree_find(OWNER + minst::tracks, 0x77u + freed, WORD_NODE_LEFT, false), 0u);
        EXPECT_EQ(live_blocks(), live - 1 - freed);  // the tree node, and the track when deleted
        if (!freed) {
            // Read only on the path that keeps the block, as the deleted track's memory has gone
            // back to the heap.
            EXPECT_EQ(get(track, aitem::vtable), entry::anim_item_vtable);
        }
    }
    // The constructor leaves the owner null, so there is no tree to remove from and the only block
    // to go is the track itself.
    const u32 lone = gcall<entry::cxx_operator_new>(ctx, atrack::size);
    gcall<entry::anim_tree_node_construct>(ctx, lone, 0x99u, 0u, 0u);
    const size_t live = live_blocks();
    gcall<entry::anim_track_delete>(ctx, lone);
    EXPECT_EQ(live_blocks(), live - 1);
}

// ---- track bounds -----------------------------------------------------------------------------
constexpr u32 CLIP = S + 0xA000, BOX = S + 0xA100, MATS = S + 0xA200, POSE = S + 0xA300, ROOT = S + 0xA400;

TEST_F(PoseBlendTest, TrackBoundsFromTheClipOrTheDefinitionThroughTheRoot) {
    entry::math_half.set(0.5f);
    // The order is minimum and maximum per axis: x from -1 to 2, y from -3 to 4, z from -5 to 6.
    const float def_box[6] = {-1, 2, -3, 4, -5, 6};
    const float stored[6] = {7, 8, 9, 10, 11, 12};
    const float r = std::sqrt(0.5f);
    struct Case {
        const char* what;
        bool clip, clip_box;
        Quat q;
        Vec3 p, m_shift;
        float want[6];
    };
    // The quarter turn takes (x, y) to (-y, x), so x runs from -4 to 3 and y from -1 to 2. With
    // the matrix shifting x by 1 beforehand, the old x range 0 to 3 becomes the new y range.
    // Shifting after the turn would give x from -3 to 4 instead, so the last row settles the
    // order.
    const Case cases[] = {
        {"stored bounds, whatever the pose", true, true, Quat{0, 0, r, r}, Vec3{5, 5, 5}, Vec3{1, 0, 0}, {7, 8, 9, 10, 11, 12}},
        {"identity root at p shifts the box", false, false, Quat{0, 0, 0, 1}, Vec3{1, 2, 3}, Vec3{0, 0, 0}, {0, 3, -1, 6, -2, 9}},
        {"a clip without stored bounds does the same", true, false, Quat{0, 0, 0, 1}, Vec3{1, 2, 3}, Vec3{0, 0, 0}, {0, 3, -1, 6, -2, 9}},
        {"a quarter turn about z", false, false, Quat{0, 0, r, r}, Vec3{0, 0, 0}, Vec3{0, 0, 0}, {-4, 3, -1, 2, -5, 6}},
        {"the inverse bind matrix acts first", false, false, Quat{0, 0, r, r}, Vec3{0, 0, 0}, Vec3{1, 0, 0}, {-4, 3, 0, 3, -5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroing the clip leaves its box pointer null, which is the state of a clip without
        // stored bounds.
        for (u32 off = 0; off < aclip::size; off += 4) wr32(CLIP + off, 0);
        for (u32 i = 0; i < 6; ++i) {
            wrf(BOX + 4 * i, stored[i]);
            wrf(DEF + skeldef::bounds + 4 * i, def_box[i]);
        }
        if (c.clip_box) set(CLIP, aclip::box, BOX);
        set(TRACK, atrack::clip, c.clip ? CLIP : 0u);
        set(DEF, skeldef::matrices_b, MATS);
        // Indices 0, 5, 10 and 15 are the diagonal, so this is the identity matrix. Its shift is
        // written at +48, which is elements 12 to 14.
        for (u32 i = 0; i < 16; ++i) wrf(MATS + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
        vec3_put(MATS + 48, c.m_shift);
        set(POSE, lpose::bones, ROOT);
        bone_put(ROOT, BoneXf{c.p, c.q});
        EXPECT_EQ(gcall<entry::anim_track_sample_bounds>(ctx, TRACK, DEF, POSE, OUT), 1u);
        for (u32 i = 0; i < 6; ++i) EXPECT_NEAR(rdf(OUT + 4 * i), c.want[i], 1e-5f) << i;
    }
    // Adding a box: scaled below the full weight, whole at or above it.
    for (float w : {0.25f, 1.0f, 2.0f}) {
        // BOX still holds 7 to 12 from the rows above. At 0.25 the first component becomes 1 +
        // 1.75 = 2.75; at 1 and at 2 it becomes 8, so a weight above one does not enlarge the box.
        // These values are exact in float and can be compared for equality.
        for (u32 i = 0; i < 6; ++i) wrf(POSE + lpose::bounds + 4 * i, 1.0f);
        gcall<entry::pose_add_bounds>(ctx, POSE, BOX, w);
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(POSE + lpose::bounds + 4 * i), 1.0f + (w >= 1.0f ? stored[i] : w * stored[i])) << w;
    }
}
// ---- playback: the per-frame step and the control codes ---------------------------------------
constexpr u32 PLAY_TABLE = S + 0x9000, NEXT_TRACK = S + 0x9100, INST_P = S + 0x9200, KEY_NODE = S + 0x9400;
// Control code 5 takes the address of a key, not the key, so the key needs a word of guest memory.
constexpr u32 KEY_WORD = S + 0x9440;
constexpr u32 REMOVABLE_NOW_FN = test_entry(66);
u32 g_removable_now = 0;

// Fixture for playback. It adds to the clip trees a function table for tracks, with the real
// control-code handler in slot 7 and a scripted removal query in slot 11, and two tracks in a
// known state. Codes set a pending state, which the next advance applies, so tests check the
// pending and the current state separately.
class TrackPlayTest : public TrackNodeTest {
protected:
    void SetUp() override {
        TrackNodeTest::SetUp();
        entry::anim_counted_pass_length.set(1.0f);
        entry::anim_speed_rate_unit.set(1.0f);
        g_removable_now = 0;
        register_double(REMOVABLE_NOW_FN, [](CpuContext& c, u32) { c.v0() = g_removable_now; });
        // Slot 7 is the built control-code handler, slot 11 the removal query (not built yet).
        put_vtable(PLAY_TABLE, {0, 0, 0, 0, 0, 0, 0, guest_entry_address(entry::anim_track_signal), 0, 0, 0, REMOVABLE_NOW_FN});
        for (u32 t : {TRACK, NEXT_TRACK}) fresh(t);
    }
    // A stopped track over the whole range with nothing pending. The pending state must be -1 and
    // not the 0 that clearing leaves, because 0 is itself a request to stop; the range end is 1
    // for the same reason, as 0 would be an empty range.
    static void fresh(u32 t) {
        for (u32 off = 0; off < atrack::size; off += 4) wr32(t + off, 0);
        set(t, aitem::vtable, PLAY_TABLE);
        set(t, aitem::owner, INST_P);
        set(t, atrack::pending_state, -1);
        set(t, atrack::range_end, 1.0f);
    }
};

TEST_F(TrackPlayTest, AdvanceMovesThePhase) {
    struct Case {
        const char* what;
        i32 state, pending;
        u32 flags;
        bool counted;
        float limit, delay, phase, rate;
        std::vector<float> steps;
        float want_phase, want_limit, want_delay;
        i32 want_state, want_pending;
    };
    // Counted passes use up the limit: 0.9 + 0.2 wraps to 0.1 and lowers 1.5 to 0.5, then another
    // 0.4 reaches 0.5 and requests the finish, pending state 2. With a limit of 2 the second pass
    // ends at phase 1 and is not wrapped to 0. A delay is paid out of the step first: 0.5 - 0.3
    // leaves 0.2, times rate 2 is 0.4, on top of 0.1.
    const Case cases[] = {
        {"pending 7: cleared, nothing else", 1, 7, 0, false, 0, 0, 0.5f, 1, {0.25f}, 0.5f, 0, 0, 1, -1},
        {"a pending play applies first", 0, 1, 0, false, 0, 0, 0.5f, 1, {0.25f}, 0.75f, 0, 0, 1, -1},
        {"stopped: the phase stays", 0, -1, 0, false, 0, 0, 0.5f, 1, {0.25f}, 0.5f, 0, 0, 0, -1},
        {"delay 0.3, step 0.5: rate x 0.2", 1, -1, 0, false, 0, 0.3f, 0.1f, 2, {0.5f}, 0.5f, 0, 0, 1, -1},
        {"delay longer than the step", 1, -1, 0, false, 0, 0.75f, 0.1f, 2, {0.5f}, 0.1f, 0, 0.25f, 1, -1},
        {"looping 0.9 + 0.35 wraps to 0.25", 1, -1, 0x10000, false, 0, 0, 0.9f, 1, {0.35f}, 0.25f, 0, 0, 1, -1},
        {"past the end: held there, finish requested", 1, -1, 0, false, 0, 0, 0.9f, 1, {0.35f}, 1.0f, 0, 0, 1, 2},
        {"counted 1.5: wraps once, then stops at 0.5", 1, -1, 0, true, 1.5f, 0, 0.9f, 1, {0.2f}, 0.1f, 0.5f, 0, 1, -1},
        {"counted 1.5, second step", 1, -1, 0, true, 1.5f, 0, 0.9f, 1, {0.2f, 0.4f}, 0.5f, 0.5f, 0, 1, 2},
        {"counted 2.0 ends with the second pass", 1, -1, 0, true, 2.0f, 0, 0.9f, 1, {0.2f, 0.9f}, 1.0f, 1.0f, 0, 1, 2},
        {"a huge step saturates the pass count", 1, -1, 0x10000, false, 0, 0, 0.5f, 1e10f, {1.0f}, 1.0f, 0, 0, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh(TRACK);
        set(TRACK, atrack::state, c.state);
        set(TRACK, atrack::pending_state, c.pending);
        set(TRACK, aitem::flags, c.flags);
        set(TRACK, atrack::end_phase_set, (u8)(c.counted ? 1 : 0));
        set(TRACK, atrack::end_phase, c.limit);
        set(TRACK, atrack::start_time, c.delay);
        set(TRACK, atrack::phase, c.phase);
        set(TRACK, atrack::phase_rate, c.rate);
        set(TRACK, atrack::phase_now, -7.0f);
        // Separate calls, with the phase, the limit and the pending state carried from one to the
        // next.
        for (float dt : c.steps) gcall<entry::anim_track_advance>(ctx, TRACK, dt);
        EXPECT_NEAR(get(TRACK, atrack::phase), c.want_phase, 1e-5f);
        if (c.counted) {
            EXPECT_NEAR(get(TRACK, atrack::end_phase), c.want_limit, 1e-5f);
        }
        EXPECT_NEAR(get(TRACK, atrack::start_time), c.want_delay, 1e-5f);
        EXPECT_EQ(get(TRACK, atrack::state), c.want_state);
        EXPECT_EQ(get(TRACK, atrack::pending_state), c.want_pending);
        // The -7 planted above lies outside any position, so it survives only if no refresh ran.
        // Pending 7 ends the call before the refresh; a stopped or delayed track is still
        // refreshed.
        if (c.pending == 7) {
            EXPECT_EQ(get(TRACK, atrack::phase_now), -7.0f) << "no position refresh";
        } else {
            EXPECT_NE(get(TRACK, atrack::phase_now), -7.0f);
        }
    }
}

TEST_F(TrackPlayTest, ControlCodesAndSetters) {
    struct Case {
        const char* what;
        u32 code;
        i32 state;
        u32 flags, removable_now, result;
        i32 want_pending;
        u32 want_flags;
        i32 want_next_pending;
    };
    // Play, stop and finish request the states 1, 0 and 2, but only where that changes something.
    // Release needs bit 1 or bit 3 in the flags: 0x8 becomes 0xA, as bit 1 is added, and the
    // finish is requested. Code 4 does the same and then signals the neighbour, unless its own
    // release was refused.
    const Case cases[] = {
        {"play a stopped track", 0, 0, 0, 0, 1, 1, 0, -1},
        {"play a playing track: nothing", 0, 1, 0, 0, 1, -1, 0, -1},
        {"stop a playing track", 1, 1, 0, 0, 1, 0, 0, -1},
        {"stop a finished track: nothing", 1, 2, 0, 0, 1, -1, 0, -1},
        {"finish", 2, 1, 0, 0, 1, 2, 0, -1},
        {"finish what is ready to go: nothing", 2, 1, 0, 1, 1, -1, 0, -1},
        {"release without bits 1 and 3: 0, nothing", 3, 1, 0x10000, 0, 0, -1, 0x10000, -1},
        {"release with bit 3: removable and finished", 3, 1, 0x8, 0, 1, 2, 0xA, -1},
        {"release and pass on", 4, 1, 0x2, 0, 1, 2, 0x2, 2},
        {"pass on refused: the neighbour hears nothing", 4, 1, 0, 0, 0, -1, 0, -1},
        {"unknown code", 6, 1, 0x2, 0, 0, -1, 0x2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh(TRACK);
        fresh(NEXT_TRACK);
        // The neighbour is reached through this link. It is playing and has bit 1 set, so it would
        // accept a release; if its pending state stays -1, the signal was never passed on.
        const u32 link = S + 0x9180;
        for (u32 off = 0; off < alink::size; off += 4) wr32(link + off, 0);
        set(link, alink::after, NEXT_TRACK);
        set(TRACK, aitem::next_link, link);
        set(TRACK, atrack::state, c.state);
        set(NEXT_TRACK, atrack::state, 1);
        set(NEXT_TRACK, aitem::flags, 0x2u);
        set(TRACK, aitem::flags, c.flags);
        g_removable_now = c.removable_now;
        EXPECT_EQ(gcall<entry::anim_track_signal>(ctx, TRACK, c.code, 0u), c.result);
        EXPECT_EQ(get(TRACK, atrack::pending_state), c.want_pending);
        EXPECT_EQ(get(TRACK, aitem::flags), c.want_flags);
        EXPECT_EQ(get(NEXT_TRACK, atrack::pending_state), c.want_next_pending);
    }

    // Code 5: follow the phase of the track under the key, or start when no track has it.
    entry::anim_phase_max.set(10.0f);
    for (u32 off = 0; off < minst::size; off += 4) wr32(INST_P + off, 0);
    for (u32 off = 0; off < 16; off += 4) wr32(KEY_NODE + off, 0);
    // The instance's track tree is this single node, with the key in its first word and the track
    // at +4.
    wr32(INST_P + minst::tracks, KEY_NODE);
    wr32(KEY_NODE, 0x77u);
    wr32(KEY_NODE + 4, NEXT_TRACK);
    struct Sync {
        const char* what;
        u32 key;
        i32 state, want_pending;
        float want_phase;
    };
    // A known key takes over the phase 0.625 and asks the track itself to stop. Without a match
    // the phase stays at 0.25, and play is requested only from the stopped state 0, not from the
    // finished state 2. The code answers 1 in all three rows.
    const Sync syncs[] = {
        {"a known key: phase copied, stop requested", 0x77, 1, 0, 0.625f},
        {"an unknown key starts a stopped track", 0x78, 0, 1, 0.25f},
        {"an unknown key leaves a finished one", 0x78, 2, -1, 0.25f},
    };
    for (const Sync& y : syncs) {
        SCOPED_TRACE(y.what);
        fresh(TRACK);
        set(NEXT_TRACK, atrack::phase, 0.625f);
        set(TRACK, atrack::state, y.state);
        set(TRACK, atrack::phase, 0.25f);
        wr32(KEY_WORD, y.key);
        EXPECT_EQ(gcall<entry::anim_track_signal>(ctx, TRACK, 5u, KEY_WORD), 1u);
        EXPECT_EQ(get(TRACK, atrack::pending_state), y.want_pending);
        EXPECT_EQ(get(TRACK, atrack::phase), y.want_phase);
    }

    // Setters: a duration that is not positive and a start past the end are ignored.
    fresh(TRACK);
    // The setter returns the new rate, 1 / 4. A refused duration returns 0, and the stored one
    // stays 4.
    EXPECT_EQ(gcall_f<entry::anim_track_set_duration>(ctx, TRACK, 4.0f), 0.25f);
    EXPECT_EQ(get(TRACK, atrack::duration), 4.0f);
    EXPECT_EQ(get(TRACK, atrack::phase_rate), 0.25f);
    for (float x : {0.0f, -1.0f}) {
        EXPECT_EQ(gcall_f<entry::anim_track_set_duration>(ctx, TRACK, x), 0.0f);
        EXPECT_EQ(get(TRACK, atrack::duration), 4.0f);
    }
    // The range end is 1 here, so 0.5 is accepted and 1.5 is not.
    gcall<entry::anim_track_set_start>(ctx, TRACK, 0.5f);
    EXPECT_EQ(get(TRACK, atrack::range_start), 0.5f);
    gcall<entry::anim_track_set_start>(ctx, TRACK, 1.5f);
    EXPECT_EQ(get(TRACK, atrack::range_start), 0.5f);
}
// A clone starts a track of the same key in the other instance and carries the play state; a key
// the instance already holds gives no clone.
TEST_F(TrackPlayTest, CloneCarriesThePlayState) {
    const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
    // A zeroed instance has an empty track tree, so the first clone finds the key free.
    for (u32 off = 0; off < minst::size; off += 4) wr32(inst + off, 0);
    fresh(TRACK);
    set(TRACK, aitem::key, 0x55u);
    set(TRACK, aitem::flags, 0x10000u);
    set(TRACK, aitem::priority, 3u);
    set(TRACK, atrack::clip_key, KEY_A);
    set(TRACK, atrack::state, 1);
    set(TRACK, atrack::pending_state, 2);
    // Each field gets a value that depends on its offset, so two fields exchanged in the copy
    // would show.
    for (u32 off = atrack::duration.offset; off <= atrack::end_phase.offset; off += 4) wrf(TRACK + off, 0.5f + (float)off);
    set(TRACK, atrack::end_phase_set, (u8)1);
    set(TRACK, atrack::phase_now, 0.375f);
    set(TRACK, atrack::phase_before, 0.25f);
    set(TRACK, atrack::duration_copy, 7.0f);
    const u32 copy = gcall<entry::anim_track_clone>(ctx, TRACK, inst);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(get(copy, aitem::owner), inst);
    EXPECT_EQ(get(copy, aitem::key), 0x55u);
    EXPECT_EQ(get(copy, aitem::flags), 0x10000u);
    EXPECT_EQ(get(copy, aitem::priority), 3u);
    // The source track was never bound and its clip pointer is 0, so the clone must have looked
    // the clip up by key. Binding resets the play fields, hence the play state has to be carried
    // over after it for the checks below to hold.
    EXPECT_EQ(get(copy, atrack::clip), NODE_A + 4);
    EXPECT_EQ(get(copy, atrack::state), 1);
    EXPECT_EQ(get(copy, atrack::pending_state), 2);
    for (u32 off = atrack::duration.offset; off <= atrack::end_phase.offset; off += 4) EXPECT_EQ(rdf(copy + off), 0.5f + (float)off) << off;
    EXPECT_EQ(get(copy, atrack::end_phase_set), 1);
    EXPECT_EQ(get(copy, atrack::phase_now), 0.375f);
    EXPECT_EQ(get(copy, atrack::phase_before), 0.25f);
    EXPECT_EQ(get(copy, atrack::duration_copy), 7.0f);
    // The clone must also be registered with its instance, since that entry is what refuses a
    // second clone of the same key.
    const u32 node = tree_find(inst + minst::tracks, 0x55u, WORD_NODE_LEFT, true);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(rd32(node + 4), copy);
    EXPECT_EQ(gcall<entry::anim_track_clone>(ctx, TRACK, inst), 0u);
}
}  // namespace pose_blend_test
