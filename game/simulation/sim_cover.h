// The sphere cover: a body's or a cast box's shape stood in for by one sphere, or by a row of
// equal spheres along a capsule's long axis, as the world sweeps take it. Callers keep the
// record on their stack with room for four centres.
#pragma once
#include "game/toolkit/record.h"

namespace simcover {
constexpr Field<u32, 0> count;
constexpr Field<float, 4> radius;
constexpr u32 centres = 16;  // one vec4 per sphere
constexpr u32 MAX = 4;       // centres that fit the record
constexpr u32 size = centres + 16 * MAX;
static_assert(fields_fit(size, count, radius));

// Largest and smallest of three, compared in the game's order (a NaN loses to what follows it).
inline float largest(float a, float b, float c) {
    float m = a;
    if (!(m >= b)) m = b;
    if (!(m >= c)) m = c;
    return m;
}
inline float smallest(float a, float b, float c) {
    float m = a;
    if (!(b >= m)) m = b;
    if (!(c >= m)) m = c;
    return m;
}
}  // namespace simcover
