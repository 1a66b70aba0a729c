// The rules that read what a call is handed through the code that makes it: the constant operand
// of the float operation whose result a call takes (`operand FUNC OP into CALLEE K FREG`), the
// fixed place of the float beside it (the same clause for a row of the image's data), and what the
// call that answered an argument was handed (`arg FUNC CALLEE K REG from REG2`). Over the code
// clang and GCC made for the PSP's CPU (tests/toolkit/image_rules/call_operands.c) in a synthetic
// EBOOT that the loader accepts; each test runs on both builds. clang's calling convention hands
// the second float in f14, GCC's single-float one in f13; GCC reaches the record, the variables
// and its float literals through gp.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/image_rules.h"
#include "runtime/core/loader.h"
#include "runtime/core/mips_decoder.h"
#include "tests/support/build_sections.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/test_paths.h"

#define IMAGE_RULES_VALUES_ONLY
#include "tests/toolkit/image_rules/call_operands.c"

namespace toolkit_call_operands_test {
namespace {
namespace clang_build {
#include "tests/toolkit/image_rules/call_operands_bytes.inc"
}
namespace gcc_build {
#include "tests/toolkit/image_rules/call_operands_gcc_bytes.inc"
}

constexpr u8 F12 = IMAGE_RULE_FPR + 12, A0 = 4;
constexpr const char* ORDER_OPEN = "the call to ops_area_set at 0x";

// One compiler's build of call_operands.c: its sections, gp, routines and places, and the register
// that takes the second float argument.
struct Build {
    const char* name;
    u32 text_at;
    const u32* text;
    u32 text_words;
    u32 rodata_at;
    const u32* rodata;
    u32 rodata_words;
    u32 sdata_at;
    const u32* sdata;
    u32 sdata_words;
    u32 gp;
    u32 enter, through, branch, rebuild, rebuild_either;
    u32 area_set, dismiss, find, display_current, overlay_name;
    u8 second_float;
};
#define BUILD(name, ns, second)                                                                                         \
    Build {                                                                                                             \
        name, ns::call_operands_text_at, ns::call_operands_text, ns::call_operands_text_words, ns::call_operands_rodata_at, \
            ns::call_operands_rodata, ns::call_operands_rodata_words, ns::call_operands_sdata_at, ns::call_operands_sdata,  \
            ns::call_operands_sdata_words, ns::call_operands_gp, ns::call_operands_fn_ops_enter_map,                      \
            ns::call_operands_fn_ops_enter_map_through, ns::call_operands_fn_ops_enter_map_branch,                        \
            ns::call_operands_fn_ops_rebuild, ns::call_operands_fn_ops_rebuild_either, ns::call_operands_at_ops_area_set, \
            ns::call_operands_at_ops_dismiss, ns::call_operands_at_ops_find, ns::call_operands_at_ops_display_current,     \
            ns::call_operands_at_ops_overlay_name, (u8)(IMAGE_RULE_FPR + (second))                                        \
    }
const Build BUILDS[] = {BUILD("Clang", clang_build, 14), BUILD("Gcc", gcc_build, 13)};
#undef BUILD
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

u32 word_of(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}
std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

class ImageRulesCallOperands : public GuestFixture, public ::testing::WithParamInterface<Build> {
protected:
    TempDir dir;
    const Build& g = GetParam();
    // The image's layout (its code, literals and data, and its gp) loaded, then its words put in.
    void SetUp() override {
        GuestFixture::SetUp();
        const BuildSection sections[] = {{".text", g.text_at, g.text, g.text_words},
                                         {".rodata", g.rodata_at, g.rodata, g.rodata_words},
                                         {".sdata", g.sdata_at, g.sdata, g.sdata_words}};
        ASSERT_EQ(load_build_sections(dir.file("EBOOT.BIN"), g.gp, sections), 0) << load_eboot_problem();
    }
};

// The rule of the constant form over `fn`: the constant operand of the mul.s (or `op`) whose
// result is `reg` of call 1 to ops_area_set.
ImageConstantRule made_rule(const Build& g, const char* fn, u32 at, u8 reg, mips::Op op = mips::Op::mul_s) {
    return ImageConstantRule{"test_constant", 0u, ImageValueType::f32_, false, "test", ImageRuleKind::made, fn, at, reg, 0,
                             "ops_area_set", g.area_set, 1, (u8)op};
}

// The scale beside each float the opening hands over is found, whichever way the record is
// reached; where the code between the operation and the call does not run straight, or the
// operation named is not the one that makes the argument, the rule says why.
TEST_P(ImageRulesCallOperands, TheConstantOperandOfAnArgumentIsFoundOrRefused) {
    const u32 enter = g.enter, through = g.through, branch = g.branch;
    const u8 SECOND = g.second_float;
    const bool gcc = std::string(g.name) == "Gcc";
    struct Case {
        const char* fn;
        u32 at;
        u8 reg;
        mips::Op op;
        float value;      // found
        const char* why;  // else the start of the reason
    } cases[] = {
        {"ops_enter_map", enter, F12, mips::Op::mul_s, OPS_SCALE_X, nullptr},
        {"ops_enter_map", enter, SECOND, mips::Op::mul_s, OPS_SCALE_Y, nullptr},
        {"ops_enter_map_through", through, F12, mips::Op::mul_s, OPS_SCALE_X, nullptr},
        {"ops_enter_map_through", through, SECOND, mips::Op::mul_s, OPS_SCALE_Y, nullptr},
        // GCC makes the call once on each way, and the code leaves the two calls' order open.
        gcc ? Case{"ops_enter_map_branch", branch, SECOND, mips::Op::mul_s, 0.0f, ORDER_OPEN}
            : Case{"ops_enter_map_branch", branch, SECOND, mips::Op::mul_s, OPS_SCALE_Y, nullptr},
        gcc ? Case{"ops_enter_map_branch", branch, F12, mips::Op::mul_s, 0.0f, ORDER_OPEN}
            : Case{"ops_enter_map_branch", branch, F12, mips::Op::mul_s, 0.0f,
                   "f12 of call 1 to ops_area_set in ops_enter_map_branch is not made in code that runs straight to the call at "},
        {"ops_enter_map", enter, F12, mips::Op::add_s, 0.0f, "f12 of call 1 to ops_area_set in ops_enter_map is made by the mul.s at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.reg - IMAGE_RULE_FPR) + " " + mips::op_name(c.op));
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(made_rule(g, c.fn, c.at, c.reg, c.op), &value, &why);
        ASSERT_EQ(found, c.why == nullptr) << why;
        if (found) EXPECT_EQ(value, word_of(c.value));
        else EXPECT_EQ(why.substr(0, std::strlen(c.why)), c.why) << why;
    }
}

// The clause of a row of the image's data finds the record's own floats where the code loads them
// from their fixed places, and refuses a float loaded through a pointer or one a branch may replace.
TEST_P(ImageRulesCallOperands, ThePlaceOfTheFloatBesideTheConstantIsFoundOrRefused) {
    const u32 current = g.display_current;
    const u8 SECOND = g.second_float;
    const bool gcc = std::string(g.name) == "Gcc";
    struct Case {
        const char* fn;
        u32 at;
        u8 reg;
        u32 place;        // found
        const char* why;  // else a part of the reason
    } cases[] = {
        {"ops_enter_map", g.enter, F12, current, nullptr},
        {"ops_enter_map", g.enter, SECOND, current + 4, nullptr},
        {"ops_enter_map_through", g.through, F12, 0,
         " beside its constant is no float loaded from a fixed place: "},
        {"ops_enter_map_through", g.through, SECOND, 0,
         " beside its constant is no float loaded from a fixed place: "},
        // (GCC's two calls: as above.)
        gcc ? Case{"ops_enter_map_branch", g.branch, F12, 0, "may each be number 1: the code's ways leave their order open"}
            : Case{"ops_enter_map_branch", g.branch, F12, 0,
                   "f12 of call 1 to ops_area_set in ops_enter_map_branch is not made in code that runs straight to the call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.reg - IMAGE_RULE_FPR));
        ImageGlobalClause clause{ImageGlobalForm::made, c.fn, c.at, "ops_area_set", g.area_set, 1, c.reg};
        clause.op = (u8)mips::Op::mul_s;
        const ImageGlobalRule row{"test_data", 0u, 4u, "test", &clause, 1u, true, true, nullptr};
        u32 at = 0;
        std::string why;
        const bool found = image_global_find(row, &at, &why);
        ASSERT_EQ(found, c.why == nullptr) << why;
        if (found) EXPECT_EQ(at, c.place) << hex(at);
        else EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// The name the rebuild hashes is what the hash call was handed, found through the key each look-up
// takes; where the key is a fixed word on one way, no call's answer holds on every way.
TEST_P(ImageRulesCallOperands, TheArgumentOfTheCallThatAnsweredIsFoundOrRefused) {
    const bool gcc = std::string(g.name) == "Gcc";
    struct Case {
        const char* fn;
        u32 at;
        const char* callee;
        u32 callee_at;
        const char* why;  // null: the name's address is found
    } cases[] = {
        {"ops_rebuild", g.rebuild, "ops_dismiss", g.dismiss, nullptr},
        {"ops_rebuild", g.rebuild, "ops_find", g.find, nullptr},
        // GCC makes each call once on each way, which the code leaves unordered.
        {"ops_rebuild_either", g.rebuild_either, "ops_dismiss", g.dismiss,
         gcc ? "the call to ops_dismiss at " : "argument a0 of call 1 to ops_dismiss in ops_rebuild_either is no call's answer on every way there: "},
        {"ops_rebuild_either", g.rebuild_either, "ops_find", g.find,
         gcc ? "the call to ops_find at " : "argument a0 of call 1 to ops_find in ops_rebuild_either is no call's answer on every way there: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " " + c.callee);
        ImageConstantRule q{"test_constant", 0u, ImageValueType::u32_, true, "test", ImageRuleKind::answer, c.fn, c.at, A0, 0,
                            c.callee, c.callee_at, 1, 0};
        q.source_reg = A0;
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(q, &value, &why);
        ASSERT_EQ(found, c.why == nullptr) << why;
        if (found) EXPECT_EQ(value, g.overlay_name) << hex(value);
        else EXPECT_EQ(why.substr(0, std::strlen(c.why)), c.why) << why;
    }
}

INSTANTIATE_TEST_SUITE_P(Compilers, ImageRulesCallOperands, ::testing::ValuesIn(BUILDS),
                         [](const ::testing::TestParamInfo<Build>& b) { return std::string(b.param.name); });
}  // namespace
}  // namespace toolkit_call_operands_test
