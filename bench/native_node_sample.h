// The model node's pose sampling written natively, shared by the vehicle benchmarks' yardsticks:
// the rotation's quaternion, the two-sample ring with its restart rules, as the guest frame
// samples a node.
#pragma once
#include <algorithm>
#include <cmath>
#include "runtime/core/types.h"

namespace native_node {
struct Quat {
    float x, y, z, w;
};
struct Sample {
    float p[3];
    Quat q;
    float t;
};
struct Node {
    Sample s[2];
    int state = -2;
    float offset = 0.0f, last_eval = 0.0f;
    const void* path = nullptr;
};

// The quaternion of the rotation rows m (three rows of three) with the guest's unit a and half h,
// every largest-diagonal case as the guest has them.
inline Quat quat_of_rows(const float* m, float a, float h) {
    static constexpr u32 NEXT[3] = {1, 2, 0};
    const auto at = [m](u32 r, u32 c) { return m[3 * r + c]; };
    const float t = at(0, 0) + at(1, 1) + at(2, 2);
    if (t > 0.0f) {
        const float s = std::sqrt(t + a), f = (a / s) * h;
        return Quat{(at(2, 1) - at(1, 2)) * f, (at(0, 2) - at(2, 0)) * f, (at(1, 0) - at(0, 1)) * f, s * h};
    }
    u32 i = 0;
    if (at(1, 1) > at(0, 0)) i = 1;
    if (at(i, i) < at(2, 2)) i = 2;
    const u32 j = NEXT[i], k = NEXT[j];
    const float s = std::sqrt(at(i, i) - (at(j, j) + at(k, k)) + a), f = (a / s) * h;
    float q[3];
    q[i] = s * h;
    q[j] = (at(i, j) + at(j, i)) * f;
    q[k] = (at(i, k) + at(k, i)) * f;
    return Quat{q[0], q[1], q[2], (at(k, j) - at(j, k)) * f};
}
inline void normalise(Sample& s) {
    const float n = s.q.x * s.q.x + s.q.y * s.q.y + s.q.z * s.q.z + s.q.w * s.q.w;
    if (n == 0.0f) return;
    const float k = 1.0f / std::sqrt(n < 0.0f ? -n : n);
    s.q = Quat{s.q.x * k, s.q.y * k, s.q.z * k, s.q.w * k};
}
inline void put(Sample& s, const float* p, Quat q, float t) {
    std::copy(p, p + 3, s.p);
    s.q = q;
    s.t = t;
}
inline void restart(Node& n, u32 newest) {
    if (newest != 0) n.s[0] = n.s[newest];
    n.state = -1;
}
// One sample at time t: the first one only placed, then the ring, restarted after a gap, when
// the node stands still, or when its path was not evaluated within the blend time.
inline void sample(Node& n, const float* p, Quat q, float t, float gap, float still, float unit, float now, float blend) {
    const float T = n.offset + t;
    int state = n.state;
    if (state == -2) {
        put(n.s[0], p, q, T);
        n.state = -1;
        normalise(n.s[0]);
        return;
    }
    if (state == -1) {
        if (!(T > n.s[0].t)) return;
        state = n.state = 0;
    }
    const u32 s = static_cast<u32>(state & 1), o = 1 - s;
    Sample &prev = n.s[s], &next = n.s[o];
    if (prev.t >= T) return;
    put(next, p, q, T);
    n.state = static_cast<int>(o);
    normalise(next);
    if (T - prev.t > gap) return restart(n, o);
    float d2 = 0.0f;
    for (u32 k = 0; k < 3; ++k) d2 += (next.p[k] - prev.p[k]) * (next.p[k] - prev.p[k]);
    if (d2 < still) {
        const float c = next.q.x * prev.q.x + next.q.y * prev.q.y + next.q.z * prev.q.z + next.q.w * prev.q.w;
        if ((c < 0.0f ? -c : c) >= unit - still) return restart(n, o);
    }
    if (n.path == nullptr) return;
    if (now - n.last_eval > blend) return restart(n, o);
}
}  // namespace native_node
