// A test-side level for the world ray cast: square walls across the +x axis, each one quad of
// the static world mesh (one part, its quads under a box tree), facing back along the axis so a
// ray from the origin along +x meets their front sides. A wall's material id is its id.
#pragma once
#include <functional>
#include <vector>
#include "game/simulation/sim_world_mesh.h"
#include "tests/math/box_tree_builder.h"

namespace plane_world {
struct Wall {
    float x;
    u16 id;
};

// Fills the mesh record at `mesh` (arrays and node data from `alloc`); no walls leave it empty.
inline void build(u32 mesh, const std::vector<Wall>& walls, const std::function<u32(u32)>& alloc) {
    guest_fill(mesh, 0, simwmesh::size);
    const u32 n = (u32)walls.size();
    if (n == 0) return;
    // Bounds of each wall; the diagonal of the quad stays off the axis, so the axis meets the
    // inside of one triangle rather than the edge both share. Sides of 2 and 4 keep the cast's
    // distances exact for walls at whole x.
    std::vector<geo_test::Tri> bounds;
    for (const Wall& w : walls) bounds.push_back({{Vec3{w.x, -1.0f, -1.0f}, Vec3{w.x, 1.0f, 3.0f}, Vec3{w.x, -1.0f, -1.0f}}});
    const u32 parts = alloc(simwpart::size), quads = alloc(simwmesh::QUAD_BYTES * n), verts = alloc(simwmesh::VERTEX_BYTES * 4 * n);
    const u32 surfaces = alloc(2 * n), materials = alloc(2 * n), features = alloc(n);
    guest_fill(parts, 0, simwpart::size);
    guest_fill(features, 0, n);
    set(mesh, simwmesh::parts, parts), set(mesh, simwmesh::part_count, 1u);
    set(mesh, simwmesh::quads, quads), set(mesh, simwmesh::quad_count, n);
    set(mesh, simwmesh::vertices, verts), set(mesh, simwmesh::vertex_count, 4 * n);
    set(mesh, simwmesh::surfaces, surfaces), set(mesh, simwmesh::surface_count, n);
    set(mesh, simwmesh::materials, materials), set(mesh, simwmesh::material_count, n);
    set(mesh, simwmesh::quad_features, features);
    const geo_test::TreeBuild tb = geo_test::build_box_tree(parts + simwpart::quad_tree, bounds, alloc);
    for (u32 j = 0; j < n; ++j) {
        const Wall& w = walls[tb.leaf_tri[j]];
        // Corners ordered so that both triangles' normals point to −x.
        const Vec3 c[4] = {{w.x, -1.0f, -1.0f}, {w.x, -1.0f, 3.0f}, {w.x, 1.0f, 3.0f}, {w.x, 1.0f, -1.0f}};
        for (u32 k = 0; k < 4; ++k) {
            vec3_put(verts + simwmesh::VERTEX_BYTES * (4 * j + k), c[k]);
            wr16(quads + simwmesh::QUAD_BYTES * j + 2 * k, (u16)(4 * j + k));
        }
        wr16(surfaces + 2 * j, 0);
        wr16(materials + 2 * j, w.id);
    }
    // The part tree is a single element: the part under its own quad tree's box.
    set(mesh, simwmesh::part_tree_nodes, 0u);
    for (u32 w = 0; w < 6; ++w) wr32(mesh + simwmesh::part_tree_box + 4 * w, rd32(parts + simwpart::box + 4 * w));
}
}  // namespace plane_world
