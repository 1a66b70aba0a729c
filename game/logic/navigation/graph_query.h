// The route query that logic nodes and spawning code embed by value: its two end points, the
// graph nodes found for them and the route between them (a count of 16-bit node indices in a
// pooled block), plus the views of the records the navigation routines read.
#pragma once
#include "game/logic/navigation/entries.h"
#include "game/toolkit/toolkit.h"

namespace graph_query {
constexpr u32 start_point = 0;  // 3 x f32
constexpr u32 end_point = 12;   // 3 x f32
constexpr Field<i32, 24> route_length;
constexpr Field<u32, 28> leg_word;
constexpr Field<u32, 32> route;  // the block of node indices, 0 = none
constexpr Field<u16, 36> spare;
constexpr Field<u16, 38> start_node;
constexpr Field<u16, 40> end_node;
constexpr Field<u16, 42> route_leg;
constexpr u32 size = 44;
static_assert(fields_fit(size, route_length, leg_word, route, spare, start_node, end_node, route_leg));
constexpr u32 ROUTE_LIMIT = 192;
constexpr u16 NONE = 0xFFFFu;
}  // namespace graph_query

// The agent record of the kind-C nodes: its unit, the entity it moves and the movement it asks
// that entity for.
namespace node_agent {
constexpr Field<u32, 4> id;
constexpr Field<u32, 44> target_record;
constexpr Field<u32, 52> entity;        // 0 = none
constexpr Field<u32, 56> report_id;     // the object that hears the agent's reports; 999 = none
constexpr Field<u32, 60> mode;          // movement classes in bits 16..21
constexpr Field<float, 72> max_speed;
constexpr Field<float, 84> speed;
constexpr u32 move_dir = 88;            // 3 x f32
constexpr Field<u32, 100> give_way_id;  // 999 = none
constexpr u32 size = 104;
static_assert(fields_fit(size, id, target_record, entity, report_id, mode, max_speed, speed, give_way_id));
constexpr VOff CREATE_NODE = 0x28_vb;   // (kind) -> node
constexpr VOff RELEASE_NODE = 0x2C_vb;  // (address of a word holding the node)
}  // namespace node_agent

// The agent's target record: the object it aims at.
namespace target_record {
constexpr Field<u32, 24> target;  // 0 = none; the object's second word is its id
}  // namespace target_record

// What the navigation reads of the moving entity: its steering byte, and the position and
// rotation queries of its id-carrying base.
namespace nav_entity {
constexpr Field<u8, 668> steering;
constexpr u8 STEER_LEFT = 2, STEER_RIGHT = 4;
constexpr VOff POSITION = 0x14_vb;  // () -> address of 3 x f32
constexpr VOff ROTATION = 0x18_vb;  // () -> address of a row-major 3 x 3
}  // namespace nav_entity

// The goal of the at-range search, one record shared by every caller: filled just before a
// search and read by its callbacks. The directional test's counter carries over from search to
// search; only a node it accepts past the ring's inside check starts it again.
namespace nav_ring_goal {
constexpr u32 centre = 0;     // 3 x f32: the start node's position
constexpr u32 direction = 12; // 3 x f32: toward the reference object (unit, or zero)
constexpr Field<float, 24> radius;
constexpr Field<float, 28> min_distance_sq;  // inside the ring, nearer nodes are never taken
constexpr Field<u32, 32> tests;
constexpr u32 size = 36;
static_assert(fields_fit(size, radius, min_distance_sq, tests));
}  // namespace nav_ring_goal

// Route entry i of a query: the buffer's entry while i is inside the route, the start node for
// the one-node route that has no buffer, 0 otherwise.
u16 graph_route_entry(u32 query, i32 index);

// Runs the graph search from node `start` for `mode` with the estimate and goal test at the given
// code addresses (the link cost and link test are the graph's own), holding the shared search
// mode for its length; the route lands in the shared workspace. Gives the route's last node, or
// NO_NODE when none was found; `found` takes the route's length.
u32 nav_graph_search(CpuContext& ctx, u32 start, u32 mode, u32 limit, u32 estimate, u32 goal, i32* found = nullptr);
