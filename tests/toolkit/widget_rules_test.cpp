// Two rows of the widgets read by their own rules from real compiler output
// (tests/toolkit/widget_rules/widget.c, its bytes remade by make_bytes.sh, as clang and as GCC
// build it; the test runs on each): the widget base's colour unit, which the constructor multiplies
// by 255 for the four channels (where the compiler made the product itself, the unit a constant of
// the constructor's own file, the code holds no multiplication and the rule finds nothing), and the
// slot of the colour setter through which the slider's draw gives its arrows their colours back.
// One process per test: each loads its own image.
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
#include "tests/support/build_sections.h"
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

using Section = BuildSection;
struct Build {
    const char* compiler;  // the instance's name
    std::vector<Section> sections;
    u32 gp;
    u32 base_init, base_init_folded, slider_draw;
};
#define WIDGET_SECTION(ns, S, name) Section{name, ns::S##_AT, ns::S, (u32)std::size(ns::S)}
const Build CLANG{"Clang",
                  {WIDGET_SECTION(clang_build, TEXT, ".text"), WIDGET_SECTION(clang_build, RODATA, ".rodata")},
                  clang_build::GP, clang_build::AT_widget_base_init, clang_build::AT_widget_base_init_folded, clang_build::AT_slider_draw};
const Build GCC{"Gcc",
                {WIDGET_SECTION(gcc_build, TEXT, ".text"), WIDGET_SECTION(gcc_build, RODATA, ".rodata"),
                 WIDGET_SECTION(gcc_build, SDATA, ".sdata")},
                gcc_build::GP, gcc_build::AT_widget_base_init, gcc_build::AT_widget_base_init_folded, gcc_build::AT_slider_draw};
#undef WIDGET_SECTION

class WidgetRules : public GuestFixture, public ::testing::WithParamInterface<const Build*> {
protected:
    TempDir dir;
    const Build& B = *GetParam();
    void load_and_start() {
        ASSERT_EQ(load_build_sections_in_file(dir.file("EBOOT.BIN"), B.gp, B.sections), 0) << load_eboot_problem();
        image_code_prepare();
        game_image_loaded();
    }
    // The row's own rule, read on this image's routine at `at` in place of the one the row names.
    static bool row_rule_find(const char* name, const char* function, u32 at, u32* value, std::string* why) {
        const ImageConstantRule* const end = image_constant_rules + image_constant_rule_count;
        const ImageConstantRule* row = std::find_if(image_constant_rules, end, [&](const ImageConstantRule& c) { return std::strcmp(c.name, name) == 0; });
        if (row == end) {
            *why = "the row has no rule";
            return false;
        }
        ImageConstantRule r = *row;
        r.function = function;
        r.function_addr = at;
        const ImageAnalysisHold hold;
        return image_rule_find(r, value, why);
    }
};

TEST_P(WidgetRules, TheColourUnitIsTheFactorBeside255WhereTheConstructorMultiplies) {
    load_and_start();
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
        u32 v = 0;
        std::string why;
        const bool found = row_rule_find("widget_colour_unit", c.function, c.at, &v, &why);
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

TEST_P(WidgetRules, TheColourSetterSlotIsTheSlidersLastCallThroughAnArrowsTable) {
    load_and_start();
    u32 v = 0;
    std::string why;
    ASSERT_TRUE(row_rule_find("widget_colour_set_slot", "slider_draw", B.slider_draw, &v, &why)) << why;
    EXPECT_EQ(v, WIDGET_COLOUR_SET_SLOT);
}
INSTANTIATE_TEST_SUITE_P(Compilers, WidgetRules, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Build*>& p) { return std::string(p.param->compiler); });
}  // namespace
}  // namespace toolkit_widget_rules_test
