// The side values gameplay reads: a side's units and its share of the session's count limit, and
// the kind-5 factor and the side bytes, from the frozen team records while a battle runs and live
// otherwise.
#include <gtest/gtest.h>
#include <vector>

#include "game/campaign/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/objects/registry/entries.h"
#include "game/libcxx/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_upgrades.h"
#include "game/teams/common/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/turnmode/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/case_tables_image.h"
#include "tests/support/assumed_c_image_data.h"

namespace teams_turn_values_unit_test {
namespace {
// Fixed guest address where SetUp zero-fills a block of hub::size bytes. Both frozen team records
// are reached as offsets from it, so a test can write record fields directly.
constexpr u32 HUB = 0x09380000u;

// Fixture holding both sources of a side value: live accounts built through account(), and the two
// records inside the hub block. SetUp leaves the records zeroed and the account list empty, so a
// test adds only what it needs and calls frozen() to switch to the records.
class TurnValues : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        case_tables_image_load();  // the image's own case code: the saved mode entries price their loadouts
        // These words feed the code under test and need a value before it runs. The defaults 1.5,
        // 3 and 1.25 are nonzero on purpose: a zeroed record answers 0, so a test can tell "read
        // from the record" from "fell back to the default".
        entry::tier_upgrade_ctor_default.set(0.0f);
        entry::tier_upgrade_float_default.set(0.0f);
        entry::upgrade_cost_factor.set(1.0f);
        entry::upgrade_cost_round.set(0.5f);
        entry::team_share_round.set(0.5f);
        entry::team_factor_kind5_default.set(1.5f);  // the image's word
        entry::team_chain_default.set(3);
        entry::team_factor_kind209_default.set(1.25f);
        // The image's class descriptors these statics hand over, at their stand-in places.
        image_data_stand_in(entry::team_account_descriptor);
        image_data_stand_in(entry::team_asset_descriptor);
        assumed_c_image_data_stand_in();
        // The static initialisers of the account and asset classes run before any account or asset
        // is created. TearDown runs the matching destructors in the reverse order.
        gcall_addr(ctx, guest_entry_address(entry::team_class_static_init_ctor));
        gcall_addr(ctx, guest_entry_address(entry::team_asset_class_static_init_ctor));
        // The limit that the share tests divide between the two sides. Their expected numbers all
        // rest on this 8.
        gcall<entry::session_count_limit_set>(ctx, 8u);
        guest_fill(HUB, 0, hub::size);
        // Publishes the hub only after its block is cleared. Tests that need the "no hub" path set
        // this reference back to 0.
        entry::turn_hub_ref.set(HUB);
    }
    void TearDown() override {
        // Accounts go first, while their class's static state still exists; the base fixture comes
        // down last.
        for (const u32 a : made_) gcall<entry::team_account_delete>(ctx, a);
        gcall_addr(ctx, guest_entry_address(entry::team_asset_class_static_init_dtor));
        gcall_addr(ctx, guest_entry_address(entry::team_class_static_init_dtor));
        ModelObjectFixture::TearDown();
    }
    // Builds a live account in guest memory. Nothing beyond the constructor and these fields is
    // set, yet the lookups by side find it. `id` is what an asset's owner field refers to, and
    // `pending` is the unit count read outside a battle. The account stays in made_ until
    // TearDown, so a test that deletes one itself must also drop it from made_.
    u32 account(u32 id, u32 team, u32 pending) {
        const u32 a = gcall<entry::cxx_operator_new>(ctx, account::size);
        gcall<entry::team_account_ctor>(ctx, a, id);
        set(a, account::team, team);
        set(a, account::pending, pending);
        made_.push_back(a);
        return a;
    }
    // The two records as the battle's launch froze them.
    void frozen(u32 units0, u32 units1, float k0, float k1) {
        // The flag stays set for the rest of the test, so live checks have to come before the
        // first call. Record fields not written here keep the zeros from SetUp or whatever the
        // test stored earlier.
        entry::turn_battle_in_progress.set(1);
        set(HUB + hub::record_side0, team_rec::units, units0);
        set(HUB + hub::record_side1, team_rec::units, units1);
        set(HUB + hub::record_side0, team_rec::kind5_factor, k0);
        set(HUB + hub::record_side1, team_rec::kind5_factor, k1);
    }
    u32 share(bool second) { return gcall<entry::team_share_of_limit>(ctx, second ? 1u : 0u); }
    float kind5(u32 side) { return gcall_f<entry::team_factor_kind5>(ctx, side); }
    // Accounts still to be deleted, each listed once.
    std::vector<u32> made_;
};

TEST_F(TurnValues, SharesOfTheLimitFollowTheUnitsInBothModes) {
    struct Case {
        u32 units0, units1;
        u32 first, second;
    };
    // Each share is limit * units / total, rounded to nearest by the 0.5 set in SetUp. With limit
    // 8, units 1 and 2 give 2.67 and 5.33, so 3 and 5. When either side has no units both shares
    // are 0: 0 against 5 does not hand the whole limit to the second side.
    const Case cases[] = {{1, 3, 2, 6}, {0, 5, 0, 0}, {4, 0, 0, 0}, {1, 2, 3, 5}};
    // The live pass must run first because frozen() leaves the battle flag on. The accounts of the
    // last live case, 1 and 2 units, still exist during the battle pass; reading them would give 3
    // and 5 where the first case wants 2 and 6.
    for (const bool battle : {false, true}) {
        for (const Case& c : cases) {
            if (battle) {
                frozen(c.units0, c.units1, 0.0f, 0.0f);
            } else {
                for (const u32 a : made_) gcall<entry::team_account_delete>(ctx, a);
                // Without this, the next round and TearDown would delete the same accounts again.
                made_.clear();
                account(7000, 0, c.units0);
                account(7001, 1, c.units1);
            }
            EXPECT_EQ(share(false), c.first) << battle << " " << c.units0 << "/" << c.units1;
            EXPECT_EQ(share(true), c.second) << battle << " " << c.units0 << "/" << c.units1;
        }
    }
}

TEST_F(TurnValues, DuringABattleTheRecordsHideTheLiveAccounts) {
    account(7000, 0, 9);
    frozen(2, 2, 0.25f, 4.0f);
    EXPECT_EQ(gcall<entry::team_unit_count>(ctx, 0u), 2u) << "the frozen count, not the pending 9";
    EXPECT_FLOAT_EQ(kind5(0), 0.25f);
    EXPECT_FLOAT_EQ(kind5(1), 4.0f);
    EXPECT_FLOAT_EQ(kind5(2), 1.5f) << "no record for another side";
    EXPECT_EQ(gcall<entry::team_unit_count>(ctx, 2u), 0u);
    // The battle flag is still set here, so this is the battle path with no records to read.
    entry::turn_hub_ref.set(0);
    EXPECT_FLOAT_EQ(kind5(0), 1.5f) << "no hub";
}

TEST_F(TurnValues, SideBytesComeFromTheHubFlagsOrTheRecords) {
    set(entry::hub_flags, hub_fl::side0_byte, u8{1});
    set(entry::hub_flags, hub_fl::side1_byte, u8{0});
    set(HUB + hub::record_side1, team_rec::side, u8{1});
    // The flags hold 1 and 0 for sides 0 and 1 while the records hold 0 and 1, so reading the
    // wrong source fails for both sides.
    for (const bool battle : {false, true}) {
        entry::turn_battle_in_progress.set(battle ? 1 : 0);
        EXPECT_EQ(gcall<entry::team_byte_property>(ctx, 0u), battle ? 0u : 1u) << battle;
        EXPECT_EQ(gcall<entry::team_byte_property>(ctx, 1u), battle ? 1u : 0u) << battle;
        EXPECT_EQ(gcall<entry::team_byte_property>(ctx, 2u), 0u) << battle;
        EXPECT_EQ(gcall<entry::team_byte_property>(ctx, 3u), 0u) << "a team code of side 1 is no side";
    }
}

TEST_F(TurnValues, LiveFactorIsTheKind5UpgradesFloat) {
    const u32 a = account(7000, 0, 0);
    EXPECT_FLOAT_EQ(kind5(0), 1.5f) << "without the upgrade";
    EXPECT_FLOAT_EQ(kind5(1), 1.5f) << "without an account";
    const u32 u = gcall<entry::team_upgrade_create_by_kind>(ctx, 5u);
    ASSERT_NE(u, 0u);
    set(u, tierupg::float_value, 0.75f);
    // The upgrade takes effect by being linked into the account's own list; the lookup then
    // returns its float in place of the default.
    gcall<entry::dlist_push_b>(ctx, a + account::upgrades, u);
    EXPECT_FLOAT_EQ(kind5(0), 0.75f);
}

TEST_F(TurnValues, Kind6IsSoughtOverEveryAccountOfTheSide) {
    account(7000, 0, 0);
    // Team code 2 belongs to side 0 as code 0 does. The upgrade goes on this second account, so a
    // search that stopped at the side's first account would miss it.
    const u32 b = account(7001, 2, 0);  // the side's second team code
    EXPECT_EQ(gcall<entry::team_has_kind6>(ctx, 0u), 0u);
    gcall<entry::dlist_push_b>(ctx, b + account::upgrades, gcall<entry::team_upgrade_create_by_kind>(ctx, 6u));
    EXPECT_EQ(gcall<entry::team_has_kind6>(ctx, 0u), 1u);
    EXPECT_EQ(gcall<entry::team_has_kind6>(ctx, 1u), 0u);
    // The live upgrade is still linked at this point, so the 0 that follows can only come from the
    // record.
    frozen(0, 0, 0.0f, 0.0f);
    EXPECT_EQ(gcall<entry::team_has_kind6>(ctx, 0u), 0u) << "the record has no kind-6 byte";
    set(HUB + hub::record_side0, team_rec::kind6, u8{1});
    EXPECT_EQ(gcall<entry::team_has_kind6>(ctx, 0u), 1u);
}
// The chain integer and the two modifier factors: the live upgrades outside a battle, the frozen
// record during one, and each default where the source is missing.
TEST_F(TurnValues, ChainAndModifierFactorsInBothModes) {
    const u32 a = account(7000, 0, 0);
    auto chain = [&](u32 side) { return static_cast<i32>(gcall<entry::team_chain_value>(ctx, side)); };
    auto f208 = [&](u32 side) { return gcall_f<entry::team_factor_kind208>(ctx, side); };
    auto f209 = [&](u32 side) { return gcall_f<entry::team_factor_kind209>(ctx, side); };
    EXPECT_EQ(chain(0), 0) << "a new account's first tier of the chain, worth nothing here";
    EXPECT_FLOAT_EQ(f208(0), 0.0f);
    EXPECT_FLOAT_EQ(f209(0), 1.25f);
    // The two upgrade defaults, the image's constants stood in for (no rule can find them).
    entry::upgrade_208_default.set(0.0f);
    entry::upgrade_209_default.set(0.0f);
    const u32 t7 = gcall<entry::team_upgrade_create_by_kind>(ctx, 7u), t8 = gcall<entry::team_upgrade_create_by_kind>(ctx, 8u);
    const u32 m208 = gcall<entry::team_upgrade_create_by_kind>(ctx, 208u), m209 = gcall<entry::team_upgrade_create_by_kind>(ctx, 209u);
    ASSERT_TRUE(t7 && t8 && m208 && m209);
    set(t7, tierupg::int_value, 10);
    set(t8, tierupg::int_value, 20);
    set(m208, modupg::float_value, 0.6f);  // a fraction: the factor is the float, not a rounded value
    set(m209, modupg::float_value, 2.5f);
    // Kinds 7 and 8 both belong to the chain. With 10 and 20 in the list the answer is 20, not the
    // sum 30 and not the first one pushed.
    for (const u32 u : {t7, t8}) gcall<entry::dlist_push_b>(ctx, a + account::upgrades, u);
    // The modifiers come with an asset the account owns.
    const u32 asset_obj = gcall<entry::team_asset_create>(ctx, 7100u);
    set(asset_obj, asset::owner, 7000u);
    // The modifiers hang on the asset, not on the account. They count for side 0 because the
    // asset's owner field, 7000, matches the id of the account on that side.
    for (const u32 u : {m208, m209}) gcall<entry::dlist_push_b>(ctx, asset_obj + asset::modifiers, u);
    EXPECT_EQ(chain(0), 20) << "the best of the chain";
    EXPECT_FLOAT_EQ(f208(0), 0.6f);
    EXPECT_FLOAT_EQ(f209(0), 2.5f);
    EXPECT_EQ(chain(1), 3) << "no account";

    frozen(0, 0, 0.0f, 0.0f);
    set(HUB + hub::record_side1, team_rec::chain_value, 7);
    set(HUB + hub::record_side1, team_rec::kind208_factor, 0.5f);
    set(HUB + hub::record_side1, team_rec::kind209_factor, 4.0f);
    set(t8, tierupg::int_value, 99);  // a live change the battle does not see
    // Side 0's record still holds the zero from SetUp. That zero is a valid answer: the default 3
    // applies only when there is no record for the side.
    EXPECT_EQ(chain(0), 0) << "the record, not the live 99";
    EXPECT_FLOAT_EQ(f208(0), 0.0f);
    EXPECT_EQ(chain(1), 7);
    EXPECT_FLOAT_EQ(f208(1), 0.5f);
    EXPECT_FLOAT_EQ(f209(1), 4.0f);
    EXPECT_EQ(chain(2), 3) << "no record for another side";
    EXPECT_FLOAT_EQ(f208(2), 0.0f);
    EXPECT_FLOAT_EQ(f209(2), 1.25f);
    // made_ tracks accounts only, so the asset has to be deleted here, before TearDown runs the
    // asset class's static destructor.
    gcall<entry::team_asset_delete>(ctx, asset_obj);
}

// Where the record or an upgrade answers, neither default is read (both left unknown here).
TEST_F(TurnValues, ChainAndKind209DefaultsAreReadOnlyWithoutASource) {
    // Takes back the values SetUp gave these two words. The lookups below must then succeed
    // without them.
    guest_constant_mark_unknown(entry::team_chain_default);
    guest_constant_mark_unknown(entry::team_factor_kind209_default);
    const u32 a = account(7000, 0, 0);
    entry::upgrade_209_default.set(0.0f);
    const u32 t8 = gcall<entry::team_upgrade_create_by_kind>(ctx, 8u), m209 = gcall<entry::team_upgrade_create_by_kind>(ctx, 209u);
    ASSERT_TRUE(t8 && m209);
    set(t8, tierupg::int_value, 20);
    set(m209, modupg::float_value, 2.5f);
    gcall<entry::dlist_push_b>(ctx, a + account::upgrades, t8);
    const u32 asset_obj = gcall<entry::team_asset_create>(ctx, 7100u);
    set(asset_obj, asset::owner, 7000u);
    gcall<entry::dlist_push_b>(ctx, asset_obj + asset::modifiers, m209);
    EXPECT_FLOAT_EQ(gcall_f<entry::team_factor_kind209>(ctx, 0u), 2.5f);
    EXPECT_EQ(static_cast<i32>(gcall<entry::team_chain_value>(ctx, 0u)), 20);
    // Side 1 has no account, so 7 and 4.0 below can come only from its record.
    frozen(0, 0, 0.0f, 0.0f);
    set(HUB + hub::record_side1, team_rec::chain_value, 7);
    set(HUB + hub::record_side1, team_rec::kind209_factor, 4.0f);
    EXPECT_EQ(static_cast<i32>(gcall<entry::team_chain_value>(ctx, 1u)), 7);
    EXPECT_FLOAT_EQ(gcall_f<entry::team_factor_kind209>(ctx, 1u), 4.0f);
    gcall<entry::team_asset_delete>(ctx, asset_obj);
}

// The local team and side: the first team code, its opposite unless the first record set is in
// use, and during a battle the first record not played by the computer.
TEST_F(TurnValues, LocalTeamAndSide) {
    constexpr u32 F = 1;
    entry::team_first_code.set(F);
    const u32 opposing = gcall<entry::opposing_team>(ctx, F);
    // The cases below tell the two teams apart by value, which works only if they differ.
    ASSERT_NE(opposing, F);
    struct Case {
        i32 select;
        bool opposite;
        u32 want;
    };
    // Asking for the opposite team is ignored for select 1 alone; 0 and 2 both give the opposing
    // team.
    for (const Case& c : {Case{0, false, F}, Case{0, true, opposing}, Case{1, true, F}, Case{2, true, opposing}}) {
        entry::hub_table_select.set(c.select);
        EXPECT_EQ(gcall<entry::turn_local_team>(ctx, c.opposite ? 1u : 0u), c.want) << c.select << " " << c.opposite;
    }
    // The select word is still 2 from the last case, which would normally swap teams. A missing
    // first code is passed through as NO_TEAM instead of being turned into an opposite.
    entry::team_first_code.set(hub::NO_TEAM);
    EXPECT_EQ(gcall<entry::turn_local_team>(ctx, 1u), hub::NO_TEAM);
    entry::team_first_code.set(F);
    EXPECT_EQ(gcall<entry::turn_player_side>(ctx), gcall<entry::team_to_side>(ctx, F)) << "live: the first team's side";

    frozen(0, 0, 0.0f, 0.0f);
    struct Side {
        u8 cpu0, cpu1;
        u32 want;
    };
    // Side 0 is tested first, so with two human sides the answer is 0. With two computer sides it
    // is 2, the value that stands for neither side.
    for (const Side& c : {Side{0, 1, 0}, Side{0, 0, 0}, Side{1, 0, 1}, Side{1, 1, 2}}) {
        set(HUB + hub::record_side0, team_rec::computer, c.cpu0);
        set(HUB + hub::record_side1, team_rec::computer, c.cpu1);
        EXPECT_EQ(gcall<entry::turn_player_side>(ctx), c.want) << int(c.cpu0) << int(c.cpu1);
    }
    // The first code is still F and the battle flag is still set, so the missing hub alone decides
    // both answers.
    entry::turn_hub_ref.set(0);
    EXPECT_EQ(gcall<entry::turn_local_team>(ctx, 0u), hub::NO_TEAM) << "no hub";
    EXPECT_EQ(gcall<entry::turn_player_side>(ctx), 2u) << "no hub";
}

TEST_F(TurnValues, SelectedSnapshotFollowsTheRecordSelectWord) {
    for (const i32 select : {0, 1, 2}) {
        entry::hub_table_select.set(select);
        gcall<entry::turn_snapshot_selected>(ctx);
        // The call hands back two words, so both result registers are read straight from the
        // context. Selects 1 and 2 share the second queue, and the second word still carries the
        // exact select value.
        EXPECT_EQ(ctx.v0(), entry::save_record + (select == 0 ? save_rec::queue1 : save_rec::queue2)) << select;
        EXPECT_EQ(ctx.v1(), static_cast<u32>(select));
    }
}

TEST_F(TurnValues, SavedModeEntriesAboveTheirSlotsChainValueGoBackToTheDefault) {
    // No accounts: every slot's chain value is the default, 3. Entry 5 is never looked at.
    struct Case {
        u32 index;
        i32 total;
        bool put_back;
    };
    // Totals 0 to 3 are kept, the limit 3 included. 4 is over it, and the negative -1 is put back
    // as well. Entry 5 keeps its 100 because the check stops before it.
    const Case cases[] = {{0, 2, false}, {1, 3, false}, {2, 4, true}, {3, -1, true}, {4, 0, false}, {5, 100, false}};
    const u32 rec = entry::save_record;
    for (const Case& c : cases) {
        const u32 e = gcall<entry::mode_table_entry_get>(ctx, rec, 0u, c.index);
        ASSERT_NE(e, 0u) << c.index;
        // The pattern marks every byte of the entry, so an option word that no longer reads
        // 0xABABABAB shows the entry was rewritten. The fill comes before the total, which it
        // would otherwise overwrite.
        guest_fill(e, 0xAB, mode_set::size);
        set(e, mode_set::total, c.total);
    }
    set(rec, save_rec::dirty, u8{0});
    // The dirty byte was cleared just before, so the 1 expected at the end must have been written
    // during this call.
    gcall<entry::turn_record_table_check>(ctx);
    for (const Case& c : cases) {
        const u32 e = gcall<entry::mode_table_entry_get>(ctx, rec, 0u, c.index);
        EXPECT_EQ(rd32(e + mode_set::option(0)) != 0xABABABABu, c.put_back) << c.index;
        if (!c.put_back) {
            EXPECT_EQ(get(e, mode_set::total), c.total) << c.index;
        }
    }
    EXPECT_EQ(get(rec, save_rec::dirty), 1u) << "a changed entry marks the save";
}
}  // namespace
}  // namespace teams_turn_values_unit_test
