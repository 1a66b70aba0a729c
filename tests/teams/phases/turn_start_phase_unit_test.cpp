// The turn start on the real hub accounts: the turn passes on or is kept, the board looks at the
// new team's home, the banner opens, and the phase waits for the banner before asking for income.
#include <gtest/gtest.h>

#include "game/ui/widgets/widget_anim.h"
#include "tests/teams/phases/end_phase_fixture.h"
#include "tests/ui/objects/ui_probe.h"

namespace teams_phases_turn_start_phase_unit_test {
namespace {
using namespace end_phase_test;
constexpr u32 BANNER = 0xa0dfca85u, BANNER_ID = 85;
constexpr u32 HOME_A = 20, HOME_B = 21;

class TurnStartTest : public EndPhaseFixture {
protected:
    void SetUp() override {
        EndPhaseFixture::SetUp();
        // The real UI event queue; no entry has a screen focused.
        ui_probe::start_queue(ctx);
        gcall<entry::turn_start_phase_ctor>(ctx, phase());
        set(account(TEAM_A, 0), account::home, HOME_A);
        set(account(TEAM_B, 1), account::home, HOME_B);
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        EndPhaseFixture::TearDown();
    }
    u32 phase() { return HUB + hub::turn_start; }
    void enter() { gcall_virtual(ctx, phase(), phase::ENTER); }
    void update() { gcall_virtual(ctx, phase(), phase::UPDATE); }
    u32 current() { return get(u32{HUB}, hub::current_team); }
};

TEST_F(TurnStartTest, EachEnterPassesTheTurnOnAndLooksAtTheNewHome) {
    struct Step {
        u32 team, home;
    };
    openable_page(BANNER);
    for (const Step s : {Step{TEAM_A, HOME_A}, Step{TEAM_B, HOME_B}, Step{TEAM_A, HOME_A}}) {
        set(u32{entry::hub_input}, hub_in::forced_view, 0u);
        wr32(entry::hub_status, 9);
        enter();
        read_opened(BANNER);
        EXPECT_EQ(current(), s.team) << "two enters bring the turn back to the first team";
        EXPECT_EQ(entry::turn_advance_marker.get(), turn_start_phase::MARKER_PASSED);
        EXPECT_EQ(get(u32{entry::hub_input}, hub_in::source_location), s.home);
        EXPECT_EQ(get(u32{entry::hub_input}, hub_in::forced_view), hub::VIEW_MODE_DEFAULT);
        EXPECT_EQ(rd32(entry::hub_status), 0u);
    }
    EXPECT_EQ(g_opened, (std::vector<u32>{BANNER, BANNER, BANNER}));
}

TEST_F(TurnStartTest, TheKeepTurnByteReplaysTheSameTeamOnce) {
    enter();
    ASSERT_EQ(current(), TEAM_A);
    set(u32{entry::hub_flags}, hub_fl::keep_turn, u8{1});
    enter();
    EXPECT_EQ(current(), TEAM_A);
    EXPECT_EQ(entry::turn_advance_marker.get(), turn_start_phase::MARKER_KEPT);
    EXPECT_EQ(get(u32{entry::hub_flags}, hub_fl::keep_turn), 0u);
    enter();
    EXPECT_EQ(current(), TEAM_B) << "the byte is used up";
}

TEST_F(TurnStartTest, AMachineTeamGettingTheTurnActsOnItsOwnAgain) {
    // The computer's controller keeps its fast-forward byte after its planner, phase and done.
    const u32 b = gcall<entry::team_account_find>(ctx, TEAM_B);
    machine(b);
    put_word(MACHINE + 72, 0x01010101u);
    put_word(MACHINE + 80, 0x01010101u);
    enter();  // team A: a player's team, its controller untouched
    EXPECT_EQ(rd8(MACHINE + 81), 1u);
    enter();
    EXPECT_EQ(current(), TEAM_B);
    EXPECT_EQ(rd8(MACHINE + 81), 0u);
    EXPECT_EQ(rd8(MACHINE + 80), 1u) << "only the fast-forward byte";
}

TEST_F(TurnStartTest, TheUpdateWaitsForABusyBanner) {
    struct Case {
        bool exists;
        u32 state;
        bool end_latch;
        i32 want;
    };
    const Case cases[] = {
        {false, 0, false, hub::PHASE_INCOME},  // no banner at all: income at once
        {true, ui_object::OPEN, false, -1},
        {true, ui_object::OPENING, false, -1},
        {true, ui_object::OPENING, true, hub::PHASE_INCOME},  // the end latch closes it, and a closing banner is not busy
        {true, ui_object::CLOSED, false, hub::PHASE_INCOME},  // registered but closed
    };
    u32 banner = 0;
    for (const Case& c : cases) {
        // The banner in the real UI object table from the second case on.
        if (c.exists && banner == 0) banner = ui_probe::object(ctx, BANNER, BANNER_ID);
        if (banner != 0) set(banner, ui_object::ui_state, c.state);
        clear_latches();
        if (c.end_latch) raise(0);
        request_nothing();
        update();
        EXPECT_EQ(requested(), c.want) << c.state;
        EXPECT_EQ(ui_probe::events(ctx), (c.end_latch ? std::vector<std::string>{"closed 85"} : std::vector<std::string>{})) << c.state;
    }
}
TEST_F(TurnStartTest, TheFilesColoursAreMadeOnlyByTheStartUpsConstruct) {
    struct Case {
        u32 a0, a1;
        bool filled;
    };
    for (const Case c : {Case{0, 0xFFFF, false}, Case{1, 0x1234, false}, Case{1, 0xFFFF, true}}) {
        gcall<entry::end_phases_statics>(ctx, c.a0, c.a1);
        // The first colour's red and the last colour's alpha: 80 and 255 over 255.
        EXPECT_FLOAT_EQ(rdf(entry::end_phases_colours), c.filled ? 80.0f / 255.0f : 0.0f) << c.a0 << " " << c.a1;
        EXPECT_FLOAT_EQ(rdf(entry::end_phases_colours + 44), c.filled ? 1.0f : 0.0f) << c.a0 << " " << c.a1;
    }
}
}  // namespace
}  // namespace teams_phases_turn_start_phase_unit_test
