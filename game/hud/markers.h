// Shared pieces of the display's marker sources (game/hud/heading.cpp, point_sources.cpp,
// marker_sources.cpp, side_marker_collector.cpp): the angle between two vectors, the projection
// of a world point that keeps points behind the camera, and where a unit's marker sits.
#pragma once
#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"

// The angle between a and b in radians; 0 when either is the zero vector.
float vec3_angle(Vec3 a, Vec3 b);
// Replaces the world point at `p` by its screen x, y and depth on the current view. A point at or
// behind the camera plane is mirrored through that plane first and its depth negated, so the
// depth tells in front (> 0) from behind.
void marker_project(CpuContext& ctx, u32 p);
// The point at `out` where `unit`'s marker sits, `toward` the address of the direction the box
// snap uses.
void marker_anchor(CpuContext& ctx, u32 out, u32 unit, u32 toward);

// The {capacity, count, data} vector the marker sources keep their entries in.
namespace mvec {
constexpr Field<u32, 0> capacity;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> data;
constexpr u32 size = 12;
}  // namespace mvec
// Makes room for n entries of `entry_size` bytes when the vector holds fewer: a fresh block
// (the old entries are not kept). The vector is unchanged when the block cannot be had.
void marker_vector_reserve(CpuContext& ctx, u32 vec, u32 n, u32 entry_size);
