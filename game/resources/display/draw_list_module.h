// The draw-list module of the 2D and drawing layer as the resource loader's level chunks see it:
// one entry (world cell) per element of the placed-object record, a box tree over them, a node
// table and the per-entry link lists.
#pragma once
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"

namespace drawlist {
constexpr Field<u32, 0> entries;        // DrawListEntry array
constexpr Field<u32, 4> box_tree;       // DrawListBoxTree, 0 when none
constexpr Field<u32, 8> node_table;     // u32 array
constexpr Field<u32, 12> node_count;
constexpr Field<u32, 16> entry_count;
constexpr Field<u32, 20> entry_bytes_a;  // one byte per entry
constexpr Field<u32, 24> entry_bytes_b;
constexpr Field<u8, 28> entries_created;
constexpr Field<u8, 29> links_valid;
constexpr Field<u8, 30> links_prepared;
constexpr Field<u32, 32> emod;          // the bound EmodRecord
constexpr u32 size = 36;
static_assert(fields_fit(size, entries, box_tree, node_table, node_count, entry_count, entry_bytes_a, entry_bytes_b, entries_created,
                         links_valid, links_prepared, emod));
}  // namespace drawlist

// One entry of the module (40 bytes).
namespace drawlist_entry {
constexpr Field<u32, 0> object;         // placed object, 0 when none
constexpr Field<u32, 4> links;          // u32 entry indices
constexpr Field<u32, 8> link_count;
constexpr Field<u32, 12> link_capacity;
constexpr u32 position = 28;            // three f32
constexpr u32 size = 40;
static_assert(fields_fit(size, object, links, link_count, link_capacity));
}  // namespace drawlist_entry

// The box tree over the entries: node count, bounds, leaf records.
namespace drawlist_box_tree {
constexpr Field<u32, 0> node_count;
constexpr u32 bounds = 4;               // six f32
constexpr Field<u32, 28> leaves;        // (node count + 1) / 2 records of 12 bytes, or 0
constexpr u32 size = 32;
constexpr u32 LEAF_SIZE = 12;
static_assert(fields_fit(size, node_count, leaves));
}  // namespace drawlist_box_tree

inline u32 drawlist_entry_count() { return get(entry::zone_set, drawlist::entry_count); }
