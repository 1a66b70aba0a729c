// Two checks of whether a triangle and an oriented box meet, each trying thirteen directions
// for a gap: the box's own axes, the direction the triangle faces, and every cross of a box
// axis with a triangle side.
// The swept test gives the first moment of contact along a displacement; the static one the
// least penetration where the box stands. Each visits the axes in its own order, and ties go to
// the earlier one.
#include <cmath>
#include "game/simulation/narrowphase/sim_narrow.h"

namespace {
constexpr u32 AXES = 13;

struct TriBox {
    Vec3 half, centre, axis[3];
    Vec3 t[3];
    Vec3 e01, e12, e20, normal;
};

TriBox tri_box_at(u32 box, u32 tri) {
    TriBox k;
    k.half = vec_at(box + simobb::half);
    k.centre = vec_at(box + simobb::centre);
    for (u32 i = 0; i < 3; ++i) {
        k.axis[i] = vec_at(box + simobb::axes + i * VEC);
        k.t[i] = vec_at(tri + i * VEC);
    }
    k.e01 = k.t[1] - k.t[0];
    k.e12 = k.t[2] - k.t[1];
    k.e20 = k.t[0] - k.t[2];
    k.normal = cross3(k.e01, k.t[2] - k.t[0]);
    return k;
}

// The box's reach from the triangle along a prepared axis: [lo, hi] holds 0 while they overlap.
struct Span {
    float lo, hi;
};
Span project(const TriBox& k, Vec3 a, float half_factor) {
    const float r = vec_abs(dot3(a, k.axis[0])) * k.half.x + vec_abs(dot3(a, k.axis[1])) * k.half.y +
                    vec_abs(dot3(a, k.axis[2])) * k.half.z;
    const float p0 = dot3(a, k.t[0]), p1 = dot3(a, k.t[1]), p2 = dot3(a, k.t[2]);
    float mn = p0, mx = p0;
    if (p1 < mn) mn = p1;
    if (p2 < mn) mn = p2;
    if (p1 > mx) mx = p1;
    if (p2 > mx) mx = p2;
    const float mid = (mn + mx) * half_factor;
    const float h = mx - mid, dist = dot3(a, k.centre) - mid;
    return Span{dist - r - h, dist + r + h};
}

// Turns a candidate toward the box side and to unit length; false (left as it is) when it is
// too short to use.
bool prepare(Vec3& a, Vec3 to_box_side, float least_len2) {
    if (dot3(a, a) < least_len2) return false;
    if (dot3(to_box_side, a) > 0.0f) a = vec_neg(a);
    a = a * (1.0f / std::sqrt(dot3(a, a)));
    return true;
}

// v0 is reduced into the table: the slot is caller memory (a proxy face entry's spare word
// keeps it between casts), so any value may come back.
u32 first_visit(u32 slot) {
    const i32 v = (i32)rd32(slot) % (i32)AXES;
    return (u32)(v < 0 ? v + (i32)AXES : v);
}
}  // namespace

// a0 box, a1 displacement, a2 triangle, a3 normal out, t0 start-axis word (in and out), t1 flag
// byte out, t2 one-sided; f0 = the fraction of the displacement at which the box first touches
// the triangle, or one of the image's no-contact values.
GUEST_FUNCTION(sim_box_tri_sweep, 0x088E90F0) {
    const u32 normal_out = ctx.a3(), start_slot = ctx.r[R_T0], flag_out = ctx.r[R_T1];
    const bool one_sided = (ctx.r[R_T2] & 0xFFu) != 0;
    const TriBox k = tri_box_at(ctx.a0(), ctx.a2());
    const Vec3 disp = vec_at(ctx.a1());
    wr8(flag_out, 0);
    const Vec3 unit_n = k.normal * (1.0f / std::sqrt(dot3(k.normal, k.normal)));
    const float none = entry::sim_tri_sweep_no_contact.get();
    if (one_sided && dot3(disp, k.normal) >= 0.0f) {
        ctx.setf(0, none);
        return;
    }
    const Vec3 x = k.axis[0], y = k.axis[1], z = k.axis[2];
    Vec3 axes[AXES] = {x,
                       z,
                       cross3(x, k.e01),
                       cross3(x, k.e12),
                       cross3(x, k.e20),
                       cross3(y, k.e01),
                       cross3(y, k.e12),
                       cross3(y, k.e20),
                       cross3(z, k.e01),
                       cross3(z, k.e12),
                       cross3(z, k.e20),
                       unit_n,
                       y};
    const Vec3 to_box = (k.t[0] + k.t[1] + k.t[2]) * entry::sim_tri_sweep_third.get() - k.centre;
    const float least_len2 = entry::sim_tri_sweep_min_axis_len2.get(), half = entry::sim_tri_sweep_half.get();
    const float min_speed = entry::sim_tri_sweep_min_speed.get(), end = entry::sim_tri_sweep_end.get();
    float enter_time = entry::sim_tri_sweep_entry_start.get(), exit_time = end;
    u32 best = AXES;
    const u32 first = first_visit(start_slot);
    for (u32 i = 0; i < AXES; ++i) {
        const u32 idx = first + i > AXES - 1 ? first + i - AXES : first + i;
        Vec3& a = axes[idx];
        if (!prepare(a, to_box, least_len2)) continue;
        const Span sp = project(k, a, half);
        const float v = dot3(a, disp);
        bool apart = sp.lo + (v < 0.0f ? v : 0.0f) > 0.0f || sp.hi + (v > 0.0f ? v : 0.0f) < 0.0f;
        if (!apart) {
            if (vec_abs(v) > min_speed) {
                const float q = end / v;
                const float t1 = -sp.hi * q, t2 = -sp.lo * q;
                const float in = t1 < t2 ? t1 : t2, out = t1 < t2 ? t2 : t1;
                if (in > enter_time) {
                    enter_time = in;
                    best = idx;
                }
                if (out < exit_time) exit_time = out;
            }
            apart = exit_time < enter_time || exit_time <= 0.0f;
        }
        if (apart) {
            wr32(start_slot, idx);
            ctx.setf(0, none);
            return;
        }
    }
    if (best == AXES) {
        ctx.setf(0, entry::sim_tri_sweep_no_entry.get());
        return;
    }
    vec_put(normal_out, axes[best]);
    if (enter_time >= end) {
        ctx.setf(0, none);
        return;
    }
    if (enter_time < 0.0f) {
        ctx.setf(0, 0.0f);
        return;
    }
    wr8(flag_out, dot3(unit_n, axes[best]) < entry::sim_tri_sweep_face_cos.get() ? 1 : 0);
    ctx.setf(0, enter_time);
}

// a0 box, a1 triangle, a2 depth out, a3 normal out; v0 = 1 when they overlap and the axis of
// least penetration faces the triangle's front side, else 0 (the outputs are written whenever
// they overlap).
GUEST_FUNCTION(sim_box_tri_overlap, 0x088E97D4) {
    const TriBox k = tri_box_at(ctx.a0(), ctx.a1());
    const u32 depth_out = ctx.a2(), normal_out = ctx.a3();
    ctx.v0() = 0;
    const Vec3 x = k.axis[0], y = k.axis[1], z = k.axis[2];
    Vec3 axes[AXES] = {cross3(x, k.e01), cross3(x, k.e12), cross3(x, k.e20), cross3(y, k.e01), cross3(y, k.e12),
                       cross3(y, k.e20), cross3(z, k.e01), cross3(z, k.e12), cross3(z, k.e20), x,
                       y,                z,                k.normal};
    const Vec3 to_box = (k.t[0] + k.t[1] + k.t[2]) * entry::sim_tri_overlap_third.get() - k.centre;
    const float least_len2 = entry::sim_tri_overlap_min_axis_len2.get(), half = entry::sim_tri_overlap_half.get();
    float depth[AXES];
    for (u32 m = 0; m < AXES; ++m) {
        depth[m] = entry::sim_tri_overlap_depth_init.get();
        if (!prepare(axes[m], to_box, least_len2)) continue;
        const Span sp = project(k, axes[m], half);
        if (sp.lo > 0.0f || sp.hi < 0.0f) return;
        depth[m] = sp.hi <= -sp.lo ? sp.hi : -sp.lo;
    }
    u32 best = AXES;
    float least = entry::sim_tri_overlap_depth_start.get();
    for (u32 m = 0; m < AXES; ++m) {
        if (dot3(axes[m], axes[m]) < least_len2) continue;
        if (depth[m] >= 0.0f && depth[m] < least) {
            least = depth[m];
            best = m;
        }
    }
    if (best == AXES) return;
    wrf(depth_out, least);
    vec_put(normal_out, axes[best]);
    ctx.v0() = dot3(axes[best], k.normal) >= 0.0f ? 1u : 0u;
}
