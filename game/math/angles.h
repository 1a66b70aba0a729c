// The vector unit's quarter-turn trigonometry and the one two-argument arctangent that the
// view, pose and look code all share (rotation.h builds its matrices on it).
#pragma once
#include "runtime/core/float_math.h"

// The vector unit's trigonometry works in quarter turns (one quarter turn = pi/2 radians); code
// scales its angles into quarter turns first, and arcsine results back to radians.
namespace vq {
constexpr float QUARTER_TURN = 1.57079637f;      // the vector unit's pi/2
constexpr float TURNS_PER_RADIAN = 0.636619747f;  // the vector unit's 2/pi
constexpr float INV_PI = 0.318309873f;            // the vector unit's 1/pi
inline float sin_q(float quarters) { return float_sin(quarters * QUARTER_TURN); }
inline float cos_q(float quarters) { return float_cos(quarters * QUARTER_TURN); }
inline float asin_q(float x) { return float_asin(x) / QUARTER_TURN; }  // result in quarter turns
}  // namespace vq

// atan2(y, x) in radians worked out in quarter turns; (0, 0) gives 0. For x < 0 the result may
// lie a full turn off the principal value, pointing the same way.
float qatan2(float y, float x);
