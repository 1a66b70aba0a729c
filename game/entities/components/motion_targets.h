// The blend of two unit rotations the base's rotation target uses.
#pragma once
#include "game/math/transform.h"

// Blends a toward b by t (0 = a, 1 = b) along the shorter way, by angle unless the two lie close.
Quat component_blend(Quat a, Quat b, float t);
