// The collision mesh record (68 bytes): a polygon shape on the collision shape base. The console
// code reads and fills it; the simulation walks the same record as the triangle mesh of a
// mesh-shaped body, so the view is shared here.
#pragma once
#include "game/toolkit/record.h"

namespace cmesh {
constexpr Field<u32, 0> vtable;
constexpr u32 BOUNDS = 4;  // 6 f32 as (min, max) pairs for x, y, z
constexpr Field<float, 28> radius;
constexpr Field<u16, 32> shape_flags;  // surface flags of every face without its own
constexpr Field<i16, 34> material;     // material of every face without its own
constexpr Field<u32, 36> shape_word;
constexpr Field<u32, 40> vertex_count;
constexpr Field<u32, 44> vertices;  // 12 bytes a vertex: x, y, z in the shape's own space
constexpr Field<u32, 48> face_count;
constexpr Field<u32, 52> faces;  // 8 bytes a face: four u16 vertex indices
constexpr Field<u32, 56> face_flags;
constexpr Field<u32, 60> face_words;
constexpr Field<u32, 64> face_materials;
constexpr u32 size = 68;
static_assert(fields_fit(size, vtable, radius, shape_flags, material, shape_word, vertex_count, vertices, face_count, faces,
                         face_flags, face_words, face_materials));
constexpr u16 NO_CORNER = 0xFFFF;  // fourth index of a triangle
constexpr u32 FACE_BYTES = 8, VERTEX_BYTES = 12;
}  // namespace cmesh

// A face of the mesh: four vertex indices, the fourth NO_CORNER for a triangle.
namespace cmesh_face {
constexpr Field<u16, 0> i0;
constexpr Field<u16, 2> i1;
constexpr Field<u16, 4> i2;
constexpr Field<u16, 6> i3;
constexpr u32 size = cmesh::FACE_BYTES;
static_assert(fields_fit(size, i0, i1, i2, i3));
constexpr u32 corner(u32 k) { return 2 * k; }  // offset of index k
}  // namespace cmesh_face

struct CpuContext;
// Builds `mesh` (constructed empty first) from the record at the read pointer held in the word
// `cursor`, its materials remapped; the pointer moves past what was read. `record_end` is where
// the record's bytes end: its arrays are sized only when they fit before it. False when the
// record's counts ask for more (the mesh is then empty and nothing was allocated for it).
bool collision_mesh_construct_within(CpuContext& ctx, u32 mesh, u32 cursor, u32 record_end);
