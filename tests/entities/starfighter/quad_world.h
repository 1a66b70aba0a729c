// A test-side level of free quads for the world ray cast: each quad is four corners (its two
// triangles 0-1-2 and 0-2-3, the front side where (c1 - c0) x (c2 - c0) points), one part of the
// static world mesh under a box tree. Floors and tilted walls alike, for the craft's probes.
#pragma once
#include <algorithm>
#include <array>
#include <functional>
#include <vector>
#include "game/simulation/sim_world_mesh.h"
#include "tests/math/box_tree_builder.h"

namespace quad_world {
using Quad = std::array<Vec3, 4>;

// A level square of half-width h at height y centred on (x, z), facing up.
inline Quad floor_tile(float x, float z, float y, float h) {
    return {Vec3{x - h, y, z - h}, Vec3{x - h, y, z + h}, Vec3{x + h, y, z + h}, Vec3{x + h, y, z - h}};
}

// Fills the mesh record at `mesh` (arrays and node data from `alloc`); no quads leave it empty.
inline void build(u32 mesh, const std::vector<Quad>& quads, const std::function<u32(u32)>& alloc) {
    guest_fill(mesh, 0, simwmesh::size);
    const u32 n = (u32)quads.size();
    if (n == 0) return;
    std::vector<geo_test::Tri> bounds;
    for (const Quad& q : quads) {
        Vec3 lo = q[0], hi = q[0];
        for (const Vec3& c : q)
            lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)},
            hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
        bounds.push_back({{lo, hi, lo}});
    }
    const u32 parts = alloc(simwpart::size), qs = alloc(simwmesh::QUAD_BYTES * n), verts = alloc(simwmesh::VERTEX_BYTES * 4 * n);
    const u32 surfaces = alloc(2 * n), materials = alloc(2 * n), features = alloc(n);
    guest_fill(parts, 0, simwpart::size);
    guest_fill(features, 0, n);
    set(mesh, simwmesh::parts, parts), set(mesh, simwmesh::part_count, 1u);
    set(mesh, simwmesh::quads, qs), set(mesh, simwmesh::quad_count, n);
    set(mesh, simwmesh::vertices, verts), set(mesh, simwmesh::vertex_count, 4 * n);
    set(mesh, simwmesh::surfaces, surfaces), set(mesh, simwmesh::surface_count, n);
    set(mesh, simwmesh::materials, materials), set(mesh, simwmesh::material_count, n);
    set(mesh, simwmesh::quad_features, features);
    const geo_test::TreeBuild tb = geo_test::build_box_tree(parts + simwpart::quad_tree, bounds, alloc);
    for (u32 j = 0; j < n; ++j) {
        const Quad& q = quads[tb.leaf_tri[j]];
        for (u32 k = 0; k < 4; ++k) {
            vec3_put(verts + simwmesh::VERTEX_BYTES * (4 * j + k), q[k]);
            wr16(qs + simwmesh::QUAD_BYTES * j + 2 * k, (u16)(4 * j + k));
        }
        wr16(surfaces + 2 * j, 0);
        wr16(materials + 2 * j, (u16)j);
    }
    set(mesh, simwmesh::part_tree_nodes, 0u);
    for (u32 w = 0; w < 6; ++w) wr32(mesh + simwmesh::part_tree_box + 4 * w, rd32(parts + simwpart::box + 4 * w));
}
}  // namespace quad_world
