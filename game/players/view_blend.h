// The arithmetic of a slot camera's glide between two entities: how far the rotation turns, the
// eased weight over the glide's time, and the rotation blend along the shorter arc.
#pragma once
#include <algorithm>
#include <cmath>
#include "game/math/transform.h"

namespace view_blend {
inline float quat_dot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Radians between the two rotations; a quaternion and its negation are the same rotation.
inline float turn_angle(const Quat& a, const Quat& b) {
    const float g = std::clamp(std::fabs(quat_dot(a, b)), -1.0f, 1.0f);
    return 2.0f * std::acos(g);
}

// The weight of the new pose from the share t of the glide still to run (1 at the start, 0 at
// the end): amplitude * sin(k1 * (one - t) - k2) + amplitude.
struct Ease {
    float k1, k2, amplitude, one;
    float weight(float t) const { return amplitude * std::sin(k1 * (one - t) - k2) + amplitude; }
};

// From `from` to `to` by weight m. Nearly equal rotations (|dot| at or above `limit`) take the
// straight weights, where the sine form would divide by almost nothing; a negative dot flips the
// second weight so the blend turns the short way. The result is made unit length again.
inline Quat slerp(const Quat& from, const Quat& to, float m, float one, float limit) {
    const float dot = quat_dot(from, to);
    const float ad = std::fabs(dot);
    float w0 = one - m, w1 = m;
    if (ad < limit) {
        const float th = std::acos(std::min(ad, 1.0f));
        const float s = std::sin(th);
        if (s != 0.0f) {
            w0 = std::sin((one - m) * th) / s;
            w1 = std::sin(m * th) / s;
        }
    }
    if (dot < 0.0f) w1 = -w1;
    Quat q{w0 * from.x + w1 * to.x, w0 * from.y + w1 * to.y, w0 * from.z + w1 * to.z, w0 * from.w + w1 * to.w};
    const float len = std::sqrt(quat_dot(q, q));
    if (len > 0.0f) q = Quat{q.x / len, q.y / len, q.z / len, q.w / len};
    return q;
}
}  // namespace view_blend
