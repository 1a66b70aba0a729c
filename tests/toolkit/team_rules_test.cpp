// The turn-based team layer's chain of rules, run by the real start-up step over routines of real
// compiler output (tests/toolkit/team_rules/team.c, its bytes remade by make_bytes.sh, as clang and
// as GCC build it; the test runs on each): the float team setting found by the two calls it makes,
// the planner's and the overview's constructors by the setting each asks it for, and then the
// constants those constructors hold: the planner's twelve start weights where it stores them, the
// overview's default rate where it hands it to the setting, its least rate where it compares the
// setting with it and its fallback rate where it stores that in place of a setting below the least;
// and the purchase slots' cell size where their layout multiplies by it. One process per test: each
// loads its own image.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "game/platform/runtime_link.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/planner/entries.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/image_facts.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/build_sections.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

#define TEAM_RULES_VALUES_ONLY
#include "tests/toolkit/team_rules/team.c"

namespace toolkit_team_rules_test {
namespace {
namespace clang_build {
#include "tests/toolkit/team_rules/team_bytes.inc"
}  // namespace clang_build
namespace gcc_build {
#include "tests/toolkit/team_rules/team_gcc_bytes.inc"
}  // namespace gcc_build

using Section = BuildSection;
struct Build {
    const char* compiler;  // the instance's name
    std::vector<Section> sections;
    u32 gp;
    u32 setting_float, planner_init, overview_construct;
    u32 rate_at_least, rate_below_only, offer_layout;
};
#define TEAM_SECTION(ns, S, name) Section{name, ns::S##_AT, ns::S, (u32)std::size(ns::S)}
#define TEAM_PLACES(ns) \
    ns::GP, ns::AT_team_setting_float, ns::AT_team_planner_init, ns::AT_team_overview_construct, ns::AT_overview_rate_at_least, \
        ns::AT_overview_rate_below_only, ns::AT_hub_offer_layout
const Build CLANG{"Clang", {TEAM_SECTION(clang_build, TEXT, ".text"), TEAM_SECTION(clang_build, RODATA, ".rodata")},
                  TEAM_PLACES(clang_build)};
const Build GCC{"Gcc",
                {TEAM_SECTION(gcc_build, TEXT, ".text"), TEAM_SECTION(gcc_build, SDATA, ".sdata")},
                TEAM_PLACES(gcc_build)};
#undef TEAM_PLACES
#undef TEAM_SECTION

// The game's own rule of the row, or null.
const ImageConstantRule* row_rule(const char* row) {
    const ImageConstantRule* const end = image_constant_rules + image_constant_rule_count;
    const ImageConstantRule* r = std::find_if(image_constant_rules, end, [&](const ImageConstantRule& c) { return std::strcmp(c.name, row) == 0; });
    return r != end ? r : nullptr;
}

// Why the row's rule finds nothing on the loaded image, as the start-up's report says it.
std::string why_unfound(const char* row) {
    const ImageConstantRule* r = row_rule(row);
    if (r == nullptr) return "no rule";
    const ImageAnalysisHold hold;
    u32 v = 0;
    std::string why;
    return image_rule_find(*r, &v, &why) ? "found on a second look" : why;
}

class TeamRules : public GuestFixture, public ::testing::WithParamInterface<const Build*> {
protected:
    TempDir dir;
    const Build& B = *GetParam();
    void load_and_start() {
        ASSERT_EQ(load_build_sections_in_file(dir.file("EBOOT.BIN"), B.gp, B.sections), 0) << load_eboot_problem();
        image_code_prepare();
        game_image_loaded();
    }
    static void expect_found(const char* function, u32 at) {
        SCOPED_TRACE(function);
        u32 index = guest_entry_rule_count;
        for (u32 i = 0; i < guest_entry_rule_count; ++i)
            if (std::strcmp(guest_entry_rules[i].function, function) == 0) index = i;
        ASSERT_LT(index, guest_entry_rule_count) << "the game declares a rule for it";
        const EntryRuleOutcome& o = guest_entry_rule_outcome(index);
        EXPECT_TRUE(o.bound) << o.reason;
        EXPECT_EQ(guest_found_entry(guest_entry_rules[index].fn), at);
        EXPECT_EQ(dispatch_lookup(at), guest_entry_rules[index].fn);
    }
};

// The getter is found by its calls, the two constructors along the chain by the word each hands
// it, and the constants are then read from the constructors' code: each weight from its first
// place (the repeated ones store the same word again), the overview's default and least rate.
TEST_P(TeamRules, TheSettingGetterLeadsToBothConstructorsAndTheirConstants) {
    load_and_start();
    expect_found("team_setting_float", B.setting_float);
    expect_found("team_planner_init", B.planner_init);
    expect_found("team_overview_construct", B.overview_construct);
    const struct {
        const GuestVar<float>& row;
        float value;
    } constants[] = {
        {entry::planner_k0, TEAM_PLANNER_K0},   {entry::planner_k1, TEAM_PLANNER_K1},
        {entry::planner_k2, TEAM_PLANNER_K2},   {entry::planner_k3, TEAM_PLANNER_K3},
        {entry::planner_k4, TEAM_PLANNER_K4},   {entry::planner_k5, TEAM_PLANNER_K5},
        {entry::planner_k6, TEAM_PLANNER_K6},   {entry::planner_k7, TEAM_PLANNER_K7},
        {entry::planner_k8, TEAM_PLANNER_K8},   {entry::planner_k9, TEAM_PLANNER_K9},
        {entry::planner_k10, TEAM_PLANNER_K10}, {entry::planner_k11, TEAM_PLANNER_K11},
        {entry::hub_count_rate_default, TEAM_COUNT_RATE_DEFAULT},
        {entry::hub_count_rate_least, TEAM_COUNT_RATE_LEAST},
        {entry::hub_count_rate_fallback, TEAM_COUNT_RATE_FALLBACK},
    };
    for (const auto& c : constants) {
        SCOPED_TRACE(c.row.unknown);
        ASSERT_TRUE(guest_constant_given(c.row)) << why_unfound(c.row.unknown);
        EXPECT_EQ(c.row.get(), c.value);
    }
}
// The value stored below the least rate holds only where the compare sets its flag for below alone
// and the setting itself is stored on the other way: a fallback taken at the least rate as well, or
// one stored where the setting is never stored, gives none.
TEST_P(TeamRules, AValueStoredBelowTheLeastRateHoldsOnlyBesideTheSettingStoredAtOrAboveIt) {
    load_and_start();
    const ImageConstantRule* row = row_rule("hub_count_rate_fallback");
    ASSERT_NE(row, nullptr) << "the row has a rule";
    const struct {
        const char* function;
        u32 at;
        const char* refusal;  // null: the fallback is found
    } cases[] = {
        {"team_overview_construct", B.overview_construct, nullptr},
        {"overview_rate_at_least", B.rate_at_least, "does not set its flag for below the constant alone, nor for all else"},
        {"overview_rate_below_only", B.rate_below_only, "no store at a0+88 in overview_rate_below_only on the way not below"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // The row's own rule, read on the routine of the case.
        ImageConstantRule r = *row;
        r.function = c.function;
        r.function_addr = c.at;
        const ImageAnalysisHold hold;
        u32 v = 0;
        std::string why;
        const bool found = image_rule_find(r, &v, &why);
        if (!c.refusal) {
            ASSERT_TRUE(found) << why;
            float f;
            std::memcpy(&f, &v, 4);
            EXPECT_EQ(f, TEAM_COUNT_RATE_FALLBACK);
        } else {
            EXPECT_FALSE(found);
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        }
    }
}
// The purchase slots' cell size is the one constant the layout multiplies by: the icon's corners
// are the column and row it computes from the asset's cell code, and those plus one, each times
// the size. The row's own rule, read on this image's layout command.
TEST_P(TeamRules, TheOfferCellSizeIsTheLayoutsOneConstantFactor) {
    load_and_start();
    const ImageConstantRule* row = row_rule("hub_offer_cell_size");
    ASSERT_NE(row, nullptr) << "the row has a rule";
    ImageConstantRule r = *row;
    r.function = "hub_offer_layout";
    r.function_addr = B.offer_layout;
    const ImageAnalysisHold hold;
    u32 v = 0;
    std::string why;
    ASSERT_TRUE(image_rule_find(r, &v, &why)) << why;
    float f;
    std::memcpy(&f, &v, 4);
    EXPECT_EQ(f, TEAM_OFFER_CELL_SIZE);
}
INSTANTIATE_TEST_SUITE_P(Compilers, TeamRules, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Build*>& p) { return std::string(p.param->compiler); });
}  // namespace
}  // namespace toolkit_team_rules_test
