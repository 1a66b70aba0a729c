// Records of the motion-type-1 mover and of the step listeners: one contact of a sweep, the
// triangle and mesh iterator the sweep kernels fill, the listener base and the mover volume (the
// oriented box comes with the narrow-phase kernels). Layouts are shared with kernels and classes
// outside this directory, so every offset is part of the format.
#pragma once
#include "game/simulation/sim_world_mesh.h"
#include "game/simulation/narrowphase/sim_narrow.h"  // the oriented box record (simobb)

// ---- SimSweepHit (32 bytes): one contact that a sweep reports ----------------------------------
namespace sweephit {
constexpr u32 normal = 0;             // unit, from the surface towards the mover
constexpr Field<u32, 16> surface;     // 16-bit surface flags, zero-extended
constexpr Field<i32, 20> item;        // static item word, -1 for a body
constexpr Field<u8, 24> kind;         // the triangle sweep's flag byte, 0 for a body
constexpr u32 size = 32;
constexpr u32 MAX = 8;                // a sweep keeps at most this many
constexpr u32 SLIDE_DOWN = 1u << 4;   // surface bit: always ground, and slides the mover down
static_assert(fields_fit(size, surface, item, kind));
}  // namespace sweephit

// ---- SimTriangle (48 bytes): three vertices, one vec4 each -----------------------------------
namespace simtri {
constexpr u32 size = 48;
}

// ---- SimMeshIter (12 bytes) and the count of the mesh it walks -------------------------------
namespace meshiter {
constexpr Field<u32, 0> index;
constexpr Field<u8, 4> state;
constexpr Field<u32, 8> mesh;
constexpr u32 size = 12;
static_assert(fields_fit(size, index, state, mesh));
}  // namespace meshiter
namespace meshrec {
constexpr Field<u32, 48> triangle_count;
}

// The body fields the mover names for its own use (the record is `simbody`).
namespace mover_body {
constexpr u32 command = simbody::velocity_increment;  // displacement asked for this step
constexpr u32 ground = simbody::angular_velocity;     // ground vector of bodies with bit 7
constexpr u32 step = simbody::step_velocity;          // displacement of the step
constexpr u32 fall = simbody::accumulated_velocity;   // fall velocity
constexpr u32 proxy_faces = simbody::proxy + 24;      // head of the proxy's triangle entries
}  // namespace mover_body
namespace proxy_face {
constexpr Field<u32, 0> item;
constexpr Field<u32, 8> word;
constexpr Field<u32, 12> next;
}  // namespace proxy_face

// ---- SimStepListener (12 bytes) and SimMoverVolume (112 bytes) -------------------------------
namespace listener {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> id;
constexpr Field<u32, 8> flags;
constexpr u32 DESTROY = 1u << 0;  // destroyed by the next listener pass
constexpr u32 ACTIVE = 1u << 1;   // stepped by the listener pass
constexpr u32 NO_ID = 999;        // never filed
}  // namespace listener
namespace mover_volume {
constexpr u32 box = 16;       // SimObb
constexpr u32 velocity = 96;  // vec4, units per second
constexpr u32 size = 112;
}  // namespace mover_volume
// A query result: one head word over 8-byte nodes {body, next}.
namespace query_node {
constexpr Field<u32, 0> body;
constexpr Field<u32, 4> next;
}  // namespace query_node
