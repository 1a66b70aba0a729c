// The hub's turn steps on the real board classes: the turn order over the accounts' table and
// the team codes, the phase keys and the phase switch, the board refresh's deal and the per-side
// asset lists, and the location and phase tests of the hub's screens.
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "game/math/dlist.h"
#include "game/math/game_rng.h"
#include "game/math/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/registry/entries.h"
#include "game/campaign/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/teams/control/team_controller.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "tests/teams/board/board_fixture.h"
#include "tests/teams/planner/planner_constants.h"
#include "game/teams/planner/entries.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace teams_board_hub_turns_unit_test {
namespace {
using namespace board_test;
// A phase component of a class not built yet: a table whose two step queries answer g_state.
constexpr u32 PHASE_OBJ = S + 0x7000, PHASE_VT = S + 0x7100, M_STATE = FN + 0x40;
// A controller's table whose update the test watches.
constexpr u32 COMPUTER_VT = S + 0x7200;
u32 g_state = 0;
std::vector<u32> g_updates;  // the full flag of each controller update

class HubTurnsTest : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        guest_fill(HUB, 0, hub::size);
        set(u32{HUB}, hub::current_team, hub::NO_ID);
        entry::manager_singleton.set(HUB);
        // The refresh ends with the saved mode entries' check against the sides' chain values:
        // the default's (for a slot without an account) is the image's.
        entry::team_chain_default.set(3);
    }
    u32 next() { return gcall<entry::team_list_find>(ctx, u32{HUB}); }
    u32 in() { return entry::hub_input; }
};

TEST_F(HubTurnsTest, TurnPassesInTableOrderOverLiveAccounts) {
    EXPECT_EQ(next(), hub::NO_ID) << "no accounts";
    const u32 a = account(6000, 0);
    EXPECT_EQ(next(), 6000u) << "one account follows itself";
    set(u32{HUB}, hub::current_team, 6000u);
    EXPECT_EQ(next(), 6000u);
    account(6001, 1), account(6002, 0);  // buckets 0, 1, 2
    struct Case {
        u32 current, want;
    };
    for (const Case c : {Case{hub::NO_ID, 6000}, Case{6000, 6001}, Case{6001, 6002}, Case{6002, 6000}, Case{5, 6000}}) {
        set(u32{HUB}, hub::current_team, c.current);
        EXPECT_EQ(next(), c.want) << c.current;
    }
    // An account on its way out is never the next one.
    const u32 b = gcall<entry::team_account_find>(ctx, 6001u);
    set(b, oroot::flags, get(b, oroot::flags) | oroot::REMOVING);
    set(u32{HUB}, hub::current_team, 6000u);
    EXPECT_EQ(next(), 6002u);
    EXPECT_EQ(gcall<entry::team_account_find>(ctx, 6001u), 0u);
    EXPECT_EQ(gcall<entry::team_account_find>(ctx, OBJECT_ID_NONE), 0u);
    EXPECT_EQ(gcall<entry::team_account_id_for_side>(ctx, u32{HUB}, 1u), hub::NO_ID) << "only that account has side 1";
    set(b, oroot::flags, get(b, oroot::flags) & ~oroot::REMOVING);
    EXPECT_EQ(gcall<entry::team_account_id_for_side>(ctx, u32{HUB}, 1u), 6001u);
    (void)a;
}

TEST_F(HubTurnsTest, ACampaignMakesItsTwoAccounts) {
    // The computer's controller is the real one; its planner's start weights are the image's.
    planner_test::planner_start_weights_put(1.0f);
    struct Case {
        i32 select;
        u32 name_a, name_b;
        bool computer;
    };
    // The campaign's side and variant words are the image's variables, whose place no rule can find
    // (the game flow's code that sets them is not built): stood in for, and set as the game would.
    image_word_put(entry::campaign_side_word, 1);
    GuestVar<u32>{image_data_stand_in(entry::campaign_variant_word)}.set(0);
    for (const Case c : {Case{2, 0x70037253u, 0x70037254u, false}, Case{0, 0x368bd219u, 0x000181a8u, true}}) {
        entry::hub_table_select.set(c.select);
        gcall<entry::team_accounts_create>(ctx, u32{HUB});
        std::vector<u32> made;
        id_table_each(ctx, entry::owner_logic_table, true, Flavour::game, [&](u32 acc) {
            made.push_back(acc);
            return false;
        });
        ASSERT_EQ(made.size(), 2u) << c.select;
        if (get(made[0], account::name_item) != c.name_a) std::swap(made[0], made[1]);
        const u32 a = made[0], b = made[1];
        EXPECT_EQ(get(a, account::name_group), 0x4f008c3au);
        EXPECT_EQ(get(a, account::name_item), c.name_a) << c.select;
        EXPECT_EQ(get(b, account::name_item), c.name_b) << c.select;
        EXPECT_EQ(get(get(a, account::controller), tctrl::hub), u32{HUB}) << "the player's controller serves the hub";
        EXPECT_EQ(get(get(b, account::controller), tctrl::vtable) == u32{entry::computer_controller_vtable}, c.computer) << c.select;
        EXPECT_EQ(entry::team_first_code.get(), 1u) << "side 1 without the variant";
        for (const u32 acc : made) gcall<entry::team_account_delete>(ctx, acc);
    }
}

TEST_F(HubTurnsTest, TeamCodesComeFromTheSideAndVariant) {
    const u32 a = account(6000, 4), b = account(6001, 4);
    struct Case {
        u32 side, variant, global;
        u32 first;
    };
    for (const Case c : {Case{0, 0, 0, 0}, Case{1, 0, 0, 1}, Case{1, 1, 0, 3}, Case{0, 2, 1, 2}, Case{0, 2, 0, 0}}) {
        image_word_put(entry::campaign_side_word, c.side);
        GuestVar<u32>{image_data_stand_in(entry::campaign_variant_word)}.set(c.variant);
        entry::global_mode_word.set(static_cast<i32>(c.global));
        gcall<entry::team_codes_assign>(ctx, u32{HUB});
        EXPECT_EQ(entry::team_first_code.get(), c.first) << c.side << " " << c.variant;
        EXPECT_EQ(get(a, account::team), c.first);
        EXPECT_EQ(get(b, account::team), c.first ^ 1u) << "the second account takes the opponent";
    }
    // Side 4 draws the side from the second generator: bit 1 of its next word clear gives side 1.
    image_word_put(entry::campaign_side_word, 4);
    GuestVar<u32>{image_data_stand_in(entry::campaign_variant_word)}.set(0);
    for (const u32 seed : {0x00010000u, 0x00020000u}) {
        set(u32{entry::rng_second}, game_rng::a, seed);
        set(u32{entry::rng_second}, game_rng::b, 0u);
        const u32 word = guest_sll(seed, 16) + guest_sra(seed, 16);
        gcall<entry::team_codes_assign>(ctx, u32{HUB});
        EXPECT_EQ(entry::team_first_code.get(), (word & 2u) == 0 ? 1u : 0u) << std::hex << seed;
    }
}

// The side word is a word of the image that its game flow sets: where no rule finds it, giving
// the codes stops naming it and no account's code changes.
TEST_F(HubTurnsTest, TeamCodesWithoutTheImagesSideWord) {
    const u32 a = account(6000, 4);
    GuestVar<u32>{image_data_stand_in(entry::campaign_variant_word)}.set(0);
    entry::team_first_code.set(4u);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::team_codes_assign>(ctx, u32{HUB}); }),
              "image data: campaign_side_word is used, but where the game image keeps it is not known");
    EXPECT_EQ(entry::team_first_code.get(), 4u);
    EXPECT_EQ(get(a, account::team), 4u);
}

// The phase key and the switch need nothing of the image: both tables are ours, and the
// fixture's one stand-in, the chain default, goes back to unknown first (a read would stop).
TEST_F(HubTurnsTest, PhaseKeysAndTheSwitch) {
    guest_constant_mark_unknown(entry::team_chain_default);
    account(6000, 0), account(6001, 1);
    set(u32{HUB}, hub::current_team, 6000u);
    // Both keys: only the hand-over happens.
    set(u32{HUB}, hub::phase_code, 3);
    set(in(), hub_in::requested_phase, 3);
    wr8(in() + hub_in::LATCH_HAND_OVER, 1);
    wr8(in() + hub_in::LATCH_PHASE_KEY, 1);
    gcall<entry::turn_hub_phase_keys>(ctx, u32{HUB});
    EXPECT_EQ(get(in(), hub_in::requested_phase), hub::PHASE_INCOME);
    EXPECT_EQ(get(u32{HUB}, hub::current_team), 6001u);
    // The phase key alone asks for the phase that follows, where the phase has one.
    wr8(in() + hub_in::LATCH_HAND_OVER, 0);
    struct Case {
        i32 phase, want;
    };
    for (const Case c : {Case{2, 3}, Case{3, 4}, Case{4, 9}, Case{9, 10}, Case{5, -1}, Case{12, -1}, Case{13, -1}}) {
        set(u32{HUB}, hub::phase_code, c.phase);
        set(in(), hub_in::requested_phase, -1);
        gcall<entry::turn_hub_phase_keys>(ctx, u32{HUB});
        EXPECT_EQ(get(in(), hub_in::requested_phase), c.want) << c.phase;
    }
    // The clear leaves latch 7, the request and the two location words.
    wr8(in() + 7, 1);
    set(in(), hub_in::source_location, 10u);
    gcall<entry::hub_input_clear>(ctx, in());
    EXPECT_EQ(rd8(in() + hub_in::LATCH_PHASE_KEY), 0u);
    EXPECT_EQ(rd8(in() + 7), 1u);
    EXPECT_EQ(get(in(), hub_in::source_location), 10u);
    gcall<entry::hub_input_reset>(ctx, in());
    EXPECT_EQ(get(in(), hub_in::source_location), hub::NO_ID);

    // The switch: a request equal to the phase does nothing, even with no component.
    const u32 refresh = HUB + hub::refresh;
    gcall<entry::refresh_phase_ctor>(ctx, refresh);
    set(u32{HUB}, hub::phase_code, 2);
    set(u32{HUB}, hub::current, 0u);
    set(in(), hub_in::requested_phase, 2);
    gcall<entry::turn_hub_phase_switch>(ctx, u32{HUB});
    EXPECT_EQ(get(u32{HUB}, hub::current), 0u);
    set(refresh, refresh_phase::refreshed, u8{1});
    set(in(), hub_in::requested_phase, 0);
    gcall<entry::turn_hub_phase_switch>(ctx, u32{HUB});
    EXPECT_EQ(get(u32{HUB}, hub::current), refresh);
    EXPECT_EQ(get(u32{HUB}, hub::phase_code), 0);
    EXPECT_EQ(get(refresh, refresh_phase::refreshed), 0u) << "entered";
    // Code 1 keeps the component and enters it again; a code above 11 too.
    for (const i32 code : {1, 12}) {
        set(refresh, refresh_phase::refreshed, u8{1});
        set(in(), hub_in::requested_phase, code);
        gcall<entry::turn_hub_phase_switch>(ctx, u32{HUB});
        EXPECT_EQ(get(u32{HUB}, hub::current), refresh) << code;
        EXPECT_EQ(get(u32{HUB}, hub::phase_code), code);
        EXPECT_EQ(get(refresh, refresh_phase::refreshed), 0u) << code;
    }
}

// Our switch: every phase code selects its phase's component (code 1 keeps the current one), and
// no code outside 0..11 has an entry.
TEST_F(HubTurnsTest, ThePhaseSwitchSelectsEachPhasesComponent) {
    const u32 want[hub::PHASE_COUNT] = {hub::refresh,        0,               hub::income,         hub::site_action,
                                        hub::move_selection, hub::move_order, hub::battle,         hub::auto_battle,
                                        hub::move_result,    hub::redistribution, hub::turn_start, hub::game_end};
    for (i32 code = 0; code < hub::PHASE_COUNT; ++code) {
        const std::optional<PhaseTableEntry> e = phase_table_entry(code);
        ASSERT_TRUE(e.has_value()) << code;
        EXPECT_EQ(e->action, code == 1 ? PhaseAction::keep : PhaseAction::select) << code;
        if (code != 1) {
            EXPECT_EQ(e->component, want[code]) << code;
        }
    }
    EXPECT_FALSE(phase_table_entry(-1).has_value());
    EXPECT_FALSE(phase_table_entry(hub::PHASE_COUNT).has_value());
}

TEST_F(HubTurnsTest, TheInputFrameAsksTheControllerForAFullUpdateByViewAndPhase) {
    const u32 acc = account(6000, 0);
    set(u32{HUB}, hub::current_team, 6000u);
    put_word(COMPUTER_VT + tctrl::UPDATE.bytes, M_STATE + 0x10);
    register_double(M_STATE + 0x10, [](CpuContext& c, u32) { g_updates.push_back(c.a1() & 0xFFu); });
    put_word(PHASE_OBJ + 0x80, COMPUTER_VT);
    set(acc, account::controller, PHASE_OBJ + 0x80);
    struct Case {
        u32 view;
        i32 phase;
        u32 full;
    };
    for (const Case c : {Case{1, 4, 1}, Case{3, 5, 1}, Case{3, 8, 1}, Case{3, 11, 1}, Case{3, 4, 0}}) {
        g_updates.clear();
        set(u32{HUB}, hub::view_mode, c.view);
        set(u32{HUB}, hub::phase_code, c.phase);
        wr8(in() + hub_in::LATCH_PHASE_KEY, 1);
        gcall<entry::turn_hub_input_frame>(ctx, u32{HUB});
        EXPECT_EQ(g_updates, std::vector<u32>{c.full}) << c.view << " " << c.phase;
        EXPECT_EQ(rd8(in() + hub_in::LATCH_PHASE_KEY), 0u) << "the latches live one frame";
    }
    set(acc, account::controller, 0u);
}

TEST_F(HubTurnsTest, SourceAndTargetFollowTheInput) {
    const u32 acc = account(6000, 0);
    set(acc, account::home, 10u);
    set(u32{HUB}, hub::current_team, 6000u);
    set(u32{HUB}, hub::fifth_id, hub::NO_ID);
    set(in(), hub_in::source_location, hub::NO_ID);
    set(in(), hub_in::selected_location, 12u);
    gcall<entry::turn_hub_source_sync>(ctx, u32{HUB});
    EXPECT_EQ(get(u32{HUB}, hub::source_location), 10u) << "the team's home when nothing is pointed at";
    gcall<entry::turn_hub_target_sync>(ctx, u32{HUB});
    EXPECT_EQ(get(u32{HUB}, hub::target_location), 12u);
    // A group named in the fifth id keeps the source inside it.
    location(11), location(13);
    group(8000, {11});
    set(u32{HUB}, hub::fifth_id, 8000u);
    set(in(), hub_in::source_location, 13u);
    gcall<entry::turn_hub_source_sync>(ctx, u32{HUB});
    EXPECT_EQ(get(u32{HUB}, hub::source_location), 10u);
    set(in(), hub_in::source_location, 11u);
    gcall<entry::turn_hub_source_sync>(ctx, u32{HUB});
    EXPECT_EQ(get(u32{HUB}, hub::source_location), 11u);
}

TEST_F(HubTurnsTest, RefreshDealsStartsAndTheRest) {
    const u32 a = account(6000, 0), b = account(6001, 1);
    // Side words: code 0 for the first account, 1 for the second.
    image_word_put(entry::campaign_side_word, 0);
    GuestVar<u32>{image_data_stand_in(entry::campaign_variant_word)}.set(0);
    set(u32{HUB}, hub::new_campaign, u8{1});
    set(u32{HUB}, hub::current_team, 6000u);
    // One start location (side 0) and two accounts: the run is too short, no home is given;
    // the rest of the deal still hands out locations.
    const u32 start = location(10);
    set(start, lnlogic::side_flag_0, u8{1});
    location(11), location(12), location(13);
    gcall<entry::turn_hub_board_refresh>(ctx, u32{HUB});
    EXPECT_EQ(get(a, account::home), OBJECT_ID_NONE);
    EXPECT_EQ(get(b, account::home), OBJECT_ID_NONE);
    u32 owned = 0;
    for (const u32 n : nodes_) owned += get(n, lnlogic::owner_id) != OBJECT_ID_NONE ? 1u : 0u;
    EXPECT_EQ(owned, 2u) << "one location each";
    EXPECT_EQ(get(a, account::team), 0u);
    EXPECT_EQ(get(b, account::team), 1u);

    // A start location that borders another team's location is passed over.
    drop_places();
    const u32 s0 = location(20), s1 = location(21), held = location(22), s2 = location(23);
    for (const u32 n : {s0, s1, s2}) set(n, lnlogic::side_flag_0, u8{1});
    set(s1, lnlogic::side_flag_1, u8{1});
    link(7000, 20, 22);
    gcall<entry::location_links_register_all>(ctx);
    gcall<entry::link_node_logic_set_owner>(ctx, held, 6001u);
    // The first account (side 0) passes over 20, which borders the other team; the second finds
    // no side-1 start in the rest and takes the location at the current place.
    GuestFrame frame(ctx, 16);
    const u32 run = frame.at(0);
    wr32(run, 20), wr32(run + 4, 23);
    const u32 rest = gcall<entry::start_locations_assign>(ctx, u32{HUB}, run, run + 8);
    EXPECT_EQ(get(a, account::home), 23u);
    EXPECT_EQ(rd32(run), 23u) << "taken into the first place";
    EXPECT_EQ(get(b, account::home), 20u);
    EXPECT_EQ(rest, run + 8);
    (void)s1;
}

TEST_F(HubTurnsTest, RefreshOfALoadedCampaignPutsHomesAndOwnersBack) {
    const u32 a = account(6000, 0), b = account(6001, 1);
    image_word_put(entry::campaign_side_word, 0);
    GuestVar<u32>{image_data_stand_in(entry::campaign_variant_word)}.set(0);
    set(u32{HUB}, hub::new_campaign, u8{0});
    set(u32{HUB}, hub::current_team, 6001u);
    // A saved home of side 0, a location of side 1 and one of no side; their stored counts.
    const u32 home = location(10), other = location(11), free = location(12);
    set(home, lnlogic::flag_byte, u8{1});
    set(home, lnlogic::side, 0u);
    set(other, lnlogic::side, 1u);
    set(free, lnlogic::side, 2u);
    set(free, lnlogic::owner_id, 6000u);
    for (const u32 n : {home, other, free}) set(n, lnlogic::state_word_b, 7u);
    set(b, account::home, 11u);
    gcall<entry::turn_hub_board_refresh>(ctx, u32{HUB});
    EXPECT_EQ(get(a, account::home), 10u);
    EXPECT_EQ(get(home, lnlogic::owner_id), 6000u);
    EXPECT_EQ(get(home, lnlogic::flag_byte), 1u) << "the home mark stays with its owner put back";
    EXPECT_EQ(get(other, lnlogic::owner_id), 6001u);
    EXPECT_EQ(get(free, lnlogic::owner_id), OBJECT_ID_NONE);
    for (const u32 n : {home, other, free}) EXPECT_EQ(get(n, lnlogic::value), 7);
    EXPECT_EQ(get(u32{HUB}, hub::source_location), 11u) << "the current team's home";
    EXPECT_EQ(get(in(), hub_in::source_location), 11u);
}

TEST_F(HubTurnsTest, SideListsPairAndSortByRank) {
    const u32 a = account(6000, 0), b = account(6001, 1);
    set(a, account::home, 1u);
    set(b, account::home, 2u);
    // A kind word of each rank, by rank.
    const u32 rank_word[4] = {0x415859f9u, 0xb57c07d3u, 0x431f30b8u, 0x3db89596u};
    // Five groups offer side 1 (ranks 3, 2, 1, 3, 3), two of them side 0 as well.
    const u32 side1_ranks[5] = {3, 2, 1, 3, 3};
    for (u32 i = 0; i < 5; ++i) {
        const u32 x = asset(300 + i, 1);
        set(x, asset::kind, rank_word[side1_ranks[i]]);
        const u32 zero = i < 2 ? 400 + i : OBJECT_ID_NONE;
        if (i < 2) set(asset(zero, 0), asset::kind, rank_word[2 - i]);
        group(8000 + i, {}, zero, 300 + i);
    }
    gcall<entry::side_asset_lists_build>(ctx, u32{HUB});
    ASSERT_EQ(get(u32{HUB}, hub::pair_count), 2u);
    const u32 l1 = get(u32{HUB}, hub::side1_assets), l0 = get(u32{HUB}, hub::side0_assets);
    // Ranks 3 then 2 in table order sort to 2, 3; the side-0 pair (2, 1) to 1, 2.
    EXPECT_EQ(rd32(l1), 301u);
    EXPECT_EQ(rd32(l1 + 4), 300u);
    EXPECT_EQ(rd32(l0), 401u);
    EXPECT_EQ(rd32(l0 + 4), 400u);
    EXPECT_EQ(rd32(l1 + 8), 302u) << "past the pairs nothing is sorted";
    // A run of ranks 3, 2, 1 sorts to 1, 2, 3; unknown words rank 0.
    GuestFrame frame(ctx, 16);
    const u32 run = frame.at(0);
    wr32(run, 300), wr32(run + 4, 301), wr32(run + 8, 302);
    gcall<entry::side_asset_list_sort>(ctx, u32{HUB}, run, run + 12);
    EXPECT_EQ(rd32(run), 302u);
    EXPECT_EQ(rd32(run + 4), 301u);
    EXPECT_EQ(rd32(run + 8), 300u);
    EXPECT_EQ(gcall<entry::asset_kind_rank>(ctx, u32{HUB}, 0x12345678u), 0u);
    EXPECT_EQ(gcall<entry::asset_kind_rank>(ctx, u32{HUB}, 0x3db89596u), 3u);
    gcall<entry::side_asset_lists_free>(ctx, u32{HUB});
    EXPECT_EQ(get(u32{HUB}, hub::side1_assets), 0u);
    EXPECT_EQ(get(u32{HUB}, hub::pair_count), 0u);
}

TEST_F(HubTurnsTest, LocationAndPhaseTests) {
    const u32 n = location(10);
    location(11), location(12);
    link(7000, 10, 11), link(7001, 12, 10);
    gcall<entry::location_links_register_all>(ctx);
    EXPECT_EQ(gcall<entry::location_borders_enemy>(ctx, 6000u, 10u), 0u) << "unowned neighbours";
    gcall<entry::link_node_logic_set_owner>(ctx, location(13), 6001u);  // not linked
    EXPECT_EQ(gcall<entry::location_borders_enemy>(ctx, 6000u, 10u), 0u);
    gcall<entry::location_grant_start_units>(ctx, 6000u, 12u);
    EXPECT_EQ(gcall<entry::location_borders_enemy>(ctx, 6000u, 10u), 0u) << "its own team";
    EXPECT_EQ(gcall<entry::location_borders_enemy>(ctx, 6001u, 10u), 1u);
    EXPECT_EQ(gcall<entry::location_is_unowned>(ctx, u32{HUB}, 10u), 1u);
    EXPECT_EQ(gcall<entry::location_is_unowned>(ctx, u32{HUB}, 99u), 0u) << "missing";
    set(u32{HUB}, hub::current_team, 6000u);
    EXPECT_EQ(gcall<entry::location_owned_by_current_team>(ctx, u32{HUB}, 12u), 1u);
    EXPECT_EQ(gcall<entry::location_is_home>(ctx, u32{HUB}, 10u), 0u);
    (void)n;

    // The phase test asks the current component's step (a class not built yet stands here).
    put_word(PHASE_OBJ, PHASE_VT);
    put_word(PHASE_VT + phase::SUB_STATE.bytes, M_STATE);
    put_word(PHASE_VT + phase::SUB_STATE_2.bytes, M_STATE);
    register_double(M_STATE, [](CpuContext& c, u32) { c.v0() = g_state; });
    set(u32{HUB}, hub::current, u32{PHASE_OBJ});
    struct Case {
        i32 phase;
        u32 state, want;
    };
    for (const Case c : {Case{3, 1, 1}, Case{3, 2, 0}, Case{9, 2, 1}, Case{9, 1, 0}, Case{4, 2, 1}, Case{5, 1, 0}}) {
        set(u32{HUB}, hub::phase_code, c.phase);
        g_state = c.state;
        EXPECT_EQ(gcall<entry::turn_hub_phase_test>(ctx), c.want) << c.phase << " " << c.state;
    }

    assumed_c_image_data_stand_in();
    // The pending list (empty at start): n equal to its count answers 0.
    gcall<entry::hub_overlay_statics_ctor>(ctx);
    EXPECT_EQ(get(in(), hub_in::selected_location), hub::NO_ID) << "the input record starts reset";
    EXPECT_EQ(gcall<entry::pending_upgrade_state>(ctx, 0u), 0u);
    EXPECT_EQ(gcall<entry::hub_code_test>(ctx, 7u), 0u);
    gcall<entry::hub_side_byte_set>(ctx, 2u, 1u);
    EXPECT_EQ(get(u32{entry::hub_flags}, hub_fl::side0_byte), 0u);
    EXPECT_EQ(get(u32{entry::hub_flags}, hub_fl::side1_byte), 0u);
    gcall<entry::hub_side_byte_set>(ctx, 1u, 1u);
    EXPECT_EQ(get(u32{entry::hub_flags}, hub_fl::side1_byte), 1u);
    gcall<entry::hub_overlay_statics_dtor>(ctx);
}
}  // namespace
}  // namespace teams_board_hub_turns_unit_test
