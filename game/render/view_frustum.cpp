// A view's orientation, held as a 3 x 3 matrix and as pitch, yaw and roll, and the five bounding
// planes of what the camera sees, derived from its axes, where it stands and its half-angles.
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/math/geometry.h"
#include "game/render/render_context.h"

namespace {
struct V3 {
    float x, y, z;
};
V3 add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 scale(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 negate(V3 a) { return {-a.x, -a.y, -a.z}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

V3 column(u32 r, u32 c) { return {rdf(r + rctx::rot(0, c)), rdf(r + rctx::rot(1, c)), rdf(r + rctx::rot(2, c))}; }

// The forward axis f turned by phi about the axis a (through the half-angle quaternion).
V3 turn(V3 f, V3 a, float phi) {
    const float h = phi * vq::INV_PI;
    const V3 u = scale(a, vq::sin_q(h));
    const float w = vq::cos_q(h);
    return add(add(scale(u, 2.0f * dot(u, f)), scale(cross(u, f), 2.0f * w)), scale(f, w * w - dot(u, u)));
}

void store_plane(u32 r, u32 k, V3 n) {
    wrf(r + rctx::normal(k, 0), n.x);
    wrf(r + rctx::normal(k, 1), n.y);
    wrf(r + rctx::normal(k, 2), n.z);
}
}  // namespace

// a0 record: the five planes' normals, their absolute values and their distances.
GUEST_FUNCTION(render_ctx_build_frustum, 0x0882F20C) {
    const u32 r = ctx.a0();
    const V3 right = column(r, 0), up = column(r, 1), fwd = column(r, 2);
    const float ah = get(r, rctx::half_angle_h), av = get(r, rctx::half_angle_v);
    store_plane(r, 0, negate(fwd));
    store_plane(r, 1, cross(turn(fwd, up, -ah), up));
    store_plane(r, 2, cross(turn(fwd, up, ah), negate(up)));
    store_plane(r, 3, cross(turn(fwd, right, -av), right));
    store_plane(r, 4, cross(turn(fwd, right, av), negate(right)));
    const V3 p = {get(r, rctx::pos_x), get(r, rctx::pos_y), get(r, rctx::pos_z)};
    for (u32 k = 0; k < rctx::PLANES; ++k) {
        const V3 n = {rdf(r + rctx::normal(k, 0)), rdf(r + rctx::normal(k, 1)), rdf(r + rctx::normal(k, 2))};
        wrf(r + rctx::dist(k), dot(p, n));
        wrf(r + rctx::abs_normal(k, 0), float_abs(n.x));
        wrf(r + rctx::abs_normal(k, 1), float_abs(n.y));
        wrf(r + rctx::abs_normal(k, 2), float_abs(n.z));
    }
}

// a0 nine floats by rows: the current view's rotation; pitch, yaw and roll follow from it.
GUEST_FUNCTION(render_ctx_set_view_params, 0x0882F930) {
    const u32 r = render_ctx_current(), m = ctx.a0();
    for (u32 i = 0; i < 9; ++i) wrf(r + rctx::ROTATION + 4 * i, rdf(m + 4 * i));
    entry::view_dirty.set(1);
    auto e = [r](u32 row, u32 col) { return rdf(r + rctx::rot(row, col)); };
    const float m12 = e(1, 2);
    float pitch, yaw, roll;
    if (-m12 < 1.0f && m12 < 1.0f) {
        pitch = vq::asin_q(-m12) * vq::QUARTER_TURN;
        yaw = qatan2(e(0, 2), e(2, 2));
        roll = qatan2(e(1, 0), e(1, 1));
    } else if (!(-m12 < 1.0f)) {  // looking straight along -y (or a NaN)
        pitch = vq::QUARTER_TURN;
        yaw = 0.0f;
        roll = qatan2(e(0, 1), e(2, 1));
    } else {
        pitch = -vq::QUARTER_TURN;
        yaw = 0.0f;
        roll = qatan2(e(2, 0), e(0, 0));
    }
    set(r, rctx::pitch, pitch);
    set(r, rctx::yaw, yaw);
    set(r, rctx::roll, roll);
    gcall<entry::render_ctx_build_frustum>(ctx, r);
}

// a0 pitch, yaw and roll in radians: the current view's rotation Ry(yaw) Rx(pitch) Rz(roll).
GUEST_FUNCTION(render_ctx_set_euler, 0x0882FCF4) {
    const u32 r = render_ctx_current(), e = ctx.a0();
    const Vec3 angles = vec3_at(e);
    const float a = angles.x, b = angles.y, c = angles.z;
    set(r, rctx::pitch, a);
    set(r, rctx::yaw, b);
    set(r, rctx::roll, c);
    entry::view_dirty.set(1);
    const float qa = a * vq::TURNS_PER_RADIAN, qb = b * vq::TURNS_PER_RADIAN, qc = c * vq::TURNS_PER_RADIAN;
    const float sa = vq::sin_q(qa), ca = vq::cos_q(qa), sb = vq::sin_q(qb), cb = vq::cos_q(qb);
    const float sc = vq::sin_q(qc), cc = vq::cos_q(qc);
    const float m[9] = {sc * sa * sb + cc * cb, sa * sb * cc - cb * sc, sb * ca,
                        ca * sc,                ca * cc,                -sa,
                        sa * cb * sc - sb * cc, sb * sc + sa * cb * cc, ca * cb};
    for (u32 i = 0; i < 9; ++i) wrf(r + rctx::ROTATION + 4 * i, m[i]);
    gcall<entry::render_ctx_build_frustum>(ctx, r);
}
