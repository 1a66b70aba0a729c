// Test support for bone and node transforms: a hand-built model instance with a definition,
// a parent table, a root layer holding a pose, and a placement; plus a double-precision
// reference for composing bone transforms with matrices.
#pragma once
#include <array>
#include <cmath>
#include <functional>
#include <vector>
#include "game/math/transform.h"
#include "tests/animation/skeletal_fixture.h"

namespace pose_test {
constexpr u32 LAYER_TABLE = 0x08A00100u;
constexpr u32 INST_TABLE = 0x08A00140u;

inline Quat unit_quat(float x, float y, float z, float w) {
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    return Quat{x / n, y / n, z / n, w / n};
}

// A rigid transform in double: translation and row-major rotation matrix.
struct RefXf {
    std::array<double, 3> t;
    std::array<double, 9> m;
};
inline std::array<double, 9> ref_matrix(Quat q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
            2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
            2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}
inline RefXf ref_of(Vec3 t, Quat q) { return RefXf{{t.x, t.y, t.z}, ref_matrix(q)}; }
// parent applied to child, composed with matrices.
inline RefXf ref_compose(const RefXf& p, const RefXf& c) {
    RefXf r;
    for (int i = 0; i < 3; ++i) {
        r.t[i] = p.t[i];
        for (int k = 0; k < 3; ++k) r.t[i] += p.m[3 * i + k] * c.t[k];
        for (int j = 0; j < 3; ++j) {
            r.m[3 * i + j] = 0;
            for (int k = 0; k < 3; ++k) r.m[3 * i + j] += p.m[3 * i + k] * c.m[3 * k + j];
        }
    }
    return r;
}
// The inverse of p applied to c: transpose(p.m) (c.t - p.t), transpose(p.m) c.m.
inline RefXf ref_remove(const RefXf& p, const RefXf& c) {
    RefXf r;
    for (int i = 0; i < 3; ++i) {
        r.t[i] = 0;
        for (int k = 0; k < 3; ++k) r.t[i] += p.m[3 * k + i] * (c.t[k] - p.t[k]);
        for (int j = 0; j < 3; ++j) {
            r.m[3 * i + j] = 0;
            for (int k = 0; k < 3; ++k) r.m[3 * i + j] += p.m[3 * k + i] * c.m[3 * k + j];
        }
    }
    return r;
}
}  // namespace pose_test

#define EXPECT_XF_NEAR(pos_addr, rot_addr, ref)                                                         \
    do {                                                                                                \
        for (u32 i_ = 0; i_ < 3; ++i_) EXPECT_NEAR(rdf((pos_addr) + 4 * i_), (ref).t[i_], 1e-4) << i_;   \
        for (u32 i_ = 0; i_ < 9; ++i_) EXPECT_NEAR(rdf((rot_addr) + 4 * i_), (ref).m[i_], 1e-5) << i_;   \
    } while (0)

class PoseFixture : public SkeletalFixture {
protected:
    // Bones: translation and rotation relative to the parent.
    std::vector<BoneXf> bones = {
        {{1.0f, 2.0f, 3.0f}, pose_test::unit_quat(0.1f, 0.2f, 0.3f, 0.9f)},
        {{0.0f, 1.5f, 0.0f}, pose_test::unit_quat(-0.4f, 0.1f, 0.0f, 0.8f)},
        {{0.5f, 0.0f, -1.0f}, pose_test::unit_quat(0.0f, 0.6f, 0.2f, 0.7f)},
    };
    std::vector<i32> parents = {0, 0, 1};
    Vec3 place_t{10.0f, -4.0f, 2.5f};
    Quat place_q = pose_test::unit_quat(0.3f, -0.2f, 0.5f, 0.75f);

    u32 inst = 0, def = 0, layer = 0, records = 0;

    static u32 zeroed(CpuContext& ctx, u32 size) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, size);
        for (u32 off = 0; off < size; off += 4) wr32(p + off, 0);
        return p;
    }
    // Lays out the instance for `bones`/`parents` with a valid model-space pose, stamps 5/4.
    void build(CpuContext& ctx) {
        const u32 n = (u32)bones.size();
        inst = zeroed(ctx, minst::size);
        def = zeroed(ctx, mdef::size);
        layer = zeroed(ctx, alayer::size);
        records = zeroed(ctx, BONE_RECORD_SIZE * n);
        const u32 ptable = zeroed(ctx, 4 * n);
        for (u32 b = 0; b < n; ++b) {
            bone_put(records + BONE_RECORD_SIZE * b, bones[b]);
            wr32(ptable + 4 * b, (u32)parents[b]);
        }
        set(def, mdef::bone_count, (i32)n);
        set(def, mdef::parents, ptable);
        set(layer, aitem::vtable, pose_test::LAYER_TABLE);
        set(layer, aitem::flags, aitem::FLAG_ACTIVE);
        set(layer, alayer::pose_word, alayer::POSE_VALID | n);
        set(layer, alayer::pose, records);
        set(inst, minst::vtable, pose_test::INST_TABLE);
        set(inst, minst::def, def);
        set(inst, minst::root_layer, layer);
        set(inst, minst::pose_request, 5);
        set(inst, minst::pose_evaluated, 4);
        vec3_put(inst + minst::position, place_t);
        quat_put(inst + minst::rotation, place_q);
    }
    // Model-space reference of bone b, composed with matrices from the root down.
    pose_test::RefXf ref_model(u32 b) const {
        const pose_test::RefXf own = pose_test::ref_of(bones[b].t, bones[b].q);
        return b == 0 ? own : pose_test::ref_compose(ref_model((u32)parents[b]), own);
    }
    pose_test::RefXf placement() const { return pose_test::ref_of(place_t, place_q); }
};
