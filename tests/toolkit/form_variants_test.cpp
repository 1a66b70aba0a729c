// The constant rules, the global rule `load K` and the entry clauses `table`, `stores`, `handed` and
// `passes` over routines of real compiler output, each beside one that differs from it in one
// point (tests/toolkit/form_variants/variants.c, its bytes remade by make_bytes.sh as clang and as
// GCC build it; every test runs on each): the value held in a copied register or in the frame
// across a call, a second call, a loop whose branch back is a likely one in GCC's code, a branch
// that makes one way differ. The answer each rule must give is the one the C gives, or a refusal
// where the image's words cannot tell. One process per test: each loads its own image.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/image_globals.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/loader.h"
#include "runtime/core/mips_decoder.h"
#include "tests/support/build_sections.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/rule_outcome.h"

namespace toolkit_form_variants_test {
namespace {
namespace clang_build {
#include "tests/toolkit/form_variants/variants_bytes.inc"
}  // namespace clang_build
namespace gcc_build {
#include "tests/toolkit/form_variants/variants_gcc_bytes.inc"
}  // namespace gcc_build

// Where make_bytes.sh puts the routines the calls reach.
constexpr u32 PARAM_FLOAT = 0x08D90100u, REGISTER_HANDLER = 0x08D90500u, FIND_BY_HASH = 0x08D90600u, CALL_X = 0x08D90700u,
              CALL_Y = 0x08D90800u, CALL_Z = 0x08D90900u, CALL_W = 0x08D90A00u, GET_FLOAT = 0x08D90B00u;
constexpr u8 A0 = 4, A1 = 5, F12 = IMAGE_RULE_FPR + 12;

// One compiler's bytes of variants.c: its sections and the routines' and variables' places.
struct Build {
    const char* compiler;  // the instance's name
    bool gcc;
    u32 text_at, rodata_at, sdata_at, gp;
    const u32 *text, *rodata, *sdata;
    u32 text_words, rodata_words, sdata_words;
    u32 st_kept, st_one_way, st_loop, st_either;
    u32 arg_two, arg_kept, arg_loop, arg_entry, arg_either;
    u32 op_kept, op_one_way, op_loop, op_two;
    u32 vc_two, vc_handed, vc_loop, vc_either;
    u32 ld_after_call, ld_either, quiet;
    u32 derived_ctor, derived_ctor_inlined, derived_table, derived_method_a, derived_method_b, base_method;
    u32 registrations, lookup_twice;
    u32 colours_init, colours_init_over, colour_table, colour_scale;
    u32 calls_two, calls_three, calls_one_way;
    u32 op_answer_kept, op_arg_kept, op_arg_two;
};
#define FORM_VARIANTS_BUILD(ns, name, gcc)                                                                                  \
    Build {                                                                                                             \
        name, gcc, ns::FV_TEXT_AT, ns::FV_RODATA_AT, ns::FV_SDATA_AT, ns::FV_GP, ns::FV_TEXT, ns::FV_RODATA, ns::FV_SDATA,   \
            (u32)std::size(ns::FV_TEXT), (u32)std::size(ns::FV_RODATA), (u32)std::size(ns::FV_SDATA), ns::FV_AT_st_kept, \
            ns::FV_AT_st_one_way, ns::FV_AT_st_loop, ns::FV_AT_st_either, ns::FV_AT_arg_two, ns::FV_AT_arg_kept,        \
            ns::FV_AT_arg_loop, ns::FV_AT_arg_entry, ns::FV_AT_arg_either, ns::FV_AT_op_kept, ns::FV_AT_op_one_way,     \
            ns::FV_AT_op_loop, ns::FV_AT_op_two, ns::FV_AT_vc_two, ns::FV_AT_vc_handed, ns::FV_AT_vc_loop,              \
            ns::FV_AT_vc_either, ns::FV_AT_ld_after_call, ns::FV_AT_ld_either, ns::FV_AT_quiet, ns::FV_AT_derived_ctor, \
            ns::FV_AT_derived_ctor_inlined, ns::FV_AT_derived_table, ns::FV_AT_derived_method_a,                        \
            ns::FV_AT_derived_method_b, ns::FV_AT_base_method, ns::FV_AT_registrations, ns::FV_AT_lookup_twice,         \
            ns::FV_AT_colours_init, ns::FV_AT_colours_init_over, ns::FV_AT_colour_table, ns::FV_AT_colour_scale,        \
            ns::FV_AT_calls_two, ns::FV_AT_calls_three, ns::FV_AT_calls_one_way, ns::FV_AT_op_answer_kept,              \
            ns::FV_AT_op_arg_kept, ns::FV_AT_op_arg_two                                                                \
    }
const Build CLANG = FORM_VARIANTS_BUILD(clang_build, "Clang", false);
const Build GCC = FORM_VARIANTS_BUILD(gcc_build, "Gcc", true);
#undef FORM_VARIANTS_BUILD

ImageConstantRule rule(ImageRuleKind kind, const char* fn, u32 at, u8 reg, i32 off = 0) {
    return ImageConstantRule{"test_constant", 0u, ImageValueType::f32_, false, "test", kind, fn, at, reg, off, nullptr, 0u, 0, 0};
}
ImageConstantRule store(const char* fn, u32 at, bool some = false) {
    ImageConstantRule r = rule(ImageRuleKind::store, fn, at, A0, 104);
    r.some_paths = some;
    return r;
}
ImageConstantRule arg(const char* fn, u32 at, i16 nth) {
    ImageConstantRule r = rule(ImageRuleKind::arg, fn, at, F12);
    r.callee = "param_float", r.callee_addr = PARAM_FLOAT, r.nth = nth;
    return r;
}
ImageConstantRule mul_operand(const char* fn, u32 at) {
    ImageConstantRule r = rule(ImageRuleKind::operand, fn, at, A0, 68);
    r.op = (u8)mips::Op::mul_s;
    return r;
}
ImageConstantRule vcall(const char* fn, u32 at, i16 nth) {
    ImageConstantRule r = rule(ImageRuleKind::vcall, fn, at, 0);
    r.type = ImageValueType::u32_, r.nth = nth;
    return r;
}

class FormVariants : public GuestFixture, public ::testing::WithParamInterface<const Build*> {
protected:
    TempDir dir;
    const Build& B = *GetParam();
    // The build's sections, each a segment of its own from the image's relative 0 on, and the
    // module's gp; the words put in at their places once the loader took the image.
    void SetUp() override {
        GuestFixture::SetUp();
        const BuildSection sections[] = {{".text", B.text_at, B.text, B.text_words},
                                         {".rodata", B.rodata_at, B.rodata, B.rodata_words},
                                         {".sdata", B.sdata_at, B.sdata, B.sdata_words}};
        ASSERT_EQ(load_build_sections(dir.file("EBOOT.BIN"), B.gp, sections), 0) << load_eboot_problem();
    }
};

// What a rule finds, or the reason (a part of it) where it must find nothing.
struct Case {
    const char* what;
    ImageConstantRule rule;
    u32 value;
    const char* why;
};
void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(c.rule, &value, &why);
        expect_rule_outcome(found, value, why, c.value, c.why);
    }
}

TEST_P(FormVariants, AStoreIntoTheObjectIsFoundThroughItsCopyAndRefusedOnSomeWays) {
    expect_cases({
        {"the object's pointer kept across a call", store("st_kept", B.st_kept), f2u(1.5f), nullptr},
        {"a store on one way", store("st_one_way", B.st_one_way), 0, "the store at a0+104 in st_one_way is in one arm only"},
        {"a store on one way, some", store("st_one_way", B.st_one_way, true), f2u(1.5f), nullptr},
        {"a store in a loop", store("st_loop", B.st_loop), 0, "the store at a0+104 in st_loop is in one arm only"},
        {"a store in a loop, some", store("st_loop", B.st_loop, true), f2u(1.5f), nullptr},
        // clang picks the value's literal by the flag, GCC stores one on each way.
        {"two values on two ways", store("st_either", B.st_either), 0,
         B.gcc ? "two different stores at a0+104" : "is not a constant: a load (lwc1 at"},
    });
}

TEST_P(FormVariants, AnArgumentIsFoundAtItsCallWhereverTheValueWaitedForIt) {
    expect_cases({
        {"the first of two calls", arg("arg_two", B.arg_two, 1), f2u(2.5f), nullptr},
        {"the second of two calls", arg("arg_two", B.arg_two, 2), f2u(4.0f), nullptr},
        {"the last of two calls", arg("arg_two", B.arg_two, -1), f2u(4.0f), nullptr},
        {"one value handed twice around another call", arg("arg_kept", B.arg_kept, 1), f2u(2.5f), nullptr},
        {"one value handed twice, the last", arg("arg_kept", B.arg_kept, -1), f2u(2.5f), nullptr},
        {"a call in a loop", arg("arg_loop", B.arg_loop, 1), f2u(2.5f), nullptr},
        {"the routine's own argument", arg("arg_entry", B.arg_entry, 1), 0, "is not a constant: register a1 as the routine was entered"},
        // clang picks the value's literal by the flag and makes one call; GCC makes one call on each
        // arm, and either may be the routine's first or last: two different values, so no answer.
        {"a value a branch picks", arg("arg_either", B.arg_either, 1), 0,
         B.gcc ? "may each be number 1: the code's ways leave their order open" : "is not a constant: a load (lwc1 at"},
        {"a value a branch picks, the last call", arg("arg_either", B.arg_either, -1), 0,
         B.gcc ? "may each be number 1 from the end: the code's ways leave their order open" : "is not a constant: a load (lwc1 at"},
    });
}

TEST_P(FormVariants, AnOperandIsFoundBesideTheFloatWhereverItWaited) {
    expect_cases({
        {"the float kept across a call", mul_operand("op_kept", B.op_kept), f2u(0.75f), nullptr},
        {"a product on one way", mul_operand("op_one_way", B.op_one_way), f2u(0.75f), nullptr},
        {"a product in a loop", mul_operand("op_loop", B.op_loop), f2u(0.75f), nullptr},
        {"two products by different constants", mul_operand("op_two", B.op_two), 0, "two different operands of mul.s with a0+68"},
    });
    ImageConstantRule answer = rule(ImageRuleKind::operand, "op_answer_kept", B.op_answer_kept, 0);
    answer.callee = "get_float", answer.callee_addr = GET_FLOAT, answer.nth = 1, answer.op = (u8)mips::Op::mul_s;
    const auto compare_arg = [](const char* fn, u32 at) {
        ImageConstantRule r = rule(ImageRuleKind::operand, fn, at, F12);
        r.op = (u8)mips::Op::c_cond_s;
        return r;
    };
    expect_cases({
        {"a call's answer kept across another call", answer, f2u(0.75f), nullptr},
        {"an argument kept across a call", compare_arg("op_arg_kept", B.op_arg_kept), f2u(0.25f), nullptr},
        {"an argument compared with a constant and with a float of the object", compare_arg("op_arg_two", B.op_arg_two), 0,
         "is not a constant: a word loaded from a1+16 in op_arg_two"},
    });
}

TEST_P(FormVariants, ACallThroughTheTableIsCountedPastOtherCalls) {
    expect_cases({
        {"the first call through the table after a direct call", vcall("vc_two", B.vc_two, 1), 8u, nullptr},
        {"the last call through the table", vcall("vc_two", B.vc_two, -1), 20u, nullptr},
        {"after a call through a routine handed in", vcall("vc_handed", B.vc_handed, 1), 4u, nullptr},
        {"a call in a loop", vcall("vc_loop", B.vc_loop, 1), 12u, nullptr},
        // clang picks the slot's offset by the flag before one call, GCC calls on each arm.
        {"two slots on two arms", vcall("vc_either", B.vc_either, 1), 0,
         B.gcc ? "may each be number 1" : "is not loaded from one slot of a table"},
    });
}

TEST_P(FormVariants, AGlobalsLoadIsCountedAfterACallAndRefusedOnArmsThatExcludeEachOther) {
    const auto load = [](u32 fn, const char* name, i16 nth, u32* at, std::string* why) {
        const ImageGlobalClause clause{ImageGlobalForm::load, name, fn, nullptr, 0u, nth, 0, 0};
        const ImageGlobalRule row{"test_global", 0u, 1u, "test", &clause, 1u};
        return image_global_find(row, at, why);
    };
    u32 at = 0;
    std::string why;
    EXPECT_TRUE(load(B.ld_after_call, "ld_after_call", 1, &at, &why)) << why;
    EXPECT_EQ(at, B.quiet);
    EXPECT_FALSE(load(B.ld_either, "ld_either", 1, &at, &why)) << std::hex << at;
    EXPECT_NE(why.find("may each be number 1: the code's ways leave their order open: load 1 of ld_either is not sure"), std::string::npos) << why;
}

// A colour's four channels made as products of the scale: found with the scale itself and the
// scale added to itself as its products with 1 and 2, and refused where a constant is stored over
// a channel after its product.
TEST_P(FormVariants, TheFactorsOfAColourAreFoundUnlessAStoreOverAChannelFollows) {
    const auto factors = [&](const char* fn, u32 at, u32 colour) {
        ImageConstantRule r = rule(ImageRuleKind::factors, fn, at, IMAGE_RULE_GLOBAL, (i32)(B.colour_table + 16u * colour));
        r.type = ImageValueType::u32_, r.scale_at = B.colour_scale;
        return r;
    };
    expect_cases({
        {"four products", factors("colours_init", B.colours_init, 0), 12u | 34u << 8 | 56u << 16 | 255u << 24, nullptr},
        {"the scale, twice the scale, and two products", factors("colours_init", B.colours_init, 1), 1u | 2u << 8 | 0u << 16 | 3u << 24,
         nullptr},
        {"a constant stored over a channel", factors("colours_init_over", B.colours_init_over, 0), 0,
         "in colours_init_over is no product of a mul.s: the word 0x3F000000"},
    });
}

// A constructor's class table through the object's pointer kept across its base's constructor,
// and the routines found by it: a method by the table's word, the constructor by the id it stores.
// Where the table's place is written twice (the base's table, then the class's own), the store
// form finds no one value, though the second store wins on every way.
TEST_P(FormVariants, AClassTableStoredAfterTheBaseConstructorFindsItsRoutines) {
    const auto table_of = [&](const char* fn, u32 at) {
        ImageConstantRule r = rule(ImageRuleKind::store, fn, at, A0, 0);
        r.type = ImageValueType::u32_, r.address = true;
        return r;
    };
    const ImageConstantRule derived = table_of("derived_ctor", B.derived_ctor);
    expect_cases({
        {"the class's table after the base's constructor", derived, B.derived_table, nullptr},
        {"the base's table and then the class's", table_of("derived_ctor_inlined", B.derived_ctor_inlined), 0,
         "two different stores at a0+0"},
    });
    GuestEntryRule method{"method", &camera_zoom_step, EntryRuleKind::table, "test", nullptr, 0u, 0u, 4u, 0u, nullptr, 0u};
    method.table_rule = &derived;
    GuestEntryRule ctor{"ctor", &camera_zoom_step, EntryRuleKind::stores, "test", nullptr, 0u, 0u, 132u, 0u, nullptr, 0u};
    ctor.reg = A0, ctor.word = 0x7D0u;
    for (const auto& [what, r, expect] : {std::tuple{"the table's second word", method, B.derived_method_b},
                                          std::tuple{"the constructor that stores the id", ctor, B.derived_ctor}}) {
        SCOPED_TRACE(what);
        std::vector<EntryRuleOutcome> out;
        EXPECT_EQ(entry_rules_run(&r, 1u, image_text_of_loaded_image(), out), 1u) << out[0].reason;
        EXPECT_EQ(out[0].addr, expect);
        EXPECT_EQ(dispatch_lookup(expect), &camera_zoom_step);
        SetUp();
    }
}

// A routine registered beside an id and a routine that hands a lookup its word, each found where
// the address or the word waits in a saved register across a call before its second use.
TEST_P(FormVariants, RoutinesHandedBesideAWordAreFoundWhereTheWordWaitedInACopy) {
    const GuestEntry registrar{REGISTER_HANDLER, nullptr, false}, lookup{FIND_BY_HASH, nullptr, false};
    const GuestEntryRuleSite registrar_site[] = {{"register_handler", &registrar, 0}}, lookup_site[] = {{"find_by_hash", &lookup, 0}};
    const auto handed = [&](u32 id) {
        GuestEntryRule r{"handed", &camera_zoom_step, EntryRuleKind::handed, "test", nullptr, 0u, 0u, 0u, 0u, nullptr, 0u};
        r.callee = registrar_site, r.reg = A1, r.word = id, r.word_reg = A0;
        return r;
    };
    GuestEntryRule passes{"passes", &camera_zoom_step, EntryRuleKind::passes, "test", nullptr, 0u, 0u, 0u, 0u, nullptr, 0u};
    passes.callee = lookup_site, passes.reg = A0, passes.word = 0x1234ABCDu;
    for (const auto& [what, r, expect] : {std::tuple{"the first registration", handed(0x8035u), B.derived_method_a},
                                          std::tuple{"the second registration", handed(0x8036u), B.base_method},
                                          std::tuple{"the same routine registered again after a call", handed(0x8037u), B.base_method},
                                          std::tuple{"the word handed twice around a call", passes, B.lookup_twice}}) {
        SCOPED_TRACE(what);
        std::vector<EntryRuleOutcome> out;
        EXPECT_EQ(entry_rules_run(&r, 1u, image_text_of_loaded_image(), out), 1u) << out[0].reason;
        EXPECT_EQ(out[0].addr, expect);
        SetUp();
    }
}

// A routine found by exactly the calls it makes: the list of a routine that makes one call more
// is another's, and a call made on one way only counts as one of the list, whether the code makes
// the call after it once or once on each way.
TEST_P(FormVariants, ARoutineIsFoundByExactlyItsCalls) {
    const GuestEntry x{CALL_X, nullptr, false}, y{CALL_Y, nullptr, false}, z{CALL_Z, nullptr, false}, w{CALL_W, nullptr, false};
    const GuestEntryRuleSite x_y[] = {{"call_x", &x, 0}, {"call_y", &y, 0}}, x_y_y[] = {{"call_x", &x, 0}, {"call_y", &y, 0}, {"call_y", &y, 0}},
                             z_w[] = {{"call_z", &z, 0}, {"call_w", &w, 0}}, y_x[] = {{"call_y", &y, 0}, {"call_x", &x, 0}},
                             w_z_w[] = {{"call_w", &w, 0}, {"call_z", &z, 0}, {"call_w", &w, 0}};
    const auto calls = [](const GuestEntryRuleSite* list, u32 n) {
        return GuestEntryRule{"calls", &camera_zoom_step, EntryRuleKind::calls, "test", list, n, 0u, 0u, 0u, nullptr, 0u};
    };
    const struct {
        const char* what;
        GuestEntryRule rule;
        u32 expect;       // the routine found
        const char* why;  // or the reason (a part of it)
    } cases[] = {
        {"two calls, the last a jump out", calls(x_y, 2), B.calls_two, nullptr},
        {"one call more", calls(x_y_y, 3), B.calls_three, nullptr},
        // GCC makes the call after the ways join once on each way (the first way's a jump out of
        // the body, laid out before the second way's two calls): each way still runs the list the
        // C reads in its order. GCC's address order, call_w, call_z, call_w, fits it too, as its
        // first call_w stands on a way of its own.
        {"a call on one way only", calls(z_w, 2), B.calls_one_way, nullptr},
        {"a call on one way only, as GCC lays the calls out", calls(w_z_w, 3), B.gcc ? B.calls_one_way : 0,
         B.gcc ? nullptr : "no routine of the image makes exactly the calls call_w, call_z, call_w"},
        {"the calls in the other order", calls(y_x, 2), 0, "no routine of the image makes exactly the calls call_y, call_x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EntryRuleOutcome> out;
        const u32 found = entry_rules_run(&c.rule, 1u, image_text_of_loaded_image(), out);
        if (c.why) {
            EXPECT_EQ(found, 0u) << std::hex << out[0].addr;
            EXPECT_NE(out[0].reason.find(c.why), std::string::npos) << out[0].reason;
        } else {
            EXPECT_EQ(found, 1u) << out[0].reason;
            EXPECT_EQ(out[0].addr, c.expect);
        }
        SetUp();
    }
}

INSTANTIATE_TEST_SUITE_P(Compilers, FormVariants, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Build*>& i) { return std::string(i.param->compiler); });

}  // namespace
}  // namespace toolkit_form_variants_test
