// How the planner values a plan: the board seen by the planning side (a weight per own location
// from its neighbours, its garrison and its home's safety), the odds that an attack wins its
// battle, and the few capacity lookups the refinement needs. All of it works on the locations'
// working triples, which it may change and must put back; the live state is only read.
#include <algorithm>

#include "game/teams/planner/planner.h"
#include "game/libc/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/control/team_upgrades.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/planner/entries.h"

namespace {
// Scores plans by trying them on the board. planner_plan_value writes a plan's move into the
// working triples, has planner_position_value score the result, and restores the triples before it
// returns. Each position score first reruns the weight pass, which leaves one weight on each own
// location that has a twin. For an attack, the scores of losing and winning are mixed by
// planner_battle_odds, which builds on planner_exchange_chance; planner_size_amount uses the same
// odds to find the smallest force worth sending. Most of these calls go through the guest entries
// at the end.
constexpr u32 UNIT_COUNT_CAP = 100;
constexpr u32 HOARD_FREE = 1000;
constexpr u32 KIND_ASSAULT = 101, KIND_FOURTH = 104;
// Highest tier first, so the first kind found is the best one available.
constexpr u32 CAPACITY_KINDS[] = {3, 2, 1};

float weight(u32 planner, u32 i) { return rdf(tplanner::weight_at(planner, i)); }

// The live account of the team after the current one (0 when there is none).
u32 enemy_account(CpuContext& ctx, u32 planner) {
    return gcall<entry::team_account_find>(ctx, gcall<entry::team_list_find>(ctx, get(planner, tplanner::hub)));
}

bool is_home(u32 loc) { return get(loc, lnlogic::flag_byte) != 0; }
u32 owner_side(CpuContext& ctx, u32 loc) { return gcall<entry::link_node_logic_owner_side>(ctx, loc); }
u32 setting_u(CpuContext& ctx, TeamSetting s) { return static_cast<u32>(team_setting(ctx, s)); }

u32 list_count(u32 list) { return get(list, dlist::count); }

// A triple saved while a trial changes it.
struct SavedTriple {
    u32 at, w[3];
    // Copies the three words at once, so it must be built before the first write to the triple.
    // Nothing is put back on destruction: the user has to call restore.
    explicit SavedTriple(u32 triple) : at(triple), w{rd32(triple), rd32(triple + 4), rd32(triple + 8)} {}
    void restore() const {
        for (u32 i = 0; i < 3; ++i) wr32(at + 4 * i, w[i]);
    }
};
}  // namespace

u32 planner_location(u32 id) { return id_table_find(entry::link_node_logic_table, id, true, rsim::TABLE_FLAVOUR); }
u32 working_of(u32 location) { return location + lnlogic::snapshot_1; }
u32 committed_of(u32 location) { return location + lnlogic::snapshot_2; }

// Only the position value reads the weights, right after the weight pass.
float planner_location_weight(u32 location) { return location_planning_weight(location); }

u32 plan_upgrade_of_kind(CpuContext& ctx, u32 plan, u32 kind) {
    u32 found = 0;
    plan_list_each(plan + tplan::upgrades, [&](u32 u) {
        // The walk runs on after a match; the test on found keeps the first one.
        if (found == 0 && static_cast<u32>(team_upgrade_kind_of(ctx, u)) == kind) found = u;
    });
    return found;
}

// Treats the plan's purchases as already owned: they are searched first, then the team's upgrades.
// Without a planning account the answer is 0, whatever the plan holds.
u32 plan_or_team_upgrade_of_kind(CpuContext& ctx, u32 planner, u32 kind, u32 plan) {
    const u32 acc = planner_account(ctx, planner);
    if (acc == 0) return 0;
    if (const u32 u = gcall<entry::plan_upgrade_find>(ctx, planner, kind, plan)) return u;
    return gcall<entry::find_by_category_id>(ctx, acc, kind);
}

// Example: the team owns kind 1 and the plan buys kind 2. Kind 3 is found nowhere, kind 2 is found
// in the plan, and its int_value is the capacity. The team's own tier capacity is asked only when
// none of the three kinds turns up.
u32 planner_capacity(CpuContext& ctx, u32 planner, u32 plan) {
    const u32 acc = planner_account(ctx, planner);
    if (acc == 0) return setting_u(ctx, TeamSetting::default_capacity);
    for (const u32 kind : CAPACITY_KINDS)
        if (const u32 u = gcall<entry::plan_or_team_upgrade_find>(ctx, planner, kind, plan)) return static_cast<u32>(get(u, tierupg::int_value));
    return gcall<entry::team_tier_capacity>(ctx, acc);
}

u32 planner_target_room(CpuContext& ctx, u32 planner, u32 location, u32 plan) {
    const u32 acc = planner_account(ctx, planner);
    if (location == 0 || acc == 0) return setting_u(ctx, TeamSetting::default_capacity);
    const u32 location_side = owner_side(ctx, location);
    // Both tests are needed: a home of another side gets the ordinary capacity, as does an own
    // location that is no home.
    if (location_side == planner_account_side(ctx, acc) && is_home(location)) return setting_u(ctx, TeamSetting::home_capacity);
    return gcall<entry::team_planner_capacity>(ctx, planner, plan);
}

// Turns the strength difference into a chance along a straight line. With own strength 5, enemy
// strength 3 and a planned upgrade of strength 2, d is 5 - 3 + 2 = 4 and the result is 4 * slope +
// offset. A missing account adds nothing to d.
float planner_exchange_chance(CpuContext& ctx, u32 planner, u32 plan) {
    i32 d = 0;
    if (const u32 acc = planner_account(ctx, planner)) d = static_cast<i32>(gcall<entry::team_strength>(ctx, acc));
    if (const u32 enemy = enemy_account(ctx, planner)) d = guest_add_i32(d, -static_cast<i32>(gcall<entry::team_strength>(ctx, enemy)));
    plan_list_each(plan + tplan::upgrades, [&](u32 u) { d = guest_add_i32(d, get(u, tupg::strength)); });
    // Unlike the upgrade list, this one holds blocks whose first word is an asset id, so each
    // asset must be looked up; an id that finds none is skipped.
    plan_list_each(plan + tplan::assets, [&](u32 block) {
        const u32 a = id_table_find(entry::team_asset_table, rd32(block), true, Flavour::game);
        if (a != 0) plan_list_each(a + asset::modifiers, [&](u32 u) { d = guest_add_i32(d, get(u, tupg::strength)); });
    });
    return entry::plan_chance_slope.get() * i32_to_f32(d) + entry::plan_chance_offset.get();
}

// Sums the chance that the attacker wins m exchanges before losing n, where x is the chance to win
// one. Term c covers exactly c lost exchanges on the way. With unit 1, m = 2, n = 3 and x = 0.5,
// the base is 0.25, the coefficients are 1, 2 and 3, and the sum is 0.25 * (1 + 1 + 0.75) =
// 0.6875.
float planner_battle_odds(CpuContext& ctx, u32 planner, u32 plan) {
    const u32 acc = planner_account(ctx, planner);
    const u32 s = planner_location(get(plan, tplan::source)), t = planner_location(get(plan, tplan::target));
    if (acc == 0 || s == 0 || t == 0) return 0.0f;
    const u32 t_side = get(working_of(t), ltriple::side);
    const float unit = entry::plan_odds_unit.get();
    if (t_side == planner_account_side(ctx, acc) || t_side == graph::SIDE_NONE) return unit;
    // team_setting keeps the step above 0, so the divisions are safe.
    const u32 step = setting_u(ctx, TeamSetting::unit_step);
    const u32 n = static_cast<u32>(get(plan, tplan::amount)) / step;
    // Reads the live unit count, not the working triple, because planner_plan_value has already
    // overwritten the triple's units when it asks for the odds. Garrisons above 100 count as 100.
    const u32 m = std::min(static_cast<u32>(get(t, lnlogic::value)), UNIT_COUNT_CAP) / step;
    const float x = gcall_f<entry::team_plan_exchange_chance>(ctx, planner, plan);
    const float base = gcall_f<entry::libc_powf>(ctx, x, u32_to_f32(m));
    float sum = base, coefficient = unit;
    // Written as c + 1 <= n because n - 1 would wrap for an unsigned n of 0. The coefficient is
    // carried from term to term, which avoids factorials.
    for (u32 c = 1; c + 1 <= n; ++c) {
        coefficient = coefficient * (unit / u32_to_f32(c)) * u32_to_f32(m + c - 1);
        sum += base * gcall_f<entry::libc_powf>(ctx, unit - x, u32_to_f32(c)) * coefficient;
    }
    // Odds under the threshold become exactly 0, which callers read as "do not attack".
    return sum >= entry::plan_odds_threshold.get() ? sum : 0.0f;
}

// Tries amounts upwards and keeps the first with odds above 0. With capacity 50, least 5 and step
// 10 the room is 45, so it tries 5, 15, 25, 35 and 45; at 55 it gives up, puts the amount back to
// 5 and clears the valid byte.
void planner_size_amount(CpuContext& ctx, u32 planner, u32 plan) {
    const i32 least = team_setting(ctx, TeamSetting::min_garrison);
    const i32 step = team_setting(ctx, TeamSetting::unit_step);
    const i32 room = guest_add_i32(static_cast<i32>(gcall<entry::team_planner_capacity>(ctx, planner, plan)), -least);
    set(plan, tplan::amount, least);
    // Every pass adds a step of at least 1, so the loop ends once the amount passes the room.
    for (;;) {
        if (gcall_f<entry::team_plan_battle_odds>(ctx, planner, plan) > 0.0f) return;
        const i32 amount = guest_add_i32(get(plan, tplan::amount), step);
        set(plan, tplan::amount, amount);
        if (room < amount || amount < least) {  // the second test: a sum that wrapped
            set(plan, tplan::amount, least);
            set(plan, tplan::valid, u8{0});
            return;
        }
    }
}

void planner_location_weights(CpuContext& ctx, u32 planner) {
    const u32 me = get(planner, tplanner::side);
    planner_each_location(ctx, [&](u32 loc) {
        // Uses the working side, so a location captured in a trial is weighed as an own one.
        // Returning false moves the walk on to the next location.
        if (get(working_of(loc), ltriple::side) != me) return false;
        // A location without a twin has no links to weigh and keeps its weight.
        const u32 twin = planner_location_twin(loc);
        if (twin == 0) return false;
        float w = weight(planner, tplanner::W_BASE);
        // Each flag tells the first neighbour of its sort from later ones. Two own neighbours and
        // one enemy give W_BASE * W_OWN_FIRST * W_OWN_MORE * W_ENEMY_FIRST, before any home
        // factors.
        bool own = false, neutral = false, enemy = false;
        planner_each_neighbour(ctx, twin, get(rsim_object_part(loc), oroot::id), [&](u32 other_id) {
            const u32 other = planner_location(other_id);
            if (other == 0) return false;
            const u32 side = get(working_of(other), ltriple::side);
            if (side == me) {
                w *= weight(planner, own ? tplanner::W_OWN_MORE : tplanner::W_OWN_FIRST);
                own = true;
                if (is_home(other)) w *= weight(planner, tplanner::W_OWN_HOME);
            } else if (side == graph::SIDE_NONE) {
                w *= weight(planner, neutral ? tplanner::W_NEUTRAL_MORE : tplanner::W_NEUTRAL_FIRST);
                neutral = true;
            } else {
                w *= weight(planner, enemy ? tplanner::W_ENEMY_MORE : tplanner::W_ENEMY_FIRST);
                enemy = true;
                if (is_home(other)) w *= weight(planner, tplanner::W_ENEMY_HOME);
            }
            return false;
        });
        // Has to follow the neighbour walk, since the enemy flag is final only then.
        if (is_home(loc)) w *= weight(planner, enemy ? tplanner::W_HOME_ENEMY_NEAR : tplanner::W_HOME_QUIET);
        if (gcall<entry::location_group_of_location>(ctx, get(rsim_object_part(loc), oroot::id)) != 0)
            w *= weight(planner, tplanner::W_GROUP);
        // One draw for each location weighed, so every pass advances the main generator, and the
        // same board can score differently on two passes.
        const u32 r = game_rng_draw(entry::rng_main);
        // The whole sum is the factor: w is multiplied by (r * scale * spread + base).
        w *= u32_to_f32(r) * entry::plan_random_scale.get() * entry::planner_random_spread.get() + entry::plan_random_base.get();
        location_planning_weight_set(loc, w);
        return false;
    });
}

float planner_position_value(CpuContext& ctx, u32 planner, u32 capacity) {
    if (planner_account(ctx, planner) == 0 || enemy_account(ctx, planner) == 0) return 0.0f;
    // Must run before the sum: it stores the weights read below, and they depend on the working
    // sides of the moment.
    gcall<entry::team_planner_location_weights>(ctx, planner);
    const u32 me = get(planner, tplanner::side);
    float sum = 0.0f;
    planner_each_location(ctx, [&](u32 loc) {
        const u32 work = working_of(loc);
        if (get(work, ltriple::side) != me) return false;
        const float w = planner_location_weight(loc);
        sum += w;
        const float divisor = is_home(loc) ? entry::plan_home_fill_divisor.get() : u32_to_f32(capacity);
        // Rewards a full garrison in proportion to the weight. With w = 2, capacity 50 and 25
        // units, the location adds 2 for itself and scale / 50 * 25 * 2 = scale for its units.
        sum += (entry::plan_fill_scale.get() / divisor) * u32_to_f32(get(work, ltriple::units)) * w;
        if (is_home(loc)) {
            const u32 loc_side = owner_side(ctx, loc);
            if (loc_side != get(work, ltriple::side)) {
                sum += weight(planner, tplanner::W_HOME_CONTESTED);
            } else if (const u32 twin = planner_location_twin(loc)) {
                const u32 id = get(rsim_object_part(loc), oroot::id);
                // Stops at the first neighbour not on the planner's side. A neutral one counts as
                // foreign too, so the sheltered bonus needs own neighbours only.
                const bool foreign = planner_each_neighbour(ctx, twin, id, [&](u32 other_id) {
                    const u32 other = planner_location(other_id);
                    return other != 0 && get(working_of(other), ltriple::side) != me;
                });
                if (!foreign) sum += weight(planner, tplanner::W_HOME_SHELTERED);
            }
        }
        return false;
    });
    const u32 points = static_cast<u32>(get(planner, tplanner::remaining));
    // Only points from 1000 up are charged: 1250 left costs 250 times the penalty. The test also
    // keeps the unsigned subtraction from wrapping.
    if (points >= HOARD_FREE) sum -= u32_to_f32(points - HOARD_FREE) * entry::planner_hoard_penalty.get();
    return sum;
}

float planner_plan_value(CpuContext& ctx, u32 planner, u32 plan) {
    const float pw = entry::planner_purchase_weight.get();
    const u32 items = list_count(plan + tplan::upgrades) + list_count(plan + tplan::assets);
    // Purchases scale the score rather than add to it: three items give base + 3 * per_item * pw.
    float factor = entry::plan_value_base.get() + entry::plan_value_per_item.get() * pw * u32_to_f32(items);
    // These two bonuses also count upgrades the team already owns, while the item count above
    // covers only what the plan buys.
    if (gcall<entry::plan_or_team_upgrade_find>(ctx, planner, KIND_ASSAULT, plan) != 0) factor += entry::plan_value_kind101.get() * pw;
    if (gcall<entry::plan_or_team_upgrade_find>(ctx, planner, KIND_FOURTH, plan) != 0) factor += entry::plan_value_per_item.get() * pw;
    const u32 s = planner_location(get(plan, tplan::source)), t = planner_location(get(plan, tplan::target));
    float v = 0.0f;
    // A plan without both ends of a move is scored on the board as it stands.
    if (s == 0 || t == 0) {
        v = gcall_f<entry::team_planner_position_value>(ctx, planner, gcall<entry::team_planner_capacity>(ctx, planner, plan));
    } else {
        // Saved before any change below; both branches write to these triples.
        const SavedTriple keep_s(working_of(s)), keep_t(working_of(t));
        const u32 amount = static_cast<u32>(get(plan, tplan::amount));
        const u32 sw = working_of(s), tw = working_of(t);
        set(sw, ltriple::units, get(sw, ltriple::units) - amount);
        const u32 side = planner_account_side(ctx, planner_account(ctx, planner));
        const u32 t_side = get(tw, ltriple::side);
        if (t_side == graph::SIDE_NONE || t_side == side) {
            set(tw, ltriple::side, side);
            set(tw, ltriple::units, get(tw, ltriple::units) + amount);
            v = gcall_f<entry::team_planner_position_value>(ctx, planner, gcall<entry::team_planner_capacity>(ctx, planner, plan));
        } else {
            // After a battle the target holds the difference of the two forces, but at least the
            // minimum garrison: 30 against 20 leaves 10, whichever side wins. Losing and winning
            // are both scored with this count.
            const i32 left = guest_add_i32(static_cast<i32>(get(tw, ltriple::units)), -static_cast<i32>(amount));
            const u32 gap = left < 0 ? 0u - static_cast<u32>(left) : static_cast<u32>(left);
            set(tw, ltriple::units, std::max(gap, setting_u(ctx, TeamSetting::min_garrison)));
            const float lose = gcall_f<entry::team_planner_position_value>(ctx, planner, gcall<entry::team_planner_capacity>(ctx, planner, plan));
            // Ask for the odds while the working side is still the defender's. Once the side is
            // changed, planner_battle_odds would take the target for an own location and return
            // the full unit.
            const float odds = gcall_f<entry::team_plan_battle_odds>(ctx, planner, plan);
            if (odds > 0.0f) {
                set(tw, ltriple::side, side);
                const float win = gcall_f<entry::team_planner_position_value>(ctx, planner, gcall<entry::team_planner_capacity>(ctx, planner, plan));
                // With a base of 1, odds 0.75, lose 4 and win 8, this gives 0.25 * 4 + 8 * 0.75 =
                // 7, then times W_RISK. An attack with odds 0 gets the plain losing score, without
                // that factor.
                v = weight(planner, tplanner::W_RISK) * ((entry::plan_value_base.get() - odds) * lose + win * odds);
            } else {
                v = lose;
            }
        }
        // Without this the next plan would be scored on a board where this move had already been
        // made.
        keep_s.restore();
        keep_t.restore();
    }
    const float result = v * factor;
    set(plan, tplan::value, result);
    return result;
}

// a0 planner, a1 plan; f0 the plan's value (also stored in the plan).
GUEST_FUNCTION_ENTRY_UNKNOWN(team_plan_value) { ctx.setf(0, planner_plan_value(ctx, ctx.a0(), ctx.a1())); }
// a0 planner, a1 capacity; f0 the board's value for the planning side.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_planner_position_value) { ctx.setf(0, planner_position_value(ctx, ctx.a0(), ctx.a1())); }
// a0 planner; no result register, the weights stay on the locations.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_planner_location_weights) { planner_location_weights(ctx, ctx.a0()); }
// a0 planner, a1 plan; f0 the odds, 0 when an end of the move or the planning account is missing.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_plan_battle_odds) { ctx.setf(0, planner_battle_odds(ctx, ctx.a0(), ctx.a1())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_plan_exchange_chance) { ctx.setf(0, planner_exchange_chance(ctx, ctx.a0(), ctx.a1())); }
// a0 planner, a1 plan; the answer is left in the plan's amount and valid byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_plan_size_amount) { planner_size_amount(ctx, ctx.a0(), ctx.a1()); }
// a0 planner, a1 kind, a2 plan; v0 the upgrade or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(plan_upgrade_find) { ctx.v0() = plan_upgrade_of_kind(ctx, ctx.a2(), ctx.a1()); }
// a0 planner, a1 kind, a2 plan; v0 the upgrade or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(plan_or_team_upgrade_find) { ctx.v0() = plan_or_team_upgrade_of_kind(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 planner, a1 plan; v0 the capacity with the plan's purchases counted in.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_planner_capacity) { ctx.v0() = planner_capacity(ctx, ctx.a0(), ctx.a1()); }
// a0 planner, a1 location, a2 plan.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_planner_target_room) { ctx.v0() = planner_target_room(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
