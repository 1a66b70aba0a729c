// Entry rules over an image of real compiler output (tests/toolkit/entry_rules/image.c, built by
// clang and by GCC, remade by make_image.sh; every test runs on each build) and a few
// hand-written words in the PSP compiler's forms, loaded through the loader as a user's image is.
// One process per test: each loads its own image.
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "game/console/input/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libc/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/dispatch_bind.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/test_paths.h"

namespace {
// The test image: one segment from SEGMENT on, its text up to TEXT_END, then a table of code
// words the image holds.
constexpr u32 SEGMENT = 0x089D6000u, TEXT_END = 0x08A58000u, SEGMENT_END = 0x08A59000u;
constexpr u32 IMAGE_TABLE = TEXT_END;
// Hand-written in the PSP compiler's forms: a frame, a call with its argument set in the delay
// slot, a call into the middle of target_t, and a tail jump (no call) to known_x.
constexpr u32 CALLER_PSP = 0x08A50400u;
// Hand-written too: a routine that may run on into the code after its call of known_x (a frame is
// opened right after it), whose jump before that call lands far ahead inside its own body, at
// FAR_T; and another routine that calls FAR_T, then known_x.
constexpr u32 RUNS_FAR = 0x08A52000u, FAR_T = RUNS_FAR + 0x420u, CALLS_FAR_T = 0x08A54000u;

struct Routines {
    // A routine's name (its section's without ".text.", or its own) -> address; also the data
    // sections' (".rodata", ".sdata") and _gp, the small-data base.
    std::map<std::string, u32> at;
    u32 operator[](const std::string& n) const { return at.at(n); }
};

// One compiler's build of image.c: its bytes and its map (make_image.sh).
struct Build {
    const char* name;
    const char* bin;
    const char* map;
};
const Build BUILDS[] = {{"Clang", "image.bin", "image.map"}, {"Gcc", "image_gcc.bin", "image_gcc.map"}};
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

u32 jal(u32 target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }
u32 j(u32 target) { return 0x08000000u | ((target >> 2) & 0x03FFFFFFu); }

class EntryRules : public GuestFixture, public ::testing::WithParamInterface<Build> {
protected:
    TempDir dir;
    Routines r;

    void SetUp() override {
        GuestFixture::SetUp();
        const std::string base = std::string(ondrel_source_dir) + "/tests/toolkit/entry_rules/";
        const std::vector<u8> bytes = read_file_bytes(base + GetParam().bin);
        std::ifstream map(base + GetParam().map);
        ASSERT_FALSE(bytes.empty());
        std::vector<u8> seg(SEGMENT_END - SEGMENT, 0);
        std::string name, addr, size;
        std::vector<EbootBuilder::Section> data;  // the constant pool and the small data
        u32 from = 0;
        while (map >> name >> addr >> size) {
            const u32 a = (u32)std::stoul(addr, nullptr, 16), n = (u32)std::stoul(size, nullptr, 16);
            ASSERT_LE(from + n, bytes.size());
            if (n != 0) { ASSERT_LE(a - SEGMENT + n, seg.size()) << name; }
            std::copy(bytes.begin() + from, bytes.begin() + from + n, seg.begin() + (a - SEGMENT));
            r.at[name.rfind(".text.", 0) == 0 ? name.substr(6) : name] = a;
            if (n != 0 && name.rfind(".text.", 0) != 0) data.push_back({name, a - IMAGE_BASE, n});
            from += n;
        }
        ASSERT_EQ(from, bytes.size());
        const u32 psp[] = {
            0x27BDFFF0u,           // addiu sp, sp, -16
            0xAFBF000Cu,           // sw ra, 12(sp)
            jal(r["target_t"]),    //
            0x02002021u,           // move a0, s0 (delay slot)
            jal(r["target_t"] + 8),
            0x00000000u,           // nop
            0x8FBF000Cu,           // lw ra, 12(sp)
            j(r["known_x"]),       // the tail call
            0x27BD0010u,           // addiu sp, sp, 16 (delay slot)
        };
        for (u32 i = 0; i < std::size(psp); ++i) EbootBuilder::put32(seg, CALLER_PSP - SEGMENT + 4 * i, psp[i]);
        const u32 runs_far[] = {
            0x27BDFFF0u,           // addiu sp, sp, -16
            0xAFBF000Cu,           // sw ra, 12(sp)
            0x10800003u,           // beq a0, zero, the call of known_x
            0x00000000u,           // nop
            j(FAR_T),              // 1 KB and more ahead, inside the body
            0x00000000u,           // nop
            jal(r["known_x"]),     // a call that may not return:
            0x00000000u,           // nop
            0x27BDFFF0u,           // a frame opened right after it (addiu sp, sp, -16)
            0xAFBF000Cu,           // sw ra, 12(sp)
        };
        for (u32 i = 0; i < std::size(runs_far); ++i) EbootBuilder::put32(seg, RUNS_FAR - SEGMENT + 4 * i, runs_far[i]);
        EbootBuilder::put32(seg, FAR_T - SEGMENT, 0x03E00008u);  // FAR_T: jr ra (then a nop)
        const u32 calls_far_t[] = {0x27BDFFF0u, 0xAFBF000Cu, jal(FAR_T), 0x00000000u, jal(r["known_x"]), 0x00000000u,
                                   0x8FBF000Cu, 0x03E00008u, 0x27BD0010u};  // ... lw ra, 12(sp); jr ra; addiu sp, sp, 16
        for (u32 i = 0; i < std::size(calls_far_t); ++i) EbootBuilder::put32(seg, CALLS_FAR_T - SEGMENT + 4 * i, calls_far_t[i]);
        // The image's table of code words: the found camera routine, and a routine of its own.
        EbootBuilder::put32(seg, IMAGE_TABLE - SEGMENT, r["camera_first_person"]);
        EbootBuilder::put32(seg, IMAGE_TABLE - SEGMENT + 4, r["target_u"]);
        EbootBuilder b;
        b.add_segment(SEGMENT - IMAGE_BASE, seg);
        b.sections.push_back({".text", SEGMENT - IMAGE_BASE, TEXT_END - SEGMENT});
        b.sections.insert(b.sections.end(), data.begin(), data.end());
        b.gp = r["_gp"];
        b.write(dir.file("EBOOT.BIN"));
        ASSERT_EQ(load_eboot_expect(dir.file("EBOOT.BIN").c_str(), entry::libc_start), 0) << load_eboot_problem();
        // No function of the game holds any address the image's routines sit at, but the one
        // routine placed at its known entry.
        for (const auto& [n, a] : r.at) {
            if (n != "camera_update" && n[0] != '.' && n[0] != '_') { ASSERT_EQ(dispatch_lookup(a), nullptr) << n; }
        }
    }

    // Runs a table of the test's own rules over the loaded image.
    std::vector<EntryRuleOutcome> run(const std::vector<GuestEntryRule>& rules) {
        std::vector<EntryRuleOutcome> out;
        entry_rules_run(rules.data(), (u32)rules.size(), image_text_of_loaded_image(), out);
        return out;
    }
    u32 rule_index(GuestFn fn) const {
        for (u32 i = 0; i < guest_entry_rule_count; ++i)
            if (guest_entry_rules[i].fn == fn) return i;
        return guest_entry_rule_count;
    }
};

// Callers the test image places at addresses of its own (no function of the game has them).
GuestEntry caller(u32 addr) { return GuestEntry{addr, nullptr, false}; }

// The game's own rules, run by the real start-up step: camera_update's last two calls are the
// two mode steps, and the chain goes on from the found follow step to its sweep and from there
// to the distance step; every address found runs its function, and the constant rule of a found
// routine then finds its value.
TEST_P(EntryRules, StartUpFindsTheCameraRoutinesInOrderAndAlongTheChain) {
    game_image_loaded();
    const struct {
        GuestFn fn;
        const char* routine;
    } expect[] = {
        {&camera_update_third_person, "camera_third_person"}, {&camera_update_first_person, "camera_first_person"},
        {&camera_anchor_point, "camera_anchor"},              {&camera_arm_point, "camera_arm"},
        {&camera_sweep, "camera_sweep"},                      {&camera_distance_step, "camera_distance"},
    };
    for (const auto& e : expect) {
        const u32 i = rule_index(e.fn);
        ASSERT_LT(i, guest_entry_rule_count) << e.routine;
        EXPECT_TRUE(guest_entry_rule_outcome(i).bound) << e.routine << ": " << guest_entry_rule_outcome(i).reason;
        EXPECT_EQ(guest_found_entry(e.fn), r[e.routine]) << e.routine;
        EXPECT_EQ(dispatch_lookup(r[e.routine]), e.fn) << e.routine;
    }
    // The constant rule of a found routine ran on it: the eye back-off that the eye-mode step
    // multiplies the view axis by.
    EXPECT_EQ(entry::camera_eye_back_off.get(), 0.375f);
    // A rule whose caller is not in this image says why.
    const u32 k = rule_index(&extrapolated_point_eval);
    ASSERT_LT(k, guest_entry_rule_count);
    EXPECT_FALSE(guest_entry_rule_outcome(k).bound);
    EXPECT_NE(guest_entry_rule_outcome(k).reason, "");
    // What `ondrel --image-report` prints of the same image.
    const std::string report = image_locate(false).text();
    char line[128];
    std::snprintf(line, sizeof line, "entry camera_sweep = 0x%08X (call camera_update_third_person -1)\n", r["camera_sweep"]);
    EXPECT_NE(report.find(line), std::string::npos) << report;
    EXPECT_NE(report.find("entry extrapolated_point_eval unknown: "), std::string::npos) << report;
    EXPECT_NE(report.find("image: 6 of "), std::string::npos) << report;
    // The image's other table word holds a routine no rule looks for: a call through it stops at
    // that address.
    char stop[128];
    std::snprintf(stop, sizeof stop, "Jump to unknown address %08X. This target was not found during static recompilation.",
                  r["target_u"]);
    EXPECT_EQ(fatal_message_of([&] { call_addr(ctx, rd32(IMAGE_TABLE + 4)); }), stop);
}

// The start-up: every rule ran, each address found is bound exactly once (no two rules share
// one), and the image's table word that holds a found address reaches our function when the
// game calls through it.
TEST_P(EntryRules, StartUpRunsEveryRuleAndBindsEachFoundAddressOnce) {
    game_image_loaded();
    std::map<u32, u32> seen;
    for (u32 i = 0; i < guest_entry_rule_count; ++i) {
        const EntryRuleOutcome& o = guest_entry_rule_outcome(i);
        EXPECT_TRUE(o.ran) << guest_entry_rules[i].function;
        EXPECT_EQ(o.bound, o.addr != 0) << guest_entry_rules[i].function;
        EXPECT_EQ(o.bound, o.reason.empty()) << guest_entry_rules[i].function << ": " << o.reason;
        if (!o.bound) continue;
        EXPECT_EQ(++seen[o.addr], 1u) << guest_entry_rules[i].function;
        EXPECT_EQ(dispatch_lookup(o.addr), guest_entry_rules[i].fn) << guest_entry_rules[i].function;
    }
    char summary[64];
    std::snprintf(summary, sizeof summary, "image: 6 of %u entries found", guest_entry_rule_count);
    EXPECT_TRUE(log_contains(summary)) << [] {
        std::string all;
        for (const std::string& l : log_lines()) all += l + "\n";
        return all;
    }();
    // A second start-up over the same image finds and binds the same addresses.
    game_image_loaded();
    for (const auto& [addr, n] : seen) EXPECT_NE(dispatch_lookup(addr), nullptr);
}

// Two callers that reach the same routine agree; two that reach different ones leave it
// unknown; a call through a register, a call into the middle of a routine and a call number the
// caller does not have leave it unknown too, each with its reason. A tail jump counts as the
// last call.
TEST_P(EntryRules, CallRulesAreStrict) {
    const GuestEntry a = caller(r["caller_a"]), b = caller(r["caller_b"]), c = caller(r["caller_c"]),
                     d = caller(r["caller_d"]), psp = caller(CALLER_PSP);
    const GuestEntryRuleSite agree[] = {{"caller_a", &a, 2}, {"caller_b", &b, -1}, {"caller_psp", &psp, 1}};
    const GuestEntryRuleSite disagree[] = {{"caller_a", &a, 2}, {"caller_c", &c, 2}};
    const GuestEntryRuleSite through_register[] = {{"caller_d", &d, 1}};
    const GuestEntryRuleSite mid_body[] = {{"caller_psp", &psp, -2}};
    const GuestEntryRuleSite tail_call[] = {{"caller_psp", &psp, 3}, {"caller_psp", &psp, -1}};
    const GuestEntryRuleSite no_such_call[] = {{"caller_a", &a, 3}};
    const GuestEntryRuleSite second_of_d[] = {{"caller_d", &d, -1}};
    const auto rule = [](GuestFn fn, const char* name, const GuestEntryRuleSite* s, u32 n) {
        return GuestEntryRule{name, fn, EntryRuleKind::call, "test", s, n, 0u, 0u, 0u, nullptr, 0u};
    };
    const std::vector<EntryRuleOutcome> o = run({
        rule(&camera_zoom_step, "agree", agree, 3),
        rule(&input_mapping_no_channels, "disagree", disagree, 2),
        rule(&input_mapping_build_none, "register", through_register, 1),
        rule(&input_kind_is_analog, "mid_body", mid_body, 1),
        rule(&walker_input_channel_count, "no_such_call", no_such_call, 1),
        rule(&vehicle_input_channel_count, "second_of_d", second_of_d, 1),
        rule(&player_input_channel_count, "tail_call", tail_call, 2),
    });
    EXPECT_TRUE(o[0].bound) << o[0].reason;
    EXPECT_EQ(o[0].addr, r["target_t"]);
    EXPECT_EQ(dispatch_lookup(r["target_t"]), &camera_zoom_step);
    const struct {
        u32 i;
        const char* reason;
    } unknown[] = {
        {1, "the callers disagree"},
        {2, "goes through a register"},
        {3, "is no start of a routine"},
        {4, "makes 2 calls: it has no call 3"},
    };
    for (const auto& u : unknown) {
        EXPECT_FALSE(o[u.i].bound) << u.reason;
        EXPECT_EQ(o[u.i].addr, 0u);
        EXPECT_NE(o[u.i].reason.find(u.reason), std::string::npos) << o[u.i].reason;
    }
    // The disagreeing rule names both targets; the register's rule names the call's place.
    char both[96];
    std::snprintf(both, sizeof both, "0x%08X, call 2 of caller_c 0x%08X", r["target_t"], r["target_u"]);
    EXPECT_NE(o[1].reason.find(both), std::string::npos) << o[1].reason;
    // target_u is a routine start, and its own address was free: found.
    EXPECT_TRUE(o[5].bound) << o[5].reason;
    EXPECT_EQ(o[5].addr, r["target_u"]);
    // The hand-written caller's jump to known_x as its last act is its third and last call.
    EXPECT_TRUE(o[6].bound) << o[6].reason;
    EXPECT_EQ(o[6].addr, r["known_x"]);
}

// A caller whose last word is a call that never returns runs on into the routine laid out after
// it: its calls are counted only up to where that routine may start, and a calls list that its
// words up to the next routine's end make is not taken for it. Both compilers lay the arm that
// never returns out last, after the call the source makes after it: the code leaves the two calls'
// order open, and a count that reaches them finds nothing and names both.
TEST_P(EntryRules, ACallerThatRunsOnIntoTheNextRoutineIsReadOnlyUpToIt) {
    const GuestEntry on = caller(r["runs_on"]), leaf = caller(r["helper_leaf"]), t = caller(r["target_t"]),
                     u = caller(r["target_u"]), never = caller(r["never_returns"]);
    const GuestEntryRuleSite first[] = {{"runs_on_caller", &on, 1}}, third[] = {{"runs_on_caller", &on, 3}},
                             fourth[] = {{"runs_on_caller", &on, 4}}, last[] = {{"runs_on_caller", &on, -1}};
    const GuestEntryRuleSite all_read[] = {{"helper_leaf", &leaf, 0}, {"target_t", &t, 0}, {"never_returns", &never, 0},
                                           {"target_u", &u, 0}, {"helper_leaf", &leaf, 0}};
    const auto rule = [](GuestFn fn, EntryRuleKind kind, const GuestEntryRuleSite* s, u32 n) {
        return GuestEntryRule{"test_rule", fn, kind, "test", s, n, 0u, 0u, 0u, nullptr, 0u};
    };
    const std::vector<EntryRuleOutcome> o = run({
        rule(&camera_zoom_step, EntryRuleKind::call, first, 1),
        rule(&camera_sweep, EntryRuleKind::call, third, 1),
        rule(&input_mapping_no_channels, EntryRuleKind::call, fourth, 1),
        rule(&input_mapping_build_none, EntryRuleKind::call, last, 1),
        rule(&input_kind_is_analog, EntryRuleKind::calls, all_read, 5),
    });
    EXPECT_TRUE(o[0].bound) << o[0].reason;
    EXPECT_EQ(o[0].addr, r["helper_leaf"]);
    for (u32 i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(o[i].bound) << std::hex << o[i].addr;
        EXPECT_NE(o[i].reason.find("the code's ways leave their order open"), std::string::npos) << o[i].reason;
    }
    char to_t[24], to_never[24];
    std::snprintf(to_t, sizeof to_t, " to 0x%08X", r["target_t"]);
    std::snprintf(to_never, sizeof to_never, " to 0x%08X", r["never_returns"]);
    EXPECT_NE(o[1].reason.find(to_t), std::string::npos) << o[1].reason;
    EXPECT_NE(o[1].reason.find(to_never), std::string::npos) << o[1].reason;
    char next[24];
    std::snprintf(next, sizeof next, "(0x%08X)", r["runs_on_next"]);
    for (u32 i = 3; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(o[i].bound);
        EXPECT_NE(o[i].reason.find(std::string("runs on into code where another routine may start ") + next), std::string::npos)
            << o[i].reason;
    }
}

// The same for a routine whose calls before its run-on point include a jump far ahead inside its
// own body (no call of its whole body, which the search by the callers of the first named site
// reads): the list those calls make is not sure, though one other routine makes it exactly.
TEST_P(EntryRules, ARunOnWhoseJumpLandsAheadInItsOwnBodyLeavesTheCallListUnsure) {
    const GuestEntry t = caller(FAR_T), x = caller(r["known_x"]);
    const GuestEntryRuleSite t_then_x[] = {{"far_t", &t, 0}, {"known_x", &x, 0}};
    const std::vector<EntryRuleOutcome> o = run({
        GuestEntryRule{"test_rule", &camera_zoom_step, EntryRuleKind::calls, "test", t_then_x, 2, 0u, 0u, 0u, nullptr, 0u},
    });
    EXPECT_FALSE(o[0].bound) << std::hex << o[0].addr << " (" << CALLS_FAR_T << " makes the calls)";
    char why[128];
    std::snprintf(why, sizeof why, "the routine at 0x%08X runs on into code where another routine may start (0x%08X)", RUNS_FAR,
                  RUNS_FAR + 0x20);
    EXPECT_NE(o[0].reason.find(why), std::string::npos) << o[0].reason;
}

// An address another function already runs at is refused, with the line that says so; so are
// both rules that find one address for two functions.
TEST_P(EntryRules, AFoundAddressAnotherFunctionHoldsIsRefused) {
    const GuestEntry a = caller(r["caller_a"]);
    const GuestEntryRuleSite site[] = {{"caller_a", &a, 2}};
    const GuestEntryRuleSite then[] = {{"camera_zoom_step", &entry::camera_zoom_step, 1}};
    // Two rules that find one address for two functions: neither holds, whichever runs first,
    // and a rule that starts from one of them finds nothing.
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "the second rule first" : "the first rule first");
        std::vector<GuestEntryRule> rules = {
            GuestEntryRule{"first", &camera_zoom_step, EntryRuleKind::call, "test", site, 1, 0u, 0u, 0u, nullptr, 0u},
            GuestEntryRule{"second", &input_mapping_no_channels, EntryRuleKind::call, "test", site, 1, 0u, 0u, 0u, nullptr, 0u},
            GuestEntryRule{"then", &input_kind_is_analog, EntryRuleKind::call, "test", then, 1, 0u, 0u, 0u, nullptr, 0u},
        };
        if (swapped) std::swap(rules[0], rules[1]);
        const std::vector<EntryRuleOutcome> o = run(rules);
        const EntryRuleOutcome& first = o[swapped ? 1 : 0];
        const EntryRuleOutcome& second = o[swapped ? 0 : 1];
        EXPECT_FALSE(first.bound);
        EXPECT_FALSE(second.bound);
        EXPECT_NE(first.reason.find("is where the rule of second finds its routine too"), std::string::npos) << first.reason;
        EXPECT_NE(second.reason.find("is where the rule of first finds its routine too"), std::string::npos) << second.reason;
        EXPECT_FALSE(o[2].bound) << o[2].reason;
        EXPECT_EQ(dispatch_lookup(r["target_t"]), nullptr);
        EXPECT_EQ(dispatch_lookup(r["helper_leaf"]), nullptr);
    }
    // A function of ours that runs at the address refuses the rule that finds it for another.
    dispatch_bind(r["target_t"], &camera_zoom_step);
    const std::vector<EntryRuleOutcome> o = run({
        GuestEntryRule{"second", &input_mapping_no_channels, EntryRuleKind::call, "test", site, 1, 0u, 0u, 0u, nullptr, 0u},
    });
    EXPECT_FALSE(o[0].bound);
    EXPECT_NE(o[0].reason.find("already runs camera_zoom_step"), std::string::npos) << o[0].reason;
}

// Rules chain: the second starts from the routine the first found, and in a table where it
// comes first it waits for it.
TEST_P(EntryRules, AChainOfTwoRulesRunsToTheFixedPoint) {
    const GuestEntry a = caller(r["caller_a"]);
    const GuestEntryRuleSite first[] = {{"caller_a", &a, 2}};
    const GuestEntryRuleSite then[] = {{"camera_zoom_step", &entry::camera_zoom_step, 1}};
    const std::vector<EntryRuleOutcome> o = run({
        GuestEntryRule{"then", &input_mapping_no_channels, EntryRuleKind::call, "test", then, 1, 0u, 0u, 0u, nullptr, 0u},
        GuestEntryRule{"first", &camera_zoom_step, EntryRuleKind::call, "test", first, 1, 0u, 0u, 0u, nullptr, 0u},
    });
    EXPECT_EQ(o[1].addr, r["target_t"]);
    EXPECT_TRUE(o[0].bound) << o[0].reason;
    EXPECT_EQ(o[0].addr, r["helper_leaf"]);  // a leaf: no frame, right after padding
    // Without the first rule the second says what it waits for.
    const std::vector<EntryRuleOutcome> alone = run({
        GuestEntryRule{"then", &input_mapping_no_channels, EntryRuleKind::call, "test", then, 1, 0u, 0u, 0u, nullptr, 0u},
    });
    EXPECT_FALSE(alone[0].bound);
    EXPECT_EQ(alone[0].reason, "camera_zoom_step has no address: no rule finds it");
}

// The second form: the only routine of the image whose own calls are the ones listed. A call
// list two routines share finds nothing.
TEST_P(EntryRules, ARoutineIsFoundByItsOwnCallsOnlyWhenNoOtherSharesThem) {
    const GuestEntry x = caller(r["known_x"]), y = caller(r["known_y"]);
    const GuestEntryRuleSite x_then_y[] = {{"known_x", &x, 0}, {"known_y", &y, 0}};
    const GuestEntryRuleSite y_then_x[] = {{"known_y", &y, 0}, {"known_x", &x, 0}};
    const std::vector<EntryRuleOutcome> o = run({
        GuestEntryRule{"unique", &camera_zoom_step, EntryRuleKind::calls, "test", x_then_y, 2, 0u, 0u, 0u, nullptr, 0u},
        GuestEntryRule{"shared", &input_mapping_no_channels, EntryRuleKind::calls, "test", y_then_x, 2, 0u, 0u, 0u, nullptr, 0u},
    });
    EXPECT_TRUE(o[0].bound) << o[0].reason;
    EXPECT_EQ(o[0].addr, r["calls_x_y"]);
    EXPECT_FALSE(o[1].bound);
    char two[160];
    std::snprintf(two, sizeof two, "2 routines of the image make exactly the calls known_y, known_x (0x%08X, 0x%08X",
                  r["calls_y_x_a"], r["calls_y_x_b"]);
    EXPECT_NE(o[1].reason.find(two), std::string::npos) << o[1].reason;
}

// Clauses combine and must all hold of one routine: a calls list beside a call or a slot clause
// checks the routine they reach (target_t and target_u each call helper_leaf only, so the list
// needs no uniqueness there), and a slot beside call clauses must hold the address they reach.
TEST_P(EntryRules, CombinedClausesMustAllHoldOfTheRoutineFound) {
    const GuestEntry a = caller(r["caller_a"]), b = caller(r["caller_b"]), leaf = caller(r["helper_leaf"]),
                     x = caller(r["known_x"]);
    const GuestEntryRuleSite callers_of_t[] = {{"caller_a", &a, 2}, {"caller_b", &b, -1}};
    const GuestEntryRuleSite calls_leaf[] = {{"helper_leaf", &leaf, 0}};
    const GuestEntryRuleSite calls_x[] = {{"known_x", &x, 0}};
    const GuestEntryRuleSite calls_leaf_twice[] = {{"helper_leaf", &leaf, 0}, {"*", nullptr, 0}};
    const auto rule = [](GuestFn fn, EntryRuleKind kind, const GuestEntryRuleSite* s, u32 n, u32 table,
                         const GuestEntryRuleSite* c, u32 cn) {
        return GuestEntryRule{"combined", fn, kind, "test", s, n, table, table ? 4u : 0u, 0u, c, cn};
    };
    const std::vector<EntryRuleOutcome> o = run({
        rule(&camera_zoom_step, EntryRuleKind::call, callers_of_t, 2, 0u, calls_leaf, 1),
        rule(&input_mapping_no_channels, EntryRuleKind::slot, nullptr, 0, IMAGE_TABLE, calls_leaf, 1),
        rule(&input_mapping_build_none, EntryRuleKind::call, callers_of_t, 2, 0u, calls_x, 1),
        rule(&input_kind_is_analog, EntryRuleKind::call, callers_of_t, 2, 0u, calls_leaf_twice, 2),
        rule(&walker_input_channel_count, EntryRuleKind::call, callers_of_t, 2, IMAGE_TABLE, nullptr, 0),
    });
    EXPECT_TRUE(o[0].bound) << o[0].reason;
    EXPECT_EQ(o[0].addr, r["target_t"]);
    EXPECT_TRUE(o[1].bound) << o[1].reason;
    EXPECT_EQ(o[1].addr, r["target_u"]);
    for (u32 i : {2u, 3u}) {
        EXPECT_FALSE(o[i].bound);
        EXPECT_EQ(o[i].addr, 0u);
        EXPECT_NE(o[i].reason.find("makes 1 direct calls, not exactly the calls"), std::string::npos) << o[i].reason;
    }
    EXPECT_EQ(dispatch_lookup(r["target_t"]), &camera_zoom_step);
    char disagree[128];
    std::snprintf(disagree, sizeof disagree, "the calls reach 0x%08X, slot 0x04 of the table at 0x%08X holds 0x%08X",
                  r["target_t"], IMAGE_TABLE, r["target_u"]);
    EXPECT_FALSE(o[4].bound);
    EXPECT_NE(o[4].reason.find(disagree), std::string::npos) << o[4].reason;
}

// A slot rule takes the word of an image table; the routine found runs when the game calls
// through that word (here the zoom step, which reads its unknown rate constant and stops).
TEST_P(EntryRules, AnImageTableWordHoldingAFoundAddressReachesOurFunction) {
    const std::vector<EntryRuleOutcome> o = run({
        GuestEntryRule{"slot", &camera_zoom_step, EntryRuleKind::slot, "test", nullptr, 0, IMAGE_TABLE, 4u, 0u, nullptr, 0u},
        GuestEntryRule{"frame", &input_mapping_no_channels, EntryRuleKind::slot, "test", nullptr, 0, IMAGE_TABLE, 4u,
                       0x40u, nullptr, 0u},
        GuestEntryRule{"empty", &input_mapping_build_none, EntryRuleKind::slot, "test", nullptr, 0, IMAGE_TABLE, 8u, 0u, nullptr, 0u},
    });
    ASSERT_TRUE(o[0].bound) << o[0].reason;
    EXPECT_EQ(o[0].addr, r["target_u"]);
    EXPECT_NE(o[1].reason.find("opens no frame of 0x40 bytes"), std::string::npos) << o[1].reason;
    EXPECT_NE(o[2].reason.find("holds 0"), std::string::npos) << o[2].reason;
    const u32 cam = 0x08A5F000u;
    set(cam, camera::zoom, 1.0f);
    set(cam, camera::zoom_target, 2.0f);
    ctx.a0() = cam;
    EXPECT_EQ(fatal_message_of([&] { call_addr(ctx, rd32(IMAGE_TABLE + 4)); }),
              "constant: camera_zoom_rate is read, but its value in the game image is not known yet");
}

INSTANTIATE_TEST_SUITE_P(Compilers, EntryRules, ::testing::ValuesIn(BUILDS),
                         [](const ::testing::TestParamInfo<Build>& b) { return std::string(b.param.name); });

// With no image loaded nothing runs.
TEST(EntryRulesWithoutImage, NothingRuns) {
    std::vector<EntryRuleOutcome> out;
    EXPECT_EQ(entry_rules_run(guest_entry_rules, guest_entry_rule_count, ImageText{}, out), 0u);
    for (const EntryRuleOutcome& o : out) EXPECT_FALSE(o.ran);
}

}  // namespace
