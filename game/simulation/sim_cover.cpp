// Sphere covers of bodies and oriented boxes, and the capsule axis they are built along.
#include <algorithm>
#include <cmath>
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/simulation/sim_cover.h"
#include "game/toolkit/toolkit.h"

namespace {
using simcover::largest;
using simcover::smallest;

// The long axis of half extents h, scaled by its own extent, and the radius across it. Ties go
// to the later axis.
void capsule_axis(Vec3 h, Vec3& axis, float& radius) {
    const bool x_long = h.x > h.y ? h.x > h.z : false;
    const bool y_long = !(h.x > h.y) && h.y > h.z;
    if (x_long) {
        axis = Vec3{h.x, 0.0f, 0.0f};
        radius = largest(h.y, h.z, h.z);
    } else if (y_long) {
        axis = Vec3{0.0f, h.y, 0.0f};
        radius = largest(h.x, h.z, h.z);
    } else {
        axis = Vec3{0.0f, 0.0f, h.z};
        radius = largest(h.x, h.y, h.y);
    }
}

// The cap on a capsule's spheres: the image's word, never more than the record holds.
u32 sphere_cap() {
    static LogOnce logged;
    const u32 cap = entry::sim_cover_max_spheres.get();
    if (cap <= simcover::MAX) return cap;
    if (!logged) {
        logged = true;
        log_printf("sim_cover: a cap of %u spheres is more than the %u a cover holds; %u used", cap, simcover::MAX, simcover::MAX);
    }
    return simcover::MAX;
}

// A row of spheres along the axis `a` (in the frame `to_world` maps it into), centred on the
// vec4 at `c`; the cover's radius is already written.
template <typename ToWorld>
void capsule_row(u32 cover, Vec3 a, u32 c, ToWorld to_world) {
    const float r = get(cover, simcover::radius);
    const float len = std::sqrt(vec_abs(dot3(a, a)));
    if (len != 0.0f) a = a * (1.0f / len);
    const Vec3 w = to_world(a);
    u32 n = f32_to_word(len / r) + 1u;
    if (n < 2u) n = 2u;
    n = std::min(n, sphere_cap());
    set(cover, simcover::count, n);
    const float reach = len - r;
    Vec3 p = vec3_at(c) + w * reach;
    const float fourth = get(c, vec4::w) + reach;
    const Vec3 step = w * ((reach * 2.0f) / u32_to_f32(n - 1u));
    for (u32 i = 0; i < n; ++i) {
        const u32 at = cover + simcover::centres + VEC * i;
        vec3_put(at, p);
        set(at, vec4::w, fourth);
        p = p - step;
    }
}
}  // namespace

// a0 shape record, a1 axis (vec4 out), a2 radius (float out).
GUEST_FUNCTION(sim_shape_capsule_axis, 0x08BBBCA4) {
    const u32 shape = ctx.a0();
    Vec3 axis;
    float r = 0.0f;
    capsule_axis(Vec3{get(shape, simshape::extent_x), get(shape, simshape::extent_y), get(shape, simshape::extent_z)}, axis, r);
    vec_put(ctx.a1(), axis);
    wrf(ctx.a2(), r);
}

// a0 oriented box, a1 axis (vec4 out, in world space), a2 radius (float out).
GUEST_FUNCTION(sim_box_capsule_axis, 0x08BBBB5C) {
    const u32 box = ctx.a0();
    Vec3 a;
    float r = 0.0f;
    capsule_axis(vec3_at(box + simobb::half), a, r);
    const u32 ax = box + simobb::axes;
    vec_put(ctx.a1(), vec3_at(ax) * a.x + vec3_at(ax + VEC) * a.y + vec3_at(ax + 2 * VEC) * a.z);
    wrf(ctx.a2(), r);
}

// a0 cover, a1 body. A capsule becomes a row of spheres along its long axis; every other shape
// one sphere at the centre of mass. The shape record must be there.
GUEST_FUNCTION(sim_body_sphere_cover, 0x088EA710) {
    const u32 cover = ctx.a0(), body = ctx.a1();
    const u32 shape = get(body, simbody::shape), c = body + simbody::centre;
    const u32 type = get(body, simbody::shape_type);
    if (type != 2) {
        const float hx = get(shape, simshape::extent_x), hy = get(shape, simshape::extent_y), hz = get(shape, simshape::extent_z);
        set(cover, simcover::count, 1u);
        vec_copy(cover + simcover::centres, c);
        set(cover, simcover::radius, type == 1 ? largest(hx, hy, hz) : smallest(hx, hy, hz) * entry::sim_cover_box_radius_scale.get());
        return;
    }
    VecFrame frame(ctx, VEC);
    gcall<entry::sim_shape_capsule_axis>(ctx, shape, frame.at(0), simcover::radius.at(cover));
    capsule_row(cover, vec3_at(frame.at(0)), c, [&](Vec3 a) {
        const u32 rows = body + simbody::rows;
        return vec3_at(rows) * a.x + vec3_at(rows + VEC) * a.y + vec3_at(rows + 2 * VEC) * a.z;
    });
}

// a0 cover, a1 oriented box, a2 capsule flag (low byte): one sphere over the whole box, or a
// capsule row along its long axis.
GUEST_FUNCTION(sim_box_sphere_cover, 0x088EA9C4) {
    const u32 cover = ctx.a0(), box = ctx.a1();
    const u32 c = box + simobb::centre;
    if ((ctx.a2() & 0xFFu) == 0) {
        const Vec3 h = vec3_at(box + simobb::half);
        set(cover, simcover::count, 1u);
        set(cover, simcover::radius, largest(h.x, h.y, h.z));
        vec_copy(cover + simcover::centres, c);
        return;
    }
    VecFrame frame(ctx, VEC);
    gcall<entry::sim_box_capsule_axis>(ctx, box, frame.at(0), simcover::radius.at(cover));
    capsule_row(cover, vec3_at(frame.at(0)), c, [](Vec3 a) { return a; });
}

GUEST_FUNCTION(sim_cover_count, 0x088EABB4) { ctx.v0() = get(ctx.a0(), simcover::count); }
GUEST_FUNCTION(sim_cover_centres, 0x088EABBC) { ctx.v0() = ctx.a0() + simcover::centres; }
GUEST_FUNCTION(sim_cover_radius, 0x088EABC4) { ctx.setf(0, get(ctx.a0(), simcover::radius)); }
