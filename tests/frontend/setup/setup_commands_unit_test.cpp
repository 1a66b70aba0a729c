// The match setup and map rotation commands, run as the menus run them: command lines through the
// console's executor, registered by the front end's own registration. The match setup's step
// routines are not built yet: their stand-ins answer as the tests say and note what they were
// asked.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "tests/frontend/setup/fe_setup_fixture.h"

namespace frontend_setup_commands_unit_test {
namespace {
using fe_setup_test::g_seen;
using fe_setup_test::Lines;

constexpr u32 ITEM_NAMES = admin_test::TEXTS + 0x8000;
std::set<u32> g_offered;
u32 g_limit = 0;
u32 g_complete = 0;

class FeSetupCommands : public FeSetupFixture {
protected:
    void SetUp() override {
        FeSetupFixture::SetUp();
        g_offered.clear();
        g_complete = 0;
        stand_in_placeholder("match_setup_step_limit", [](CpuContext& c, u32) { c.v0() = g_limit; });
        stand_in_placeholder("match_setup_item_available", [](CpuContext& c, u32) {
            g_seen.push_back("offered? " + std::to_string(c.a1()));
            c.v0() = g_offered.count(c.a1()) != 0 ? 1u : 0u;
        });
        stand_in_placeholder("match_setup_step_commit", [](CpuContext& c, u32) {
            g_seen.push_back("commit " + std::to_string(c.a0()));
            c.v0() = g_complete;
        });
        // The item's name: "item" and its value, in the test's own text area.
        stand_in_placeholder("match_setup_item_name", [](CpuContext& c, u32) {
            c.v0() = ITEM_NAMES + 0x20 * c.a0();
            admin_test::put_wide(c.v0(), "item" + std::to_string(c.a0()));
        });
        stand_in_placeholder("match_setup_widget_refresh", [](CpuContext&, u32) { g_seen.push_back("refresh"); });
        stand_in_placeholder("rotation_full_flag_set",
                             [](CpuContext& c, u32) { g_seen.push_back("full flag " + std::to_string(c.a0())); });
        entry::session_game_type.set(0);
        entry::global_mode_word.set(0);
        gcall<entry::rotation_clear>(ctx);
        g_seen.clear();
    }
    // The maps the setup offers, in the order of the game flow's list of available maps.
    void available(std::initializer_list<std::pair<const char*, const char*>> maps) {
        for (const auto& [code, title] : maps) setup_map(code, title);
        gcall<entry::cfg_available_list_build>(ctx);
    }
    u32 list_map(u32 position) {
        u32 node = rd32(entry::cfg_available_list);
        for (u32 i = 0; i < position; ++i) node = rd32(node + 8);
        return rd32(node);
    }
    void expect_no_selection() {
        EXPECT_EQ(entry::match_setup_step.get(), 0);
        EXPECT_EQ(entry::match_setup_map.get(), 0u);
        EXPECT_EQ(entry::match_setup_mode.get(), 6);
        EXPECT_EQ(entry::match_setup_era.get(), 2);
        EXPECT_EQ(entry::match_setup_zone.get(), 0u);
    }
};

// Choice n of a step is the n-th value the map offers, the values asked in order; past the last
// offered one the value beyond the candidates is committed.
TEST_F(FeSetupCommands, PickingCommitsTheNthOfferedValue) {
    struct Case {
        i32 step;
        u32 limit;
        std::set<u32> offered;
        u32 choice;
        Lines seen;
    };
    const Case cases[] = {
        {1, 5, {1, 3}, 1, {"offered? 0", "offered? 1", "offered? 2", "offered? 3", "commit 3", "refresh"}},
        {2, 2, {0, 1}, 1, {"offered? 0", "offered? 1", "commit 1", "refresh"}},
        {3, 9, {1, 2, 4, 8}, 1, {"offered? 1", "offered? 2", "commit 2", "refresh"}},
        {3, 9, {2, 8}, 1, {"offered? 1", "offered? 2", "offered? 4", "offered? 8", "commit 8", "refresh"}},
        {3, 9, {}, 0, {"offered? 1", "offered? 2", "offered? 4", "offered? 8", "commit 16", "refresh"}},
        {1, 5, {4}, 1, {"offered? 0", "offered? 1", "offered? 2", "offered? 3", "offered? 4", "commit 5", "refresh"}},
    };
    const u32 map = setup_map("fesk", "Fesk");
    for (const Case& c : cases) {
        g_seen.clear();
        entry::match_setup_step.set(c.step);
        entry::match_setup_map.set(map);
        g_limit = c.limit;
        g_offered = c.offered;
        EXPECT_EQ(line("FE.Pick " + std::to_string(c.choice)), 1u);
        EXPECT_EQ(g_seen, c.seen) << "step " << c.step << " choice " << c.choice;
    }
    // Without a chosen map a later step commits nothing; a flag alone does nothing at all.
    g_seen.clear();
    entry::match_setup_map.set(0);
    EXPECT_EQ(line("FE.Pick 0"), 1u);
    EXPECT_EQ(g_seen, Lines{"refresh"});
    g_seen.clear();
    EXPECT_EQ(line("FE.Pick"), 1u);
    EXPECT_TRUE(g_seen.empty());
}

// The map choices count from the end of the list of available maps.
TEST_F(FeSetupCommands, MapChoicesCountFromTheEndOfTheList) {
    available({{"fesk", "Fesk"}, {"wubo", "Wubo"}, {"dask", "Dask"}});
    ASSERT_EQ(rd32(entry::cfg_available_list + 16), 3u);
    EXPECT_EQ(line("FE.Choice 0"), 1u);
    EXPECT_EQ(line("FE.Choice 3"), 0u);
    const u32 last_title = get(list_map(2), cfg::title_ref);
    EXPECT_EQ(printed(), Lines{admin_test::units_at(gcall<entry::named_table_lookup>(ctx, admin_test::TEXT_GROUP, last_title))});
    EXPECT_EQ(line("FE.Pick 3"), 1u);
    EXPECT_EQ(entry::match_setup_step.get(), 0);
    EXPECT_EQ(line("FE.Pick 0"), 1u);
    EXPECT_EQ(entry::match_setup_map.get(), list_map(2));
    EXPECT_EQ(entry::match_setup_step.get(), 1);
}

// A later step names the n-th value the map offers; a choice past them prints nothing and ends
// the screen's list, and without a chosen map nothing is printed.
TEST_F(FeSetupCommands, ChoiceNamesOfALaterStep) {
    entry::match_setup_map.set(setup_map("fesk", "Fesk"));
    entry::match_setup_step.set(3);
    g_limit = 9;
    g_offered = {2, 8};
    EXPECT_EQ(line("FE.Choice 1"), 1u);
    EXPECT_EQ(line("FE.Choice 2"), 0u);
    EXPECT_EQ(printed(), Lines{"item8"});
    entry::match_setup_map.set(0);
    EXPECT_EQ(line("FE.Choice 0"), 1u);
    EXPECT_TRUE(printed().empty());
}

// A finished selection goes to the rotation with the zone check and the setup starts over; with
// sixteen entries the setup's start raises the full flag and the rotation refuses the entry, but
// the selection starts over all the same.
TEST_F(FeSetupCommands, AFinishedSelectionGoesToTheRotationUnlessItIsFull) {
    const u32 map = setup_map("fesk", "Fesk");
    const auto finish = [&] {
        entry::match_setup_map.set(map);
        entry::match_setup_mode.set(1);
        entry::match_setup_era.set(0);
        entry::match_setup_zone.set(2);
        entry::match_setup_step.set(3);
        g_limit = 9;
        g_offered = {2};
        g_complete = 1;
        return line("FE.Pick 0");
    };
    EXPECT_EQ(finish(), 1u);
    ASSERT_EQ(entry::rotation_count.get(), 1u);
    EXPECT_EQ(rotation(0), (Entry{map, 1, 0, 2}));
    expect_no_selection();
    for (u32 i = 1; i < 16; ++i) ASSERT_EQ(gcall<entry::rotation_add>(ctx, map, 1u, 0u, 2u, 1u), 1u) << i;
    g_seen.clear();
    EXPECT_EQ(line("FE.Begin"), 1u);
    EXPECT_EQ(g_seen, Lines{"full flag 1"});
    EXPECT_EQ(finish(), 1u);
    EXPECT_EQ(entry::rotation_count.get(), 16u);
    expect_no_selection();
}

// The setup's start keeps the rotation the first time and empties it on later starts, unless a
// screen cleared the restart byte.
TEST_F(FeSetupCommands, BeginningAgainStartsOverUnlessTheScreenKeepsTheRotation) {
    const u32 map = setup_map("fesk", "Fesk");
    ASSERT_EQ(gcall<entry::rotation_add>(ctx, map, 1u, 0u, 2u, 1u), 1u);
    EXPECT_EQ(line("FE.Begin"), 1u);
    EXPECT_EQ(entry::rotation_count.get(), 1u);
    EXPECT_EQ(line("FE.Restart false"), 1u);
    EXPECT_EQ(line("FE.Begin"), 1u);
    EXPECT_EQ(entry::rotation_count.get(), 1u);
    entry::match_setup_step.set(2);
    EXPECT_EQ(line("FE.Begin"), 1u);
    EXPECT_EQ(entry::rotation_count.get(), 0u);
    expect_no_selection();
}

TEST_F(FeSetupCommands, BackStopsAtTheFirstStep) {
    struct Case {
        i32 step;
        u32 result;
        i32 after;
    };
    const Case cases[] = {{0, 0, 0}, {-1, 0, -1}, {1, 1, 0}, {3, 1, 2}};
    for (const Case& c : cases) {
        entry::match_setup_step.set(c.step);
        EXPECT_EQ(line("FE.Back 0"), c.result) << c.step;
        EXPECT_EQ(entry::match_setup_step.get(), c.after) << c.step;
    }
    entry::match_setup_step.set(3);
    EXPECT_EQ(line("FE.Back"), 1u);
    EXPECT_EQ(entry::match_setup_step.get(), 3);
}

// ---- The rotation ----------------------------------------------------------------------------------

using FeRotationCommands = FeSetupCommands;

// Random entries take a map of the list and only a mode, era and zone that map offers; the zone
// is never 0 or 1. A full rotation refuses the entry and the command still ends.
TEST_F(FeRotationCommands, RandomEntriesTakeOnlyWhatTheirMapOffers) {
    available({{"fesk", "Fesk"}, {"wubo", "Wubo"}});
    // Only game types 1 and 3 are offered, in both eras with mode bit 2.
    for (u32 m = 0; m < 2; ++m)
        for (u32 word = 0; word < 2; ++word) wr32(list_map(m) + cfg::slots + 8 * word, (1u << 1) | (1u << 3));
    game_rng_seed_all();
    for (u32 i = 0; i < 17; ++i) EXPECT_EQ(line("FE.Random"), 1u) << i;
    ASSERT_EQ(entry::rotation_count.get(), 16u);
    std::set<u32> maps;
    for (u32 i = 0; i < 16; ++i) {
        const Entry e = rotation(i);
        maps.insert(e.map);
        EXPECT_TRUE(e.mode == 1 || e.mode == 3) << i;
        EXPECT_LE(e.era, 1u) << i;
        EXPECT_EQ(e.zone, 2u) << i;
    }
    EXPECT_EQ(maps, (std::set<u32>{list_map(0), list_map(1)}));
    expect_no_selection();
}

// With no map that offers anything (or no map at all) the draw gives up and adds nothing.
TEST_F(FeRotationCommands, RandomDrawWithNothingToOfferEnds) {
    EXPECT_EQ(line("FE.Random"), 1u);
    EXPECT_EQ(entry::rotation_count.get(), 0u);
    available({{"fesk", "Fesk"}});
    for (u32 word = 0; word < 2; ++word) wr32(list_map(0) + cfg::slots + 8 * word, 0u);
    game_rng_seed_all();
    EXPECT_EQ(line("FE.Random"), 1u);
    EXPECT_EQ(entry::rotation_count.get(), 0u);
    expect_no_selection();
}

TEST_F(FeRotationCommands, RemovingPastTheCountChangesNothing) {
    const u32 map = setup_map("fesk", "Fesk");
    ASSERT_EQ(gcall<entry::rotation_add>(ctx, map, 1u, 0u, 2u, 1u), 1u);
    ASSERT_EQ(gcall<entry::rotation_add>(ctx, map, 1u, 1u, 2u, 1u), 1u);
    EXPECT_EQ(line("FE.Remove 5"), 1u);
    EXPECT_EQ(line("FE.Remove 2"), 1u);
    EXPECT_EQ(entry::rotation_count.get(), 2u);
    EXPECT_EQ(line("FE.Remove 0"), 1u);
    ASSERT_EQ(entry::rotation_count.get(), 1u);
    EXPECT_EQ(rotation(0), (Entry{map, 1, 1, 2}));
    EXPECT_EQ(line("FE.Remove"), 1u);
    EXPECT_EQ(printed(), Lines{"remove usage"});
}

// An entry prints its map, mode and era, and its zone where the mode takes one.
TEST_F(FeRotationCommands, AnEntryShowsItsZoneOnlyWhereTheModeTakesOne) {
    const u32 map = setup_map("fesk", "Fesk");
    ASSERT_EQ(gcall<entry::rotation_add>(ctx, map, 1u, 0u, 2u, 0u), 1u);
    ASSERT_EQ(gcall<entry::rotation_add>(ctx, map, 0u, 1u, 0u, 0u), 1u);  // this machine decides game type 0
    EXPECT_EQ(line("FE.Entry 0"), 1u);
    EXPECT_EQ(line("FE.Entry 1"), 1u);
    EXPECT_EQ(line("FE.Entry 2"), 0u);
    EXPECT_EQ(printed(), (Lines{"Fesk|CQST|era0|zone2", "Fesk|Assault|era1"}));
    EXPECT_EQ(line("FE.Entry"), 1u);
    EXPECT_EQ(printed(), Lines{"entry usage"});
}
}  // namespace
}  // namespace frontend_setup_commands_unit_test
