// The counted forms count in the order the routine's code runs its calls and loads, not in the
// order the compiler laid its blocks out: a rare arm that clang and GCC both move below the code
// after it (its call or load at the higher address) is still the first. An entry rule's `call
// FUNC K`, `vcall FUNC K` and a global's `load FUNC K` over code clang and GCC made for the PSP's
// CPU (tests/toolkit/call_order/call_order.c), each build laid out as a module from its base; a
// shape that differs in one point (the two on arms that exclude each other, a loop with a way out
// of its body) leaves the count unsure.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/image_globals.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/loader.h"
#include "tests/support/build_sections.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/rule_outcome.h"

#define CALL_ORDER_VALUES_ONLY
#include "tests/toolkit/call_order/call_order.c"

namespace toolkit_call_order_test {
namespace {
#include "tests/toolkit/call_order/call_order_bytes.inc"

using Section = BuildSection;
struct Build {
    const char* compiler;
    Section sections[3];
    u32 gp;
    u32 calls, vcalls, vcall_arms, vcall_loop, loads, load_arms;
    u32 mode, state;
    u32 rare, after, sink;  // the callees
};
#define CO_SECTION(cc, s) Section{"." #s, call_order_##cc##_##s##_at, call_order_##cc##_##s, call_order_##cc##_##s##_words}
#define CO_BUILD(cc)                                                                                                           \
    Build{#cc,                                                                                                                 \
          {CO_SECTION(cc, text), CO_SECTION(cc, sdata), CO_SECTION(cc, data)},                                                  \
          call_order_##cc##_gp,                                                                                                \
          call_order_##cc##_fn_co_calls,                                                                                       \
          call_order_##cc##_fn_co_vcalls,                                                                                      \
          call_order_##cc##_fn_co_vcall_arms,                                                                                  \
          call_order_##cc##_fn_co_vcall_loop,                                                                                  \
          call_order_##cc##_fn_co_loads,                                                                                       \
          call_order_##cc##_fn_co_load_arms,                                                                                   \
          call_order_##cc##_at_co_mode,                                                                                        \
          call_order_##cc##_at_co_state,                                                                                       \
          call_order_##cc##_fn_co_rare,                                                                                        \
          call_order_##cc##_fn_co_after,                                                                                       \
          call_order_##cc##_fn_co_sink}
const Build CLANG = CO_BUILD(clang), GCC = CO_BUILD(gcc);

class CallOrder : public GuestFixture, public ::testing::WithParamInterface<const Build*> {
protected:
    TempDir dir;
    const Build& B = *GetParam();
    void SetUp() override {
        GuestFixture::SetUp();
        ASSERT_EQ(load_build_sections(dir.file("EBOOT.BIN"), B.gp, B.sections), 0) << load_eboot_problem();
    }
};

// What a rule finds, or the reason (a part of it) where it must find nothing.
struct Expect {
    u32 value;
    const char* why;
};
void expect(bool found, u32 value, const std::string& why, const Expect& e) { expect_rule_outcome(found, value, why, e.value, e.why); }

// `call co_calls K`: the rare call first, though both compilers put it below the calls after it.
TEST_P(CallOrder, TheCallFormCountsTheRareArmFirst) {
    const GuestEntry caller{B.calls, nullptr, false};
    const struct {
        i32 k;
        u32 callee;
    } cases[] = {{1, B.rare}, {2, B.after}, {3, B.sink}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        const GuestEntryRuleSite site{"co_calls", &caller, c.k};
        const GuestEntryRule r{"co_callee", &camera_zoom_step, EntryRuleKind::call, "test", &site, 1u, 0u, 0u, 0u, nullptr, 0u};
        std::vector<EntryRuleOutcome> out;
        entry_rules_run(&r, 1u, image_text_of_loaded_image(), out);
        EXPECT_EQ(out[0].addr, c.callee) << out[0].reason;
    }
}

// `vcall FUNC K`: the rare call's slot first; on arms that exclude each other, or after a loop
// whose body may leave through another call, the count is unsure.
TEST_P(CallOrder, VcallCountsTheRareArmFirstAndRefusesWhereTheWaysFixNoOrder) {
    const auto vcall = [](const char* fn, u32 at, i16 k) {
        ImageConstantRule r{"test_constant", 0u, ImageValueType::u32_, false, "test", ImageRuleKind::vcall, fn, at, 0, 0, nullptr, 0u, 0, 0};
        r.nth = k;
        return r;
    };
    const struct {
        const char* what;
        ImageConstantRule rule;
        Expect expect;
    } cases[] = {
        {"the rare call", vcall("co_vcalls", B.vcalls, 1), {4u * CO_SLOT_RARE, nullptr}},
        {"the call after it", vcall("co_vcalls", B.vcalls, 2), {4u * CO_SLOT_AFTER, nullptr}},
        {"the rare call from the end", vcall("co_vcalls", B.vcalls, -2), {4u * CO_SLOT_RARE, nullptr}},
        {"two arms", vcall("co_vcall_arms", B.vcall_arms, 1), {0, "may each be number 1"}},
        {"the loop's own call", vcall("co_vcall_loop", B.vcall_loop, 1), {4u * CO_SLOT_TEST, nullptr}},
        {"after the loop", vcall("co_vcall_loop", B.vcall_loop, 2), {0, "may each be number 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(c.rule, &value, &why);
        expect(found, value, why, c.expect);
    }
}

// `load FUNC K`: the rare load of the mode first; on arms that exclude each other, unsure.
TEST_P(CallOrder, LoadCountsTheRareArmFirstAndRefusesOnArmsThatExcludeEachOther) {
    const auto load = [](const char* fn, u32 at, i16 k) { return ImageGlobalClause{ImageGlobalForm::load, fn, at, nullptr, 0u, k, 0}; };
    const struct {
        const char* what;
        ImageGlobalClause clause;
        Expect expect;
    } cases[] = {
        {"the rare load", load("co_loads", B.loads, 1), {B.mode, nullptr}},
        {"the load after it, from the end", load("co_loads", B.loads, -1), {B.state, nullptr}},
        {"two arms", load("co_load_arms", B.load_arms, 1), {0, "may each be number 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageGlobalRule g{"test_global", 0u, 4u, "test", &c.clause, 1u};
        u32 at = 0;
        std::string why;
        const bool found = image_global_find(g, &at, &why);
        expect(found, at, why, c.expect);
    }
}

INSTANTIATE_TEST_SUITE_P(Compilers, CallOrder, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Build*>& p) { return std::string(p.param->compiler); });
}  // namespace
}  // namespace toolkit_call_order_test
