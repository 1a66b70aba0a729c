// The computer team's planner: one search tries every purchase candidate the team can afford
// and, for each, every move along a link out of a location its side owns, refines each plan and
// keeps the best by value together with the board state that belongs to it.
#include "game/teams/planner/planner.h"
#include "game/objects/objects.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/planner/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 SETTING_WEIGHT_A = 0x6cc16a83u, SETTING_HOARD = 0x9fa1bffdu;

// The start value of each weight, by weight.
float start_weight(u32 i) {
    using namespace tplanner;
    switch (static_cast<Weight>(i)) {
    case W_BASE: return entry::planner_k0.get();
    case W_HOME_ENEMY_NEAR: return entry::planner_k1.get();
    case W_HOME_QUIET: return entry::planner_k2.get();
    case W_OWN_FIRST:
    case W_OWN_MORE:
    case W_NEUTRAL_FIRST:
    case W_NEUTRAL_MORE: return entry::planner_k3.get();
    case W_OWN_HOME:
    case W_ENEMY_MORE: return entry::planner_k4.get();
    case W_ENEMY_FIRST: return entry::planner_k5.get();
    case W_ENEMY_HOME:
    case W_RISK: return entry::planner_k6.get();
    case W_UNUSED_11: return entry::planner_k7.get();
    case W_GROUP: return entry::planner_k8.get();
    case W_UNUSED_13: return entry::planner_k9.get();
    case W_HOME_CONTESTED: return entry::planner_k10.get();
    case W_HOME_SHELTERED: return entry::planner_k11.get();
    }
    // Reached only by an index outside the enum; planner_init stays below WEIGHT_COUNT, one past
    // W_HOME_SHELTERED.
    return 0.0f;
}

// Adopts `plan` as the best when it is valid and worth strictly more.
void keep_if_better(CpuContext& ctx, u32 planner, u32 plan) {
    const u32 best = planner + tplanner::best;
    // A tie keeps the earlier plan: a candidate worth 4.0 does not replace a best of 4.0. The
    // negated comparison also turns down a value that is not a number.
    if (get(plan, tplan::valid) == 0 || !(get(plan, tplan::value) > get(best, tplan::value))) return;
    team_plan_copy(ctx, best, plan);
    // The board state has to be saved together with the plan, because the next refinement works on
    // the same triples again.
    gcall<entry::link_node_logic_snapshot_copy_all>(ctx);
}

// A plan record in a guest frame, emptied again when the frame ends.
struct LocalPlan {
    CpuContext& ctx;
    GuestFrame frame;
    u32 at;
    // Members are built in declaration order, so the frame exists before its address is taken. The
    // lists are set up before the reset, which walks them to empty them.
    explicit LocalPlan(CpuContext& c) : ctx(c), frame(c, tplan::size), at(frame.at(0)) {
        dlist_init(at + tplan::upgrades, 0, 0);
        dlist_init(at + tplan::assets, 0, 0);
        gcall<entry::team_plan_reset>(ctx, at);
    }
    // The body runs before the frame member is destroyed, so the lists are emptied while their
    // record still exists.
    ~LocalPlan() { team_plan_empty_lists(ctx, at); }
    // A copy would hold the same list nodes, and both destructors would release them.
    LocalPlan(const LocalPlan&) = delete;
    LocalPlan& operator=(const LocalPlan&) = delete;
};

// Tries the candidate's purchases with each move in turn, reusing one record: the ends are
// overwritten per link, and the refinement puts topup_cost and valid back to their start before it
// judges the move.
void scan_moves(CpuContext& ctx, u32 planner, u32 acc, u32 candidate, i32 remaining, bool own_targets_only) {
    const u32 side = planner_account_side(ctx, acc);
    planner_each_location(ctx, [&](u32 loc) {
        const u32 id = get(rsim_object_part(loc), oroot::id);
        if (gcall<entry::link_node_logic_owner_side>(ctx, loc) != side || id == OBJECT_ID_NONE) return false;
        const u32 twin = planner_location_twin(loc);
        if (twin == 0) return false;
        planner_each_neighbour(ctx, twin, id, [&](u32 other_id) {
            if (own_targets_only) {
                const u32 other = planner_location(other_id);
                // Answering false here skips only this neighbour; the walk goes on to the next
                // link.
                if (other == 0 || gcall<entry::link_node_logic_owner_side>(ctx, other) != side) return false;
            }
            set(candidate, tplan::source, id);
            set(candidate, tplan::target, other_id);
            gcall<entry::team_planner_refine>(ctx, planner, candidate, remaining);
            keep_if_better(ctx, planner, candidate);
            return false;
        });
        return false;
    });
}
}  // namespace

void planner_init(CpuContext& ctx, u32 planner, u32 hub_obj) {
    set(planner, tplanner::first_id, OBJECT_ID_NONE);
    set(planner, tplanner::second_id, OBJECT_ID_NONE);
    set(planner, tplanner::counter, 0u);
    set(planner, tplanner::searching, u8{0});
    set(planner, tplanner::stop, u8{0});
    const u32 best = planner + tplanner::best;
    dlist_init(best + tplan::upgrades, 0, 0);
    dlist_init(best + tplan::assets, 0, 0);
    // The reset empties the lists, so both must have been initialised above.
    gcall<entry::team_plan_reset>(ctx, best);
    set(planner, tplanner::hub, hub_obj);
    set(planner, tplanner::remaining, 0);
    set(planner, tplanner::side, graph::SIDE_NONE);
    entry::planner_weight_a.set(team_setting_float_of(ctx, SETTING_WEIGHT_A, 0.0f));
    // Both the penalty and the purchase weight are read from the same setting.
    entry::planner_hoard_penalty.set(team_setting_float_of(ctx, SETTING_HOARD, 0.0f));
    entry::planner_purchase_weight.set(team_setting_float_of(ctx, SETTING_HOARD, 0.0f));
    entry::planner_random_spread.set(0.0f);
    for (u32 i = 0; i < tplanner::WEIGHT_COUNT; ++i) wrf(tplanner::weight_at(planner, i), start_weight(i));
}

// Runs the whole search in one call, and each return answers true. With buy it goes through the
// purchase candidates, each without a move and then with every move; without buy it makes a single
// pass over the moves with no purchases. The result is left in the planner's best plan and the
// saved board state.
bool planner_step(CpuContext& ctx, u32 planner, bool buy, bool own_targets_only) {
    if (buy && own_targets_only) return true;
    const u32 acc = planner_account(ctx, planner);
    if (acc == 0) return true;
    // Without buying the budget is 0, so moves are judged without points for top-ups.
    const i32 points = buy ? static_cast<i32>(get(acc, account::balance)) : 0;
    const u32 best = planner + tplanner::best;
    // Starts a new search. A call that finds searching already set keeps the best plan and the
    // counter as they are.
    if (get(planner, tplanner::searching) == 0) {
        set(planner, tplanner::first_id, OBJECT_ID_NONE);
        set(planner, tplanner::second_id, OBJECT_ID_NONE);
        set(planner, tplanner::counter, 0u);
        set(planner, tplanner::remaining, points);
        set(planner, tplanner::side, planner_account_side(ctx, acc));
        gcall<entry::team_plan_reset>(ctx, best);
        // The empty plan, refined with all the points, is the first best: a candidate has to be
        // worth strictly more than doing without purchases and moves.
        gcall<entry::team_planner_refine>(ctx, planner, best, points);
        gcall<entry::link_node_logic_snapshot_copy_all>(ctx);
        set(planner, tplanner::searching, u8{1});
    }
    set(planner, tplanner::stop, u8{0});
    LocalPlan candidate(ctx);
    // Numbers 0 to 4095 make 4096 passes and one more finds none left, so the bound of 4098 is not
    // reached by a full search.
    LoopBound bound("planner candidates", tplanner::LAST_CANDIDATE + 3);
    for (;;) {
        bound.step();
        gcall<entry::team_plan_reset>(ctx, candidate.at);
        set(planner, tplanner::remaining, points);
        set(planner, tplanner::side, planner_account_side(ctx, acc));
        const u32 counter_at = tplanner::counter.at(planner);
        const auto points_left = get(planner, tplanner::remaining);
        if (buy && gcall<entry::team_planner_next_candidate>(ctx, planner, candidate.at, counter_at, points_left) == 0) {
            gcall<entry::team_plan_reset>(ctx, candidate.at);
            return true;
        }
        // Purchases are paid first and the refinement gets the rest: 50 points with purchases of
        // 30 leave 20 for added units.
        const i32 remaining = guest_add_i32(get(planner, tplanner::remaining), -get(candidate.at, tplan::purchase_cost));
        set(planner, tplanner::remaining, remaining);
        if (buy) {
            // The plan without a move is refined on a copy, so the candidate reaches scan_moves
            // with its purchases and no trace of this refinement.
            LocalPlan trial(ctx);
            team_plan_copy(ctx, trial.at, candidate.at);
            gcall<entry::team_planner_refine>(ctx, planner, trial.at, remaining);
            keep_if_better(ctx, planner, trial.at);
        }
        scan_moves(ctx, planner, acc, candidate.at, remaining, own_targets_only);
        // Only purchases differ from pass to pass, so without buying a second pass would repeat
        // the first.
        if (!buy) {
            gcall<entry::team_plan_reset>(ctx, candidate.at);
            return true;
        }
    }
}

// a0 planner, a1 hub. The one routine that asks for the first of its settings.
GUEST_ENTRY_RULE(team_planner_init, passes team_setting_float a0 0x6CC16A83)
GUEST_FUNCTION_ENTRY_UNKNOWN(team_planner_init) { planner_init(ctx, ctx.a0(), ctx.a1()); }
// a0 planner, a1 buy, a2 own targets only; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_planner_step) {
    // Just the low byte of each flag argument counts; higher bits are ignored.
    const bool done = planner_step(ctx, ctx.a0(), (ctx.a1() & 0xFF) != 0, (ctx.a2() & 0xFF) != 0);
    ctx.v0() = done ? 1u : 0u;
}
