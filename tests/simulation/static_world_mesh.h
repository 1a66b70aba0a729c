// Test support: the simulation's static world mesh laid out from a short list of quads, so the
// real collision proxies (sim_proxy_reset / sim_proxy_update) gather from it. The mesh has one
// part whose quads sit under a box tree; each quad owns four vertices of its own and has its own
// surface flags, no material and no contact edges or corners. The proxies' entry pools come from
// the simulation's start-up step, and the box factors of the face tests are the plain values the
// simulation tests use for the image's constants.
#pragma once
#include <algorithm>
#include <array>
#include <vector>
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world_mesh.h"
#include "game/toolkit/toolkit.h"
#include "tests/math/box_tree_builder.h"

namespace world_mesh_test {
struct Quad {
    std::array<Vec3, 4> corner;  // the second half is corners 2, 3, 0
    u16 surface = 0;
};

// The proxies' start: their pools and the constants of the box tests and of an emptied proxy.
inline void proxies_start(CpuContext& ctx) {
    gcall<entry::sim_static_init_proxy_pools_ctor>(ctx);
    entry::sim_tri_box_face_scale.set(0.5f);
    entry::sim_segment_box_half.set(0.5f);
    entry::sim_proxy_reset_min.set(1e30f);
    entry::sim_proxy_reset_max.set(-1e30f);
}

// Whether a proxy pool has every entry back (an emptied pool gives its chunks back).
inline bool pool_empty(u32 pool) { return rd32(pool) == 0; }
inline bool proxy_pools_empty() {
    return pool_empty(entry::sim_proxy_face_pool) && pool_empty(entry::sim_proxy_edge_pool) &&
           pool_empty(entry::sim_proxy_vertex_pool);
}

// Lays the mesh out from `at` (64 KB are used) and returns, for each quad of `quads`, its number
// within the part (the tree's leaf order decides it).
inline std::vector<u32> put(u32 at, const std::vector<Quad>& quads) {
    const u32 n = static_cast<u32>(quads.size());
    const u32 parts = at, quad_words = at + 0x100, verts = at + 0x1000, surfaces = at + 0x5000, materials = at + 0x5800,
              features = at + 0x6000;
    u32 tree_at = at + 0x8000;
    const u32 mesh = entry::sim_world_mesh;
    guest_fill(mesh, 0, simwmesh::size);
    set(mesh, simwmesh::parts, parts);
    set(mesh, simwmesh::part_count, 1u);
    set(mesh, simwmesh::quad_count, n);
    set(mesh, simwmesh::quads, quad_words);
    set(mesh, simwmesh::vertex_count, 4 * n);
    set(mesh, simwmesh::vertices, verts);
    set(mesh, simwmesh::surface_count, n);
    set(mesh, simwmesh::surfaces, surfaces);
    set(mesh, simwmesh::material_count, n);
    set(mesh, simwmesh::materials, materials);
    set(mesh, simwmesh::quad_features, features);
    guest_fill(parts, 0, simwpart::size);
    // The tree is built over each quad's bounds.
    std::vector<geo_test::Tri> bounds;
    for (const Quad& q : quads) {
        Vec3 lo = q.corner[0], hi = q.corner[0];
        for (const Vec3& c : q.corner) {
            lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
            hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
        }
        bounds.push_back({{lo, hi, lo}});
    }
    const geo_test::TreeBuild tb = geo_test::build_box_tree(parts + simwpart::quad_tree, bounds, [&tree_at](u32 bytes) {
        const u32 block = tree_at;
        tree_at += (bytes + 15u) & ~15u;
        return block;
    });
    std::vector<u32> number(n);
    for (u32 j = 0; j < n; ++j) {
        const u32 src = tb.leaf_tri[j];
        number[src] = j;
        for (u32 k = 0; k < 4; ++k) {
            const Vec3& c = quads[src].corner[k];
            wrf(verts + 16 * (4 * j + k), c.x);
            wrf(verts + 16 * (4 * j + k) + 4, c.y);
            wrf(verts + 16 * (4 * j + k) + 8, c.z);
            wr16(quad_words + simwmesh::QUAD_BYTES * j + 2 * k, static_cast<u16>(4 * j + k));
        }
        wr16(surfaces + 2 * j, quads[src].surface);
        wr16(materials + 2 * j, 0xFFFF);
        wr8(features + j, 0);
    }
    // The part tree is one element: the part under the whole mesh's box.
    set(mesh, simwmesh::part_tree_nodes, 0u);
    for (u32 w = 0; w < 6; ++w) wr32(mesh + simwmesh::part_tree_box + 4 * w, rd32(parts + simwpart::box + 4 * w));
    return number;
}
}  // namespace world_mesh_test
