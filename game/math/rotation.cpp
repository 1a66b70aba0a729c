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
    const float qp = pitch * vq::TURNS_PER_RADIAN, qy = yaw * vq::TURNS_PER_RADIAN, qr = roll * vq::TURNS_PER_RADIAN;
    const float cp = vq::cos_q(qp), sp = vq::sin_q(qp), cy = vq::cos_q(qy), sy = vq::sin_q(qy);
    const float cr = vq::cos_q(qr), sr = vq::sin_q(qr);
    return Mat3{{cr * cy + sr * sp * sy, cr * sp * sy - sr * cy, cp * sy,  //
                 sr * cp, cr * cp, -sp,                                    //
                 sr * sp * cy - cr * sy, sr * sy + cr * sp * cy, cp * cy}};
}

Vec3 euler_from_matrix(const Mat3& m) {
    const float m12 = el(m, 1, 2);
    if (!(-m12 < 1.0f)) return Vec3{vq::QUARTER_TURN, 0.0f, qatan2(el(m, 0, 1), el(m, 2, 1))};
    if (!(m12 < 1.0f)) return Vec3{-vq::QUARTER_TURN, 0.0f, qatan2(el(m, 2, 0), el(m, 0, 0))};
    return Vec3{vq::asin_q(-m12) * vq::QUARTER_TURN, qatan2(el(m, 0, 2), el(m, 2, 2)), qatan2(el(m, 1, 0), el(m, 1, 1))};
}
