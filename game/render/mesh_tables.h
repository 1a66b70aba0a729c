// Skinned, rigid and component meshes: the keyed trees that hold their groups and meshes, the mesh records, and the helpers their draw routines share.
#pragma once
#include "game/engine/keyed_tree.h"
#include "game/render/entries.h"
#include "game/render/model_instance.h"
#include "game/toolkit/record.h"

// The keyed trees that hold groups and meshes use the engine's tree header record
// (game/engine/keyed_tree.h); the node layouts of the mesh families follow.
namespace ktree {
// Value sizes of the node kinds: a node is the key, the value, then the left and right links.
constexpr u32 V_SKINNED = 20, V_RIGID = 28, V_COMPONENT = 32, V_GROUP = 36;
constexpr u32 node_size(u32 v) { return v + 12; }
constexpr u32 left_of(u32 v) { return v + 4; }
constexpr u32 right_of(u32 v) { return v + 8; }
constexpr u32 VALUE = 4;  // the value's offset in its node; the operations hand out node + 4
}  // namespace ktree

namespace skmesh {
constexpr Field<u32, 0> batch_count;
constexpr Field<u32, 4> batches;
constexpr Field<u8, 8> coloured;
constexpr Field<u32, 12> stride;
constexpr Field<u32, 16> vertices;
constexpr u32 size = 20;
static_assert(fields_fit(size, batch_count, batches, coloured, stride, vertices));
}  // namespace skmesh

namespace skbatch {
constexpr Field<u32, 0> material;
constexpr Field<u32, 4> strip;  // vertices in the strip; the draw takes the low 16 bits
constexpr Field<u32, 8> first_vertex;
constexpr u32 PALETTE = 12;  // four bytes: the bone of each weight slot, 0 = keep the slot
constexpr u32 size = 16;
static_assert(fields_fit(size, material, strip, first_vertex));
}  // namespace skbatch

namespace rgmesh {
constexpr Field<u32, 0> batches;
constexpr Field<u32, 4> vertices;
constexpr Field<u32, 8> indices;
constexpr Field<u32, 12> batch_count;
constexpr Field<u32, 16> vertex_count;
constexpr Field<u32, 20> index_count;
constexpr Field<u8, 24> coloured;
constexpr Field<u8, 25> byte_25;          // kept when a new node's value is cleared
constexpr Field<u16, 26> position_scale;  // 0: float vertices
constexpr u32 size = 28;
static_assert(fields_fit(size, batches, vertices, indices, batch_count, vertex_count, index_count, coloured, byte_25,
                         position_scale));
}  // namespace rgmesh

namespace rgbatch {
constexpr Field<u32, 0> material;
constexpr Field<u32, 4> triangles;
constexpr Field<u32, 8> first_vertex;
constexpr Field<u32, 12> first_index;
constexpr u32 size = 16;
static_assert(fields_fit(size, material, triangles, first_vertex, first_index));
}  // namespace rgbatch

namespace cpmesh {
constexpr Field<u32, 0> material;
constexpr Field<u32, 4> triangles;
constexpr Field<u32, 8> vertex_count;
constexpr Field<u32, 12> index_count;
constexpr Field<u32, 16> vertices;
constexpr Field<u32, 20> indices;
constexpr u32 size = 32;
static_assert(fields_fit(size, material, triangles, vertex_count, index_count, vertices, indices));
}  // namespace cpmesh

// The object a component mesh draw or material query is handed: only its mesh key is read.
namespace cpobj {
constexpr Field<u32, 8> mesh_key;
}  // namespace cpobj

// The id record fields the material binders read.
namespace matrec {
constexpr Field<u32, 0> texture;
constexpr Field<u32, 24> flags;
constexpr Field<u32, 28> hook_arg;
constexpr Field<u32, 32> anim;
}  // namespace matrec

// What the model passes and draws read of a model's definition, a level-of-detail entry and an
// instance.
namespace mdef {
constexpr Field<u32, 4> bone_count;
constexpr Field<u32, 8> skinned;  // read only as zero or non-zero
constexpr Field<u32, 36> root_rest;
constexpr Field<u32, 40> inverse_bind;
constexpr Field<u32, 60> mesh_key;
constexpr u32 REST_BOX = 100;
}  // namespace mdef

constexpr u32 BONES_MAX = 32;  // matrices in the bone palette and the pose array
constexpr u32 MATRIX_BYTES = 64;
constexpr u32 TEXTURE_HANDLES = 500;
constexpr u32 NO_MATERIAL = 999;  // last_material_id before the first batch of a draw

// Generic keyed-tree operations on nodes whose value is `v` bytes (guest addresses throughout).
// find and insert hand out node + 4; unlink hands out the node.
u32 ktree_find(CpuContext& ctx, u32 table, u32 key, bool follow_parent, u32 v);
u32 ktree_unlink(CpuContext& ctx, u32 table, u32 key, u32 v);
bool ktree_busy(u32 table);

// Texture flags word of a handle, 0 for -1 and for any handle outside the table.
u32 texture_flags_of(i32 handle);
// The flags word a material id stands for (0 without a record), and its record (0 for none).
u32 material_value(CpuContext& ctx, u32 id, u32* record = nullptr);
// Resets the texture offset cache to zero (and tells the GE) when it holds anything else.
void tex_offset_reset(CpuContext& ctx);
// Sends the material's animated offset, or resets it, as the binders do.
void tex_offset_apply(CpuContext& ctx, u32 id, u32 state);
// Adds `n` to triangle counter `which` and to the total.
void triangles_add(u32 which, u32 n);
// Tells the matrix library its model and view stacks changed; leaves it in view mode.
void matlib_mark_changed(CpuContext& ctx);
// The render-state setters the draws call only when the cached value differs.
void depth_test_on(CpuContext& ctx);
void depth_write_on(CpuContext& ctx);
void cull_mode_1(CpuContext& ctx);
void draw_mode_5(CpuContext& ctx);
