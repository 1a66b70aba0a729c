// The ray kernels' host forms, for callers that already hold the ray and the shape in host
// values (the guest entries in intersect.cpp read theirs from guest memory and wrap these). Inline,
// so a cast that tests many triangles keeps the image's constants and the ray in registers.
#pragma once
#include <cmath>
#include "game/math/entries.h"
#include "game/math/geometry.h"

// The image's constants of the triangle test. A caller that tests many triangles in one go
// reads them once (nothing changes them while it runs).
struct TriangleTestConsts {
    float margin, centroid_scale, bound, miss, parallel_lo, parallel_hi;
};
[[gnu::always_inline]] inline TriangleTestConsts triangle_test_consts() {
    return TriangleTestConsts{entry::ray_margin.get(),     entry::tri_centroid_scale.get(), entry::tri_bound.get(),
                              entry::tri_miss_value.get(), entry::tri_parallel_lo.get(),    entry::tri_parallel_hi.get()};
}

// Möller–Trumbore, accepting both sides, the kernel of `ray_triangle_intersect`: the distance
// along the unit direction `d` (may be negative) or the image's miss value; `front` is written
// only on a hit, 1 when the ray meets the triangle's front side.
[[gnu::always_inline]] inline float ray_triangle_distance(const TriangleTestConsts& kc, Vec3 o, Vec3 d, Vec3 a, Vec3 b, Vec3 c,
                                                          u8& front) {
    Vec3 v[3] = {a, b, c};
    const float margin = kc.margin;
    if (margin != 0.0f) {
        // Push each corner away from the centroid by the margin.
        const Vec3 g = (v[0] + v[1] + v[2]) * kc.centroid_scale;
        for (Vec3& p : v) {
            Vec3 w = p - g;
            const float len2 = dot3(w, w);
            if (len2 != 0.0f) w = w * (1.0f / std::sqrt(len2));
            p = p + w * margin;
        }
    }
    const float k = kc.bound;
    const Vec3 e1 = v[1] - v[0], e2 = v[2] - v[0];
    const Vec3 p = cross3(d, e2);
    const float det = dot3(e1, p);
    const float miss = kc.miss;
    if (kc.parallel_lo < det && det < kc.parallel_hi) return miss;
    const float inv = k / det;
    const Vec3 s = o - v[0];
    const float u = dot3(s, p) * inv;
    if (u < 0.0f || u > k) return miss;
    const Vec3 q = cross3(s, e1);
    const float vv = dot3(d, q) * inv;
    if (vv < 0.0f || u + vv > k) return miss;
    front = det > 0.0f ? 1 : 0;
    return dot3(e2, q) * inv;
}
[[gnu::always_inline]] inline float ray_triangle_distance(Vec3 o, Vec3 d, Vec3 a, Vec3 b, Vec3 c, u8& front) {
    return ray_triangle_distance(triangle_test_consts(), o, d, a, b, c, front);
}

