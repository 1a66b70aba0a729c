// The level's static collision mesh, `sim_world_mesh`: parts, each with a run of quads and a run
// of vertices and a box tree over its quads, under a tree over the parts. The level loader fills
// it; the simulation, its proxies and ray casts and the effects that lay marks on the ground
// read it through these views and the checked element reads below.
#pragma once
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"

// ---- SimWorldMesh (88 bytes) ---------------------------------------------------------------------
namespace simwmesh {
constexpr Field<u32, 0> parts;  // SimWorldMeshPart array
constexpr Field<u32, 4> part_count;
constexpr u32 part_tree = 8;  // box tree over the parts (32 bytes)
constexpr Field<u32, 8> part_tree_nodes;  // node count; 0 = the tree is one element
constexpr u32 part_tree_box = 12;         // low and high bound per axis, x first
constexpr Field<u32, 36> part_tree_data;
constexpr Field<u32, 40> quad_count;
constexpr Field<u32, 44> quads;
constexpr Field<u32, 48> quad_features;  // one byte a quad: edges and corners that take part in contacts
constexpr Field<u32, 52> vertex_count;
constexpr Field<u32, 56> vertices;
constexpr Field<u32, 60> surface_count;
constexpr Field<u32, 64> surfaces;  // u16 surface flags
constexpr Field<u32, 68> material_count;
constexpr Field<u32, 72> materials;  // i16 id-record ids
constexpr Field<u8, 76> shared_tree_data;
constexpr Field<u32, 80> tree_block;
constexpr Field<u32, 84> spare;
constexpr u32 size = 88;
static_assert(fields_fit(size, parts, part_count, part_tree_nodes, part_tree_data, quad_count, quads, quad_features,
                         vertex_count, vertices, surface_count, surfaces, material_count, materials, shared_tree_data,
                         tree_block, spare));
constexpr u32 QUAD_BYTES = 8, VERTEX_BYTES = 16;
constexpr u16 NO_CORNER = 0xFFFF;  // fourth number of a quad that is one triangle
// More parts than a face key can name are refused by the loader.
constexpr u32 MAX_PARTS = 0x10000;
}  // namespace simwmesh

// A quad of a part: four vertex numbers within the part, the fourth NO_CORNER for a triangle.
namespace simwquad {
constexpr Field<u16, 0> c0;
constexpr Field<u16, 2> c1;
constexpr Field<u16, 4> c2;
constexpr Field<u16, 6> c3;
constexpr u32 size = simwmesh::QUAD_BYTES;
static_assert(fields_fit(size, c0, c1, c2, c3));
constexpr u32 corner(u32 k) { return 2 * k; }  // offset of number k
}  // namespace simwquad

// ---- SimWorldMeshPart (56 bytes) ----------------------------------------------------------------
namespace simwpart {
constexpr Field<u32, 0> first_quad;
constexpr Field<u32, 4> first_vertex;
constexpr Field<u32, 8> unused;
constexpr u32 quad_tree = 12;  // box tree over the part's quads (32 bytes)
constexpr Field<u32, 12> quad_tree_nodes;
constexpr u32 box = 16;
constexpr Field<u32, 40> quad_tree_data;
constexpr Field<u32, 44> first_surface;
constexpr Field<u32, 48> first_material;
constexpr Field<u32, 52> flags;  // bit 0: one surface entry for all quads; bit 1: one material
constexpr u32 size = 56;
static_assert(fields_fit(size, first_quad, first_vertex, unused, quad_tree_nodes, quad_tree_data, first_surface,
                         first_material, flags));
constexpr u32 ONE_SURFACE = 1u, ONE_MATERIAL = 2u;
}  // namespace simwpart

// World face keys: part in the high half, the quad within the part in bits 15..1, the half in
// bit 0 (the first half is corners 0-1-2, the second 2-3-0).
namespace wkey {
constexpr u32 part(u32 key) { return key >> 16; }
constexpr u32 quad(u32 key) { return (key >> 1) & 0x7FFFu; }
constexpr u32 half(u32 key) { return key & 1u; }
constexpr u32 face(u32 part, u32 quad, u32 half) { return (part << 16) | ((quad & 0x7FFFu) << 1) | (half & 1u); }
}  // namespace wkey

// The checked element reads. The mesh is disc data: a part, quad, vertex, surface or material
// number that falls outside its array names nothing, and the reader skips the element (each
// kind of fault is logged once).

// An element number outside its array: logged once per kind of element (the reads below).
enum class SimWorldFault { part, quad, vertex };
[[gnu::cold]] void sim_world_range_fault(SimWorldFault kind, u32 number, u32 count);

// The part record of part `part`, or 0 when the mesh has no such part.
inline u32 sim_world_part_at(u32 mesh, u32 part) {
    const u32 n = get(mesh, simwmesh::part_count);
    if (part >= n) {
        sim_world_range_fault(SimWorldFault::part, part, n);
        return 0;
    }
    return get(mesh, simwmesh::parts) + simwpart::size * part;
}
// The quad record of quad `j` of a part, or 0 when it lies outside the quad array.
inline u32 sim_world_quad_at(u32 mesh, u32 part_rec, u32 j) {
    const u64 q = u64{get(part_rec, simwpart::first_quad)} + j;
    const u32 n = get(mesh, simwmesh::quad_count);
    if (j > 0x7FFFu || q >= n) {
        sim_world_range_fault(SimWorldFault::quad, (u32)q, n);
        return 0;
    }
    return get(mesh, simwmesh::quads) + simwmesh::QUAD_BYTES * (u32)q;
}
// The vertex record of the part's vertex `n`, or 0 outside the vertex array.
inline u32 sim_world_vertex_at(u32 mesh, u32 part_rec, u32 v) {
    const u64 i = u64{get(part_rec, simwpart::first_vertex)} + v;
    const u32 n = get(mesh, simwmesh::vertex_count);
    if (i >= n) {
        sim_world_range_fault(SimWorldFault::vertex, (u32)i, n);
        return 0;
    }
    return get(mesh, simwmesh::vertices) + simwmesh::VERTEX_BYTES * (u32)i;
}
// The vertex record a world vertex key (part << 16 | the part's vertex) names, or 0 outside the
// mesh.
u32 sim_world_vertex_key_at(u32 mesh, u32 key);
// The three vertex records of the triangle a face key names; false (and `out` untouched) when
// any of its numbers is out of range, or the key's second half names a quad that is one triangle.
inline bool sim_world_face_vertices(u32 mesh, u32 key, u32 (&out)[3]) {
    const u32 p = sim_world_part_at(mesh, wkey::part(key));
    if (p == 0) return false;
    const u32 q = sim_world_quad_at(mesh, p, wkey::quad(key));
    if (q == 0) return false;
    constexpr u32 corner[2][3] = {{0, 1, 2}, {2, 3, 0}};
    u32 v[3];
    for (u32 k = 0; k < 3; ++k) {
        const u16 n = rd16(q + simwquad::corner(corner[wkey::half(key)][k]));
        // A triangle has no second half: its fourth number names no vertex.
        v[k] = n == simwmesh::NO_CORNER ? 0u : sim_world_vertex_at(mesh, p, n);
        if (v[k] == 0) return false;
    }
    for (u32 k = 0; k < 3; ++k) out[k] = v[k];
    return true;
}
// The surface flags of quad `j` of a part with its material's bits; false when the surface or
// material number is out of range.
bool sim_world_element_flags(CpuContext& ctx, u32 mesh, u32 part_rec, u32 j, u32& flags);
// Whether the triangle a face key names overlaps a six-float box; false for a key naming
// anything outside the mesh.
bool sim_world_face_box_overlap(u32 mesh, u32 key, u32 box);

// The proxy gather and the world ray cast keep their state in the same guest globals, so one of
// them runs at a time: holding this while one runs makes a second start fatal.
class SimMeshQueryGuard {
public:
    explicit SimMeshQueryGuard(const char* who);
    ~SimMeshQueryGuard();
    SimMeshQueryGuard(const SimMeshQueryGuard&) = delete;
    SimMeshQueryGuard& operator=(const SimMeshQueryGuard&) = delete;
};
