// The rules after `@` of our entries.list rows that find a constant of the image, a global's place
// or the image's own data, run as the game declares them (the generated rule tables) over an image
// of clang-built routines in the shapes of the image's own (tests/toolkit/row_rules/rows.c, remade
// by make_bytes.sh, as clang and as GCC build them; the test runs on each): the routines of a known
// entry at the game's addresses, the others where an
// entry phase would have found them (bound by name, as that phase hands them on). Each rule finds
// the value or place the image's code holds; an image whose routines each differ in one point (a
// value from a load, a branch, a second call) leaves the row that point touches unfound, saying why.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/image_facts.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/loader.h"
#include "tests/support/build_sections.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

#define IMAGE_RULES_VALUES_ONLY
#include "tests/toolkit/row_rules/rows.c"

namespace toolkit_row_rules_test {
namespace {
using RowsSection = BuildSection;
namespace clang_build {
#include "tests/toolkit/row_rules/rows_bytes.inc"
}  // namespace clang_build
namespace gcc_build {
#include "tests/toolkit/row_rules/rows_gcc_bytes.inc"
}  // namespace gcc_build

u32 word_of(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The bytes of a colour of the container file, red in the low byte.
#define ROWS_BYTES(i, r, g, b, a) (u32)(r) | (u32)(g) << 8 | (u32)(b) << 16 | (u32)(a) << 24,
constexpr u32 CONTAINER_BYTES[] = {ROWS_CONTAINER_COLOURS(ROWS_BYTES)};
#undef ROWS_BYTES

enum Build : u32 { ROWS, VARIANT, SECOND };
// The routines whose entry the game does not know, with their addresses in each build.
struct Bound {
    const char* name;
    u32 at[3];  // in rows, variant, second
};
constexpr u32 BOUND_COUNT = 8;
// One compiler's three builds: their sections, the routines bound by name, and the places of the
// image's data the rows find.
struct Builds {
    const char* compiler;  // the instance's name
    struct {
        const RowsSection* sections;
        size_t count;
        u32 gp;  // the module's small-data base (0: none given)
    } build[3];
    Bound bound[BOUND_COUNT];
    u32 shape_slot_default_ranges, shape_slot_presets, hub_display_width, variant_hub_display_width, hub_display_height,
        board_overlay_text, vehicle_b_file_scale, vehicle_b_companion_file_scale, capture_post_colour_scale,
        shape_slot_colour_scale;
};
#define ROWS_BOUND(ns, name) {#name, {ns::rows_at_##name, ns::variant_at_##name, ns::second_at_##name}}
#define ROWS_BUILDS(ns, compiler)                                                                                                 \
    Builds {                                                                                                                      \
        compiler,                                                                                                                 \
            {{ns::rows_sections, std::size(ns::rows_sections), ns::rows_gp},                                                      \
             {ns::variant_sections, std::size(ns::variant_sections), ns::variant_gp},                                             \
             {ns::second_sections, std::size(ns::second_sections), ns::second_gp}},                                               \
            {ROWS_BOUND(ns, vehicle_b_file_init), ROWS_BOUND(ns, vehicle_b_companion_register), ROWS_BOUND(ns, capture_post_statics), \
             ROWS_BOUND(ns, shape_box_slots_statics), ROWS_BOUND(ns, turn_hub_enter_map), ROWS_BOUND(ns, board_view_start),       \
             ROWS_BOUND(ns, board_view_rebuild),                                                                                  \
             {"ui_entry_size_set", {0x08A0C280u, 0x08A0C280u, 0x08A0C280u}}}, /* outside the bytes (make_bytes.sh) */             \
            ns::rows_at_shape_slot_default_ranges, ns::rows_at_shape_slot_presets, ns::rows_at_hub_display_width,                 \
            ns::variant_at_hub_display_width, ns::rows_at_hub_display_height, ns::rows_at_board_overlay_text,                    \
            ns::rows_at_vehicle_b_file_scale, ns::rows_at_vehicle_b_companion_file_scale, ns::rows_at_capture_post_colour_scale, \
            ns::rows_at_shape_slot_colour_scale                                                                                   \
    }
const Builds CLANG = ROWS_BUILDS(clang_build, "Clang");
const Builds GCC = ROWS_BUILDS(gcc_build, "Gcc");
#undef ROWS_BUILDS
#undef ROWS_BOUND

class RowRules : public GuestFixture, public ::testing::WithParamInterface<const Builds*> {
protected:
    TempDir dir;
    const Builds& B = *GetParam();
    // The build's sections loaded as the loader loads a user's image, and the routines of
    // unknown entry bound by name.
    void load_image(const RowsSection* sections, size_t count, u32 gp, u32 build) {
        ASSERT_EQ(load_build_sections_in_file(dir.file("EBOOT.BIN"), gp, std::span(sections, count)), 0) << load_eboot_problem();
        for (const Bound& f : B.bound) image_address_bind(f.name, f.at[build]);
    }
};

// A row's rule as the game declares it, run over the loaded image: the value (a constant) or the
// place (a global or the image's data) it finds, or false with the reason.
bool row_find(const char* row, u32* out, std::string* why) {
    const ImageConstantRule* const cend = image_constant_rules + image_constant_rule_count;
    const ImageConstantRule* c = std::find_if(image_constant_rules, cend, [&](const ImageConstantRule& r) { return std::strcmp(r.name, row) == 0; });
    if (c != cend) return image_rule_find(*c, out, why);
    const ImageGlobalRule* const gend = image_global_rules + image_global_rule_count;
    const ImageGlobalRule* g = std::find_if(image_global_rules, gend, [&](const ImageGlobalRule& r) { return std::strcmp(r.name, row) == 0; });
    if (g != gend) return image_global_find(*g, out, why);
    ADD_FAILURE() << row << " has no rule";
    return false;
}

struct RowCase {
    std::string row;
    u32 expect;           // in the image as rows.c has it: the value or place
    Build changed;        // the build whose change the row's rule refuses
    std::string refused;  // a part of the reason there (empty: found in every build, the same)
};

TEST_P(RowRules, EachRowsRuleFindsWhatTheImagesCodeHoldsAndRefusesAChangedShape) {
    std::vector<RowCase> cases = {
        {"fx_beam_scale_default", word_of(ROWS_FX_SCALE_DEFAULT), VARIANT, "is not a constant: a word loaded from a0+12"},
        {"vehicle_b_file_scale", 0, VARIANT, "the products in vehicle_b_file_init share no one scale"},
        {"vehicle_b_companion_file_scale", 0, VARIANT, "multiplies 0.0078125 by 3, neither of them a factor of the fill"},
        {"capture_post_colour_scale", 0, VARIANT, "in capture_post_statics is no constant: paths that meet"},
        {"shape_slot_colour_scale", 0, ROWS, ""},
        {"shape_slot_default_ranges", B.shape_slot_default_ranges, VARIANT, "is not a constant: a load (lw at"},
        {"shape_slot_presets", B.shape_slot_presets, SECOND, "two calls to bounds_box_ctor in shape_box_slots_statics hand a0 = 0x08DDCAC4"},
        {"hub_ui_scale_x", word_of(ROWS_HUB_SCALE_X), VARIANT,
         "the float loaded from the variable at " + image_hex(B.variant_hub_display_width)},
        {"hub_ui_scale_y", word_of(ROWS_HUB_SCALE_Y), ROWS, ""},
        {"hub_display_width", B.hub_display_width, VARIANT, "has no constant operand"},
        {"hub_display_height", B.hub_display_height, ROWS, ""},
        {"board_view_param", word_of(ROWS_BOARD_VIEW_PARAM), VARIANT, "is not a constant: paths that meet"},
        {"board_view_angle", word_of(ROWS_BOARD_VIEW_ANGLE), ROWS, ""},
        {"board_view_aspect", word_of(ROWS_BOARD_VIEW_ASPECT), ROWS, ""},
        {"board_overlay_name", B.board_overlay_text, VARIANT, "is no call's answer on every way there: a word loaded from a0+28"},
    };
    // The ten colours of the container file, colour 3 of which the variant scales by another float,
    // and colour 9 of which its loop that empties the tree container writes over (the loop's rounds
    // are sure: the round that stores a zero there is found).
    for (u32 i = 0; i < 10; ++i)
        cases.push_back({"stat_container_colour_" + std::to_string(i), CONTAINER_BYTES[i], i == 3 || i == 9 ? VARIANT : ROWS,
                         i == 3   ? "does not multiply by the scale at 0x08C215E0"
                         : i == 9 ? "in container_file_statics is no product of a mul.s: the word 0x00000000"
                                  : ""});

    for (const u32 build : {ROWS, VARIANT, SECOND}) {
        SCOPED_TRACE(build == ROWS ? "as the image has it" : build == VARIANT ? "changed in one point each" : "the first slot built twice");
        SetUp();
        load_image(B.build[build].sections, B.build[build].count, B.build[build].gp, build);
        const ImageAnalysisHold hold;  // as the start-up holds one over its rules: the image is scanned once
        // The scales are the floats the image keeps where the initialisers read them.
        for (const auto& [row, at] : {std::pair{"vehicle_b_file_scale", B.vehicle_b_file_scale},
                                      {"vehicle_b_companion_file_scale", B.vehicle_b_companion_file_scale},
                                      {"capture_post_colour_scale", B.capture_post_colour_scale},
                                      {"shape_slot_colour_scale", B.shape_slot_colour_scale}})
            for (RowCase& c : cases)
                if (c.row == row) c.expect = rd32(at);
        for (const RowCase& c : cases) {
            SCOPED_TRACE(c.row);
            u32 got = 0;
            std::string why;
            const bool found = row_find(c.row.c_str(), &got, &why);
            if (build == ROWS || c.changed != build) {
                EXPECT_TRUE(found) << why;
                EXPECT_EQ(got, c.expect) << image_hex(got);
            } else {
                EXPECT_FALSE(found) << image_hex(got);
                EXPECT_NE(why.find(c.refused), std::string::npos) << why;
            }
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Compilers, RowRules, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Builds*>& p) { return std::string(p.param->compiler); });
}  // namespace
}  // namespace toolkit_row_rules_test
