// The shared vector spline: evaluates the middle span of four control points, as a plain linear
// interpolation when the span is flagged straight, else as a cubic whose coefficients change
// with the straight flags of the spans on either side.
#include "game/math/entries.h"
#include "game/math/geometry.h"

// a0..a3 the points p0..p3, f12 the parameter u, t0/t1/t2 whether the previous, this and the
// next segment are straight (low byte), t3 the result. The segment runs from p1 to p2.
GUEST_FUNCTION(spline_eval_vec3, 0x08BA5AEC) {
    const Vec3 p0 = vec3_at(ctx.a0()), p1 = vec3_at(ctx.a1()), p2 = vec3_at(ctx.a2()), p3 = vec3_at(ctx.a3());
    const float u = ctx.getf(12);
    const bool prev = (ctx.t0() & 0xFFu) != 0, here = (ctx.t1() & 0xFFu) != 0, next = (ctx.t2() & 0xFFu) != 0;
    const u32 out = ctx.t3();
    if (here) {
        vec3_put(out, p1 * (entry::spline_k1.get() - u) + p2 * u);
        return;
    }
    const float ka = entry::spline_ka.get(), kb = entry::spline_kb.get(), kc = entry::spline_kc.get();
    const float kd = entry::spline_kd.get(), ke = entry::spline_ke.get(), kf = entry::spline_kf.get();
    // Coefficients of p2 and p1 in the square term and of p1/p2 in the cube term, per pair of
    // neighbour flags.
    float c2a, c2b, c3;
    if (!prev && !next) c2a = kd, c2b = ka, c3 = kf;
    else if (prev && !next) c2a = ke, c2b = kc, c3 = kd;
    else if (!prev) c2a = ka, c2b = ke, c3 = kd;
    else c2a = kc, c2b = kb, c3 = ka;
    const Vec3 t1 = prev ? p1 - p0 : p2 - p0;
    const Vec3 t2 = (p2 * c2a + ((p0 + p0) - p1 * c2b)) - p3;
    const Vec3 t3 = ((p1 * c3 - p0) - p2 * c3) + p3;
    const float u2 = u * u, u3 = u * u * u;
    vec3_put(out, p1 + ((t2 * u2 + t3 * u3) + t1 * u) * entry::spline_k.get());
}
