// The move result on the real accounts and locations: the move mode applied to the target with
// its voice line, the target rounded up to whole steps (the default step and least garrison are
// 10), and the next phase on the end latch.
#include <gtest/gtest.h>

#include "tests/teams/phases/end_phase_fixture.h"

namespace teams_phases_move_result_phase_unit_test {
namespace {
using namespace end_phase_test;
constexpr u32 TARGET = 30, HOME_A = 20, HOME_B = 21;
constexpr u32 VOICED_NAME = 0x2e4a0fu;  // a location with lines of its own

// Team A has code 0 and is the hub's current team, and team B is the next one. Each has a home id,
// but the home locations are made only by the tests that need them.
class MoveResultTest : public EndPhaseFixture {
protected:
    void SetUp() override {
        EndPhaseFixture::SetUp();
        gcall<entry::move_result_phase_ctor>(ctx, phase());
        a_ = account(TEAM_A, 0);
        b_ = account(TEAM_B, 1);
        set(a_, account::home, HOME_A);
        set(b_, account::home, HOME_B);
        // The base set-up leaves these hub words at NO_ID, so the phase would have neither a team
        // nor a target without them.
        hub_word(hub::current_team.offset, TEAM_A);
        hub_word(hub::target_location.offset, TARGET);
    }
    u32 phase() { return HUB + hub::move_result; }
    void enter() { gcall_virtual(ctx, phase(), phase::ENTER); }
    void update() { gcall_virtual(ctx, phase(), phase::UPDATE); }
    u32 a_ = 0, b_ = 0;
};

// Mode 1 adds the pending units to the target, modes 0 and 2 put them in place of what stood
// there, and modes 3 and 4 ignore them. Rounding up to a multiple of 10 follows in every mode,
// even on the other team's location.
TEST_F(MoveResultTest, TheOrderIsAppliedAndTheTargetRoundedUp) {
    struct Case {
        const char* what;
        u32 mode;
        bool machine;
        u32 owner, units, pending;
        u32 owner_after, units_after, placed_after;
        std::vector<u32> voice;
    };
    // Reinforcing 25 with 10 gives 35, rounded to 40, and the placed count is 10 + 5 = 15.
    // Occupying with 35 replaces the 5 units, rounds to 40 and counts only the 5 added by
    // rounding. The capture likewise turns 23 into 30 and places 7. An occupation with nothing
    // pending is raised to the garrison of 10.
    const Case cases[] = {
        {"reinforce to 35 rounds to 40", 1, false, TEAM_A, 25, 10, TEAM_A, 40, 15, {REINFORCE_LINE}},
        {"reinforce to 40 stays", 1, false, TEAM_A, 30, 10, TEAM_A, 40, 10, {REINFORCE_LINE}},
        {"occupy with nothing gets the garrison", 0, false, OBJECT_ID_NONE, 0, 0, TEAM_A, 10, 10, {OCCUPY_LINE}},
        {"occupy with 35", 0, false, OBJECT_ID_NONE, 5, 35, TEAM_A, 40, 5, {OCCUPY_LINE}},
        {"a won attack captures", 2, false, TEAM_B, 20, 23, TEAM_A, 30, 7, {CAPTURE_LINE}},
        {"the machine's occupation", 0, true, OBJECT_ID_NONE, 0, 20, TEAM_A, 20, 0, {MACHINE_LINE}},
        {"a lost attack only announces", 3, false, TEAM_B, 35, 30, TEAM_B, 40, 5, {ATTACK_LINE}},
        {"nothing to apply still rounds", 4, false, TEAM_B, 35, 30, TEAM_B, 40, 5, {}},
    };
    for (const Case& c : cases) {
        const u32 t = location(TARGET, c.owner);
        set(t, lnlogic::name_item, VOICED_NAME);
        set_units(t, c.units);
        set(t, lnlogic::step_amount, 0u);
        set(a_, account::pending, c.pending);
        set(a_, account::controller, c.machine ? u32{MACHINE} : 0u);
        hub_word(hub::move_mode.offset, c.mode);
        // The voice check compares the whole queue, so lines from the round before must be gone.
        clear_cues();
        enter();
        EXPECT_EQ(get(t, lnlogic::owner_id), c.owner_after) << c.what;
        EXPECT_EQ(units(t), c.units_after) << c.what;
        EXPECT_EQ(get(t, lnlogic::step_amount), c.placed_after) << c.what;
        // The base tells which table a line came from, so the check holds whichever line of that
        // table was picked. The machine's occupation must use its own table instead of the occupy
        // one.
        EXPECT_EQ(voice_kinds(), c.voice) << c.what;
        EXPECT_EQ(get(u32{entry::hub_input}, hub_in::source_location), TARGET) << c.what;
        EXPECT_EQ(get(u32{entry::hub_input}, hub_in::selected_location), hub::NO_ID) << c.what;
        EXPECT_EQ(rd32(entry::hub_status), 2u) << c.what;
        drop_places();
    }
}

// Only a hub code of 1 makes side 1 the acting one; 0 and the out-of-range 4 both give 0. The
// other code is always one less the acting code, so the pair is 1 and 0 or 0 and 1.
TEST_F(MoveResultTest, TheActingCodeIsTheTeamTheHubNames) {
    location(TARGET, TEAM_A);
    // This mode applies no order, so the target can be entered three times without changing hands.
    hub_word(hub::move_mode.offset, move_mode::NOTHING);
    for (const u32 acting : {1u, 0u, 4u}) {
        hub_word(hub::acting_code.offset, acting);
        enter();
        const u32 want_acting = acting == 1 ? 1u : 0u;
        EXPECT_EQ(static_cast<u32>(get(phase(), move_result_phase::acting_code)), want_acting) << acting;
        EXPECT_EQ(static_cast<u32>(get(phase(), move_result_phase::other_code)), 1u - want_acting) << acting;
    }
}

// On the end latch a lost home is looked at first and gives 11, even with an extra order waiting;
// after that the extra order gives 4, and otherwise the request is 9.
TEST_F(MoveResultTest, TheEndLatchAsksForTheNextPhase) {
    struct Case {
        const char* what;
        u32 home_a_owner, home_b_owner;
        bool extra, latch;
        i32 want;
        bool game_over;
    };
    const Case cases[] = {
        {"no latch, no request", TEAM_A, TEAM_B, false, false, -1, false},
        {"both homes held: redistribution", TEAM_A, TEAM_B, false, true, 9, false},
        {"an extra order: move selection", TEAM_A, TEAM_B, true, true, 4, false},
        {"the next team lost its home", TEAM_A, TEAM_A, true, true, 11, true},
        {"the current team lost its home", OBJECT_ID_NONE, TEAM_B, false, true, 11, true},
    };
    for (const Case& c : cases) {
        location(HOME_A, c.home_a_owner);
        location(HOME_B, c.home_b_owner);
        entry::extra_order_flag.set(c.extra ? 1 : 0);
        set(phase(), move_result_phase::game_over, u8{0});
        // The latches and the request live in the hub input and outlast an update, so both are
        // cleared, or a case without a latch would see the last case's request.
        clear_latches();
        if (c.latch) raise(0);
        request_nothing();
        update();
        EXPECT_EQ(requested(), c.want) << c.what;
        EXPECT_EQ(get(phase(), move_result_phase::game_over) != 0, c.game_over) << c.what;
        // The phase's answer must agree with the home check called on its own; in the case without
        // a latch both homes are held, so no loss is wanted there either.
        EXPECT_EQ(gcall<entry::home_location_lost>(ctx) != 0, c.want == 11) << c.what;
        drop_places();
    }
    // Without the next team's home nothing is known to be lost.
    location(HOME_A, TEAM_B);
    // HOME_A is in the other team's hands here, yet the answer is 0, because drop_places took
    // HOME_B off the board and it was not made again.
    EXPECT_EQ(gcall<entry::home_location_lost>(ctx), 0u);
}

// Leaving works out the group owners anew. Both members belong to team A while the group is set to
// no owner, so TEAM_A afterwards means the look took place and no owner means it was skipped.
TEST_F(MoveResultTest, LeavingLooksAtTheGroupsAgainUnlessTheGameEnded) {
    struct Case {
        const char* what;
        bool hub, game_over;
        u32 owner_after;
    };
    const Case cases[] = {
        {"with the hub", true, false, TEAM_A},
        {"after the game's end", true, true, OBJECT_ID_NONE},
        {"without a hub", false, false, TEAM_A},
    };
    for (const Case& c : cases) {
        location(10, TEAM_A);
        location(11, TEAM_A);
        const u32 g = group(8000, {10, 11});
        set(g, lgroup::owner, OBJECT_ID_NONE);
        set(phase(), move_result_phase::game_over, u8{c.game_over ? u8{1} : u8{0}});
        // The phase is called by address, so it can still run while the singleton is null; the
        // singleton is set back straight after the call, before the checks and the clean-up use
        // the board.
        entry::manager_singleton.set(c.hub ? u32{HUB} : 0u);
        gcall_virtual(ctx, phase(), phase::LEAVE);
        entry::manager_singleton.set(HUB);
        EXPECT_EQ(get(g, lgroup::owner), c.owner_after) << c.what;
        drop_places();
    }
}
}  // namespace
}  // namespace teams_phases_move_result_phase_unit_test
