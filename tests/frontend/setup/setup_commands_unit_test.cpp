// The match setup and map rotation commands, run as the menus run them: command lines through the
// console's executor, registered by the front end's own registration, over the real match setup
// steps, slot tests and rotation. What a map offers is its record's slot masks. The current
// screen's setup list is a real UI page holding a list record, whose selection the real list
// selection sets.
#include <gtest/gtest.h>
#include <array>
#include <set>
#include <string>
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/ui/controls/list/ui_list.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/frontend/setup/fe_setup_fixture.h"
#include "tests/ui/objects/ui_probe.h"

namespace frontend_setup_commands_unit_test {
namespace {
using fe_setup_test::g_seen;
using fe_setup_test::Lines;
using Masks = std::array<u32, 4>;  // the slot masks: era 0 with mode bits 2 and 4, then era 1
constexpr u32 SETUP_LIST = 0x09240000u, SETUP_LIST_TYPE = 2010;
constexpr u32 UNSELECTED = 7;  // a row the setup never selects: shows whether the list was reset
constexpr u32 ZONED = 2;  // a game type whose zone is chosen; this machine decides type 0 alone

class FeSetupCommands : public FeSetupFixture {
protected:
    void SetUp() override {
        FeSetupFixture::SetUp();
        ui_probe::start_queue(ctx);
        gcall<entry::ui_entries_create>(ctx);
        // The current screen's focused object is the setup list.
        const u32 screen = ui_probe::focused_page(ctx, 0x5100, 51);
        guest_fill(SETUP_LIST, 0, ui_list::size);
        wr32(SETUP_LIST + 4, SETUP_LIST_TYPE);
        wr32(screen + 156, SETUP_LIST);
        entry::session_game_type.set(0);
        entry::global_mode_word.set(0);
        gcall<entry::rotation_clear>(ctx);
        ui_probe::events(ctx);
        g_seen.clear();
    }
    void TearDown() override {
        gcall<entry::ui_entries_destroy>(ctx);
        ui_probe::stop_queue(ctx);
        FeSetupFixture::TearDown();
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
    static void masks(u32 map, const Masks& m) {
        for (u32 i = 0; i < 4; ++i) wr32(map + cfg::slots + 4 * i, m[i]);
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
// offered one the value beyond the candidates is committed. A choice that completes the entry
// hands it to the rotation (which checks it) and the setup starts over; the list goes back to its
// first row at the commit and again after the pick.
TEST_F(FeSetupCommands, PickingCommitsTheNthOfferedValue) {
    constexpr u32 T0 = 1u << 0, T1 = 1u << 1, T3 = 1u << 3, T4 = 1u << 4, TZ = 1u << ZONED;
    struct Case {
        const char* name;
        i32 step, mode, era;
        Masks slots;
        u32 choice;
        std::array<i32, 4> after;  // step, mode, era, zone
        std::vector<Entry> rotation;
    };
    const u32 map = setup_map("fesk", "Fesk");
    const Case cases[] = {
        {"the second offered mode", 1, 0, 0, {T1 | T3, 0, 0, 0}, 1, {2, 3, 0, 0}, {}},
        {"past the offered modes", 1, 0, 0, {T4, 0, 0, 0}, 1, {2, 5, 0, 0}, {}},
        {"an era offered with mode bit 4 only", 2, ZONED, 0, {0, 0, 0, TZ}, 0, {3, ZONED, 1, 0}, {}},
        {"the era completes a mode without zones", 2, 0, 0, {T0, 0, T0, 0}, 1, {0, 6, 2, 0}, {{map, 0, 1, 0}}},
        {"the second offered zone", 3, ZONED, 1, {0, 0, TZ, TZ}, 1, {0, 6, 2, 0}, {{map, ZONED, 1, 4}}},
        {"past the offered zones: refused", 3, ZONED, 0, {0, TZ, 0, 0}, 1, {0, 6, 2, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gcall<entry::rotation_clear>(ctx);
        masks(map, c.slots);
        entry::match_setup_step.set(c.step);
        entry::match_setup_map.set(map);
        entry::match_setup_mode.set(c.mode);
        entry::match_setup_era.set(c.era);
        entry::match_setup_zone.set(0);
        g_seen.clear();
        set(SETUP_LIST, ui_list::selection, UNSELECTED);
        EXPECT_EQ(line("FE.Pick " + std::to_string(c.choice)), 1u);
        EXPECT_EQ(entry::match_setup_step.get(), c.after[0]);
        EXPECT_EQ(entry::match_setup_mode.get(), c.after[1]);
        EXPECT_EQ(entry::match_setup_era.get(), c.after[2]);
        EXPECT_EQ(entry::match_setup_zone.get(), (u32)c.after[3]);
        std::vector<Entry> rotation_now;
        for (u32 i = 0; i < entry::rotation_count.get(); ++i) rotation_now.push_back(rotation(i));
        EXPECT_EQ(rotation_now, c.rotation);
        EXPECT_TRUE(g_seen.empty());
        EXPECT_EQ(get(SETUP_LIST, ui_list::selection), 0u) << "the setup list back at its first row";
    }
    // Without a chosen map a later step commits nothing; a flag alone does nothing at all.
    g_seen.clear();
    entry::match_setup_step.set(2);
    entry::match_setup_map.set(0);
    set(SETUP_LIST, ui_list::selection, UNSELECTED);
    EXPECT_EQ(line("FE.Pick 0"), 1u);
    EXPECT_EQ(entry::match_setup_step.get(), 2);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(get(SETUP_LIST, ui_list::selection), 0u);
    set(SETUP_LIST, ui_list::selection, UNSELECTED);
    EXPECT_EQ(line("FE.Pick"), 1u);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(get(SETUP_LIST, ui_list::selection), UNSELECTED);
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
    const u32 map = setup_map("fesk", "Fesk");
    masks(map, {1u << ZONED, 1u << ZONED, 0, 0});  // zones 2 and 4 in era 0
    entry::match_setup_map.set(map);
    entry::match_setup_mode.set(ZONED);
    entry::match_setup_era.set(0);
    entry::match_setup_step.set(3);
    EXPECT_EQ(line("FE.Choice 1"), 1u);
    EXPECT_EQ(line("FE.Choice 2"), 0u);
    EXPECT_EQ(printed(), Lines{"zone4"});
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
        return line("FE.Pick 0");
    };
    EXPECT_EQ(finish(), 1u);
    ASSERT_EQ(entry::rotation_count.get(), 1u);
    EXPECT_EQ(rotation(0), (Entry{map, 1, 0, 2}));
    expect_no_selection();
    for (u32 i = 1; i < 16; ++i) ASSERT_EQ(gcall<entry::rotation_add>(ctx, map, 1u, 0u, 2u, 1u), 1u) << i;
    EXPECT_EQ(entry::rotation_full.get(), 1) << "the sixteenth entry raises the flag";
    ui_probe::events(ctx);
    EXPECT_EQ(line("FE.Begin"), 1u);
    EXPECT_EQ(ui_probe::events(ctx), Lines{"4 " + std::to_string((i32)0xE1CF8D42u)}) << "the screens hear of it";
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
