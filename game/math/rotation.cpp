// The angle and rotation helpers of rotation.h.
#include "game/math/rotation.h"

namespace {
float sgn(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }
float el(const Mat3& m, u32 r, u32 c) { return m.m[3 * r + c]; }
}  // namespace

float qatan2(float y, float x) {
    float r;
    if (y == 0.0f || x == 0.0f) {
        r = x < 0.0f ? 2.0f : sgn(y);
    } else {
        const float ay = float_abs(y), ax = float_abs(x);
        const float lo = ay < ax ? ay : ax, hi = ay < ax ? ax : ay;
        const float t = lo * sgn(y) * (1.0f / (hi * sgn(x)));
        const float a = vq::asin_q(t / std::sqrt(t * t + 1.0f));
        r = ax < ay ? sgn(y) * sgn(x) - a : a;
        if (x < 0.0f) r -= 2.0f * sgn(y);
    }
    return r * vq::QUARTER_TURN;
}

Mat3 matrix_from_euler(float pitch, float yaw, float roll) {
    const float qx = pitch * vq::TURNS_PER_RADIAN, qy = yaw * vq::TURNS_PER_RADIAN, qz = roll * vq::TURNS_PER_RADIAN;
    const float cx = vq::cos_q(qx), sx = vq::sin_q(qx), cy = vq::cos_q(qy), sy = vq::sin_q(qy);
    const float cz = vq::cos_q(qz), sz = vq::sin_q(qz);
    // The vector unit pairs sx.sy and sx.cy first and scales the pair by the roll's terms; the
    // products keep that grouping so the bits match.
    const float sxsy = sx * sy, sxcy = sx * cy;
    return Mat3{{sxsy * sz + cy * cz, sxsy * cz - cy * sz, sy * cx,  //
                 cx * sz, cx * cz, -sx,                             //
                 sxcy * sz - sy * cz, sy * sz + sxcy * cz, cx * cy}};
}

Quat quat_from_euler(float pitch, float yaw, float roll) {
    // Half angles in quarter turns: a radian times 1/pi.
    const float hx = pitch * vq::INV_PI, hy = yaw * vq::INV_PI, hz = roll * vq::INV_PI;
    const float cx = vq::cos_q(hx), sx = vq::sin_q(hx), cy = vq::cos_q(hy), sy = vq::sin_q(hy);
    const float cz = vq::cos_q(hz), sz = vq::sin_q(hz);
    return Quat{sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz, cx * cy * sz - sx * sy * cz,
                cx * cy * cz + sx * sy * sz};
}

Vec3 euler_from_matrix(const Mat3& m) {
    const float m12 = el(m, 1, 2);
    if (!(-m12 < 1.0f)) return Vec3{vq::QUARTER_TURN, 0.0f, qatan2(el(m, 0, 1), el(m, 2, 1))};
    if (!(m12 < 1.0f)) return Vec3{-vq::QUARTER_TURN, 0.0f, qatan2(el(m, 2, 0), el(m, 0, 0))};
    return Vec3{vq::asin_q(-m12) * vq::QUARTER_TURN, qatan2(el(m, 0, 2), el(m, 2, 2)), qatan2(el(m, 1, 0), el(m, 1, 1))};
}

float angle_wrap(float a, float lo, float hi) {
    const float w = hi - lo;
    if (w == 0.0f) return a;  // an empty range would make the remainder NaN
    float r = std::fmod(a, w);
    if (lo > r) r = r + w;
    else if (r >= hi) r = r - w;
    return r;
}
