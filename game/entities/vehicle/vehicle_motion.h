// Rotation and angle helpers of the vehicle code: rotations are nine floats by rows, angles are
// (pitch, yaw, roll) in radians worked out on the vector unit's quarter-turn functions.
#pragma once
#include "game/math/geometry.h"
#include "game/math/rotation.h"
#include "game/math/transform.h"
#include "game/toolkit/toolkit.h"

inline float mat_el(const Mat3& m, u32 r, u32 c) { return m.m[3 * r + c]; }

// The rotation built from (pitch, yaw, roll), the angles read back from one and the wrap of an
// angle into a range are the shared ones of rotation.h.
