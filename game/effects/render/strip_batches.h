// Strip batches: per-texture rings of textured world-space vertices that persist from frame to
// frame. Each submitted strip is chained to the previous one by repeated vertices, so a whole
// batch draws as one triangle strip.
#pragma once
#include "game/effects/render/entries.h"
#include "game/toolkit/record.h"

namespace sbatch {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> next;
constexpr Field<i32, 8> texture;
constexpr u32 vertices = 12;        // stored as u, v, x, y, z
constexpr u32 VERTEX_BYTES = 20;
constexpr u32 CAPACITY = 2048;
constexpr Field<u32, 0xA00C> capacity;
constexpr Field<u32, 0xA010> draw_count;
constexpr Field<u32, 0xA014> write_pos;
constexpr Field<u32, 0xA018> erase_limit;
constexpr u32 size = 0xA01C;
static_assert(fields_fit(size, vtable, next, texture, capacity, draw_count, write_pos, erase_limit));
}  // namespace sbatch

// The list object that owns a chain of batches (the decal manager is one).
namespace sblist {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> first;
constexpr u32 size = 8;
static_assert(fields_fit(size, vtable, first));
}  // namespace sblist

// The texture handle a material record gives its batch.
namespace sbmaterial {
constexpr Field<i32, 28> texture;
}

// Source vertices handed in by callers are x, y, z, u, v.
constexpr u32 STRIP_SOURCE_VERTEX_BYTES = 20;
namespace strip_src {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> z;
constexpr Field<float, 12> u;
constexpr Field<float, 16> v;
static_assert(fields_fit(STRIP_SOURCE_VERTEX_BYTES, x, y, z, u, v));
}  // namespace strip_src
// A stored strip vertex: u, v, x, y, z.
namespace strip_vtx {
constexpr Field<float, 0> u;
constexpr Field<float, 4> v;
constexpr Field<float, 8> x;
constexpr Field<float, 12> y;
constexpr Field<float, 16> z;
static_assert(fields_fit(sbatch::VERTEX_BYTES, u, v, x, y, z));
}  // namespace strip_vtx

// Stores one source vertex (x, y, z, u, v) in the strips' order (u, v, x, y, z), word by word;
// the drop-shadow pool keeps its vertices the same way.
inline void strip_vertex_from_source(u32 to, u32 from) {
    wr32(strip_vtx::u.at(to), rd32(strip_src::u.at(from)));
    wr32(strip_vtx::v.at(to), rd32(strip_src::v.at(from)));
    wr32(strip_vtx::x.at(to), rd32(strip_src::x.at(from)));
    wr32(strip_vtx::y.at(to), rd32(strip_src::y.at(from)));
    wr32(strip_vtx::z.at(to), rd32(strip_src::z.at(from)));
}
inline void strip_vertex_copy(u32 to, u32 from) {
    for (u32 k = 0; k < 5; ++k) wr32(to + 4 * k, rd32(from + 4 * k));
}
