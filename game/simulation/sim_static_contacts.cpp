// Bodies against the static world mesh: the corners of a box hull crossing static triangles, static
// corners poking into the hull, hull edges crossed by static edges, and the sphere rows of sphere
// and capsule bodies against static triangles and edges. Each kernel walks one of the feature
// lists of the body's collision proxy and files what it finds as contacts of the body.
#include <cmath>
#include "game/math/entries.h"
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/simulation/sim_cover.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world_mesh.h"
#include "runtime/core/log.h"

namespace {
using namespace simbody;
constexpr u32 FEATURE_LIMIT = 1u << 22;  // more proxy entries than guest memory could hold

// One edge of a hull: its outward normal (body space), then its two corner numbers.
namespace simhull_edge {
constexpr u32 normal = 0;
constexpr Field<u16, 16> first;
constexpr Field<u16, 18> second;
constexpr u32 size = 32;
static_assert(fields_fit(size, first, second));
}  // namespace simhull_edge

float length_of(Vec3 v) { return std::sqrt(vec_abs(dot3(v, v))); }
Vec3 to_world(u32 b, Vec3 v) {
    return vec_at(b + rows) * v.x + vec_at(b + rows + VEC) * v.y + vec_at(b + rows + 2 * VEC) * v.z;
}
u32 hull_of(u32 b) { return get(get(b, shape), simshape::points); }

// A flat static triangle has no normal to push along: it is passed over (said once).
LogOnce degenerate_logged;
bool triangle_normal(u32 key, Vec3 t1, Vec3 t2, Vec3 t3, Vec3& n) {
    const Vec3 c = cross3(t2 - t1, t3 - t1);
    const float len = length_of(c);
    if (len == 0.0f) {
        if (!degenerate_logged) {
            degenerate_logged = true;
            log_printf("sim: static triangle %08X has no area; it gives no contacts", key);
        }
        return false;
    }
    n = c * (1.0f / len);
    return true;
}

// The ray test of the world kernels with its two answers; the scratch holds origin, direction
// and the two outputs.
struct RayHit {
    bool hit = false, front = false;
    float t = 0.0f;
};
RayHit cast(CpuContext& ctx, u32 scratch, Vec3 o, Vec3 d, u32 p0, u32 p1, u32 p2) {
    const u32 origin = scratch, dir = scratch + VEC, front = scratch + 2 * VEC, t = front + 4;
    vec_put(origin, o);
    vec_put(dir, d);
    RayHit h;
    h.hit = gcall<entry::sim_ray_triangle_hit>(ctx, origin, dir, p0, p1, p2, front, t) != 0;
    if (h.hit) {
        h.front = rd8(front) != 0;
        h.t = rdf(t);
    }
    return h;
}

// Files one contact at the point stored at `p`: the touch record first when asked for, then
// the contact itself.
void contact_at(CpuContext& ctx, u32 b, u32 scratch, u32 p, Vec3 n, float depth, bool touch, u32 key) {
    const u32 nv = scratch + 4 * VEC;
    vec_put(nv, n);
    if (touch) gcall<entry::sim_geometry_touch_add>(ctx, b, key, nv);
    gcall<entry::simbody_contact_emit>(ctx, b, p, nv, depth);
}
// The same at a computed point.
void contact(CpuContext& ctx, u32 b, u32 scratch, Vec3 point, Vec3 n, float depth, bool touch, u32 key) {
    vec_put(scratch + 3 * VEC, point);
    contact_at(ctx, b, scratch, scratch + 3 * VEC, n, depth, touch, key);
}
constexpr u32 SCRATCH_BYTES = 5 * VEC;

// The triangle a proxy face entry names, or false when the key names nothing in the mesh.
bool triangle_of(u32 key, u32 (&v)[3]) { return sim_world_face_vertices(entry::sim_world_mesh, key, v); }

bool inside_box(Vec3 p, u32 box) {
    for (u32 i = 0; i < 3; ++i)
        if (!(rdf(box + 8 * i) <= p[i] && p[i] <= rdf(box + 8 * i + 4))) return false;
    return true;
}

// Face f of the hull: its normal and its first corner in world space.
Vec3 face_normal(u32 b, u32 hull, u32 f) { return to_world(b, vec_at(get(hull, simpoints::array_d) + VEC * f)); }
u32 face_corner(u32 b, u32 hull, u32 f, u32 corner) {
    const u32 index = rd16(get(hull, simpoints::array_e) + 2 * (3 * f + corner));
    return get(b, world_points_a) + VEC * index;
}

LogOnce shape_logged_vertices, shape_logged_points, shape_logged_edges, shape_logged_spheres;
}  // namespace

// a0 body, a1 out (vec4), a2 face: the face's normal turned into world space (fourth word 0).
GUEST_FUNCTION_DIRECT(simhull_world_face_normal) {
    const u32 b = ctx.a0();
    vec_put(ctx.a1(), face_normal(b, hull_of(b), ctx.a2()));
}

// a0 out (vec4), a1 body, a2 face, a3 corner (0 to 2): that corner's world vertex, all four words.
GUEST_FUNCTION_DIRECT(simhull_world_face_vertex) {
    const u32 b = ctx.a1();
    vec_copy(ctx.a0(), face_corner(b, hull_of(b), ctx.a2(), ctx.a3()));
}

// a0 body with a hull, its world corners of this pass (+280) and the last (+284) and its swept
// box current. A corner facing into a static triangle is in contact when its motion, run back
// over twice its length, enters the triangle from the front, or when the triangle lies between
// it and the centre of mass with the centre in front.
GUEST_FUNCTION(simbody_collide_world_vertices, 0x088FAE9C) {
    const u32 b = ctx.a0();
    if (!sim_box_has_shape(b, shape_logged_vertices, "simbody_collide_world_vertices")) return;
    const u32 hull = hull_of(b), count = get(hull, simpoints::count), dirs = get(hull, simpoints::second);
    const u32 now = get(b, world_points_a), before = get(b, world_points_b), box = b + bounds;
    const float facing = entry::simbody_facing_threshold.get();
    const Vec3 com = vec_at(b + centre);
    VecFrame frame(ctx, SCRATCH_BYTES);
    const u32 scratch = frame.at(0);
    LoopBound bound("simbody_collide_world_vertices triangles", FEATURE_LIMIT);
    for (u32 e = get(b + proxy, simproxy::faces); e != 0; e = get(e, simproxy_face::next)) {
        bound.step();
        const u32 key = get(e, simproxy_face::key);
        u32 v[3];
        if (!triangle_of(key, v)) continue;
        if (gcall<entry::sim_tri_points_box_overlap>(ctx, v[0], v[1], v[2], box) == 0) continue;
        const Vec3 t1 = vec_at(v[0]);
        Vec3 n;
        if (!triangle_normal(key, t1, vec_at(v[1]), vec_at(v[2]), n)) continue;
        for (u32 i = 0; i < count; ++i) {
            if (!(dot3(n, to_world(b, vec_at(dirs + VEC * i))) < facing)) continue;
            const Vec3 cur = vec_at(now + VEC * i), prev = vec_at(before + VEC * i);
            const Vec3 m = cur - prev;
            const float depth = dot3(n, t1 - cur);
            if (!(depth >= 0.0f)) continue;  // both tests need the corner on or behind the plane
            bool hit = false;
            const float moved = length_of(m), reach = 2.0f * moved;
            if (reach != 0.0f) {
                const RayHit h = cast(ctx, scratch, prev - m, m * (1.0f / moved), v[0], v[1], v[2]);
                hit = h.hit && h.front && h.t >= 0.0f && h.t <= reach;
            }
            if (!hit) {
                const Vec3 r = cur - com;
                const float lr = length_of(r);
                if (lr != 0.0f) {
                    const RayHit h = cast(ctx, scratch, com, r * (1.0f / lr), v[0], v[1], v[2]);
                    hit = h.hit && h.front && h.t >= 0.0f && h.t <= lr;
                }
            }
            if (hit) contact_at(ctx, b, scratch, now + VEC * i, n, depth, true, key);
        }
    }
}

// a0 body with a hull and its world corners of this pass. A static corner inside every face
// plane of the hull pushes the body off along the face it lies least deep behind (the lower
// face on a tie).
GUEST_FUNCTION(simbody_collide_world_faces, 0x088FB7E4) {
    const u32 b = ctx.a0();
    if (!sim_box_has_shape(b, shape_logged_points, "simbody_collide_world_faces")) return;
    const u32 hull = hull_of(b), faces = get(hull, simpoints::face_count), box = b + bounds;
    VecFrame frame(ctx, 3 * VEC);
    const u32 nv = frame.at(0), face_n = frame.at(VEC), face_c = frame.at(2 * VEC);
    LoopBound bound("simbody_collide_world_faces vertices", FEATURE_LIMIT);
    for (u32 e = get(b + proxy, simproxy::vertices); e != 0; e = get(e, simproxy_vertex::next)) {
        bound.step();
        const u32 pv = sim_world_vertex_key_at(entry::sim_world_mesh, get(e, simproxy_vertex::key));
        if (pv == 0) continue;
        const Vec3 p = vec_at(pv);
        if (!inside_box(p, box)) continue;
        float best = entry::simbody_face_search_start.get();
        u32 best_face = 0;
        bool outside = false;
        for (u32 f = 0; f < faces; ++f) {
            gcall<entry::simhull_world_face_normal>(ctx, b, face_n, f);
            gcall<entry::simhull_world_face_vertex>(ctx, face_c, b, f, 0u);
            const float s = dot3(vec_at(face_n), vec_at(face_c) - p);
            if (s < 0.0f) {
                outside = true;
                break;
            }
            if (s < best) best = s, best_face = f;
        }
        if (outside) continue;
        gcall<entry::simhull_world_face_normal>(ctx, b, nv, best_face);
        vec_put(nv, vec_neg(vec_at(nv)));
        gcall<entry::simbody_contact_emit>(ctx, b, pv, nv, best);
    }
}

// a0 body with a hull and its world corners of this pass. Hull edges on the outside, static
// edges inside: a static edge that runs through the triangle of a hull edge and the centre of
// mass, with the closest points inside both segments, pushes the body so the two edges meet.
GUEST_FUNCTION(simbody_collide_world_edges, 0x088FB3B8) {
    const u32 b = ctx.a0();
    if (!sim_box_has_shape(b, shape_logged_edges, "simbody_collide_world_edges")) return;
    const u32 hull = hull_of(b), edges = get(hull, simpoints::edge_count), edge_array = get(hull, simpoints::array_c);
    const u32 now = get(b, world_points_a), box = b + bounds, com = b + centre;
    VecFrame frame(ctx, SCRATCH_BYTES);
    const u32 scratch = frame.at(0), s_out = scratch + 2 * VEC + 8, t_out = s_out + 4;
    for (u32 j = 0; j < edges; ++j) {
        const u32 he = edge_array + simhull_edge::size * j;
        const u32 a = now + VEC * get(he, simhull_edge::first), bb = now + VEC * get(he, simhull_edge::second);
        const Vec3 va = vec_at(a), vb = vec_at(bb);
        LoopBound bound("simbody_collide_world_edges edges", FEATURE_LIMIT);
        for (u32 e = get(b + proxy, simproxy::edges); e != 0; e = get(e, simproxy_edge::next)) {
            bound.step();
            const u32 p = sim_world_vertex_key_at(entry::sim_world_mesh, get(e, simproxy_edge::key_a));
            const u32 q = sim_world_vertex_key_at(entry::sim_world_mesh, get(e, simproxy_edge::key_b));
            if (p == 0 || q == 0) continue;
            if (gcall<entry::segment_box_overlap>(ctx, p, q, box) == 0) continue;
            const Vec3 vp = vec_at(p), pq = vec_at(q) - vp;
            const float len = length_of(pq);
            const RayHit h = cast(ctx, scratch, vp, len != 0.0f ? pq * (1.0f / len) : pq, a, bb, com);
            if (!(h.hit && h.t >= 0.0f && h.t <= len)) continue;
            if (gcall<entry::sim_line_closest_params>(ctx, a, bb, p, q, s_out, t_out) == 0) continue;
            const Vec3 xs = vp + pq * rdf(t_out), xh = va + (vb - va) * rdf(s_out);
            const Vec3 c = cross3(pq, vb - va);
            Vec3 n = c * (1.0f / length_of(c));
            if (dot3(n, to_world(b, vec_at(he + simhull_edge::normal))) > 0.0f) n = vec_neg(n);
            const float depth = dot3(n, xs - xh);
            if (depth > 0.0f) contact(ctx, b, scratch, xh, n, depth, false, 0);
        }
    }
}

// a0 body of shape kind 1 or 2. Its spheres meet the static triangles along their normals and
// the static edges at their nearest points; a capsule's core axis also meets the triangles.
GUEST_FUNCTION(simbody_collide_world_sphere, 0x088FA820) {
    const u32 b = ctx.a0();
    if (!sim_box_has_shape(b, shape_logged_spheres, "simbody_collide_world_sphere")) return;
    VecFrame frame(ctx, simcover::size + SCRATCH_BYTES + VEC);
    const u32 cover = frame.at(0), scratch = frame.at(simcover::size), q_out = scratch + SCRATCH_BYTES;
    gcall<entry::sim_body_sphere_cover>(ctx, cover, b);
    u32 count = get(cover, simcover::count);
    if (count > simcover::MAX) count = simcover::MAX;  // the record holds no more centres
    const float r = get(cover, simcover::radius);
    const Vec3 com = vec_at(b + centre);

    // The core axis of a row of spheres: the local axis of the largest half extent (ties go to
    // the later axis), of the image's length, in world space; L is that half extent.
    Vec3 axis{};
    float half = 0.0f;
    if (count > 1) {
        const u32 s = get(b, shape);
        const float hx = get(s, simshape::extent_x), hy = get(s, simshape::extent_y), hz = get(s, simshape::extent_z);
        const float k = entry::simbody_capsule_axis_unit.get();
        Vec3 local{0.0f, 0.0f, 0.0f};
        if (hx > hy && hx > hz) local.x = k, half = hx;
        else if (hy >= hx && hy > hz) local.y = k, half = hy;
        else local.z = k, half = hz;
        axis = to_world(b, local);
    }

    LoopBound tri_bound("simbody_collide_world_sphere triangles", FEATURE_LIMIT);
    for (u32 e = get(b + proxy, simproxy::faces); e != 0; e = get(e, simproxy_face::next)) {
        tri_bound.step();
        const u32 key = get(e, simproxy_face::key);
        u32 v[3];
        if (!triangle_of(key, v)) continue;
        Vec3 n;
        if (!triangle_normal(key, vec_at(v[0]), vec_at(v[1]), vec_at(v[2]), n)) continue;
        for (u32 i = 0; i < count; ++i) {
            const Vec3 c = vec_at(cover + simcover::centres + VEC * i);
            const RayHit h = cast(ctx, scratch, c, vec_neg(n), v[0], v[1], v[2]);
            if (!(h.hit && h.front && h.t >= 0.0f)) continue;
            const float depth = r - h.t;
            if (depth > 0.0f) contact(ctx, b, scratch, c - n * h.t, n, depth, true, key);
        }
        if (count <= 1) continue;
        const RayHit h = cast(ctx, scratch, com, axis, v[0], v[1], v[2]);
        if (!h.hit) continue;
        if (h.t >= 0.0f && h.front && half - h.t > 0.0f)
            contact(ctx, b, scratch, com + axis * h.t, vec_neg(axis), half - h.t, true, key);
        else if (h.t < 0.0f && !h.front && h.t + half > 0.0f)
            contact(ctx, b, scratch, com + axis * h.t, axis, h.t + half, true, key);
    }

    LoopBound edge_bound("simbody_collide_world_sphere edges", FEATURE_LIMIT);
    for (u32 e = get(b + proxy, simproxy::edges); e != 0; e = get(e, simproxy_edge::next)) {
        edge_bound.step();
        const u32 p = sim_world_vertex_key_at(entry::sim_world_mesh, get(e, simproxy_edge::key_a));
        const u32 q = sim_world_vertex_key_at(entry::sim_world_mesh, get(e, simproxy_edge::key_b));
        if (p == 0 || q == 0) continue;
        for (u32 i = 0; i < count; ++i) {
            const u32 c = cover + simcover::centres + VEC * i;
            gcall<entry::segment_closest_point4>(ctx, p, q, c, q_out);
            const Vec3 d = vec_at(c) - vec_at(q_out);
            const float d2 = dot3(d, d);
            if (!(d2 > 0.0f && r * r > d2)) continue;
            const float len = length_of(d);
            vec_put(scratch + 4 * VEC, d * (1.0f / len));
            gcall<entry::simbody_contact_emit>(ctx, b, q_out, scratch + 4 * VEC, r - len);
        }
    }
}
