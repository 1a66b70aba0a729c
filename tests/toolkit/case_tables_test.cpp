// A message handler of the image whose switch the compiler turned into a jump table
// (tests/toolkit/case_tables/handler.c, its bytes remade by make_bytes.sh, as clang and as GCC
// build it; every test runs on each), with the table at the simulation object's table of cases. Our handler calls a case's word only where a routine of ours
// runs there; for any other kind it stops with the fatal that names the case, before the case's
// code could run on our registers. call_addr refuses to start the image's code at a case label or
// at a branch target inside a routine, and still runs a routine of the image from its entry.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/gameobjects/simulation/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/call.h"
#include "game/toolkit/case_table.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace toolkit_case_tables_test {
namespace {
namespace clang_build {
#include "tests/toolkit/case_tables/handler_bytes.inc"
#include "tests/toolkit/case_tables/reads_bytes.inc"
}  // namespace clang_build
namespace gcc_build {
#include "tests/toolkit/case_tables/handler_gcc_bytes.inc"
#include "tests/toolkit/case_tables/reads_gcc_bytes.inc"
}  // namespace gcc_build

constexpr u32 S = 0x09A90000u, OBJ = S, MSG = S + 0x100, PAY = S + 0x200;

// One compiler's bytes of handler.c and reads.c, and where in the readers' routines its code puts
// the exit case 3 leaves by, the loop's dispatch and the plain routine's call (offsets from each
// routine's entry, read off the disassembly make_bytes.sh prints).
struct Build {
    const char* compiler;  // the instance's name
    u32 text_at, sum_at;
    const u32* text;
    u32 text_words;
    const u32* cases;
    u32 case_words;
    u32 reads_text_at, reads_cases_at, at_switch, at_loop, at_plain;
    const u32* reads_text;
    u32 reads_text_words;
    const u32* reads_cases;
    u32 reads_case_words;
    u32 switch_return, loop_dispatch, plain_call;
};
#define CASE_TABLES_BUILD(ns, compiler, ...)                                                                                  \
    Build {                                                                                                                  \
        compiler, ns::HANDLER_TEXT_AT, ns::HANDLER_SUM_AT, ns::HANDLER_TEXT, (u32)std::size(ns::HANDLER_TEXT), ns::HANDLER_CASES, \
            (u32)std::size(ns::HANDLER_CASES), ns::READS_TEXT_AT, ns::READS_CASES_AT, ns::READS_AT_reads_switch,               \
            ns::READS_AT_reads_loop, ns::READS_AT_reads_plain, ns::READS_TEXT, (u32)std::size(ns::READS_TEXT), ns::READS_CASES, \
            (u32)std::size(ns::READS_CASES), __VA_ARGS__                                                                       \
    }
// clang returns from case 3 through the routine's shared exit; GCC makes the call a tail jump.
const Build CLANG = CASE_TABLES_BUILD(clang_build, "Clang", 0xAC, 0x68, 0x18);
const Build GCC = CASE_TABLES_BUILD(gcc_build, "Gcc", 0xB0, 0x50, 0x2C);
#undef CASE_TABLES_BUILD

class CaseTables : public GuestFixture, public ::testing::WithParamInterface<const Build*> {
protected:
    TempDir dir;
    const Build& B = *GetParam();
    const u32 TEXT_WORDS = B.text_words, CASE_WORDS = B.case_words;
    const u32 HANDLER_TEXT_AT = B.text_at, HANDLER_SUM_AT = B.sum_at;
    const u32* const HANDLER_TEXT = B.text;
    const u32* const HANDLER_CASES = B.cases;
    // The handler's code as the image's text, its jump table where the image holds the table of
    // cases, and the real start-up step over them.
    void load() {
        EbootBuilder b;
        b.add_segment(HANDLER_TEXT_AT - IMAGE_BASE, std::vector<u8>(4u * TEXT_WORDS, 0));
        b.sections.push_back(EbootBuilder::Section{".text", HANDLER_TEXT_AT - IMAGE_BASE, 4u * TEXT_WORDS});
        const std::string path = dir.file("EBOOT.BIN");
        b.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        image_table_put(HANDLER_TEXT_AT, HANDLER_TEXT, TEXT_WORDS);
        image_table_put(entry::sim_object_message_cases, HANDLER_CASES, CASE_WORDS);
        image_code_prepare();
        game_image_loaded();
        ctx.gp() = loaded_image_gp();
        ctx.ra() = GUEST_RETURN_ADDR;
    }
    // The readers' routines (reads.c) as the image's text, with the switch's table.
    void load_reads() {
        EbootBuilder b;
        const u32 text_words = B.reads_text_words, case_words = B.reads_case_words;
        b.add_segment(B.reads_text_at - IMAGE_BASE, std::vector<u8>(4u * text_words, 0));
        b.sections.push_back(EbootBuilder::Section{".text", B.reads_text_at - IMAGE_BASE, 4u * text_words});
        b.add_segment(B.reads_cases_at - IMAGE_BASE, std::vector<u8>(4u * case_words, 0));
        b.sections.push_back(EbootBuilder::Section{".rodata", B.reads_cases_at - IMAGE_BASE, 4u * case_words});
        const std::string path = dir.file("EBOOT.BIN");
        b.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        image_table_put(B.reads_text_at, B.reads_text, text_words);
        image_table_put(B.reads_cases_at, B.reads_cases, case_words);
    }
    static std::string hex8(u32 v) {
        char b[9];
        std::snprintf(b, sizeof b, "%08X", v);
        return b;
    }
    // The loop head of handler_sum: the target of its backward branch.
    u32 loop_head() const {
        for (u32 i = 0; i < TEXT_WORDS; ++i) {
            const u32 w = HANDLER_TEXT[i], at = HANDLER_TEXT_AT + 4 * i;
            if (at > HANDLER_SUM_AT && (w >> 26) == 5u && (int16_t)(w & 0xFFFFu) < 0) return at + 4 + (u32)((i32)(int16_t)(w & 0xFFFFu) * 4);
        }
        return 0;
    }
};

TEST_P(CaseTables, OurHandlerStopsAtACaseWithoutARoutineOfOursAndCallsTheBoundOne) {
    load();
    // The described kind's word (kind 8, the timer) is bound to our routine at the image's label.
    EXPECT_EQ(dispatch_lookup(HANDLER_CASES[8]), &sim_object_msg_timer);
    guest_fill(OBJ, 0, 0x100);
    guest_fill(MSG, 0, netmsg::record_size);
    for (u32 kind = 0; kind < 8; ++kind) {
        set(MSG, netmsg::kind, static_cast<u16>(kind));
        set(MSG, netmsg::size, 4u);
        set(MSG, netmsg::payload, PAY);
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::sim_object_handle_message>(ctx, OBJ, MSG); }),
                  "sim_object_message_cases: case " + std::to_string(kind) +
                      " of sim_object_handle_message has no routine of ours (the word holds " + hex8(HANDLER_CASES[kind]) +
                      ", a label inside the image's own handler)")
            << kind;
    }
    for (u32 i = 0; i < 0x100; i += 4) EXPECT_EQ(rd32(OBJ + i), 0u) << "no case's code ran on the object: +" << i;
}

TEST_P(CaseTables, CallAddrRefusesCaseLabelsAndBranchTargetsAndRunsRoutinesFromTheirEntries) {
    load();
    EXPECT_EQ(fatal_message_of([&] { gcall_addr(ctx, HANDLER_CASES[3], OBJ, MSG); }),
              "Call from host code into the middle of a routine of the image at " + hex8(HANDLER_CASES[3]) +
                  " (case 3 of sim_object_message_cases): no routine starts there.");
    const u32 head = loop_head();
    ASSERT_NE(head, 0u);
    EXPECT_EQ(fatal_message_of([&] { gcall_addr(ctx, head, PAY, 3u); }),
              "Call from host code into the middle of a routine of the image at " + hex8(head) +
                  " (the target of a branch inside a routine of the image): no routine starts there.");
    // The routines themselves run from their entries: the whole handler with its own switch
    // (kind 3 adds the size to the count), and the loop.
    guest_fill(OBJ, 0, 0x100);
    wr16(MSG, 3);
    wr16(MSG + 2, 5);
    wr32(MSG + 4, 0);
    EXPECT_EQ(gcall_addr(ctx, HANDLER_TEXT_AT, OBJ, MSG), 1u);
    EXPECT_EQ(rd32(OBJ + 8), 5u);
    for (u32 i = 0; i < 3; ++i) wr32(PAY + 4 * i, 10u * (i + 1));
    EXPECT_EQ(gcall_addr(ctx, HANDLER_SUM_AT, PAY, 3u), 10u * 1 + 20u * 2 + 30u * 3);
}

// The activation itself refuses to start the image's code inside a routine, whatever sent the call
// there: an override (what the give-way step puts at an entry) or an index slot call_addr filled
// before the address was marked. A routine still runs from its entry through an override.
TEST_P(CaseTables, TheImagesCodeNeverStartsAtACaseLabelOrABranchTargetFromHostCode) {
    load();
    const u32 head = loop_head();
    ASSERT_NE(head, 0u);
    const std::string case3 = "Call from host code into the middle of a routine of the image at " + hex8(HANDLER_CASES[3]) +
                              " (case 3 of sim_object_message_cases): no routine starts there.";
    const std::string branch = "Call from host code into the middle of a routine of the image at " + hex8(head) +
                               " (the target of a branch inside a routine of the image): no routine starts there.";
    EXPECT_EQ(fatal_message_of([&] { image_code_run(ctx, HANDLER_CASES[3]); }), case3);
    EXPECT_EQ(fatal_message_of([&] { image_code_run(ctx, head); }), branch);
    ASSERT_TRUE(dispatch_override(head, &image_code_run));
    ASSERT_TRUE(dispatch_override(HANDLER_CASES[3], &image_code_run));
    ASSERT_TRUE(dispatch_override(HANDLER_SUM_AT, &image_code_run));
    EXPECT_EQ(fatal_message_of([&] { gcall_addr(ctx, head, PAY, 3u); }), branch);
    EXPECT_EQ(fatal_message_of([&] { gcall_addr(ctx, HANDLER_CASES[3], OBJ, MSG); }), case3);
    for (u32 i = 0; i < 3; ++i) wr32(PAY + 4 * i, 10u * (i + 1));
    EXPECT_EQ(gcall_addr(ctx, HANDLER_SUM_AT, PAY, 3u), 10u * 1 + 20u * 2 + 30u * 3);
    dispatch_overrides_clear();
    // Marks made again after a mark was cleared (a second start-up over the same image) hold too.
    image_code_inside_marks_clear();
    EXPECT_EQ(game_case_tables_mark(), 8u);
    EXPECT_EQ(fatal_message_of([&] { image_code_run(ctx, HANDLER_CASES[3]); }), case3);
}

// The readers of a switch's cases (image_case_calls, image_case_first_calls) answer for a label
// only where the routine's dispatch jumps, on every way there, through a word of the table the
// caller read the label from. A jump through another table's word proves no case: whatever such a
// jump reaches, the trace cannot say it is this label.
TEST_P(CaseTables, TheCaseReadersAnswerOnlyThroughTheDispatchOfTheNamedTable) {
    load_reads();
    constexpr u32 NOTE = 0x08A63000u, FIRST = 0x08A63100u, LAST = 0x08A63300u;
    const u32 sw = B.at_switch, loop = B.at_loop, plain = B.at_plain;
    const u32 READS_CASES_AT = B.reads_cases_at;
    const u32* const READS_CASES = B.reads_cases;
    const u32 loop_cases = READS_CASES_AT + 24, loop_dispatch = loop + B.loop_dispatch;
    const u32 end = B.reads_text_at + 4 * B.reads_text_words;
    const u32 sw_return = sw + B.switch_return, plain_call = plain + B.plain_call;
    const auto untraced = [](u32 fn, u32 label, const std::string& what) {
        return "0x" + hex8(fn) + " cannot be traced to its case at 0x" + hex8(label) + ": " + what;
    };
    struct Case {
        const char* what;
        u32 fn, fn_end, table, label;
        std::vector<u32> every_way;  // image_case_calls' answer where it is yes
        std::string why;             // else its reason
        std::vector<u32> first_at;   // image_case_first_calls' calls to `first` where it is yes
        std::string first_why;       // else its reason
    };
    // The routine's own dispatch reads another table: a switch of its own, whose cases the trace
    // follows, none of them through the table named.
    const std::string foreign_table =
        untraced(sw, READS_CASES[0], "it never reaches its case at 0x" + hex8(READS_CASES[0]) + " through a jump table");
    const std::string past_end = untraced(sw, loop, "the case label 0x" + hex8(loop) + " is not in the routine's code");
    const std::string no_switch = "it never reaches its case at 0x" + hex8(plain_call) + " through a jump table";
    const Case cases[] = {
        {"case 0 calls first", sw, loop, READS_CASES_AT, READS_CASES[0], {FIRST}, "", {READS_CASES[0]}, ""},
        {"case 2 calls note, then first", sw, loop, READS_CASES_AT, READS_CASES[2], {NOTE, FIRST}, "", {READS_CASES[2] + 8}, ""},
        {"case 3 returns what last returns", sw, loop, READS_CASES_AT, READS_CASES[3], {LAST}, "", {},
         "a way from 0x" + hex8(READS_CASES[3]) + " leaves the routine at 0x" + hex8(sw_return) + " before it calls 0x" + hex8(FIRST)},
        {"case 5 calls note for ever", sw, loop, READS_CASES_AT, READS_CASES[5], {}, "no way from 0x" + hex8(READS_CASES[5]) + " returns", {},
         "no way from 0x" + hex8(READS_CASES[5]) + " calls 0x" + hex8(FIRST)},
        {"a table the dispatch does not read", sw, loop, READS_CASES_AT + 4, READS_CASES[0], {}, foreign_table, {}, foreign_table},
        {"a routine without a switch", plain, end, READS_CASES_AT, plain_call, {}, untraced(plain, plain_call, no_switch), {},
         untraced(plain, plain_call, no_switch)},
        {"a label past the routine's end", sw, loop, READS_CASES_AT, loop, {}, past_end, {}, past_end},
        // In the loop, case 1 calls second and goes round again, where the next kind's case may
        // call first: no answer for either reader. Case 0 calls first before it goes round.
        {"a switch inside a loop", loop, plain, loop_cases, READS_CASES[7], {},
         "a way from 0x" + hex8(READS_CASES[7]) + " runs through the dispatch at 0x" + hex8(loop_dispatch) + ", past which it may go to any case",
         {}, untraced(loop, READS_CASES[7], "a way from 0x" + hex8(READS_CASES[7]) + " runs through the dispatch at 0x" +
                                                hex8(loop_dispatch) + " before it calls 0x" + hex8(FIRST))},
        {"a switch inside a loop, the case's own first call", loop, plain, loop_cases, READS_CASES[6], {},
         "a way from 0x" + hex8(READS_CASES[6]) + " runs through the dispatch at 0x" + hex8(loop_dispatch) + ", past which it may go to any case",
         {READS_CASES[6]}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageCaseCalls calls;
        std::string why;
        const bool yes = image_case_calls(c.fn, c.fn_end, c.table, c.label, &calls, &why);
        EXPECT_EQ(yes, c.why.empty()) << why;
        if (yes) EXPECT_EQ(calls.every_way, c.every_way);
        else EXPECT_EQ(why, c.why);
        // The first calls to `first` on the ways from the label.
        std::vector<ImageCaseHanded> handed;
        why.clear();
        const bool first_yes = image_case_first_calls(c.fn, c.fn_end, c.table, c.label, FIRST, &handed, &why);
        EXPECT_EQ(first_yes, c.first_why.empty()) << why;
        if (!first_yes) {
            EXPECT_EQ(why, c.first_why);
            continue;
        }
        std::vector<u32> at;
        for (const ImageCaseHanded& h : handed) at.push_back(h.pc);
        EXPECT_EQ(at, c.first_at);
    }
}
INSTANTIATE_TEST_SUITE_P(Compilers, CaseTables, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Build*>& p) { return std::string(p.param->compiler); });
}  // namespace
}  // namespace toolkit_case_tables_test
