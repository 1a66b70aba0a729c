// What a body does with its contacts against the static world: the velocity solvers (one contact
// record with friction and spin damping, or every record of the list at once), the positional
// push that moves and turns it, the depenetration passes built on the push, and the drive-mode
// limits every rewrite of the rows re-imposes.
#include <cmath>
#include "game/math/entries.h"
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/simulation/sim_records.h"
#include "runtime/core/log.h"

namespace {
using namespace simbody;
constexpr u32 RECORD_LIMIT = 1u << 20;  // more contact records than guest memory could hold
constexpr u32 ONE_RECORD_POINTS = 15, ALL_RECORDS_POINTS = 50;
constexpr u32 PASSES = 10;
constexpr u32 DEPEN_PASS_END = 10;  // passes are counted from 1; the count reaching this ends them

float length_of(Vec3 v) { return std::sqrt(vec_abs(dot3(v, v))); }
Vec3 row(u32 b, u32 i) { return vec_at(b + rows + VEC * i); }
void put_row(u32 b, u32 i, Vec3 v) { vec3_put(b + rows + VEC * i, v); }

// The body's world inverse inertia applied to an angular impulse.
struct InvInertia {
    Vec3 r0, r1, r2;
    explicit InvInertia(u32 b)
        : r0(vec_at(b + world_inv_inertia)), r1(vec_at(b + world_inv_inertia + VEC)), r2(vec_at(b + world_inv_inertia + 2 * VEC)) {}
    Vec3 operator()(Vec3 v) const {
        Vec3 out{0.0f, 0.0f, 0.0f};
        out = out + r0 * v.x;
        out = out + r1 * v.y;
        return out + r2 * v.z;
    }
};

// One contact point of a solve: the lever from the reference point, its normal, the normal
// speed it aims for and its effective mass.
struct SolvePoint {
    Vec3 r, n;
    float target, mass;
};

struct SolveBody {
    u32 b;
    InvInertia inertia;
    Vec3 ref, lin, ang;
    float w_lin;
};

// The common start: nothing for a motion-type-1 body without the rotation-response bit;
// otherwise the reference point (the origin, brought up to date, when both bits are set) and the
// linear response. False when the body is left alone.
bool solve_start(CpuContext& ctx, u32 b, SolveBody& s) {
    const u32 f = get(b, flags);
    const bool m1 = (f & bit(MOTION_1)) != 0, rot = (f & bit(ROTATION_RESPONSE)) != 0;
    if (m1 && !rot) return false;
    if (m1 && rot) {
        gcall<entry::sim_body_sync_origin>(ctx, b);
        s.ref = vec_at(b + origin);
    } else {
        s.ref = vec_at(b + centre);
    }
    s.w_lin = (f & (bit(STATIC) | bit(KINEMATIC))) != 0 ? 0.0f : get(b, inv_mass);
    s.lin = vec_at(b + step_velocity);
    s.ang = vec_at(b + angular_velocity);
    return true;
}

// k = n·((I(r×n))×r) + w_lin: how hard the point is to move along n.
float resistance(const SolveBody& s, Vec3 r, Vec3 n) { return dot3(n, cross3(s.inertia(cross3(r, n)), r)) + s.w_lin; }
float normal_speed(const SolveBody& s, Vec3 r, Vec3 n) { return dot3(n, s.lin + cross3(s.ang, r)); }

// Fills the point's lever, effective mass and target from the velocities on entry; returns the
// approach speed (−vn) and the restitution used when the point approaches, else a negative
// approach.
SolvePoint prepare(const SolveBody& s, Vec3 p, Vec3 n, float one, float bounce_max, float e_body, float& approach,
                   float& e) {
    SolvePoint sp{p - s.ref, n, 0.0f, 0.0f};
    const float k = resistance(s, sp.r, n);
    sp.mass = k == 0.0f ? 0.0f : one / k;
    const float vn = normal_speed(s, sp.r, n);
    approach = -1.0f;
    if (vn < 0.0f) {
        e = vn > bounce_max ? 0.0f : e_body;
        sp.target = e * -vn;
        approach = -vn;
    } else {
        sp.target = vn;
    }
    return sp;
}

// The sequential passes: ten, or one for a single point; points without mass are skipped.
void passes(SolveBody& s, const SolvePoint* pts, u32 count) {
    const u32 n_passes = count == 1 ? 1u : PASSES;
    for (u32 pass = 0; pass < n_passes; ++pass)
        for (u32 i = 0; i < count; ++i) {
            const SolvePoint& p = pts[i];
            if (!(p.mass > 0.0f)) continue;
            const float lambda = (p.target - normal_speed(s, p.r, p.n)) * p.mass;
            const Vec3 impulse = p.n * lambda;
            s.lin = s.lin + impulse * s.w_lin;
            s.ang = s.ang + s.inertia(cross3(p.r, impulse));
        }
}

void snap(Vec3& v, float rest) {
    if (length_of(v) < rest) v = Vec3{0.0f, 0.0f, 0.0f};
}
void store_velocities(const SolveBody& s) {
    vec3_put(s.b + step_velocity, s.lin);
    vec3_put(s.b + angular_velocity, s.ang);
}

LogOnce g_row_fault_logged;
void log_row_fault(const char* routine) {
    if (g_row_fault_logged) return;
    g_row_fault_logged = true;
    log_printf("%s: a rotation row has no length; the rows are kept as they were", routine);
}

// The rotation of quaternion q (x, y, z, w) on column vectors, row by row.
struct Mat3 {
    Vec3 m[3];
};
Mat3 quat_matrix(float x, float y, float z, float w) {
    return Mat3{{Vec3{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w)},
                 Vec3{2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w)},
                 Vec3{2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y)}}};
}
Vec3 apply(const Mat3& a, Vec3 v) { return Vec3{dot3(a.m[0], v), dot3(a.m[1], v), dot3(a.m[2], v)}; }
Vec3 apply_transposed(const Mat3& a, Vec3 v) { return a.m[0] * v.x + a.m[1] * v.y + a.m[2] * v.z; }
float clamp_to(float v, float lo, float hi) {
    const float low = v > lo ? v : lo;
    return low < hi ? low : hi;
}
}  // namespace

// a0 body, a1 contact record, a2 no-bounce (low byte). Up to 15 points of the record, with its
// normal, lose their approach speed (or bounce back when they come in fast enough and bouncing
// is allowed); friction and spin damping then act at the mean of the approaching points, and
// small speeds snap to rest.
GUEST_FUNCTION(simbody_contact_response, 0x088FBA2C) {
    const u32 b = ctx.a0(), rec = ctx.a1();
    const bool no_bounce = (ctx.a2() & 0xFFu) != 0;
    SolveBody s{b, InvInertia(b), {}, {}, {}, 0.0f};
    if (!solve_start(ctx, b, s)) return;
    const float one = entry::simbody_solve_one.get(), rest = entry::simbody_solve_rest.get();
    const float friction_k = get(b, friction);
    const float damp_friction = friction_k < one ? friction_k : one;  // a NaN friction takes the unit
    const Vec3 n = vec_at(rec + simcontact::normal);
    u32 count = get(rec, simcontact::count);
    if (count > ONE_RECORD_POINTS) count = ONE_RECORD_POINTS;

    SolvePoint pts[ONE_RECORD_POINTS];
    Vec3 point_sum{0.0f, 0.0f, 0.0f};
    float impulse_sum = 0.0f, counter = 0.0f;
    const float e_body = no_bounce ? 0.0f : get(b, restitution);
    for (u32 i = 0; i < count; ++i) {
        const Vec3 p = vec_at(rec + simcontact::points + VEC * i);
        float approach = 0.0f, e = 0.0f;
        pts[i] = prepare(s, p, n, one, entry::simbody_solve_bounce_max.get(), e_body, approach, e);
        if (approach >= 0.0f) {
            point_sum = point_sum + p;
            impulse_sum += (one + e) * approach * pts[i].mass;
            counter += one;
        }
    }
    passes(s, pts, count);

    snap(s.ang, rest);
    if (counter != 0.0f) {
        const Vec3 mean = Vec3{point_sum.x / counter, point_sum.y / counter, point_sum.z / counter};
        const float mean_impulse = impulse_sum / counter;
        const Vec3 vp = s.lin + cross3(s.ang, mean - vec_at(b + centre));
        const Vec3 vt = vp - n * dot3(vp, n);
        const float speed = length_of(vt);
        const Vec3 rm = mean - s.ref;
        const Vec3 t = speed != 0.0f ? Vec3{vt.x / speed, vt.y / speed, vt.z / speed} : vt;
        if (speed > rest) {
            const float kt = resistance(s, rm, t);
            const float want = speed / kt, bound = friction_k * vec_abs(mean_impulse);
            const float j = want < bound ? want : bound;  // a NaN wish takes the bound
            const Vec3 impulse = vec_neg(t) * j;
            s.lin = s.lin + impulse * s.w_lin;
            s.ang = s.ang + s.inertia(cross3(rm, impulse));
            s.ang = s.ang - n * (entry::simbody_solve_spin_damp.get() * dot3(s.ang, n) * damp_friction);
        }
    }
    snap(s.ang, rest);
    snap(s.lin, rest);
    store_velocities(s);
}

// a0 body, a1 no-bounce (low byte). Every record of the body's list is solved together, each
// point with its record's normal, the first 50 points only; no friction, then rest snapping.
GUEST_FUNCTION(simbody_contact_response_alt, 0x088FC2B4) {
    const u32 b = ctx.a0();
    const bool no_bounce = (ctx.a1() & 0xFFu) != 0;
    SolveBody s{b, InvInertia(b), {}, {}, {}, 0.0f};
    if (!solve_start(ctx, b, s)) return;
    const float one = entry::simbody_solve_all_one.get(), bounce_max = entry::simbody_solve_all_bounce_max.get();
    const float e_body = no_bounce ? 0.0f : get(b, restitution);
    SolvePoint pts[ALL_RECORDS_POINTS];
    u32 count = 0;
    LoopBound bound("simbody_contact_response_alt records", RECORD_LIMIT);
    for (u32 rec = get(b, contacts); rec != 0 && count < ALL_RECORDS_POINTS; rec = get(rec, simcontact::next)) {
        bound.step();
        const Vec3 n = vec_at(rec + simcontact::normal);
        const u32 k = get(rec, simcontact::count);
        for (u32 i = 0; i < k && count < ALL_RECORDS_POINTS; ++i) {
            float approach = 0.0f, e = 0.0f;
            pts[count++] = prepare(s, vec_at(rec + simcontact::points + VEC * i), n, one, bounce_max, e_body, approach, e);
        }
    }
    passes(s, pts, count);
    const float rest = entry::simbody_solve_all_rest.get();
    snap(s.ang, rest);
    snap(s.lin, rest);
    store_velocities(s);
}

// a0 body. The first drive-mode bit set decides: axis-aligned rows, upright (heading kept, tilt
// dropped), or a tilt held within the image's quaternion bounds. No bit leaves the rows alone.
GUEST_FUNCTION(simbody_apply_drive_mode, 0x088FD1A0) {
    const u32 b = ctx.a0(), f = get(b, flags);
    const float u = entry::simbody_drive_up.get();
    const Vec3 up{0.0f, u, 0.0f};
    if ((f & bit(DRIVE_MODE_2)) != 0) {
        put_row(b, 0, Vec3{u, 0.0f, 0.0f});
        put_row(b, 1, up);
        put_row(b, 2, Vec3{0.0f, 0.0f, u});
    } else if ((f & bit(DRIVE_MODE_1)) != 0) {
        const Vec3 r2 = row(b, 2);
        Vec3 fwd{r2.x, 0.0f, r2.z};
        const float len = length_of(fwd);
        if (len != 0.0f) fwd = fwd * (1.0f / len);
        if (len > 0.0f) {
            put_row(b, 0, cross3(up, fwd));
            put_row(b, 1, up);
            put_row(b, 2, fwd);
        } else {
            // The forward axis is vertical: the right axis keeps the heading instead.
            const Vec3 r0 = row(b, 0);
            const Vec3 right{r0.x, 0.0f, r0.z};
            const float lr = length_of(right);
            if (lr == 0.0f) return log_row_fault("simbody_apply_drive_mode");
            const Vec3 r = right * (1.0f / lr);
            put_row(b, 0, r);
            put_row(b, 1, up);
            put_row(b, 2, cross3(r, up));
        }
    } else if ((f & bit(DRIVE_MODE_3)) != 0) {
        VecFrame frame(ctx, 2 * VEC);
        const u32 q = frame.at(0), up_addr = frame.at(VEC);
        vec_put(up_addr, up);
        gcall<entry::quat_from_to>(ctx, q, up_addr, b + rows + VEC);
        const Mat3 mq = quat_matrix(get(q, vec4::x), get(q, vec4::y), get(q, vec4::z), get(q, vec4::w));
        const float lo = entry::simbody_drive_tilt_lo.get(), hi = entry::simbody_drive_tilt_hi.get();
        const float cx = clamp_to(get(q, vec4::x), lo, hi), cy = clamp_to(get(q, vec4::y), lo, hi),
                    cz = clamp_to(get(q, vec4::z), lo, hi);
        float w2 = u - ((cy * cy + cx * cx) + cz * cz);
        if (w2 < 0.0f) w2 = 0.0f;  // bounds wider than the budget would give no number here
        const Mat3 mc = quat_matrix(cx, cy, cz, std::sqrt(w2));
        for (u32 i = 0; i < 3; ++i) put_row(b, i, apply(mc, apply_transposed(mq, row(b, i))));
    }
}

// a0 body, a1 push (vec4), a2 points (count vec4), a3 count. A motion-type-1 body just moves by
// the push. Any other moves its centre of mass by a share of it and turns by the torque the push
// exerts at the points' centroid; the rows are rebuilt orthonormal about the turned second row,
// the drive mode re-imposed and the world inverse inertia refreshed. Velocities stay.
GUEST_FUNCTION(simbody_contact_correct, 0x088FC864) {
    const u32 b = ctx.a0(), push = ctx.a1(), points = ctx.a2(), count = ctx.a3();
    const u32 f = get(b, flags);
    const Vec3 pv = vec_at(push);
    if ((f & bit(MOTION_1)) != 0) {
        vec3_put(b + centre, vec_at(b + centre) + pv);
        return;
    }
    if (count == 0) return;  // no point for the push to act at
    Vec3 sum{0.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < count; ++i) sum = sum + vec_at(points + VEC * i);
    const Vec3 c = sum * (1.0f / u32_to_f32(count));
    const Vec3 com = vec_at(b + centre);
    const Vec3 torque = cross3(c - com, pv * entry::simbody_push_torque.get());
    const float divisor = (f & (bit(STATIC) | bit(KINEMATIC))) != 0 ? 0.0f : get(b, inv_mass);

    vec3_put(b + centre, com + pv * entry::simbody_push_linear.get());
    set(b + centre, vec4::w_word, get(push, vec4::w_word));

    Vec3 r1 = row(b, 1), r2 = row(b, 2);
    if (divisor != 0.0f) {
        // Without a divisor the gain would be infinite: the body is moved but not turned.
        const Vec3 w = InvInertia(b)(torque) * (entry::simbody_push_gain.get() / divisor);
        r1 = r1 + cross3(w, r1);
        r2 = r2 + cross3(w, r2);
    }
    const float l1 = length_of(r1);
    const Vec3 e1 = r1 * (1.0f / l1);
    const Vec3 bent = r2 - e1 * dot3(r2, e1);
    const float l2 = length_of(bent);
    if (l1 == 0.0f || l2 == 0.0f) {
        log_row_fault("simbody_contact_correct");
    } else {
        const Vec3 e2 = bent * (1.0f / l2);
        put_row(b, 0, cross3(e1, e2));
        put_row(b, 1, e1);
        put_row(b, 2, e2);
    }
    gcall<entry::simbody_apply_drive_mode>(ctx, b);
    gcall<entry::simbody_update_inertia>(ctx, b);
}

// a0 body. Passes over the contact list push the body out along every record whose plane still
// lies beyond the centre of mass, until a pass pushes nothing, its deepest depth is below the
// image's stop depth (not for motion-type-1 bodies) or nine passes have run.
GUEST_FUNCTION(simbody_project_contacts, 0x088FCF10) {
    const u32 b = ctx.a0();
    if (get(b, contacts) == 0) return;
    const float bias = entry::simbody_depen_bias.get(), share = entry::simbody_depen_share.get();
    VecFrame frame(ctx, VEC);
    const u32 push = frame.at(0);
    for (u32 pass = 1;;) {
        float deepest = 0.0f;
        bool pushed = false;
        LoopBound bound("simbody_project_contacts records", RECORD_LIMIT);
        for (u32 rec = get(b, contacts); rec != 0; rec = get(rec, simcontact::next)) {
            bound.step();
            const Vec3 n = vec_at(rec + simcontact::normal);
            const float depth = get(rec, simcontact::support) - dot3(n, vec_at(b + centre));
            if (!(depth > 0.0f)) continue;
            vec3_put(push, n * (depth + bias) * share);
            set(push, vec4::w_word, get(rec + simcontact::normal, vec4::w_word));
            gcall<entry::simbody_contact_correct>(ctx, b, push, rec + simcontact::points, get(rec, simcontact::count));
            if (depth >= deepest) deepest = depth;
            pushed = true;
        }
        if (!pushed) return;
        if (!has(b, MOTION_1) && entry::simbody_depen_stop.get() > deepest) return;
        if (++pass >= DEPEN_PASS_END) return;
    }
}
