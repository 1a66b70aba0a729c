// Entry rules that name a routine the image holds at two addresses, and calls lists of one call,
// over an image of real compiler output (tests/toolkit/entry_rules_copies/image.c, built by clang
// and by GCC, remade by make_image.sh; every test runs on each build) and a routine in the PSP compiler's own tail-jump form, loaded through the
// loader as a user's image is. One process per test: each loads its own image.
#include <gtest/gtest.h>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "game/console/input/entries.h"
#include "game/gameplay/entries.h"
#include "game/libc/entries.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/test_paths.h"

namespace entry_rule_copies_test {
constexpr u32 SEGMENT = 0x08A40000u, TEXT_END = 0x08A41000u;
// Hand-written: a routine that opens no frame and only jumps to z (the PSP compiler's tail call;
// clang for MIPS keeps the frame and the `jal`), after padding, reached by no `jal`.
constexpr u32 Z_JUMPER = 0x08A40A00u;

u32 j(u32 target) { return 0x08000000u | ((target >> 2) & 0x03FFFFFFu); }

// One compiler's build of image.c: its bytes and its map (make_image.sh).
struct Build {
    const char* name;
    const char* bin;
    const char* map;
};
const Build BUILDS[] = {{"Clang", "image.bin", "image.map"}, {"Gcc", "image_gcc.bin", "image_gcc.map"}};
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

class EntryRuleCopies : public GuestFixture, public ::testing::WithParamInterface<Build> {
protected:
    TempDir dir;
    std::map<std::string, u32> at;  // a routine's name -> its address

    // With `after_computed_jump`, a jump through a register and a jump to z stand right before the
    // jumper, as a jump table's dispatch and its first case stand before its second.
    void load(bool with_jumper, bool after_computed_jump = false) {
        const std::string base = std::string(ondrel_source_dir) + "/tests/toolkit/entry_rules_copies/";
        const std::vector<u8> bytes = read_file_bytes(base + GetParam().bin);
        std::ifstream map(base + GetParam().map);
        ASSERT_FALSE(bytes.empty());
        std::vector<u8> seg(TEXT_END - SEGMENT, 0);
        std::string name, addr, size;
        u32 from = 0;
        while (map >> name >> addr >> size) {
            const u32 a = (u32)std::stoul(addr, nullptr, 16), n = (u32)std::stoul(size, nullptr, 16);
            ASSERT_LE(from + n, bytes.size());
            std::copy(bytes.begin() + from, bytes.begin() + from + n, seg.begin() + (a - SEGMENT));
            at[name.substr(6)] = a;  // past ".text."
            from += n;
        }
        ASSERT_EQ(from, bytes.size());
        if (with_jumper) {
            EbootBuilder::put32(seg, Z_JUMPER - SEGMENT, j(at.at("z")));
            EbootBuilder::put32(seg, Z_JUMPER - SEGMENT + 4, 0x24840009u);  // addiu a0, a0, 9 (delay slot)
            if (after_computed_jump) {
                // A routine that jumps through v0 and whose first case jumps on to z: the jumper
                // may be its second case.
                EbootBuilder::put32(seg, Z_JUMPER - SEGMENT - 16, 0x00400008u);  // jr v0 (a nop in its slot)
                EbootBuilder::put32(seg, Z_JUMPER - SEGMENT - 8, j(at.at("z")));  // (a nop in its slot)
            }
        }
        EbootBuilder b;
        b.add_segment(SEGMENT - IMAGE_BASE, seg);
        b.sections.push_back({".text", SEGMENT - IMAGE_BASE, TEXT_END - SEGMENT});
        b.write(dir.file("EBOOT.BIN"));
        ASSERT_EQ(load_eboot_expect(dir.file("EBOOT.BIN").c_str(), entry::libc_start), 0) << load_eboot_problem();
        for (const auto& [n, a] : at) ASSERT_EQ(dispatch_lookup(a), nullptr) << n;
    }

    // Runs one rule of the test's own and returns its outcome.
    EntryRuleOutcome run(const GuestEntryRule& rule) {
        std::vector<EntryRuleOutcome> out;
        entry_rules_run(&rule, 1u, image_text_of_loaded_image(), out);
        return out.at(0);
    }
};

// A calls list alone (one call, or two) and a calls list that checks the routine a call clause
// placed, with the copied routine named whole (either copy matches) or as one copy.
TEST_P(EntryRuleCopies, ACopiedRoutineMatchesAnyCopyWholeAndOneCopyByNumber) {
    load(false);
    const u32 second[] = {at.at("x_copy_b")};
    const GuestEntry x_a{at.at("x_copy_a"), nullptr, false}, x_b{at.at("x_copy_b"), nullptr, false};
    const GuestEntry y{at.at("y"), nullptr, false}, caller{at.at("caller"), nullptr, false};
    const GuestEntryRuleSite whole[] = {{"x", &x_a, 0, second, 1u}}, first[] = {{"x:1", &x_a, 0}}, last[] = {{"x:2", &x_b, 0}};
    const GuestEntryRuleSite y_whole[] = {{"y", &y, 0}, {"x", &x_a, 0, second, 1u}}, y_first[] = {{"y", &y, 0}, {"x:1", &x_a, 0}};
    const GuestEntryRuleSite first_call[] = {{"caller", &caller, 1}};
    const auto calls = [](const GuestEntryRuleSite* s, u32 n) {
        return GuestEntryRule{"copies", &camera_zoom_step, EntryRuleKind::calls, "test", s, n, 0u, 0u, 0u, nullptr, 0u};
    };
    const auto checked = [&](const GuestEntryRuleSite* s) {
        return GuestEntryRule{"copies", &camera_zoom_step, EntryRuleKind::call, "test", first_call, 1u, 0u, 0u, 0u, s, 1u};
    };
    const struct {
        const char* name;
        GuestEntryRule rule;
        const char* found;   // the routine found, or null
        const char* reason;  // a part of the reason when none is
    } cases[] = {
        {"only call to either copy: two routines", calls(whole, 1), nullptr, "2 routines of the image make exactly the calls x"},
        {"only call to the first copy", calls(first, 1), "only_a", nullptr},
        {"only call to the second copy", calls(last, 1), "only_b", nullptr},
        {"y, then either copy", calls(y_whole, 2), "y_then_b", nullptr},
        {"y, then the first copy", calls(y_first, 2), nullptr, "no routine of the image makes exactly the calls y, x:1"},
        {"placed routine calls the second copy", checked(last), "only_b", nullptr},
        {"placed routine checked for the first copy", checked(first), nullptr, "not exactly the calls x:1"},
        {"placed routine checked for either copy", checked(whole), "only_b", nullptr},
    };
    for (const auto& c : cases) {
        const EntryRuleOutcome o = run(c.rule);
        EXPECT_EQ(o.addr, c.found ? at.at(c.found) : 0u) << c.name << ": " << o.reason;
        if (c.reason) { EXPECT_NE(o.reason.find(c.reason), std::string::npos) << c.name << ": " << o.reason; }
    }
}

// A list of one call finds the one routine whose only call is z.
TEST_P(EntryRuleCopies, OneCallListFindsTheOneRoutineWhoseOnlyCallIsTheCallee) {
    load(false);
    const GuestEntry z{at.at("z"), nullptr, false};
    const GuestEntryRuleSite only_z[] = {{"z", &z, 0}};
    const EntryRuleOutcome o =
        run(GuestEntryRule{"one", &input_mapping_no_channels, EntryRuleKind::calls, "test", only_z, 1u, 0u, 0u, 0u, nullptr, 0u});
    EXPECT_EQ(o.addr, at.at("only_z")) << o.reason;
    EXPECT_EQ(dispatch_lookup(at.at("only_z")), &input_mapping_no_channels);
}

// A frameless routine that only jumps to z, which no `jal` reaches, is listed as a routine of its
// own: the list of one call then has two routines and finds neither. Right after a jump through a
// register it may be a case of a jump table instead, and the search does not see it: the list is
// unsure then, and finds nothing either.
TEST_P(EntryRuleCopies, OneCallListStaysUnknownBesideAFramelessRoutineThatOnlyJumpsToTheCallee) {
    for (const bool after_computed_jump : {false, true}) {
        SCOPED_TRACE(after_computed_jump ? "after a jump through a register" : "after another routine's end");
        SetUp();
        load(true, after_computed_jump);
        const GuestEntry z{at.at("z"), nullptr, false};
        const GuestEntryRuleSite only_z[] = {{"z", &z, 0}};
        const EntryRuleOutcome o =
            run(GuestEntryRule{"one", &input_mapping_no_channels, EntryRuleKind::calls, "test", only_z, 1u, 0u, 0u, 0u, nullptr, 0u});
        EXPECT_EQ(o.addr, 0u);
        const std::string why = after_computed_jump ? "the call to z at 0x08A40A00 lies in no routine the search sees"
                                                    : "2 routines of the image make exactly the calls z (" + image_hex(at.at("only_z")) + ", 0x08A40A00";
        EXPECT_NE(o.reason.find(why), std::string::npos) << o.reason;
        EXPECT_EQ(dispatch_lookup(at.at("only_z")), nullptr);
        EXPECT_EQ(dispatch_lookup(Z_JUMPER), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Compilers, EntryRuleCopies, ::testing::ValuesIn(BUILDS),
                         [](const ::testing::TestParamInfo<Build>& b) { return std::string(b.param.name); });
}  // namespace entry_rule_copies_test
