// The timed spline path: a list of points joined by uniform Catmull-Rom cubics (or straight
// lines), each point with an arrival time, an optional rest, a rotation and flags, and the
// tables that turn time into distance and distance into a curve parameter. The cutscene track
// loader and the queries in game/gameobjects/model share this one record view.
#pragma once
#include "game/toolkit/toolkit.h"

namespace spline_path {
constexpr Field<u32, 0> vtable;
constexpr Field<i32, 4> entry_count;  // real points + 2 (the two computed end points), or 1
constexpr Field<u32, 8> points;       // entry_count vec3
constexpr Field<u32, 12> times;       // one float per real point
constexpr Field<u32, 16> pauses;      // one float per real point, or 0
constexpr Field<u32, 20> point_flags; // one word per real point
constexpr Field<u32, 24> speeds;      // one float per real point (path flag KEEP_SPEEDS)
constexpr Field<u32, 28> flags;
constexpr Field<i32, 32> segments;    // real points - 1
constexpr Field<u32, 36> lengths;     // arc length from the first real point, per real point
constexpr Field<float, 40> total_length;
constexpr Field<u32, 44> rotations;   // one quaternion (x, y, z, w) per real point
constexpr Field<u32, 48> length_table;  // SAMPLES per segment + the total (path flag KEEP_TABLE)
constexpr u32 name = 52;                // heap string: text, length, capacity
constexpr Field<u32, 52> name_text;
constexpr Field<i32, 56> name_length;
constexpr Field<i32, 60> name_capacity;
constexpr u32 size = 64;
static_assert(fields_fit(size, vtable, entry_count, points, times, pauses, point_flags, speeds, flags, segments, lengths,
                         total_length, rotations, length_table, name_text, name_length, name_capacity));

constexpr u32 ROTATION_SIZE = 16;  // one quaternion
constexpr u32 SAMPLES = 20;  // chords per measured segment

// Path flags.
constexpr u32 CONTINUE_TO_NEXT = 0x01;
constexpr u32 KEY_ORIENTATION = 0x02;
constexpr u32 TRAVEL_HEADING = 0x04;
constexpr u32 KEEP_VERTICAL = 0x08;
constexpr u32 WRAP_TIME = 0x10;
constexpr u32 CLOSED = 0x20;
constexpr u32 KEEP_TABLE = 0x40;
constexpr u32 KEEP_SPEEDS = 0x80;

// Point flags.
constexpr u32 POINT_STRAIGHT = 0x1;
constexpr u32 POINT_STILL = 0x2;
}  // namespace spline_path

// The class operations the loader and followers call.
namespace spline_path_slot {
inline constexpr VOff set_points = 0x8_vb;   // (count, points)
inline constexpr VOff pos_at_time = 0xC_vb;  // (out vec3, next path or 0, f12 time)
}  // namespace spline_path_slot
