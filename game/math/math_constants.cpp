// Shared constant vectors and matrices (written once at start-up), the generator seeds, and a
// handful of float kernels from the same file: nearest point of a segment, a tolerance compare
// of two 3x3 matrices, a quaternion split into its axis and angle, and the shortest rotation
// from one direction onto another.
#include <cmath>
#include <initializer_list>
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"

namespace {
struct V3 {
    float x, y, z;
};
V3 rd_v3(u32 a) { return V3{get(a, vec3f::x), get(a, vec3f::y), get(a, vec3f::z)}; }
void wr_v3(u32 a, V3 v) {
    set(a, vec3f::x, v.x);
    set(a, vec3f::y, v.y);
    set(a, vec3f::z, v.z);
}
V3 sub(V3 a, V3 b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float abs_f(float v) { return v < 0.0f ? -v : v; }

void put_words(u32 addr, std::initializer_list<u32> ws) {
    for (u32 w : ws) {
        wr32(addr, w);
        addr += 4;
    }
}

// The parameter along AB of the point nearest to P, clamped to [0, hi]; 0 for a point segment.
float segment_param(V3 a, V3 b, V3 p, float hi) {
    const V3 d = sub(b, a);
    const float len2 = dot(d, d);
    if (!(len2 > 0.0f)) return 0.0f;
    float t = dot(sub(p, a), d) / len2;
    if (t < 0.0f) t = 0.0f;
    if (t > hi) t = hi;
    return t;
}

constexpr float QUARTER_TURN = 1.5707964f;  // pi / 2
}  // namespace

// a0 = 1 and a1 = 0xFFFF write the table; every other pair (destruction included) does nothing.
GUEST_FUNCTION(mathconst_static_init, 0x0884E4F0) {
    if (ctx.a0() != 1u || ctx.a1() != GUEST_STATICS_PRIORITY) return;
    const u32 u = f2u(entry::mathconst_unit.get());
    put_words(entry::mathconst_zero4_a, {0, 0, 0, 0});
    wr32(entry::mathconst_zero1, 0);  // the three words after it keep the image's values
    put_words(entry::mathconst_zero3_a, {0, 0, 0});
    put_words(entry::mathconst_zero4_b, {0, 0, 0, 0});
    put_words(entry::mathconst_unit_w, {0, 0, 0, u});
    put_words(entry::mathconst_unit_x, {u, 0, 0});
    put_words(entry::mathconst_unit_y, {0, u, 0});
    put_words(entry::mathconst_unit_z, {0, 0, u});
    for (u32 i = 0; i < 16; ++i) wr32(entry::mathconst_identity + 4u * i, i % 5 == 0 ? u : 0u);
    game_rng_seed_all();
}

// Both generators back to their start, the image's four word writes and nothing else.
GUEST_FUNCTION(rng_state_reset, 0x0884E0A4) { game_rng_seed_all(); }

GUEST_FUNCTION(mathconst_static_init_call, 0x0884E6D8) { guest_static_wrapper(ctx, &mathconst_static_init, 1u); }

GUEST_FUNCTION(idrecfile_static_fini_call, 0x0884D944) {
    gcall<entry::multihit_static_init>(ctx, 0u, GUEST_STATICS_PRIORITY);
}

// a0 = A, a1 = B, a2 = P, a3 = out (three floats each).
GUEST_FUNCTION(segment_closest_point, 0x0884DF7C) {
    const V3 a = rd_v3(ctx.a0()), b = rd_v3(ctx.a1()), p = rd_v3(ctx.a2());
    const float t = segment_param(a, b, p, entry::segment_clamp_hi.get());
    const V3 d = sub(b, a);
    wr_v3(ctx.a3(), V3{a.x + t * d.x, a.y + t * d.y, a.z + t * d.z});
}

// The four-float form: x, y and z as above. The w lane gets A.w + B.w, which is what the
// game's final vector add leaves there; callers are not known to read it.
GUEST_FUNCTION(segment_closest_point4, 0x0884DEB8) {
    const u32 pa = ctx.a0(), pb = ctx.a1(), out = ctx.a3();
    const V3 a = rd_v3(pa), b = rd_v3(pb), p = rd_v3(ctx.a2());
    const float t = segment_param(a, b, p, entry::segment_clamp_hi4.get());
    const V3 d = sub(b, a);
    const float w = get(pa, vec4::w) + get(pb, vec4::w);
    wr_v3(out, V3{a.x + t * d.x, a.y + t * d.y, a.z + t * d.z});
    set(out, vec4::w, w);
}

// Matrices in a0 and a1, tolerance in f12; v0 = 1 only if all nine differences are under it.
GUEST_FUNCTION(mat3_near_equal, 0x0884E0CC) {
    const u32 m = ctx.a0(), n = ctx.a1();
    const float e = ctx.getf(12);
    for (u32 i = 0; i < 9; ++i) {
        if (!(abs_f(rdf(m + 4u * i) - rdf(n + 4u * i)) < e)) {
            ctx.v0() = 0;
            return;
        }
    }
    ctx.v0() = 1;
}

// Quaternion in a0, its unit axis written to a1, the angle returned in f0.
GUEST_FUNCTION(quat_to_axis_angle, 0x0884E23C) {
    const u32 q = ctx.a0(), out = ctx.a1();
    V3 axis = rd_v3(q);
    const V3 off = sub(axis, rd_v3(entry::vec3_zero));
    if (dot(off, off) < entry::axis_angle_near_limit.get()) {
        axis.y = entry::axis_angle_fallback_y.get();
        wr_v3(out, axis);
        ctx.setf(0, 0.0f);
        return;
    }
    const float len = std::sqrt(dot(axis, axis));
    if (len != 0.0f) axis = V3{axis.x / len, axis.y / len, axis.z / len};
    wr_v3(out, axis);

    float w = get(q, vec4::w);
    if (w < -1.0f) w = -1.0f;
    if (w > 1.0f) w = 1.0f;
    // acos through the arcsine in quarter turns, as the VFPU computes it.
    const float half = (1.0f - float_asin(w) / QUARTER_TURN) * QUARTER_TURN;
    float angle = 2.0f * half;
    if (angle > entry::axis_angle_wrap_above.get()) angle -= entry::axis_angle_wrap_by.get();
    ctx.setf(0, angle);
}

// a0 = quaternion out, a1 = u, a2 = v (x, y, z read): the rotation turning u towards v.
GUEST_FUNCTION(quat_from_to, 0x0884E394) {
    const u32 out = ctx.a0();
    const V3 u = rd_v3(ctx.a1()), v = rd_v3(ctx.a2());
    const float c = dot(u, v);
    float q[4];
    if (c != entry::from_to_opposite_dot.get()) {
        q[0] = u.y * v.z - u.z * v.y;
        q[1] = u.z * v.x - u.x * v.z;
        q[2] = u.x * v.y - u.y * v.x;
        q[3] = c + entry::from_to_w_bias.get();
    } else if (abs_f(u.y) > entry::from_to_axis_pick.get()) {
        q[0] = -u.y, q[1] = 0.0f, q[2] = 0.0f, q[3] = 0.0f;
    } else {
        q[0] = u.z, q[1] = 0.0f, q[2] = -u.x, q[3] = 0.0f;
    }
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (u32 i = 0; i < 4; ++i) wrf(out + 4u * i, len != 0.0f ? q[i] / len : q[i]);
}
