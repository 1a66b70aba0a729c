// Render data: small oriented volumes (boxes, spheres, upright cylinders) and the holder that
// keeps a list of them, with their guest record layouts and table offsets.
#pragma once
#include "game/toolkit/toolkit.h"

// Every item starts with these 24 bytes.
namespace rd_item {
constexpr Field<u32, 0> table;
constexpr Field<u32, 4> kind;            // 0 base, 1 box, 2 sphere, 3 cylinder
constexpr u32 rotation = 8;              // quaternion x, y, z, w
constexpr u32 body = 24;                 // first field of a concrete class
constexpr u32 base_size = 8;
}  // namespace rd_item

// Kinds, also the first word of each item in a holder stream.
enum class RdKind : u32 { empty = 0, box = 1, sphere = 2, cylinder = 3 };

namespace rd_box {
constexpr u32 bounds = 24;               // six floats: low and high x, then y, then z
constexpr u32 size = 48;
}  // namespace rd_box

namespace rd_sphere {
constexpr u32 centre = 24;
constexpr Field<float, 36> radius;
constexpr u32 size = 40;
static_assert(fields_fit(size, radius));
}  // namespace rd_sphere

// The centre is that of the top face; the body reaches down by `height` from there.
namespace rd_cylinder {
constexpr u32 centre = 24;
constexpr Field<float, 36> radius;
constexpr Field<float, 40> height;
constexpr u32 size = 44;
static_assert(fields_fit(size, radius, height));
}  // namespace rd_cylinder

// The operations the holder reaches through an item's table.
namespace rd_slot {
inline constexpr VOff destroy = 0x4_vb;   // deleting destructor
inline constexpr VOff contains = 0x8_vb;  // (point) -> 1 inside
inline constexpr VOff read = 0x28_vb;     // (stream) -> version when it was not 0
inline constexpr VOff write = 0x2C_vb;    // (stream)
}  // namespace rd_slot

namespace rd_holder {
constexpr Field<u32, 0> table;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> items;
constexpr Field<u32, 12> tree;
constexpr u32 size = 16;
static_assert(fields_fit(size, table, count, items, tree));
// Entries a stream may ask for. Real holders carry a handful of volumes; the cap keeps a
// damaged count from sizing a huge array.
constexpr u32 MAX_STREAM_ENTRIES = 0x10000;
}  // namespace rd_holder

// The box tree a holder builds over its items (its walking belongs to the math kernels).
namespace rd_tree {
constexpr Field<u32, 0> node_count;
constexpr u32 bounds = 4;
constexpr Field<u32, 28> nodes;
constexpr u32 size = 32;
static_assert(fields_fit(size, node_count, nodes));
}  // namespace rd_tree

// The one global record a tree point query works through.
namespace rd_query {
constexpr Field<u32, 0> holder;
constexpr Field<u32, 4> point;
constexpr Field<u8, 12> found;
constexpr Field<u32, 16> callback;
constexpr u32 size = 20;
static_assert(fields_fit(size, holder, point, found, callback));
}  // namespace rd_query
