// Contact points of two boxes and the kernels under them: closest points on segments, the
// projection onto a face's plane, and clipping an edge or a polygon against the side planes of
// a convex face.
#include <cmath>
#include "game/math/entries.h"
#include "game/simulation/narrowphase/sim_narrow.h"

namespace {
// A face clip works in a scratch of this many points, and keeps at most CLIP_KEEP between
// planes.
constexpr u32 CLIP_SCRATCH = 10;
constexpr i32 CLIP_KEEP = 8;

// Closest point of segment [e0, e1] to p, as the segment kernel computes it.
void closest_on_segment(u32 p_addr, u32 seg, u32 out) {
    const Vec3 e0 = vec_at(seg), d = vec_at(seg + VEC) - e0;
    const float len2 = dot3(d, d);
    if (!(len2 > 0.0f)) {  // a point (or a NaN): the start stands for the whole segment
        vec_copy(out, seg);
        return;
    }
    float u = dot3(vec_at(p_addr) - e0, d) / len2;
    const float top = entry::sim_segment_param_max.get();
    if (!(u >= 0.0f)) u = 0.0f;
    if (!(top >= u)) u = top;
    vec_put(out, e0 + d * u);
}

void project_to_face(u32 p_addr, u32 face, u32 out) {
    const Vec3 f0 = vec_at(face);
    const Vec3 n = cross3(vec_at(face + VEC) - f0, vec_at(face + 2 * VEC) - f0);
    const float len2 = dot3(n, n);
    if (!(len2 > 0.0f)) {  // three collinear corners span no plane: the point stays where it is
        vec_copy(out, p_addr);
        return;
    }
    const Vec3 unit = n * (1.0f / std::sqrt(len2));
    const Vec3 p = vec_at(p_addr);
    vec_put(out, p - unit * dot3(unit, p - f0));
}

// The crossing of the edge from `in_pt` (signed distance `d_in`, kept) toward `out_pt`, with
// its parameter clamped to [0, top]. The polygon kernel scales the distance by `numer / den`,
// the segment kernel divides it by `den`.
enum class Ratio { SCALED, DIVIDED };
Vec3 crossing(Vec3 in_pt, float d_in, Vec3 out_pt, Vec3 n, Ratio form, float numer, float top) {
    const Vec3 edge = in_pt - out_pt;
    float den = dot3(n, edge);
    const float least = entry::sim_clip_min_denominator.get();
    if (den < least) den = least;
    float t = form == Ratio::DIVIDED ? d_in / den : d_in * (numer / den);
    if (t < 0.0f) t = 0.0f;
    if (t > top) t = top;
    return in_pt - edge * t;
}

// One polygon against one plane, walking each point with its predecessor. At most
// CLIP_SCRATCH points are written; the count returned is how many the walk produced, so a
// result above CLIP_KEEP tells the caller that the stage grew too far (a convex polygon gains at
// most one point, but rounding on nearly parallel edges can give more).
i32 clip_polygon_plane(u32 poly, i32 count, u32 out, Vec3 n, float offset) {
    if (count <= 0) return 0;
    bool any_inside = false;
    for (i32 i = 0; i < count && !any_inside; ++i) any_inside = !(dot3(n, vec_at(poly + (u32)i * VEC)) + offset < 0.0f);
    if (!any_inside) return 0;
    const float c = entry::sim_clip_polygon_unit.get();
    i32 k = 0;
    auto emit_point = [&](Vec3 v) {
        if ((u32)k < CLIP_SCRATCH) vec_put(out + (u32)k * VEC, v);
        ++k;
    };
    auto emit_kept = [&](u32 src) {
        if ((u32)k < CLIP_SCRATCH) vec_copy(out + (u32)k * VEC, src);
        ++k;
    };
    u32 prev = poly + (u32)(count - 1) * VEC;
    float d_prev = dot3(n, vec_at(prev)) + offset;
    for (i32 i = 0; i < count; ++i) {
        const u32 cur = poly + (u32)i * VEC;
        const float d_cur = dot3(n, vec_at(cur)) + offset;
        if (d_cur < 0.0f) {
            if (!(d_prev < 0.0f)) emit_point(crossing(vec_at(prev), d_prev, vec_at(cur), n, Ratio::SCALED, c, c));
        } else {
            if (d_prev < 0.0f) emit_point(crossing(vec_at(cur), d_cur, vec_at(prev), n, Ratio::SCALED, c, c));
            emit_kept(cur);
        }
        prev = cur;
        d_prev = d_cur;
    }
    return k;
}

i32 clip_segment_plane(u32 seg, u32 out, Vec3 n, float offset) {
    const Vec3 p0 = vec_at(seg), p1 = vec_at(seg + VEC);
    const float d0 = dot3(n, p0) + offset, d1 = dot3(n, p1) + offset;
    const float top = entry::sim_clip_segment_max.get();
    const bool in0 = !(d0 < 0.0f), in1 = !(d1 < 0.0f);
    if (!in0 && !in1) return 0;
    if (!in0) {
        vec_put(out, crossing(p1, d1, p0, n, Ratio::DIVIDED, 0.0f, top));
        vec_copy(out + VEC, seg + VEC);
    } else if (!in1) {
        vec_copy(out, seg);
        vec_put(out + VEC, crossing(p0, d0, p1, n, Ratio::DIVIDED, 0.0f, top));
    } else {
        vec_copy(out, seg);
        vec_copy(out + VEC, seg + VEC);
    }
    return 2;
}

// The unit normal of a face from its first three corners; false for a face of no area.
bool face_normal(u32 face, Vec3& unit) {
    const Vec3 f0 = vec_at(face);
    const Vec3 n = cross3(vec_at(face + VEC) - f0, vec_at(face + 2 * VEC) - f0);
    const float len = std::sqrt(dot3(n, n));
    if (!(len > 0.0f)) return false;
    unit = n * (1.0f / len);
    return true;
}

// The side plane of face edge i (from corner i - 1 to corner i), turned so the face's centre
// lies inside it.
void side_plane(u32 face, i32 count, i32 i, Vec3 normal, Vec3 middle, Vec3& s, float& d) {
    const u32 p_addr = face + (u32)(i == 0 ? count - 1 : i - 1) * VEC;
    const Vec3 p = vec_at(p_addr), q = vec_at(face + (u32)i * VEC);
    s = cross3(q - p, normal);
    const float len = std::sqrt(dot3(s, s));
    if (len != 0.0f) s = s * (1.0f / len);
    d = -dot3(p, s);
    if (dot3(s, middle) + d < 0.0f) {
        s = vec_neg(s);
        d = -d;
    }
}

Vec3 face_middle(u32 face, i32 count) {
    Vec3 sum{0.0f, 0.0f, 0.0f};
    for (i32 i = 0; i < count; ++i) sum = sum + vec_at(face + (u32)i * VEC);
    const float k = i32_to_f32(count);
    return Vec3{sum.x / k, sum.y / k, sum.z / k};
}

void block_copy(CpuContext& ctx, u32 dst, u32 src, i32 points) {
    if (points > 0) gcall<entry::vfpu_block_copy>(ctx, dst, src, (u32)points * VEC);
}

i32 sign_of(float x) { return x < 0.0f ? -1 : x > 0.0f ? 1 : 0; }
}  // namespace

// a0 point, a1 segment (two points), a2 out.
GUEST_FUNCTION(sim_closest_point_on_segment, 0x088E8188) { closest_on_segment(ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 first segment, a1 second segment, a2 out on the first, a3 out on the second. The first
// point is where the first segment meets the plane that holds the second segment and their
// common perpendicular; the second is the second segment's point nearest to it.
GUEST_FUNCTION(sim_segment_closest_points, 0x088E8268) {
    const u32 seg_p = ctx.a0(), seg_q = ctx.a1(), out_p = ctx.a2(), out_q = ctx.a3();
    const Vec3 p0 = vec_at(seg_p), q0 = vec_at(seg_q);
    const Vec3 dp = vec_at(seg_p + VEC) - p0, dq = vec_at(seg_q + VEC) - q0;
    const Vec3 m = cross3(cross3(dp, dq), dq);
    const float den = dot3(dp, m), num = dot3(q0 - p0, m);
    const float c = entry::sim_segment_pair_unit.get();
    float u = c;  // parallel segments
    if (!(den == 0.0f)) u = num * (c / den);
    if (!(u >= 0.0f)) u = 0.0f;
    if (!(c >= u)) u = c;
    vec_put(out_p, p0 + dp * u);
    closest_on_segment(out_p, seg_q, out_q);
}

// a0 point, a1 face (first three corners read), a2 out: the point dropped onto the face's plane.
GUEST_FUNCTION(sim_project_point_to_face, 0x088E8368) { project_to_face(ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 polygon, a1 count, a2 out, a3 plane normal, f12 plane offset; v0 = the points the walk
// produced, of which at most ten are stored (a result above eight means the contact is lost).
GUEST_FUNCTION(sim_clip_polygon_plane, 0x088E7720) {
    ctx.v0() = (u32)clip_polygon_plane(ctx.a0(), (i32)ctx.a1(), ctx.a2(), vec_at(ctx.a3()), ctx.getf(12));
}

// a0 segment, a1 out (two points), a2 plane normal, f12 plane offset; v0 = 2 or 0.
GUEST_FUNCTION(sim_clip_segment_plane, 0x088E79C8) {
    ctx.v0() = (u32)clip_segment_plane(ctx.a0(), ctx.a1(), vec_at(ctx.a2()), ctx.getf(12));
}

namespace {
// Face B's points left inside every side plane of face A, in `out`; 0 when nothing is left.
i32 clip_polygon_face(CpuContext& ctx, u32 face, i32 face_n, u32 poly, i32 poly_n, u32 out) {
    // Out holds the polygon between stages, so a polygon longer than a stage may keep is refused
    // as any stage growing past it is.
    if (face_n < 3 || poly_n < 3 || poly_n > CLIP_KEEP) return 0;
    Vec3 normal;
    if (!face_normal(face, normal)) return 0;
    VecFrame frame(ctx, CLIP_SCRATCH * VEC);
    const u32 scratch = frame.at(0);
    block_copy(ctx, out, poly, poly_n);
    const Vec3 middle = face_middle(face, face_n);
    i32 k = poly_n;
    for (i32 i = 0; i < face_n; ++i) {
        Vec3 s;
        float d;
        side_plane(face, face_n, i, normal, middle, s, d);
        const i32 kept = clip_polygon_plane(out, k, scratch, s, d);
        if (kept > CLIP_KEEP) return 0;
        block_copy(ctx, out, scratch, kept);
        if (kept == 0) return 0;
        k = kept;
    }
    return k;
}

i32 clip_segment_face(CpuContext& ctx, u32 face, i32 face_n, u32 seg, u32 out) {
    if (face_n < 3) return 0;
    Vec3 normal;
    if (!face_normal(face, normal)) return 0;
    VecFrame frame(ctx, CLIP_SCRATCH * VEC);
    const u32 scratch = frame.at(0);
    block_copy(ctx, out, seg, 2);
    const Vec3 middle = face_middle(face, face_n);
    for (i32 i = 0; i < face_n; ++i) {
        Vec3 s;
        float d;
        side_plane(face, face_n, i, normal, middle, s, d);
        const i32 kept = clip_segment_plane(out, scratch, s, d);
        block_copy(ctx, out, scratch, kept);
        if (kept == 0) return 0;
    }
    return 2;
}
}  // namespace

bool sim_box_has_shape(u32 body, LogOnce& logged, const char* routine) {
    if (get(body, simbody::shape) != 0) return true;
    if (!logged) {
        logged = true;
        log_printf("%s: body %08X has no shape record; no contact", routine, body);
    }
    return false;
}

// a0 face, a1 face count, a2 polygon, a3 polygon count, t0 out; v0 = points left in out.
GUEST_FUNCTION(sim_clip_polygon_face, 0x088E7C18) {
    ctx.v0() = (u32)clip_polygon_face(ctx, ctx.a0(), (i32)ctx.a1(), ctx.a2(), (i32)ctx.a3(), ctx.r[R_T0]);
}

// a0 face, a1 face count, a2 segment, a3 out (two points); v0 = 2 when a part is left, else 0.
GUEST_FUNCTION(sim_clip_segment_face, 0x088E7EF8) {
    ctx.v0() = (u32)clip_segment_face(ctx, ctx.a0(), (i32)ctx.a1(), ctx.a2(), ctx.a3());
}

// a0 edge, a1 face, a2 out on the edge, a3 out on the face, t0 face count; v0 = 2 or 0.
GUEST_FUNCTION(sim_contact_edge_face, 0x088E83F4) {
    const u32 edge = ctx.a0(), face = ctx.a1(), on_edge = ctx.a2(), on_face = ctx.a3(), face_n = ctx.r[R_T0];
    const i32 r = clip_segment_face(ctx, face, (i32)face_n, edge, on_edge);
    ctx.v0() = 0;
    if (r < 2) return;
    for (u32 i = 0; i < (u32)r; ++i) project_to_face(on_edge + i * VEC, face, on_face + i * VEC);
    ctx.v0() = (u32)r;
}

// a0 face A, a1 face B, a2 out A, a3 out B, t0 count A, t1 count B; v0 = 3 to 8, or 0. Face B
// clipped by A's side planes goes to out B; out A receives those points dropped onto A's plane.
GUEST_FUNCTION(sim_contact_face_face, 0x088E849C) {
    const u32 face_a = ctx.a0(), face_b = ctx.a1(), out_a = ctx.a2(), out_b = ctx.a3();
    const u32 n_a = ctx.r[R_T0], n_b = ctx.r[R_T1];
    const i32 r = clip_polygon_face(ctx, face_a, (i32)n_a, face_b, (i32)n_b, out_b);
    ctx.v0() = 0;
    if (r < 3) return;
    for (u32 i = 0; i < (u32)r; ++i) project_to_face(out_b + i * VEC, face_a, out_a + i * VEC);
    ctx.v0() = (u32)r;
}

// a0 box body, a1 out (room for four points), a2 direction; v0 = 4 (a face), 2 (an edge) or
// 1 (a vertex): whichever of those reaches farthest the opposite way from the direction. 0 for
// a body without a shape record.
GUEST_FUNCTION(sim_box_support_feature, 0x088F6E04) {
    static LogOnce logged;
    const u32 body = ctx.a0(), out = ctx.a1();
    ctx.v0() = 0;
    if (!sim_box_has_shape(body, logged, "sim_box_support_feature")) return;
    const u32 shape = get(body, simbody::shape);
    const Vec3 n = vec_neg(vec_at(ctx.a2()));
    const float h[3] = {get(shape, simshape::extent_x), get(shape, simshape::extent_y), get(shape, simshape::extent_z)};
    Vec3 hv[3];
    float e[3];
    i32 sg[3];
    for (u32 i = 0; i < 3; ++i) {
        const Vec3 row = vec_at(body + simbody::rows + i * VEC);
        e[i] = dot3(row, n);
        hv[i] = row * h[i];
        sg[i] = sign_of(e[i]);
    }
    const Vec3 o = vec_at(body + simbody::centre);
    auto along = [&](u32 i) { return hv[i] * i32_to_f32(sg[i]); };
    const float kf = entry::sim_support_face_cos.get(), ke = entry::sim_support_edge_cos.get();
    // The corner order of each face runs around it; the third axis's face starts at +H0 + H1.
    for (u32 i = 0; i < 3; ++i) {
        if (!(vec_abs(e[i]) > kf)) continue;
        const Vec3 f = o + along(i);
        const Vec3 a = hv[i == 0 ? 1 : 0], b = hv[i == 2 ? 1 : 2];
        if (i == 2) {
            vec_put(out, f + a + b);
            vec_put(out + VEC, f - a + b);
            vec_put(out + 2 * VEC, f - a - b);
            vec_put(out + 3 * VEC, f + a - b);
        } else {
            vec_put(out, f + a + b);
            vec_put(out + VEC, f + a - b);
            vec_put(out + 2 * VEC, f - a - b);
            vec_put(out + 3 * VEC, f - a + b);
        }
        ctx.v0() = 4;
        return;
    }
    for (u32 i = 0; i < 3; ++i) {
        if (!(vec_abs(e[i]) < ke)) continue;
        const u32 j = i == 0 ? 1 : 0, k = i == 2 ? 1 : 2;
        const Vec3 m = o + along(j) + along(k);
        vec_put(out, m + hv[i]);
        vec_put(out + VEC, m - hv[i]);
        ctx.v0() = 2;
        return;
    }
    vec_put(out, o + along(0) + along(1) + along(2));
    ctx.v0() = 1;
}

// a0 points on A, a1 points on B, a2 body A, a3 body B, t0 normal (from B toward A); v0 = the
// number of index-aligned pairs written, 0 to 8.
GUEST_FUNCTION(sim_box_box_contacts, 0x088E8548) {
    const u32 on_a = ctx.a0(), on_b = ctx.a1(), body_a = ctx.a2(), body_b = ctx.a3(), normal = ctx.r[R_T0];
    VecFrame frame(ctx, 9 * VEC);
    const u32 fa = frame.at(0), fb = frame.at(4 * VEC), back = frame.at(8 * VEC);
    vec_put(back, vec_neg(vec_at(normal)));
    const u32 na = gcall<entry::sim_box_support_feature>(ctx, body_a, fa, normal);
    const u32 nb = gcall<entry::sim_box_support_feature>(ctx, body_b, fb, back);
    u32 pairs = 0;
    auto one = [&](u32 a_src, u32 b_src) {
        vec_copy(on_a, a_src);
        vec_copy(on_b, b_src);
        pairs = 1;
    };
    switch (na * 8 + nb) {
    case 1 * 8 + 1: one(fa, fb); break;
    case 1 * 8 + 2:
        vec_copy(on_a, fa);
        closest_on_segment(fa, fb, on_b);
        pairs = 1;
        break;
    case 1 * 8 + 4:
        vec_copy(on_a, fa);
        project_to_face(fa, fb, on_b);
        pairs = 1;
        break;
    case 2 * 8 + 1:
        closest_on_segment(fb, fa, on_a);
        vec_copy(on_b, fb);
        pairs = 1;
        break;
    case 2 * 8 + 2:
        gcall<entry::sim_segment_closest_points>(ctx, fa, fb, on_a, on_b);
        pairs = 1;
        break;
    case 2 * 8 + 4: pairs = gcall<entry::sim_contact_edge_face>(ctx, fa, fb, on_a, on_b, 4u); break;
    case 4 * 8 + 1:
        project_to_face(fb, fa, on_a);
        vec_copy(on_b, fb);
        pairs = 1;
        break;
    case 4 * 8 + 2: pairs = gcall<entry::sim_contact_edge_face>(ctx, fb, fa, on_b, on_a, 4u); break;
    case 4 * 8 + 4: pairs = gcall<entry::sim_contact_face_face>(ctx, fa, fb, on_a, on_b, 4u, 4u); break;
    default: break;  // a body without a shape record gave no feature
    }
    ctx.v0() = pairs;
}
