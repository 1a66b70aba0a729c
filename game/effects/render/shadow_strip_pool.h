// The drop-shadow strip pool: one frame's shadow strips, each a textured triangle strip joined to
// the one before it by repeated vertices, drawn with a single GE call and then emptied.
#pragma once
#include "game/effects/render/entries.h"
#include "game/toolkit/record.h"

namespace spool {
constexpr u32 vertices = 0;  // stored as u, v, x, y, z
constexpr u32 VERTEX_BYTES = 20;
constexpr u32 CAPACITY = 2048;
constexpr Field<u32, 0xA000> draw_count;
constexpr Field<u32, 0xA004> write_pos;
constexpr u32 size = 0xA008;
static_assert(fields_fit(size, draw_count, write_pos));
}  // namespace spool

// Source vertices handed to the pool are x, y, z, u, v.
constexpr u32 SHADOW_SOURCE_VERTEX_BYTES = 20;
