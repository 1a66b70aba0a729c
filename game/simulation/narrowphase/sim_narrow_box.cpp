// The narrow phase of two boxes: a separating-axis test over fifteen axes, swept over the step,
// which ends in no contact, a swept contact (moving bodies set back to the moment of impact) or
// a resting one (both pushed apart along the axis of least penetration).
#include <cmath>
#include "game/simulation/narrowphase/sim_narrow.h"

namespace {
constexpr u32 AXES = 15;
constexpr u32 NO_AXIS = AXES;
constexpr u32 POINTS = 10;

// The frame: the axis table, the contact normal, both corrections, the two point arrays and
// the extent callee's four outputs.
namespace bbframe {
constexpr u32 axes = 0;
constexpr u32 normal = axes + AXES * VEC;
constexpr u32 corr_a = normal + VEC;
constexpr u32 corr_b = corr_a + VEC;
constexpr u32 on_a = corr_b + VEC;
constexpr u32 on_b = on_a + POINTS * VEC;
constexpr u32 extents = on_b + POINTS * VEC;  // centre A, half A, centre B, half B
constexpr u32 size = extents + VEC;
}  // namespace bbframe

// The extents slot: each box's centre and half width along the axis under test.
namespace bbext {
constexpr Field<float, 0> centre_a;
constexpr Field<float, 4> half_a;
constexpr Field<float, 8> centre_b;
constexpr Field<float, 12> half_b;
constexpr u32 size = VEC;
static_assert(fields_fit(size, centre_a, half_a, centre_b, half_b));
}  // namespace bbext

bool moves_freely(u32 body) {
    using namespace simbody;
    return (get(body, flags) & (bit(STATIC) | bit(KINEMATIC))) == 0;
}

float smallest_half(u32 body) {
    const u32 shape = get(body, simbody::shape);
    float m = get(shape, simshape::extent_x);
    const float y = get(shape, simshape::extent_y), z = get(shape, simshape::extent_z);
    if (y < m) m = y;
    if (z < m) m = z;
    return m;
}

// How far a resting body is pushed: its share of the depth, bounded by a fraction of its
// thinnest half extent. Static and kinematic bodies count with inverse mass 0.
float resting_push(u32 body, float share) {
    const float w = moves_freely(body) ? get(body, simbody::inv_mass) : 0.0f;
    const float push = share * w, bound = entry::sim_boxbox_push_fraction.get() * smallest_half(body);
    return push < bound ? push : bound;
}
}  // namespace

// a0 link; v0 = 1 when contacts were emitted (response, corrections and notification run),
// 0 when nothing changed.
GUEST_FUNCTION(sim_narrow_box_box, 0x088F33E8) {
    static LogOnce logged;
    using namespace simbody;
    const u32 link = ctx.a0();
    const u32 a = get(simlink::entry_of(link), simlink::body_a), b = get(simlink::entry_of(link), simlink::body_b);
    ctx.v0() = 0;
    if (!sim_box_has_shape(a, logged, "sim_narrow_box_box") || !sim_box_has_shape(b, logged, "sim_narrow_box_box"))
        return;
    VecFrame frame(ctx, bbframe::size);
    const u32 axes = frame.at(bbframe::axes), ext = frame.at(bbframe::extents);
    Vec3 row_a[3], row_b[3];
    for (u32 i = 0; i < 3; ++i) {
        row_a[i] = vec_at(a + rows + i * VEC);
        row_b[i] = vec_at(b + rows + i * VEC);
    }
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) vec_put(axes + (3 * i + j) * VEC, cross3(row_a[i], row_b[j]));
        vec_put(axes + (9 + i) * VEC, row_a[i]);
        vec_put(axes + (12 + i) * VEC, row_b[i]);
    }
    const Vec3 da = vec_at(a + centre) - vec_at(a + prev_centre);
    const Vec3 db = vec_at(b + centre) - vec_at(b + prev_centre);
    const Vec3 rel = db - da, start = vec_at(b + prev_centre) - vec_at(a + prev_centre);
    const float end = entry::sim_boxbox_step_end.get(), least_len2 = entry::sim_boxbox_min_axis_len2.get();
    const float min_motion = entry::sim_boxbox_min_motion.get();
    float enter_time = 0.0f, exit_time = end;
    u32 best = NO_AXIS;
    float depth[AXES];
    for (u32 m = 0; m < AXES; ++m) {
        depth[m] = entry::sim_boxbox_skipped_depth.get();
        const u32 slot = axes + m * VEC;
        Vec3 l = vec_at(slot);
        const float len2 = dot3(l, l);
        if (len2 < least_len2) continue;  // parallel edges
        if (dot3(start, l) > 0.0f) l = vec_neg(l);
        l = l * (1.0f / std::sqrt(dot3(l, l)));
        vec_put(slot, l);
        gcall<entry::simbody_box_axis_extent>(ctx, a, slot, bbext::centre_a.at(ext), bbext::half_a.at(ext));
        gcall<entry::simbody_box_axis_extent>(ctx, b, slot, bbext::centre_b.at(ext), bbext::half_b.at(ext));
        const float reach = get(ext, bbext::half_a) + get(ext, bbext::half_b);
        const float t = dot3(l, rel), s = get(ext, bbext::centre_a) - get(ext, bbext::centre_b);
        const float lo = s - reach, hi = s + reach;
        const float neg_t = -t;
        if (lo > (neg_t > 0.0f ? neg_t : 0.0f) || hi < (neg_t < 0.0f ? neg_t : 0.0f)) return;
        float tau1 = end, tau2 = 0.0f;
        if (vec_abs(t) > min_motion) {
            const float k = end / t;
            tau1 = (t + lo) * k;
            tau2 = (t + hi) * k;
        }
        const float in = tau1 < tau2 ? tau1 : tau2, out = tau1 < tau2 ? tau2 : tau1;
        if (in > enter_time) {
            enter_time = in;
            best = m;
        }
        if (out < exit_time) exit_time = out;
        if (enter_time > exit_time) return;
        depth[m] = hi < -lo ? hi : -lo;
    }
    const bool swept = enter_time > 0.0f;
    float least = 0.0f;
    if (!swept) {
        best = NO_AXIS;
        least = entry::sim_boxbox_depth_start.get();
        for (u32 m = 0; m < AXES; ++m) {
            const Vec3 l = vec_at(axes + m * VEC);
            if (dot3(l, l) < least_len2) continue;
            if (depth[m] > 0.0f && depth[m] < least) {
                least = depth[m];
                best = m;
            } else if (depth[m] <= 0.0f) {
                return;  // apart at the end of the step
            }
        }
    }
    if (best == NO_AXIS) return;
    if (!(enter_time < end)) return;
    const u32 normal = frame.at(bbframe::normal), corr_a = frame.at(bbframe::corr_a), corr_b = frame.at(bbframe::corr_b);
    vec_copy(normal, axes + best * VEC);
    const Vec3 n = vec_at(normal);
    const Vec3 zero{0.0f, 0.0f, 0.0f};
    Vec3 ca = zero, cb = zero;
    const u32 held = bit(STATIC) | bit(KINEMATIC) | bit(MOTION_1);
    if (swept) {
        const float f = end - enter_time;
        if ((get(a, flags) & held) == 0) ca = vec_neg(da) * f;
        if ((get(b, flags) & held) == 0) cb = vec_neg(db) * f;
    } else {
        const float share = get(simlink::entry_of(link), simlink::mass_share) * (least + least_len2);
        ca = n * resting_push(a, share);
        cb = vec_neg(n) * resting_push(b, share);
    }
    vec_put(corr_a, ca);
    vec_put(corr_b, cb);
    const u32 on_a = frame.at(bbframe::on_a), on_b = frame.at(bbframe::on_b);
    const u32 count = gcall<entry::sim_box_box_contacts>(ctx, on_a, on_b, a, b, normal);
    if (count == 0) return;
    gcall<entry::sim_contact_resolve>(ctx, link, count, on_a, on_b, normal);
    if (moves_freely(a)) gcall<entry::simbody_contact_correct>(ctx, a, corr_a, on_a, count);
    if (moves_freely(b)) gcall<entry::simbody_contact_correct>(ctx, b, corr_b, on_b, count);
    gcall<entry::sim_contact_notify>(ctx, link, normal);
    ctx.v0() = 1;
}
