// Turning a chosen plan into a complete one: the objective of the location-clearing upgrade,
// the garrison kept at the source, a larger move while it pays, the units bought one step at a
// time where they pay, and the move cut to what both ends allow. Every choice compares values.
#include <algorithm>

#include "game/teams/planner/entries.h"
#include "game/teams/planner/planner.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/control/team_settings.h"

namespace {
// A plan holding either kind needs a source and is refused when its target is the team's own
// location; the first kind also needs an objective.
constexpr u32 KIND_ASSAULT = 101, KIND_FOURTH = 104;

u32 id_of(u32 loc) { return get(rsim_object_part(loc), oroot::id); }
u32 owner_side(CpuContext& ctx, u32 loc) { return gcall<entry::link_node_logic_owner_side>(ctx, loc); }
u32 units(u32 loc) { return get(working_of(loc), ltriple::units); }
u32 added(u32 loc) { return get(working_of(loc), ltriple::added); }
// Both counts rise together because value() judges trials with units in place while limit is
// checked against added.
void add_units(u32 loc, u32 n) {
    const u32 w = working_of(loc);
    set(w, ltriple::units, get(w, ltriple::units) + n);
    set(w, ltriple::added, get(w, ltriple::added) + n);
}

// State of one refinement. prepare has to succeed first, since it fills side, s and t for the
// other steps. Trials change the working counts and the plan's amount in place, ask value() and
// then put a losing trial back, so an exit between the two would leak the trial into the next
// comparison.
struct Refine {
    CpuContext& ctx;
    u32 planner, plan;
    i32 budget;
    // step is both the units bought at once and the growth of a move; price is the points for one
    // such step, least the units that stay at the source, limit the most units added to one
    // location.
    u32 side = 0, step = 0, least = 0, price = 0, limit = 0;
    // 0 means the plan names no such end; a named location that is not found makes prepare fail
    // instead.
    u32 s = 0, t = 0;
    u32 room(u32 loc) { return gcall<entry::team_planner_target_room>(ctx, planner, loc, plan); }
    u32 amount() { return static_cast<u32>(get(plan, tplan::amount)); }
    void set_amount(u32 a) { set(plan, tplan::amount, static_cast<i32>(a)); }
    float value() { return gcall_f<entry::team_plan_value>(ctx, planner, plan); }
    bool invalid() {
        set(plan, tplan::valid, u8{0});
        return false;
    }

    // Steps 1 to 5: false when the plan cannot be carried out.
    bool prepare(bool has_assault, bool has_fourth) {
        const u32 acc = planner_account(ctx, planner);
        side = planner_account_side(ctx, acc);
        // valid is dropped until the walk meets a location of the other side whose flag_byte is 0.
        // The first match in table order becomes the objective; without one the plan stays
        // invalid.
        if (has_assault) {
            set(plan, tplan::valid, u8{0});
            const u32 foe = gcall<entry::other_side>(ctx, side);
            planner_each_location(ctx, [&](u32 loc) {
                if (owner_side(ctx, loc) != foe || get(loc, lnlogic::flag_byte) != 0) return false;
                set(plan, tplan::valid, u8{1});
                set(plan, tplan::objective, id_of(loc));
                return true;
            });
            if (get(plan, tplan::valid) == 0) return false;
        }
        const u32 sid = get(plan, tplan::source), tid = get(plan, tplan::target);
        s = planner_location(sid);
        t = planner_location(tid);
        if ((sid != OBJECT_ID_NONE && s == 0) || (tid != OBJECT_ID_NONE && t == 0)) return invalid();
        if (s != 0) {
            // Sizing comes first because the shortfall below is computed from amount, and it can
            // itself clear valid.
            gcall<entry::team_plan_size_amount>(ctx, planner, plan);
            if (get(plan, tplan::valid) == 0) return false;
            // The source must hold the move plus the garrison: with amount 5, least 2 and 4 units
            // there, 3 are added. A need of 0 or less adds nothing.
            const i32 need = guest_add_i32(static_cast<i32>(amount() + least), -static_cast<i32>(units(s)));
            const u32 deficit = need > 0 ? static_cast<u32>(need) : 0u;
            add_units(s, deficit);
            // The whole-number division comes first: price 25 with step 10 gives 2 a unit, so 3
            // units cost 6.
            const u32 cost = (price / step) * deficit;
            if (static_cast<u32>(budget) < cost || limit < deficit) return invalid();
            set(plan, tplan::topup_cost, guest_add_i32(get(plan, tplan::topup_cost), static_cast<i32>(cost)));
        } else if (has_assault || has_fourth) {
            return invalid();
        }
        if (t != 0 && owner_side(ctx, t) == side) {
            // Units already standing at an own target count against its cap: cap 10 with 7 units
            // refuses an amount of 4.
            const u32 cap = gcall<entry::link_node_logic_cap>(ctx, t);
            if (cap < amount() + units(t) || has_assault || has_fourth) return invalid();
        }
        return true;
    }

    // Step 7: a larger move while it is worth as much. Each pass adds a step of at least 1 and
    // stops before the source runs short, so it ends within the source's units.
    void climb(float& best) {
        if (s == 0 || t == 0) return;
        LoopBound bound("plan amount climb", 0x10000000u);
        for (;;) {
            bound.step();
            // With 6 units, least 2, amount 3 and step 1 the move may grow to 4; the next pass
            // would need 7 and stops.
            if (units(s) < least + amount() + step) return;
            const u32 target_room = room(t);
            if (target_room < amount() + step) return;
            set_amount(amount() + step);
            const float v = value();
            // A tie keeps the larger amount; a lower value takes the step back and ends the climb.
            if (v >= best) {
                best = v;
                continue;
            }
            set_amount(amount() - step);
            return;
        }
    }

    // Step 8: the best own location to add one step of units to, and whether moving one more
    // step along with it pays.
    u32 pick_reinforcement(float& best, bool& extra) {
        u32 found = OBJECT_ID_NONE;
        extra = false;
        const i32 left = guest_add_i32(budget, -get(plan, tplan::topup_cost));
        if (left < static_cast<i32>(price)) return found;
        planner_each_location(ctx, [&](u32 loc) {
            if (owner_side(ctx, loc) != side) return false;
            const u32 r = room(loc);
            if (units(loc) >= r || added(loc) >= limit) return false;
            if (loc == t && units(loc) + amount() >= r) return false;
            const u32 w = working_of(loc);
            // Kept so that each location is tried from the same counts.
            const u32 keep_units = get(w, ltriple::units), keep_added = get(w, ltriple::added);
            add_units(loc, step);
            float v = value();
            // best carries over between locations, so on a tie the later one in table order wins,
            // and it clears an extra found earlier.
            if (v >= best) {
                best = v;
                found = id_of(loc);
                extra = false;
            }
            if (s != 0 && t != 0 && loc == s) {
                const auto target_takes = [&] {
                    const u32 target_room = room(t);
                    return target_room >= units(t) + amount() + step;
                };
                // An own target must have room for its units, the move and the extra step; for
                // another side's target the value alone decides.
                if (owner_side(ctx, t) != side || target_takes()) {
                    set_amount(amount() + step);
                    v = value();
                    if (v >= best) {
                        best = v;
                        extra = true;
                    }
                    set_amount(amount() - step);
                }
            }
            set(w, ltriple::units, keep_units);
            set(w, ltriple::added, keep_added);
            return false;
        });
        return found;
    }

    void run() {
        LoopBound bound("plan reinforcement", 0x10000000u);
        for (;;) {
            bound.step();
            // Taken anew in each pass, because the step bought in the pass before changed the
            // position.
            float best = value();
            bool extra = false;
            climb(best);
            const u32 pick = pick_reinforcement(best, extra);
            const u32 b = planner_location(pick);
            if (pick == OBJECT_ID_NONE || b == 0) break;
            const u32 b_room = room(b);
            // The pick asked only for some room and some allowance; here a whole step must fit.
            // Room 10 with 8 units and step 5 ends the buying.
            if (b_room < step + units(b) || limit < step + added(b)) break;
            add_units(b, step);
            set(plan, tplan::topup_cost, guest_add_i32(get(plan, tplan::topup_cost), static_cast<i32>(price)));
            if (extra) set_amount(amount() + step);
        }
        if (s != 0 && t != 0) {
            const u32 spare = units(s) - least;
            u32 r = room(t);
            // Room of an own target includes the units standing there: room 10 with 7 units leaves
            // 3 for the move.
            if (owner_side(ctx, t) == side) r -= units(t);
            set_amount(std::min({amount(), r, spare}));
        } else {
            set_amount(0);
        }
    }
};
}  // namespace

void planner_refine(CpuContext& ctx, u32 planner, u32 plan, i32 budget) {
    // Has to precede prepare and run, which read and change the working triples.
    gcall<entry::link_node_logic_snapshot_all>(ctx, 1u);
    set(plan, tplan::topup_cost, 0);
    set(plan, tplan::valid, u8{1});
    Refine r{ctx, planner, plan, budget};
    // team_setting keeps the step above 0.
    r.step = static_cast<u32>(team_setting(ctx, TeamSetting::unit_step));
    r.least = static_cast<u32>(team_setting(ctx, TeamSetting::min_garrison));
    r.price = static_cast<u32>(team_setting(ctx, TeamSetting::unit_price));
    r.limit = static_cast<u32>(team_setting(ctx, TeamSetting::topup_limit));
    const bool has_assault = plan_upgrade_of_kind(ctx, plan, KIND_ASSAULT) != 0;
    const bool has_fourth = plan_upgrade_of_kind(ctx, plan, KIND_FOURTH) != 0;
    if (!r.prepare(has_assault, has_fourth)) return;
    r.run();
}

// a0 planner, a1 plan, a2 points budget.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_planner_refine) { planner_refine(ctx, ctx.a0(), ctx.a1(), static_cast<i32>(ctx.a2())); }
