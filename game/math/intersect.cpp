// Leaf kernels of the ray tests: ray against sphere, triangle and axis-aligned box, and the
// nearest points of a ray and a segment. Directions are taken as unit vectors (nothing here
// normalises them); the sphere, triangle and box kernels grow their shape by `ray_margin`.
#include <cmath>
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/intersect.h"

namespace {
void put_byte_if(u32 addr, u8 v) {
    if (addr != 0) wr8(addr, v);
}
}  // namespace

// a0 origin, a1 direction, a2 centre, a3 where the distance goes (0 = nowhere), t0 low byte:
// give the exit distance from inside, f12 radius. v0 = 1 on a hit.
GUEST_FUNCTION(ray_sphere_intersect, 0x0884BC1C) {
    const Vec3 o = vec3_at(ctx.a0()), d = vec3_at(ctx.a1()), m = vec3_at(ctx.a2());
    const u32 out = ctx.a3();
    const bool want_exit = (ctx.t0() & 0xFFu) != 0;
    const float r = ctx.getf(12) + entry::ray_margin.get();
    const Vec3 w = m - o;
    const float b = dot3(d, w), c = dot3(w, w), r2 = r * r;
    const bool outside = r2 < c;
    ctx.v0() = 0;
    if (b < 0.0f && outside) return;
    const float q = c - b * b;
    if (q > r2) return;
    ctx.v0() = 1;
    if (out == 0) return;
    const float s = std::sqrt(r2 - q);
    wrf(out, outside ? b - s : want_exit ? b + s : 0.0f);
}

// a0 origin, a1 direction, a2/a3/t0 the corners, t1 the facing byte (0 = none); f0 = the
// distance ray_triangle_distance gives.
GUEST_FUNCTION(ray_triangle_intersect, 0x0884BD3C) {
    constexpr u8 UNSET = 2;  // the kernel leaves it on a miss
    u8 front = UNSET;
    ctx.setf(0, ray_triangle_distance(vec3_at(ctx.a0()), vec3_at(ctx.a1()), vec3_at(ctx.a2()), vec3_at(ctx.a3()),
                                      vec3_at(ctx.t0()), front));
    if (front != UNSET) put_byte_if(ctx.t1(), front);
}

// Box test with an explicit entry face. a0 origin, a1 direction, a2 box, a3 distance, t0 hit
// point, t1 inside byte, t2 face normal (each output may be 0). v0 = 1 on a hit; there is no
// distance limit.
GUEST_FUNCTION(ray_box_intersect, 0x0884C408) {
    const Vec3 o = vec3_at(ctx.a0()), d = vec3_at(ctx.a1());
    MinMaxBox box = box_at(ctx.a2());
    const u32 out_dist = ctx.a3(), out_point = ctx.t0(), out_inside = ctx.t1(), out_normal = ctx.t2();
    const float margin = entry::ray_margin.get();
    const float start = entry::box_candidate_start.get(), k = entry::box_numerator.get();
    for (u32 i = 0; i < 3; ++i) {
        box.lo[i] -= margin;
        box.hi[i] += margin;
    }
    ctx.v0() = 0;
    float cand[3] = {start, start, start}, plane[3] = {0, 0, 0};
    bool inside = true;
    for (u32 i = 0; i < 3; ++i) {
        if (o[i] < box.lo[i]) {
            plane[i] = box.lo[i];
            inside = false;
            if (d[i] <= entry::box_dir_low.get()) return;
        } else if (o[i] > box.hi[i]) {
            plane[i] = box.hi[i];
            inside = false;
            if (d[i] >= entry::box_dir_high.get()) return;
        } else {
            continue;
        }
        cand[i] = (plane[i] - o[i]) * (k / d[i]);
    }
    if (inside) {
        if (out_point != 0) vec3_put(out_point, o);
        if (out_dist != 0) wrf(out_dist, 0.0f);
        put_byte_if(out_inside, 1);
        if (out_normal != 0) vec3_put(out_normal, Vec3{-d.x, -d.y, -d.z});
        ctx.v0() = 1;
        return;
    }
    u32 axis = 0;
    for (u32 i = 1; i < 3; ++i)
        if (cand[i] > cand[axis]) axis = i;
    const float t = cand[axis];
    Vec3 hit{};
    for (u32 j = 0; j < 3; ++j) {
        if (j == axis) {
            hit[j] = plane[j];
            continue;
        }
        hit[j] = o[j] + t * d[j];
        if (hit[j] < box.lo[j] || hit[j] > box.hi[j]) return;
    }
    if (out_point != 0) vec3_put(out_point, hit);
    if (out_dist != 0) wrf(out_dist, t);
    put_byte_if(out_inside, 0);
    if (out_normal != 0) {
        Vec3 n{0.0f, 0.0f, 0.0f};
        n[axis] = d[axis] > 0.0f ? start : k;
        vec3_put(out_normal, n);
    }
    ctx.v0() = 1;
}

// Nearest points of the ray P + s·D (s ≥ 0) and the segment Q + t·E (0 ≤ t ≤ 1). a0 P, a1 D,
// a2 Q, a3 E, t0 the separation (segment point minus ray point), t1 the segment point and t2
// the ray point (0 = not wanted).
GUEST_FUNCTION(ray_segment_closest_points, 0x0884C6D0) {
    const Vec3 p = vec3_at(ctx.a0()), dir = vec3_at(ctx.a1()), q = vec3_at(ctx.a2()), e = vec3_at(ctx.a3());
    const u32 out_sep = ctx.t0(), out_seg = ctx.t1(), out_ray = ctx.t2();
    const float one = entry::closest_one.get();
    const float b = dot3(dir, e), c = dot3(e, e), den = c - b * b;
    const Vec3 w = q - p;
    const float dp = dot3(dir, w), ew = dot3(e, w);
    float sn, sd, tn, td;
    if (std::fabs(den) < entry::closest_parallel.get()) {
        sn = dp, sd = one, tn = 0.0f, td = one;
    } else {
        sn = c * dp - b * ew, tn = b * dp - ew, sd = td = den;
        if (tn < 0.0f) {
            tn = 0.0f, sn = dp, sd = one;
        } else if (tn > td) {
            tn = td, sn = b + dp, sd = one;
        }
    }
    float s, t;
    if (sn < 0.0f) {
        s = 0.0f;
        t = ew > 0.0f ? 0.0f : -ew > c ? one : -ew / c;
    } else {
        s = sn / sd;
        t = tn / td;
    }
    const Vec3 on_seg = q + e * t, on_ray = p + dir * s;
    vec3_put(out_sep, on_seg - on_ray);
    if (out_seg != 0) vec3_put(out_seg, on_seg);
    if (out_ray != 0) vec3_put(out_ray, on_ray);
}
