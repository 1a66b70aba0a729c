// The counted rule forms count only the accesses of their own kind: `vcall FUNC K` the calls
// through a class table (of one object, `vcall FUNC K OBJ` of the object named), a global's `load
// FUNC K` and `store FUNC K` the accesses of one place of the image's writable data; and a word of
// the image's constants that the routine writes over is no literal for the colour fills' rules.
// Over code clang and GCC made for the PSP's CPU (tests/toolkit/counted_forms/counted.c), each
// build in an image laid out as a module from its base, which the loader accepts.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/image_globals.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/loader.h"
#include "tests/support/build_sections.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/rule_outcome.h"

#define COUNTED_VALUES_ONLY
#include "tests/toolkit/counted_forms/counted.c"

namespace toolkit_counted_forms_test {
namespace {
#include "tests/toolkit/counted_forms/counted_bytes.inc"

using Section = BuildSection;
// One compiler's build: its sections and the routines and places the tests name.
struct Build {
    const char* compiler;
    Section sections[5];
    u32 gp;
    u32 two, callback_first, other_between, arms, loads, stores, literal_first, fill, fill_stored;
    u32 counter, colours, scale;
};
#define COUNTED_SECTION(cc, s) Section{"." #s, counted_##cc##_##s##_at, counted_##cc##_##s, counted_##cc##_##s##_words}
#define COUNTED_BUILD(cc)                                                                                                        \
    Build{#cc,                                                                                                                   \
          {COUNTED_SECTION(cc, text), COUNTED_SECTION(cc, rodata), COUNTED_SECTION(cc, lit4), COUNTED_SECTION(cc, sdata),        \
           COUNTED_SECTION(cc, data)},                                                                                           \
          counted_##cc##_gp, counted_##cc##_fn_cf_two, counted_##cc##_fn_cf_callback_first, counted_##cc##_fn_cf_other_between, \
          counted_##cc##_fn_cf_arms, counted_##cc##_fn_cf_loads, counted_##cc##_fn_cf_stores,                                   \
          counted_##cc##_fn_cf_literal_first, counted_##cc##_fn_cf_fill, counted_##cc##_fn_cf_fill_stored,                      \
          counted_##cc##_at_cf_counter, counted_##cc##_at_cf_colours, counted_##cc##_at_cf_scale}
const Build BUILDS[] = {COUNTED_BUILD(clang), COUNTED_BUILD(gcc)};

class CountedForms : public GuestFixture {
protected:
    TempDir dir;
    // The build's layout (each section a segment of its own, the module's gp) loaded, then its
    // words put in at their places.
    void load(const Build& b) {
        ASSERT_EQ(load_build_sections(dir.file("EBOOT.BIN"), b.gp, b.sections), 0) << load_eboot_problem();
    }
};

ImageConstantRule rule(ImageRuleKind kind, const char* fn, u32 at, ImageValueType type) {
    return ImageConstantRule{"test_constant", 0u, type, false, "test", kind, fn, at, 0, 0, nullptr, 0u, 0, 0};
}

// What a rule finds, or the reason (a part of it) where it must find nothing.
struct Expect {
    u32 value;
    const char* why;
};
void expect_rule(const ImageConstantRule& r, const Expect& e) {
    u32 value = 0;
    std::string why;
    const bool found = image_rule_find(r, &value, &why);
    expect_rule_outcome(found, value, why, e.value, e.why);
}

// A call through the object's own function pointer or through another object's table beside the
// calls through the widget's table: the count holds where it is sure, names the object where one
// is named, and is refused where another call may be the one meant, or two arms' calls stand in
// the order the compiler put them in.
TEST_F(CountedForms, CallsThroughAClassTableAreCountedForTheirObject) {
    constexpr u8 A0 = 4, A1 = 5;
    for (const Build& b : BUILDS) {
        SCOPED_TRACE(b.compiler);
        load(b);
        const auto vcall = [](const char* fn, u32 at, i16 k, u8 object = 0) {
            ImageConstantRule r = rule(ImageRuleKind::vcall, fn, at, ImageValueType::u32_);
            r.nth = k, r.reg = object;
            return r;
        };
        const struct {
            const char* what;
            ImageConstantRule rule;
            Expect expect;
        } cases[] = {
            {"the second of two", vcall("cf_two", b.two, 2), {4u * CF_SLOT_SECOND, nullptr}},
            {"after a call through the object's own pointer, from the end", vcall("cf_callback_first", b.callback_first, -2),
             {4u * CF_SLOT_FIRST, nullptr}},
            {"after a call through the object's own pointer", vcall("cf_callback_first", b.callback_first, 2),
             {0, "the target of the call through a register at 0x"}},
            {"after a call through another object's table", vcall("cf_other_between", b.other_between, 2),
             {0, "reads another object's table: call 2 through a class table in cf_other_between is not sure"}},
            {"the widget's second, past another object's call", vcall("cf_other_between", b.other_between, 2, A0),
             {4u * CF_SLOT_SECOND, nullptr}},
            {"the other object's first", vcall("cf_other_between", b.other_between, 1, A1), {4u * CF_SLOT_OTHER, nullptr}},
            {"the other object has no second", vcall("cf_other_between", b.other_between, 2, A1),
             {0, "only 1 call through a register in cf_other_between takes its target from a class table of the object at a1+0"}},
            {"two arms", vcall("cf_arms", b.arms, 1), {0, "may each be number 1"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            expect_rule(c.rule, c.expect);
        }
        SetUp();  // fresh memory for the next build
    }
}

// A global's place by its K-th load or store at a fixed place: a float of the constants loaded
// before it is none of them; a load or store of another place before the one counted leaves the
// count unsure.
TEST_F(CountedForms, AGlobalsAccessesAreCountedForItsPlace) {
    using F = ImageGlobalForm;
    for (const Build& b : BUILDS) {
        SCOPED_TRACE(b.compiler);
        load(b);
        const auto access = [](F form, const char* fn, u32 at, i16 k) { return ImageGlobalClause{form, fn, at, nullptr, 0u, k, 0}; };
        const struct {
            const char* what;
            ImageGlobalClause clause;
            Expect expect;
        } cases[] = {
            {"the last load", access(F::load, "cf_loads", b.loads, -1), {b.counter, nullptr}},
            {"a load after one of another place", access(F::load, "cf_loads", b.loads, 2), {0, "load 2 of cf_loads is not sure"}},
            {"the last store", access(F::store, "cf_stores", b.stores, -1), {b.counter, nullptr}},
            {"a store after one of another place", access(F::store, "cf_stores", b.stores, 2), {0, "store 2 of cf_stores is not sure"}},
            {"the first load, after a float of the constants", access(F::load, "cf_literal_first", b.literal_first, 1), {b.counter, nullptr}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const ImageGlobalRule g{"test_global", 0u, 4u, "test", &c.clause, 1u};
            u32 at = 0;
            std::string why;
            const bool found = image_global_find(g, &at, &why);
            expect_rule_outcome(found, at, why, c.expect.value, c.expect.why);
        }
        SetUp();
    }
}

// The scale of a fill and the factors of its products, where the fill reads the scale from the
// image's constants, and where it first writes another scale over that word.
TEST_F(CountedForms, AConstantTheRoutineWritesOverIsNoLiteral) {
    const u32 factors[] = {f2u(12), f2u(34), f2u(56), f2u(255)};
    for (const Build& b : BUILDS) {
        SCOPED_TRACE(b.compiler);
        load(b);
        const auto scale = [&](const char* fn, u32 at) {
            ImageConstantRule r = rule(ImageRuleKind::scale, fn, at, ImageValueType::f32_);
            r.factors = factors, r.factor_count = 4;
            return r;
        };
        const auto bytes = [&](const char* fn, u32 at) {
            ImageConstantRule r = rule(ImageRuleKind::factors, fn, at, ImageValueType::u32_);
            r.reg = IMAGE_RULE_GLOBAL, r.offset = (i32)b.colours, r.scale_at = b.scale;
            return r;
        };
        const struct {
            const char* what;
            ImageConstantRule rule;
            Expect expect;
        } cases[] = {
            {"the scale", scale("cf_fill", b.fill), {f2u(CF_SCALE), nullptr}},
            {"the scale written over", scale("cf_fill_stored", b.fill_stored), {0, "is no constant"}},
            {"the factors", bytes("cf_fill", b.fill), {CF_BYTES, nullptr}},
            {"the factors of a scale written over", bytes("cf_fill_stored", b.fill_stored), {0, "writes over the scale at"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            expect_rule(c.rule, c.expect);
        }
        SetUp();
    }
}
}  // namespace
}  // namespace toolkit_counted_forms_test
