// A board for the computer team's planner: two teams, a planner on a hub whose current team is
// the first, and the image's planning numbers chosen so that values are easy to follow (every
// start weight 1, no random part, certain success 1).
#pragma once
#include <vector>

#include "game/math/dlist.h"
#include "game/objects/objects.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/control/team_upgrades.h"
#include "game/teams/planner/entries.h"
#include "game/teams/planner/planner.h"
#include "tests/teams/board/board_fixture.h"
#include "tests/teams/board/board_twins.h"
#include "tests/teams/planner/planner_constants.h"
#include "tests/support/image_table.h"

namespace planner_test {
constexpr u32 S = 0x09B00000u;
constexpr u32 PLANNER = S, PLAN = S + 0x200, OTHER = S + 0x300;
constexpr u32 HUB = S + 0x1000;
constexpr u32 A = 7000, B = 7001;

// The first capacity tier, which every team owns, holds 50 units.
constexpr u32 KIND1_DEFINITION = 0x67c38188u;
constexpr i32 TIER1_CAPACITY = 50;

class PlannerFixture : public board_test::BoardFixture {
protected:
    u32 extra_definitions() const override { return 1; }
    void add_definitions(flow_registry::RegistryFile& f) override {
        f.entry(KIND1_DEFINITION, 1).int_prop(UPGRADE_INT_VALUE_NAME, static_cast<u32>(TIER1_CAPACITY));
    }
    void SetUp() override {
        BoardFixture::SetUp();
        planner_start_weights_put(1.0f);
        entry::plan_random_scale.set(1.0f);
        entry::plan_random_base.set(1.0f);
        entry::plan_value_base.set(1.0f);
        entry::plan_value_per_item.set(0.0f);
        entry::plan_value_kind101.set(0.0f);
        entry::plan_odds_unit.set(1.0f);
        entry::plan_odds_threshold.set(0.0001f);
        entry::plan_home_fill_divisor.set(150.0f);
        entry::plan_fill_scale.set(1.0f);
        entry::plan_chance_slope.set(0.0f);
        entry::plan_chance_offset.set(0.5f);
        guest_fill(HUB, 0, hub::size);
        set(HUB, hub::current_team, A);
        entry::manager_singleton.set(HUB);
        a_ = account(A, 0);
        b_ = account(B, 1);
        for (const u32 p : {PLAN, OTHER}) {
            dlist_init(p + tplan::upgrades, 0, 0);
            dlist_init(p + tplan::assets, 0, 0);
            team_plan_clear(ctx, p);
        }
        image_data_stand_in(entry::planner_random_spread);  // the image's setting, which the start sets to 0
        planner_init(ctx, PLANNER, HUB);
        twins_.start(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
    }
    void TearDown() override {
        for (const u32 p : {PLAN, OTHER, PLANNER + tplanner::best}) team_plan_clear(ctx, p);
        twins_.stop(ctx);
        BoardFixture::TearDown();
    }
    // A location with `units`, its owner bound; the working triples follow the live state.
    u32 place(u32 id, u32 owner, i32 units, bool home = false) {
        const u32 n = location(id, owner);
        set(n, lnlogic::value, units);
        if (home) set(n, lnlogic::flag_byte, u8{1});
        gcall<entry::link_node_logic_snapshot_all>(ctx, 1u);
        return n;
    }
    // Upgrade kinds of a plan's list, in order; asset ids likewise.
    std::vector<i32> kinds(u32 plan) {
        std::vector<i32> v;
        for (u32 n = get(plan + tplan::upgrades, dlist::head); n != 0; n = get(n, dlist_node::next))
            v.push_back(team_upgrade_kind_of(ctx, get(n, dlist_node::value)));
        return v;
    }
    std::vector<u32> asset_ids(u32 plan) {
        std::vector<u32> v;
        for (u32 n = get(plan + tplan::assets, dlist::head); n != 0; n = get(n, dlist_node::next))
            v.push_back(rd32(get(n, dlist_node::value)));
        return v;
    }
    void add_kind(u32 plan, u32 kind) {
        dlist_insert_value(ctx, plan + tplan::upgrades, gcall<entry::team_upgrade_create_by_kind>(ctx, kind), false);
    }
    u32 units(u32 loc) { return rd32(working_of(loc) + 4); }
    // The board opens: every location and link made so far gets its twin, the links attached.
    void open_board() { twins_.open(ctx, nodes_, links_); }
    board_test::BoardTwins twins_;
    u32 a_ = 0, b_ = 0;
};
}  // namespace planner_test
