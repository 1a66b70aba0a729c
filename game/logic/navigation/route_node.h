// The route node (kind 1163): walks its agent's entity along a planned route of the node graph.
#pragma once
#include "game/logic/navigation/graph_query.h"

namespace route_node {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> state_time;
constexpr u32 query = 40;  // a GraphQuery
constexpr Field<i32, 84> route_index;
constexpr u32 steering_point = 88;   // 3 x f32
constexpr u32 approach = 100;        // 3 x f32, second component 0
constexpr Field<u8, 112> steering;
constexpr Field<u8, 113> facing;
constexpr Field<float, 116> arrival_radius;
constexpr u32 plan_position = 120;   // 3 x f32
constexpr Field<float, 132> progress_timer;
constexpr Field<u8, 136> progress_marked;
constexpr u32 size = 140;
static_assert(fields_fit(size, state, state_time, route_index, steering, facing, arrival_radius, progress_timer,
                         progress_marked));
static_assert(query + graph_query::size <= route_index.offset);
constexpr i32 KIND = 1163;
constexpr u32 STATES = 7;
enum : i32 { IDLE = 0, TURNING = 1, FOLLOWING = 2, FINAL = 3, AT_DESTINATION = 4, ARRIVED = 5 };
constexpr VOff SET_STATE = 0x30_vb;  // (state, object)
}  // namespace route_node
