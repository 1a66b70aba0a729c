// Triangle meshes of mesh-shaped bodies and the kernels that meet them triangle by triangle:
// the iterator that hands out a mesh's faces as triangles (a quad as two), the point of a
// triangle nearest to a given point, a sphere's contact with one triangle, and the contact point pairs of a
// box resting on or against one triangle.
#include <cmath>
#include <initializer_list>
#include "game/simulation/collision_mesh.h"
#include "game/simulation/narrowphase/sim_mesh.h"

namespace {
Vec3 tri_corner(u32 tri, u32 k) { return vec_at(tri + k * VEC); }
}  // namespace

// a0 iterator, a1 out (three points 16 bytes apart); v0 = 1 with a triangle written, 0 past
// the last face. The iterator does not move.
GUEST_FUNCTION(sim_mesh_iter_get, 0x088EBE34) {
    const u32 it = ctx.a0(), out = ctx.a1();
    const u32 mesh = get(it, simmeshiter::mesh), index = get(it, simmeshiter::index);
    ctx.v0() = 0;
    if (index >= get(mesh, cmesh::face_count)) return;
    const u32 face = get(mesh, cmesh::faces) + cmesh::FACE_BYTES * index;
    // The second triangle of a quad runs (i2, i3, i0); any half byte but 1 means the first.
    static constexpr u32 FIRST[3] = {0, 1, 2}, SECOND[3] = {2, 3, 0};
    const u32* corners = get(it, simmeshiter::half) == 1 ? SECOND : FIRST;
    const u32 vertices = get(mesh, cmesh::vertices), count = get(mesh, cmesh::vertex_count);
    for (u32 k = 0; k < 3; ++k) {
        const u32 v = rd16(face + cmesh_face::corner(corners[k]));
        // The mesh reader empties a mesh whose faces name a missing vertex, so this never holds
        // for a mesh it filled; anything else is a broken record, not a shape to read past.
        if (v >= count)
            // guard: bound
            runtime_fatal("sim_mesh_iter_get: face %u of mesh %08x names vertex %u of %u", index, mesh, v, count);
        const u32 src = vertices + cmesh::VERTEX_BYTES * v, dst = out + k * VEC;
        for (u32 w = 0; w < 12; w += 4) wr32(dst + w, rd32(src + w));
    }
    ctx.v0() = 1;
}

// a0 iterator: on to the quad's second triangle, else to the next face. An iterator past the
// last face stays where it is.
GUEST_FUNCTION(sim_mesh_iter_next, 0x088EBDDC) {
    const u32 it = ctx.a0();
    const u32 mesh = get(it, simmeshiter::mesh), index = get(it, simmeshiter::index);
    if (index >= get(mesh, cmesh::face_count)) return;
    const u32 face = get(mesh, cmesh::faces) + cmesh::FACE_BYTES * index;
    if (get(face, cmesh_face::i3) != cmesh::NO_CORNER && get(it, simmeshiter::half) == 0) {
        set(it, simmeshiter::half, (u8)1);
        return;
    }
    set(it, simmeshiter::index, index + 1);
    set(it, simmeshiter::half, (u8)0);
}

// a0 point, a1..a3 the three corners, t0 out. The point's region of the triangle (a corner, a
// side or the inside) is found from dot products of the sides with the point's offsets; the
// first region that holds decides.
GUEST_FUNCTION(sim_closest_point_on_tri, 0x088EBA88) {
    const u32 t0 = ctx.a1(), t1 = ctx.a2(), t2 = ctx.a3(), out = ctx.r[R_T0];
    const Vec3 p = vec_at(ctx.a0()), a = vec_at(t0), b = vec_at(t1), c = vec_at(t2);
    const Vec3 e1 = b - a, e2 = c - a;
    const Vec3 p0 = p - a;
    const float d1 = dot3(e1, p0), d2 = dot3(e2, p0);
    if (d1 <= 0.0f && d2 <= 0.0f) return vec_copy(out, t0);
    const Vec3 p1 = p - b;
    const float d3 = dot3(e1, p1), d4 = dot3(e2, p1);
    if (d3 >= 0.0f && d4 <= d3) return vec_copy(out, t1);
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return vec_put(out, a + e1 * (d1 / (d1 - d3)));
    const Vec3 p2 = p - c;
    const float d5 = dot3(e1, p2), d6 = dot3(e2, p2);
    if (d6 >= 0.0f && d5 <= d6) return vec_copy(out, t2);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return vec_put(out, a + e2 * (d2 / (d2 - d6)));
    const float va = d3 * d6 - d5 * d4;
    const float u = d4 - d3, w = d5 - d6;
    if (va <= 0.0f && u >= 0.0f && w >= 0.0f) return vec_put(out, b + (c - b) * (u / (u + w)));
    const float k = entry::sim_tri_face_weight.get() / (va + vb + vc);
    vec_put(out, a + e1 * (vb * k) + e2 * (vc * k));
}

// a0 triangle, a1 centre, a2 depth out, a3 normal out, t0 point out, f12 radius; v0 = 1 when
// the sphere reaches the triangle from its front side. The offset from the triangle goes to the
// normal slot first and stays there unscaled when there is no contact.
GUEST_FUNCTION(sim_sphere_tri_contact, 0x088E87B0) {
    const u32 tri = ctx.a0(), centre = ctx.a1(), depth_out = ctx.a2(), normal_out = ctx.a3(), point_out = ctx.r[R_T0];
    const float r = ctx.getf(12);
    VecFrame frame(ctx, VEC);
    const u32 q_at = frame.at(0);
    gcall<entry::sim_closest_point_on_tri>(ctx, centre, tri, tri + VEC, tri + 2 * VEC, q_at);
    const Vec3 q = vec_at(q_at);
    const Vec3 d = vec_at(centre) - q;
    vec_put(normal_out, d);
    ctx.v0() = 0;
    const float len2 = dot3(d, d);
    if (len2 > r * r) return;
    const Vec3 a = tri_corner(tri, 0);
    const Vec3 n = cross3(tri_corner(tri, 1) - a, tri_corner(tri, 2) - a);
    if (dot3(d, n) < 0.0f) return;
    vec_copy(point_out, q_at);
    const float len = std::sqrt(len2);
    if (len != 0.0f) vec3_put(normal_out, d * (1.0f / len));
    wrf(depth_out, r - len);
    ctx.v0() = 1;
}

// a0 triangle, a1 out (up to three points), a2 direction; v0 = 3 (the face), 2 (a side) or 1 (a
// corner): the part of the triangle that lies farthest against the direction.
GUEST_FUNCTION(sim_tri_support_feature, 0x088EA4E8) {
    const u32 tri = ctx.a0(), out = ctx.a1();
    const Vec3 d = vec_at(ctx.a2());
    const Vec3 t[3] = {tri_corner(tri, 0), tri_corner(tri, 1), tri_corner(tri, 2)};
    const Vec3 n = cross3(t[1] - t[0], t[2] - t[0]);
    const Vec3 u = n * (1.0f / std::sqrt(dot3(n, n)));
    // A flat triangle gives a NaN here and the comparison fails, so a side or corner is taken.
    if (entry::sim_tri_support_face_cos.get() < vec_abs(dot3(u, d))) {
        for (u32 k = 0; k < 3; ++k) vec_copy(out + k * VEC, tri + k * VEC);
        ctx.v0() = 3;
        return;
    }
    static constexpr u32 SIDES[3][2] = {{2, 0}, {0, 1}, {1, 2}};
    const float edge_cos = entry::sim_tri_support_edge_cos.get();
    for (const auto& s : SIDES) {
        if (!(vec_abs(dot3(t[s[1]] - t[s[0]], d)) < edge_cos)) continue;
        vec_copy(out, tri + s[0] * VEC);
        vec_copy(out + VEC, tri + s[1] * VEC);
        ctx.v0() = 2;
        return;
    }
    u32 best = 0;
    float low = dot3(t[0], d);
    for (u32 k = 1; k < 3; ++k) {
        const float v = dot3(t[k], d);
        if (v < low) {
            low = v;
            best = k;
        }
    }
    vec_copy(out, tri + best * VEC);
    ctx.v0() = 1;
}

// a0 points on the box, a1 points on the triangle, a2 box body, a3 triangle, t0 normal (from
// the triangle toward the box); v0 = the number of index-aligned pairs written, 0 to 8.
GUEST_FUNCTION(sim_box_tri_contacts, 0x088EA170) {
    const u32 on_box = ctx.a0(), on_tri = ctx.a1(), body = ctx.a2(), tri = ctx.a3(), normal = ctx.r[R_T0];
    VecFrame frame(ctx, 8 * VEC);
    const u32 fb = frame.at(0), ft = frame.at(4 * VEC), back = frame.at(7 * VEC);
    vec_put(back, vec_neg(vec_at(normal)));
    const u32 nb = gcall<entry::sim_box_support_feature>(ctx, body, fb, normal);
    const u32 nt = gcall<entry::sim_tri_support_feature>(ctx, tri, ft, back);
    u32 pairs = 0;
    switch (nb * 8 + nt) {
    case 1 * 8 + 1:
        vec_copy(on_box, fb);
        vec_copy(on_tri, ft);
        pairs = 1;
        break;
    case 1 * 8 + 2:
        vec_copy(on_box, fb);
        gcall<entry::sim_closest_point_on_segment>(ctx, fb, ft, on_tri);
        pairs = 1;
        break;
    case 1 * 8 + 3:
        vec_copy(on_box, fb);
        gcall<entry::sim_project_point_to_face>(ctx, fb, ft, on_tri);
        pairs = 1;
        break;
    case 2 * 8 + 1:
        vec_copy(on_tri, ft);
        gcall<entry::sim_closest_point_on_segment>(ctx, ft, fb, on_box);
        pairs = 1;
        break;
    case 2 * 8 + 2:
        gcall<entry::sim_segment_closest_points>(ctx, fb, ft, on_box, on_tri);
        pairs = 1;
        break;
    case 2 * 8 + 3: pairs = gcall<entry::sim_contact_edge_face>(ctx, fb, ft, on_box, on_tri, 3u); break;
    case 4 * 8 + 1:
        vec_copy(on_tri, ft);
        gcall<entry::sim_project_point_to_face>(ctx, ft, fb, on_box);
        pairs = 1;
        break;
    case 4 * 8 + 2: pairs = gcall<entry::sim_contact_edge_face>(ctx, ft, fb, on_tri, on_box, 4u); break;
    case 4 * 8 + 3: pairs = gcall<entry::sim_contact_face_face>(ctx, fb, ft, on_box, on_tri, 4u, 3u); break;
    default: break;  // a body without a shape record gave no feature
    }
    ctx.v0() = pairs;
}

namespace {
constexpr u32 POINTS = 10;
// The frame of the box-against-mesh narrow phase.
namespace bmframe {
constexpr u32 box = 0;
constexpr u32 rel = box + simobb::size;
constexpr u32 tri = rel + VEC;
constexpr u32 best_tri = tri + 3 * VEC;
constexpr u32 normal = best_tri + 3 * VEC;
constexpr u32 back = normal + VEC;
constexpr u32 on_box = back + VEC;
constexpr u32 on_mesh = on_box + POINTS * VEC;
constexpr u32 words = on_mesh + POINTS * VEC;  // depth, start axis, flag byte
constexpr u32 iter = words + VEC;
constexpr u32 size = iter + VEC;
}  // namespace bmframe

bool held_still(u32 body, u32 mask) { return (get(body, simbody::flags) & mask) != 0; }
void add_to(u32 at, Vec3 v) { vec3_put(at, vec_at(at) + v); }
}  // namespace

// a0 link, a1 box body, a2 mesh body; v0 = 1 when a contact was emitted. The box is swept
// against every triangle along its motion relative to the mesh; the earliest hit is resolved
// and both bodies are set back to it. A box that already touches a triangle at the start (or
// that does not move relative to the mesh) is instead pushed out of every triangle it overlaps.
GUEST_FUNCTION(sim_narrow_box_mesh, 0x088F3E78) {
    using namespace simbody;
    const u32 link = ctx.a0(), box_body = ctx.a1(), mesh_body = ctx.a2();
    const u32 entry_at = simlink::entry_of(link);
    VecFrame frame(ctx, bmframe::size);
    const u32 box = frame.at(bmframe::box), tri = frame.at(bmframe::tri), best_tri = frame.at(bmframe::best_tri);
    const u32 normal = frame.at(bmframe::normal), back = frame.at(bmframe::back), rel = frame.at(bmframe::rel);
    const u32 on_box = frame.at(bmframe::on_box), on_mesh = frame.at(bmframe::on_mesh), it = frame.at(bmframe::iter);
    const u32 depth_at = frame.at(bmframe::words), start_axis = depth_at + 4, flag_at = depth_at + 8;

    const u32 shape = get(box_body, simbody::shape);
    for (u32 i = 0; i < 3; ++i) {
        wrf(box + simobb::half + 4 * i, shape != 0 ? rdf(shape + 4 + 4 * i) : 0.0f);
        vec_put(box + simobb::axes + i * VEC, vec_at(box_body + rows + i * VEC));
    }
    wrf(box + simobb::half + 12, 0.0f);
    gcall<entry::sim_body_sync_origin>(ctx, mesh_body);
    const Vec3 da = vec_at(mesh_body + centre) - vec_at(mesh_body + prev_centre);
    const Vec3 db = vec_at(box_body + centre) - vec_at(box_body + prev_centre);
    vec_put(box + simobb::centre, vec_at(box_body + prev_centre) + da);
    const Vec3 rel_v = db - da;
    vec_put(rel, rel_v);
    bool still = dot3(rel_v, rel_v) == 0.0f;
    bool touched = false;
    const float end = entry::sim_mesh_step_end.get();
    float best_time = end;
    Vec3 best_normal{0.0f, 0.0f, 0.0f};
    const u32 still_mask = bit(STATIC) | bit(KINEMATIC);
    const bool box_first = get(entry_at, simlink::body_a) == box_body;

    simmeshiter::bind(it, get(get(mesh_body, simbody::shape), simshape::mesh_or_word));
    while (gcall<entry::sim_mesh_iter_get>(ctx, it, tri) != 0) {
        // The triangle goes from the mesh's own space to the world with its current placement.
        const Vec3 o = vec_at(mesh_body + origin);
        const Vec3 r0 = vec_at(mesh_body + rows), r1 = vec_at(mesh_body + rows + VEC), r2 = vec_at(mesh_body + rows + 2 * VEC);
        for (u32 k = 0; k < 3; ++k) {
            const Vec3 v = vec_at(tri + k * VEC);
            vec_put(tri + k * VEC, o + r0 * v.x + r1 * v.y + r2 * v.z);
        }
        if (!still) {
            wr32(start_axis, 0);
            const float t = gcall_f<entry::sim_box_tri_sweep>(ctx, box, rel, tri, normal, start_axis, flag_at, 0u);
            if (t <= 0.0f) {
                // Touching at the start: from here on every triangle is resolved where it stands,
                // and the swept candidates found so far are given up.
                vec_copy(box + simobb::centre, box_body + centre);
                still = true;
            } else {
                if (t < best_time) {
                    best_time = t;
                    best_normal = vec_at(normal);
                    for (u32 w = 0; w < 3 * VEC; w += 4) wr32(best_tri + w, rd32(tri + w));
                }
                gcall<entry::sim_mesh_iter_next>(ctx, it);
                continue;
            }
        }
        if (gcall<entry::sim_box_tri_overlap>(ctx, box, tri, depth_at, normal) != 0) {
            const u32 count = gcall<entry::sim_box_tri_contacts>(ctx, on_box, on_mesh, box_body, tri, normal);
            const Vec3 n = vec_at(normal);
            const float d = rdf(depth_at) + entry::sim_mesh_depth_bias.get();
            const Vec3 m = n * d * get(entry_at, simlink::mass_share);
            touched = true;
            const bool box_held = held_still(box_body, still_mask), mesh_held = held_still(mesh_body, still_mask);
            const Vec3 zero{0.0f, 0.0f, 0.0f};
            const Vec3 box_push = box_held ? zero : m * get(box_body, inv_mass);
            const Vec3 mesh_push = mesh_held ? zero : vec_neg(m) * get(mesh_body, inv_mass);
            if (box_first) {
                gcall<entry::sim_contact_notify>(ctx, link, normal);
                gcall<entry::sim_contact_resolve>(ctx, link, count, on_box, on_mesh, normal);
            } else {
                vec_put(back, vec_neg(n));
                gcall<entry::sim_contact_notify>(ctx, link, back);
                gcall<entry::sim_contact_resolve>(ctx, link, count, on_mesh, on_box, back);
            }
            if (!box_held) {
                add_to(box_body + centre, box_push);
                vec_copy(box + simobb::centre, box_body + centre);
            }
            if (!mesh_held) {
                add_to(mesh_body + origin, mesh_push);
                add_to(mesh_body + centre, mesh_push);
            }
        }
        gcall<entry::sim_mesh_iter_next>(ctx, it);
    }
    ctx.v0() = touched ? 1u : 0u;
    if (still || !(best_time < end)) return;

    vec_put(normal, best_normal * (1.0f / std::sqrt(dot3(best_normal, best_normal))));
    const float rest = end - best_time;
    const u32 count = gcall<entry::sim_box_tri_contacts>(ctx, on_box, on_mesh, box_body, best_tri, normal);
    if (box_first) {
        gcall<entry::sim_contact_notify>(ctx, link, normal);
        gcall<entry::sim_contact_resolve>(ctx, link, count, on_box, on_mesh, normal);
    } else {
        vec_put(back, vec_neg(vec_at(normal)));
        gcall<entry::sim_contact_notify>(ctx, link, back);
        gcall<entry::sim_contact_resolve>(ctx, link, count, on_mesh, on_box, back);
    }
    // Both bodies go back to the moment of impact and on with their new step velocities.
    const u32 rewound_mask = bit(STATIC) | bit(KINEMATIC) | bit(MOTION_1);
    for (const u32 body : {get(entry_at, simlink::body_a), get(entry_at, simlink::body_b)}) {
        if (held_still(body, rewound_mask)) continue;
        const Vec3 moved = vec_at(body + centre) - vec_at(body + prev_centre);
        add_to(body + centre, vec_neg(moved) * rest);
        add_to(body + centre, vec_at(body + step_velocity) * rest);
    }
    ctx.v0() = 1;
}

// The two halves of binding an iterator: a0 iterator, a1 mesh; then a0 iterator.
GUEST_FUNCTION(sim_mesh_iter_set_mesh, 0x088EBDC8) { set(ctx.a0(), simmeshiter::mesh, ctx.a1()); }
GUEST_FUNCTION(sim_mesh_iter_rewind, 0x088EBDD0) {
    set(ctx.a0(), simmeshiter::half, (u8)0);
    set(ctx.a0(), simmeshiter::index, 0u);
}
