// The site action phase over the real board: adding units to an own location (the amount's
// steps, the confirm that charges the balance), the refusals of the menu, the neutralisation of
// another team's location and its refusals, and the snapshot byte that comes before any latch.
#include <gtest/gtest.h>

#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "tests/teams/phases/phase_fixture.h"

namespace teams_phases_site_action_phase_unit_test {
namespace {
using namespace phase_test;
constexpr u32 SOURCE = 40;
// The phase lives inside the hub's own memory, so this address serves the constructor, the virtual
// calls and the field reads alike.
constexpr u32 SITE = HUB + hub::site_action;
constexpr u32 L_END = 0, L_MORE = 4, L_LESS = 5, L_ACT = 6, L_LIST = 8, L_INFO = 9, L_CONFIRM = 10, L_BACK = 11;

// Puts one real phase on a board where TEAM has the turn, a balance of 500 and 10 units at SOURCE.
// The tests rely on these starting numbers, so changing one shifts the expected amounts, refusals
// and balances below.
class SiteActionPhase : public PhaseFixture {
protected:
    void SetUp() override {
        PhaseFixture::SetUp();
        // The base SetUp zero-fills the hub, so the phase has to be constructed after it; the
        // other order would wipe its class table word and the virtual calls would fail.
        gcall<entry::site_action_phase_ctor>(ctx, SITE);
        team_ = account(TEAM, 0);
        other_ = account(OTHER, 1);
        set(team_, account::balance, 500u);
        turn(TEAM, SOURCE);
        source_ = location(SOURCE, TEAM);
        set(source_, lnlogic::value, 10);
        gcall_virtual(ctx, SITE, phase::ENTER);
    }
    // Hides the base version to fix the component. Since the base clears the message word and
    // resets the requested phase before the call, what a test reads afterwards comes from that one
    // update, and an empty list is a frame without input.
    void update(std::initializer_list<u32> latches) { PhaseFixture::update(SITE, latches); }
    i32 step() { return get(SITE, site_action_phase::sub_state); }
    i32 amount() { return get(SITE, site_action_phase::amount); }
    u32 team_ = 0, other_ = 0, source_ = 0;
};

TEST_F(SiteActionPhase, TheAmountMovesInStepsWithinItsChecks) {
    update({L_ACT});
    ASSERT_EQ(step(), site_action_phase::AMOUNT);
    EXPECT_EQ(amount(), 10);
    // A frame without latches keeps the amount at 10 while the step publishes it as the status
    // word and the account's pending amount.
    update({});
    EXPECT_EQ(rd32(entry::hub_status), 2u) << "the amount prompt";
    EXPECT_EQ(get(team_, account::pending), 10u);
    // The lower bound is silent, unlike a refused increase, which leaves a message.
    update({L_LESS});
    EXPECT_EQ(amount(), 10) << "never below one step";
    EXPECT_EQ(shown(), 0u);
    update({L_MORE});
    update({L_MORE});
    EXPECT_EQ(amount(), 30);
    // 40 more would bring the site's 10 units to exactly the capacity of 50, so it is the turn
    // limit of 30 that refuses here, with a message different from the one for a full location.
    update({L_MORE});
    EXPECT_EQ(amount(), 30) << "30 more is this turn's limit";
    EXPECT_EQ(shown(), 0xfdf81ea1u);
    update({L_LESS});
    EXPECT_EQ(amount(), 20);
    set(team_, account::balance, 29u);
    // Going from 20 to 30 needs a balance of 30 and the team has 29, so the edit is refused and
    // the pending amount stays at 20.
    update({L_MORE});
    EXPECT_EQ(amount(), 20) << "30 units cost 30";
    EXPECT_EQ(shown(), 0xf077885eu);
    EXPECT_EQ(get(team_, account::pending), 20u);
}

TEST_F(SiteActionPhase, ConfirmingAddsTheUnitsAndChargesThem) {
    set(source_, lnlogic::step_amount, 0u);
    update({L_ACT});
    update({L_MORE});
    update({L_MORE});
    ASSERT_EQ(amount(), 30);
    // Units cost one each: 10 + 30 gives 40 at the site and 500 - 30 leaves 470. The 30 is also
    // recorded on the location, which is what the turn limit counts against.
    update({L_CONFIRM});
    EXPECT_EQ(get(source_, lnlogic::value), 40);
    EXPECT_EQ(get(source_, lnlogic::step_amount), 30u);
    EXPECT_EQ(get(team_, account::balance), 470u);
    EXPECT_EQ(step(), site_action_phase::MENU);
    EXPECT_EQ(amount(), 0);
    EXPECT_EQ(get(team_, account::pending), 0u);
}

// The step and amount are written directly because the editor refuses an amount above the balance.
// All 30 units still arrive, and the unsigned balance of 20 stops at zero instead of wrapping.
TEST_F(SiteActionPhase, AChargeAboveTheBalanceEndsAtZero) {
    set(SITE, site_action_phase::sub_state, site_action_phase::AMOUNT);
    set(SITE, site_action_phase::amount, 30);
    set(team_, account::balance, 20u);
    update({L_CONFIRM});
    EXPECT_EQ(get(source_, lnlogic::value), 40);
    EXPECT_EQ(get(team_, account::balance), 0u);
}

TEST_F(SiteActionPhase, TheMenuRefusesWhatCannotBeDone) {
    struct Case {
        const char* what;
        u32 owner;
        i32 units;
        u32 moved, balance, want;
    };
    // Each row breaks one condition and leaves the others satisfied, so the message identifies the
    // check: 9 is one short of a step's cost, 50 is the capacity, and 30 already moved uses up the
    // turn.
    const Case cases[] = {
        {"the other team's location", OTHER, 10, 0, 500, 0x1691155du},
        {"nobody's location", OBJECT_ID_NONE, 10, 0, 500, 0x1691155du},
        {"too poor for one step", TEAM, 10, 0, 9, 0xf077885eu},
        {"full", TEAM, 50, 0, 500, 0xadeba8d6u},
        {"this turn's limit reached", TEAM, 10, 30, 500, 0xfdf81ea1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gcall<entry::link_node_logic_set_owner>(ctx, source_, c.owner);
        set(source_, lnlogic::value, c.units);
        set(source_, lnlogic::step_amount, c.moved);
        set(team_, account::balance, c.balance);
        update({L_ACT});
        EXPECT_EQ(shown(), c.want);
        // A refusal stays in the menu, which also lets the next row start without entering the
        // phase again.
        EXPECT_EQ(step(), site_action_phase::MENU);
    }
}

TEST_F(SiteActionPhase, TheMenuLatches) {
    update({L_END});
    EXPECT_EQ(requested(), 4);
    update({L_INFO});
    EXPECT_EQ(step(), site_action_phase::OVERVIEW);
    update({L_END});
    EXPECT_EQ(requested(), 4);
    update({L_CONFIRM});
    EXPECT_EQ(step(), site_action_phase::MENU);
    // The snapshot byte comes first: no latch of the menu is looked at.
    set(u32{entry::hub_flags}, hub_fl::first_snapshot, u8{1});
    // Either latch would act in the menu, L_ACT by opening the amount step and L_END by requesting
    // phase 4. The byte is cleared in the same update, so it diverts a single frame and the next
    // one reads latches again.
    update({L_ACT, L_END});
    EXPECT_EQ(step(), site_action_phase::NEUTRALISE);
    EXPECT_EQ(get(u32{entry::hub_flags}, hub_fl::first_snapshot), 0u);
    EXPECT_EQ(requested(), UNSET);
    update({L_BACK});
    EXPECT_EQ(step(), site_action_phase::MENU);
    // The update raised just L_BACK, so this latch was set by the phase itself.
    EXPECT_EQ(rd8(entry::hub_input + hub_in::latch(L_LIST)), 1u) << "the info overlay opens again";
}

TEST_F(SiteActionPhase, NeutralisingTakesTheOtherTeamsLocation) {
    struct Case {
        const char* what;
        u32 owner;
        u8 home;
        bool done;
    };
    // Owner and home mark both count: a location must belong to another team and not be its home.
    // The three refusals share one message.
    const Case cases[] = {
        {"the other team's", OTHER, 0, true},
        {"the other team's home", OTHER, 1, false},
        {"our own", TEAM, 0, false},
        {"nobody's", OBJECT_ID_NONE, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gcall<entry::link_node_logic_set_owner>(ctx, source_, c.owner);
        set(source_, lnlogic::value, 25);
        set(source_, lnlogic::flag_byte, c.home);
        set(SITE, site_action_phase::sub_state, site_action_phase::NEUTRALISE);
        // Success drops the owner and all 25 units and returns to the menu; a refusal changes
        // nothing and stays in the step, hence the sub-state being set again for each row.
        update({L_CONFIRM});
        EXPECT_EQ(get(source_, lnlogic::owner_id), c.done ? OBJECT_ID_NONE : c.owner);
        EXPECT_EQ(get(source_, lnlogic::value), c.done ? 0 : 25);
        EXPECT_EQ(shown(), c.done ? 0u : 0x03022057u);
        EXPECT_EQ(step(), c.done ? site_action_phase::MENU : site_action_phase::NEUTRALISE);
    }
}

TEST_F(SiteActionPhase, EnteringStartsTheTurnsCountsAgain) {
    set(source_, lnlogic::step_amount, 30u);
    set(SITE, site_action_phase::sub_state, site_action_phase::OVERVIEW);
    set(SITE, site_action_phase::amount, 20);
    // SetUp has already entered once, so stale values are planted first to show that entering
    // clears them. Without the reset of the location's count, the 30 added last turn would block
    // any addition in the new one.
    gcall_virtual(ctx, SITE, phase::ENTER);
    EXPECT_EQ(get(source_, lnlogic::step_amount), 0u);
    EXPECT_EQ(step(), site_action_phase::MENU);
    EXPECT_EQ(amount(), 0);
    EXPECT_EQ(get(u32{entry::hub_input}, hub_in::selected_location), hub::NO_ID);
}
}  // namespace
}  // namespace teams_phases_site_action_phase_unit_test
