// The computer team's planning: the plan record of one turn (purchases, one move, the objective
// of the location-clearing upgrade and the plan's value) and the helpers the planner's files
// share.
#pragma once
#include "game/math/dlist.h"
#include "game/objects/id_table_walk.h"
#include "game/replicated/graph/graph.h"
#include "game/toolkit/toolkit.h"

// TeamPlan (72 bytes): two owned lists, then the move and its value.
namespace tplan {
constexpr u32 upgrades = 0;  // DList of owned upgrade objects
constexpr u32 assets = 20;   // DList of owned 4-byte blocks, each an asset id
constexpr Field<i32, 40> purchase_cost;
constexpr Field<i32, 44> topup_cost;
constexpr Field<u32, 48> source;
constexpr Field<u32, 52> target;
constexpr Field<i32, 56> amount;
constexpr Field<u32, 60> objective;
constexpr Field<float, 64> value;
constexpr Field<u8, 68> valid;
constexpr u32 size = 72;
static_assert(fields_fit(size, purchase_cost, topup_cost, source, target, amount, objective, value, valid));
static_assert(assets == upgrades + dlist::size && purchase_cost.offset == assets + dlist::size);
constexpr u32 STREAM_VERSION = 0;
// A saved list longer than this is not a plan of one turn: every upgrade kind and far more
// assets than a board offers.
constexpr u32 LOADED_ENTRIES_MAX = 256;
}  // namespace tplan

// Every value of one of the plan's lists (or another DList), head first.
template <typename Visit>
void plan_list_each(u32 list, Visit&& visit) {
    LoopBound bound("team plan list", DLIST_WALK_LIMIT);
    for (u32 n = get(list, dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        visit(get(n, dlist_node::value));
    }
}

struct CpuContext;
// Empties both lists (upgrades destroyed, id blocks released) and puts the record in its start
// state: no move, no objective, value 0, valid.
void team_plan_clear(CpuContext& ctx, u32 plan);
// Only the two lists emptied.
void team_plan_empty_lists(CpuContext& ctx, u32 plan);
// dst becomes a copy of src with fresh upgrade objects and id blocks; answers dst.
u32 team_plan_copy(CpuContext& ctx, u32 dst, u32 src);
// Appends a new block holding `id` to the plan's asset list.
void team_plan_add_asset(CpuContext& ctx, u32 plan, u32 id);

// TeamPlanner (168 bytes): the search state, the best plan, the hub it plans on and its weights.
namespace tplanner {
constexpr Field<u32, 0> first_id;
constexpr Field<u32, 4> second_id;
constexpr Field<u32, 8> counter;  // the next purchase candidate number
constexpr Field<u8, 12> searching;
constexpr Field<u8, 13> stop;
constexpr u32 best = 16;  // TeamPlan
constexpr Field<u32, 88> hub;
constexpr Field<i32, 92> remaining;
constexpr Field<u32, 96> side;
constexpr u32 weights = 100;  // 17 floats
constexpr u32 WEIGHT_COUNT = 17;
constexpr u32 size = weights + 4 * WEIGHT_COUNT;
static_assert(fields_fit(size, first_id, second_id, counter, searching, stop, hub, remaining, side));
static_assert(best + tplan::size == hub.offset);
inline u32 weight_at(u32 planner, u32 i) { return planner + weights + 4 * i; }
// The weights by what they scale.
enum Weight : u32 {
    W_BASE, W_HOME_ENEMY_NEAR, W_HOME_QUIET, W_OWN_FIRST, W_OWN_MORE, W_OWN_HOME, W_ENEMY_FIRST, W_ENEMY_MORE,
    W_ENEMY_HOME, W_NEUTRAL_FIRST, W_NEUTRAL_MORE, W_UNUSED_11, W_GROUP, W_UNUSED_13, W_RISK, W_HOME_CONTESTED,
    W_HOME_SHELTERED,
};
// Candidate numbers run from 0 to this one.
constexpr u32 LAST_CANDIDATE = 4095;
}  // namespace tplanner

// The planning team's live account (the hub's current team), or 0.
u32 planner_account(CpuContext& ctx, u32 planner);
// team_to_side of the account's team code.
u32 planner_account_side(CpuContext& ctx, u32 account);
// Fills `plan` with the next usable purchase candidate; false once the numbers are used up.
bool planner_next_candidate(CpuContext& ctx, u32 planner, u32 plan, u32 counter_at, i32 limit);

// A live location by id (999 and locations being removed find none).
u32 planner_location(u32 id);
// The working triple of a location: side, units, added units.
namespace ltriple {
constexpr Field<u32, 0> side;
constexpr Field<u32, 4> units;
constexpr Field<u32, 8> added;
constexpr u32 size = 12;
}  // namespace ltriple
u32 working_of(u32 location);
u32 committed_of(u32 location);

// The evaluation (bodies in evaluation.cpp).
float planner_plan_value(CpuContext& ctx, u32 planner, u32 plan);
float planner_position_value(CpuContext& ctx, u32 planner, u32 capacity);
void planner_location_weights(CpuContext& ctx, u32 planner);
float planner_battle_odds(CpuContext& ctx, u32 planner, u32 plan);
float planner_exchange_chance(CpuContext& ctx, u32 planner, u32 plan);
void planner_size_amount(CpuContext& ctx, u32 planner, u32 plan);
u32 plan_upgrade_of_kind(CpuContext& ctx, u32 plan, u32 kind);
u32 plan_or_team_upgrade_of_kind(CpuContext& ctx, u32 planner, u32 kind, u32 plan);
u32 planner_capacity(CpuContext& ctx, u32 planner, u32 plan);
u32 planner_target_room(CpuContext& ctx, u32 planner, u32 location, u32 plan);
// The planning weight the last weight pass gave a location (0 before any).
float planner_location_weight(u32 location);
// Every live location, table order, under the table's guard; `act` answers true to stop.
template <typename Act>
void planner_each_location(CpuContext& ctx, Act&& act) {
    id_table_each(ctx, entry::link_node_logic_table, true, rsim::TABLE_FLAVOUR, act);
}
// The instance-side twin of a location, which holds the links the planner walks (0: none, or
// one being removed).
inline u32 planner_location_twin(u32 location) { return node_replica_find(get(rsim_object_part(location), oroot::id)); }
// The other end of every link the twin of location `id` holds, in the twin's links' order; `act`
// answers true to stop. Answers whether it stopped.
template <typename Act>
bool planner_each_neighbour(CpuContext& ctx, u32 twin, u32 id, Act&& act) {
    return id_table_each(ctx, twin + lnrep::links, true, nlrep::PART, [&](u32 link) {
        const u32 a = get(link, nlrep::end_a), b = get(link, nlrep::end_b);
        return act(a == id ? b : a);
    });
}

// Completes a plan whose purchases and move are chosen (body in refine.cpp).
void planner_refine(CpuContext& ctx, u32 planner, u32 plan, i32 budget);

// The planner's life and its search (bodies in team_planner.cpp).
void planner_init(CpuContext& ctx, u32 planner, u32 hub_obj);
bool planner_step(CpuContext& ctx, u32 planner, bool buy, bool own_targets_only);
