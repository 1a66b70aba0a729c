// The ambience zone record, shared by the zone code and its tests.
#pragma once
#include "game/toolkit/toolkit.h"

// One ambience zone (140 bytes), as the zone code reads it.
namespace szone {
constexpr Field<u32, 12> track_key;
constexpr Field<float, 16> level;
constexpr Field<u32, 20> shape;
constexpr u32 inner_box = 24;  // low and high bound per axis, x first
constexpr u32 outer_box = 48;
constexpr Field<float, 72> quat_x;
constexpr Field<float, 76> quat_y;
constexpr Field<float, 80> quat_z;
constexpr Field<float, 84> quat_w;
constexpr Field<float, 88> inner_radius;
constexpr Field<float, 92> outer_radius;
constexpr u32 centre = 96;
constexpr Field<float, 108> inner_height;
constexpr Field<float, 112> outer_height;
constexpr Field<u32, 120> flags;
constexpr Field<u32, 128> region;
constexpr Field<u32, 132> id;
constexpr u32 size = 140;
static_assert(fields_fit(size, track_key, level, shape, quat_x, quat_y, quat_z, quat_w, inner_radius, outer_radius,
                         inner_height, outer_height, flags, region, id));
constexpr u32 SPHERE = 1, CYLINDER = 2;
constexpr u32 F_REGION = 0x4, F_REGION_INVERTED = 0x8;
constexpr i32 LIMIT = 0x10000;  // more zones than a level file can describe
}  // namespace szone
