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
