// Reading triangles of the static collision mesh through a stand-alone collision proxy: the
// proxy's result nodes carry packed triangle references (part << 16 | quad << 1 | half), which
// name one half of a quad of one mesh part. Effects that lay geometry onto the ground (surface
// marks, drop shadows) share these views and the checked fetch.
#pragma once
#include "game/effects/render/polygon_clip.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

// The proxy these effects query is the simulation's own record; they ask for the world's static
// triangles only: exclusion mask 2 and faces only.
constexpr u16 PROXY_STATIC_TRIANGLES = 2;

// The static collision mesh: its parts, quads and vertices with their counts.
namespace world {
constexpr Field<u32, 0> parts;
constexpr Field<u32, 4> part_count;
constexpr Field<u32, 40> quad_count;
constexpr Field<u32, 44> quads;
constexpr Field<u32, 52> vertex_count;
constexpr Field<u32, 56> vertices;
constexpr u32 PART_BYTES = 56, QUAD_BYTES = 8, VERTEX_BYTES = 16;
}  // namespace world
namespace wpart {
constexpr Field<u32, 0> first_quad;
constexpr Field<u32, 4> first_vertex;
}  // namespace wpart

// Result lists longer than this are taken as damaged links.
constexpr u32 MAX_OVERLAPS = 0x100000;

inline ClipPoint read_point(u32 at) { return {rdf(at), rdf(at + 4), rdf(at + 8)}; }

// Reads the three corners of a packed triangle reference; false when the part, the quad or a
// vertex number points outside the mesh's arrays.
inline bool fetch_triangle(u32 ref, ClipPoint (&tri)[3]) {
    const u32 mesh = entry::sim_world_mesh;
    const u32 part = ref >> 16, quad = (ref & 0xFFFFu) >> 1, half = ref & 1u;
    if (part >= get(mesh, world::part_count)) return false;
    const u32 p = get(mesh, world::parts) + world::PART_BYTES * part;
    const u64 q = u64{get(p, wpart::first_quad)} + quad;
    if (q >= get(mesh, world::quad_count)) return false;
    const u32 quad_at = get(mesh, world::quads) + world::QUAD_BYTES * static_cast<u32>(q);
    static constexpr u32 corners[2][3] = {{0, 1, 2}, {2, 3, 0}};
    const u32 first_vertex = get(p, wpart::first_vertex);
    for (u32 i = 0; i < 3; ++i) {
        const u64 v = u64{first_vertex} + rd16(quad_at + 2 * corners[half][i]);
        if (v >= get(mesh, world::vertex_count)) return false;
        tri[i] = read_point(get(mesh, world::vertices) + world::VERTEX_BYTES * static_cast<u32>(v));
    }
    return true;
}
