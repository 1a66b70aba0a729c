// The played battle and the automatic one on the real accounts and locations: the capture of
// both sides' records and the turn's snapshot, the launch around a running save, the result the
// game flow brings back, and the timed rolls.
#include <gtest/gtest.h>
#include <algorithm>

#include "game/campaign/entries.h"
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/teams/control/team_upgrades.h"
#include "game/session/host/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/flow/save/entries.h"
#include "tests/teams/phases/end_phase_fixture.h"
#include "tests/support/image_table.h"
#include "game/teams/hub/entries.h"

namespace teams_phases_battle_phase_unit_test {
namespace {
using namespace end_phase_test;
constexpr u32 SRC = 10, TARGET = 30, BATTLE_KEY = 0x12345678u;
constexpr u32 SAVE_RUNNING = 1;
constexpr u32 ENTI = 0x49544E45u;    // an object's chunk in the snapshot's stream
constexpr u32 MUSIC_STATE_BYTES = 12;  // the sound state the stream starts with

class BattleTest : public EndPhaseFixture {
protected:
    void SetUp() override {
        EndPhaseFixture::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::campaign_variant_word); image_data_stand_in(entry::campaign_side_word); image_data_stand_in(entry::snapshot_view_mode_keep); image_data_stand_in(entry::status_view_field_names); image_data_stand_in(entry::team_overview_field_names); image_data_stand_in(entry::location_view_field_names); image_data_stand_in(entry::purchase_view_field_names); image_data_stand_in(entry::hub_status_console_prefix); image_data_stand_in(entry::hub_view_console_format); image_data_stand_in(entry::hub_view_name_format); image_data_stand_in(entry::hub_view_record_names);
        // The image's table of the snapshot's blob stream; the turn mode's creation gives the
        // battle snapshot its stream, as here.
        stream_test::put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                                         {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
        gcall<entry::queue_record_reset>(ctx, u32{entry::turn_battle_snapshot});
        for (const u32 t : {GVT, GRP_GVT}) put_word(t + 0x30, M_NOOP);  // the location's and group's state writers
        // The side queries' defaults the captured records read.
        entry::team_chain_default.set(3);
        entry::team_factor_kind209_default.set(1.25f);
        gcall<entry::battle_phase_ctor>(ctx, battle());
        a_ = account(TEAM_A, 0);
        b_ = account(TEAM_B, 1);
        src_ = location(SRC, TEAM_A);
        target_ = location(TARGET, TEAM_B);
        set(target_, lnlogic::word_a, BATTLE_KEY);
        hub_word(hub::current_team.offset, TEAM_A);
        hub_word(hub::source_location.offset, SRC);
        hub_word(hub::target_location.offset, TARGET);
        // The survivor factor's constants: the whole share kept, in [0, 1], rounded to nearest.
        entry::battle_factor_default.set(1.0f);
        entry::battle_factor_min.set(0.0f);
        entry::battle_factor_max.set(1.0f);
        entry::battle_survivor_round.set(0.5f);
        entry::hub_active.set(1);
        entry::game_type_limit_shared.set(100);
    }
    u32 battle() { return HUB + hub::battle; }
    void update() {
        request_nothing();
        gcall_virtual(ctx, battle(), phase::UPDATE);
    }
    void winner(u32 code, std::initializer_list<u32> counts = {0, 0, 0, 0}) {
        wr32(image_data_stand_in(entry::battle_result_record), code);
        u32 i = 0;
        for (const u32 n : counts) wr32(image_data_stand_in(entry::battle_result_record) + 4 + 4 * i++, n);
    }
    u32 record(u32 side) { return HUB + (side == 0 ? hub::record_side0 : hub::record_side1); }
    // The ids of the objects whose chunks the battle snapshot's stream holds, sorted; whether the
    // chunks are followed by the 16 zero bytes (the buffer is taken whole, so more may follow).
    std::vector<u32> snapshot_objects(bool& ended) {
        const u32 blob = get(u32{entry::turn_battle_snapshot}, queue_rec::blob);
        const u32 base = get(blob, memwriter::base), written = get(blob, memwriter::bytes_written);
        std::vector<u32> ids;
        u32 at = MUSIC_STATE_BYTES;
        while (at + 20 <= written && rd32(base + at) == ENTI && rd32(base + at + 4) >= 20) {
            ids.push_back(rd32(base + at + 16));
            at += rd32(base + at + 4);
        }
        ended = at + 16 <= written;
        for (u32 i = 0; ended && i < 16; i += 4) ended = rd32(base + at + i) == 0;
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    u32 a_ = 0, b_ = 0, src_ = 0, target_ = 0;
};

TEST_F(BattleTest, CaptureThenLaunchOnceNoSaveRuns) {
    set(a_, account::pending, 30u);
    set_units(target_, 25);
    set(u32{entry::hub_flags}, hub_fl::side0_byte, u8{0});
    set(u32{entry::hub_flags}, hub_fl::side1_byte, u8{1});
    gcall_virtual(ctx, battle(), phase::ENTER);
    clear_latches();
    update();
    EXPECT_EQ(rd8(entry::hub_input + hub_in::LATCH_BATTLE), 0u);
    // Both sides' records: the attacker brings the order's units, the target's owner its garrison.
    struct Side {
        u32 team, units;
        u8 attacker;
    };
    const Side sides[] = {{TEAM_A, 30, 1}, {TEAM_B, 25, 0}};
    for (u32 side = 0; side < 2; ++side) {
        EXPECT_EQ(get(record(side), team_rec::team), sides[side].team) << side;
        EXPECT_EQ(get(record(side), team_rec::units), sides[side].units) << side;
        EXPECT_EQ(get(record(side), team_rec::attacker), sides[side].attacker) << side;
        EXPECT_EQ(get(record(side), team_rec::side), side) << "the hub's side byte";
    }
    // The turn goes into the battle snapshot, marked valid, with every board object's chunk.
    const u32 snap = entry::turn_battle_snapshot;
    EXPECT_EQ(get(snap, queue_rec::valid), 1u);
    EXPECT_EQ(get(snap, queue_rec::current_team), TEAM_A);
    EXPECT_EQ(get(snap, queue_rec::source_location), SRC);
    EXPECT_EQ(get(snap, queue_rec::target_location), TARGET);
    bool ended = false;
    EXPECT_EQ(snapshot_objects(ended), (std::vector<u32>{SRC, TARGET, TEAM_A, TEAM_B}));
    EXPECT_TRUE(ended) << "the object stream ends with its zero block";
    // Later frames neither capture nor write again.
    set(a_, account::pending, 31u);
    set(snap, queue_rec::current_team, hub::NO_ID);
    entry::save_op_state.set(SAVE_RUNNING);
    for (int i = 0; i < 2; ++i) {
        update();
        EXPECT_EQ(rd8(entry::hub_input + hub_in::LATCH_BATTLE), 0u) << "a running save holds the launch";
        EXPECT_EQ(entry::turn_battle_in_progress.get(), 0u);
        EXPECT_EQ(requested(), -1);
    }
    entry::save_op_state.set(0);
    image_global_stand_in(entry::cfg_selector_word).set(7);  // the game flow's word, set by the image
    set(u32{HUB}, hub::battle_returned, u8{1});
    update();
    EXPECT_EQ(rd8(entry::hub_input + hub_in::LATCH_BATTLE), 1u);
    EXPECT_EQ(entry::turn_battle_in_progress.get(), 1u);
    EXPECT_EQ(get(u32{HUB}, hub::battle_returned), 0u);
    EXPECT_EQ(entry::battle_team_code.get(), 0u);
    EXPECT_EQ(entry::cfg_selector_copy.get(), 7u);
    EXPECT_EQ(entry::mode_flags.get(), 8u) << "a local game played by the player";
    EXPECT_EQ(get(record(0), team_rec::units), 30u) << "captured once";
    EXPECT_EQ(get(snap, queue_rec::current_team), hub::NO_ID) << "written once";
}

// A board whose object stream does not fit the battle snapshot's buffer leaves the buffer empty;
// the snapshot is then not marked valid (a valid snapshot with no board objects in it would pass
// for a kept board), and the phase still goes on to the launch.
TEST_F(BattleTest, ASnapshotTheBoardDoesNotFitIsNotMarkedValid) {
    const u32 snap = entry::turn_battle_snapshot;
    set(snap, queue_rec::blob_capacity, 16);  // less than the sound state and one object's chunk
    gcall_virtual(ctx, battle(), phase::ENTER);
    clear_latches();
    update();
    EXPECT_EQ(get(snap, queue_rec::valid), 0u);
    EXPECT_EQ(get(get(snap, queue_rec::blob), memwriter::bytes_written), 0u) << "nothing of the board is kept";
    EXPECT_EQ(get(snap, queue_rec::current_team), TEAM_A) << "the record's own fields are written";
    EXPECT_EQ(get(battle(), battle_phase::launched), 1u);
}

TEST_F(BattleTest, TheReturnedBattlesResultGoesToTheTeamAndTheTarget) {
    struct Case {
        const char* what;
        u32 winner;
        u32 pending, target_units;
        bool returned;
        u32 survivors_before[2];
        u32 pending_after, target_after, mode_after;
    };
    const Case cases[] = {
        {"11 surviving attackers become 20", 0, 11, 40, true, {0, 0}, 20, 0, move_mode::WON},
        {"the defender keeps 23, made 30", 1, 30, 23, true, {0, 0}, 0, 30, move_mode::LOST},
        {"an unknown winner changes only the rounding", 3, 30, 40, true, {11, 7}, 0, 10, move_mode::NOTHING},
        {"an unknown winner, not returned", 3, 30, 40, false, {11, 7}, 20, 10, move_mode::NOTHING},
    };
    for (const Case& c : cases) {
        set(a_, account::pending, c.pending);
        set_units(target_, c.target_units);
        set(u32{HUB}, hub::battle_returned, u8{c.returned ? u8{1} : u8{0}});
        set(battle(), battle_phase::attacker_survivors, c.survivors_before[0]);
        set(battle(), battle_phase::defender_survivors, c.survivors_before[1]);
        hub_word(hub::move_mode.offset, move_mode::NOTHING);
        set(u32{entry::hub_flags}, hub_fl::side0_byte, u8{1});
        winner(c.winner);
        entry::turn_battle_in_progress.set(1);
        update();
        EXPECT_EQ(get(a_, account::pending), c.pending_after) << c.what;
        EXPECT_EQ(units(target_), c.target_after) << c.what;
        EXPECT_EQ(get(u32{HUB}, hub::move_mode), c.mode_after) << c.what;
        EXPECT_EQ(get(u32{HUB}, hub::acting_code), c.winner) << c.what;
        EXPECT_EQ(get(battle(), battle_phase::winner_code), c.winner) << c.what;
        EXPECT_EQ(get(u32{entry::hub_flags}, hub_fl::side0_byte), 0u) << c.what;
        EXPECT_EQ(entry::turn_battle_in_progress.get(), 0u) << c.what;
        EXPECT_EQ(requested(), 8) << c.what;
    }
}

TEST_F(BattleTest, TheSurvivorShareFollowsTheLossesAndItsBounds) {
    struct Case {
        i16 start;
        u32 lost;  // by the loser's code
        float max;
        u32 want;
    };
    const Case cases[] = {
        {100, 50, 1.0f, 50},   // half the share kept: 100 pending, 50 come home
        {100, 0, 0.3f, 30},    // the upper bound
        {0, 5, 0.3f, 30},      // no starting count, units lost: the quotient is infinite, the upper bound
    };
    for (const Case& c : cases) {
        entry::game_type_limit_shared.set(c.start);
        entry::battle_factor_max.set(c.max);
        set(a_, account::pending, 100u);
        winner(0, {0, c.lost, 0, 0});
        entry::turn_battle_in_progress.set(1);
        update();
        EXPECT_EQ(get(a_, account::pending), c.want) << c.start << " " << c.lost;
    }
    // No starting count and nothing lost: 0 / 0 has no bound it is known to clamp to.
    entry::game_type_limit_shared.set(0);
    winner(0, {0, 0, 0, 0});
    entry::turn_battle_in_progress.set(1);
    EXPECT_EQ(fatal_message_of([&] { update(); }),
              "battle result: the survivor share is not a number (starting count 0, 0 lost); "
              "which bound it clamps to is not known");
}

TEST_F(BattleTest, TheSkipGivesTheUnitsBackAndReturnsToTheOrder) {
    set(a_, account::pending, 30u);
    set_units(src_, 10);
    gcall<entry::battle_phase_skip>(ctx, battle());
    EXPECT_EQ(units(src_), 40u);
    EXPECT_EQ(get(src_, lnlogic::step_amount), 30u);
    update();
    EXPECT_EQ(requested(), 5);
    gcall_virtual(ctx, battle(), phase::ENTER);
    update();
    EXPECT_EQ(requested(), -1) << "entering clears the skip";
}

// ---- The automatic battle ------------------------------------------------------------------------
class AutoBattleTest : public BattleTest {
protected:
    void SetUp() override {
        BattleTest::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::campaign_variant_word); image_data_stand_in(entry::campaign_side_word); image_data_stand_in(entry::snapshot_view_mode_keep); image_data_stand_in(entry::status_view_field_names); image_data_stand_in(entry::team_overview_field_names); image_data_stand_in(entry::location_view_field_names); image_data_stand_in(entry::purchase_view_field_names); image_data_stand_in(entry::hub_status_console_prefix); image_data_stand_in(entry::hub_view_console_format); image_data_stand_in(entry::hub_view_name_format); image_data_stand_in(entry::hub_view_record_names);
        entry::auto_battle_round_interval.set(1.0f);
        gcall<entry::auto_battle_phase_ctor>(ctx, fight());
    }
    u32 fight() { return HUB + hub::auto_battle; }
    void step(float dt) {
        entry::game_delta.set(dt);
        request_nothing();
        gcall_virtual(ctx, fight(), phase::UPDATE);
    }
};

TEST_F(AutoBattleTest, TheWinChanceFollowsTheStrengths) {
    // Each team's strength is the sum over its upgrades: one upgrade each, its strength set.
    const u32 ua = gcall<entry::team_upgrade_create_by_kind>(ctx, 101u), ub = gcall<entry::team_upgrade_create_by_kind>(ctx, 101u);
    ASSERT_NE(ua, 0u);
    ASSERT_NE(ub, 0u);
    dlist_push_front(ctx, a_ + account::upgrades, ua);
    dlist_push_front(ctx, b_ + account::upgrades, ub);
    struct Case {
        i32 a, b, want;
    };
    for (const Case c : {Case{7, 7, 50}, Case{60, 0, 98}, Case{0, 60, 1}, Case{0, 49, 1}, Case{0, 48, 2}, Case{47, 0, 97}}) {
        set(ua, tupg::strength, c.a);
        set(ub, tupg::strength, c.b);
        set(a_, account::pending, 20u);
        set_units(target_, 15);
        gcall_virtual(ctx, fight(), phase::ENTER);
        EXPECT_EQ(get(fight(), auto_battle_phase::win_chance), c.want) << c.a << " " << c.b;
        EXPECT_EQ(get(fight(), auto_battle_phase::attackers), 20u);
        EXPECT_EQ(get(fight(), auto_battle_phase::defenders), 15u);
    }
}

TEST_F(AutoBattleTest, ASideWithoutUnitsEndsTheFightOnTheNextUpdate) {
    struct Case {
        const char* what;
        u32 attackers, defenders;
        u32 winner, code, mode;
    };
    const Case cases[] = {
        {"no attackers: the defender wins at once", 0, 20, TEAM_B, 1, move_mode::LOST},
        {"nobody on either side: the defender", 0, 0, TEAM_B, 1, move_mode::LOST},
        {"no defenders left", 10, 0, TEAM_A, 0, move_mode::WON},
    };
    for (const Case& c : cases) {
        set(a_, account::pending, c.attackers);
        set_units(target_, c.defenders);
        gcall_virtual(ctx, fight(), phase::ENTER);
        step(0.01f);
        EXPECT_EQ(requested(), 8) << c.what;
        EXPECT_EQ(get(fight(), auto_battle_phase::winner_id), c.winner) << c.what;
        EXPECT_EQ(get(fight(), auto_battle_phase::winner_code), c.code) << c.what;
        EXPECT_EQ(get(u32{HUB}, hub::move_mode), c.mode) << c.what;
        EXPECT_EQ(get(u32{HUB}, hub::acting_code), c.code) << c.what;
        EXPECT_EQ(get(a_, account::pending), c.attackers) << c.what;
        EXPECT_EQ(units(target_), c.defenders) << c.what;
    }
}

TEST_F(AutoBattleTest, OneRollAtMostPerUpdateOnceTheIntervalHasPassed) {
    set(a_, account::pending, 3u);
    set_units(target_, 3);
    gcall_virtual(ctx, fight(), phase::ENTER);
    const auto fighters = [&] { return get(fight(), auto_battle_phase::attackers) + get(fight(), auto_battle_phase::defenders); };
    step(0.4f);
    step(0.4f);
    EXPECT_EQ(fighters(), 6u) << "0.8 s: no round yet";
    // The roll the generator will give: its next value, as the game draws it.
    constexpr u32 SCRATCH = S + 0x7A00;
    put_word(SCRATCH, rd32(entry::rng_main));
    put_word(SCRATCH + 4, rd32(entry::rng_main + 4));
    const u32 roll = game_rng_below(SCRATCH, 100);
    step(5.0f);
    EXPECT_EQ(fighters(), 5u) << "a long frame still rolls once";
    const bool defender_fell = static_cast<i32>(roll) < get(fight(), auto_battle_phase::win_chance);
    EXPECT_EQ(get(fight(), auto_battle_phase::defenders), defender_fell ? 2u : 3u);
    EXPECT_EQ(get(a_, account::pending), get(fight(), auto_battle_phase::attackers));
    EXPECT_EQ(units(target_), get(fight(), auto_battle_phase::defenders));
    EXPECT_FLOAT_EQ(get(fight(), auto_battle_phase::share), defender_fell ? 3.0f / 5.0f : 2.0f / 5.0f);
    EXPECT_EQ(get(fight(), auto_battle_phase::elapsed), 0.0f);
    // The fight goes on to its end: at most five more rounds, then the finish.
    for (int i = 0; i < 6 && requested() != 8; ++i) step(1.0f);
    EXPECT_EQ(requested(), 8);
    const bool attacker_won = get(fight(), auto_battle_phase::defenders) == 0;
    EXPECT_EQ(get(u32{HUB}, hub::move_mode), attacker_won ? move_mode::WON : move_mode::LOST);
}
}  // namespace
}  // namespace teams_phases_battle_phase_unit_test
