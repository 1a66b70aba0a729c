// OrientedCurve: a Vec3Curve whose inner points also carry a unit quaternion. Evaluated at a
// distance along the path, it gives the position from the shared spline and the orientation by
// spherical blending of the two quaternions around the segment. The same source file holds a
// one-line sorting entry.
#include <cmath>
#include "game/engine/curves.h"
#include "game/engine/streams.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"

namespace {
namespace ocurve {
constexpr Field<u32, 24> orientations;  // n − 2 quaternions (x, y, z, w)
constexpr u32 size = 28;
static_assert(fields_fit(size, orientations));
}  // namespace ocurve

// The vector unit's quarter-turn forms of sine and arcsine.
constexpr float QUARTER_TURN = 1.5707964f;
float sin_q(float x) { return float_sin(x * QUARTER_TURN); }
float asin_q(float x) { return float_asin(x) / QUARTER_TURN; }

void release_orientations(CpuContext& ctx, u32 c) {
    if (const u32 o = get(c, ocurve::orientations)) gcall<entry::cxx_operator_delete_array>(ctx, o);
    set(c, ocurve::orientations, 0u);
}

void construct(u32 c) {
    set(c, vcurve::vtable, entry::oriented_curve_vtable);
    for (u32 off = 4; off < ocurve::size; off += 4) wr32(c + off, 0);
}

void destroy(CpuContext& ctx, u32 c) {
    set(c, vcurve::vtable, entry::oriented_curve_vtable);
    release_orientations(ctx, c);
    vec3_curve_teardown(ctx, c);
}

struct Q4 {
    float v[4];
};
Q4 q4_at(u32 a) { return Q4{{get(a, vec4::x), get(a, vec4::y), get(a, vec4::z), get(a, vec4::w)}}; }
}  // namespace

// a0 object: the class table and every field cleared.
GUEST_FUNCTION(oriented_curve_init, 0x08851628) { construct(ctx.a0()); }
GUEST_FUNCTION(oriented_curve_init_b, 0x08851650) { construct(ctx.a0()); }

// a0 object.
GUEST_REGION(oriented_curve_destroy, 0x08851678, 0x088516E4) {
    switch (GUEST_LABEL(oriented_curve_destroy)) {
    case oriented_curve_destroy_label::at_08851678:
        destroy(ctx, ctx.a0());
        break;
    // A second way in whose starting step and registers are not known (whether the object is still
    // in a0, and how much of the teardown is left), so entering it is fatal.
    case oriented_curve_destroy_label::at_088516E4:
        region_label_fatal(ctx, entry::oriented_curve_destroy, entry);
    }
}
GUEST_FUNCTION(oriented_curve_delete, 0x08851750) {
    const u32 c = ctx.a0();
    destroy(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// a0 pointer slot, a1 count: count × 16 bytes from operator new[] (0 for none); v0 = 1. A
// count whose size does not fit 32 bits stores 0, as a failed allocation would.
GUEST_FUNCTION(array_alloc_vec4, 0x08BA5A8C) {
    const u32 slot = ctx.a0(), n = ctx.a1();
    const u64 bytes = (u64)n * 16;
    wr32(slot, n != 0 && bytes <= 0xFFFFFFFFu ? gcall<entry::cxx_operator_new_array>(ctx, (u32)bytes) : 0u);
    ctx.v0() = 1;
}

// a0 object, a1 stream: a leading word, the Vec3Curve form, then one quaternion per inner point.
GUEST_FUNCTION(oriented_curve_read, 0x088517C4) {
    const u32 c = ctx.a0(), s = ctx.a1();
    stream_word(ctx, s);  // the leading word, not looked at
    const u32 old = get(c, vcurve::count);
    if (!vec3_curve_read_body(ctx, c, s)) {
        release_orientations(ctx, c);
        return;
    }
    const u32 n = get(c, vcurve::count), m = n - 2;
    if (n != old) release_orientations(ctx, c);
    if (get(c, ocurve::orientations) == 0) gcall<entry::array_alloc_vec4>(ctx, ocurve::orientations.at(c), m);
    const u32 o = get(c, ocurve::orientations);
    for (u32 i = 0; i < m; ++i) gcall<entry::stream_read_vec4>(ctx, s, o + 16 * i);
}

// a0 object, a1 stream.
GUEST_FUNCTION(oriented_curve_write, 0x088519D4) {
    const u32 c = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    if (!vec3_curve_write_body(ctx, c, s)) return;
    const u32 m = get(c, vcurve::count) - 2, o = get(c, ocurve::orientations);
    for (u32 i = 0; i < m; ++i) gcall<entry::stream_write_vec4_f32>(ctx, s, o + 16 * i);
}

// a0 object, a1 position out (3 floats), a2 orientation out (4 floats), f12 distance along the
// path (clamped to the first and last inner point). A curve without a whole segment (fewer
// than four points, or arrays missing) gives the origin and the identity rotation. f0 = the
// clamped distance (0 for a curve without a segment).
GUEST_FUNCTION(oriented_curve_eval, 0x08851B80) {
    const u32 c = ctx.a0(), pos = ctx.a1(), ori = ctx.a2();
    const float t = ctx.getf(12);
    const u32 quats = get(c, ocurve::orientations);
    if (!vec3_curve_evaluable(c) || quats == 0) {
        for (u32 i = 0; i < 3; ++i) wrf(pos + 4 * i, 0.0f);
        for (u32 i = 0; i < 3; ++i) wrf(ori + 4 * i, 0.0f);
        set(ori, vec4::w, 1.0f);
        ctx.setf(0, 0.0f);
        return;
    }
    const CurveSpot at = vec3_curve_spot(c, t);
    vec3_curve_point_at(ctx, c, at, pos);
    const u32 b = at.segment;
    const float s = at.share, tc = at.distance;
    const Q4 q0 = q4_at(quats + 16 * b), q1 = q4_at(quats + 16 * (b + 1));
    float cdot = 0.0f;
    for (u32 i = 0; i < 4; ++i) cdot += q0.v[i] * q1.v[i];
    const bool flip = cdot <= 0.0f;
    const float a = flip ? -cdot : cdot;
    float w0 = 1.0f - s, w1 = s;
    if (a < entry::ocurve_slerp_limit.get()) {
        const float omega = 1.0f - asin_q(a);  // the arc between them, in quarter turns
        const float inv = 1.0f / sin_q(omega);
        w0 = sin_q((1.0f - s) * omega) * inv;
        w1 = sin_q(s * omega) * inv;
    }
    if (flip) w1 = -w1;
    float r[4], rr = 0.0f;
    for (u32 i = 0; i < 4; ++i) {
        r[i] = w0 * q0.v[i] + w1 * q1.v[i];
        rr += r[i] * r[i];
    }
    const float k = rr != 0.0f ? 1.0f / std::sqrt(rr) : 1.0f;
    for (u32 i = 0; i < 4; ++i) wrf(ori + 4 * i, r[i] * k);
    ctx.setf(0, tc);
}

// Hands its four arguments (array, length, stride, comparator) unchanged to the C library's sort.
GUEST_FUNCTION(sort_array, 0x0885160C) { gcall<entry::libc_qsort>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }
