// The widget base's colour unit, read by the row's own rule from real compiler output
// (tests/toolkit/widget_rules/widget.c, its bytes remade by make_bytes.sh, as clang and as GCC
// build it; the test runs on each): the constructor multiplies the unit of the game's data by 255
// and stores the product in the four channels, and the rule takes the unit from that product.
// Where the compiler made the product itself (the unit a constant of the constructor's own file),
// the code holds no multiplication and the rule finds nothing. One process per test: each loads
// its own image.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "game/platform/runtime_link.h"
#include "game/toolkit/image_facts.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

#define WIDGET_RULES_VALUES_ONLY
#include "tests/toolkit/widget_rules/widget.c"

namespace toolkit_widget_rules_test {
namespace {
namespace clang_build {
#include "tests/toolkit/widget_rules/widget_bytes.inc"
}  // namespace clang_build
namespace gcc_build {
#include "tests/toolkit/widget_rules/widget_gcc_bytes.inc"
}  // namespace gcc_build

struct Section {
    const char* name;
    u32 at;
    const u32* words;
    u32 count;
};
struct Build {
    const char* compiler;  // the instance's name
    std::vector<Section> sections;
    u32 gp;
    u32 base_init, base_init_folded;
};
#define WIDGET_SECTION(ns, S, name) Section{name, ns::S##_AT, ns::S, (u32)std::size(ns::S)}
const Build CLANG{"Clang",
                  {WIDGET_SECTION(clang_build, TEXT, ".text"), WIDGET_SECTION(clang_build, RODATA, ".rodata")},
                  clang_build::GP, clang_build::AT_widget_base_init, clang_build::AT_widget_base_init_folded};
const Build GCC{"Gcc",
                {WIDGET_SECTION(gcc_build, TEXT, ".text"), WIDGET_SECTION(gcc_build, RODATA, ".rodata"),
                 WIDGET_SECTION(gcc_build, SDATA, ".sdata")},
                gcc_build::GP, gcc_build::AT_widget_base_init, gcc_build::AT_widget_base_init_folded};
#undef WIDGET_SECTION

class WidgetRules : public GuestFixture, public ::testing::WithParamInterface<const Build*> {
protected:
    TempDir dir;
    const Build& B = *GetParam();
    void load_and_start() {
        EbootBuilder b;
        b.gp = B.gp;
        for (const Section& s : B.sections) b.add_words_section(s.name, s.at, s.at + 4 * s.count, {{s.at, s.words, s.count}});
        b.write(dir.file("EBOOT.BIN"));
        ASSERT_EQ(load_eboot(dir.file("EBOOT.BIN").c_str()), 0) << load_eboot_problem();
        image_code_prepare();
        game_image_loaded();
    }
};

TEST_P(WidgetRules, TheColourUnitIsTheFactorBeside255WhereTheConstructorMultiplies) {
    load_and_start();
    const ImageConstantRule* const end = image_constant_rules + image_constant_rule_count;
    const ImageConstantRule* row =
        std::find_if(image_constant_rules, end, [](const ImageConstantRule& c) { return std::strcmp(c.name, "widget_colour_unit") == 0; });
    ASSERT_NE(row, end) << "the row has a rule";
    const struct {
        const char* function;
        u32 at;
        const char* refusal;  // null: the unit is found
    } cases[] = {
        {"widget_base_init", B.base_init, nullptr},
        {"widget_base_init_folded", B.base_init_folded, "no mul.s in widget_base_init_folded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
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
            EXPECT_EQ(f, WIDGET_COLOUR_UNIT);
        } else {
            EXPECT_FALSE(found);
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Compilers, WidgetRules, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Build*>& p) { return std::string(p.param->compiler); });
}  // namespace
}  // namespace toolkit_widget_rules_test
