// Cutting a convex polygon down to one half-space {x : n·x + k >= 0}. Used for the surface marks
// and the drop shadows, which lay geometry onto collision triangles.
//
// The walk visits each vertex with its predecessor (vertex n-1 precedes vertex 0): an inside
// vertex is kept, and an edge that crosses the plane contributes its crossing point, placed
// before the kept vertex when the edge enters the half-space. The two callers place the crossing
// differently, and the rounding shows in the vertices: the marks measure it from the edge's
// inside end with its parameter clamped to [0, unit], the shadows from the edge's current vertex
// (the later of the two in the walk) with no clamp. `unit` is the caller's value of one. The
// output never holds more than `out_cap` points: a convex polygon grows by at most one point per
// cut, but a damaged (non-convex) input could grow further.
#pragma once
#include <array>
#include "runtime/core/types.h"

using ClipPoint = std::array<float, 3>;

enum class ClipCrossing { from_inside_clamped, from_current };

inline float clip_dot(const ClipPoint& a, const ClipPoint& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline u32 clip_polygon_to_plane(const ClipPoint* in, u32 n, ClipPoint* out, u32 out_cap, const ClipPoint& normal,
                                 float offset, float unit,
                                 ClipCrossing how = ClipCrossing::from_inside_clamped) {
    if (n == 0) return 0;
    // The marks keep a vertex at a distance of at least 0; the shadows keep one that is not below
    // 0, so a distance that is not a number keeps its vertex there.
    auto kept = [&](float d) { return how == ClipCrossing::from_current ? !(d < 0.0f) : d >= 0.0f; };
    bool any_inside = false;
    for (u32 i = 0; i < n && !any_inside; ++i) any_inside = kept(clip_dot(normal, in[i]) + offset);
    if (!any_inside) return 0;
    u32 count = 0;
    auto emit = [&](const ClipPoint& p) {
        if (count < out_cap) out[count++] = p;
    };
    auto crossing = [&](const ClipPoint& inside, float d_inside, const ClipPoint& outside) {
        const ClipPoint edge{inside[0] - outside[0], inside[1] - outside[1], inside[2] - outside[2]};
        float t = d_inside * (unit / clip_dot(normal, edge));
        if (!(t >= 0.0f)) t = 0.0f;  // also a NaN from a degenerate edge: stay at the inside end
        if (t > unit) t = unit;
        return ClipPoint{inside[0] - edge[0] * t, inside[1] - edge[1] * t, inside[2] - edge[2] * t};
    };
    // The current vertex p and its predecessor q: p - (p - q) d_p (unit / n·(p - q)).
    auto crossing_from_current = [&](const ClipPoint& p, float d_p, const ClipPoint& q) {
        const ClipPoint edge{p[0] - q[0], p[1] - q[1], p[2] - q[2]};
        const float t = d_p * (unit / clip_dot(normal, edge));
        return ClipPoint{p[0] - edge[0] * t, p[1] - edge[1] * t, p[2] - edge[2] * t};
    };
    const ClipPoint* prev = &in[n - 1];
    float d_prev = clip_dot(normal, *prev) + offset;
    for (u32 i = 0; i < n; ++i) {
        const ClipPoint& cur = in[i];
        const float d_cur = clip_dot(normal, cur) + offset;
        const bool cur_in = kept(d_cur), prev_in = kept(d_prev);
        if (cur_in != prev_in) {
            if (how == ClipCrossing::from_current) emit(crossing_from_current(cur, d_cur, *prev));
            else emit(cur_in ? crossing(cur, d_cur, *prev) : crossing(*prev, d_prev, cur));
        }
        if (cur_in) emit(cur);
        prev = &cur;
        d_prev = d_cur;
    }
    return count;
}

// The order that turns a convex polygon (a fan) into a triangle strip: 0, 1, n-1, 2, n-2, ...
inline void convex_strip_order(u32 n, u32* order) {
    u32 k = 0, lo = 0, hi = n;
    if (n > 0) order[k++] = lo++;
    if (n > 1) order[k++] = lo++;
    for (bool take_high = true; k < n; take_high = !take_high) order[k++] = take_high ? --hi : lo++;
}
