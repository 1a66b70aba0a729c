// Drawing of the world mesh set: the per-frame fields of the set beyond what the loader fills,
// the clipper's vertex formats, and small helpers shared by the set, record and clipped draws.
#pragma once
#include <algorithm>
#include "game/render/device.h"
#include "game/render/mesh_set.h"
#include "game/render/shapes.h"
#include "game/sdk/gelib.h"
#include "game/render/zones.h"
#include "game/toolkit/toolkit.h"

namespace mset {
constexpr Field<u32, 0> cells_classified;
constexpr Field<u32, 4> cells_clipped;
constexpr Field<u8, 84> frame_byte;
constexpr Field<u32, 88> primitive;
constexpr u32 REJECT_PLANES = 112;  // four planes of 16 bytes
constexpr u32 CLIP_PLANES = 176;
constexpr u32 STRIP_PLANES = 240;   // the reject planes turned round, kept side n . p + d >= 0
constexpr u32 CLIP_MATRIX = 320;
constexpr u32 VIEW_PROJECTION = 384;
constexpr u32 PLANE_SIZE = 16;
constexpr u32 LIGHT_SLOT_SIZE = 20;
constexpr u32 LIGHT_SLOTS = 4;
}  // namespace mset

// One cell light slot: position, packed colour (0 = unused) and the inverse of the range.
namespace lslot {
constexpr u32 POSITION = 0;
constexpr Field<u32, 12> colour;
constexpr Field<float, 16> inv_range;
}  // namespace lslot

// The clipper's working vertex: every field a float, colours on a 0..256 scale.
namespace cvert {
constexpr u32 COLOUR = 0, NORMAL = 16, U = 28, POSITION = 32, V = 44;
constexpr u32 size = 48;
constexpr u32 CAPACITY = 256;  // vertices per work buffer
}  // namespace cvert

// A world mesh vertex as the attribute readers see it: 16-bit texture coordinates, then the
// colour (a word in the 8888 format, a half-word in 5650 and 4444); the normal (three halves,
// 5650 and 4444 only) and the three position floats follow.
namespace wvert {
constexpr Field<u16, 0> u;
constexpr Field<u16, 2> v;
constexpr Field<u32, 4> colour_8888;
constexpr Field<u16, 4> colour_16;
constexpr u32 NORMAL_16 = 6;
constexpr u32 POSITION_16 = 12;
constexpr u32 POSITION_8888 = 8;
}  // namespace wvert

// The vertex the clipped strips are drawn with (GE type 0x1DE).
namespace svert {
constexpr Field<u16, 0> u;
constexpr Field<u16, 2> v;
constexpr Field<u32, 4> colour;
constexpr u32 NORMAL = 8, POSITION = 16;
constexpr u32 size = 28;
constexpr u32 TYPE = 0x1DE;
constexpr u32 POOL_HALF_BYTES = 0x7000;
constexpr u32 POOL_HALF = 1024;  // vertices per half
}  // namespace svert

constexpr u32 UNCACHED = 0x40000000u;
constexpr u32 CULL_REJECT_BITS = 0x0Fu, CULL_CLIP_BITS = 0xF0u;

// World cell i's visibility byte; a cell outside the zone set (or a set without the table) is
// seen from no view.
inline u8 world_cell_visibility(u32 cell) {
    const u32 zs = entry::zone_set;
    const u32 table = get(zs, zset::visible);
    if (table == 0 || cell >= (u32)std::max(get(zs, zset::count), 0)) return 0;
    return rd8(table + cell);
}
inline bool world_visibility_table_present() { return get(entry::zone_set, zset::visible) != 0; }
inline bool world_cell_in_zone_set(u32 cell) { return cell < (u32)std::max(get(entry::zone_set, zset::count), 0); }

// Sends a depth offset through its cache.
inline void world_depth_offset_send(CpuContext& ctx, i32 value) {
    if (entry::depth_offset_cache.get() == value) return;
    entry::depth_offset_cache.set(value);
    gcall<entry::gelib_depth_offset>(ctx, (u32)value);
}

// A ClipVertex colour channel back to a byte: the float's fixed-point bits 23-30, 0 below zero.
inline u32 clip_channel_byte(float c) {
    const i32 i = f32_to_i32(c * 8388608.0f);
    return i < 0 ? 0u : ((u32)i >> 23) & 0xFFu;
}
// A colour byte on the clipper's 0..256 scale.
inline float clip_channel_float(u32 b) { return u32_to_f32((b * 0x01010101u) >> 1) * (1.0f / 8388608.0f); }
