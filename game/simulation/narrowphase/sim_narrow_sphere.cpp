// Ball meets box: the ball's path through one step is walked in slices about one radius long,
// it stays where the first slice meets the box, and then ball and box are moved away from each
// other by their shares of the overlap.
#include <cmath>
#include "game/simulation/narrowphase/sim_narrow.h"

namespace {
// More slices than this come only from a degenerate sphere or a jump far beyond any step; the
// walk is cut there (and logged) rather than run billions of tests.
constexpr u32 MAX_SLICES = 1024;

struct Touch {
    float depth;
    Vec3 normal;
};

// The sphere test on host values: true on contact, with the depth and the world normal from the
// sphere's centre into the box.
bool sphere_box_touch(u32 box, Vec3 c, float r, Touch& out) {
    const Vec3 d = c - vec_at(box + simobb::centre);
    Vec3 axis[3];
    float l[3], h[3], e[3];
    for (u32 i = 0; i < 3; ++i) {
        axis[i] = vec_at(box + simobb::axes + i * VEC);
        l[i] = dot3(axis[i], d);
        h[i] = rdf(box + simobb::half + 4 * i);
        float q = l[i] > -h[i] ? l[i] : -h[i];
        if (q > h[i]) q = h[i];
        e[i] = q - l[i];
    }
    const float s = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    if (s > r * r) return false;
    float n[3] = {0.0f, 0.0f, 0.0f};
    if (s > 0.0f) {
        const float len = std::sqrt(s);
        for (u32 i = 0; i < 3; ++i) n[i] = e[i] / len;
        out.depth = r - len;
    } else {
        // Inside: leave through the nearest face (ties go to z, then to y).
        float t[3];
        for (u32 i = 0; i < 3; ++i) t[i] = h[i] - vec_abs(l[i]);
        const u32 k = t[0] < t[1] && t[0] < t[2] ? 0 : t[1] < t[2] ? 1 : 2;
        n[k] = l[k] < 0.0f ? 1.0f : l[k] > 0.0f ? -1.0f : 0.0f;
        out.depth = t[k] + r;
    }
    out.normal = axis[0] * n[0] + axis[1] * n[1] + axis[2] * n[2];
    return true;
}

bool moves_freely(u32 body) {
    using namespace simbody;
    return (get(body, flags) & (bit(STATIC) | bit(KINEMATIC))) == 0;
}

// A radius that is not above 0 (NaN included) or a motion of no finite length gives no count of
// slices to divide the motion into: one slice. That test, like the cut at MAX_SLICES, is a bound
// of ours.
u32 slice_count(float length, float radius) {
    if (!(radius > 0.0f) || !std::isfinite(length)) return 1;
    float t = length / radius;
    const float offset = entry::sim_sphere_slice_offset.get();
    t = t > 0.0f ? t + offset : t - offset;
    const u32 n = (u32)f32_to_i32(t) + 1u;  // a saturated count wraps to 2^31 here, as in the game
    if (n <= MAX_SLICES) return n;
    log_printf("sim_narrow_sphere_box: motion %g over radius %g needs %u slices; cut to %u", f32_to_f64(length),
               f32_to_f64(radius), n, MAX_SLICES);
    return MAX_SLICES;
}
}  // namespace

// a0 box, a1 centre, f12 radius, a2 depth out, a3 normal out; v0 = 1 on contact (outputs
// written), 0 otherwise (outputs untouched).
GUEST_FUNCTION(sim_sphere_box_test, 0x088E9D8C) {
    Touch hit;
    ctx.v0() = 0;
    if (!sphere_box_touch(ctx.a0(), vec_at(ctx.a1()), ctx.getf(12), hit)) return;
    wrf(ctx.a2(), hit.depth);
    vec_put(ctx.a3(), hit.normal);
    ctx.v0() = 1;
}

// a0 link, a1 box body, a2 sphere body; v0 = 1 when they touch (positions corrected, contact
// resolved and notified), 0 when not (even then the ball is left at the end of its walk).
GUEST_FUNCTION(sim_narrow_sphere_box, 0x088F45CC) {
    static LogOnce logged;
    using namespace simbody;
    const u32 link = ctx.a0(), box_body = ctx.a1(), sphere = ctx.a2();
    ctx.v0() = 0;
    if (!sim_box_has_shape(sphere, logged, "sim_narrow_sphere_box")) return;
    VecFrame frame(ctx, simobb::size + 2 * VEC);
    const u32 box = frame.at(0), normal_at = frame.at(simobb::size), point_at = frame.at(simobb::size + VEC);
    // A box body without a shape record is a point at its centre of mass.
    const u32 box_shape = get(box_body, shape);
    vec_put(box + simobb::half, box_shape == 0 ? Vec3{0.0f, 0.0f, 0.0f}
                                               : Vec3{get(box_shape, simshape::extent_x),
                                                      get(box_shape, simshape::extent_y),
                                                      get(box_shape, simshape::extent_z)});
    vec_copy(box + simobb::centre, box_body + centre);
    for (u32 i = 0; i < 3; ++i) vec_copy(box + simobb::axes + i * VEC, box_body + rows + i * VEC);
    const u32 sphere_shape = get(sphere, shape);
    float r = get(sphere_shape, simshape::extent_x);
    if (get(sphere_shape, simshape::extent_y) > r) r = get(sphere_shape, simshape::extent_y);
    if (get(sphere_shape, simshape::extent_z) > r) r = get(sphere_shape, simshape::extent_z);

    Vec3 p = vec_at(sphere + prev_centre);
    const float p_w = rdf(sphere + prev_centre + 12);
    const Vec3 d = vec_at(sphere + centre) - p;
    const float len = std::sqrt(vec_abs(dot3(d, d)));
    const Vec3 dir = len != 0.0f ? Vec3{d.x / len, d.y / len, d.z / len} : d;
    const u32 n = slice_count(len, r);
    const float slice = len / u32_to_f32(n);
    const Vec3 u = slice > 0.0f ? dir * slice : Vec3{0.0f, 0.0f, 0.0f};

    Touch t{};
    bool hit = sphere_box_touch(box, p, r, t) && !(dot3(u, t.normal) < 0.0f);
    for (u32 k = n; !hit && k >= 1; --k) {
        p = p + u;
        hit = sphere_box_touch(box, p, r, t);
        if (k == 1) break;
        if (hit && dot3(u, t.normal) < 0.0f) hit = false;  // leaving the box: go on
    }
    vec3_put(sphere + centre, p);
    wrf(sphere + centre + 12, p_w);
    if (!hit) return;

    const float depth = t.depth * get(simlink::entry_of(link), simlink::mass_share);
    const float least = entry::sim_min_push.get();
    if (moves_freely(box_body)) {
        const float push = depth * get(box_body, inv_mass);
        vec3_put(box_body + centre, vec_at(box_body + centre) + t.normal * (push > least ? push : least));
    }
    if (moves_freely(sphere)) {
        const float push = depth * get(sphere, inv_mass);
        vec3_put(sphere + centre, vec_at(sphere + centre) - t.normal * (push > least ? push : least));
    }
    vec_put(point_at, vec_at(sphere + centre) + t.normal * r);
    // Callees expect the normal turned toward the link's first body, away from its second.
    const bool box_is_a = get(simlink::entry_of(link), simlink::body_a) == box_body;
    vec_put(normal_at, box_is_a ? t.normal : vec_neg(t.normal));
    gcall<entry::sim_contact_notify>(ctx, link, normal_at);
    gcall<entry::sim_contact_resolve>(ctx, link, 1u, point_at, point_at, normal_at);
    ctx.v0() = 1;
}
