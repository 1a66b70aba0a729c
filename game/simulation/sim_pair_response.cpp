// How two linked bodies answer a set of contact points that share one normal: repeated impulses
// drive each point to its bounce speed, slow velocities snap to rest, a single friction impulse
// acts where the closing points lie on average, and the spin around the normal is damped. Only
// the linear (+160) and angular (+144) velocities change.
#include <cmath>
#include "game/math/geometry.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
using namespace simbody;
constexpr u32 MAX_POINTS = 10;  // the working rows a call has room for
constexpr u32 PASSES = 10;

// Each member reads three constants: a unit (it tops the effective-mass fraction, is added to
// the restitution for the impulse estimate, counts closing points and caps the friction
// coefficient), the speed under which a velocity snaps to rest, and the spin damping factor.
struct LinkConsts {
    float one, rest, spin_damp;
};

// One contact point: its offsets from the centres of mass, its target normal velocity and its
// normal effective mass.
struct ContactRow {
    Vec3 ra, rb;
    float target, mass;
};

// A body's velocities while the call works on them; written back at its end.
struct Motion {
    u32 body;
    float w;  // how it answers a push: its inverse mass, or 0 when static or kinematic
    Vec3 v, omega;
    Vec3 r0, r1, r2;  // world inverse-inertia rows
};

Vec3 neg(Vec3 v) { return Vec3{-v.x, -v.y, -v.z}; }
float mag(Vec3 v) { return std::sqrt(std::fabs(dot3(v, v))); }
Motion load(u32 b) {
    Motion m;
    m.body = b;
    m.w = (get(b, flags) & (bit(STATIC) | bit(KINEMATIC))) != 0 ? 0.0f : get(b, inv_mass);
    m.v = vec3_at(b + step_velocity);
    m.omega = vec3_at(b + angular_velocity);
    m.r0 = vec3_at(b + world_inv_inertia);
    m.r1 = vec3_at(b + world_inv_inertia + 16);
    m.r2 = vec3_at(b + world_inv_inertia + 32);
    return m;
}
void store(const Motion& m) {
    vec3_put(m.body + step_velocity, m.v);
    vec3_put(m.body + angular_velocity, m.omega);
}
// The world inverse inertia applied to an angular impulse.
Vec3 turn(const Motion& m, Vec3 u) { return m.r0 * u.x + m.r1 * u.y + m.r2 * u.z; }
Vec3 point_velocity(const Motion& m, Vec3 r) { return m.v + cross3(m.omega, r); }
// How much a unit impulse along d at offset r turns into velocity along d at that point.
float angular_share(const Motion& m, Vec3 r, Vec3 d) { return dot3(d, cross3(turn(m, cross3(r, d)), r)); }
void push(Motion& m, Vec3 r, Vec3 p) {
    m.v = m.v + p * m.w;
    m.omega = m.omega + turn(m, cross3(r, p));
}
void snap(Vec3& v, float rest) {
    if (mag(v) < rest) v = Vec3{0.0f, 0.0f, 0.0f};
}
void damp_spin(Motion& m, Vec3 n, float mu, float k) { m.omega = m.omega - n * (dot3(n, m.omega) * mu * k); }
// sqrt of the two bodies' restitutions and of their frictions, the latter capped at the unit.
void pair_coefficients(u32 a, u32 b, float one, float& e, float& mu) {
    e = std::sqrt(get(a, restitution) * get(b, restitution));
    mu = std::sqrt(get(a, friction) * get(b, friction));
    if (one <= mu) mu = one;
}
// The working rows hold ten points; a larger count from a caller would run past them.
u32 bounded_count(u32 count, const char* routine) {
    if (count <= MAX_POINTS) return count;
    log_printf("%s: %u contact points given, only the first %u are solved", routine, count, MAX_POINTS);
    return MAX_POINTS;
}
LinkConsts pair_consts() {
    return {entry::simlink_pair_one.get(), entry::simlink_pair_rest.get(), entry::simlink_pair_spin_damp.get()};
}
LinkConsts single_consts() {
    return {entry::simlink_single_one.get(), entry::simlink_single_rest.get(), entry::simlink_single_spin_damp.get()};
}
bool is_only_reacting(u32 dyn, u32 other) {
    const u32 held = bit(STATIC) | bit(KINEMATIC) | bit(MOTION_1);
    return has(other, MOTION_1) && (get(dyn, flags) & held) == 0 && has(dyn, FOUND_BY_MOVING);
}
}  // namespace

// a0 unused, a1 dyn body, a2 other body, a3 count, t0 points on dyn, t1 normal (towards dyn). The
// same response with the other body held fixed and still: it lends its coefficients only.
GUEST_FUNCTION_DIRECT(simlink_resolve_contacts_one_sided) {
    const u32 dyn = ctx.a1(), other = ctx.a2(), points = ctx.r[R_T0];
    const u32 count = bounded_count(ctx.a3(), "simlink_resolve_contacts_one_sided");
    const Vec3 n = vec3_at(ctx.r[R_T1]);
    const LinkConsts c = single_consts();
    float e, mu;
    pair_coefficients(other, dyn, c.one, e, mu);
    Motion d = load(dyn);
    const Vec3 com = vec3_at(dyn + centre);
    ContactRow rows_[MAX_POINTS];
    float approaching = 0.0f, impulse_sum = 0.0f;
    Vec3 sum{0.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < count; ++i) {
        ContactRow& row = rows_[i];
        const Vec3 p = vec3_at(points + 16 * i);
        row.ra = p - com;
        const float k = angular_share(d, row.ra, n) + d.w;
        row.mass = k == 0.0f ? 0.0f : c.one / k;
        const float vn = dot3(n, point_velocity(d, row.ra));
        if (vn < 0.0f) {
            row.target = e * -vn;
            approaching += c.one;
            impulse_sum += (e + c.one) * -vn * row.mass;
            sum = sum + p;
        } else {
            row.target = vn;
        }
    }
    if (approaching == 0.0f) return;
    for (u32 pass = 0; pass < PASSES; ++pass) {
        bool handled = false;
        for (u32 i = 0; i < count; ++i) {
            const ContactRow& row = rows_[i];
            if (row.mass == 0.0f) continue;
            handled = true;
            const float j = row.mass * (row.target - dot3(n, point_velocity(d, row.ra)));
            push(d, row.ra, n * j);
        }
        if (!handled) break;
    }
    snap(d.omega, c.rest);
    snap(d.v, c.rest);
    // The body's record holds the velocities as they stand now, so the body routine can give the
    // velocity at the mean contact point.
    store(d);
    GuestFrame at(ctx, 2 * 16);
    const u32 velocity_out = at.at(0), mean_point = at.at(16);
    const Vec3 mean = sum * (1.0f / approaching);
    vec3_put(mean_point, mean);
    wrf(mean_point + 12, 0.0f);
    gcall<entry::simbody_point_velocity>(ctx, velocity_out, dyn, mean_point);
    const Vec3 r = mean - com;
    const Vec3 vrel = vec3_at(velocity_out);
    const Vec3 vt = vrel - n * dot3(vrel, n);
    const float s = mag(vt);
    const Vec3 t = s != 0.0f ? vt * (1.0f / s) : vt;
    const float kt = angular_share(d, r, t) + d.w;
    float j = s / kt;
    const float limit = mu * std::fabs(impulse_sum);
    if (!(j <= limit)) j = limit;
    push(d, r, neg(t) * j);
    damp_spin(d, n, mu, c.spin_damp);
    store(d);
}

// a0 link, a1 count (0 to 10), a2 the points on body A, a3 the points on body B, t0 the normal
// (from B towards A, not normalised here). A motion-type-1 body against a dynamic body marked
// for it hands the contact to the one-sided response; any other pair answers together.
GUEST_FUNCTION(sim_contact_resolve, 0x088F1E04) {
    const u32 e_at = simlink::entry_of(ctx.a0());
    const u32 a = get(e_at, simlink::body_a), b = get(e_at, simlink::body_b);
    const u32 count = bounded_count(ctx.a1(), "sim_contact_resolve");
    const u32 on_a = ctx.a2(), on_b = ctx.a3(), normal = ctx.r[R_T0];
    if (is_only_reacting(a, b)) {
        gcall<entry::simlink_resolve_contacts_one_sided>(ctx, ctx.a0(), a, b, count, on_a, normal);
        return;
    }
    if (is_only_reacting(b, a)) {
        GuestFrame frame(ctx, 16);
        const u32 back = frame.base();
        vec3_put(back, neg(vec3_at(normal)));
        gcall<entry::simlink_resolve_contacts_one_sided>(ctx, ctx.a0(), b, a, count, on_b, back);
        return;
    }
    const Vec3 n = vec3_at(normal);
    const LinkConsts c = pair_consts();
    float e, mu;
    pair_coefficients(a, b, c.one, e, mu);
    Motion ma = load(a), mb = load(b);
    const Vec3 com_a = vec3_at(a + centre), com_b = vec3_at(b + centre);
    ContactRow rows_[MAX_POINTS];
    float approaching = 0.0f, impulse_sum = 0.0f;
    Vec3 sum_a{0.0f, 0.0f, 0.0f}, sum_b{0.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < count; ++i) {
        ContactRow& row = rows_[i];
        const Vec3 pa = vec3_at(on_a + 16 * i), pb = vec3_at(on_b + 16 * i);
        row.ra = pa - com_a;
        row.rb = pb - com_b;
        const float k = (ma.w + mb.w) + dot3(n, cross3(turn(ma, cross3(row.ra, n)), row.ra) +
                                                    cross3(turn(mb, cross3(row.rb, n)), row.rb));
        row.mass = k == 0.0f ? 0.0f : c.one / k;
        const float vn = dot3(n, point_velocity(ma, row.ra) - point_velocity(mb, row.rb));
        if (vn < 0.0f) {
            row.target = e * -vn;
            approaching += c.one;
            impulse_sum += (e + c.one) * -vn * row.mass;
            sum_a = sum_a + pa;
            sum_b = sum_b + pb;
        } else {
            row.target = vn;
        }
    }
    if (approaching == 0.0f) return;
    for (u32 pass = 0; pass < PASSES; ++pass) {
        bool handled = false;
        for (u32 i = 0; i < count; ++i) {
            const ContactRow& row = rows_[i];
            if (row.mass == 0.0f) continue;
            handled = true;
            const float vn = dot3(n, point_velocity(ma, row.ra) - point_velocity(mb, row.rb));
            const Vec3 p = n * (row.mass * (row.target - vn));
            push(ma, row.ra, p);
            mb.v = mb.v - p * mb.w;
            mb.omega = mb.omega + turn(mb, cross3(row.rb, neg(p)));
        }
        if (!handled) break;
    }
    snap(ma.omega, c.rest);
    snap(ma.v, c.rest);
    snap(mb.omega, c.rest);
    snap(mb.v, c.rest);
    const float inv = 1.0f / approaching;
    const Vec3 ra = sum_a * inv - com_a, rb = sum_b * inv - com_b;
    const Vec3 vrel = point_velocity(ma, ra) - point_velocity(mb, rb);
    const Vec3 vt = vrel - n * dot3(vrel, n);
    const float s = mag(vt);
    const Vec3 t = s != 0.0f ? vt * (1.0f / s) : vt;
    const float kt = (mb.w + ma.w) + dot3(t, cross3(turn(ma, cross3(ra, t)), ra) + cross3(turn(mb, cross3(rb, t)), rb));
    float j = s / kt;
    const float limit = mu * std::fabs(impulse_sum);
    if (!(j <= limit)) j = limit;
    const Vec3 f = neg(t) * j;
    push(ma, ra, f);
    push(mb, rb, neg(f));
    damp_spin(ma, n, mu, c.spin_damp);
    damp_spin(mb, n, mu, c.spin_damp);
    store(ma);
    store(mb);
}
