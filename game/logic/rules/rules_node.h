// The rules node of a side (logic-node kind 1030) and the game-type managers it embeds: record
// views for the managers built on top of it.
#pragma once
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/node_kinds.h"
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

// The mode-8 manager (game type 0 under mode flag 8) after its manager base.
namespace mode8 {
constexpr Field<float, 220> intruder_timer;
constexpr Field<float, 224> plan_timer;
constexpr Field<float, 228> crowding_timer;
constexpr Field<u32, 232> own_count;       // slots of the own side's tables (at least 3)
constexpr Field<u32, 236> opposing_count;  // slots of the opposing side's tables
constexpr Field<u32, 240> station_count;
constexpr Field<u32, 244> own_ids;         // arrays, 0 until allocated
constexpr Field<u32, 248> opposing_ids;
constexpr Field<u32, 252> own_served;
constexpr Field<u32, 256> opposing_served;
constexpr Field<u32, 260> own_alarms;
constexpr Field<u32, 264> opposing_alarms;
constexpr Field<u32, 268> own_words;
constexpr Field<u32, 272> opposing_words;
constexpr Field<u32, 276> spare_bytes;     // capacity entries each
constexpr Field<u32, 280> spare_words;
constexpr Field<u32, 284> station_ids;
constexpr u32 words_from = 220, WORDS = 17;  // the timers, counts and arrays cleared at construction
constexpr Field<u8, 288> home_alarm;
constexpr Field<u8, 289> away_needed;
constexpr Field<u8, 290> intruder;
constexpr Field<u32, 292> station_cursor;
constexpr Field<u32, 296> capacity;
constexpr Field<u32, 300> crowd_count;
constexpr Field<u32, 304> crowd_limit;
constexpr Field<u32, 308> opposing_kind7;
constexpr u32 OBJECTIVES = 16;  // the objective list of the manager base's 16 ids
constexpr u32 MIN_SLOTS = 3;
constexpr u32 size = 312;
static_assert(fields_fit(size, intruder_timer, plan_timer, crowding_timer, own_count, opposing_count, station_count, own_ids,
                         opposing_ids, own_served, opposing_served, own_alarms, opposing_alarms, own_words, opposing_words,
                         spare_bytes, spare_words, station_ids, home_alarm, away_needed, intruder, station_cursor, capacity,
                         crowd_count, crowd_limit, opposing_kind7));
}  // namespace mode8

namespace game_type5 {
constexpr u32 sites = 220;  // up to three task sites collected this frame (0 = none)
constexpr u32 SITES = 3;
constexpr Field<u32, 232> site_count;
constexpr Field<u32, 236> base;  // the collected base object, 0 = none
constexpr u32 size = 240;
static_assert(fields_fit(size, site_count, base));
}  // namespace game_type5

// A task site or base object of game type 5 (ids and state bits on the object itself).
namespace task_site {
constexpr Field<u32, 56> flags;
constexpr u32 FLAG_COLLECTABLE = 8;
constexpr u32 position = 60;
constexpr Field<u32, 108> objective;  // a linked objective object, 999 = none
constexpr Field<u32, 112> side;
constexpr Field<u32, 116> quota;  // of a site: members to send there
}  // namespace task_site
namespace base_object {
constexpr Field<u32, 116> point_count;  // at most POINTS
constexpr Field<u32, 120> quota;         // members to send to its position
constexpr u32 points = 124;              // POINTS positions of 12 bytes
constexpr u32 claimed = 172;             // POINTS bytes
constexpr u32 reached = 176;             // POINTS bytes
constexpr u32 POINTS = 4;
}  // namespace base_object

// The Controller's group count as far as its 24 handles reach.
inline u32 controller_group_count(u32 c) {
    const u32 n = get(c, team_commander::squad_count);
    return n < team_commander::SLOTS ? n : team_commander::SLOTS;
}

// A group's request and locked bytes, which keep the managers' orders off it.
constexpr Field<u8, 74> group_request;
constexpr Field<u8, 77> group_locked;

// The deleting form of a destructor: the teardown, then the storage freed.
inline void delete_after_teardown(CpuContext& ctx, void (*teardown)(CpuContext&, u32)) {
    const u32 self = ctx.a0();
    teardown(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}

// The common start of the managers' pair rules: true when both groups have members and fit
// together within the limit; otherwise the pair is left or evened out and the answer is false.
bool pair_fits(CpuContext& ctx, u32 m, u32 a, u32 b, u32 limit);

// The mode-8 manager's watch and plan steps run under mode flag 8 anywhere but on a networked
// client (its group step is gated the other way round).
bool mode8_host_steps_run(CpuContext& ctx);
