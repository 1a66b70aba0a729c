// The overlap test of two turned boxes, shared by every caller: the guest routine the image's
// callers reach, and the host callers that build their boxes in C++ locals. Header only so the
// hot callers keep it inline.
#pragma once
#include <cmath>
#include "game/math/geometry.h"

// ---- The box record (80 bytes, as each caller lays it out on its own stack) --------------------
// Half extents along the three axes (a fourth word that is not read), the centre, then the three
// axes as world vectors; one 16-byte row each, fourth words not read.
namespace obb {
constexpr Field<float, 0> half0;
constexpr Field<float, 4> half1;
constexpr Field<float, 8> half2;
constexpr u32 centre = 16;
constexpr u32 axes = 32;  // axis i at axes + axis_stride * i
constexpr u32 axis_stride = 16;
constexpr u32 size = 80;
static_assert(fields_fit(size, half0, half1, half2));
}  // namespace obb

// The same box held on the host side.
struct OrientedBox {
    Vec3 half, centre, axis[3];
};
inline OrientedBox oriented_box_at(u32 a) {
    return OrientedBox{Vec3{get(a, obb::half0), get(a, obb::half1), get(a, obb::half2)}, vec3_at(a + obb::centre),
                       {vec3_at(a + obb::axes), vec3_at(a + obb::axes + obb::axis_stride),
                        vec3_at(a + obb::axes + 2 * obb::axis_stride)}};
}

// How far the box reaches either side of its centre's projection on L, the three terms added
// left to right. L need not be unit: both boxes' intervals scale alike.
[[gnu::always_inline]] inline float oriented_box_reach(const OrientedBox& b, Vec3 l) {
    return (std::fabs(dot3(l, b.axis[0])) * b.half.x + std::fabs(dot3(l, b.axis[1])) * b.half.y) +
           std::fabs(dot3(l, b.axis[2])) * b.half.z;
}

// Do the boxes overlap (touching counts)? Fifteen directions are tried in a fixed order: A's
// three axes, B's three, then each of A's crossed with each of B's (A's axis the outer loop). A
// direction whose squared length is below `axis_epsilon` comes from two nearly parallel edges and
// is passed over; a direction separates only when one box's interval starts strictly past the
// other's end. Any comparison with a NaN is false, so a NaN neither skips a direction nor
// separates along it: a box holding one overlaps everything.
[[gnu::always_inline]] inline bool oriented_boxes_overlap(const OrientedBox& a, const OrientedBox& b, float axis_epsilon) {
    const auto separates = [&](Vec3 l) {
        if (dot3(l, l) < axis_epsilon) return false;
        const float ra = oriented_box_reach(a, l), ca = dot3(l, a.centre);
        const float rb = oriented_box_reach(b, l), cb = dot3(l, b.centre);
        return cb - rb > ca + ra || ca - ra > cb + rb;
    };
    for (u32 i = 0; i < 3; ++i)
        if (separates(a.axis[i])) return false;
    for (u32 i = 0; i < 3; ++i)
        if (separates(b.axis[i])) return false;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            if (separates(cross3(a.axis[i], b.axis[j]))) return false;
    return true;
}
// With the image's own floor for a passed-over direction.
bool oriented_boxes_overlap(const OrientedBox& a, const OrientedBox& b);
