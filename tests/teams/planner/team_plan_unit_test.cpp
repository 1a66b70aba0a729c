// The plan record and the purchase candidates on the real board classes: the stream record both
// ways (unknown kinds, the no-asset id, an old-newer version, a cut or absurd count), the deep
// copy, the trip through the game flow's queue record, and which candidate numbers come out.
#include <gtest/gtest.h>
#include <vector>

#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/libcxx/entries.h"
#include "game/teams/board/entries.h"
#include "tests/teams/planner/planner_fixture.h"

namespace teams_planner_team_plan_unit_test {
namespace {
using namespace planner_test;
using board_test::BUF;
using board_test::MS;
constexpr u32 Q = S + 0x4000, Q2 = S + 0x4100;

class TeamPlanTest : public PlannerFixture {
protected:
    // Joins the written bytes into little-endian words so that a test can compare a whole record
    // at once. Up to three bytes left over at the end are dropped, so a record whose length is no
    // multiple of four would lose its tail here.
    std::vector<u32> written_words() {
        const std::vector<u8> b = written();
        std::vector<u32> w(b.size() / 4);
        // The top byte is cast before its shift because a u8 promotes to int, where a value of
        // 0x80 or more shifted by 24 would reach the sign bit.
        for (size_t i = 0; i < w.size(); ++i) w[i] = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | static_cast<u32>(b[4 * i + 3]) << 24;
        return w;
    }
    // Counted in bytes, so a test that thinks in words multiplies by 4.
    u32 read_position() { return get(MS, memstream::position); }
};

// The seven words are version, source, target, amount, objective, upgrade count and asset count.
// Each count comes directly before its entries, so an empty plan ends in two zeros. The plan is
// filled first so that the reset has entries and a source to remove.
TEST_F(TeamPlanTest, AResetPlanWritesItsSevenWords) {
    add_kind(PLAN, 2);
    team_plan_add_asset(ctx, PLAN, 300);
    set(PLAN, tplan::source, 5000u);
    gcall<entry::team_plan_reset>(ctx, PLAN);
    gcall<entry::team_plan_write>(ctx, PLAN, write_stream());
    EXPECT_EQ(written_words(), (std::vector<u32>{0, 999, 999, 0, 999, 0, 0}));
    // Neither the valid byte nor the value is among the seven words, so both are checked in the
    // record itself. An empty plan counts as valid.
    EXPECT_EQ(get(PLAN, tplan::valid), 1);
    EXPECT_EQ(get(PLAN, tplan::value), 0.0f);
}

TEST_F(TeamPlanTest, ReadingTakesWhatItCanAndStopsWhereTheStreamOrTheCountEnds) {
    struct Case {
        const char* what;
        std::vector<u32> words;
        std::vector<i32> kinds;
        std::vector<u32> assets;
        u32 source;
        // How far the read must get, which shows that a rejected entry is still consumed. In the
        // second case that is 5 leading words, the count 3 and its kinds, the count 2 and its ids:
        // 5 + 1 + 3 + 1 + 2 = 12, though only kind 2 and asset 300 are kept. In the cut list the
        // words end after one of five kinds, at 7, and no asset count is reached.
        u32 consumed;  // words
    };
    const Case cases[] = {
        {"a newer version: only the version word", {1, 5000, 5001, 20, 999, 0, 0}, {}, {}, 999, 1},
        {"unknown kinds and the no-asset id add nothing", {0, 5000, 5001, 20, 999, 3, 0, 150, 2, 2, 999, 300}, {2}, {300}, 5000, 12},
        {"a cut list ends the read", {0, 5000, 5001, 20, 999, 5, 2}, {2}, {}, 5000, 7},
        {"a huge count reads what the stream has", {0, 5000, 5001, 20, 999, 0, 0xFFFFFFFFu, 300, 301}, {}, {300, 301}, 5000, 9},
    };
    for (const Case& c : cases) {
        // Needed before each case because a read does not empty the plan. Nothing clears it after
        // the last case, and the check below the loop relies on that.
        team_plan_clear(ctx, PLAN);
        gcall<entry::team_plan_read>(ctx, PLAN, stream(c.words));
        EXPECT_EQ(kinds(PLAN), c.kinds) << c.what;
        EXPECT_EQ(asset_ids(PLAN), c.assets) << c.what;
        EXPECT_EQ(get(PLAN, tplan::source), c.source) << c.what;
        EXPECT_EQ(read_position(), 4 * c.consumed) << c.what;
    }
    // The read appends: a second record adds to what the first left.
    gcall<entry::team_plan_read>(ctx, PLAN, stream({0, 1, 2, 3, 4, 1, 5, 1, 302}));
    // The last case left no kinds but assets 300 and 301, so the one kind read here stands alone
    // while 302 joins the two.
    EXPECT_EQ(kinds(PLAN), (std::vector<i32>{5}));
    EXPECT_EQ(asset_ids(PLAN), (std::vector<u32>{300, 301, 302}));
}

// The valid byte is set to 0 because a reset leaves 1, so a copy that missed it would show.
TEST_F(TeamPlanTest, AssignCopiesIntoFreshObjects) {
    add_kind(PLAN, 2);
    add_kind(PLAN, 101);
    team_plan_add_asset(ctx, PLAN, 300);
    set(PLAN, tplan::source, 5000u);
    set(PLAN, tplan::target, 5001u);
    set(PLAN, tplan::amount, 30);
    set(PLAN, tplan::objective, 5002u);
    set(PLAN, tplan::purchase_cost, 40);
    set(PLAN, tplan::topup_cost, 7);
    set(PLAN, tplan::value, 2.5f);
    set(PLAN, tplan::valid, u8{0});
    add_kind(OTHER, 9);  // what the destination held goes
    EXPECT_EQ(gcall<entry::team_plan_assign>(ctx, OTHER, PLAN), OTHER);
    EXPECT_EQ(kinds(OTHER), (std::vector<i32>{2, 101}));
    EXPECT_EQ(asset_ids(OTHER), (std::vector<u32>{300}));
    // The kinds being equal is not enough: the list nodes must point at different objects, or
    // clearing one plan would take entries from the other. The same holds for the assets.
    EXPECT_NE(get(get(OTHER + tplan::upgrades, dlist::head), dlist_node::value), get(get(PLAN + tplan::upgrades, dlist::head), dlist_node::value));
    EXPECT_NE(get(get(OTHER + tplan::assets, dlist::head), dlist_node::value), get(get(PLAN + tplan::assets, dlist::head), dlist_node::value));
    EXPECT_EQ(get(OTHER, tplan::source), 5000u);
    EXPECT_EQ(get(OTHER, tplan::target), 5001u);
    EXPECT_EQ(get(OTHER, tplan::objective), 5002u);
    EXPECT_EQ(get(OTHER, tplan::amount), 30);
    EXPECT_EQ(get(OTHER, tplan::purchase_cost), 40);
    EXPECT_EQ(get(OTHER, tplan::topup_cost), 7);
    EXPECT_EQ(get(OTHER, tplan::value), 2.5f);
    EXPECT_EQ(get(OTHER, tplan::valid), 0);
    // Resetting the copy leaves the original whole.
    team_plan_clear(ctx, OTHER);
    EXPECT_EQ(kinds(PLAN), (std::vector<i32>{2, 101}));
    EXPECT_EQ(asset_ids(PLAN), (std::vector<u32>{300}));
}

TEST_F(TeamPlanTest, ThePlanTravelsInTheQueueRecord) {
    gcall<entry::queue_record_construct>(ctx, Q);
    gcall<entry::queue_record_construct>(ctx, Q2);
    // The plan is a part of the queue record, so constructing the record must come first: it
    // readies the two lists that the fixture sets up by hand for its own plans.
    const u32 plan = Q + queue_rec::team_words;
    add_kind(plan, 5);
    add_kind(plan, 104);
    team_plan_add_asset(ctx, plan, 301);
    set(plan, tplan::source, 5000u);
    set(plan, tplan::target, 5001u);
    set(plan, tplan::amount, 20);
    gcall<entry::queue_record_write>(ctx, Q, write_stream());
    const std::vector<u8> bytes = written();
    // Rounds up and pads with zeros, since the record's length need not be a multiple of four: 13
    // bytes would give 4 words. Byte 6, for example, goes into word 1, shifted by 16.
    std::vector<u32> words((bytes.size() + 3) / 4, 0);
    for (size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= static_cast<u32>(bytes[i]) << (8 * (i % 4));
    gcall<entry::queue_record_read>(ctx, Q2, stream(words, BUF + 0x800));
    const u32 back = Q2 + queue_rec::team_words;
    EXPECT_EQ(kinds(back), (std::vector<i32>{5, 104}));
    EXPECT_EQ(asset_ids(back), (std::vector<u32>{301}));
    EXPECT_EQ(get(back, tplan::source), 5000u);
    EXPECT_EQ(get(back, tplan::target), 5001u);
    EXPECT_EQ(get(back, tplan::amount), 20);
    // The objective was never set, so it must still be the empty id after the trip.
    EXPECT_EQ(get(back, tplan::objective), 999u);
    team_plan_clear(ctx, plan);
    team_plan_clear(ctx, back);
    gcall<entry::queue_record_destruct>(ctx, Q);
    gcall<entry::queue_record_destruct>(ctx, Q2);
}

// ---- Purchase candidates --------------------------------------------------------------------------
struct Candidate {
    // The number whose bits chose the purchases, not the position in the walk's results: skipped
    // numbers leave gaps.
    u32 number;
    std::vector<i32> kinds;
    std::vector<u32> assets;
    i32 cost;
};

class CandidateTest : public PlannerFixture {
protected:
    // Every candidate the walk gives from number 0 within `limit`.
    std::vector<Candidate> all(i32 limit) {
        std::vector<Candidate> v;
        set(PLANNER, tplanner::counter, 0u);
        // The call moves the counter past the number it returns, hence the minus 1. It also
        // refills the same plan each time, so the lists are copied out before the next call.
        while (planner_next_candidate(ctx, PLANNER, PLAN, tplanner::counter.at(PLANNER), limit))
            v.push_back({get(PLANNER, tplanner::counter) - 1, kinds(PLAN), asset_ids(PLAN), get(PLAN, tplan::purchase_cost)});
        return v;
    }
    // Null means the walk skipped that number. The pointer leads into the given vector and lasts
    // only as long as that does.
    static const Candidate* number(const std::vector<Candidate>& v, u32 n) {
        for (const Candidate& c : v)
            if (c.number == n) return &c;
        return nullptr;
    }
};

// Bits 0-1, 2-3 and 4-5 hold the wanted tier of three upgrade chains, bits 6 to 9 the single kinds
// 101 to 104, and the bits from 10 up the side's assets.
TEST_F(CandidateTest, NumbersDecodeIntoTiersSinglesAndAssets) {
    gcall<entry::team_account_buy>(ctx, a_, 4u);  // the first tier of every chain
    gcall<entry::team_account_buy>(ctx, a_, 104u);
    // Side 0's assets in table order: 300 offered by a group the team owns, 301 already its own;
    // 302 belongs to side 1 and takes no bit.
    const u32 x300 = asset(300, 0);
    set(x300, asset::base_price, 25u);
    set(x300, asset::owner, OBJECT_ID_NONE);
    set(asset(301, 0), asset::owner, A);
    set(asset(302, 1), asset::owner, OBJECT_ID_NONE);
    const u32 grp = group(8000, {}, 300);
    set(grp, lgroup::owner, A);
    const std::vector<Candidate> v = all(1000);
    for (const Candidate& c : v) {
        EXPECT_EQ(c.number & (3u << 7), 0u) << c.number << ": kinds 102 and 103 are never bought";
        EXPECT_EQ(c.number & (1u << 9), 0u) << c.number << ": 104 is owned";
    }
    ASSERT_NE(number(v, 0), nullptr);
    EXPECT_TRUE(number(v, 0)->kinds.empty());
    EXPECT_EQ(number(v, 0)->cost, 0);
    struct Case {
        u32 number;
        bool usable;
        std::vector<i32> kinds;
        std::vector<u32> assets;
    };
    // For 2 << 2 | 3 << 4, which is 56, chain 2 is wanted up to tier 2 and gives kind 5, as 4 is
    // owned; chain 3 is wanted up to tier 3 and gives 8 and 9. An owned tier merely adds nothing
    // and its number stays usable, whereas an owned asset rules the whole number out.
    const Case cases[] = {
        {1, true, {}, {}},                   // tier 1 of chain 1 is owned
        {3, true, {2, 3}, {}},               // the missing tiers, in order
        {2 << 2 | 3 << 4, true, {5, 8, 9}, {}},
        {1 << 6, true, {101}, {}},
        {1 << 10, true, {}, {300}},
        {1 << 11, false, {}, {}},            // 301 is the team's already
    };
    for (const Case& c : cases) {
        const Candidate* got = number(v, c.number);
        ASSERT_EQ(got != nullptr, c.usable) << c.number;
        if (!got) continue;
        EXPECT_EQ(got->kinds, c.kinds) << c.number;
        EXPECT_EQ(got->assets, c.assets) << c.number;
    }
    EXPECT_EQ(number(v, 1 << 10)->cost, 25) << "the asset's own price";
    // Past the last number every call answers no, with an empty plan.
    EXPECT_FALSE(planner_next_candidate(ctx, PLANNER, PLAN, tplanner::counter.at(PLANNER), 1000));
    EXPECT_TRUE(kinds(PLAN).empty());
    EXPECT_EQ(get(PLAN, tplan::purchase_cost), 0);
}

TEST_F(CandidateTest, OwnedTopTiersAndAGroupOfAnotherTeamSkip) {
    for (const u32 k : {2u, 3u}) gcall<entry::team_account_buy>(ctx, a_, k);
    set(asset(300, 0), asset::owner, OBJECT_ID_NONE);
    // The asset itself has no owner, so only the owner of the group offering it can rule out bit
    // 10.
    const u32 grp = group(8000, {}, 300);
    set(grp, lgroup::owner, B);
    const std::vector<Candidate> v = all(1000);
    ASSERT_NE(number(v, 3), nullptr);
    EXPECT_TRUE(number(v, 3)->kinds.empty()) << "tier 3 of chain 1 is owned";
    EXPECT_EQ(number(v, 1 << 10), nullptr) << "the asset's group is another team's";
}

TEST_F(CandidateTest, NoCurrentTeamGivesNoCandidate) {
    set(HUB, hub::current_team, OBJECT_ID_NONE);
    // Even number 0, which buys nothing and costs nothing, is not given.
    EXPECT_TRUE(all(1000).empty());
}
}  // namespace
}  // namespace teams_planner_team_plan_unit_test
