// The world ray cast: a query's ray walked through the part tree of the static world mesh and
// each reported part's quad tree, every candidate quad tested as its one or two triangles. The
// nearest accepted hit lowers the result's distance word as it goes; at the end the result gets
// the hit quad's flags, material, unit normal and face key.
#include <algorithm>
#include <cmath>
#include "game/math/box_tree.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/intersect.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_world_mesh.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 NO_PART = 0xFFFFFFFFu;
constexpr u32 QUERY_TWO_SIDED = 1u << 3;  // query flag: every triangle counts from both sides
constexpr u32 SURFACE_TWO_SIDED = 1u;     // surface flag of a two-sided quad
constexpr u8 FACING_UNSET = 2;            // the triangle test writes 0 or 1 only when it hits

enum class Tri { none, taken, back };

// What the quad callback learnt of the quad it last took: its flags and its first triangle's
// corners, which the end of the cast reports. Only one cast runs at a time (the mesh guard).
struct TakenQuad {
    u32 flags;
    u32 first[3];
};
TakenQuad g_taken{};

// One triangle of the quad against the query's ray. The triangle test sets the facing only
// when it hits, so a miss (whatever distance the miss value reads as) is never taken.
Tri test_triangle(Vec3 o, Vec3 d, u32 result, const u32 (&v)[3], bool two_sided) {
    u8 front = FACING_UNSET;
    const float t = ray_triangle_distance(o, d, vec3_at(v[0]), vec3_at(v[1]), vec3_at(v[2]), front);
    if (front == FACING_UNSET || !(t >= 0.0f) || !(t < get(result, qresult::distance))) return Tri::none;
    if (front != 1 && !two_sided) return Tri::back;
    set(result, qresult::distance, t);
    return Tri::taken;
}
}  // namespace

// Quad callback of the cast: a0 quad number within `sim_gather_part`.
GUEST_FUNCTION(sim_raycast_quad, 0x088EE230) {
    const u32 j = ctx.a0(), i = entry::sim_gather_part.get(), mesh = entry::sim_gather_mesh.get();
    const u32 q = entry::sim_ray_query.get(), result = entry::sim_ray_result.get();
    const u32 p = sim_world_part_at(mesh, i);
    u32 flags = 0;
    if (p == 0 || !sim_world_element_flags(ctx, mesh, p, j, flags)) return;
    // The flags are widened as a signed half word before the masks apply.
    const u32 f = (u32)(i32)(i16)(u16)flags;
    const u32 require = entry::query_include_mask_current.get();
    if (require != 0xFFFFFFFFu && (f & require) == 0) return;
    if ((f & entry::query_exclude_mask_current.get()) != 0) return;
    const bool two_sided = (f & SURFACE_TWO_SIDED) != 0 || (get(q, query::flags) & QUERY_TWO_SIDED) != 0;
    const Vec3 o = vec3_at(q + query::origin), d = vec3_at(q + query::direction);
    u32 first[3] = {};
    for (u32 half = 0; half < 2; ++half) {
        u32 v[3];
        // A bad number skips the quad; the second half of a one-triangle quad names nothing.
        if (!sim_world_face_vertices(mesh, wkey::face(i, j, half), v)) return;
        if (half == 0) std::copy(v, v + 3, first);
        const Tri r = test_triangle(o, d, result, v, two_sided);
        if (r == Tri::taken) {
            entry::sim_ray_hit_part.set(i);
            entry::sim_ray_hit_quad.set(j);
            g_taken = TakenQuad{flags, {first[0], first[1], first[2]}};
        }
        // A hit on the first triangle, from either side, settles the quad.
        if (r != Tri::none) return;
    }
}

// Part callback of the cast: a0 part index; its quads are walked along the same ray.
GUEST_FUNCTION(sim_raycast_part, 0x088EE1CC) {
    const u32 i = ctx.a0(), mesh = entry::sim_gather_mesh.get(), q = entry::sim_ray_query.get();
    const u32 p = sim_world_part_at(mesh, i);
    if (p == 0) return;
    entry::sim_gather_part.set(i);
    box_tree_ray(ctx, p + simwpart::quad_tree, q + query::origin, q + query::direction,
                 entry::sim_ray_result.get() + qresult::distance.offset, guest_entry_address(entry::sim_raycast_quad), 1u);
}

namespace {
// The cast of both entries below: whether a triangle was hit.
bool raycast_mesh(CpuContext& ctx, u32 mesh, u32 q, u32 result) {
    if (get(mesh, simwmesh::part_count) == 0) return false;
    {
        const SimMeshQueryGuard running("sim_raycast_world_mesh");
        entry::sim_ray_query.set(q);
        entry::sim_ray_result.set(result);
        entry::sim_gather_mesh.set(mesh);
        entry::sim_ray_hit_part.set(NO_PART);
        box_tree_ray(ctx, mesh + simwmesh::part_tree, q + query::origin, q + query::direction,
                     result + qresult::distance.offset, guest_entry_address(entry::sim_raycast_part), 0u);
    }
    const u32 hp = entry::sim_ray_hit_part.get(), g = entry::sim_ray_hit_quad.get();
    if (hp == NO_PART) return false;
    const u32 p = sim_world_part_at(mesh, hp);
    if (p == 0) return false;
    // The quad callback read the hit quad's flags and first corners through the checked reads.
    const u32 flags = g_taken.flags;
    const u32 (&v)[3] = g_taken.first;
    // The normal is the first triangle's, whichever half was hit; a degenerate first triangle
    // gives a zero normal rather than a division by zero.
    Vec3 n = cross3(vec3_at(v[1]) - vec3_at(v[0]), vec3_at(v[2]) - vec3_at(v[0]));
    const float len2 = dot3(n, n);
    if (len2 != 0.0f) n = n * (1.0f / std::sqrt(len2));
    vec3_put(result + qresult::normal, n);
    set(result, qresult::surface_attr, (u16)flags);
    const u32 m = get(p, simwpart::first_material) + ((get(p, simwpart::flags) & simwpart::ONE_MATERIAL) != 0 ? 0u : g);
    set(result, qresult::surface_id, rd16(get(mesh, simwmesh::materials) + 2 * m));
    set(result, qresult::primitive_key, wkey::face(hp, g, 0));
    return true;
}
}  // namespace

// a0 mesh, a1 query, a2 result (its distance word set to the query's reach by the caller);
// v0 = 1 when a triangle was hit. Without a hit the result is left as it was.
GUEST_FUNCTION(sim_raycast_world_mesh, 0x088EE01C) { ctx.v0() = raycast_mesh(ctx, ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; }

// a0 query, a1 result: the cast above on the level's own mesh (v0 as there). The ray queries
// of the math module reach the static world through this entry.
GUEST_FUNCTION(sim_world_raycast, 0x088EE550) {
    ctx.v0() = raycast_mesh(ctx, entry::sim_world_mesh, ctx.a0(), ctx.a1()) ? 1u : 0u;
}
