// The move selection phase over the real board: choosing the source and the target with their
// refusals, the amount's steps and their checks against both ends, confirming onto a free or an
// own location, and the wait before an attack.
#include <gtest/gtest.h>

#include "game/engine/entries.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "tests/teams/phases/phase_fixture.h"

namespace teams_phases_move_selection_phase_unit_test {
namespace {
using namespace phase_test;
using namespace move_selection_phase;
constexpr u32 SOURCE = 40, TARGET = 41;
constexpr u32 SELECT = HUB + hub::move_selection;
// The sub-states are in the order a player goes through them; WAITING is reached only for an
// attack.
constexpr i32 CHOOSE_SOURCE = 0, CHOOSE_TARGET = 1, CHOOSE_AMOUNT = 2, WAITING = 3;
constexpr u32 L_END = 0, L_ACT = 1, L_CANCEL = 2, L_MORE = 4, L_LESS = 5;

// Every test starts on an entered phase with a full order at hand: an own source of 50 units, 30
// of them in its step amount, and a free target.
class MoveSelectionPhase : public PhaseFixture {
protected:
    void SetUp() override {
        PhaseFixture::SetUp();
        // The duration must be set before the phase is entered, because entering loads the wait
        // timer from it.
        entry::move_selection_wait_duration.set(1.0f);
        entry::extra_order_flag.set(0);
        gcall<entry::move_selection_phase_ctor>(ctx, SELECT);
        team_ = account(TEAM, 0);
        account(OTHER, 1);
        turn(TEAM, SOURCE, TARGET);
        source_ = location(SOURCE, TEAM);
        target_ = location(TARGET, OBJECT_ID_NONE);
        set(source_, lnlogic::value, 50);
        set(source_, lnlogic::step_amount, 30u);
        gcall_virtual(ctx, SELECT, phase::ENTER);
    }
    void update(std::initializer_list<u32> latches) { PhaseFixture::update(SELECT, latches); }
    // Drops the phase straight into one sub-state with a chosen amount, so a test need not go
    // through the steps before it. The default of 0 also lets a test see the amount being set by
    // the phase.
    void at(i32 s, u32 n = 0) {
        set(SELECT, sub_state, s);
        set(SELECT, amount, n);
    }
    i32 step() { return get(SELECT, sub_state); }
    u32 units() { return get(SELECT, amount); }
    u32 forced() { return get(u32{entry::hub_input}, hub_in::forced_view); }
    u32 team_ = 0, source_ = 0, target_ = 0;
};

// Ownership is checked before the units. A source must keep one step of 10 for itself, so with 10
// units it has nothing to give and is refused, while with 50 it moves the phase on to the target.
TEST_F(MoveSelectionPhase, TheSourceMustBeOwnAndAbleToGiveAStep) {
    struct Case {
        const char* what;
        u32 owner;
        i32 units;
        i32 want_step;
        u32 want_message;
    };
    const Case cases[] = {
        {"the other team's", OTHER, 50, CHOOSE_SOURCE, 0x1691155du},
        {"nobody's", OBJECT_ID_NONE, 50, CHOOSE_SOURCE, 0x1691155du},
        {"own, but only one step left", TEAM, 10, CHOOSE_SOURCE, 0xf5978a35u},
        {"own with units to give", TEAM, 50, CHOOSE_TARGET, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gcall<entry::link_node_logic_set_owner>(ctx, source_, c.owner);
        set(source_, lnlogic::value, c.units);
        at(CHOOSE_SOURCE);
        update({L_ACT});
        EXPECT_EQ(step(), c.want_step);
        EXPECT_EQ(shown(), c.want_message);
    }
    // The end latch in the first sub-state skips the order altogether and asks for phase 9.
    at(CHOOSE_SOURCE);
    update({L_END});
    EXPECT_EQ(requested(), 9) << "no order this turn";
}

// The room is checked only for an own target: at 50 units it is full, while the other team's
// location with the same 50 is accepted because it will be attacked and not filled.
TEST_F(MoveSelectionPhase, TheTargetMustDifferFromTheSourceAndHaveRoom) {
    struct Case {
        const char* what;
        u32 target_id, owner;
        i32 units;
        i32 want_step;
        u32 want_message;
    };
    // The source itself and an id without a location share one message. Source and target are
    // given room in those cases, so the refusal cannot come from a full location.
    const Case cases[] = {
        {"the source itself", SOURCE, OBJECT_ID_NONE, 0, CHOOSE_TARGET, 0x37a1c58du},
        {"no location", 77, OBJECT_ID_NONE, 0, CHOOSE_TARGET, 0x37a1c58du},
        {"an own location that is full", TARGET, TEAM, 50, CHOOSE_TARGET, 0xadeba8d6u},
        {"an own location with room", TARGET, TEAM, 20, CHOOSE_AMOUNT, 0},
        {"the other team's, full or not", TARGET, OTHER, 50, CHOOSE_AMOUNT, 0},
    };
    set(source_, lnlogic::value, 30);  // the source itself would have room
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(u32{HUB}, hub::target_location, c.target_id);
        gcall<entry::link_node_logic_set_owner>(ctx, target_, c.owner);
        set(target_, lnlogic::value, c.units);
        at(CHOOSE_TARGET);
        update({L_ACT});
        EXPECT_EQ(step(), c.want_step);
        EXPECT_EQ(shown(), c.want_message);
        if (c.want_step == CHOOSE_AMOUNT) {
            // The helper set the amount to 0 just before, so the 10 is written by the phase on
            // accepting the target.
            EXPECT_EQ(units(), 10u) << "one step to start with";
        }
    }
    // Cancelling goes back one sub-state, to the source, and not out of the phase.
    at(CHOOSE_TARGET);
    update({L_CANCEL});
    EXPECT_EQ(step(), CHOOSE_SOURCE);
}

// A latch moves the amount by 10, and a refused step leaves it as it was. Going below one step is
// refused silently, while the two upper bounds each have their own message.
TEST_F(MoveSelectionPhase, TheAmountMovesInStepsCheckedAtBothEnds) {
    struct Case {
        const char* what;
        u32 latch, target_owner;
        i32 source_units, target_units;
        u32 amount, want, want_message;
    };
    // Going from 40 to 50 would empty a source of 50, so it stays at 40. An own target with 35
    // takes 10 to reach 45, but 20 would make 55, past its 50. The last case has 150 units at the
    // source, so only the target's bound of 50 can stop the step to 60.
    const Case cases[] = {
        {"decrease from two steps", L_LESS, OBJECT_ID_NONE, 50, 0, 20, 10, 0},
        {"decrease at one step is refused without a message", L_LESS, OBJECT_ID_NONE, 50, 0, 10, 10, 0},
        {"increase onto a free location", L_MORE, OBJECT_ID_NONE, 50, 0, 30, 40, 0},
        {"the source keeps one step", L_MORE, OBJECT_ID_NONE, 50, 0, 40, 40, 0xf5978a35u},
        {"an own target's room", L_MORE, TEAM, 50, 35, 10, 10, 0xadeba8d6u},
        {"the other team's target is measured by our room", L_MORE, OTHER, 150, 0, 50, 50, 0xadeba8d6u},
    };
    set(team_, account::home, SOURCE);  // the source holds up to 150
    set(gcall<entry::team_account_find>(ctx, OTHER), account::home, TARGET);  // 150 would fit the other team
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gcall<entry::link_node_logic_set_owner>(ctx, target_, c.target_owner);
        set(source_, lnlogic::value, c.source_units);
        set(target_, lnlogic::value, c.target_units);
        at(CHOOSE_AMOUNT, c.amount);
        update({c.latch});
        EXPECT_EQ(units(), c.want);
        EXPECT_EQ(shown(), c.want_message);
        // The pending amount is written even when the step is refused, so it matches the phase's
        // own amount after every update.
        EXPECT_EQ(get(team_, account::pending), c.want) << "the screen shows the amount as pending";
        EXPECT_EQ(get(u32{HUB}, hub::fourth_id), TARGET);
        EXPECT_EQ(step(), CHOOSE_AMOUNT);
    }
}

// No battle is needed here, so confirming takes the units and asks for phase 8 at once. With 20
// ordered, the source goes from 50 to 30 and its step amount from 30 to 10.
TEST_F(MoveSelectionPhase, ConfirmingOntoAFreeOrOwnLocationMovesAtOnce) {
    struct Case {
        const char* what;
        u32 owner;
        u32 want_mode;
        u8 occupied, reinforced;
    };
    for (const Case c : {Case{"occupy", OBJECT_ID_NONE, 0, 1, 0}, Case{"reinforce", TEAM, 1, 0, 1}}) {
        SCOPED_TRACE(c.what);
        gcall<entry::link_node_logic_set_owner>(ctx, target_, c.owner);
        set(target_, lnlogic::value, 10);
        set(source_, lnlogic::value, 50);
        set(source_, lnlogic::step_amount, 30u);
        at(CHOOSE_AMOUNT, 20);
        update({L_ACT});
        EXPECT_EQ(requested(), 8);
        EXPECT_EQ(get(source_, lnlogic::value), 30);
        EXPECT_EQ(get(source_, lnlogic::step_amount), 10u);
        EXPECT_EQ(get(u32{HUB}, hub::move_mode), c.want_mode);
        EXPECT_EQ(get(u32{HUB}, hub::acting_code), 0u);
        EXPECT_EQ(get(u32{entry::hub_input}, hub_in::source_location), TARGET);
        // The second round wants occupied back at 0 after the first one set it to 1, so the flags
        // describe the latest order and do not add up.
        EXPECT_EQ(get(SELECT, occupied), c.occupied);
        EXPECT_EQ(get(SELECT, reinforced), c.reinforced);
    }
}

// Against the other team's location confirming only starts the wait; no phase is requested yet and
// the source keeps its 50 units.
TEST_F(MoveSelectionPhase, AnAttackWaitsAndLeavesTheUnitsInPlace) {
    gcall<entry::link_node_logic_set_owner>(ctx, target_, OTHER);
    set(u32{HUB}, hub::view_mode, 2u);
    at(CHOOSE_AMOUNT, 20);
    update({L_ACT});
    EXPECT_EQ(step(), WAITING);
    EXPECT_EQ(requested(), UNSET);
    EXPECT_EQ(get(source_, lnlogic::value), 50) << "an attack's units are not taken here";
    EXPECT_EQ(get(gcall<entry::team_account_find>(ctx, OTHER), account::view_mode), 2u) << "the defender keeps our view";
    // The wait counts down in game time, showing the waiting view, then leaves with the order's view.
    entry::game_delta.set(0.5f);
    // With a wait of 1.0 and 0.5 per update, the first two updates use up the time under view 4,
    // and the third asks for phase 5 with view 3.
    const u32 want_views[] = {4, 4, 3};
    const i32 want_phases[] = {UNSET, UNSET, 5};
    for (u32 i = 0; i < 3; ++i) {
        update({});
        EXPECT_EQ(forced(), want_views[i]) << i;
        EXPECT_EQ(requested(), want_phases[i]) << i;
    }
    EXPECT_EQ(get(SELECT, wait_timer), 1.0f) << "ready for the next wait";
    // The act latch cuts the wait short.
    at(WAITING);
    set(SELECT, wait_timer, 1.0f);
    // A full second is left on the timer, so the request on this very update can only come from
    // the latch; it leaves with the same phase and view as a wait that ran out.
    update({L_ACT});
    EXPECT_EQ(requested(), 5);
    EXPECT_EQ(forced(), 3u);
}

// Each value checked here is written by the phase when it is entered again, so an order broken off
// halfway cannot leak into the next turn.
TEST_F(MoveSelectionPhase, EnteringStartsANewOrder) {
    set(team_, account::pending, 30u);
    // The phase is left in its last sub-state with 40 units and a partly used timer, the furthest
    // point from a new order.
    at(WAITING, 40);
    set(SELECT, wait_timer, 0.25f);
    gcall_virtual(ctx, SELECT, phase::ENTER);
    EXPECT_EQ(step(), CHOOSE_SOURCE);
    EXPECT_EQ(units(), 0u);
    EXPECT_EQ(get(SELECT, order_id), hub::NO_ID);
    EXPECT_EQ(get(SELECT, wait_timer), 1.0f);
    EXPECT_EQ(get(team_, account::pending), 0u);
    EXPECT_EQ(get(SELECT, bonus_seen), 0u);
}
}  // namespace
}  // namespace teams_phases_move_selection_phase_unit_test
