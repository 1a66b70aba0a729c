// The team settings and the team upgrades over definitions loaded through the real registry
// loader: defaults, wrong-typed entries, the unit step that must divide, the factory over every
// kind range, values and their rounding, and the records each class reads and writes.
#include <gtest/gtest.h>
#include <vector>

#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/teams/common/team_common.h"
#include "game/teams/control/entries.h"
#include "game/console/entries.h"
#include "game/engine/input_state.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/teams/control/team_controller.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "game/teams/control/team_upgrades.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/image_table.h"
#include "tests/teams/hub_count_rate.h"

namespace teams_control_unit_test {
namespace {
// definitions() files its entries under the type GROUP; SETTINGS keys the entry that holds the
// team settings, and the TIER and MOD keys below each name the definition entry of one upgrade
// kind.
constexpr u32 GROUP = 0x4f008c3au, SETTINGS = 0x74b5fea3u;
constexpr u32 UNIT_STEP = 0x140a4b57u, HOME_CAPACITY = 0x25a82afdu;
constexpr u32 TIER_1 = 0x67c38188u, TIER_2 = 0x67c38189u, MOD_202 = 0x71b2857au;
constexpr u32 COST = 0x002eafcdu, STRENGTH = 0x2d670de5u;
// Fixed guest addresses: MS holds the one stream object and BUF its bytes. Readers and writers
// share both, so making a new stream ends the use of the one before it.
constexpr u32 MS = 0x09300000u, BUF = 0x09310000u, FLAGS = 0x09320000u;
constexpr u32 MODULE = 0x4D4F4400u;

class TeamControl : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        stream_test::install_stream_tables();
        // The image's constants the upgrade classes read.
        entry::upgrade_module_word.set(MODULE);
        // The two defaults must differ for the undefined tier to be a real check. With the factor
        // 100, a constructor value of -1 left in place would make kind 3 worth 100 + 100 = 200,
        // while the definition default 0 gives the 100 that the value test expects.
        entry::tier_upgrade_ctor_default.set(-1.0f);
        entry::tier_upgrade_float_default.set(0.0f);
        entry::tier_upgrade_factor.set(100.0f);
        entry::tier_upgrade_round.set(0.5f);
        for (const GuestVar<float>* v : {&entry::upgrade_202_default, &entry::upgrade_205_default, &entry::upgrade_208_default,
                                         &entry::upgrade_209_default})
            v->set(1.0f);
        for (const GuestVar<float>* v : {&entry::upgrade_202_factor, &entry::upgrade_205_factor, &entry::upgrade_208_factor,
                                         &entry::upgrade_209_factor})
            v->set(10.0f);
        for (const GuestVar<float>* v : {&entry::upgrade_202_round, &entry::upgrade_205_round, &entry::upgrade_208_round,
                                         &entry::upgrade_209_round})
            v->set(0.5f);
    }
    // Loads one registry type (the team layer's group) with the given entries.
    void definitions(const std::function<void(flow_registry::RegistryFile&)>& fill, u32 entries) {
        flow_registry::RegistryFile f;
        // The type's header goes in before its entries, so the caller has to give the number of
        // f.entry calls that fill makes. The second argument of entry is likewise the number of
        // properties chained to it: 3 for two floats and an int.
        f.start(1).type(GROUP, entries);
        fill(f);
        flow_registry::load(ctx, f);
    }
    u32 make(i32 kind) { return gcall<entry::team_upgrade_create_by_kind>(ctx, static_cast<u32>(kind)); }
    // Deletes through the object's own table, because make() returns different classes for
    // different kinds. Each upgrade comes from the real heap and is the test's to delete.
    void drop(u32 u) { gcall_virtual(ctx, u, tupg::DELETE); }
    u32 reader(const std::vector<u32>& words) {
        // Each word goes out low byte first, as the guest reads it: 3 becomes 03 00 00 00. The
        // stream ends exactly at the last word given, and its position starts again at 0.
        std::vector<u8> b;
        for (const u32 w : words)
            for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (8 * i)));
        put_bytes(BUF, b.data(), static_cast<u32>(b.size()));
        stream_test::make_memstream(MS, BUF, static_cast<u32>(b.size()), true);
        return MS;
    }
    u32 position() const { return get(MS, memstream::position); }
};

// No definitions are loaded here, so each getter has to fall back to its built-in number. The
// float getter has no such number: its caller passes the fallback, here 0.25.
TEST_F(TeamControl, EverySettingHasItsDefaultWithoutTheDefinition) {
    struct Case {
        GuestEntry getter;
        i32 want;
    };
    const Case cases[] = {
        {entry::team_setting_home_capacity, 150},   {entry::team_setting_default_capacity, 50},
        {entry::team_setting_topup_limit, 30},      {entry::team_setting_topup_limit_b, 30},
        {entry::team_setting_min_garrison, 10},     {entry::team_setting_unit_step, 10},
        {entry::team_setting_unit_price, 10},       {entry::team_setting_home_start_units, 150},
        {entry::team_setting_start_balance, 500},   {entry::team_setting_start_units, 10},
        {entry::team_setting_balance_limit, 999990},
    };
    for (const Case& c : cases) EXPECT_EQ(static_cast<i32>(gcall_addr(ctx, guest_entry_address(c.getter))), c.want);
    EXPECT_EQ(gcall_f<entry::team_setting_float>(ctx, 0x6cc16a83u, 0.25f), 0.25f);
}

TEST_F(TeamControl, DefinitionValuesWinOnlyWithTheirOwnType) {
    definitions([](flow_registry::RegistryFile& f) {
        // The unit step is stored as a float on purpose of the type check: 25 would be a usable
        // step, so getting 10 shows that the type was refused and not the number. The capacity 220
        // differs from its default 150, which shows that the entry itself was found.
        f.entry(SETTINGS, 3).float_prop(UNIT_STEP, 25.0f).int_prop(HOME_CAPACITY, 220).float_prop(0x6cc16a83u, 0.75f);
    }, 1);
    EXPECT_EQ(gcall<entry::team_setting_unit_step>(ctx), 10u) << "a float under the integer's name is not taken";
    EXPECT_EQ(gcall<entry::team_setting_home_capacity>(ctx), 220u);
    EXPECT_EQ(gcall_f<entry::team_setting_float>(ctx, 0x6cc16a83u, 0.0f), 0.75f);
    EXPECT_EQ(gcall_f<entry::team_setting_float>(ctx, 0x9fa1bffdu, 0.5f), 0.5f);
}

TEST_F(TeamControl, AUnitStepThatCannotDivideGivesItsDefault) {
    // Zero and negative steps are replaced by 10, while 7 is kept: a step need only be above 0 and
    // need not fit the default. Each pass loads the definitions again, and the newest load is the
    // one that counts.
    for (const i32 step : {0, -5, 7}) {
        definitions([&](flow_registry::RegistryFile& f) { f.entry(SETTINGS, 1).int_prop(UNIT_STEP, static_cast<u32>(step)); }, 1);
        EXPECT_EQ(team_setting(ctx, TeamSetting::unit_step), step > 0 ? step : 10) << step;
    }
}

TEST_F(TeamControl, RoundingSaturatesAndMovesAwayFromZero) {
    struct Case {
        float product, offset;
        i32 want;
    };
    // The offset takes the product's sign and the sum is cut toward zero: 2.4 + 0.5 = 2.9 gives 2,
    // and -2.6 - 0.5 = -3.1 gives -3. Products beyond the i32 range stop at its ends, and NaN
    // gives the upper end; a plain C++ cast of either would be undefined.
    const Case cases[] = {
        {2.4f, 0.5f, 2},           {2.6f, 0.5f, 3},           {-2.6f, 0.5f, -3},  {0.0f, 0.5f, 0},
        {3.0e9f, 0.5f, 0x7fffffff}, {-3.0e9f, 0.5f, INT32_MIN}, {NAN, 0.5f, 0x7fffffff},
    };
    for (const Case& c : cases) EXPECT_EQ(team_round_scaled(c.product, c.offset), c.want) << c.product;
}

TEST_F(TeamControl, FactoryMakesExactlyTheKindsOfItsClasses) {
    // These kinds lie just outside the ranges 1 to 9, 101 to 104 and 201 to 209, and -1 reaches
    // the factory as 0xFFFFFFFF. The answer is 0 and no object, so there is nothing to drop.
    for (const i32 none : {0, 10, 100, 105, 200, 210, -1}) EXPECT_EQ(make(none), 0u) << none;
    for (const i32 kind : {1, 9, 101, 104, 201, 206, 209}) {
        const u32 u = make(kind);
        // Stops the test here, since the reads and the virtual delete below would otherwise go
        // through a null guest address.
        ASSERT_NE(u, 0u) << kind;
        EXPECT_EQ(team_upgrade_kind_of(ctx, u), kind);
        EXPECT_EQ(get(u, tupg::cost), 0) << "no definition: every property at its default";
        EXPECT_EQ(get(u, tupg::name_text), 0u);
        drop(u);
    }
    struct Tier {
        i32 kind, predecessor;
    };
    // Among tiers 1 to 9 the checked pairs fit runs of three: 5 follows 4, 3 follows 2 and 9
    // follows 8, while 1, 4 and 7 start a run. Kinds 101 to 104 stand alone. 0 is no kind the
    // factory makes, so it can mean that nothing has to be owned first.
    for (const Tier t : {Tier{5, 4}, Tier{3, 2}, Tier{9, 8}, Tier{1, 0}, Tier{4, 0}, Tier{7, 0}, Tier{101, 0}, Tier{102, 0},
                         Tier{103, 0}, Tier{104, 0}}) {
        const u32 u = make(t.kind);
        EXPECT_EQ(get(u, tierupg::predecessor), t.predecessor) << t.kind;
        EXPECT_EQ(get(u, tierupg::kind), t.kind);
        drop(u);
    }
}

TEST_F(TeamControl, ValuesComeFromTheDefinitionAndRoundLikeTheGame) {
    definitions([](flow_registry::RegistryFile& f) {
        // This entry has both an integer and a float value, to show which one wins. The float
        // would give 100 - 90 = 10, so the 3 expected below can only come from the integer.
        f.entry(TIER_1, 4).int_prop(UPGRADE_INT_VALUE_NAME, 3).float_prop(UPGRADE_FLOAT_VALUE_NAME, 0.9f).int_prop(COST, 40).int_prop(STRENGTH, 6);
        // Without an integer value the tier falls back to its float, and a negative float raises
        // the result above 100.
        f.entry(TIER_2, 1).float_prop(UPGRADE_FLOAT_VALUE_NAME, -0.256f);
        f.entry(MOD_202, 1).float_prop(UPGRADE_FLOAT_VALUE_NAME, -0.26f);
    }, 3);
    // Kind 3 has no entry among the three loaded, so it is valued from the defaults alone.
    const u32 a = make(1), b = make(2), c = make(3), m = make(202);
    EXPECT_EQ(get(a, tupg::cost), 40);
    EXPECT_EQ(get(a, tupg::strength), 6);
    EXPECT_EQ(gcall_virtual(ctx, a, tupg::VALUE), 3u) << "an integer above 0 is the value";
    // 100 - (-25.6 - 0.5 cut toward zero) = 100 + 26.
    EXPECT_EQ(static_cast<i32>(gcall<entry::tier_upgrade_value>(ctx, b)), 126);
    EXPECT_EQ(static_cast<i32>(gcall_virtual(ctx, c, tupg::VALUE)), 100) << "0 x factor rounds to 0";
    // A modifier returns its rounded product directly and is not taken from 100 as a tier's is:
    // -0.26 x 10 = -2.6 becomes -3. The result comes back as an unsigned word, hence the cast
    // before comparing with a negative number.
    EXPECT_EQ(static_cast<i32>(gcall_virtual(ctx, m, tupg::VALUE)), -3) << "-2.6 - 0.5 cut toward zero";
    for (const u32 u : {a, b, c, m}) drop(u);
}

TEST_F(TeamControl, RecordsAreReadByVersion) {
    struct Case {
        i32 kind;
        std::vector<u32> record;
        // Bytes read: 8 for the version and module words, then 4 for each further word of that
        // version, so kind 201 at version 0 takes 8 + 3 x 4 = 20. Every record here is longer than
        // that, so the position shows where the reader stopped and not where the stream ended.
        u32 consumed;
    };
    // Version numbers belong to a class and are not shared: version 0 means three extra words for
    // kind 201, none for 206 and a kind word for a tier. Changing one class's reader must not
    // change the layout assumed for another.
    const Case cases[] = {
        {203, {3, MODULE, 0x11, 0x22}, 8},       // current: the header only
        {203, {2, MODULE, 0x11, 0x22}, 12},      // version 2 carried one word
        {201, {0, MODULE, 1, 2, 3, 4}, 20},      // version 0 carried three
        {201, {1, MODULE, 1, 2, 3, 4}, 12},
        {206, {0, MODULE, 1}, 8},
        {202, {9, MODULE, 1, 2}, 8},             // newer: the header, nothing skipped
        {1, {0, MODULE, 5, 9}, 12},              // the tier record: its kind follows
        {1, {1, MODULE, 5, 9}, 8},
    };
    for (const Case& c : cases) {
        const u32 u = make(c.kind);
        gcall_virtual(ctx, u, tupg::READ, reader(c.record));
        EXPECT_EQ(position(), c.consumed) << c.kind << " v" << c.record[0];
        // Both tier records carry 5 as their third word. Version 0 takes it as the new kind;
        // version 1 leaves it unread, and the upgrade keeps the kind it was made with.
        if (c.kind == 1) {
            EXPECT_EQ(get(u, tierupg::kind), c.record[0] == 0 ? 5 : 1) << "a tier's kind changes only at version 0";
        }
        drop(u);
    }
}

TEST_F(TeamControl, WrittenRecordsCarryTheCurrentVersionAndReadBackWhole) {
    struct Case {
        i32 kind;
        std::vector<u32> want;
    };
    // The version written has to be one whose reader takes the same words. A tier writes version 0
    // because that is the version whose kind word is read back; under version 1 the reader would
    // stop after 8 bytes and leave the 8 behind.
    const Case cases[] = {{203, {3, MODULE}}, {201, {2, MODULE}}, {207, {0, MODULE}}, {8, {0, MODULE, 8}}};
    for (const Case& c : cases) {
        const u32 u = make(c.kind);
        // Clears what the previous case left in the shared buffer, so a word that was never
        // written shows up as 0 and not as an old, matching one.
        guest_fill(BUF, 0, 64);
        stream_test::make_memstream(MS, BUF, 64);
        gcall_virtual(ctx, u, tupg::WRITE, u32{MS});
        ASSERT_EQ(position(), 4u * c.want.size()) << c.kind;
        std::vector<u32> got;
        for (u32 i = 0; i < c.want.size(); ++i) got.push_back(rd32(BUF + 4 * i));
        EXPECT_EQ(got, c.want) << c.kind;
        const u32 back = make(c.kind);
        // The words were copied into got first, because reader() writes over the same buffer and
        // stream that the upgrade was just saved to.
        gcall_virtual(ctx, back, tupg::READ, reader(got));
        EXPECT_EQ(position(), 4u * c.want.size()) << c.kind;
        drop(u);
        drop(back);
    }
}

TEST_F(TeamControl, KindPredicateReadsOnlyItsTenCodes) {
    // Codes 1, 2, 3 and 7 are set, so both answers occur inside the table's range.
    const u8 flags[10] = {0, 1, 1, 1, 0, 0, 0, 1, 0, 0};
    image_bytes_put(FLAGS, flags, 10);
    // The flag table's address is the image's, which no rule can find: stood in for by flags of the
    // test's own.
    entry::upgrade_kind_flag_table.set(FLAGS);
    for (i32 code = -1; code <= 11; ++code) {
        // The range is tested before the index, so flags is never read outside its ten bytes.
        // Codes -1, 10 and 11 expect 0 whatever lies beside the guest table, and -1 is passed as
        // 0xFFFFFFFF.
        const bool want = code >= 0 && code <= 9 && flags[code] != 0;
        EXPECT_EQ(gcall<entry::upgrade_kind_flag>(ctx, static_cast<u32>(code)), want ? 1u : 0u) << code;
    }
}
// ---- The controllers ----------------------------------------------------------------------------
class TeamControllers : public TeamControl {
protected:
    void SetUp() override {
        TeamControl::SetUp();
        // The UI entry array as the platform layer makes it: one entry, reading input record 0.
        gcall<entry::ui_entries_create>(ctx);
        ctl = gcall<entry::cxx_operator_new>(ctx, pctrl::size);
        // 0x1234 only marks the hub word so that a test can find it again; it is not a hub. Tests
        // on this fixture may poll and step the cursor, but the update needs the real hub that
        // ControllerUpdate builds.
        gcall<entry::player_controller_ctor>(ctx, ctl, 0x1234u);
    }
    // One frame of the pad: the codes held now and in the frame before.
    void frame(const std::vector<u32>& now, const std::vector<u32>& before) {
        // Both frames are cleared whole first, so only the listed codes are down. A code in now
        // but not in before is a fresh press; one in both, such as 453 in the polling test, is
        // merely held.
        guest_fill(entry::key_states, 0, INPUT_CODE_COUNT);
        guest_fill(entry::key_states_prev, 0, INPUT_CODE_COUNT);
        for (const u32 k : now) wr8(key_state_addr(k), KEY_DOWN);
        for (const u32 k : before) wr8(key_state_prev_addr(k), KEY_DOWN);
    }
    // Returns the indices of the raised flag bytes in rising order, so expected lists must be
    // written in rising order as well. latches() does the same over the hub's input block.
    std::vector<u32> flags() {
        std::vector<u32> v;
        for (u32 i = 0; i < tctrl::FLAG_COUNT; ++i)
            if (rd8(ctl + tctrl::FLAGS + i) != 0) v.push_back(i);
        return v;
    }
    std::vector<u32> latches() {
        std::vector<u32> v;
        for (u32 i = 0; i < hub_in::LATCHES; ++i)
            if (rd8(entry::hub_input + i) != 0) v.push_back(i);
        return v;
    }
    void poll(bool full) { gcall<entry::team_controller_poll>(ctx, ctl, full ? 1u : 0u); }
    static i32 input_index() { return get(entry::ui_entries.get(), ui_entry::input_index); }
    u32 ctl = 0;
};

TEST_F(TeamControllers, ConstructionWatchesTheTwelveActions) {
    // The order matters, because a code's place gives its flag: 463 at 0 raises flag 0, 451 at 4
    // raises flag 4 and 460 at 9 raises flag 9. The end differs: 458 at 10 is never polled, and
    // 457 at 11 raises flag 10.
    const u32 want[] = {463, 464, 465, 466, 451, 452, 453, 454, 459, 460, 458, 457};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rd32(ctl + tctrl::ACTIONS + 4 * i), want[i]) << i;
    EXPECT_EQ(get(ctl, tctrl::hub), 0x1234u);
    EXPECT_EQ(get(ctl, pctrl::extra), 0);
    EXPECT_EQ(gcall_virtual(ctx, ctl, tctrl::PLANNER_QUERY), 0u);
}

TEST_F(TeamControllers, FreshPressesBecomeFlagsAndLatches) {
    struct Case {
        std::vector<u32> now, before;
        bool full;
        std::vector<u32> flags, latches;
    };
    const Case cases[] = {
        {{451}, {}, false, {}, {}},                          // cross in a short poll: nothing
        {{451, 452}, {}, true, {4, 5}, {}},                  // in a full one: both
        {{458}, {}, true, {}, {}},                           // select is never polled
        {{453}, {453}, true, {}, {}},                        // held since the frame before
        {{463, 465}, {}, true, {0, 2}, {}},                  // up and left together
        {{459, 460, 457}, {}, true, {8, 9, 10}, {16, 17, 19}},  // shoulders and start
    };
    for (const Case& c : cases) {
        // The input block is shared by all cases, so it is cleared before each poll; a latch from
        // an earlier case would otherwise count for this one.
        guest_fill(entry::hub_input, 0, hub_in::size);
        frame(c.now, c.before);
        poll(c.full);
        // The label uses the first key held, so each case needs at least one code in now.
        EXPECT_EQ(flags(), c.flags) << c.now.front();
        EXPECT_EQ(latches(), c.latches) << c.now.front();
    }
    EXPECT_EQ(input_index(), 0) << "the selection word matched the controller's";
}

TEST_F(TeamControllers, ASuppressedCodeIsNotAPress) {
    gcall<entry::input_suppress_code>(ctx, 451u);
    frame({451, 452}, {});
    poll(true);
    EXPECT_EQ(flags(), (std::vector<u32>{5})) << "cross is held back by the input module; circle is not";
}

TEST_F(TeamControllers, ConsoleOpenSetsNothingButTheSelectionResetStillRuns) {
    frame({463, 451, 457}, {});
    poll(true);
    // There must be flags to lose, or the empty list after the second poll would prove nothing.
    ASSERT_FALSE(flags().empty());
    guest_fill(entry::hub_input, 0, hub_in::size);
    entry::console_open_flag.set(1);
    // The entry reads another input record than the one the controller's word names.
    set(entry::ui_entries.get(), ui_entry::input_index, 3);
    // The key states are unchanged since the first poll, so the same codes still count as fresh
    // presses. Only the open console keeps them out.
    poll(true);
    EXPECT_TRUE(flags().empty()) << "the flags of the last poll are gone too";
    EXPECT_TRUE(latches().empty());
    EXPECT_EQ(input_index(), -1) << "the entry reads no input record";
    entry::console_open_flag.set(0);
}

TEST_F(TeamControllers, CursorStaysWithoutADirectionOrALocation) {
    frame({}, {});
    poll(true);
    EXPECT_EQ(gcall<entry::cursor_step>(ctx, ctl, 5000u), 5000u) << "no direction pressed";
    // cursor_step takes its direction from the flags of the last poll, so the frame must be polled
    // before the call. With a direction set but no matching location, the id passed in comes back.
    frame({464}, {});
    poll(true);
    EXPECT_EQ(gcall<entry::cursor_step>(ctx, ctl, 999u), 999u);
    EXPECT_EQ(gcall<entry::cursor_step>(ctx, ctl, 5000u), 5000u) << "no location has that id";
}

TEST_F(TeamControllers, DirectionBytes) {
    const u32 b = 0x09330000u;
    // The arguments are up, down, left and right, one bit each from the lowest: up 1 plus left 4
    // makes 5. Below, 0x100 has a low byte of 0 and sets nothing, so right alone leaves 8.
    gcall<entry::direction_flags_make>(ctx, b, 1u, 0u, 1u, 0u);
    EXPECT_EQ(rd8(b), 5u) << "up and left";
    gcall<entry::direction_flags_make>(ctx, b, 0u, 0x100u, 0u, 1u);
    EXPECT_EQ(rd8(b), 8u) << "only the low byte of an argument counts";
    // Only the four direction bits are kept: 0xF6 becomes 6.
    gcall<entry::direction_flags_assign>(ctx, b, 0xF6u);
    EXPECT_EQ(rd8(b), 6u);
    gcall<entry::direction_flags_clear>(ctx, b);
    EXPECT_EQ(rd8(b), 0u);
}

// ---- The controllers' update over a hub ---------------------------------------------------------
// The player's controller serves a real hub; a test makes a phase current as the hub's phase
// switch does (its code and component words) and sets the component's step as its update would.
class ControllerUpdate : public TeamControllers {
protected:
    void SetUp() override {
        TeamControllers::SetUp();
        entry::move_selection_wait_duration.set(2.0f);
        entry::auto_battle_round_interval.set(1.0f);  // and the automatic battle's interval
        hub = gcall<entry::cxx_operator_new>(ctx, hub::size);
        image_data_stand_in(entry::hub_view_record_names);  // the image's names of the views, here none
        hub_count_rate_test::hub_count_rate_stand_in();  // and the rate its overviews count at
        turn_hub_construct(ctx, hub);
        // Builds the controller a second time in the same memory, because the base fixture gave it
        // the marker 0x1234 and the update reads phase, component and locations through this word.
        gcall<entry::player_controller_ctor>(ctx, ctl, hub);
        // The phase components live inside the hub at fixed offsets and are constructed in place;
        // at_phase then makes one current by storing its address.
        gcall<entry::site_action_phase_ctor>(ctx, hub + hub::site_action);
        gcall<entry::move_selection_phase_ctor>(ctx, hub + hub::move_selection);
        gcall<entry::redistribution_phase_ctor>(ctx, hub + hub::redistribution);
        set(hub, hub::source_location, SOURCE);
    }
    // Makes phase `code` current with the component at `component` (0: none) at step `step`.
    void at_phase(i32 code, u32 component, i32 step = 0) {
        set(hub, hub::phase_code, code);
        set(hub, hub::current, component == 0 ? 0u : hub + component);
        // Only components with steps get the step word. For component 0 the write would land in
        // the hub's own fields, and the refresh component has no step to set.
        if (component != 0 && component != hub::refresh) set(hub + component, phase_steps::sub_state, step);
    }
    // One update with `keys` pressed afresh; the latches it raised.
    std::vector<u32> update(const std::vector<u32>& keys, bool full = true) {
        guest_fill(entry::hub_input, 0, hub_in::size);
        set(entry::hub_input, hub_in::source_location, UNTOUCHED);
        set(entry::hub_input, hub_in::selected_location, UNTOUCHED);
        // The frame before is empty, so every key counts as freshly pressed on each call, even
        // when the last update had it down too. The update polls by itself, so no test calls
        // poll() first.
        frame(keys, {});
        gcall_virtual(ctx, ctl, tctrl::UPDATE, full ? 1u : 0u);
        return latches();
    }
    u32 source_word() { return get(entry::hub_input, hub_in::source_location); }
    u32 selected_word() { return get(entry::hub_input, hub_in::selected_location); }
    // UNTOUCHED must differ from both locations and from hub::NO_ID, since a handler may write any
    // of those; only then does finding it again show that the word was not written.
    static constexpr u32 SOURCE = 5000, TARGET = 5001, UNTOUCHED = 0xABCD;
    static constexpr u32 UP = 463, LEFT = 465, RIGHT = 466, CROSS = 451, CIRCLE = 452, SQUARE = 453, TRIANGLE = 454;
    u32 hub = 0;
};

TEST_F(ControllerUpdate, EachPhaseCodeReachesItsHandler) {
    struct Case {
        i32 code;
        std::vector<u32> keys;
        bool full;
        std::vector<u32> latches;
    };
    // All cases use the refresh component, so the phase code alone picks the handler. Codes 3, 4
    // and 9 are left to the tests below because their handlers also depend on a component and its
    // step.
    const Case cases[] = {
        {2, {CROSS}, true, {0}},              // income: cross ends
        {2, {CROSS}, false, {}},              // a short poll never sees the cross
        {0, {CROSS}, true, {}},               // the refresh takes no keys
        {1, {CROSS}, true, {}},
        {12, {CROSS}, true, {}},              // no phase
        {-1, {CROSS}, true, {}},
        {5, {CROSS}, true, {13}},             // move order: played battle
        {5, {SQUARE}, true, {12}},            // automatic battle
        {5, {CROSS, CIRCLE}, true, {2}},      // the player's cancel comes first
        {6, {CROSS}, true, {}},               // the battles take no keys
        {7, {CROSS}, true, {}},
        {8, {CROSS}, true, {0}},              // move result
        {10, {CROSS}, true, {0}},             // turn start
        {11, {CROSS}, true, {3}},             // game end: skip
        {11, {CROSS, 457}, true, {3, 19}},    // start still raises its latch
    };
    for (const Case& c : cases) {
        at_phase(c.code, hub::refresh);
        EXPECT_EQ(update(c.keys, c.full), c.latches) << "phase " << c.code;
    }
}

TEST_F(ControllerUpdate, StepHandlersActOnlyForTheirPhase) {
    at_phase(4, hub::refresh);  // a component that answers another code
    EXPECT_TRUE(update({CROSS}).empty());
    // Code 9 with the component of code 3: the handler must not read that component's step as its
    // own, so a code and a component that disagree do nothing.
    at_phase(9, hub::site_action);
    EXPECT_TRUE(update({CROSS}).empty());
    at_phase(3, 0);  // no component
    EXPECT_TRUE(update({CROSS}).empty());
    EXPECT_EQ(source_word(), UNTOUCHED);
    at_phase(3, hub::refresh);  // a component without steps
    EXPECT_TRUE(update({CROSS}).empty());
    EXPECT_EQ(source_word(), UNTOUCHED);
}

TEST_F(ControllerUpdate, SiteActionsFollowThePhaseStep) {
    struct Case {
        i32 step;
        std::vector<u32> keys;
        std::vector<u32> latches;
        bool source_moves;
    };
    // At step 0 the keys do not exclude each other: cross, square and triangle each raise their
    // latch. Steps 0 and 2 write the source word on every update, even with no key down; without a
    // direction it simply repeats the source.
    const Case cases[] = {
        {0, {CROSS, SQUARE, TRIANGLE}, {0, 6, 8}, true},
        {0, {}, {}, true},
        {1, {LEFT, RIGHT, CROSS, CIRCLE}, {4, 5, 10, 11}, false},
        {2, {CROSS}, {10}, true},
        {2, {CIRCLE, SQUARE}, {11}, true},
        {3, {CROSS, CIRCLE}, {}, false},  // the overview's keys are not the controller's
        {4, {CROSS}, {}, false},
    };
    for (const Case& c : cases) {
        at_phase(3, hub::site_action, c.step);
        EXPECT_EQ(update(c.keys), c.latches) << "step " << c.step;
        EXPECT_EQ(source_word(), c.source_moves ? SOURCE : UNTOUCHED) << "step " << c.step;
    }
    set(hub, hub::source_location, hub::NO_ID);
    at_phase(3, hub::site_action, 0);
    update({});
    EXPECT_EQ(source_word(), UNTOUCHED) << "no source: the cursor has nowhere to start";
}

TEST_F(ControllerUpdate, MoveSelectionStepsAndTheFreeTargetCursor) {
    struct Case {
        i32 step;
        std::vector<u32> keys;
        std::vector<u32> latches;
    };
    // At steps 0 and 1 only one key counts, cross first: at step 0 cross gives latch 1, else
    // triangle 0, else square 8. At step 2 the directions add to that choice, right raising 4 and
    // left 5.
    const Case cases[] = {
        {0, {CROSS, TRIANGLE, SQUARE}, {1}},  // act wins
        {0, {TRIANGLE, SQUARE}, {0}},
        {0, {SQUARE}, {8}},
        {1, {CROSS, CIRCLE}, {1}},
        {1, {CIRCLE}, {2}},
        {2, {LEFT, RIGHT, CROSS}, {1, 5}},
        {2, {RIGHT, CIRCLE}, {2, 4}},
        {3, {CROSS}, {1}},                    // act cuts the wait short
        {3, {CIRCLE}, {}},
        {6, {CROSS}, {}},
    };
    for (const Case& c : cases) {
        at_phase(4, hub::move_selection, c.step);
        EXPECT_EQ(update(c.keys), c.latches) << "step " << c.step;
    }
    // Without the roaming byte the cursor stays on the source and selects nothing; with it the
    // cursor starts at the target, or at the source while there is no target.
    at_phase(4, hub::move_selection, 1);
    update({});
    EXPECT_EQ(selected_word(), UNTOUCHED);
    set(hub, hub::free_target, u8{1});
    set(hub, hub::target_location, TARGET);
    // No direction is pressed, so the cursor step returns its starting id and the word shows
    // directly where the cursor began.
    update({});
    EXPECT_EQ(selected_word(), TARGET);
    set(hub, hub::target_location, hub::NO_ID);
    update({});
    EXPECT_EQ(selected_word(), SOURCE);
    EXPECT_EQ(source_word(), UNTOUCHED) << "choosing a target leaves the source word";
}

TEST_F(ControllerUpdate, RedistributionStepsDropTheSelectionOnCancel) {
    struct Case {
        i32 step;
        std::vector<u32> keys;
        std::vector<u32> latches;
        u32 selected;
    };
    // In these cases the selection becomes NO_ID exactly when latch 2 is raised. With cross and
    // circle together at step 1, cross wins and the selection stays; at steps 3 and 4 cross itself
    // raises latch 2, so it drops the selection there.
    const Case cases[] = {
        {0, {CROSS}, {1}, UNTOUCHED},
        {0, {TRIANGLE}, {0}, UNTOUCHED},
        {1, {CROSS, CIRCLE}, {1}, UNTOUCHED},
        {1, {CIRCLE}, {2}, hub::NO_ID},
        {2, {RIGHT, CIRCLE}, {2, 4}, hub::NO_ID},
        {2, {LEFT, CROSS}, {1, 5}, UNTOUCHED},
        {3, {CROSS}, {2}, hub::NO_ID},        // the two waits end on cross
        {4, {CROSS}, {2}, hub::NO_ID},
        {4, {CIRCLE}, {}, UNTOUCHED},
        {5, {CROSS}, {}, UNTOUCHED},
    };
    for (const Case& c : cases) {
        at_phase(9, hub::redistribution, c.step);
        EXPECT_EQ(update(c.keys), c.latches) << "step " << c.step;
        EXPECT_EQ(selected_word(), c.selected) << "step " << c.step;
    }
}

TEST_F(ControllerUpdate, ConsoleOpenLeavesLatchesAndWords) {
    entry::console_open_flag.set(1);
    at_phase(4, hub::move_selection, 1);
    set(hub, hub::free_target, u8{1});
    set(hub, hub::target_location, TARGET);
    EXPECT_TRUE(update({UP, CROSS, 457}).empty());
    EXPECT_EQ(selected_word(), TARGET) << "the cursor did not move: the word names the target it had";
    // Cross would raise latch 0 in this phase, so the empty result shows that the open console
    // also holds back handlers that have no steps.
    at_phase(2, hub::refresh);
    EXPECT_TRUE(update({CROSS}).empty());
    entry::console_open_flag.set(0);
}
}  // namespace
}  // namespace teams_control_unit_test
