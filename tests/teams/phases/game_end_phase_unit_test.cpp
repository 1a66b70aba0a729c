// The game end on the real accounts, locations and save record: the result from who holds the
// local team's home, the win counted against a machine-played opponent, the dropped battle
// snapshot, the end screen and the leave latch.
#include <gtest/gtest.h>

#include "game/campaign/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/teams/turnmode/entries.h"
#include "tests/teams/phases/end_phase_fixture.h"

namespace teams_phases_game_end_phase_unit_test {
namespace {
using namespace end_phase_test;
constexpr u32 END_SCREEN = 0xe1800ae2u;
constexpr u32 HOME_A = 20, HOME_B = 21;
constexpr u32 KEPT = 77;  // a result left from before
constexpr u32 STATS = entry::save_record + save_rec::stat_block;
// Both counters are 32-bit words of the save record's stat block, found by index: word 12 counts
// wins and word 8 tells whether the campaign was completed before.
constexpr u32 WINS = STATS + 4 * 12, COMPLETED = STATS + 4 * 8;

// The phase object lives inside the hub's memory, so the base set-up must zero the hub before the
// constructor runs on it; the other way round, the fill would wipe the phase's class table
// pointer.
class GameEndTest : public EndPhaseFixture {
protected:
    void SetUp() override {
        EndPhaseFixture::SetUp();
        gcall<entry::game_end_phase_ctor>(ctx, phase());
        // Team A's account is made with code 0 and team B's with 1, so a first code of 0 makes
        // team A the first side in the two-player cases.
        entry::team_first_code.set(0);
        entry::game_end_result.set(KEPT);
    }
    u32 phase() { return HUB + hub::game_end; }
    // Calls go through the phase's class table, as the hub's would, so the constructor must have
    // run first.
    void enter() { gcall_virtual(ctx, phase(), phase::ENTER); }
};

// Against a machine the result is 0 for a lost home and 1 to 3 for a held one; with two local
// players it is 4 or 5, and no win is counted.
TEST_F(GameEndTest, TheResultComesFromTheLocalHome) {
    struct Case {
        const char* what;
        bool b_machine;
        u32 home_owner;  // of team A's home: TEAM_A, TEAM_B or none
        i32 select;
        bool new_campaign;
        u32 wins, completed;  // the save record's counters before
        u32 want, wins_after;
    };
    // With table select 0, a first win gives 3 if COMPLETED is 0 and 2 if it is 1, and WINS goes
    // from 0 to 1. Select 2 with 5 wins gives 1 and WINS 6. Select 1 and a new campaign also give
    // 1 but leave WINS alone.
    const Case cases[] = {
        {"first win that completes", true, TEAM_A, 0, false, 0, 0, 3, 1},
        {"first win, completed before", true, TEAM_A, 0, false, 0, 1, 2, 1},
        {"a later win", true, TEAM_A, 2, false, 5, 1, 1, 6},
        {"no record kept", true, TEAM_A, 1, false, 0, 0, 1, 0},
        {"a new campaign", true, TEAM_A, 0, true, 0, 0, 1, 0},
        {"home lost to the machine", true, TEAM_B, 0, false, 0, 0, 0, 0},
        {"both local, first side holds", false, TEAM_A, 0, false, 0, 0, 4, 0},
        {"both local, other side holds", false, TEAM_B, 0, false, 0, 0, 5, 0},
        {"both local, nobody holds", false, OBJECT_ID_NONE, 0, false, 0, 0, 5, 0},
    };
    for (const Case& c : cases) {
        const u32 a = account(TEAM_A, 0), b = account(TEAM_B, 1);
        set(a, account::home, HOME_A);
        set(b, account::home, HOME_B);
        // Only the controller tells the two kinds of opponent apart: without one, team B counts as
        // a local player.
        if (c.b_machine) machine(b);
        location(HOME_A, c.home_owner);
        location(HOME_B, TEAM_B);
        entry::hub_table_select.set(c.select);
        set(u32{HUB}, hub::new_campaign, u8{c.new_campaign ? u8{1} : u8{0}});
        wr32(WINS, c.wins);
        wr32(COMPLETED, c.completed);
        // None of the wanted results, 0 to 5, equals KEPT, so an enter that writes nothing fails
        // every case.
        entry::game_end_result.set(KEPT);
        enter();
        EXPECT_EQ(entry::game_end_result.get(), c.want) << c.what;
        EXPECT_EQ(rd32(WINS), c.wins_after) << c.what;
        drop_places();
        // The controller is a bare block of test memory, so it must be unhooked before the account
        // is deleted, or the delete would try to free it.
        for (const u32 x : accounts_) {
            set(x, account::controller, 0u);
            gcall<entry::team_account_delete>(ctx, x);
        }
        // The list must be emptied too, because TearDown writes to each account still in it and
        // these are already deleted.
        accounts_.clear();
    }
}

// The result needs two accounts and a location for the local home. Each case takes one of them
// away, and only the result may be skipped: the flags, the snapshot, the screen and the prompt
// still change.
TEST_F(GameEndTest, AMissingAccountOrHomeKeepsTheResultButTheGameStillEnds) {
    struct Case {
        const char* what;
        bool second_account, home;
    };
    // The page must exist before the phase is entered, since the opening is queued against the
    // real page table.
    openable_page(END_SCREEN);
    for (const Case c : {Case{"one account", false, true}, Case{"no local home", true, false}}) {
        const u32 a = account(TEAM_A, 0);
        set(a, account::home, HOME_A);
        if (c.second_account) machine(account(TEAM_B, 1));
        if (c.home) location(HOME_A, TEAM_A);
        entry::save_game_finished.set(0);
        entry::turn_battle_in_progress.set(1);
        // Select 2 picks queue2 as the snapshot to drop. Both queues are marked valid, so dropping
        // the wrong one, or both, shows up.
        entry::hub_table_select.set(2);
        set(entry::save_record + save_rec::queue2, queue_rec::valid, u8{1});
        set(entry::save_record + save_rec::queue1, queue_rec::valid, u8{1});
        // Starts at a nonzero value so that the 0 wanted below proves a write.
        wr32(entry::hub_status + 4, 9);
        g_opened.clear();
        enter();
        // Moves the queued openings into g_opened and shuts the page again; without this the
        // second case would find the page open and queue nothing.
        read_opened(END_SCREEN);
        EXPECT_EQ(entry::game_end_result.get(), KEPT) << c.what;
        EXPECT_EQ(entry::save_game_finished.get(), 1u) << c.what;
        EXPECT_EQ(entry::turn_battle_in_progress.get(), 0u) << c.what;
        EXPECT_EQ(get(entry::save_record + save_rec::queue2, queue_rec::valid), 0u) << "the selected snapshot goes";
        EXPECT_EQ(get(entry::save_record + save_rec::queue1, queue_rec::valid), 1u) << "the other stays";
        EXPECT_EQ(g_opened, std::vector<u32>{END_SCREEN}) << c.what;
        EXPECT_EQ(rd32(entry::hub_status + 4), 0u) << c.what;
        EXPECT_EQ(get(u32{entry::hub_input}, hub_in::selected_location), hub::NO_ID);
        drop_places();
        for (const u32 x : accounts_) {
            set(x, account::controller, 0u);
            gcall<entry::team_account_delete>(ctx, x);
        }
        accounts_.clear();
    }
}

// Latches 0 and 3 must set the finish latch, and latch 1 must not. Latch 1 comes last, so its 0
// also depends on clear_latches dropping the finish latch set by the round before.
TEST_F(GameEndTest, TheEndOrSkipLatchLeavesTheBoard) {
    for (const u32 latch : {0u, 3u, 1u}) {
        clear_latches();
        raise(latch);
        gcall_virtual(ctx, phase(), phase::UPDATE);
        EXPECT_EQ(rd8(entry::hub_input + hub_in::LATCH_FINISH), latch == 1 ? 0u : 1u) << latch;
    }
}
}  // namespace
}  // namespace teams_phases_game_end_phase_unit_test
