// The world mesh set: one shared vertex buffer and index buffer, the world cells' arrays, and the
// records of the two passes (pass 0 first). Shared by its loader, the strip builder and the
// set's lifecycle.
#pragma once
#include "game/toolkit/toolkit.h"

namespace mset {
constexpr Field<u32, 36> pass0_count;
constexpr Field<u32, 40> pass1_count;
constexpr Field<u32, 44> cell_count;
constexpr Field<u32, 48> spare_array;  // freed by the release, never filled by the loader
constexpr Field<u32, 52> records;      // counted array of MeshRecord
constexpr Field<u32, 56> vertices;
constexpr Field<u32, 60> indices;      // u16 words, 0 when the file has none
constexpr Field<u16, 64> pass0_type;
constexpr Field<u16, 66> pass0_stride;
constexpr Field<u16, 68> pass0_position;
constexpr Field<u16, 70> pass1_type;
constexpr Field<u16, 72> pass1_stride;
constexpr Field<u16, 74> pass1_position;
constexpr Field<u32, 76> cell_lights;  // 80 bytes per cell
constexpr Field<float, 80> scroll_phase;
constexpr Field<u32, 96> cull_words;
constexpr Field<u32, 100> cull_words_mirrored;
constexpr u32 CELL_LIGHT_SIZE = 80;
}  // namespace mset

namespace mrec {
constexpr Field<u16, 0> vertex_count;
constexpr Field<u16, 2> vertex_type;
constexpr Field<i32, 4> first_vertex;
constexpr Field<u32, 8> file_word;
constexpr Field<u32, 12> material;
constexpr Field<u32, 16> cell;
constexpr u32 BOX = 20;  // six floats, per axis the low bound then the high one
constexpr Field<u32, 44> strip_count;
constexpr Field<u32, 48> strip_starts;
constexpr Field<u32, 52> strip_boxes;
constexpr u32 FILE_SIZE = 20;  // the part that comes from the file
constexpr u32 size = 56;
static_assert(fields_fit(size, vertex_count, vertex_type, first_vertex, file_word, material, cell, strip_count,
                         strip_starts, strip_boxes));
}  // namespace mrec

constexpr u32 STRIP_BOX_SIZE = 24;
constexpr u32 CONTEXT_WORLD = 5;

// Stride and position offset of record `index` of a set: pass 0 below the pass-0 count.
inline u32 mset_stride(u32 set, u32 index) {
    return index < get(set, mset::pass0_count) ? get(set, mset::pass0_stride) : get(set, mset::pass1_stride);
}
inline u32 mset_position_offset(u32 set, u32 index) {
    return index < get(set, mset::pass0_count) ? get(set, mset::pass0_position) : get(set, mset::pass1_position);
}
// A record's index in the set's array.
inline u32 mset_record_index(u32 set, u32 record) { return (record - get(set, mset::records)) / mrec::size; }
