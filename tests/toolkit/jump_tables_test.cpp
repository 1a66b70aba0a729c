// The reading of a routine's table of case labels from its dense switch (image_jump_table and
// the image data rule `jumps FUNC REG+OFF`), over a resource entry handler of real compiler output
// (tests/toolkit/jump_tables/rscf.c, its bytes remade by make_bytes.sh, as clang and as GCC build
// it; every test runs on each) and variants of it that differ in one point. One process per test:
// each loads its own image.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/image_globals.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/image_trace.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace toolkit_jump_tables_test {
namespace {
namespace clang_build {
#include "tests/toolkit/jump_tables/rscf_bytes.inc"
}  // namespace clang_build
namespace gcc_build {
#include "tests/toolkit/jump_tables/rscf_gcc_bytes.inc"
}  // namespace gcc_build

// One compiler's bytes of rscf.c: its code and tables, and the routines' entries.
struct Build {
    const char* compiler;  // the instance's name
    u32 text_at, rodata_at;
    const u32* text;
    u32 text_words;
    const u32* rodata;
    u32 rodata_words;
    u32 rscf_handler, two_calls_handler, eight_kinds_handler, unchecked_handler, two_tables_handler, loaded_jump_handler,
        tag_dispatch;
};
#define JUMP_TABLES_BUILD(ns, compiler)                                                                                  \
    Build {                                                                                                             \
        compiler, ns::RSCF_TEXT_AT, ns::RSCF_RODATA_AT, ns::RSCF_TEXT, (u32)std::size(ns::RSCF_TEXT), ns::RSCF_RODATA,   \
            (u32)std::size(ns::RSCF_RODATA), ns::RSCF_AT_rscf_handler, ns::RSCF_AT_two_calls_handler,                   \
            ns::RSCF_AT_eight_kinds_handler, ns::RSCF_AT_unchecked_handler, ns::RSCF_AT_two_tables_handler,             \
            ns::RSCF_AT_loaded_jump_handler, ns::RSCF_AT_tag_dispatch                                                   \
    }
const Build CLANG = JUMP_TABLES_BUILD(clang_build, "Clang");
const Build GCC = JUMP_TABLES_BUILD(gcc_build, "Gcc");
#undef JUMP_TABLES_BUILD

// The image of the handlers: their code, and their tables as the compiler laid them out, word
// `patched` of the tables (where given) holding `patch` instead.
void image_load(const Build& c, const TempDir& dir, i32 patched = -1, u32 patch = 0) {
    std::vector<u32> rodata(c.rodata, c.rodata + c.rodata_words);
    if (patched >= 0) rodata[(u32)patched] = patch;
    EbootBuilder b;
    const u32 n = c.text_words;
    b.add_words_section(".text", c.text_at, c.text_at + 4 * n, {{c.text_at, c.text, n}});
    b.add_words_section(".rodata", c.rodata_at, c.rodata_at + 4 * c.rodata_words, {{c.rodata_at, rodata.data(), c.rodata_words}});
    b.write(dir.file("EBOOT.BIN"));
    ASSERT_EQ(load_eboot(dir.file("EBOOT.BIN").c_str()), 0) << load_eboot_problem();
    image_code_prepare();
}

// A row of the image's data of `words` words whose rule is one `jumps` clause.
u32 jumps_place(u32 fn, u8 reg, i32 offset, u32 words, std::string* why) {
    static const ImageGlobalClause clause_template{ImageGlobalForm::jumps, "handler", 0u, nullptr, 0u, 0, 0, 0};
    ImageGlobalClause clause = clause_template;
    clause.function_addr = fn;
    clause.reg = reg;
    clause.offset = offset;
    const ImageGlobalRule rule{"kind_labels", 0u, 4 * words, "jumps handler", &clause, 1u, true, false, nullptr, 0u};
    u32 at = 0;
    return image_global_find(rule, &at, why) ? at : 0u;
}

class JumpTables : public GuestFixture, public ::testing::WithParamInterface<const Build*> {
protected:
    TempDir dir;
    const Build& B = *GetParam();
};

// The handler's switch on its entry's kind word is found with its seven words, each a label
// inside it; the variants that differ from it in one point are refused, each saying why.
TEST_P(JumpTables, ReadsTheTableOfADenseSwitchAndRefusesEveryOtherShape) {
    image_load(B, dir);
    ImageJumpTable j;
    std::string why;
    ASSERT_TRUE(image_jump_table(B.rscf_handler, &j, &why)) << why;
    EXPECT_EQ(j.table, B.rodata_at) << "its table is the first the compiler laid out";
    EXPECT_EQ(j.count, 7u);
    EXPECT_TRUE(j.index_field);
    EXPECT_EQ(j.index_reg, 4u);
    EXPECT_EQ(j.index_offset, 16);
    for (u32 k = 0; k < 7; ++k) {
        const u32 label = B.rodata[k];
        EXPECT_GT(label, B.rscf_handler);
        EXPECT_LT(label, B.two_calls_handler) << "the routine after it";
    }
    // The same switch with a case that calls two routines: the table is found all the same.
    ASSERT_TRUE(image_jump_table(B.two_calls_handler, &j, &why)) << why;
    EXPECT_EQ(j.table, B.rodata_at + 28);
    EXPECT_EQ(j.count, 7u);

    const struct {
        const char* what;
        u32 fn;
        u8 reg;
        i32 offset;
        const char* refused;  // null: the rule finds the table at `table`
        u32 table;
    } cases[] = {
        {"the image's shape", B.rscf_handler, 4, 16, nullptr, B.rodata_at},
        {"the switch is on another word than the one asked for", B.rscf_handler, 4, 20, "bounds no word loaded from a0+20", 0},
        {"eight kinds, one past the row's seven words", B.eight_kinds_handler, 4, 16, "bounds the index below 8, and the row holds 7 words", 0},
        {"no bounds check", B.unchecked_handler, 4, 16, "before a bounds check", 0},
        {"a second switch", B.two_tables_handler, 4, 16, "a second jump through a register", 0},
        {"a jump through a word loaded from an object", B.loaded_jump_handler, 4, 16,
         "a jump through a register that holds no word of a table at a constant address", 0},
        {"a routine with no switch", B.tag_dispatch, 4, 16, "makes no jump through a register", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        why.clear();
        const u32 at = jumps_place(c.fn, c.reg, c.offset, 7, &why);
        if (c.refused == nullptr) {
            EXPECT_EQ(at, c.table) << why;
        } else {
            EXPECT_EQ(at, 0u);
            EXPECT_NE(why.find(c.refused), std::string::npos) << why;
        }
    }
}

// A table word that is no label inside its routine (here one that reaches the dispatcher's code
// before it) makes the table no table of that switch.
TEST_P(JumpTables, RefusesATableWithAWordOutsideItsRoutine) {
    image_load(B, dir, 3, B.tag_dispatch + 8);
    std::string why;
    EXPECT_EQ(jumps_place(B.rscf_handler, 4, 16, 7, &why), 0u);
    EXPECT_NE(why.find("word 3 of the table at 0x08A60000"), std::string::npos) << why;
    EXPECT_NE(why.find("is no label inside the routine"), std::string::npos) << why;
}
// The row of the "RSCF" handler's case labels by its rule as the game declares it, the handler
// bound by name where the entry phase finds it: the handler of the image's shape gives its table;
// one that differs in one point (an eighth kind, a second switch, a jump through a word an object
// holds) gives none, saying why.
TEST_P(JumpTables, TheRowOfTheHandlersCaseLabelsIsItsSwitchsTableOrNone) {
    image_load(B, dir);
    const ImageGlobalRule* const end = image_global_rules + image_global_rule_count;
    const ImageGlobalRule* row =
        std::find_if(image_global_rules, end, [](const ImageGlobalRule& g) { return std::strcmp(g.name, "rscf_kind_case_labels") == 0; });
    ASSERT_NE(row, end);
    const struct {
        const char* what;
        u32 handler;
        const char* refused;  // null: found at the first table
    } cases[] = {
        {"the image's shape", B.rscf_handler, nullptr},
        {"eight kinds", B.eight_kinds_handler, "bounds the index below 8, and the row holds 7 words"},
        {"a second switch", B.two_tables_handler, "a second jump through a register"},
        {"a jump through a word loaded from an object", B.loaded_jump_handler,
         "a jump through a register that holds no word of a table at a constant address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        image_address_bind("model_resource_chunk_load", c.handler);
        u32 at = 0;
        std::string why;
        const bool found = image_global_find(*row, &at, &why);
        if (c.refused == nullptr) {
            EXPECT_TRUE(found) << why;
            EXPECT_EQ(at, B.rodata_at);
        } else {
            EXPECT_FALSE(found) << at;
            EXPECT_NE(why.find(c.refused), std::string::npos) << why;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Compilers, JumpTables, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Build*>& p) { return std::string(p.param->compiler); });
}  // namespace
}  // namespace toolkit_jump_tables_test
