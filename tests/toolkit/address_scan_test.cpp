// The scan of the places that hold routines' addresses, over code clang and GCC made
// (tests/toolkit/address_scan/*.c): what a word between an address's halves does to it, rules that
// need the scan to be sure beside code whose follows are long, and the line that names a budget
// of the analysis where one runs out. A synthetic EBOOT holds each blob's sections and gp, and the
// loader accepts it.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/image_routines.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

#define ADDRESS_SCAN_VALUES_ONLY
#include "tests/toolkit/address_scan/chain.c"
#include "tests/toolkit/address_scan/kept.c"
#include "tests/toolkit/address_scan/long_run.c"

namespace toolkit_address_scan_test {
namespace {
#include "tests/toolkit/address_scan/address_scan_bytes.inc"

struct Section {
    const char* name;
    u32 at;
    const u32* words;
    u32 count;
};
struct Blob {
    Section text, rodata, sdata;
    u32 gp;
};
#define ADDRESS_SCAN_BLOB(p)                                                                  \
    Blob{{".text", p##_text_at, p##_text, p##_text_words},                                    \
         {".rodata", p##_rodata_at, p##_rodata, p##_rodata_words},                            \
         {".sdata", p##_sdata_at, p##_sdata, p##_sdata_words},                                \
         p##_gp}

constexpr u8 A0 = 4, A1 = 5, A2 = 6;

class AddressScan : public GuestFixture {
protected:
    TempDir dir;

    // An image of the blob's sections, each a segment holding its words, that the loader accepts.
    int load(const Blob& blob) {
        SetUp();
        EbootBuilder b;
        b.gp = blob.gp;
        for (const Section* s : {&blob.text, &blob.rodata, &blob.sdata}) {
            if (s->count) b.add_words_section(s->name, s->at, s->at + 4 * s->count, {{s->at, s->words, s->count}});
        }
        const std::string path = dir.file("EBOOT.BIN");
        b.write(path);
        return load_eboot(path.c_str());
    }
};

ImageConstantRule rule(ImageRuleKind kind, const char* fn, u32 fn_addr, u8 reg) {
    return ImageConstantRule{"test_constant", 0u, ImageValueType::u32_, false, "test", kind, fn, fn_addr, reg, 0, nullptr, 0u, 0, 0};
}

// kept_target's address made by kept_keep from its upper half and one addition, with one more word
// between the two. Where that word's effect on the general registers is known and leaves the upper
// half where it is (VFPU arithmetic, a VFPU load through it), the address counts as taken where the
// addition makes it, and no other; where the word moves the upper half into the VFPU, the upper
// half counts for all it may become from that word on (kept_user among them); where the word's
// effect is not known, so does it, and the way stops there; where the word writes the register
// anew (a move from the VFPU), no address is made. kept_user's first call to kept_target is sure
// only where no call through a register may reach it.
TEST_F(AddressScan, AWordBetweenAnAddresssHalvesLosesTheUpperHalfOnlyWhereItMayChangeIt) {
    enum Where { at_addition, at_word, nowhere };
    struct Variant {
        const char* what;
        Blob blob;
        u32 target, user, made, mark;
        Where target_at, user_at;  // where kept_target's and kept_user's addresses count as taken
    };
#define KEPT(v, cc, what, target_at, user_at)                                                                                     \
    Variant{what " (" #cc ")", ADDRESS_SCAN_BLOB(kept_##v##_##cc), kept_##v##_##cc##_fn_kept_target, kept_##v##_##cc##_fn_kept_user, \
            kept_##v##_##cc##_fn_kept_made, MARK(v, cc), target_at, user_at}
#define MARK(v, cc) kept_##v##_##cc##_fn_kept_mark
    const Variant variants[] = {
        KEPT(vfpu, clang, "VFPU arithmetic", at_addition, nowhere),
        KEPT(vfpu, gcc, "VFPU arithmetic", at_addition, nowhere),
        KEPT(load, clang, "a VFPU load through it", at_addition, nowhere),
        KEPT(load, gcc, "a VFPU load through it", at_addition, nowhere),
        KEPT(to_vfpu, clang, "a move into the VFPU", at_addition, at_word),
        KEPT(to_vfpu, gcc, "a move into the VFPU", at_addition, at_word),
        KEPT(unknown, clang, "a word of unknown effect", at_word, at_word),
        KEPT(unknown, gcc, "a word of unknown effect", at_word, at_word),
        KEPT(from_vfpu, clang, "a move from the VFPU", nowhere, nowhere),
        KEPT(from_vfpu, gcc, "a move from the VFPU", nowhere, nowhere),
#undef MARK
#define MARK(v, cc) 0u
        KEPT(plain, clang, "nothing", at_addition, nowhere),
        KEPT(plain, gcc, "nothing", at_addition, nowhere),
    };
#undef MARK
#undef KEPT
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        ASSERT_EQ(load(v.blob), 0) << load_eboot_problem();
        const auto place = [&](Where w) { return w == at_addition ? v.made : w == at_word ? v.mark : 0u; };
        const u32 at = image_address_taken_at(v.target);
        EXPECT_EQ(at, place(v.target_at)) << std::hex << at;
        EXPECT_EQ(image_address_taken_at(v.user), place(v.user_at)) << std::hex << image_address_taken_at(v.user);
        ImageConstantRule r = rule(ImageRuleKind::arg, "kept_user", v.user, A0);
        r.callee = "kept_target", r.callee_addr = v.target, r.nth = 1;
        u32 value = 0;
        std::string why;
        const bool found = image_rule_find(r, &value, &why);
        if (v.target_at == nowhere) {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(value, (u32)KEPT_SECOND_ARG);
        } else {
            EXPECT_FALSE(found) << value;
            EXPECT_NE(why.find("may reach kept_target (the image holds its address at " + image_hex(at) + ")"), std::string::npos) << why;
        }
    }
}

// Beside a long routine whose every step loads a word through an upper half of its own and keeps
// it across a call (each such constant followed over the rest of the routine), the rules that
// need no call through a register to reach the registrar still answer: the one call handing the
// id, the call beside a1 = 2 and the last direct call; the registrar a table holds stays taken.
TEST_F(AddressScan, RulesThatNeedTheScanToBeSureAnswerBesideALongRoutine) {
    struct Build {
        const char* what;
        Blob blob;
        u32 reg, hooked, hooks, beside, create_a, create_b;
    };
#define LONG(cc)                                                                                                     \
    Build{#cc, ADDRESS_SCAN_BLOB(long_run_##cc), long_run_##cc##_fn_long_register, long_run_##cc##_fn_long_register_hooked, \
          long_run_##cc##_at_long_hooks, long_run_##cc##_fn_long_beside, long_run_##cc##_fn_long_create_a, long_run_##cc##_fn_long_create_b}
    const Build builds[] = {LONG(clang), LONG(gcc)};
#undef LONG
    for (const Build& b : builds) {
        SCOPED_TRACE(b.what);
        ASSERT_EQ(load(b.blob), 0) << load_eboot_problem();
        log_capture_start();
        EXPECT_EQ(image_address_taken_at(b.reg), 0u) << std::hex << image_address_taken_at(b.reg);
        EXPECT_EQ(image_address_taken_at(b.hooked), b.hooks);

        const GuestEntry reg_call{b.reg, nullptr, false};
        const GuestEntryRuleSite registrar[] = {{"long_register", &reg_call, 0}};
        GuestEntryRule handed{"handed", &camera_zoom_step, EntryRuleKind::handed, "test", nullptr, 0u, 0u, 0u, 0u, nullptr, 0u};
        handed.callee = registrar, handed.reg = A2, handed.word = LONG_ID_KNOWN, handed.word_reg = A1;
        std::vector<EntryRuleOutcome> out;
        EXPECT_EQ(entry_rules_run(&handed, 1u, image_text_of_loaded_image(), out), 1u) << out[0].reason;
        EXPECT_EQ(out[0].addr, b.create_a);

        ImageConstantRule beside = rule(ImageRuleKind::beside, "long_beside", b.beside, A2);
        beside.callee = "long_register", beside.callee_addr = b.reg, beside.address = true;
        beside.beside_reg = A1, beside.beside_base = IMAGE_RULE_GLOBAL, beside.beside_what = 2u;
        ImageConstantRule last = rule(ImageRuleKind::arg, "long_beside", b.beside, A2);
        last.callee = "long_register", last.callee_addr = b.reg, last.nth = -1, last.address = true;
        for (const ImageConstantRule& r : {beside, last}) {
            u32 value = 0;
            std::string why;
            EXPECT_TRUE(image_rule_find(r, &value, &why)) << why;
            EXPECT_EQ(value, b.create_b);
        }
        EXPECT_FALSE(log_contains("budget"));
    }
}

// Routines that never return, each calling the next, overlap past the routine readers' budget:
// the report and the start-up's log begin with a line that names the budget, what it stopped and
// how many rules it made refuse, and the rule that looks for the one registration names it as
// its reason. Where no budget runs out, no such line comes first.
TEST_F(AddressScan, ABudgetThatRunsOutIsNamedFirstInTheReportAndTheLog) {
    const struct {
        const char* what;
        Blob blob;
        u32 reg;
    } builds[] = {{"clang", ADDRESS_SCAN_BLOB(chain_clang), chain_clang_fn_chain_register},
                  {"gcc", ADDRESS_SCAN_BLOB(chain_gcc), chain_gcc_fn_chain_register}};
    const std::string budget = "the routine readers' budget";
    for (const auto& b : builds) {
        SCOPED_TRACE(b.what);
        ASSERT_EQ(load(b.blob), 0) << load_eboot_problem();
        const GuestEntry reg_call{b.reg, nullptr, false};
        const GuestEntryRuleSite registrar[] = {{"chain_register", &reg_call, 0}};
        GuestEntryRule handed{"handed", &camera_zoom_step, EntryRuleKind::handed, "test", nullptr, 0u, 0u, 0u, 0u, nullptr, 0u};
        handed.callee = registrar, handed.reg = A2, handed.word = CHAIN_ID, handed.word_reg = A1;
        std::vector<EntryRuleOutcome> out;
        EXPECT_EQ(entry_rules_run(&handed, 1u, image_text_of_loaded_image(), out), 0u);
        EXPECT_EQ(out[0].reason.find(budget + " ran out"), 0u) << out[0].reason;

        const std::string text = image_locate(false).text();
        const std::string first = text.substr(0, text.find('\n'));
        EXPECT_EQ(first.find("image: a budget of the analysis ran out, and what it stopped is not known: " + budget +
                             " (the listing of the image's routines read "),
                  0u)
            << first;
        EXPECT_NE(first.find(" rules name as why they found nothing"), std::string::npos) << first;
        log_capture_start();
        image_locate_at_start_up();
        ASSERT_FALSE(log_lines().empty());
        EXPECT_EQ(log_lines()[0], first);
    }
    ASSERT_EQ(load(ADDRESS_SCAN_BLOB(kept_plain_gcc)), 0) << load_eboot_problem();
    const std::string text = image_locate(false).text();
    EXPECT_EQ(text.find("budget"), std::string::npos) << text.substr(0, 400);
}
}  // namespace
}  // namespace toolkit_address_scan_test
