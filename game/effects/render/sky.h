// The sky of a level: the chunk's values (colours, angle, eight texture names, sharing flags),
// the sky box built from them and the set of model objects drawn as part of the sky. The
// records below are shared by the sky environment, the sky box and the sky pass.
#pragma once
#include "game/effects/render/entries.h"
#include "game/toolkit/toolkit.h"

// One texture-name slot: a heap copy of the name with its length and capacity.
namespace skyname {
constexpr Field<u32, 0> text;
constexpr Field<u32, 4> length;
constexpr Field<u32, 8> capacity;
constexpr u32 size = 12;
constexpr u32 COUNT = 8;
static_assert(fields_fit(size, text, length, capacity));
}  // namespace skyname

inline u32 sky_name_slot(u32 i) { return entry::sky_name_slots + skyname::size * i; }

// The sky box's geometry: six faces of 4 x 4 quads, four vertices (u, v, x, y, z) per quad.
namespace skybox {
constexpr u32 FACES = 6;
constexpr u32 GRID = 4;
constexpr u32 VERTEX_BYTES = 20;
constexpr u32 QUAD_BYTES = 4 * VERTEX_BYTES;
constexpr u32 FACE_BYTES = GRID * GRID * QUAD_BYTES;
constexpr u32 VERTICES = FACES * GRID * GRID * 4;
constexpr u32 VERTEX_TYPE = 0x183;
constexpr u32 PRIM_FAN = 5;
}  // namespace skybox

inline u32 sky_face_handle_word(u32 f) { return entry::sky_face_handles + 4 * f; }
