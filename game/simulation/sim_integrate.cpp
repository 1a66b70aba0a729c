// One sub-step of a free dynamic body: world vertices from the pose, damping and the pending
// increment, the kept contacts' responses, a swept clamp against the static world when the move
// is longer than the body is thin, the move itself and the turn with the rows kept orthonormal.
// Also the per-body step that follows each pass of the pair solver: fresh static-world contacts
// for the pose the narrow phases left, their responses and the push out of the contact planes.
#include <cmath>
#include "game/math/entries.h"
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/simulation/sim_cover.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace simbody;
constexpr u32 VERTEX_LIMIT = 1u << 20;  // far more corners than a shape's hull has
constexpr u32 CONTACT_LIMIT = 1u << 20;

Vec3 unit_of(Vec3 v) { return v * (1.0f / std::sqrt(vec_abs(dot3(v, v)))); }
Vec3 row(u32 b, u32 i) { return vec_at(b + rows + VEC * i); }

// The world positions of the shape's local corners with the current rows and origin, into the
// array that the body's word `into` points to.
template <u32 OFF>
void world_vertices(u32 b, Field<u32, OFF> into, const char* what) {
    const u32 pts = get(get(b, shape), simshape::points), out = get(b, into);
    const u32 n = get(pts, simpoints::count), local = get(pts, simpoints::points);
    LoopBound bound(what, VERTEX_LIMIT);
    const Vec3 o = vec_at(b + origin);
    for (u32 i = 0; i < n; ++i) {
        bound.step();
        const Vec3 p = vec_at(local + VEC * i);
        vec_put(out + VEC * i, o + row(b, 0) * p.x + row(b, 1) * p.y + row(b, 2) * p.z);
    }
}

using simcover::largest;
using simcover::smallest;

// How far along d (unit) the body's cover gets before the static world stops it, the speed when
// nothing does. The swept box goes into the body's box word and refreshes its proxy first.
float swept_distance(CpuContext& ctx, u32 b, Vec3 v, Vec3 d, float speed, float big) {
    const u32 box = b + bounds;
    for (u32 axis = 0; axis < 3; ++axis) {
        wrf(box + 8 * axis, entry::simbody_integrate_box_min.get());
        wrf(box + 8 * axis + 4, entry::simbody_integrate_box_max.get());
    }
    VecFrame frame(ctx, simcover::size + 4 * VEC);
    const u32 cover = frame.at(0), dir = frame.at(simcover::size), end = dir + VEC, normal = end + VEC, words = normal + VEC;
    gcall<entry::aabb_add_point>(ctx, box, b + centre);
    vec_put(end, vec_at(b + centre) + v);
    gcall<entry::aabb_add_point>(ctx, box, end);
    for (u32 axis = 0; axis < 3; ++axis) {
        wrf(box + 8 * axis, rdf(box + 8 * axis) - big);
        wrf(box + 8 * axis + 4, rdf(box + 8 * axis + 4) + big);
    }
    gcall<entry::sim_proxy_update>(ctx, b + proxy, box, entry::simbody_sweep_proxy_margin.get());
    gcall<entry::sim_body_sphere_cover>(ctx, cover, b);
    vec_put(dir, d);
    return gcall_f<entry::sim_sweep_cover_world>(ctx, cover, dir, b + proxy, normal, words, words + 4, speed);
}
}  // namespace

// a0 body.
GUEST_FUNCTION(simbody_integrate, 0x088F783C) {
    const u32 b = ctx.a0();
    world_vertices(b, world_points_b, "simbody_integrate vertices");
    set(b, flags, get(b, flags) | bit(POINTS_CURRENT));
    gcall<entry::simbody_shift_touch_flags>(ctx, b);
    if (has(b, KINEMATIC)) {
        gcall<entry::simbody_update_box>(ctx, b, 0u);
        return;
    }
    gcall<entry::simbody_update_attachment>(ctx, b);
    vec_put(b + step_velocity, vec_at(b + step_velocity) * get(b, linear_retention) + vec_at(b + velocity_increment));
    vec_put(b + angular_velocity, vec_at(b + angular_velocity) * get(b, angular_retention));

    // Kept contacts: one facing gravity squarely with the body moving into it is a support.
    const Vec3 g = vec_at(has(b, OWN_GRAVITY) ? b + own_gravity : u32{entry::sim_world_gravity});
    LoopBound contacts_bound("simbody_integrate contacts", CONTACT_LIMIT);
    for (u32 c = get(b, contacts); c != 0; c = get(c, simcontact::next)) {
        contacts_bound.step();
        const Vec3 n = vec_at(c + simcontact::normal);
        if (dot3(n, g) < entry::simbody_support_threshold.get() && dot3(n, vec_at(b + step_velocity)) < 0.0f)
            set(b, flags, get(b, flags) | bit(SUPPORTED) | bit(SUPPORTED_BY_SURFACE));
        gcall<entry::simbody_contact_response>(ctx, b, c, 1u);
    }

    const Vec3 v = vec_at(b + step_velocity);
    const float speed = std::sqrt(vec_abs(dot3(v, v)));
    Vec3 d{};
    if (speed != 0.0f) d = v * (1.0f / speed);
    float f = entry::simbody_move_fraction.get();
    const u32 s = get(b, shape);
    const float hx = get(s, simshape::extent_x), hy = get(s, simshape::extent_y), hz = get(s, simshape::extent_z);
    // A move no longer than the body's thinnest half cannot pass through anything.
    if (speed > smallest(hx, hy, hz)) {
        const float k = swept_distance(ctx, b, v, d, speed, largest(hx, hy, hz)) + entry::simbody_sweep_offset.get();
        if (k < speed) {
            f = k / speed;
            set(b, flags, get(b, flags) | bit(TOUCHED));
        }
    }
    vec_copy(b + prev_centre, b + centre);
    vec3_put(b + centre, vec_at(b + centre) + v * f);

    // Turn by w, then rebuild the frame from the second and third rows.
    const Vec3 w = vec_at(b + angular_velocity);
    Vec3 r[3];
    for (u32 i = 0; i < 3; ++i) r[i] = row(b, i) + cross3(w, row(b, i));
    const Vec3 r1 = unit_of(r[1]);
    const Vec3 r2 = unit_of(r[2] - r1 * dot3(r[2], r1));
    vec_put(b + rows + VEC, r1);
    vec_put(b + rows + 2 * VEC, r2);
    vec_put(b + rows, cross3(r1, r2));
    gcall<entry::simbody_apply_drive_mode>(ctx, b);
    gcall<entry::simbody_update_inertia>(ctx, b);
    gcall<entry::simbody_update_box>(ctx, b, 0u);
}

// a0 body: one pass's static-world contacts, their responses and the push out of the planes.
GUEST_FUNCTION(simbody_resolve_contacts, 0x088FA6BC) {
    const u32 b = ctx.a0();
    gcall<entry::simbody_update_box>(ctx, b, 1u);
    const u32 type = get(b, shape_type);
    if (type == SHAPE_SPHERE || type == SHAPE_CAPSULE) {
        gcall<entry::simbody_collide_world_sphere>(ctx, b);
    } else {
        if (get(b, shape) == 0) return;
        world_vertices(b, world_points_a, "simbody_resolve_contacts vertices");
        gcall<entry::simbody_collide_world_vertices>(ctx, b);
        gcall<entry::simbody_collide_world_faces>(ctx, b);
        gcall<entry::simbody_collide_world_edges>(ctx, b);
    }
    if (get(b, contacts) == 0) return;
    if (has(b, ROTATION_RESPONSE)) {
        gcall<entry::simbody_contact_response_alt>(ctx, b, 0u);
    } else {
        LoopBound bound("simbody_resolve_contacts contacts", CONTACT_LIMIT);
        for (u32 c = get(b, contacts); c != 0; c = get(c, simcontact::next)) {
            bound.step();
            gcall<entry::simbody_contact_response>(ctx, b, c, 0u);
        }
    }
    gcall<entry::simbody_project_contacts>(ctx, b);
}

// No code of the game calls it; the image keeps it as an entry that answers 0.
GUEST_FUNCTION(sim_return_false, 0x088FA6B4) { ctx.v0() = 0; }
