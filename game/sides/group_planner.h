// The group planner (type 0x800C, 180 bytes): one per team, holding up to 24 member groups in a
// slot array, and the post and site fields its weighing reads and writes.
#pragma once
#include "game/toolkit/toolkit.h"

namespace group_planner {
constexpr u16 TYPE_ID = 0x800C;
constexpr u32 size = 180;
constexpr u32 SLOTS = 24;
constexpr u32 slots = 60;               // group ids, 999 in an unused slot
constexpr Field<u32, 156> count;        // slots 0..count-1 are used
constexpr Field<u32, 160> node;         // the planner's logic node, 0 = none
constexpr Field<u32, 164> team;         // team code, handed to each new group
constexpr Field<u8, 168> node_started;
constexpr u32 CLEARED_BYTES = 169, CLEARED_BYTES_END = 173;
constexpr Field<float, 176> countdown;  // seconds to the next weight reset
static_assert(slots + 4 * SLOTS == count.offset);
static_assert(fields_fit(size, count, node, team, node_started, countdown));
}  // namespace group_planner

// A post (an object of the objective table) as the planner weighs it.
namespace planner_post {
constexpr Field<u32, 4> team;        // 4 = no team
constexpr Field<float, 40> limit;
constexpr Field<float, 152> activity;
constexpr Field<float, 156> progress;
constexpr Field<float, 164> stamp;   // game-clock time
constexpr Field<float, 168> weight;
constexpr u32 NO_TEAM = 4;
}  // namespace planner_post

// A spawn site (an object of the spot table).
namespace planner_site {
constexpr Field<u32, 4> id;
constexpr Field<u16, 10> state;
constexpr u32 position = 64;
constexpr Field<u16, 100> flags;     // bit 0: no bonus for this site
constexpr Field<u16, 102> graph_node;
constexpr Field<u32, 164> post_id;
constexpr Field<float, 168> weight;
constexpr Field<float, 172> bonus;
}  // namespace planner_site
