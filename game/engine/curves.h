// The vector curve record and the shared parts of its stream form, which the oriented curve
// builds on.
#pragma once
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"

// Vec3Curve (24 bytes, table vec3_curve_vtable): n control points of three floats, one float
// and one byte for each of the n − 2 inner points, and one trailing float.
namespace vcurve {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> points;
constexpr Field<u32, 12> seg_bytes;
constexpr Field<u32, 16> seg_floats;
constexpr Field<float, 20> trailing;
constexpr u32 size = 24;
static_assert(fields_fit(size, vtable, count, points, seg_bytes, seg_floats, trailing));
// A stream that names fewer points, or more than any path of the game holds, is refused.
constexpr u32 MIN_POINTS = 2;
constexpr u32 MAX_POINTS = 0x10000;
}  // namespace vcurve

// Frees and clears the three arrays (points, floats, bytes) after putting the class's table
// back; the object itself stays.
void vec3_curve_teardown(CpuContext& ctx, u32 curve);
// Reads the stream form (leading word, n, points, floats, bytes, trailing float). Arrays of an
// earlier, different count are released and made anew. A refused count leaves the curve
// empty (n = 0, no arrays) with nothing read after n; the result is false then.
bool vec3_curve_read_body(CpuContext& ctx, u32 curve, u32 stream);
// Writes the stream form; a curve of fewer than two points writes only the leading word and n.
bool vec3_curve_write_body(CpuContext& ctx, u32 curve, u32 stream);

// A position along a curve by the distances of its inner points. Only a curve with a whole
// segment (at least four points, every array present) can be evaluated.
struct CurveSpot {
    u32 segment;     // the segment's first control point: it runs from `segment + 1` to `segment + 2`
    float share;     // how far into the segment, 0 .. 1
    float distance;  // the distance asked, clamped to the first and last inner point
};
bool vec3_curve_evaluable(u32 curve);
// The segment holding `distance` (a damaged distance list stops at the last segment).
CurveSpot vec3_curve_spot(u32 curve, float distance);
// Writes the spline's point at `at` (three floats) to `out`.
void vec3_curve_point_at(CpuContext& ctx, u32 curve, const CurveSpot& at, u32 out);
