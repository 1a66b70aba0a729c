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

// What the tests of one cast share, read when it starts: the mesh, the query's ray, flag and
// the masks it set, the result, the triangle test's constants, and the part being walked.
// Nothing else writes any of them while the cast runs (the mesh guard keeps a second one out,
// and the walks hand their leaves to the tests below), so `best` is the result's distance word
// as it stands: each accepted hit writes both.
struct Cast {
    CpuContext& ctx;
    u32 mesh, q, result;
    Vec3 o, d;
    float best;
    u32 include, exclude;
    bool query_two_sided;
    TriangleTestConsts tc;
    u32 part = 0, part_rec = 0;
};
Cast cast_of(CpuContext& ctx, u32 mesh, u32 q, u32 result) {
    return Cast{ctx,
                mesh,
                q,
                result,
                vec3_at(q + query::origin),
                vec3_at(q + query::direction),
                get(result, qresult::distance),
                entry::query_include_mask_current.get(),
                entry::query_exclude_mask_current.get(),
                (get(q, query::flags) & QUERY_TWO_SIDED) != 0,
                triangle_test_consts()};
}
// The cast the callbacks' guest entries are part of, from its globals.
Cast cast_from_globals(CpuContext& ctx) {
    return cast_of(ctx, entry::sim_gather_mesh.get(), entry::sim_ray_query.get(), entry::sim_ray_result.get());
}

// One triangle of the quad against the query's ray. The triangle test sets the facing only
// when it hits, so a miss (whatever distance the miss value reads as) is never taken.
Tri test_triangle(Cast& c, const u32 (&v)[3], bool two_sided) {
    u8 front = FACING_UNSET;
    const float t = ray_triangle_distance(c.tc, c.o, c.d, vec3_at(v[0]), vec3_at(v[1]), vec3_at(v[2]), front);
    if (front == FACING_UNSET || !(t >= 0.0f) || !(t < c.best)) return Tri::none;
    if (front != 1 && !two_sided) return Tri::back;
    set(c.result, qresult::distance, t);
    c.best = t;
    return Tri::taken;
}

// The quad's triangles as its face keys name them (corners 0-1-2, then 2-3-0): the key holds
// 16 bits of the part and 15 of the quad, so those are the part and quad the corners come from.
// The first triangle's three vertex records, with the quad record and its part for the second;
// false when a number is out of range (each such fault logged as the face reads log it).
bool first_triangle(const Cast& c, u32 j, u32& part_rec, u32& quad_rec, u32 (&v)[3]) {
    part_rec = c.part <= 0xFFFFu ? c.part_rec : sim_world_part_at(c.mesh, c.part & 0xFFFFu);
    if (part_rec == 0) return false;
    quad_rec = sim_world_quad_at(c.mesh, part_rec, j & 0x7FFFu);
    if (quad_rec == 0) return false;
    for (u32 k = 0; k < 3; ++k) {
        const u16 n = rd16(quad_rec + simwquad::corner(k));
        v[k] = n == simwmesh::NO_CORNER ? 0u : sim_world_vertex_at(c.mesh, part_rec, n);
        if (v[k] == 0) return false;
    }
    return true;
}
// The second triangle needs only corner 3 more (corners 2 and 0 were found in range for the
// first); a one-triangle quad's fourth number names nothing.
bool second_triangle(const Cast& c, u32 part_rec, u32 quad_rec, const u32 (&first)[3], u32 (&v)[3]) {
    const u16 n = rd16(quad_rec + simwquad::corner(3));
    const u32 v3 = n == simwmesh::NO_CORNER ? 0u : sim_world_vertex_at(c.mesh, part_rec, n);
    if (v3 == 0) return false;
    v[0] = first[2], v[1] = v3, v[2] = first[0];
    return true;
}

// Quad `j` of the cast's current part: its flags through the masks, then its triangles.
void cast_quad(Cast& c, u32 j) {
    u32 flags = 0;
    if (!sim_world_element_flags(c.ctx, c.mesh, c.part_rec, j, flags)) return;
    // The flags are widened as a signed half word before the masks apply.
    const u32 f = (u32)(i32)(i16)(u16)flags;
    if (c.include != 0xFFFFFFFFu && (f & c.include) == 0) return;
    if ((f & c.exclude) != 0) return;
    const bool two_sided = (f & SURFACE_TWO_SIDED) != 0 || c.query_two_sided;
    u32 part_rec = 0, quad_rec = 0, first[3];
    // A bad number skips the quad.
    if (!first_triangle(c, j, part_rec, quad_rec, first)) return;
    auto taken = [&] {
        entry::sim_ray_hit_part.set(c.part);
        entry::sim_ray_hit_quad.set(j);
        g_taken = TakenQuad{flags, {first[0], first[1], first[2]}};
    };
    Tri r = test_triangle(c, first, two_sided);
    if (r == Tri::taken) taken();
    // A hit on the first triangle, from either side, settles the quad.
    if (r != Tri::none) return;
    u32 second[3];
    if (!second_triangle(c, part_rec, quad_rec, first, second)) return;
    if (test_triangle(c, second, two_sided) == Tri::taken) taken();
}

// Part `i`: its quads walked along the same ray, each through the quad test.
void cast_part(Cast& c, u32 i) {
    const u32 p = sim_world_part_at(c.mesh, i);
    if (p == 0) return;
    entry::sim_gather_part.set(i);
    c.part = i, c.part_rec = p;
    const BoxTreeLeaf leaf{[](void* env, u32 j) { cast_quad(*static_cast<Cast*>(env), j); }, &c};
    box_tree_ray(c.o, c.d, p + simwpart::quad_tree, c.best, leaf);
}
}  // namespace

// Quad callback of the cast: a0 quad number within `sim_gather_part`.
GUEST_FUNCTION(sim_raycast_quad, 0x088EE230) {
    const u32 j = ctx.a0();
    Cast c = cast_from_globals(ctx);
    c.part = entry::sim_gather_part.get();
    c.part_rec = sim_world_part_at(c.mesh, c.part);
    if (c.part_rec != 0) cast_quad(c, j);
}

// Part callback of the cast: a0 part index; its quads are walked along the same ray.
GUEST_FUNCTION(sim_raycast_part, 0x088EE1CC) {
    const u32 i = ctx.a0();
    Cast c = cast_from_globals(ctx);
    cast_part(c, i);
}

namespace {
// The cast of both entries below: whether a triangle was hit. The part tree's leaves go to the
// part callback's body and the quad trees' to the quad callback's, called here directly.
bool raycast_mesh(CpuContext& ctx, u32 mesh, u32 q, u32 result) {
    if (get(mesh, simwmesh::part_count) == 0) return false;
    {
        const SimMeshQueryGuard running("sim_raycast_world_mesh");
        entry::sim_ray_query.set(q);
        entry::sim_ray_result.set(result);
        entry::sim_gather_mesh.set(mesh);
        entry::sim_ray_hit_part.set(NO_PART);
        Cast c = cast_of(ctx, mesh, q, result);
        const BoxTreeLeaf leaf{[](void* env, u32 i) { cast_part(*static_cast<Cast*>(env), i); }, &c};
        box_tree_ray(c.o, c.d, mesh + simwmesh::part_tree, c.best, leaf);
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
