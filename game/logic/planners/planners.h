// The group planners every group strategy node embeds, and the stochastic selector that drives
// them. The selector's record view is `mode_chain` (game/logic/behaviour/node_kinds.h); the
// strategy node knows the spot planner as its `node_id_set` and the advance planners as its
// `member_group`s, views of the same bytes that this header describes in full.
#pragma once
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/planners/entries.h"
#include "game/logic/sensors/entries.h"

namespace square_table {
constexpr u32 MAX_STATES = 16;  // the step's scratch vector
inline u32 row(u32 table, u32 i) { return rd32(get(table, mode_chain::rows) + 4 * i); }
inline u32 vector(u32 table) { return get(table, mode_chain::probabilities); }
}  // namespace square_table

// Every weight of row `r` set to `w`: the next step can only choose state r.
void square_table_fill_row(u32 table, u32 r, float w);

// ---- GroupSpotPlanner (52 bytes, node +68) ------------------------------------------------------
namespace spot_planner {
constexpr Field<u32, 0> table;
constexpr Field<u32, 4> group;
constexpr Field<u8, 8> spare;
constexpr u32 slots = 12;  // SLOTS member indices, 999 = none
constexpr u32 placed = 32;  // SLOTS bytes
constexpr Field<u32, 40> anchor_id;
constexpr Field<u32, 44> count;
constexpr Field<u8, 48> waiting;
constexpr u32 size = 52;
constexpr u32 SLOTS = 5;
static_assert(fields_fit(size, table, group, spare, anchor_id, count, waiting));
static_assert(size == node_id_set::size && table.at(0) == node_id_set::chain.at(0) &&
              waiting.at(0) == node_id_set::waiting.at(0));
constexpr u32 STATES = 3;
constexpr i32 ASSIGN = 0, WAIT = 2;
}  // namespace spot_planner

// ---- GroupAdvancePlanner (56 bytes, node +120 and +176) ---------------------------------------
namespace advance_planner {
constexpr Field<u32, 0> table;
constexpr Field<u32, 4> group;
constexpr Field<u8, 8> abort;
constexpr Field<u8, 9> spare;
constexpr Field<u8, 10> advance_started;
constexpr Field<u8, 11> hold_done;
constexpr Field<float, 12> hold_timer;
constexpr Field<float, 16> countdown;
constexpr u32 slots = 20;  // SLOTS member indices, 999 or 0xFFFFFFFF = none
constexpr u32 flags = 40;  // SLOTS bytes
constexpr Field<u32, 48> count;
constexpr Field<u32, 52> tag;
constexpr u32 size = 56;
constexpr u32 SLOTS = 5;
static_assert(fields_fit(size, table, group, abort, spare, advance_started, hold_done, hold_timer, countdown, count, tag));
static_assert(size == member_group::size && table.at(0) == member_group::chain.at(0) &&
              abort.at(0) == member_group::abort.at(0) && slots == member_group::slots &&
              count.at(0) == member_group::count.at(0));
constexpr u32 STATES = 3;
constexpr i32 IDLE = 0, ADVANCE = 1, HOLD = 2;
}  // namespace advance_planner

// The spot objects of the spot table.
namespace spot_object {
constexpr u32 position = 64;  // three floats
constexpr VOff CLAIM = 0x78_vb;  // (byte: 1 claims, 0 releases)
}  // namespace spot_object

// A member's profile table (member word +256): byte +0 selects one of the records that follow.
namespace member_profile {
constexpr Field<u32, 256> table;  // on the member
constexpr Field<u8, 0> selected;
constexpr u32 records = 4;
constexpr Field<float, 72> near_range;  // on the record
constexpr Field<float, 76> far_range;
}  // namespace member_profile

namespace planner_member {
constexpr VOff SET_HOLD = 0x98_vb;  // (byte)
constexpr Field<u32, 44> sensor_set;  // on the member's receiver
constexpr u32 NONE = 999;
}  // namespace planner_member

// The sighting record's object id and position.
namespace sighting {
constexpr Field<u32, 4> object_id;
constexpr u32 position = 28;
}  // namespace sighting

// A member of `group` by its index in the group's list, resolved in the member table, or 0.
u32 planner_member_at(CpuContext& ctx, u32 group, u32 index);
// The member's preferred sighting (through its receiver, sensor set and sight sensor), or 0.
u32 planner_member_sighting(CpuContext& ctx, u32 member);
// A move order to the member at `index` of `group`; nothing when the member does not resolve or
// the message pool is empty.
void planner_send_order(CpuContext& ctx, u32 group, u32 index, u32 position, u8 hold, float first, float second);
// A fresh three-state selector from operator new.
u32 planner_table_new(CpuContext& ctx);
// The selector freed, record and arrays.
void planner_table_delete(CpuContext& ctx, u32 table);
