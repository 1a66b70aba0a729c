// Vector and box kernels shared across the game: an orthonormal frame around a direction, the
// axis-aligned bounds of a rotated box, the push from a point to a box, random directions and
// vectors inside a cone, and the constant vectors this file's static initialiser writes.
#include <cmath>
#include "game/math/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/models/math_module.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"

namespace {
using V3 = Vec3;
V3 rd_v3(u32 a) { return vec3_at(a); }
void wr_v3(u32 a, V3 v) { vec3_put(a, v); }
float abs_f(float v) { return std::fabs(v); }
V3 cross(V3 a, V3 b) { return cross3(a, b); }

// Scales v to unit length by one reciprocal square root of |q|; a zero vector stays as it is,
// while a NaN length goes through (it compares unequal to zero).
V3 normalised(V3 v) {
    const float q = v.x * v.x + v.y * v.y + v.z * v.z;
    if (q == 0.0f) return v;
    const float r = 1.0f / std::sqrt(abs_f(q));
    return V3{v.x * r, v.y * r, v.z * r};
}

// One generator value (0 .. 2^31 - 1) as a float.
float rng_value() { return i32_to_f32((i32)game_rng_draw(entry::rng_main)); }
}  // namespace

// a0 = output 3x3 matrix (rows), a1 = direction: columns u, w, n with n along the direction.
GUEST_FUNCTION(basis_from_direction, 0x089362CC) {
    const u32 out = ctx.a0();
    const V3 n = normalised(rd_v3(ctx.a1()));
    V3 u = (n.z == 0.0f && n.x == 0.0f) ? V3{-n.y, n.x, 0.0f} : V3{n.z, 0.0f, -n.x};
    u = normalised(u);
    const V3 w = cross(V3{-u.x, -u.y, -u.z}, n);
    const float rows[9] = {u.x, w.x, n.x, u.y, w.y, n.y, u.z, w.z, n.z};
    for (u32 i = 0; i < 9; ++i) wrf(out + 4 * i, rows[i]);
}

// a0 = output box, a1 = input box (may be the same), a2 = 3x3 matrix, a3 = keep-centre flag.
GUEST_FUNCTION(aabb_transform, 0x08935B44) {
    const u32 out = ctx.a0(), in = ctx.a1(), mat = ctx.a2();
    const bool keep_centre = (u8)ctx.a3() != 0;
    const float h = entry::math_half.get();
    float b[6], m[9];
    for (u32 i = 0; i < 6; ++i) b[i] = rdf(in + 4 * i);
    for (u32 i = 0; i < 9; ++i) m[i] = rdf(mat + 4 * i);
    const V3 e{b[1] - b[0], b[3] - b[2], b[5] - b[4]};
    const V3 c{h * (b[1] + b[0]), h * (b[3] + b[2]), h * (b[5] + b[4])};
    const float hx = h * ((abs_f(m[1] * e.y) + abs_f(m[0] * e.x)) + abs_f(m[2] * e.z));
    const float hy = h * (abs_f(m[5] * e.z) + (abs_f(m[4] * e.y) + abs_f(m[3] * e.x)));
    const float hz = h * ((abs_f(m[7] * e.y) + abs_f(m[6] * e.x)) + abs_f(m[8] * e.z));
    const V3 centre = keep_centre ? c
                                  : V3{m[0] * c.x + m[1] * c.y + m[2] * c.z, m[3] * c.x + m[4] * c.y + m[5] * c.z,
                                       m[6] * c.x + m[7] * c.y + m[8] * c.z};
    const float r[6] = {centre.x - hx, centre.x + hx, centre.y - hy, centre.y + hy, centre.z - hz, centre.z + hz};
    for (u32 i = 0; i < 6; ++i) wrf(out + 4 * i, r[i]);
}

// a0 = box, a1 = point, a2 = output: how far the point must move per axis to reach the box (0 inside).
GUEST_FUNCTION(box_point_offset, 0x08935A90) {
    const u32 box = ctx.a0(), point = ctx.a1(), out = ctx.a2();
    wr_v3(out, V3{0.0f, 0.0f, 0.0f});
    for (u32 axis = 0; axis < 3; ++axis) {
        const float lo = rdf(box + 8 * axis), hi = rdf(box + 8 * axis + 4), p = rdf(point + 4 * axis);
        if (lo > p)
            wrf(out + 4 * axis, lo - p);
        else if (p > hi)
            wrf(out + 4 * axis, hi - p);
    }
}

namespace {
// A direction drawn inside the cone around `axis` between the angles `smallest` and `largest`;
// the normalised axis itself when smallest > largest (then without touching the generator).
V3 cone_direction(V3 axis, float largest, float smallest) {
    const V3 n = normalised(axis);
    if (smallest > largest) return n;

    const float ax = abs_f(n.x), ay = abs_f(n.y), az = abs_f(n.z);
    V3 p;
    if (ax <= ay)
        p = ax <= az ? V3{0.0f, n.z, -n.y} : V3{n.y, -n.x, 0.0f};
    else
        p = ay > az ? V3{n.y, -n.x, 0.0f} : V3{-n.z, 0.0f, n.x};
    p = normalised(p);
    const V3 q = cross(n, p);

    const float s = entry::cone_rng_scale.get(), lo = entry::cone_low.get(), hi = entry::cone_high.get();
    const float eps = entry::cone_disc_min.get();
    float x1 = 0.0f, x2 = 0.0f, d2 = 0.0f;
    bool found = false;
    for (u32 tries = 0; tries < math_module::DISC_SAMPLE_LIMIT; ++tries) {
        const float r1 = rng_value(), r2 = rng_value();
        x1 = lo + 2.0f * (r1 * s);
        x2 = lo + 2.0f * (r2 * s);
        d2 = x1 * x1 + x2 * x2;
        if (d2 <= hi && d2 >= eps) {
            found = true;
            break;
        }
    }
    if (!found) {
        // Only a generator that no longer moves (both words zero) gets here: keep the axis.
        log_printf("random_unit_vector_in_cone: no disc sample after %u tries, using the axis",
                   math_module::DISC_SAMPLE_LIMIT);
        return n;
    }
    const float k = hi / std::sqrt(abs_f(d2));
    const float c1 = x1 * k, c2 = x2 * k;

    const float t = rng_value() * s;
    const float cos_a = vq::cos_q(largest * vq::TURNS_PER_RADIAN), cos_b = vq::cos_q(smallest * vq::TURNS_PER_RADIAN);
    float c = cos_a + t * (cos_b - cos_a);
    if (c < lo) c = lo;
    if (c > hi) c = hi;
    const float sin_t = std::sqrt(abs_f(hi - c * c));
    return V3{(q.x * c2 + p.x * c1) * sin_t + n.x * c, (p.y * c1 + q.y * c2) * sin_t + n.y * c,
              (q.z * c2 + p.z * c1) * sin_t + n.z * c};
}
}  // namespace

// a0 = output, a1 = axis, f12 = largest angle, f13 = smallest angle (radians); v0 = a0.
GUEST_FUNCTION(random_unit_vector_in_cone, 0x08935DE0) {
    const u32 out = ctx.a0();
    wr_v3(out, cone_direction(rd_v3(ctx.a1()), ctx.getf(12), ctx.getf(13)));
    ctx.v0() = out;
}

// As above, scaled by a length drawn between f15 (smallest) and f14 (largest) before the
// direction's own draws.
GUEST_FUNCTION(random_vector_in_cone, 0x08936224) {
    const u32 out = ctx.a0();
    const V3 axis = rd_v3(ctx.a1());
    const float largest = ctx.getf(12), smallest = ctx.getf(13), len_hi = ctx.getf(14), len_lo = ctx.getf(15);
    const float len = rng_value() * entry::cone_length_scale.get() * (len_hi - len_lo) + len_lo;
    const V3 d = cone_direction(axis, largest, smallest);
    wr_v3(out, V3{d.x * len, d.y * len, d.z * len});
    ctx.v0() = out;
}

// Writes the constant vectors only when called as a constructor (1, 0xFFFF); otherwise a no-op.
GUEST_FUNCTION(math_constants_init, 0x089365E8) {
    if (ctx.a0() != 1u || ctx.a1() != GUEST_STATICS_PRIORITY) return;
    const float one = entry::math_one.get();
    wrf(entry::vec2_zero, 0.0f);
    wrf(entry::vec2_zero + 4, 0.0f);
    wr_v3(entry::vec3_zero, V3{0.0f, 0.0f, 0.0f});  // the zero vector
    for (u32 i = 0; i < 9; ++i) wrf(entry::mat3_identity + 4 * i, i % 4 == 0 ? one : 0.0f);
    wr_v3(entry::quat_identity, V3{0.0f, 0.0f, 0.0f});  // the identity rotation (x, y, z, w)
    wrf(entry::quat_identity + 12, one);
}

GUEST_FUNCTION(math_statics, 0x08936678) { guest_static_wrapper(ctx, &math_constants_init, 1u); }
