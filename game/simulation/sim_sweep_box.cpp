// The swept test of one oriented box moving by a displacement against a second, fixed one:
// separating axes (the six face axes and the nine edge-pair cross products) with, per axis, the
// span of the step during which the two shadows overlap; the latest entry and the earliest exit
// over all axes give the first contact, if any.
#include <array>
#include <cmath>
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 AXES = 15;

Vec3 axis_of(u32 box, u32 i) { return vec_at(box + simobb::axes + VEC * i); }
float half_of(u32 box, u32 i) { return rdf(box + simobb::half + 4 * i); }
// How far the box reaches along the unit direction l from its centre.
float reach(u32 box, Vec3 l) {
    float r = 0.0f;
    for (u32 i = 0; i < 3; ++i) r += vec_abs(dot3(l, axis_of(box, i))) * half_of(box, i);
    return r;
}
}  // namespace

// a0 box A (moving), a1 box B (fixed), a2 A's displacement over the step, a3 in/out time (the
// best so far; a contact is kept only when earlier), t0 normal out (unit, from B towards A),
// t1 low byte non-zero: boxes already overlapping count as no contact. v0 = 1 on a contact.
GUEST_FUNCTION(sim_sweep_box_box, 0x088E8948) {
    const u32 a = ctx.a0(), b = ctx.a1(), v_at = ctx.a2(), time = ctx.a3(), normal_out = ctx.t0();
    const bool overlap_is_none = (ctx.t1() & 0xFFu) != 0;
    ctx.v0() = 0;
    std::array<Vec3, AXES> axes;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) axes[3 * i + j] = cross3(axis_of(a, i), axis_of(b, j));
    for (u32 i = 0; i < 3; ++i) axes[9 + i] = axis_of(a, i), axes[12 + i] = axis_of(b, i);

    const Vec3 ca = vec_at(a + simobb::centre), cb = vec_at(b + simobb::centre), v = vec_at(v_at);
    const Vec3 d = cb - ca;
    const float unit = entry::sim_box_sweep_unit.get();
    float first = entry::sim_box_sweep_first_start.get(), last = unit;
    u32 best = AXES;
    for (u32 k = 0; k < AXES; ++k) {
        Vec3& l = axes[k];
        const float len_sq = dot3(l, l);
        if (len_sq < entry::sim_box_sweep_min_axis_sq.get()) continue;  // parallel edges
        if (dot3(l, d) > 0.0f) l = vec_neg(l);
        l = l * (1.0f / std::sqrt(len_sq));  // now a unit vector from B's side towards A
        const float ra = reach(a, l), rb = reach(b, l);
        const float s = dot3(l, ca) - dot3(l, cb);
        const float hi = s + ra + rb, lo = s - ra - rb;
        const float w = dot3(l, v);
        if (lo + (w < 0.0f ? w : 0.0f) > 0.0f || hi + (w > 0.0f ? w : 0.0f) < 0.0f) return;  // apart all step
        if (vec_abs(w) <= entry::sim_box_sweep_min_speed.get()) continue;
        const float g = unit / w;
        const float ta = -hi * g, tb = -lo * g;
        const float enter = ta < tb ? ta : tb, exit = ta < tb ? tb : ta;
        if (enter > first) first = enter, best = k;
        if (exit < last) last = exit;
        if (first > last) return;
    }
    if (best < AXES) {
        if (rdf(time) <= first) return;
        wrf(time, first);
        vec_put(normal_out, axes[best]);
        ctx.v0() = 1;
        return;
    }
    // Overlapping from the start: the normal points back along the motion.
    if (overlap_is_none) return;
    const float vv = dot3(v, v);
    if (vv == 0.0f) {
        // Without motion there is no direction to push along; a caller that sweeps a zero move
        // (a sweep that found no free distance) gets no contact rather than a NaN normal.
        const u32 now = entry::sim_step_stamp.get() + 1;
        if (entry::sim_box_sweep_still_step.get() != now) {
            entry::sim_box_sweep_still_step.set(now);
            log_printf("sim_sweep_box_box: overlapping boxes swept by a zero move; no contact reported");
        }
        return;
    }
    wrf(time, 0.0f);
    vec_put(normal_out, vec_neg(v) * (1.0f / std::sqrt(vv)));
    ctx.v0() = 1;
}
