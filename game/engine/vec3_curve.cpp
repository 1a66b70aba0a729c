// Vec3Curve: a list of control points with a float and a byte per inner point, its stream
// form, its two destructors and the position at a distance along it.
#include "game/engine/curves.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"

namespace {
// A count below the minimum gives 0, so the unsigned subtraction is not reached for it.
u32 inner_count(u32 n) { return n >= vcurve::MIN_POINTS ? n - 2 : 0u; }

// Each call gets the address of the pointer field, not the block, so the field itself ends up 0. A
// repeated release then frees nothing, and the reader takes a 0 field as its cue to allocate.
void release_arrays(CpuContext& ctx, u32 curve) {
    gcall<entry::curve_ptr_delete_and_null>(ctx, vcurve::points.at(curve));
    gcall<entry::curve_ptr_delete_and_null>(ctx, vcurve::seg_floats.at(curve));
    gcall<entry::curve_ptr_delete_and_null>(ctx, vcurve::seg_bytes.at(curve));
}
}  // namespace

// Frees the arrays but not the curve's own memory, which is left to the caller.
void vec3_curve_teardown(CpuContext& ctx, u32 curve) {
    set(curve, vcurve::vtable, entry::vec3_curve_vtable);
    release_arrays(ctx, curve);
}

bool vec3_curve_read_body(CpuContext& ctx, u32 curve, u32 s) {
    stream_word(ctx, s);  // the leading word carries nothing
    const u32 n = stream_word(ctx, s), old = get(curve, vcurve::count);
    // A count out of range leaves the curve empty and stops here, with only the two header words
    // taken from the stream.
    if (n < vcurve::MIN_POINTS || n > vcurve::MAX_POINTS) {
        release_arrays(ctx, curve);
        set(curve, vcurve::count, 0u);
        return false;
    }
    // An unchanged count keeps the arrays and overwrites them in place. Going from 5 points to 7
    // frees them, so the null tests below allocate 7 points and 5 floats and bytes.
    if (n != old) release_arrays(ctx, curve);
    set(curve, vcurve::count, n);
    const u32 m = n - 2;
    if (get(curve, vcurve::points) == 0) gcall<entry::array_alloc_vec3>(ctx, vcurve::points.at(curve), n);
    if (get(curve, vcurve::seg_floats) == 0) gcall<entry::array_alloc_u32_b>(ctx, vcurve::seg_floats.at(curve), m);
    if (get(curve, vcurve::seg_bytes) == 0) gcall<entry::array_alloc_u8>(ctx, vcurve::seg_bytes.at(curve), m);
    const u32 pts = get(curve, vcurve::points), fl = get(curve, vcurve::seg_floats), by = get(curve, vcurve::seg_bytes);
    // The order of points, floats, bytes and trailing word must match vec3_curve_write_body.
    for (u32 i = 0; i < n; ++i) gcall<entry::stream_read_vec3>(ctx, s, pts + 12 * i);
    for (u32 i = 0; i < m; ++i) gcall<entry::stream_read_u32>(ctx, s, fl + 4 * i);
    for (u32 i = 0; i < m; ++i) gcall<entry::stream_read_u8>(ctx, s, by + i);
    gcall<entry::stream_read_u32>(ctx, s, vcurve::trailing.at(curve));
    return true;
}

bool vec3_curve_write_body(CpuContext& ctx, u32 curve, u32 s) {
    const u32 n = get(curve, vcurve::count);
    // Fills the leading word that the reader skips.
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    gcall<entry::stream_write_u32>(ctx, s, n);
    // A short curve ends after its count; the reader rejects such a count at the same place, so
    // both consume the same two words.
    if (n < vcurve::MIN_POINTS) return false;
    const u32 m = inner_count(n);
    const u32 pts = get(curve, vcurve::points), fl = get(curve, vcurve::seg_floats), by = get(curve, vcurve::seg_bytes);
    for (u32 i = 0; i < n; ++i) gcall<entry::stream_write_vec3>(ctx, s, pts + 12 * i);
    for (u32 i = 0; i < m; ++i) gcall<entry::stream_write_f32>(ctx, s, rdf(fl + 4 * i));
    for (u32 i = 0; i < m; ++i) gcall<entry::stream_write_u8>(ctx, s, (u32)rd8(by + i));
    gcall<entry::stream_write_f32>(ctx, s, get(curve, vcurve::trailing));
    return true;
}

// a0 address of a pointer: a set pointer goes back to the heap and is cleared; v0 = 1.
GUEST_FUNCTION(curve_ptr_delete_and_null, 0x08BA6190) {
    const u32 slot = ctx.a0();
    if (const u32 block = rd32(slot)) gcall<entry::mem_free>(ctx, block);
    wr32(slot, 0);
    ctx.v0() = 1;
}

// a0 curve, a1 stream.
GUEST_FUNCTION(vec3_curve_read, 0x08BA6264) { vec3_curve_read_body(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(vec3_curve_write, 0x08BA6400) { vec3_curve_write_body(ctx, ctx.a0(), ctx.a1()); }

// a0 curve.
GUEST_FUNCTION(vec3_curve_destroy, 0x08BA61D0) { vec3_curve_teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(vec3_curve_delete, 0x08BA6218) {
    const u32 curve = ctx.a0();
    // Must come before the delete, since it reads the array pointers out of the curve.
    vec3_curve_teardown(ctx, curve);
    gcall<entry::cxx_operator_delete>(ctx, curve);
}

// Precondition of vec3_curve_spot and vec3_curve_point_at, which check nothing themselves: one
// segment needs four points and two distances.
bool vec3_curve_evaluable(u32 c) {
    const u32 n = get(c, vcurve::count);
    return n >= 4 && n <= vcurve::MAX_POINTS && get(c, vcurve::points) != 0 && get(c, vcurve::seg_floats) != 0 &&
           get(c, vcurve::seg_bytes) != 0;
}

// With distances 0, 10, 30 and a request of 15, the segment is 1 and the share (15 - 10) / 20 =
// 0.25. Requests outside the range are clamped to 0 and to the last distance.
CurveSpot vec3_curve_spot(u32 c, float distance) {
    const u32 inner = get(c, vcurve::count) - 2, dist = get(c, vcurve::seg_floats);
    auto d = [&](u32 i) { return rdf(dist + 4 * i); };
    float t = distance >= 0.0f ? distance : 0.0f;
    if (d(inner - 1) < t) t = d(inner - 1);
    // Stops at inner - 2 at the latest, so d(b + 1) stays in the array. A distance equal to a
    // boundary stays in the earlier segment with share 1.
    u32 b = 0;
    while (b + 2 < inner && !(d(b + 1) >= t)) ++b;
    const float span = d(b + 1) - d(b);
    // A span of zero gives share 0 instead of a division by zero.
    return CurveSpot{b, span > 0.0f && d(b) < t ? (t - d(b)) / span : 0.0f, t};
}

void vec3_curve_point_at(CpuContext& ctx, u32 c, const CurveSpot& at, u32 out) {
    const u32 n = get(c, vcurve::count), pts = get(c, vcurve::points), bytes = get(c, vcurve::seg_bytes);
    const u32 b = at.segment;
    // Only bit 0 of each byte counts, and a neighbour beyond either end reads as 0. With 5 points
    // there are bytes 0 to 2, so b + 1 is read only while b < 2.
    const u32 prev = b > 0 ? rd8(bytes + b - 1) & 1u : 0u;
    const u32 here = rd8(bytes + b) & 1u;
    const u32 next = b < n - 3 ? rd8(bytes + b + 1) & 1u : 0u;
    // The largest segment from vec3_curve_spot is n - 4, which makes b + 3 the last point.
    gcall<entry::spline_eval_vec3>(ctx, pts + 12 * b, pts + 12 * (b + 1), pts + 12 * (b + 2), pts + 12 * (b + 3), at.share,
                                   prev, here, next, out);
}
