// Rotations given as (pitch, yaw, roll) angles in radians: the nine-float matrix by rows that
// the game builds from them (a yaw about the vertical axis, then a pitch, then a roll, applied to
// column vectors) and the angles read back from such a matrix. Both work on the vector unit's
// quarter-turn trigonometry, so every caller (soldier look, vehicle pose, camera) gets the same
// bits, on the one two-argument arctangent of angles.h.
#pragma once
#include "game/math/transform.h"
#include "game/math/angles.h"

// Ry(yaw) . Rx(pitch) . Rz(roll), rows in order.
Mat3 matrix_from_euler(float pitch, float yaw, float roll);

// The same rotation as a quaternion qy(yaw) . qx(pitch) . qz(roll), from the half angles.
Quat quat_from_euler(float pitch, float yaw, float roll);

// (pitch, yaw, roll) of a rotation, in x, y and z. Where element (1, 2) reaches 1 or -1 (the
// view straight down or up, or a NaN there) the yaw is 0 and the roll comes from the other
// column pair.
Vec3 euler_from_matrix(const Mat3& m);

// a brought into [lo, hi) by whole spans of hi - lo (the remainder, then at most one span more or
// less). An empty span (hi = lo) leaves a as it is.
float angle_wrap(float a, float lo, float hi);
