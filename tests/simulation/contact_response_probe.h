// Test support: what the real contact response and contact notice did to the two bodies of a
// link, read back from the bodies themselves. Armed, the bodies answer a contact so that its
// effect tells what the response was handed:
//   - no bounce and no inertia (an impulse moves a body but never turns it), no rest snap and no
//     spin damping;
//   - a small friction on both, so that the friction limit binds: it grows with the normal
//     impulse summed over the contact points, so the tangential speed lost counts the points;
//   - A closing on B with a known velocity `closing` (A's velocity less B's).
// After the response the relative velocity has lost its part along the normal and a little of
// the rest (along the same line), so the normal is the direction of the part lost.
// The notice shows in the touched marks it gives both bodies and in the supported marks, given
// when the normal's y passes +-SUPPORT.
#pragma once
#include <cmath>
#include "game/simulation/sim_records.h"
#include "tests/simulation/sim_narrow_fixture.h"

namespace contact_probe {
using sim_narrow_fixture::D3;
constexpr float MU = 1.0f / 64.0f;  // friction of both bodies
constexpr float SUPPORT = 0.5f;

// The response's and the notice's constants, as the probe needs them.
inline void constants() {
    entry::simlink_pair_one.set(1.0f);
    entry::simlink_pair_rest.set(0.0f);
    entry::simlink_pair_spin_damp.set(0.0f);
    entry::simlink_single_one.set(1.0f);
    entry::simlink_single_rest.set(0.0f);
    entry::simlink_single_spin_damp.set(0.0f);
    entry::simlink_support_up.set(SUPPORT);
    entry::simlink_support_down.set(-SUPPORT);
}

inline void put3(u32 a, D3 v) {
    wrf(a, (float)v.x), wrf(a + 4, (float)v.y), wrf(a + 8, (float)v.z);
}
inline D3 get3(u32 a) { return D3{rdf(a), rdf(a + 4), rdf(a + 8)}; }

// Readies one body: velocity `v`, no spin, no inertia, no bounce, friction MU, and none of the
// marks the notice gives.
inline void arm(u32 body, D3 v) {
    using namespace simbody;
    put3(body + step_velocity, v);
    put3(body + angular_velocity, D3{0, 0, 0});
    for (u32 o = 0; o < 48; o += 4) wr32(body + world_inv_inertia + o, 0);
    set(body, restitution, 0.0f);
    set(body, friction, MU);
    set(body, flags, get(body, flags) & ~(bit(TOUCHED) | bit(TOUCHED_BODY) | bit(SUPPORTED) | bit(STAY_AWAKE)));
}
// Readies both bodies of a link: A moves at `closing`, B is still.
inline void arm_pair(u32 a, u32 b, D3 closing) {
    constants();
    arm(a, closing);
    arm(b, D3{0, 0, 0});
}

struct Seen {
    bool resolved = false;  // the relative velocity changed
    D3 normal{};            // unit, from B toward A (when resolved)
    double points = 0;      // contact points the response was given (when resolved)
    bool notified = false;  // both bodies carry the touched marks
    bool a_supported = false, b_supported = false;
};

// What the response and the notice left on bodies a and b, armed with `closing`.
inline Seen seen(u32 a, u32 b, D3 closing) {
    using namespace simbody;
    using sim_narrow_fixture::dot;
    Seen s;
    const D3 after = get3(a + step_velocity) - get3(b + step_velocity);
    const D3 lost = closing - after;
    s.resolved = dot(lost, lost) > 1e-12;
    if (s.resolved) {
        // What is left runs along the tangential part of `closing`; the rest of it is the normal
        // part, closing on B, so the normal points against it.
        const double left = std::sqrt(dot(after, after));
        const D3 t = left > 0 ? after * (1.0 / left) : D3{0, 0, 0};
        const double along = dot(closing, t);
        const D3 normal_part = closing - t * along;
        const double un = std::sqrt(dot(normal_part, normal_part));
        s.normal = normal_part * (-1.0 / un);
        s.points = (along - left) / (MU * un);
    }
    const u32 touched = bit(TOUCHED) | bit(TOUCHED_BODY);
    s.notified = (get(a, flags) & touched) == touched && (get(b, flags) & touched) == touched;
    s.a_supported = has(a, SUPPORTED);
    s.b_supported = has(b, SUPPORTED);
    return s;
}
}  // namespace contact_probe
