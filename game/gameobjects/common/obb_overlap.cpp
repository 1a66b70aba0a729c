// Do two turned boxes meet? Fifteen candidate directions are tried: A's own three axes, B's
// three, then every pairing of one of A's with one of B's through a cross product, in that
// order; the first direction along which their shadows stay apart answers no. The products are formed
// component by component in the order the vector unit sums them, so every result matches the
// image bit for bit.
#include <cmath>

#include "game/gameobjects/common/common.h"
#include "game/gameobjects/common/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/math/geometry.h"

namespace {
struct V3 {
    float x, y, z;
};
V3 load(u32 at) { return {get(at, vec3f::x), get(at, vec3f::y), get(at, vec3f::z)}; }

float dot(const V3& u, const V3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }
V3 cross(const V3& u, const V3& v) { return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x}; }

struct Box {
    V3 axis[3];
    float half[3];
    V3 centre;
};
Box load_box(u32 b) {
    Box r{};
    for (u32 i = 0; i < 3; ++i) r.axis[i] = load(b + obb::axes + obb::axis_stride * i);
    r.half[0] = get(b, obb::half0);
    r.half[1] = get(b, obb::half1);
    r.half[2] = get(b, obb::half2);
    r.centre = load(b + obb::centre);
    return r;
}
float radius(const Box& b, const V3& l) {
    return (std::fabs(dot(l, b.axis[0])) * b.half[0] + std::fabs(dot(l, b.axis[1])) * b.half[1]) + std::fabs(dot(l, b.axis[2])) * b.half[2];
}
}  // namespace

u32 obb_overlap(u32 a, u32 b, float axis_epsilon) {
    const Box A = load_box(a), B = load_box(b);
    V3 axes[15];
    for (u32 i = 0; i < 3; ++i) {
        axes[i] = A.axis[i];
        axes[3 + i] = B.axis[i];
    }
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) axes[6 + 3 * i + j] = cross(A.axis[i], B.axis[j]);
    for (const V3& l : axes) {
        if (dot(l, l) < axis_epsilon) continue;  // two nearly parallel axes; NaN does not skip
        const float ra = radius(A, l), ca = dot(l, A.centre);
        const float rb = radius(B, l), cb = dot(l, B.centre);
        if (cb - rb > ca + ra || ca - ra > cb + rb) return 0;
    }
    return 1;
}

// a0 box A, a1 box B (80-byte records; neither is written); v0 1 when they overlap or touch.
GUEST_FUNCTION_ENTRY_UNKNOWN(obb_overlap_test) { ctx.v0() = obb_overlap(ctx.a0(), ctx.a1(), entry::obb_axis_epsilon.get()); }
