// The iterator over a mesh-shaped body's triangles (12 bytes). Bind it by storing the mesh and
// zeroing the rest; then take triangles with `sim_mesh_iter_get` and step with
// `sim_mesh_iter_next` until the get answers 0.
#pragma once
#include "game/simulation/narrowphase/sim_narrow.h"

namespace simmeshiter {
constexpr Field<u32, 0> index;  // the current face
constexpr Field<u8, 4> half;    // 1 while on a quad's second triangle
constexpr Field<u32, 8> mesh;   // the collision mesh record
constexpr u32 size = 12;
static_assert(fields_fit(size, index, half, mesh));
inline void bind(u32 it, u32 mesh_addr) {
    set(it, mesh, mesh_addr);
    set(it, half, (u8)0);
    set(it, index, 0u);
}
}  // namespace simmeshiter
