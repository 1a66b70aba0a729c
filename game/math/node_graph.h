// The level's graph of movement nodes: one record in guest memory (the singleton at
// entry::node_graph_singleton), its nodes, links and the arrays of the path search. Shared by
// the graph's set-up, the nearest-node search, the path search and the per-kind vector table.
#pragma once
#include "game/toolkit/toolkit.h"

namespace node_graph {
constexpr Field<u8, 8> loaded;
constexpr Field<u16, 10> node_count;
constexpr Field<u32, 12> nodes;
constexpr Field<u32, 16> loader_count_a;
constexpr Field<u32, 20> loader_array_a;
constexpr Field<u32, 24> loader_array_b;
constexpr Field<u32, 28> loader_count_b;
constexpr Field<u32, 32> loader_array_c;
constexpr Field<u32, 36> loader_count_c;
constexpr Field<u32, 40> loader_array_d;
constexpr Field<u32, 44> tree;               // ItemBoxTree over the nodes, 0 = none
constexpr Field<u32, 48> penalties;          // one byte per node
constexpr Field<float, 52> penalty_weight;
constexpr Field<u32, 56> search_records;     // one search record per node
constexpr Field<u32, 60> search_states;      // two bytes per node: open, closed
constexpr Field<u32, 64> open_list;          // room for node_count entries
constexpr Field<i32, 68> open_count;
constexpr Field<u8, 72> goal_group_test;
constexpr Field<u16, 74> goal_node;
constexpr Field<u32, 76> word76;
constexpr u32 vector80 = 80;                 // three floats
constexpr Field<u8, 92> byte92;
constexpr Field<u8, 93> changed;             // a link's blocked bit changed
constexpr Field<u8, 94> byte94;
constexpr Field<u32, 96> word96;
constexpr u32 size = 100;
static_assert(fields_fit(size, loaded, node_count, nodes, loader_count_a, loader_array_a, loader_array_b, loader_count_b,
                         loader_array_c, loader_count_c, loader_array_d, tree, penalties, penalty_weight,
                         search_records, search_states, open_list, open_count, goal_group_test, goal_node, word76,
                         byte92, changed, byte94, word96));
}  // namespace node_graph

namespace graph_node {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> z;
constexpr Field<u32, 12> links;
constexpr Field<u16, 16> group;
constexpr Field<u16, 18> flags;            // movement-class bits 8..13: classes that may not enter
constexpr Field<u8, 20> link_count;
constexpr Field<u8, 21> vector_index;
constexpr Field<u16, 22> node_size;
constexpr u32 size = 24;
static_assert(fields_fit(size, x, y, z, links, group, flags, link_count, vector_index, node_size));
}  // namespace graph_node

namespace graph_link {
constexpr Field<u16, 0> target;
constexpr Field<u16, 2> attributes;
constexpr Field<u16, 4> block_count;
constexpr Field<u16, 6> length;
constexpr u32 size = 8;
constexpr u16 blocked = 0x0001;
static_assert(fields_fit(size, target, attributes, block_count, length));
}  // namespace graph_link

namespace graph_search_record {
constexpr Field<float, 0> cost;
constexpr Field<float, 4> estimate;
constexpr Field<u32, 8> node;
constexpr Field<u32, 12> parent;  // guest address of the record this node was reached from
constexpr u32 size = 16;
static_assert(fields_fit(size, cost, estimate, node, parent));
}  // namespace graph_search_record

// A node's two search marks: in the open set, and done with.
namespace graph_search_state {
constexpr Field<u8, 0> open;
constexpr Field<u8, 1> closed;
constexpr u32 size = 2;
static_assert(fields_fit(size, open, closed));
}  // namespace graph_search_state

namespace graph_open_entry {
constexpr Field<float, 0> total;
constexpr Field<u32, 4> node;
constexpr u32 size = 8;
static_assert(fields_fit(size, total, node));
}  // namespace graph_open_entry

// The value for "no node" wherever a 16-bit node index is handed back.
constexpr u32 NO_NODE = 0xFFFFu;

inline u32 graph_node_at(u32 graph, u32 index) { return get(graph, node_graph::nodes) + index * graph_node::size; }

// Writes the per-kind vector table from the image's constant pool (run once at start-up, right
// after the singleton is built).
void node_vector_table_fill();
