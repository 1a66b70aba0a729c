// The ground vehicle's view: the basis it is built on (the mount turned by the two turret angle
// triples), the point it orbits, and the camera's view method. Two stick-driven view angles
// spring back to centre when the stick lets go; the eye rides a line between a close point and
// the full eye point, snapping inward when the world is in the way and easing back outward.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/vehicle/vehicle_player_control.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/rotation.h"

using namespace gveh;

namespace {
constexpr u32 RAY_FILTER = 0x2C04;
using vctl::view_axis_x;
using vctl::view_axis_y;

// Only one level of view hand-over at a time: a host that hands the view back (or two vehicles
// hosting each other) ends at the second vehicle, which shows its own view.
bool g_handing_over = false;

float dt() { return entry::game_delta.get(); }
float full() { return entry::view_full_extent.get(); }

// A released stick lets the angle return toward 0, never past it.
float returned(float a, float rate) {
    float n = a - rate * (dt() * a);
    if ((a > 0.0f && n <= 0.0f) || (a <= 0.0f && n >= 0.0f)) n = 0.0f;
    return n;
}

float limit(float v, float bound) {
    v = v > bound ? bound : v;
    return v < -bound ? -bound : v;
}

Mat3 basis(CpuContext& ctx, u32 self) {
    GuestFrame frame(ctx, 36);
    mat3_put(frame.at(0), identity_rotation());
    gcall<entry::vehicle_view_basis>(ctx, self, frame.at(0));
    return mat3_at(frame.at(0));
}

Vec3 pivot(CpuContext& ctx, u32 self) {
    GuestFrame frame(ctx, 12);
    gcall<entry::vehicle_view_pivot>(ctx, self, frame.at(0));
    return vec3_at(frame.at(0));
}

// The fraction of the near-to-eye segment that is clear, the margin kept.
float clear_fraction(CpuContext& ctx, u32 self, Vec3 near, Vec3 d) {
    const float dd = dot3(d, d);
    if (!(dd > 0.0f)) return full();  // no segment: nothing to test
    const float len = std::sqrt(std::fabs(dd)), k = full() / len;
    GuestFrame frame(ctx, 24 + query::size);
    vec3_put(frame.at(0), near);
    vec3_put(frame.at(12), d * k);
    const u32 q = frame.at(24);
    gcall<entry::query_init_c>(ctx, q, frame.at(0), frame.at(12), controllable::id_of(self), len, 0u, RAY_FILTER);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    float target = full();
    if (get(r, qresult::world_hit) != 0) {
        target = get(r, qresult::distance) * k - k * get(self, view_collision_margin);
        if (target < 0.0f) target = 0.0f;
        if (target > full()) target = full();
    }
    return target;
}

void view(CpuContext& ctx, u32 self, u32 eye_out, u32 rotation_out) {
    if (!g_handing_over && gcall<entry::host_link_active>(ctx, self) != 0 &&
        (get(self + MODEL_AT, mobj::level) <= 0.0f || get(self, vehicle::occupant_id) == OBJECT_ID_NONE)) {
        if (const u32 host = turret_host(ctx, self)) {
            struct Handing {
                Handing() { g_handing_over = true; }
                ~Handing() { g_handing_over = false; }
            } handing;
            gcall<entry::entity_view_query>(ctx, host, eye_out, rotation_out);
            return;
        }
    }
    const Mat3 r = basis(ctx, self);
    const Vec3 p = pivot(ctx, self);
    const float h = get(self, view_pivot_offset);
    const Vec3 q = p + mat3_apply(r, Vec3{0.0f, 0.0f, h});

    if (get(self, view_axis_x) == 0.0f) set(self, view_angle_x, returned(get(self, view_angle_x), get(self, view_return_x)));
    if (get(self, view_axis_y) == 0.0f) set(self, view_angle_y, returned(get(self, view_angle_y), get(self, view_return_y)));
    float ax = get(self, view_angle_x) - dt() * get(self, view_axis_x) * get(self, view_rate_x);
    float ay = get(self, view_angle_y) - dt() * get(self, view_axis_y) * get(self, view_rate_y);
    ax = limit(ax, get(self, view_limit_x));
    ay = limit(ay, get(self, view_limit_y));
    set(self, view_angle_x, ax);
    set(self, view_angle_y, ay);

    const float s = full() - get(self, view_look_damping);
    const Mat3 a = matrix_from_euler(s * ax, s * ay, 0.0f);
    const Mat3 ra = mat3_mul(r, a);
    const Vec3 eye = q + mat3_apply(ra, Vec3{get(self, view_eye_x), -get(self, view_eye_y), -(h + get(self, view_eye_z))});
    // The near point has no sideways tunable: it sits on the vehicle's middle line.
    const Vec3 near = q + mat3_apply(ra, Vec3{0.0f, -get(self, view_near_y), -(h + get(self, view_near_z))});
    const float target = clear_fraction(ctx, self, near, eye - near);

    float g = entry::view_extension.get();
    if (target < g) {
        g = target;
    } else if (target > g) {
        g = g + get(self, view_extend_rate) * dt();
        if (target < g) g = target;
        if (g > full()) g = full();
    }
    entry::view_extension.set(g);
    vec3_put(eye_out, eye * g + near * (full() - g));
    mat3_put(rotation_out, ra);
}
}  // namespace

// a0 ground vehicle, a1 nine floats: the mount rotation turned by the primary, then the
// alternate turret triple.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_view_basis) {
    const u32 self = ctx.a0(), out = ctx.a1();
    gcall<entry::vehicle_transform_get>(ctx, self, out);
    const Mat3 m = mat3_mul(mat3_mul(mat3_at(out), triple_rotation(turret_pitch.at(self))),
                            triple_rotation(turret_pitch_alt.at(self)));
    mat3_put(out, m);
}

// a0 ground vehicle, a1 three floats: the point the view orbits: the host's named point when it
// rides on a host (its own position where the host has no such point), else its own position.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_view_pivot) {
    const u32 self = ctx.a0(), out = ctx.a1();
    vec3_put(out, vec3_at(gcall_virtual(ctx, self, controllable::vslot::position)));
    if (gcall<entry::host_link_active>(ctx, self) == 0) return;
    const u32 host = turret_host(ctx, self);
    if (host == 0) return;
    if (const u32 point = get(self, host_point); point < HOST_POINT_COUNT) {
        const u32 name = host_point_name(ctx, host, point);
        GuestFrame frame(ctx, 36);
        gcall<entry::modelcomp_query_bone>(ctx, controllable::model_base_of(host) + mobj::model, name, out, frame.at(0),
                                           0u, -1);
    }
    const Vec3 hp = vec3_at(gcall_virtual(ctx, host, controllable::vslot::position));
    const Mat3 hr = mat3_at(gcall_virtual(ctx, host, controllable::vslot::rotation));
    vec3_put(out, hp + mat3_apply(hr, vec3_at(out)));
}

// a0 ground vehicle, a1 eye out (three floats), a2 rotation out (nine floats): the camera's view.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_view_transform) { view(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
