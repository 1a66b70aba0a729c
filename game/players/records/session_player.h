// The session player record (type 0x8002, class side): 356 bytes, the player record base up to
// +231 and the fields below. The base's +181 is the byte its name setter stores.
//
// The player's session-slot reference (+256) is the second word of the player's host slot. The
// online match report keeps its players under that word, so the reference is what reaches the
// report's join and leave (`match_stats_player_join` with the key as the peer the report's token
// goes to, `match_stats_player_leave`).
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/players/records/player_record_base.h"

namespace splayer {
constexpr Field<float, prb::AT + pstate::join_time.offset> join_time;
constexpr Field<u8, 181> name_flag;
constexpr Field<u32, 236> state;            // 0..7; find-or-create sets 1
constexpr Field<float, 240> spawn_countdown;
constexpr Field<float, 244> message_stamp;  // stamp of the last message taken
constexpr Field<u32, 248> marked_entity;    // 999 = none
constexpr Field<u8, 252> marked;
constexpr Field<u32, 256> slot_ref;         // the player's session-slot reference
constexpr Field<float, 260> order_key;
constexpr Field<float, 264> order_deadline;
constexpr Field<float, 268> release_timer;
constexpr Field<u32, 272> report_state;     // 0 none .. 6 withdrawn
constexpr Field<float, 276> reported_value;
constexpr Field<u8, 280> spawn_requested;
constexpr Field<u8, 281> path_placement;
constexpr Field<u32, 284> last_name_key;
constexpr Field<u32, 288> last_category_key;
constexpr Field<float, 292> last_fraction;
constexpr Field<u8, 296> has_carrier;
constexpr Field<u32, 300> exit_tested_entity;
constexpr Field<u8, 304> exit_result;
constexpr u32 travel_direction = 308;       // 3 x f32
constexpr u32 travel_target = 320;          // 3 x f32
constexpr Field<u32, 332> travel_goal;      // 999 = none
constexpr Field<float, 336> travel_cost;
constexpr Field<u32, 340> travel_phase;
constexpr Field<u32, 344> query;            // the navigation query it owns (44 bytes)
constexpr Field<u32, 348> requested_goal;   // 999 = none
constexpr Field<float, 352> travel_timer;
constexpr u32 size = 356;
static_assert(fields_fit(size, state, spawn_countdown, message_stamp, marked_entity, marked, slot_ref, order_key, order_deadline,
                         release_timer, report_state, reported_value, spawn_requested, path_placement, last_name_key,
                         last_category_key, last_fraction, has_carrier, exit_tested_entity, exit_result, travel_goal,
                         travel_cost, travel_phase, query, requested_goal, travel_timer));
static_assert(prb::size + 4 == state.offset && exit_result.offset < travel_direction && travel_target + 12 == travel_goal.offset);
}  // namespace splayer
