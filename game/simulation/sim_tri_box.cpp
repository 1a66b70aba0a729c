// Whether a triangle overlaps an axis-aligned box: a separating-axis test over the nine
// edge-cross-axis directions, the box's own axes and the plane of the triangle, ending at the
// first axis that separates. Touching counts as overlap (every separation test is strict).
#include "game/math/geometry.h"
#include "game/simulation/sim_world_mesh.h"

namespace {
float fabs_(float x) { return x < 0.0f ? -x : x; }
float min3(float a, float b, float c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
float max3(float a, float b, float c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
float comp(Vec3 v, u32 i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// Projections p and q against radius r: apart when both lie beyond r on one side.
bool apart(float p, float q, float r) {
    const float lo = p < q ? p : q, hi = p < q ? q : p;
    return lo > r || hi < -r;
}

bool plane_box(Vec3 n, Vec3 v, Vec3 h) {
    Vec3 vmin, vmax;
    for (u32 i = 0; i < 3; ++i) {
        const float hi = comp(h, i), vi = comp(v, i);
        const bool pos = comp(n, i) > 0.0f;
        const float lo_i = pos ? -hi - vi : hi - vi, hi_i = pos ? hi - vi : -hi - vi;
        (i == 0 ? vmin.x : i == 1 ? vmin.y : vmin.z) = lo_i;
        (i == 0 ? vmax.x : i == 1 ? vmax.y : vmax.z) = hi_i;
    }
    if (dot3(n, vmin) > 0.0f) return false;
    return dot3(n, vmax) >= 0.0f;
}

bool tri_box(Vec3 c, Vec3 h, Vec3 p0, Vec3 p1, Vec3 p2) {
    const Vec3 u0 = p0 - c, u1 = p1 - c, u2 = p2 - c;
    const Vec3 e0 = u1 - u0, e1 = u2 - u1, e2 = u0 - u2;
    // Edge e0.
    if (apart(e0.z * u0.y - e0.y * u0.z, e0.z * u2.y - e0.y * u2.z, fabs_(e0.z) * h.y + fabs_(e0.y) * h.z)) return false;
    if (apart(-e0.z * u0.x + e0.x * u0.z, -e0.z * u2.x + e0.x * u2.z, fabs_(e0.z) * h.x + fabs_(e0.x) * h.z)) return false;
    if (apart(e0.y * u1.x - e0.x * u1.y, e0.y * u2.x - e0.x * u2.y, fabs_(e0.y) * h.x + fabs_(e0.x) * h.y)) return false;
    // Edge e1.
    if (apart(e1.z * u0.y - e1.y * u0.z, e1.z * u2.y - e1.y * u2.z, fabs_(e1.z) * h.y + fabs_(e1.y) * h.z)) return false;
    if (apart(-e1.z * u0.x + e1.x * u0.z, -e1.z * u2.x + e1.x * u2.z, fabs_(e1.z) * h.x + fabs_(e1.x) * h.z)) return false;
    if (apart(e1.y * u0.x - e1.x * u0.y, e1.y * u1.x - e1.x * u1.y, fabs_(e1.y) * h.x + fabs_(e1.x) * h.y)) return false;
    // Edge e2.
    if (apart(e2.z * u0.y - e2.y * u0.z, e2.z * u1.y - e2.y * u1.z, fabs_(e2.z) * h.y + fabs_(e2.y) * h.z)) return false;
    if (apart(-e2.z * u0.x + e2.x * u0.z, -e2.z * u1.x + e2.x * u1.z, fabs_(e2.z) * h.x + fabs_(e2.x) * h.z)) return false;
    if (apart(e2.y * u1.x - e2.x * u1.y, e2.y * u2.x - e2.x * u2.y, fabs_(e2.y) * h.x + fabs_(e2.x) * h.y)) return false;
    // The coordinate axes.
    for (u32 i = 0; i < 3; ++i) {
        const float a = comp(u0, i), b = comp(u1, i), d = comp(u2, i), r = comp(h, i);
        if (min3(a, b, d) > r || max3(a, b, d) < -r) return false;
    }
    return plane_box(cross3(e0, e1), u0, h);
}

// Centre and half extents of a six-float box (min and max per axis) scaled by k.
void box_form(u32 box, float k, Vec3& c, Vec3& h) {
    float cc[3], hh[3];
    for (u32 i = 0; i < 3; ++i) {
        const float lo = rdf(box + 8 * i), hi = rdf(box + 8 * i + 4);
        cc[i] = (lo + hi) * k;
        hh[i] = (hi - lo) * k;
    }
    c = Vec3{cc[0], cc[1], cc[2]};
    h = Vec3{hh[0], hh[1], hh[2]};
}
Vec3 v3(u32 a) { return vec3_at(a); }
}  // namespace

bool sim_world_face_box_overlap(u32 mesh, u32 key, u32 box) {
    u32 v[3];
    if (!sim_world_face_vertices(mesh, key, v)) return false;
    Vec3 c, h;
    box_form(box, entry::sim_tri_box_face_scale.get(), c, h);
    return tri_box(c, h, v3(v[0]), v3(v[1]), v3(v[2]));
}

// a0 normal, a1 a point of the plane relative to the box centre, a2 half extents; v0 = 1 when
// the plane meets the box.
GUEST_FUNCTION(sim_plane_box_overlap, 0x088ECAD8) { ctx.v0() = plane_box(v3(ctx.a0()), v3(ctx.a1()), v3(ctx.a2())) ? 1u : 0u; }

// a0 centre, a1 half extents, a2 triangle (three points 12 bytes apart); v0 = 1 on overlap.
GUEST_FUNCTION(sim_tri_box_overlap, 0x088ECBBC) {
    const u32 t = ctx.a2();
    ctx.v0() = tri_box(v3(ctx.a0()), v3(ctx.a1()), v3(t), v3(t + 12), v3(t + 24)) ? 1u : 0u;
}

// a0 mesh, a1 face key, a2 box (six floats); v0 = 1 when that face meets the box.
// A key naming anything outside the mesh's arrays overlaps nothing.
GUEST_FUNCTION(sim_world_tri_box_overlap, 0x088ED7F8) { ctx.v0() = sim_world_face_box_overlap(ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; }

// a0, a1, a2 the three corners, a3 box (six floats); v0 = 1 on overlap.
GUEST_FUNCTION(sim_tri_points_box_overlap, 0x088EE5A0) {
    Vec3 c, h;
    box_form(ctx.a3(), entry::sim_tri_box_points_scale.get(), c, h);
    ctx.v0() = tri_box(c, h, v3(ctx.a0()), v3(ctx.a1()), v3(ctx.a2())) ? 1u : 0u;
}
