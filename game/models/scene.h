// The level's static scenery as guest records: scene objects with their level-of-detail groups
// and parts, the kind records of the parts, and the placed scene nodes with their instances.
#pragma once
#include "game/models/entries.h"
#include "game/toolkit/record.h"

namespace sobj {  // SceneObject
constexpr Field<u32, 0> vtable;
constexpr Field<i32, 4> index;
constexpr Field<float, 32> radius;  // grows the boxes of the nodes that place the object
constexpr Field<u32, 36> groups;
constexpr Field<u32, 40> file_word;
constexpr Field<u32, 44> group_count;
constexpr u32 size = 48;
constexpr i32 NO_INDEX = 0x7FFFFFFF;
static_assert(fields_fit(size, vtable, index, radius, groups, file_word, group_count));
}  // namespace sobj

namespace sgroup {  // SceneLodGroup
constexpr Field<float, 0> offset_y;
constexpr Field<float, 4> radius;
constexpr Field<u32, 8> part_count;
constexpr Field<u32, 12> parts;
constexpr u32 size = 16;
static_assert(fields_fit(size, offset_y, radius, part_count, parts));
}  // namespace sgroup

namespace spart {  // ScenePart
constexpr Field<i32, 0> kind;
constexpr Field<float, 4> near0;
constexpr Field<float, 8> near1;
constexpr Field<float, 12> far0;
constexpr Field<float, 16> far1;
constexpr Field<u32, 20> spare;
constexpr Field<u32, 24> record;
constexpr u32 size = 28;
constexpr i32 MESH = 0, MESH_NO_CULL = 1, QUADS = 2, SPRITES = 3;
static_assert(fields_fit(size, kind, near0, near1, far0, far1, spare, record));
}  // namespace spart

namespace pmesh {  // PartMesh
constexpr Field<u32, 0> material;
constexpr Field<u32, 4> index_count;
constexpr Field<u32, 8> triangles;
constexpr Field<u32, 12> vertex_count;
constexpr u32 LIST = 16;  // seven GE command words
constexpr u32 LIST_WORDS = 7;
constexpr Field<u32, 44> vertices;
constexpr Field<u32, 48> indices;
constexpr u32 size = 52;
constexpr u32 VERTEX = 32, INDEX = 2;
static_assert(fields_fit(size, material, index_count, triangles, vertex_count, vertices, indices));
}  // namespace pmesh

namespace pquads {  // PartQuadSet
constexpr Field<u32, 0> material;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> corner_count;
constexpr Field<u32, 12> corners;
constexpr Field<u32, 16> positions;
constexpr Field<u32, 20> extra;
constexpr u32 size = 24;
constexpr u32 CORNER = 16, POSITION = 12;
static_assert(fields_fit(size, material, count, corner_count, corners, positions, extra));
}  // namespace pquads

// A quad corner of a PartQuadSet: its texture u and v, then its offset from the quad's centre.
namespace pcorner {
constexpr Field<float, 0> u;
constexpr Field<float, 4> v;
constexpr Field<float, 8> cx;
constexpr Field<float, 12> cy;
constexpr u32 size = pquads::CORNER;
static_assert(fields_fit(size, u, v, cx, cy));
}  // namespace pcorner

namespace psprites {  // PartViewSprites
constexpr Field<u32, 0> material;
constexpr Field<i32, 4> count;
constexpr Field<u32, 8> sprites;
constexpr u32 size = 12;
static_assert(fields_fit(size, material, count, sprites));
}  // namespace psprites

namespace vsprite {  // ViewSprite
constexpr Field<float, 12> dir_x;
constexpr Field<float, 20> dir_z;
constexpr Field<float, 24> half_width;
constexpr Field<float, 28> height;
constexpr Field<float, 32> u_right;
constexpr Field<float, 36> u_left;
constexpr Field<float, 40> v_top;
constexpr Field<float, 44> v_base;
constexpr Field<float, 48> limit;
constexpr Field<float, 52> band;
constexpr u32 size = 56;
static_assert(fields_fit(size, dir_x, dir_z, half_width, height, u_right, u_left, v_top, v_base, limit, band));
}  // namespace vsprite

namespace snode {  // SceneNode
constexpr Field<u32, 0> vtable;
constexpr Field<i32, 4> model_index;
constexpr u32 BOX = 8;  // six floats, min and max of each axis in turn
constexpr Field<u32, 32> model;
constexpr Field<u32, 36> instances;
constexpr Field<u32, 40> base_array;
constexpr Field<u32, 44> base_word_a;
constexpr Field<u32, 48> base_word_b;
constexpr Field<u32, 52> word_52;
constexpr Field<u32, 56> instance_count;
constexpr Field<u32, 60> word_60;
constexpr u32 size = 64;
static_assert(fields_fit(size, vtable, model_index, model, instances, base_array, base_word_a, base_word_b, word_52,
                         instance_count, word_60));
}  // namespace snode

namespace sinst {  // SceneInstance
constexpr u32 COMMANDS = 0, COMMAND_BYTES = 56;
constexpr u32 ROWS = 56;  // three 16-byte rows
constexpr Field<float, 104> scale;
constexpr Field<float, 108> x;
constexpr Field<float, 112> y;
constexpr Field<float, 116> z;
constexpr Field<u32, 120> file_word;
constexpr Field<u32, 160> simple;
constexpr Field<u32, 164> model;
constexpr Field<u32, 168> cache;
constexpr u32 size = 172;
static_assert(fields_fit(size, scale, x, y, z, file_word, simple, model, cache));
}  // namespace sinst

constexpr u32 SCENE_CONTEXT_ID = 24;
constexpr u32 SCENE_POOL_VERTICES = 1024, SCENE_POOL_VERTEX = 32;
constexpr u32 SCENE_TRIANGLE_COUNTER = 5;  // the counter the scene's draws add to, beside the total
