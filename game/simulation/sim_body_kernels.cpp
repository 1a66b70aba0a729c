// Routines that work on one SimBody directly: its origin and inertia kept in step with its
// centre of mass and rotation, contact and touch recording with the contact bits of the flag
// word, its swept box and proxy, and its reset, sleep and disabled switch.
#include <algorithm>
#include <cmath>
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
using namespace simbody;
constexpr u32 TOUCH_LIMIT = 1u << 20;  // more touch records than guest memory could hold

// The SimTouch record: the vector the kernel passed, the identity of what was touched, next.
namespace simtouch {
constexpr u32 vector = 0;
constexpr Field<u32, 16> feature;
constexpr Field<u32, 20> next;
constexpr u32 size = 24;
static_assert(fields_fit(size, feature, next));
}  // namespace simtouch

constexpr u32 GROUND_BITS = bit(SUPPORTED) | bit(SUPPORTED_BY_SURFACE);
constexpr u32 RESET_KEEP = 0x83000004u;  // stay awake and the bits 24, 25 and 31
constexpr u32 RESET_SET = bit(ASLEEP) | bit(SOLVER_OPTION_B) | bit(GRAVITY_ON);

float row(u32 body, u32 r, u32 k) { return rdf(body + rows + 16 * r + 4 * k); }
void zero3(u32 a) { vec3_put(a, Vec3{0.0f, 0.0f, 0.0f}); }
float length3(Vec3 v) { return std::sqrt(std::fabs(dot3(v, v))); }
void set_flags(u32 body, u32 f) { set(body, flags, f); }

LogOnce g_missing_shape_logged;
}  // namespace

// ---- Frame and inertia ---------------------------------------------------------------------------

// a0 body: the origin follows the centre of mass, less the shape's local centre turned by the
// rows. Nothing changes without a shape.
GUEST_FUNCTION(sim_body_sync_origin, 0x088FDF94) {
    const u32 b = ctx.a0(), s = get(b, shape);
    if (s == 0) return;
    const Vec3 c = vec3_at(s + simshape::centre_offset);
    Vec3 off{0.0f, 0.0f, 0.0f};
    off = off + vec3_at(b + rows) * c.x;
    off = off + vec3_at(b + rows + 16) * c.y;
    off = off + vec3_at(b + rows + 32) * c.z;
    vec3_put(b + origin, vec3_at(b + centre) - off);
    wrf(b + origin + 12, rdf(b + centre + 12) - rdf(b + rows + 12));
}

// a0 out, a1 body, a2 point: how fast a point carried along by the body moves.
GUEST_FUNCTION_DIRECT(simbody_point_velocity) {
    const u32 out = ctx.a0(), b = ctx.a1(), p = ctx.a2();
    const Vec3 r = vec3_at(p) - vec3_at(b + centre);
    vec3_put(out, vec3_at(b + step_velocity) + cross3(vec3_at(b + angular_velocity), r));
    set(out, vec4::w, get(b + step_velocity, vec4::w) + get(b + centre, vec4::w));
}

// a0 body; v0 the address of its world inverse-inertia rows.
GUEST_FUNCTION_DIRECT(simbody_inv_inertia) { ctx.v0() = ctx.a0() + world_inv_inertia; }

// a0 body: the world inverse inertia Rᵀ·D·R for its rows, or zero for a body that must not turn
// under contact (static, kinematic, or motion type 1 without the rotation-response bit).
GUEST_FUNCTION(simbody_update_inertia, 0x088F6184) {
    const u32 b = ctx.a0(), f = get(b, flags);
    bool zero;
    if ((f & bit(MOTION_1)) != 0 && (f & bit(ROTATION_RESPONSE)) == 0) zero = true;
    else zero = (f & (bit(KINEMATIC) | bit(STATIC))) != 0;
    if (zero) {
        for (u32 j = 0; j < 3; ++j) zero3(b + world_inv_inertia + 16 * j);
        return;
    }
    const float d[3] = {rdf(b + inv_inertia), rdf(b + inv_inertia + 4), rdf(b + inv_inertia + 8)};
    const u32 w = rd32(b + rows + 12);
    // The rows are read once: the sums write only the inertia rows, which lie apart from them.
    float r[3][3];
    for (u32 i = 0; i < 3; ++i)
        for (u32 k = 0; k < 3; ++k) r[i][k] = row(b, i, k);
    for (u32 j = 0; j < 3; ++j) {
        for (u32 k = 0; k < 3; ++k) {
            float sum = d[0] * r[0][j] * r[0][k];
            sum += d[1] * r[1][j] * r[1][k];
            sum += d[2] * r[2][j] * r[2][k];
            wrf(b + world_inv_inertia + 16 * j + 4 * k, sum);
        }
        wr32(b + world_inv_inertia + 16 * j + 12, w);
    }
}

// ---- Contact recording ---------------------------------------------------------------------------

// a0 body, a1 normal: a contact in this pass, and ground when the normal points against the
// body's gravity beyond the threshold. No bit is cleared here.
GUEST_FUNCTION_DIRECT(simbody_note_contact_flags) {
    const u32 b = ctx.a0(), n = ctx.a1();
    const u32 g = gcall<entry::sim_body_gravity>(ctx, b);
    u32 f = get(b, flags);
    if (dot3(vec3_at(g), vec3_at(n)) < entry::simbody_ground_threshold.get()) f |= GROUND_BITS;
    set_flags(b, f | bit(TOUCHED));
}

// a0 body, a1 point, a2 normal, f12 depth: flags first, then the point joins the body's contact
// records (a full contact pool drops it there).
GUEST_FUNCTION(simbody_contact_emit, 0x088FD088) {
    const u32 b = ctx.a0(), p = ctx.a1(), n = ctx.a2();
    const float depth = ctx.getf(12);
    gcall<entry::simbody_note_contact_flags>(ctx, b, n);
    gcall<entry::sim_contact_list_add>(ctx, contacts.at(b), b + centre, p, n, depth);
}

// a0 body: during a step, the ground bit moves to the previous-pass bit and the bits of this
// pass are cleared.
GUEST_FUNCTION(simbody_shift_touch_flags, 0x088FD170) {
    const u32 b = ctx.a0();
    if (entry::sim_in_step.get() == 0) return;
    const u32 f = get(b, flags);
    set_flags(b, (f & 0xE0FFFFFFu) | ((f >> 1) & bit(SUPPORTED_LAST)));
}

// a0 body, a1 identity of what was touched, a2 vector (four words kept), a3 unused here. Bodies
// that keep touch records get one per identity, newest first; a full pool keeps none.
GUEST_FUNCTION(sim_geometry_touch_add, 0x088FE4E4) {
    const u32 b = ctx.a0(), feature = ctx.a1(), v = ctx.a2();
    const u32 f = get(b, flags) | bit(TOUCHED);
    set_flags(b, f);
    if ((f & bit(RECORD_SURFACE_TOUCHES)) == 0 || (f & bit(STATIC)) != 0) return;
    LoopBound bound("sim_geometry_touch_add records", TOUCH_LIMIT);
    for (u32 t = get(b, surface_touches); t != 0; t = get(t, simtouch::next)) {
        bound.step();
        if (get(t, simtouch::feature) == feature) return;
    }
    const u32 t = gcall<entry::pool_alloc>(ctx, entry::sim_geometry_touch_pool);
    if (t == 0) return;
    set(t, simtouch::feature, feature);
    for (u32 k = 0; k < 16; k += 4) wr32(t + simtouch::vector + k, rd32(v + k));
    set(t, simtouch::next, get(b, surface_touches));
    set(b, surface_touches, t);
}

// ---- Bounds ----------------------------------------------------------------------------------------

// a0 body, a1 refresh (low byte): a box swept from the last step's centre of mass to this one's;
// with refresh, the proxy follows once the box has left it. A shapeless body keeps an empty box
// and its proxy as it was.
GUEST_FUNCTION(simbody_update_box, 0x088FDBE8) {
    const u32 b = ctx.a0();
    const bool refresh = (ctx.a1() & 0xFFu) != 0;
    const u32 box = b + bounds;
    const float lo = entry::simbody_box_empty_min.get(), hi = entry::simbody_box_empty_max.get();
    for (u32 axis = 0; axis < 3; ++axis) {
        wrf(box + 8 * axis, lo);
        wrf(box + 8 * axis + 4, hi);
    }
    const u32 s = get(b, shape);
    if (s == 0) return;
    const float h[3] = {get(s, simshape::extent_x), get(s, simshape::extent_y), get(s, simshape::extent_z)};
    const u32 kind = get(b, shape_type);
    if (kind != SHAPE_SPHERE && kind != SHAPE_CAPSULE) {
        gcall<entry::sim_body_sync_origin>(ctx, b);
        for (u32 k = 0; k < 3; ++k) {
            const float e = std::fabs(row(b, 0, k)) * h[0] + std::fabs(row(b, 1, k)) * h[1] + std::fabs(row(b, 2, k)) * h[2];
            const float c = rdf(b + centre + 4 * k), p = rdf(b + prev_centre + 4 * k);
            wrf(box + 8 * k, std::min(c, p) - e);
            wrf(box + 8 * k + 4, std::max(c, p) + e);
        }
    } else {
        gcall<entry::aabb_add_point>(ctx, box, b + centre);
        gcall<entry::aabb_add_point>(ctx, box, b + prev_centre);
        const float rho = std::max(h[0], std::max(h[1], h[2]));
        for (u32 k = 0; k < 3; ++k) {
            wrf(box + 8 * k, rdf(box + 8 * k) - rho);
            wrf(box + 8 * k + 4, rdf(box + 8 * k + 4) + rho);
        }
    }
    if (refresh) gcall<entry::sim_proxy_update>(ctx, b + proxy, box, entry::simbody_proxy_margin.get());
}

// a0 body, a1 axis, a2 centre out, a3 radius out: the body's box projected on the axis. A body
// without a shape has no box: it gives 0 and 0 and says so once.
GUEST_FUNCTION(simbody_box_axis_extent, 0x088FE1E4) {
    const u32 b = ctx.a0(), axis = ctx.a1(), centre_out = ctx.a2(), radius_out = ctx.a3();
    const u32 s = get(b, shape);
    if (s == 0) {
        if (!g_missing_shape_logged) {
            g_missing_shape_logged = true;
            log_printf("simbody_box_axis_extent: body %d has no shape; its extent is 0", get(b, id));
        }
        wrf(centre_out, 0.0f);
        wrf(radius_out, 0.0f);
        return;
    }
    const Vec3 a = vec3_at(axis);
    const float r = std::fabs(dot3(vec3_at(b + rows), a)) * get(s, simshape::extent_x) +
                    std::fabs(dot3(vec3_at(b + rows + 16), a)) * get(s, simshape::extent_y) +
                    std::fabs(dot3(vec3_at(b + rows + 32), a)) * get(s, simshape::extent_z);
    wrf(centre_out, dot3(vec3_at(b + centre), a));
    wrf(radius_out, r);
}

// ---- Reset, sleep and the disabled switch --------------------------------------------------------

// a0 body: the per-step touch lists are dropped (their nodes belong to pools the step empties).
GUEST_FUNCTION(sim_body_clear_contact_state, 0x088FE41C) {
    const u32 b = ctx.a0();
    set(b, body_touches, 0u);
    set_flags(b, get(b, flags) & ~bit(CONTACT_STATE));
    set(b, surface_touches, 0u);
}

// a0 body: no linear, angular or added velocity.
GUEST_FUNCTION_DIRECT(simbody_clear_motion) {
    const u32 b = ctx.a0();
    zero3(b + accumulated_velocity);
    zero3(b + step_velocity);
    zero3(b + angular_velocity);
}

// a0 body, a1 id: every start value of a freshly taken body; it starts asleep.
GUEST_FUNCTION(sim_body_init, 0x088F5DFC) {
    const u32 b = ctx.a0();
    const i32 body_id = (i32)ctx.a1();
    const float one = entry::simbody_reset_unit.get();
    for (u32 v : {world_inv_inertia, world_inv_inertia + 16, world_inv_inertia + 32, inv_inertia, angular_velocity,
                  step_velocity, centre, prev_centre, origin})
        zero3(b + v);
    set(b, inv_mass, one);
    set(b, touch_tag, 999u);
    set(b, id, body_id);
    const float lo = entry::simbody_reset_box_min.get(), hi = entry::simbody_reset_box_max.get();
    for (u32 axis = 0; axis < 3; ++axis) {
        wrf(b + bounds + 8 * axis, lo);
        wrf(b + bounds + 8 * axis + 4, hi);
    }
    for (u32 r = 0; r < 3; ++r)
        for (u32 k = 0; k < 3; ++k) wrf(b + rows + 16 * r + 4 * k, r == k ? one : 0.0f);
    set(b, world_points_a, 0u);
    set(b, world_points_b, 0u);
    set(b, shape, 0u);
    gcall<entry::sim_proxy_reset>(ctx, b + proxy);
    set_flags(b, (get(b, flags) & RESET_KEEP) | RESET_SET);
    set(b, restitution, entry::simbody_reset_restitution.get());
    zero3(b + accumulated_velocity);
    zero3(b + velocity_increment);
    vec3_put(b + own_gravity, Vec3{0.0f, one, 0.0f});
    set(b, linear_retention, entry::simbody_reset_k264.get());
    set(b, friction, one);
    set(b, angular_retention, entry::simbody_reset_k268.get());
    set(b, ignored_id, -1);
    set(b, gravity_scale, one);
    set(b, sleep_timer, 0.0f);
    set(b, shape_type, 0u);
    gcall<entry::sim_body_clear_contact_state>(ctx, b);
    set(b, accept_mask, ~0u);
    set(b, category_mask, ~0u);
    set(b, attachment, 0u);
}

// a0 body: the rest time grows while the body barely moves and turns; a static body sleeps at
// once, a carried body or one that must stay awake never, any other once it has rested long
// enough. Falling asleep stops it and drops its contacts.
GUEST_FUNCTION(simbody_sleep_update, 0x088FE054) {
    const u32 b = ctx.a0();
    const u32 f = get(b, flags);
    if ((f & bit(ASLEEP)) != 0) return;
    const float moved = length3(vec3_at(b + centre) - vec3_at(b + prev_centre));
    const float spin = length3(vec3_at(b + angular_velocity));
    if (moved < entry::simbody_rest_move.get() && spin < entry::simbody_rest_spin.get())
        set(b, sleep_timer, get(b, sleep_timer) + entry::sim_world_step_scale.get());
    else
        set(b, sleep_timer, 0.0f);
    if ((f & bit(STATIC)) == 0) {
        if (get(b, attachment) != 0 || (f & bit(STAY_AWAKE)) != 0) return;
        if (get(b, sleep_timer) < entry::simbody_rest_time.get()) return;
    }
    gcall<entry::simbody_clear_motion>(ctx, b);
    gcall<entry::sim_body_free_contacts>(ctx, b);
    set_flags(b, get(b, flags) | bit(ASLEEP));
}

// a0 body, a1 disabled (low byte): the disabled bit from its bit 0; a disabled body lets go of
// its contacts, and a static body always marks the statics for the next step.
GUEST_FUNCTION(sim_body_set_disabled, 0x088FE2CC) {
    const u32 b = ctx.a0(), disabled = ctx.a1() & 0xFFu;
    const u32 f = get(b, flags);
    set_flags(b, (disabled & 1u) != 0 ? f | bit(DISABLED) : f & ~bit(DISABLED));
    if (disabled != 0) gcall<entry::sim_body_free_contacts>(ctx, b);
    if (has(b, STATIC)) entry::sim_statics_dirty.set(1);
}
