// The purchases the planning team could make this turn, as numbered candidates: the number's
// bits choose tiers of the three upgrade chains, the single upgrades and the side's assets.
#include "game/teams/common/team_walk.h"
#include "game/teams/common/entries.h"
#include "game/teams/planner/planner.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/turn_hub.h"

namespace {
constexpr u32 CHAINS = 3, CHAIN_BITS = 2, CHAIN_MASK = 3;
constexpr u32 SINGLE_FIRST = 101, SINGLE_COUNT = 4;
// The two single upgrades the machine never buys.
constexpr bool single_refused(u32 kind) { return kind == 102 || kind == 103; }

void add_upgrade(CpuContext& ctx, u32 plan, u32 u, u32 price) {
    gcall<entry::dlist_push_b>(ctx, plan + tplan::upgrades, u, 0u);
    set(plan, tplan::purchase_cost, guest_add_i32(get(plan, tplan::purchase_cost), static_cast<i32>(price)));
}

// Decodes number c into `plan`; false when the number is no usable purchase.
bool decode(CpuContext& ctx, u32 acc, u32 plan, u32 c) {
    const u32 acc_id = acc != 0 ? get(acc, oroot::id) : OBJECT_ID_NONE;
    for (u32 g = 0; g < CHAINS; ++g) {
        const u32 b = 3 * g, n = c & CHAIN_MASK;
        c >>= CHAIN_BITS;
        if (n == 0) continue;
        // The best owned tier of the chain, 0 when none is owned (an account starts with the
        // first tier of each, so that is only a damaged board).
        const u32 best = gcall<entry::team_best_kind_in_range>(ctx, acc, b + 1, b + n);
        const u32 have = best > b ? best - b : 0;
        if (have > n) return false;
        for (u32 k = have + 1; k <= n; ++k) {
            const u32 price = gcall<entry::team_upgrade_price>(ctx, acc, b + k);
            const u32 u = gcall<entry::team_upgrade_create_by_kind>(ctx, b + k);
            if (u == 0) return false;
            add_upgrade(ctx, plan, u, price);
        }
    }
    for (u32 i = 0; i < SINGLE_COUNT; ++i) {
        const u32 kind = SINGLE_FIRST + i, bit = c & 1;
        c >>= 1;
        if (bit == 0) continue;
        if (single_refused(kind) || gcall<entry::find_by_category_id>(ctx, acc, kind) != 0) return false;
        const u32 price = gcall<entry::team_upgrade_price>(ctx, acc, kind);
        const u32 u = gcall<entry::team_upgrade_create_by_kind>(ctx, kind);
        if (u == 0) return false;
        add_upgrade(ctx, plan, u, price);
    }
    const u32 side = planner_account_side(ctx, acc);
    bool ok = true;
    team_table_each(ctx, entry::team_asset_table, false, [&](u32 a) {
        if (gcall<entry::team_to_side>(ctx, get(a, asset::team)) != side) return false;
        const u32 bit = c & 1;
        c >>= 1;
        if (bit == 0) return false;
        const u32 grp = gcall<entry::team_asset_group>(ctx, a);
        if (get(a, asset::owner) == acc_id || grp == 0 || get(grp, lgroup::owner) != acc_id) {
            ok = false;
            return true;
        }
        team_plan_add_asset(ctx, plan, get(a, oroot::id));
        set(plan, tplan::purchase_cost, guest_add_i32(get(plan, tplan::purchase_cost), static_cast<i32>(get(a, asset::base_price))));
        return false;
    });
    return ok;
}
}  // namespace

u32 planner_account(CpuContext& ctx, u32 planner) {
    return owner_logic_find(get(get(planner, tplanner::hub), hub::current_team));
}

u32 planner_account_side(CpuContext& ctx, u32 account) {
    return gcall<entry::team_to_side>(ctx, account != 0 ? get(account, account::team) : account::TEAM_NONE);
}

bool planner_next_candidate(CpuContext& ctx, u32 planner, u32 plan, u32 counter_at, i32 limit) {
    const u32 acc = planner_account(ctx, planner);
    LoopBound bound("purchase candidates", tplanner::LAST_CANDIDATE + 3);
    for (;;) {
        bound.step();
        const u32 c = rd32(counter_at);
        wr32(counter_at, c + 1);
        team_plan_empty_lists(ctx, plan);
        set(plan, tplan::purchase_cost, 0);
        // Without a planning team nothing can be bought: the numbers end at once.
        if (c > tplanner::LAST_CANDIDATE || acc == 0) {
            if (acc == 0) wr32(counter_at, tplanner::LAST_CANDIDATE + 1);
            return false;
        }
        if (!decode(ctx, acc, plan, c)) continue;
        if (guest_add_i32(get(plan, tplan::topup_cost), get(plan, tplan::purchase_cost)) <= limit) return true;
    }
}

// a0 planner, a1 plan, a2 address of the candidate counter, a3 the points left; v0 1 when a
// candidate was written, 0 once every number has been tried.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_planner_next_candidate) {
    ctx.v0() = planner_next_candidate(ctx, ctx.a0(), ctx.a1(), ctx.a2(), static_cast<i32>(ctx.a3())) ? 1u : 0u;
}
