// Reading triangles of the static collision mesh through a stand-alone collision proxy: the
// proxy's result nodes carry packed triangle references (part << 16 | quad << 1 | half), which
// name one half of a quad of one mesh part. Effects that lay geometry onto the ground (surface
// marks, drop shadows) share these views and the checked fetch.
#pragma once
#include "game/effects/render/polygon_clip.h"
#include "game/math/geometry.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world_mesh.h"
#include "game/toolkit/toolkit.h"

// The proxy these effects query is the simulation's own record; they ask for the world's static
// triangles only: exclusion mask 2 and faces only.
constexpr u16 PROXY_STATIC_TRIANGLES = 2;

// Result lists longer than this are taken as damaged links.
constexpr u32 MAX_OVERLAPS = 0x100000;

inline ClipPoint read_point(u32 at) {
    const Vec3 p = vec3_at(at);
    return {p.x, p.y, p.z};
}

// Reads the three corners of a packed triangle reference; false when the part, the quad or a
// vertex number points outside the mesh's arrays.
inline bool fetch_triangle(u32 ref, ClipPoint (&tri)[3]) {
    u32 v[3];
    if (!sim_world_face_vertices(entry::sim_world_mesh, ref, v)) return false;
    for (u32 i = 0; i < 3; ++i) tri[i] = read_point(v[i]);
    return true;
}
