// The move order phase over the real board: confirming takes the pending units out of the
// source (the automatic battle always, the played one only in a local game), cancelling drops
// them and gives the team its view back, and the prompt is written on every update.
#include <gtest/gtest.h>

#include "game/flow/session/entries.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/turn_phases.h"
#include "tests/teams/phases/phase_fixture.h"

namespace teams_phases_move_order_phase_unit_test {
namespace {
using namespace phase_test;
constexpr u32 SOURCE = 40, TARGET = 41;
constexpr u32 ORDER = HUB + hub::move_order;

class MoveOrderPhase : public PhaseFixture {
protected:
    // The source holds 50 units, 40 of them in its step amount, and 30 are pending, so a confirmed
    // order leaves 20 and 10. Both counts must drop by the same pending amount.
    void SetUp() override {
        PhaseFixture::SetUp();
        gcall<entry::move_order_phase_ctor>(ctx, ORDER);
        team_ = account(TEAM, 0);
        turn(TEAM, SOURCE, TARGET);
        source_ = location(SOURCE, TEAM);
        location(TARGET, OBJECT_ID_NONE);
        set(source_, lnlogic::value, 50);
        set(source_, lnlogic::step_amount, 40u);
        set(team_, account::pending, 30u);
    }
    u32 team_ = 0, source_ = 0;
};

// Latch 12 asks for phase 7 in either kind of session; latch 13 asks for phase 6, but only in
// session 1. Units leave the source only together with a phase request.
TEST_F(MoveOrderPhase, ConfirmingTakesThePendingUnitsFromTheSource) {
    struct Case {
        const char* what;
        i32 session;
        u32 latch;
        i32 want_phase;
        bool taken;
        u32 want_kind;
    };
    // The prompt kind follows the session and not the latch: 5 in session 1 and 0 in session 2,
    // even where the order is refused.
    const Case cases[] = {
        {"automatic battle", 1, 12, 7, true, 5},
        {"played battle in a local game", 1, 13, 6, true, 5},
        {"automatic battle in a networked game", 2, 12, 7, true, 0},
        {"no played battle in a networked game", 2, 13, UNSET, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(source_, lnlogic::value, 50);
        set(source_, lnlogic::step_amount, 40u);
        // The source is put back to 50 and 40 before each round because a confirmed order has
        // lowered both; the pending amount needs no reset, since confirming keeps it.
        entry::session_mode.set(c.session);
        update(ORDER, {c.latch});
        EXPECT_EQ(requested(), c.want_phase);
        EXPECT_EQ(get(source_, lnlogic::value), c.taken ? 20 : 50);
        EXPECT_EQ(get(source_, lnlogic::step_amount), c.taken ? 10u : 40u);
        EXPECT_EQ(get(team_, account::pending), 30u) << "the units stay pending for the next phase";
        EXPECT_EQ(status(0), c.want_kind);
        EXPECT_EQ(status(2), 3u);
        EXPECT_EQ(status(3), 1u) << "played on this machine";
    }
}

// Units are taken only on confirming, so cancelling has nothing to give back: it clears the
// pending amount, leaves the source at 50 and asks for phase 4.
TEST_F(MoveOrderPhase, CancellingDropsTheOrder) {
    entry::session_mode.set(1);
    update(ORDER, {2});
    EXPECT_EQ(requested(), 4);
    EXPECT_EQ(get(team_, account::pending), 0u);
    EXPECT_EQ(get(source_, lnlogic::value), 50);
}

// Id 77 belongs to no location on this board. The loop tries each latch that acts in the other
// tests; all three must leave the request, the source and the pending units as they were.
TEST_F(MoveOrderPhase, WithoutATargetNoLatchActsButThePromptIsWritten) {
    entry::session_mode.set(1);
    set(u32{HUB}, hub::target_location, 77u);
    for (const u32 l : {2u, 12u, 13u}) {
        update(ORDER, {l});
        EXPECT_EQ(requested(), UNSET) << l;
        EXPECT_EQ(get(source_, lnlogic::value), 50) << l;
        EXPECT_EQ(status(0), 5u) << l;
    }
    EXPECT_EQ(get(team_, account::pending), 30u);
}

// The prompt kind is seeded with 9 so that the 0 proves entering clears it; the kind is written
// again by the updates.
TEST_F(MoveOrderPhase, EnteringLooksAtTheOrder) {
    wr32(entry::hub_status, 9);
    gcall_virtual(ctx, ORDER, phase::ENTER);
    EXPECT_EQ(get(u32{entry::hub_input}, hub_in::forced_view), 3u);
    EXPECT_EQ(status(0), 0u);
    EXPECT_EQ(entry::active_link_node_id.get(), TARGET) << "the target's first links fired";
}
}  // namespace
}  // namespace teams_phases_move_order_phase_unit_test
