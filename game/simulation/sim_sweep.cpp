// Swept spheres: the first time a sphere moving from P by D touches a point, the side of a
// segment, or a whole edge (side and both ends). Each test solves one quadratic in the motion's
// fraction t, the sphere's centre being P + t·D.
#include <cmath>
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/toolkit/toolkit.h"

// a0 P, a1 D, a2 point Q, a3 touched point (out), t0 time (in/out), f12 radius. v0 = 1 when the
// sphere reaches Q no later than the stored time; a sphere already over Q counts as no hit.
GUEST_FUNCTION(sim_sweep_sphere_point, 0x088E6298) {
    const Vec3 p = vec_at(ctx.a0()), d = vec_at(ctx.a1());
    const u32 q = ctx.a2(), out = ctx.a3(), time = ctx.t0();
    const float r = ctx.getf(12);
    ctx.v0() = 0;
    const Vec3 m = p - vec_at(q);
    const float a = dot3(d, d);
    if (vec_abs(a) < entry::sim_sweep_point_min_a.get()) return;
    const float b = 2.0f * dot3(d, m), c = dot3(m, m) - r * r;
    const float disc = b * b - a * c * entry::sim_sweep_point_disc_factor.get();
    if (disc < 0.0f) return;
    const float t = (-b - std::sqrt(disc)) / (2.0f * a);
    if (t < 0.0f || t > rdf(time)) return;
    wrf(time, t);
    vec_copy(out, q);
    ctx.v0() = 1;
}

// a0 P, a1 D, a2 E0, a3 E1, t0 touched point (out), t1 time (out), f12 radius. v0 = 1 when the
// sphere meets the side of the segment within the motion; the time is written unconditionally.
GUEST_FUNCTION(sim_sweep_sphere_segment, 0x088E638C) {
    const Vec3 p = vec_at(ctx.a0()), d = vec_at(ctx.a1()), e0 = vec_at(ctx.a2()), e1 = vec_at(ctx.a3());
    const u32 out = ctx.t0(), time = ctx.t1();
    const float r = ctx.getf(12), one = entry::sim_sweep_one.get();
    ctx.v0() = 0;
    const Vec3 e = e1 - e0, m = p - e0;
    const float ee = dot3(e, e), de = dot3(e, d), em = dot3(e, m);
    const float a = dot3(d, d) * ee - de * de;
    // Motion along the segment's line, or none: the ends decide.
    if (vec_abs(a) < entry::sim_sweep_segment_min_a.get()) return;
    const float b = 2.0f * (dot3(d, m) * ee - de * em);
    const float c = (dot3(m, m) - r * r) * ee - em * em;
    const float disc = b * b - a * c * entry::sim_sweep_segment_disc_factor.get();
    if (disc < 0.0f) return;
    const float q = std::sqrt(disc), g = one / (2.0f * a);
    const float roots[2] = {(-b - q) * g, (q - b) * g};  // entering the cylinder, then leaving it
    for (const float t : roots) {
        if (!(t >= 0.0f && t <= one)) continue;
        const float h = dot3(m + d * t, e) * (one / ee);
        if (!(h >= 0.0f && h <= one)) continue;
        const Vec3 touched = e0 + e * h;
        vec_put(out, touched);
        // Starting on the cylinder and moving off it is no contact, whatever the other root says.
        if (t == 0.0f && dot3(d, p - touched) > 0.0f) return;
        wrf(time, t);
        ctx.v0() = 1;
        return;
    }
}

// a0 P, a1 D, a2 E0, a3 E1, t0 touched point (out), t1 time (out), f12 radius. v0 = 1 when the
// side or an end is met; the time and point are the earliest, an end winning a tie.
GUEST_FUNCTION(sim_sweep_sphere_edge, 0x088E61CC) {
    const u32 p = ctx.a0(), d = ctx.a1(), e0 = ctx.a2(), e1 = ctx.a3(), out = ctx.t0(), time = ctx.t1();
    const float r = ctx.getf(12);
    wrf(time, entry::sim_sweep_time_start.get());
    u32 hit = gcall<entry::sim_sweep_sphere_segment>(ctx, p, d, e0, e1, out, time, r);
    if (gcall<entry::sim_sweep_sphere_point>(ctx, p, d, e0, out, time, r) == 1) hit = 1;
    if (gcall<entry::sim_sweep_sphere_point>(ctx, p, d, e1, out, time, r) == 1) hit = 1;
    ctx.v0() = hit;
}
