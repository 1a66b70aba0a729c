// Rotation and angle helpers of the vehicle code: rotations are nine floats by rows, angles are
// (pitch, yaw, roll) in radians worked out on the vector unit's quarter-turn functions.
#pragma once
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/toolkit/toolkit.h"

inline float mat_el(const Mat3& m, u32 r, u32 c) { return m.m[3 * r + c]; }

// Ry(yaw) · Rx(pitch) · Rz(roll), the convention the angle extraction below undoes.
Mat3 rotation_from_euler(float pitch, float yaw, float roll);
// Pitch, yaw and roll of a rotation. Where the pitch reaches a quarter turn either way (or the
// matrix holds a NaN there), yaw is 0 and roll comes from the remaining entries; for a backward
// pointing rotation the yaw may lie a full turn away from the principal value.
Vec3 euler_from_rotation(const Mat3& m);
// a reduced into [lo, hi) by whole multiples of hi − lo (the C library's remainder first).
float angle_wrap(float a, float lo, float hi);
