// A whole player turn on the real hub: the hub built by its own constructor (every phase in its
// place, their tables from the start-up), a loaded campaign of two teams on four locations, and
// one hub frame after another through the real input step, phase keys and phase switch. Only
// the teams' controller is the test's: its update raises the latches and points at the
// locations a player would.
#include <gtest/gtest.h>
#include <vector>

#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/teams/turnmode/entries.h"
#include "game/teams/phases/end_phases.h"
#include "game/teams/phases/phases.h"
#include "game/teams/phases/turn_phases.h"
#include "tests/teams/phases/end_phase_fixture.h"
#include "tests/teams/phases/phase_fixture.h"
#include "tests/support/image_table.h"
#include "tests/teams/hub_count_rate.h"

namespace teams_player_turn_unit_test {
namespace {
using namespace end_phase_test;
constexpr u32 CTRL = S + 0x7800, CTRL_VT = S + 0x7900, M_LATCHES = FN + 0x80, M_NO = FN + 0x90;
constexpr u32 TEAM_LINES = S + 0x9800;
// Side 0's home and its second location, side 1's home and its second location, in a row.
constexpr u32 HOME_A = 10, FIELD_A = 11, FIELD_B = 13, HOME_B = 12;
constexpr u32 L_END = 0, L_ACT = 1, L_AUTO_BATTLE = 12;
constexpr u32 TURN_BANNER = 0xa0dfca85u;

// What the controller does on its next update: the latches it raises and the locations it
// points at (999: it points nowhere new).
struct Input {
    std::vector<u32> latches;
    u32 source = hub::NO_ID, selected = hub::NO_ID;
};
Input g_input;

class PlayerTurn : public EndPhaseFixture {
protected:
    // The first tier's definition: a team holds 50 units at a location that is not its home.
    u32 extra_definitions() const override { return 1; }
    void add_definitions(flow_registry::RegistryFile& f) override {
        f.entry(phase_test::TIER_1, 1).int_prop(UPGRADE_INT_VALUE_NAME, static_cast<u32>(phase_test::TIER_CAPACITY));
    }
    void SetUp() override {
        EndPhaseFixture::SetUp();
        // Routines not built yet that these paths reach: stood in at their entries, answering 0.
        for (const char* name : {"location_view_object_id", "view_target_notify"})
            stand_in_placeholder(name, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        // The image's values the phases read.
        entry::move_selection_wait_duration.set(1.0f);
        entry::auto_battle_round_interval.set(1.0f);
        entry::team_chain_default.set(3);
        for (u32 i = 0; i < 64; ++i) put_word(TEAM_LINES + 4 * i, 0x7000 + i);
        for (const GuestVar<u32> t : {entry::voice_team_lines, entry::voice_location_lines}) t.set(TEAM_LINES);
        for (const GuestVar<float> w : {entry::voice_team_wait, entry::voice_location_wait}) w.set(1.0f);
        entry::extra_order_flag.set(0);
        entry::game_delta.set(1.0f);
        // Two teams, both played here through the test's controller.
        put_word(CTRL, CTRL_VT);
        put_word(CTRL_VT + tctrl::UPDATE.bytes, M_LATCHES);
        put_word(CTRL_VT + tctrl::RESET.bytes, M_NO);
        put_word(CTRL_VT + tctrl::PLANNER_QUERY.bytes, M_NO);
        register_double(M_NO, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        register_double(M_LATCHES, [](CpuContext&, u32) {
            for (const u32 l : g_input.latches) wr8(entry::hub_input + hub_in::latch(l), 1);
            if (g_input.source != hub::NO_ID) set(u32{entry::hub_input}, hub_in::source_location, g_input.source);
            if (g_input.selected != hub::NO_ID) set(u32{entry::hub_input}, hub_in::selected_location, g_input.selected);
        });
        a_ = account(TEAM_A, 0);
        b_ = account(TEAM_B, 1);
        for (const u32 acc : {a_, b_}) set(acc, account::controller, u32{CTRL});
        // The loaded campaign: each location keeps its side, its home mark and its units.
        struct Place {
            u32 id, side, home, units;
        };
        for (const Place p : {Place{HOME_A, 0, 1, 40}, Place{FIELD_A, 0, 0, 20}, Place{FIELD_B, 1, 0, 10},
                              Place{HOME_B, 1, 1, 40}}) {
            const u32 n = location(p.id);
            set(n, lnlogic::side, p.side);
            set(n, lnlogic::flag_byte, u8(p.home));
            set(n, lnlogic::state_word_b, p.units);
        }
        link(100, HOME_A, FIELD_A);
        link(101, FIELD_A, FIELD_B);
        link(102, FIELD_B, HOME_B);
        image_word_put(entry::campaign_side_word, 0);
        GuestVar<u32>{image_data_stand_in(entry::campaign_variant_word)}.set(0);
        image_data_stand_in(entry::hub_view_record_names);  // the image's names of the views, here none
        hub_count_rate_test::hub_count_rate_stand_in();  // and the rate its overviews count at
        gcall<entry::turn_hub_ctor>(ctx, u32{HUB});
        gcall<entry::turn_hub_reset>(ctx, u32{HUB});
    }
    void TearDown() override {
        gcall<entry::turn_hub_dtor>(ctx, u32{HUB});
        EndPhaseFixture::TearDown();
    }
    // One hub frame with the controller doing `in`.
    void frame(Input in = {}) {
        g_input = std::move(in);
        gcall<entry::turn_hub_frame>(ctx, u32{HUB});
        g_input = {};
    }
    i32 phase_code() { return get(u32{HUB}, hub::phase_code); }
    u32 current_component() { return get(u32{HUB}, hub::current); }
    u32 current_team() { return get(u32{HUB}, hub::current_team); }
    i32 units(u32 id) { return get(gcall<entry::location_find>(ctx, id), lnlogic::value); }
    u32 owner(u32 id) { return get(gcall<entry::location_find>(ctx, id), lnlogic::owner_id); }

    // The turn from its start up to the move selection: the board comes back, team A is paid,
    // and the site actions end without one.
    void up_to_move_selection() {
        ASSERT_EQ(phase_code(), hub::PHASE_REFRESH);
        ASSERT_EQ(current_team(), TEAM_A);
        frame();  // the board is refreshed
        EXPECT_EQ(phase_code(), 0);
        EXPECT_EQ(owner(FIELD_B), TEAM_B) << "owners come back with the board";
        EXPECT_EQ(units(HOME_A), 40);
        frame();  // and the income phase is asked for
        ASSERT_EQ(phase_code(), 2);
        EXPECT_EQ(current_component(), HUB + hub::income);
        frame({{L_END}});
        ASSERT_EQ(phase_code(), 3);
        EXPECT_EQ(current_component(), HUB + hub::site_action);
        frame({{L_END}});
        ASSERT_EQ(phase_code(), 4);
        EXPECT_EQ(current_component(), HUB + hub::move_selection);
    }
    // Source and target chosen, then the order's act with one step of units.
    void order(u32 source, u32 target) {
        frame({{L_ACT}, source, hub::NO_ID});
        ASSERT_EQ(get(HUB + hub::move_selection, move_selection_phase::sub_state), 1) << "the source is taken";
        frame({{L_ACT}, hub::NO_ID, target});
        ASSERT_EQ(get(HUB + hub::move_selection, move_selection_phase::sub_state), 2) << "the target is taken";
        frame({{L_ACT}});
    }
    u32 a_ = 0, b_ = 0;
};

// 0 -> 2 -> 3 -> 4 -> 8: one step of units from the home onto the team's own second location.
TEST_F(PlayerTurn, AnOrderOntoAnOwnLocationGoesStraightToTheResult) {
    up_to_move_selection();
    order(HOME_A, FIELD_A);
    ASSERT_EQ(phase_code(), 8);
    EXPECT_EQ(current_component(), HUB + hub::move_result);
    EXPECT_EQ(units(HOME_A), 30);
    EXPECT_EQ(units(FIELD_A), 30) << "the result adds the order's units";
    EXPECT_EQ(owner(FIELD_A), TEAM_A);
    EXPECT_EQ(current_team(), TEAM_A);
}

// 4 -> 5 -> 7 -> 8 -> 9 -> 10 -> 2: an attack on the other team's location waits, is confirmed,
// fought automatically to the end, applied, and the turn passes to team B's income.
TEST_F(PlayerTurn, AnAttackIsFoughtAndTheTurnPassesOn) {
    openable_page(TURN_BANNER);
    up_to_move_selection();
    order(FIELD_A, FIELD_B);
    ASSERT_EQ(phase_code(), 4) << "an attack waits first";
    EXPECT_EQ(get(HUB + hub::move_selection, move_selection_phase::sub_state), 3);
    frame({{L_ACT}});
    ASSERT_EQ(phase_code(), 5);
    EXPECT_EQ(current_component(), HUB + hub::move_order);
    frame({{L_AUTO_BATTLE}});
    ASSERT_EQ(phase_code(), 7);
    const u32 battle = HUB + hub::auto_battle;
    EXPECT_EQ(current_component(), battle);
    EXPECT_EQ(units(FIELD_A), 10) << "the attackers left their location";
    EXPECT_EQ(get(battle, auto_battle_phase::attackers), 10u);
    EXPECT_EQ(get(battle, auto_battle_phase::defenders), 10u);
    // One roll a frame (each frame is a whole round interval) until a side has nobody left.
    set(u32{entry::rng_main}, game_rng::a, 0x12345678u);
    set(u32{entry::rng_main}, game_rng::b, 0x9abcdef0u);
    for (int i = 0; i < 40 && phase_code() == 7; ++i) frame();
    ASSERT_EQ(phase_code(), 8);
    EXPECT_EQ(current_component(), HUB + hub::move_result);
    const u32 winner = get(battle, auto_battle_phase::winner_id);
    ASSERT_TRUE(winner == TEAM_A || winner == TEAM_B);
    EXPECT_TRUE(get(battle, auto_battle_phase::attackers) == 0 || get(battle, auto_battle_phase::defenders) == 0);
    EXPECT_EQ(owner(FIELD_B), winner) << "the result gives the location to the winner";
    frame({{L_END}});
    ASSERT_EQ(phase_code(), 9) << "no second order, both homes held";
    EXPECT_EQ(current_component(), HUB + hub::redistribution);
    frame({{L_END}});
    ASSERT_EQ(phase_code(), 10);
    EXPECT_EQ(current_component(), HUB + hub::turn_start);
    EXPECT_EQ(current_team(), TEAM_B) << "the turn start hands the turn over";
    read_opened(TURN_BANNER);
    EXPECT_EQ(g_opened, std::vector<u32>{TURN_BANNER}) << "and opens the banner";
    frame();
    ASSERT_EQ(phase_code(), 2) << "no banner to wait for";
    EXPECT_EQ(current_component(), HUB + hub::income);
    EXPECT_EQ(get(HUB + hub::income, income_phase::team), b_);
}
}  // namespace
}  // namespace teams_player_turn_unit_test
