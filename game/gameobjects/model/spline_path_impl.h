// What the spline path's record routines and its queries share: a snapshot of the record's
// words, the segment evaluation and the time and distance mapping.
#pragma once
#include "game/math/geometry.h"
#include "game/math/spline_path.h"

struct SplineView {
    u32 path = 0;
    i32 count = 0, segs = 0;
    u32 pts = 0, times = 0, pauses = 0, pflags = 0, speeds = 0, lengths = 0, table = 0, flags = 0;
    // Fewer than one real point (the record as set with no points): no array may be read.
    bool empty() const { return count != 1 && (count < 3 || segs < 0); }
    float time(i32 i) const { return rdf(times + 4u * (u32)i); }
    float pause(i32 i) const { return pauses != 0 ? rdf(pauses + 4u * (u32)i) : 0.0f; }
    u32 point_flag(i32 i) const { return rd32(pflags + 4u * (u32)i); }
    float speed(i32 i) const { return rdf(speeds + 4u * (u32)i); }
    float length(i32 i) const { return rdf(lengths + 4u * (u32)i); }
};

struct SplineSpot {
    float t;
    i32 seg;
};

SplineView spline_view(u32 path);
Vec3 catmull_rom(const Vec3 q[4], float t);
Vec3 spline_segment_point(const SplineView& v, i32 segment, float t);
float spline_wrap_time(CpuContext& ctx, const SplineView& v, float t);
SplineSpot spline_locate_distance(const SplineView& v, float d);
SplineSpot spline_locate_time(CpuContext& ctx, const SplineView& v, float t, u32 mask);
float spline_distance_at_time(CpuContext& ctx, const SplineView& v, float t);
