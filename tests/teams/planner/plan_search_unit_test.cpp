// The planner's valuation, refinement and search on the real board classes: battle odds against
// a table worked out with exact binomials, the cap of 100 units, the hoarding penalty, moves
// into neutral ground, the refinement's validity and garrison rules, and the search's limits.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

#include "game/teams/board/entries.h"
#include "game/teams/turnmode/entries.h"
#include "tests/teams/planner/planner_fixture.h"

namespace teams_planner_plan_search_unit_test {
namespace {
using namespace planner_test;

class PlanSearchTest : public PlannerFixture {
protected:
    void move(u32 plan, u32 from, u32 to, i32 amount) {
        set(plan, tplan::source, from);
        set(plan, tplan::target, to);
        set(plan, tplan::amount, amount);
    }
    void links(std::initializer_list<std::pair<u32, u32>> ends) {
        u32 id = 6000;
        for (const auto& [a, b] : ends) link(id++, a, b);
        gcall<entry::location_links_register_all>(ctx);
        open_board();
    }
};

TEST_F(PlanSearchTest, BattleOddsFollowTheBinomialSum) {
    // n attack steps against m defending steps, each exchange won with chance x (unit 1). The
    // expected values are sum over c < n of x^m (1 - x)^c C(m + c - 1, c).
    struct Case {
        u32 n, m;
        float x, odds;
    };
    const Case cases[] = {
        {0, 3, 0.5f, 0.125f}, {1, 2, 0.5f, 0.25f}, {3, 2, 0.6f, 0.8208f}, {5, 4, 0.3f, 0.19410435f},
        {8, 10, 0.55f, 0.47430819f}, {4, 1, 0.9f, 0.9999f},
        {2, 15, 0.5f, 0.005859375f},  // 150 units count as 100: m is 10, not 15
        {1, 10, 0.1f, 0.0f},          // 1e-10 is below the threshold
    };
    place(5000, A, 200);
    const u32 t = place(5001, B, 0);
    for (const Case& c : cases) {
        set(t, lnlogic::value, static_cast<i32>(10 * c.m));
        gcall<entry::link_node_logic_snapshot_all>(ctx, 1u);
        entry::plan_chance_offset.set(c.x);
        move(PLAN, 5000, 5001, static_cast<i32>(10 * c.n));
        EXPECT_NEAR(planner_battle_odds(ctx, PLANNER, PLAN), c.odds, 1e-5f) << c.n << " " << c.m << " " << c.x;
    }
}

TEST_F(PlanSearchTest, ExchangeChanceWeighsOurStrengthAgainstTheNextTeams) {
    // With a slope of 1 and no offset the chance is the strength difference itself.
    entry::plan_chance_slope.set(1.0f);
    entry::plan_chance_offset.set(0.0f);
    struct Case {
        i32 ours, theirs;
    };
    const Case cases[] = {{0, 7}, {5, 0}, {3, 11}};
    for (const Case& c : cases) {
        for (const auto& [acc, extra] : {std::pair{a_, c.ours}, std::pair{b_, c.theirs}}) {
            const u32 u = gcall<entry::team_upgrade_create_by_kind>(ctx, 2u);
            ASSERT_NE(u, 0u);
            set(u, tupg::strength, extra);
            dlist_push_front(ctx, acc + account::upgrades, u);
        }
        const i32 expected = static_cast<i32>(gcall<entry::team_strength>(ctx, a_)) - static_cast<i32>(gcall<entry::team_strength>(ctx, b_));
        EXPECT_EQ(planner_exchange_chance(ctx, PLANNER, PLAN), static_cast<float>(expected)) << c.ours << " " << c.theirs;
    }
}

TEST_F(PlanSearchTest, NeutralAndOwnTargetsAreCertain) {
    place(5000, A, 50);
    place(5001, OBJECT_ID_NONE, 40);
    place(5002, A, 40);
    open_board();
    entry::plan_chance_offset.set(0.01f);
    for (const u32 target : {5001u, 5002u}) {
        move(PLAN, 5000, target, 10);
        EXPECT_EQ(planner_battle_odds(ctx, PLANNER, PLAN), 1.0f) << target;
    }
    // Valued, a move into neutral ground takes it: the board after it counts the target as own.
    set(PLANNER, tplanner::side, 0u);
    move(PLAN, 5000, 5001, 10);
    const float moved = planner_plan_value(ctx, PLANNER, PLAN);
    move(PLAN, OBJECT_ID_NONE, OBJECT_ID_NONE, 0);
    const float still = planner_plan_value(ctx, PLANNER, PLAN);
    EXPECT_GT(moved, still);
    EXPECT_EQ(units(place(5003, OBJECT_ID_NONE, 0)), 0u);
    EXPECT_EQ(rd32(working_of(planner_location(5001))), 2u) << "the trial's changes are put back";
}

TEST_F(PlanSearchTest, HoardingCostsOnlyAbove1000Points) {
    place(5000, A, 50);
    set(PLANNER, tplanner::side, 0u);
    entry::planner_hoard_penalty.set(0.5f);
    const auto at = [&](i32 points) {
        set(PLANNER, tplanner::remaining, points);
        return planner_position_value(ctx, PLANNER, 50u);
    };
    const float base = at(999);
    EXPECT_EQ(at(1000), base);
    EXPECT_EQ(at(1500), base - 250.0f);
}

TEST_F(PlanSearchTest, RefinementRules) {
    place(5000, A, 15);
    place(5001, B, 20, true);  // the enemy's home: not an objective
    place(5002, A, 20);
    entry::plan_chance_offset.set(0.9f);
    struct Case {
        const char* what;
        u32 kind, source, target;
        i32 budget;
        bool valid;
    };
    const Case cases[] = {
        {"kind 101 without an enemy location that is no home", 101, OBJECT_ID_NONE, OBJECT_ID_NONE, 1000, false},
        {"kind 104 without a source", 104, OBJECT_ID_NONE, OBJECT_ID_NONE, 1000, false},
        {"kind 104 into an own location", 104, 5000, 5002, 1000, false},
        {"a move that needs a deficit of 5 paid from 0 points", 0, 5000, 5001, 0, false},
        {"the same paid", 0, 5000, 5001, 1000, true},
    };
    for (const Case& c : cases) {
        team_plan_clear(ctx, PLAN);
        if (c.kind != 0) add_kind(PLAN, c.kind);
        move(PLAN, c.source, c.target, 0);
        planner_refine(ctx, PLANNER, PLAN, c.budget);
        EXPECT_EQ(get(PLAN, tplan::valid) != 0, c.valid) << c.what;
    }
}

TEST_F(PlanSearchTest, TheGarrisonTopUpAndTheBudget) {
    const u32 s = place(5000, A, 60);
    place(5001, B, 10);
    const u32 far = place(5002, A, 20);
    entry::plan_chance_offset.set(0.9f);
    // Enough units at the source: nothing is bought for it.
    move(PLAN, 5000, 5001, 0);
    planner_refine(ctx, PLANNER, PLAN, 0);
    EXPECT_EQ(get(PLAN, tplan::valid), 1);
    EXPECT_EQ(get(PLAN, tplan::topup_cost), 0);
    EXPECT_EQ(rd32(working_of(s) + 8), 0u);
    // A deficit above the top-up limit of 30, whatever the budget: against 10 units with a chance
    // of 0.3 per exchange the odds reach 0.6 only with 30 units, so 40 must be bought.
    set(s, lnlogic::value, 0);
    entry::plan_chance_offset.set(0.3f);
    entry::plan_odds_threshold.set(0.6f);
    team_plan_clear(ctx, PLAN);
    move(PLAN, 5000, 5001, 0);
    planner_refine(ctx, PLANNER, PLAN, 1000000);
    EXPECT_EQ(get(PLAN, tplan::valid), 0);
    EXPECT_EQ(get(PLAN, tplan::amount), 30);
    // A budget below one unit price buys nothing, even where units would pay.
    team_plan_clear(ctx, PLAN);
    planner_refine(ctx, PLANNER, PLAN, 9);
    EXPECT_EQ(get(PLAN, tplan::topup_cost), 0);
    EXPECT_EQ(rd32(working_of(far) + 8), 0u);
    EXPECT_EQ(get(PLAN, tplan::amount), 0);
}

TEST_F(PlanSearchTest, AnOwnTargetIsFilledOnlyUpToItsRoom) {
    place(5000, A, 140);
    const u32 t = place(5001, A, 30);
    move(PLAN, 5000, 5001, 0);
    planner_refine(ctx, PLANNER, PLAN, 0);
    ASSERT_EQ(get(PLAN, tplan::valid), 1);
    // The default capacity is 50: the target takes at most 20 more.
    EXPECT_LE(get(PLAN, tplan::amount) + static_cast<i32>(units(t)), 50);
}

TEST_F(PlanSearchTest, StepLimits) {
    place(5000, A, 40);
    place(5001, B, 10);
    place(5002, OBJECT_ID_NONE, 10);
    links({{5000, 5001}, {5000, 5002}});
    entry::plan_chance_offset.set(0.9f);
    // No current team: nothing changes.
    set(HUB, hub::current_team, OBJECT_ID_NONE);
    EXPECT_TRUE(planner_step(ctx, PLANNER, true, false));
    EXPECT_EQ(get(PLANNER, tplanner::searching), 0);
    set(HUB, hub::current_team, A);
    // Without purchases the counter stays and only moves are tried; with own targets only, the
    // enemy's and the neutral location are never a target, so the empty plan stays best.
    set(PLANNER, tplanner::counter, 17u);
    set(PLANNER, tplanner::searching, u8{1});
    EXPECT_TRUE(planner_step(ctx, PLANNER, false, true));
    EXPECT_EQ(get(PLANNER, tplanner::counter), 17u);
    set(PLANNER, tplanner::searching, u8{0});
    EXPECT_TRUE(planner_step(ctx, PLANNER, false, true));
    EXPECT_EQ(get(PLANNER + tplanner::best, tplan::source), 999u);
    // Allowed to go anywhere, the best plan moves out of 5000.
    set(PLANNER, tplanner::searching, u8{0});
    EXPECT_TRUE(planner_step(ctx, PLANNER, false, false));
    EXPECT_EQ(get(PLANNER + tplanner::best, tplan::source), 5000u);
    EXPECT_NE(get(PLANNER + tplanner::best, tplan::target), 999u);
}

// The moves tried are the links the twins hold: a logic link whose twin is not attached, or a
// source without a twin, gives no move, though the logic side has the link.
TEST_F(PlanSearchTest, MovesFollowTheLinksTheTwinsHold) {
    place(5000, A, 40);
    place(5001, B, 10);
    link(6000, 5000, 5001);
    gcall<entry::location_links_register_all>(ctx);
    entry::plan_chance_offset.set(0.9f);
    const auto best_source = [&] {
        set(PLANNER, tplanner::searching, u8{0});
        EXPECT_TRUE(planner_step(ctx, PLANNER, false, false));
        return get(PLANNER + tplanner::best, tplan::source);
    };
    twins_.open(ctx, nodes_, {});
    EXPECT_EQ(best_source(), OBJECT_ID_NONE) << "the link has no twin";
    gcall<entry::node_link_replica_attach>(ctx, twins_.link_twin(ctx, links_[0]));
    EXPECT_EQ(best_source(), 5000u) << "the link's twin attached";
    twins_.drop_location_twin(ctx, node_replica_find(5000));
    EXPECT_EQ(best_source(), OBJECT_ID_NONE) << "the source has no twin";
}

TEST_F(PlanSearchTest, ATeamWithoutLocationsKeepsTheEmptyPlan) {
    place(5001, B, 10);
    place(5002, OBJECT_ID_NONE, 10);
    links({{5001, 5002}});
    set(a_, account::balance, 50u);
    EXPECT_TRUE(planner_step(ctx, PLANNER, true, false));
    const u32 best = PLANNER + tplanner::best;
    EXPECT_EQ(get(best, tplan::source), 999u);
    EXPECT_EQ(get(best, tplan::target), 999u);
    EXPECT_EQ(get(PLANNER, tplanner::counter), tplanner::LAST_CANDIDATE + 2) << "every number was tried";
}

// The weights are kept by the location's address: a location destroyed takes its weight with it,
// so one made in its place starts without; a board's set-up forgets every weight of the last.
TEST_F(PlanSearchTest, AWeightLastsOnlyAsLongAsItsLocationAndItsBoard) {
    set(PLANNER, tplanner::side, 0u);
    const u32 own = place(5000, A, 40);
    place(5001, B, 10);
    links({{5000, 5001}});
    planner_location_weights(ctx, PLANNER);
    ASSERT_EQ(planner_location_weight(own), 1.0f);
    // The team codes the set-up gives read the image's side words.
    image_word_put(entry::campaign_side_word, 0);
    GuestVar<u32>{image_data_stand_in(entry::campaign_variant_word)}.set(0);
    entry::team_chain_default.set(3);
    gcall<entry::turn_hub_board_refresh>(ctx, u32{HUB});
    EXPECT_EQ(planner_location_weight(own), 0.0f) << "a new board";

    planner_location_weights(ctx, PLANNER);
    ASSERT_EQ(planner_location_weight(own), 1.0f);
    std::erase(nodes_, own);
    gcall<entry::link_node_logic_delete>(ctx, own);
    EXPECT_EQ(planner_location_weight(own), 0.0f) << "destroyed";
    const u32 again = place(5002, A, 40);
    ASSERT_EQ(again, own) << "the heap gives the freed block back";
    planner_location_weights(ctx, PLANNER);  // no twin yet: the pass leaves it alone
    EXPECT_EQ(planner_location_weight(again), 0.0f);
}

// The random spread is the image's setting (its console registers it): the planner's start sets it
// to 0 in place, and where no rule finds it, the start stops.
TEST_F(PlanSearchTest, TheRandomSpreadIsTheImagesSetting) {
    entry::planner_random_spread.set(0.75f);
    planner_init(ctx, PLANNER, HUB);
    EXPECT_EQ(entry::planner_random_spread.get(), 0.0f);
    image_data_unplace(entry::planner_random_spread.data);
    EXPECT_EQ(fatal_message_of([&] { planner_init(ctx, PLANNER, HUB); }),
              "image data: planner_random_spread is used, but where the game image keeps it is not known");
}
}  // namespace
}  // namespace teams_planner_plan_search_unit_test
