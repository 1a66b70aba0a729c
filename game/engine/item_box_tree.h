// Item box trees: a two-child bounding-volume hierarchy over small integer items, each node
// holding its children's boxes as byte offsets from the parent's box. Shared with the node
// graph (game/math), whose level data carries such a tree.
#pragma once
#include "game/toolkit/toolkit.h"

// Six floats: a low/high pair for x, then for y, then for z.
struct Box6 {
    float v[6];
    float lo(u32 axis) const { return v[2 * axis]; }
    float hi(u32 axis) const { return v[2 * axis + 1]; }
};

inline Box6 box6_read(u32 addr) {
    Box6 b;
    for (u32 i = 0; i < 6; ++i) b.v[i] = rdf(addr + 4 * i);
    return b;
}
inline void box6_write(u32 addr, const Box6& b) {
    for (u32 i = 0; i < 6; ++i) wrf(addr + 4 * i, b.v[i]);
}

// The tree record (68 bytes, from operator new).
namespace item_box_tree {
constexpr Field<u32, 0> nodes;           // node array, 0 when the tree has a single item
constexpr u32 root_box = 4;              // six floats: the union of every item's box
constexpr Field<u32, 28> query_callback; // guest code address, set while a query runs
constexpr Field<u32, 32> query_box;      // address of the running query's box
constexpr u32 size = 68;
static_assert(fields_fit(size, nodes, query_callback, query_box));
}  // namespace item_box_tree

// One node (12 bytes). Bytes +0..+2 pull the parent box's low faces (x, y, z) inward, bytes
// +3..+5 its high faces; flag bit j (j = 0..5) gives face j's moved value to child 0 when
// set, to child 1 when clear. Bits 6 and 7 mark child 0 and child 1 as items.
namespace item_box_node {
constexpr u32 face_bytes = 0;
constexpr Field<u16, 6> child0;
constexpr Field<u16, 8> child1;
constexpr Field<u8, 10> flags;
constexpr u32 size = 12;
constexpr u8 child0_is_item = 0x40;
constexpr u8 child1_is_item = 0x80;
static_assert(fields_fit(size, child0, child1, flags));
}  // namespace item_box_node

// Largest number of items a tree can name: item ids and node indices are 16 bits wide.
constexpr u32 ITEM_BOX_TREE_MAX_ITEMS = 0x10000u;

// True when a tree over `item_count` items is safe to walk: with two or more items the node
// array holds item_count - 1 nodes inside guest memory, every node reached from the root is
// reached once, each child node index lies above its parent's and below item_count - 1, and
// every item child is below item_count. A single item (or none) must have no node array.
// Loaders of stored trees call this before the tree is used.
bool item_box_tree_valid(u32 tree, u32 item_count);
