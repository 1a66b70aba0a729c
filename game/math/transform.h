// Rigid transforms of the skeletal code: quaternions (x, y, z, w) combined by the Hamilton
// product, 3x3 rotation matrices stored row by row acting on column vectors, and the 28-byte
// bone record (translation, then quaternion). Every transform routine of the animation code uses
// these so that model space, world space and the bone palette agree to the bit.
#pragma once
#include "game/math/geometry.h"

struct Quat {
    float x, y, z, w;
};
inline Quat quat_at(u32 a) { return Quat{get(a, vec4::x), get(a, vec4::y), get(a, vec4::z), get(a, vec4::w)}; }
inline void quat_put(u32 a, Quat q) {
    set(a, vec4::x, q.x);
    set(a, vec4::y, q.y);
    set(a, vec4::z, q.z);
    set(a, vec4::w, q.w);
}
// The packed rotation word: index k in bits 0-1, then three 10-bit codes (bits 22-31, 12-21,
// 2-11) for the components k, k+1 and k+2 (mod 4), each code c read as c * scale - offset. The
// fourth component is the root of what the three squares leave of `unit`, or 0 when nothing is
// left, so a corrupt word never yields a NaN.
inline Quat quat_unpack_10bit(u32 word, float scale, float offset, float unit) {
    float q[4];
    const u32 k = word & 3u;
    const float a = u32_to_f32((word >> 22) & 0x3FFu) * scale - offset;
    const float b = u32_to_f32((word >> 12) & 0x3FFu) * scale - offset;
    const float c = u32_to_f32((word >> 2) & 0x3FFu) * scale - offset;
    q[k] = a;
    q[(k + 1) & 3u] = b;
    q[(k + 2) & 3u] = c;
    const float rest = unit - a * a - b * b - c * c;
    q[(k + 3) & 3u] = rest > 0.0f ? std::sqrt(rest) : 0.0f;
    return Quat{q[0], q[1], q[2], q[3]};
}
inline Vec3 quat_axis(Quat q) { return Vec3{q.x, q.y, q.z}; }
inline Quat quat_conjugate(Quat q) { return Quat{-q.x, -q.y, -q.z, q.w}; }

// a (x) b: turning by the product turns by b first, then by a.
inline Quat quat_mul(Quat a, Quat b) {
    const Vec3 av = quat_axis(a), bv = quat_axis(b);
    const Vec3 v = bv * a.w + av * b.w + cross3(av, bv);
    return Quat{v.x, v.y, v.z, a.w * b.w - dot3(av, bv)};
}

// Turns p by q exactly as stored, without normalising q first (the closed form of q p q*).
inline Vec3 quat_rotate(Quat q, Vec3 p) {
    const Vec3 v = quat_axis(q);
    return p * (q.w * q.w - dot3(v, v)) + v * (2.0f * dot3(v, p)) + cross3(v, p) * (2.0f * q.w);
}

struct Mat3 {
    float m[9];
};
inline Mat3 mat3_at(u32 a) {
    Mat3 r;
    for (u32 i = 0; i < 9; ++i) r.m[i] = rdf(a + 4 * i);
    return r;
}
inline void mat3_put(u32 a, const Mat3& r) {
    for (u32 i = 0; i < 9; ++i) wrf(a + 4 * i, r.m[i]);
}

inline Mat3 mat3_of_quat(Quat q) {
    const float one = 1.0f;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return Mat3{{one - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y - 2.0f * w * z, 2.0f * x * z + 2.0f * w * y,
                 2.0f * x * y + 2.0f * w * z, one - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z - 2.0f * w * x,
                 2.0f * x * z - 2.0f * w * y, 2.0f * y * z + 2.0f * w * x, one - 2.0f * x * x - 2.0f * y * y}};
}

// a . b, row by column.
inline Mat3 mat3_mul(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            r.m[3 * i + j] = a.m[3 * i] * b.m[j] + a.m[3 * i + 1] * b.m[3 + j] + a.m[3 * i + 2] * b.m[6 + j];
    return r;
}
// transpose(a) . b: the inverse rotation of a applied to b.
inline Mat3 mat3_mul_transposed(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            r.m[3 * i + j] = a.m[i] * b.m[j] + a.m[3 + i] * b.m[3 + j] + a.m[6 + i] * b.m[6 + j];
    return r;
}
inline Vec3 mat3_apply(const Mat3& a, Vec3 p) {
    return Vec3{a.m[0] * p.x + a.m[1] * p.y + a.m[2] * p.z, a.m[3] * p.x + a.m[4] * p.y + a.m[5] * p.z,
                a.m[6] * p.x + a.m[7] * p.y + a.m[8] * p.z};
}
inline Vec3 mat3_apply_transposed(const Mat3& a, Vec3 p) {
    return Vec3{a.m[0] * p.x + a.m[3] * p.y + a.m[6] * p.z, a.m[1] * p.x + a.m[4] * p.y + a.m[7] * p.z,
                a.m[2] * p.x + a.m[5] * p.y + a.m[8] * p.z};
}

// One bone record, or any translation + rotation pair.
struct BoneXf {
    Vec3 t;
    Quat q;
};
constexpr u32 BONE_RECORD_SIZE = 28;
inline BoneXf bone_at(u32 a) { return BoneXf{vec3_at(a), quat_at(a + 12)}; }
inline void bone_put(u32 a, const BoneXf& b) {
    vec3_put(a, b.t);
    quat_put(a + 12, b.q);
}
// The child expressed through its parent: (parent t + parent q turning child t, parent q (x) child q).
inline BoneXf bone_apply_parent(const BoneXf& parent, const BoneXf& child) {
    return BoneXf{parent.t + quat_rotate(parent.q, child.t), quat_mul(parent.q, child.q)};
}
