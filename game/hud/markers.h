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
// Minus the second axis of the current view: the direction the unit sources hand the anchor.
Vec3 marker_view_down();
// Writes a projected point (x, y, depth at `point`) at `at`, moved across the screen by dx, dy.
void marker_point_put(u32 at, u32 point, float dx, float dy);
