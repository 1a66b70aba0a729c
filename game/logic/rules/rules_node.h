// The rules node of a side (logic-node kind 1030) and the game-type managers it embeds: record
// views for the managers built on top of it.
#pragma once
#include "game/logic/managers/manager.h"
#include "game/logic/rules/entries.h"
#include "game/toolkit/toolkit.h"

namespace rules_node {
constexpr i32 KIND = 1030;
constexpr Field<u32, 32> owner;     // the LogicRoot; its word +52 is the Controller
constexpr Field<u32, 36> opponent;  // the other side's Controller, 0 while none is known
constexpr Field<u8, 40> started;
// The embedded managers, each a manager base followed by its own fields.
constexpr u32 mode8_manager = 44;
constexpr u32 type0_manager = 356;
constexpr u32 team_manager = 600;
constexpr u32 type5_manager = 940;
constexpr u32 type4_manager = 1180;
constexpr u32 size = 1412;
constexpr u32 OWNER_CONTROLLER = 52;  // the LogicRoot's word naming its Controller
static_assert(fields_fit(size, owner, opponent, started));
static_assert(type4_manager + manager::size <= size);
}  // namespace rules_node

namespace team_mode {
constexpr u32 other_holdable_pos = 220;  // seven vectors of three floats from here
constexpr u32 own_holdable_pos = 232;
constexpr u32 other_stand_pos = 244;
constexpr u32 own_stand_pos = 256;
constexpr u32 own_objective_pos = 268;
constexpr u32 other_home_pos = 280;
constexpr u32 own_home_pos = 292;
constexpr u32 POSITIONS = 7;
constexpr Field<u32, 304> other_holdable;  // ids, 999 = none
constexpr Field<u32, 308> own_holdable;
constexpr Field<u32, 312> other_home;
constexpr Field<u32, 316> own_home;
constexpr Field<u32, 320> other_holder;
constexpr Field<u32, 324> own_holder;
constexpr u32 IDS = 6;
constexpr Field<u8, 328> other_held_by_us;
constexpr Field<u8, 329> own_held_by_us;
constexpr Field<float, 332> replan_timer;
constexpr Field<u8, 336> holders_changed;
constexpr u32 size = 340;
// The team word of a holdable or objective object (on the object itself).
constexpr Field<u32, 4> team_word;
// The holder's id sits in the holdable's positional part.
constexpr Field<u32, 52> holdable_holder;
// Where a stand or home marker keeps its side, and a region's containment test.
constexpr Field<u32, 32> home_side;
constexpr Field<u32, 36> stand_side;
constexpr u32 SIDE_NEUTRAL = 2;
// The ids of the two regions a member stands in.
constexpr Field<u32, 156> member_region_a;
constexpr Field<u32, 160> member_region_b;
constexpr VOff REGION_CONTAINS = 0x98_vb;
constexpr VOff OBJECT_CHECK = 0x3C_vb;  // on the id base, or on the object itself for direct tables
static_assert(fields_fit(size, other_holdable, own_holdable, other_home, own_home, other_holder, own_holder,
                         other_held_by_us, own_held_by_us, replan_timer, holders_changed));
}  // namespace team_mode

// The Controller's group count as far as its 24 handles reach.
inline u32 controller_group_count(u32 c) {
    const u32 n = get(c, team_commander::squad_count);
    return n < team_commander::SLOTS ? n : team_commander::SLOTS;
}

// The start-up step that ties the class-table words in the image of the rules node and of the
// team-mode manager to their methods.
void rules_node_bind_methods();
