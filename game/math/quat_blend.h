// Blending two rotations kept as quaternions: along the arc between them when they are far enough
// apart, by straight weights when they nearly agree, and always the shorter way round.
#pragma once
#include <cmath>
#include "game/math/transform.h"

inline float quat_dot4(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// From a toward b by u. A dot of 0 or less flips b's weight. At or above `limit` (absolute dot)
// the weights are the straight 1 - u and u; below it they follow the arc. The result is scaled
// back to unit length unless it came out 0.
inline Quat quat_slerp_short(Quat a, Quat b, float u, float limit) {
    const float c = quat_dot4(a, b);
    const bool negate = c <= 0.0f;
    const float ac = std::fabs(c);
    float w0 = 1.0f - u, w1 = u;
    if (ac < limit) {
        const float theta = std::acos(ac), s = std::sin(theta);
        w0 = std::sin((1.0f - u) * theta) / s;
        w1 = std::sin(u * theta) / s;
    }
    if (negate) w1 = -w1;
    Quat q{w0 * a.x + w1 * b.x, w0 * a.y + w1 * b.y, w0 * a.z + w1 * b.z, w0 * a.w + w1 * b.w};
    const float len = std::sqrt(quat_dot4(q, q));
    if (len != 0.0f) q = Quat{q.x / len, q.y / len, q.z / len, q.w / len};
    return q;
}
