// The income phase over the real board: what a team is paid on entering the phase, the cut at
// the balance limit, a balance already past it, a turn without a team, and a continued turn,
// which shows the income without paying it again.
#include <gtest/gtest.h>

#include "game/teams/phases/entries.h"
#include "game/teams/phases/turn_phases.h"
#include "tests/teams/phases/phase_fixture.h"

namespace teams_phases_income_phase_unit_test {
namespace {
using namespace phase_test;
// The room for a payment is this limit less the balance, in unsigned arithmetic, so a balance
// above the limit wraps round to a very large room instead of none.
constexpr u32 LIMIT = 999990;
constexpr u32 INCOME = HUB + hub::income;

class IncomePhase : public PhaseFixture {
protected:
    void SetUp() override {
        // The base set-up comes first because the income phase is constructed inside the hub it
        // prepares.
        PhaseFixture::SetUp();
        gcall<entry::income_phase_ctor>(ctx, INCOME);
        team_ = account(TEAM, 0);
        account(OTHER, 1);
        set(team_, account::home, 41u);
        turn(TEAM, OBJECT_ID_NONE);
    }
    // A location of `owner` that earns `income`.
    void earning_location(u32 id, u32 owner, u32 income) { set(location(id, owner), lnlogic::word_a, income); }
    // The group has no members; its owner and income are written straight into its fields, so the
    // group's sum can be chosen apart from the locations' sum.
    void earning_group(u32 id, u32 owner, i32 income) {
        const u32 g = group(id, {});
        set(g, lgroup::owner, owner);
        set(g, lgroup::income, income);
    }
    // Counts the voice lines still waiting, which is why the tests call clear_cues before the step
    // they measure.
    u32 queued() { return get(u32{entry::voice_queue}, vqueue::count); }
    u32 team_ = 0;
};

// The location income is cut to the room first and the group income to what is left, so the order
// of the two terms decides which one loses.
TEST_F(IncomePhase, EnteringPaysWhatTheHoldingsEarnUpToTheLimit) {
    struct Case {
        const char* what;
        u32 balance, location_sum;
        i32 group_sum;
        u32 want_location, want_group, want_total, want_balance;
    };
    // With LIMIT - 25 the room is 25: the location takes its full 20 and the group gets 5 of its
    // 10. At 0xFFFFFFF0 the room wraps to 1000006, so all 20 are paid, but the sum would pass 32
    // bits and the balance stops at 0xFFFFFFFF while the total still reads 20.
    const Case cases[] = {
        {"at the limit nothing is paid", LIMIT, 20, 0, 0, 0, 0, LIMIT},
        {"5 below the limit takes 5 of the location's 20", LIMIT - 5, 20, 0, 5, 0, 5, LIMIT},
        {"the location's part fills the room before the group's", LIMIT - 25, 20, 10, 20, 5, 25, LIMIT},
        {"far below, all of both", 100, 20, 7, 20, 7, 27, 127},
        {"past the limit the room is vast: no term is cut", LIMIT + 100, 20, 7, 20, 7, 27, LIMIT + 127},
        {"a payment past the top of the word stops there", 0xFFFFFFF0u, 20, 0, 20, 0, 20, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same location and group ids are used in each round, so the last round's places must
        // go first or their earnings would stay on the board.
        drop_places();
        earning_location(40, TEAM, c.location_sum);
        // The foreign and ownerless places earn 1000 each, far more than the team's own, so
        // counting one by mistake could not pass unnoticed.
        earning_location(42, OTHER, 1000);  // the other team's earnings are not ours
        earning_location(43, OBJECT_ID_NONE, 1000);
        earning_group(50, TEAM, c.group_sum);
        earning_group(51, OTHER, 1000);
        set(team_, account::balance, c.balance);
        set(u32{entry::hub_input}, hub_in::selected_location, 7u);
        // Set to 1 here because entering the phase must clear it.
        entry::turn_advance_marker.set(1);
        clear_cues();
        gcall_virtual(ctx, INCOME, phase::ENTER);
        EXPECT_EQ(get(INCOME, income_phase::team), team_);
        EXPECT_EQ(get(INCOME, income_phase::location_income), static_cast<i32>(c.want_location));
        EXPECT_EQ(get(INCOME, income_phase::group_income), static_cast<i32>(c.want_group));
        EXPECT_EQ(get(INCOME, income_phase::asset_income), 0);
        EXPECT_EQ(get(INCOME, income_phase::total), static_cast<i32>(c.want_total));
        EXPECT_EQ(get(team_, account::balance), c.want_balance);
        EXPECT_EQ(get(u32{entry::hub_input}, hub_in::source_location), 41u) << "the screen looks at the team's home";
        EXPECT_EQ(get(u32{entry::hub_input}, hub_in::selected_location), hub::NO_ID);
        EXPECT_EQ(rd32(entry::hub_status), 2u) << "the player's income prompt";
        EXPECT_EQ(entry::turn_advance_marker.get(), 0u);
        EXPECT_EQ(queued(), 1u) << "the team's own line";
    }
}

// The total starts at 99 and a location earning 20 is on the board, so the zeros wanted below come
// from the missing team and are really written.
TEST_F(IncomePhase, ATurnWithoutATeamPaysNothing) {
    earning_location(40, TEAM, 20);
    set(team_, account::balance, 100u);
    set(INCOME, income_phase::total, 99);
    set(u32{HUB}, hub::current_team, hub::NO_ID);
    clear_cues();
    gcall_virtual(ctx, INCOME, phase::ENTER);
    EXPECT_EQ(get(INCOME, income_phase::team), 0u);
    EXPECT_EQ(get(INCOME, income_phase::total), 0);
    EXPECT_EQ(get(INCOME, income_phase::location_income), 0);
    EXPECT_EQ(get(team_, account::balance), 100u);
    EXPECT_EQ(queued(), 0u);
}

// RESUME works out the same sum as ENTER but leaves the account alone: the total reads 20 while
// the balance stays at 100.
TEST_F(IncomePhase, AContinuedTurnShowsTheIncomeWithoutPayingIt) {
    earning_location(40, TEAM, 20);
    set(team_, account::balance, 100u);
    gcall_virtual(ctx, INCOME, phase::RESUME);
    EXPECT_EQ(get(INCOME, income_phase::total), 20);
    EXPECT_EQ(get(team_, account::balance), 100u);
}

TEST_F(IncomePhase, TheEndLatchAsksForTheSiteActions) {
    // The first update raises no latch, which shows that the request for phase 3 comes from latch
    // 0 and not from updating alone.
    update(INCOME, {});
    EXPECT_EQ(requested(), UNSET) << "nothing without the latch";
    update(INCOME, {0});
    EXPECT_EQ(requested(), 3);
}
}  // namespace
}  // namespace teams_phases_income_phase_unit_test
