// Small helpers for moving and measuring effects: 3x3 bases kept row by row, the interleaved
// six-float boxes, and the element-count bound shared by the routines that walk an effect's
// emitters.
#pragma once
#include <array>
#include "game/effects/effect_instance.h"
#include "game/math/geometry.h"

namespace fxframe {
using Mat3 = std::array<float, 9>;
using Box6 = std::array<float, 6>;  // per axis (x, y, z): its low bound, then its high bound

inline Mat3 mat3_at(u32 a) {
    Mat3 m{};
    for (u32 i = 0; i < 9; ++i) m[i] = rdf(a + 4 * i);
    return m;
}
inline void mat3_put(u32 a, const Mat3& m) {
    for (u32 i = 0; i < 9; ++i) wrf(a + 4 * i, m[i]);
}
// Each row of the basis dotted with v: a local vector taken into the basis' frame.
inline Vec3 apply(const Mat3& b, Vec3 v) {
    return Vec3{b[0] * v.x + b[1] * v.y + b[2] * v.z, b[3] * v.x + b[4] * v.y + b[5] * v.z,
                b[6] * v.x + b[7] * v.y + b[8] * v.z};
}
// The way back: the rows weighted by the components of v.
inline Vec3 apply_transposed(const Mat3& b, Vec3 v) {
    return Vec3{v.x * b[0] + v.y * b[3] + v.z * b[6], v.x * b[1] + v.y * b[4] + v.z * b[7],
                v.x * b[2] + v.y * b[5] + v.z * b[8]};
}
// Row-major product a × e.
inline Mat3 product(const Mat3& a, const Mat3& e) {
    Mat3 w{};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) w[3 * r + c] = a[3 * r] * e[c] + a[3 * r + 1] * e[3 + c] + a[3 * r + 2] * e[6 + c];
    return w;
}

inline Box6 box6_at(u32 a) {
    Box6 b{};
    for (u32 i = 0; i < 6; ++i) b[i] = rdf(a + 4 * i);
    return b;
}
inline void box6_put(u32 a, const Box6& b) {
    for (u32 i = 0; i < 6; ++i) wrf(a + 4 * i, b[i]);
}
inline void box_grow(Box6& b, float by) {
    for (u32 a = 0; a < 3; ++a) b[2 * a] -= by, b[2 * a + 1] += by;
}

// How many elements of the definition an effect's emitter array covers: the count comes from a
// level file, so it is held to the element records that lie in guest memory.
inline u32 element_count(u32 def) {
    const u32 n = get(def, fxdef::element_count);
    return guest_clip_len(get(def, fxdef::elements), (u64)n * fxelem::size) / fxelem::size;
}
inline u32 element_at(u32 def, u32 i) { return get(def, fxdef::elements) + fxelem::size * i; }
inline u32 emitter_at(u32 inst, u32 i) { return rd32(get(inst, fxinst::emitters) + 4 * i); }
}  // namespace fxframe
