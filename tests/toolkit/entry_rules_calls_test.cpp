// The game's own entry rules that count a caller's calls or read a class table's word, run over
// images of real compiler output (tests/toolkit/entry_rules_calls: callers.c with each routine at
// its known entry, handlers.c with the chunk dispatcher at its entry and the routines the game's
// other rules find, routines.c with the routines the rules look for, each built by clang and by
// GCC, remade by make_bytes.sh; every test runs on each compiler's images).
// Every rule of the game runs, as the start-up runs them, with one rule of the test's own that
// places the board's start (its own rule reads code this image does not hold). On the image shaped
// as the callers run each rule finds its routine, along the chain where its caller is found by
// another rule; on the two variants, where one point of the caller (or of the table) differs, it
// finds nothing and says why. One process per test: each loads its own image.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/toolkit/entry_rules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace toolkit_entry_rules_calls_test {
namespace {
struct Placed {
    u32 at;
    const u32* words;
    size_t count;
};
struct Symbol {
    const char* name;
    u32 at;
};
namespace clang_build {
#include "tests/toolkit/entry_rules_calls/image_bytes.inc"
}
namespace gcc_build {
#include "tests/toolkit/entry_rules_calls/image_bytes_gcc.inc"
}

// One compiler's three images (as the routines are, and the two variants): their sections, their
// routines, and gp.
struct Image {
    const Placed* placed;
    size_t count;
    const Symbol* symbols;
    size_t symbol_count;
    u32 gp;
};
struct Build {
    const char* name;
    Image image[3];
};
#define IMAGE(ns, v) {ns::image##v, std::size(ns::image##v), ns::image##v##_symbols, std::size(ns::image##v##_symbols), ns::image##v##_gp}
const Build BUILDS[] = {{"Clang", {IMAGE(clang_build, 0), IMAGE(clang_build, 1), IMAGE(clang_build, 2)}},
                        {"Gcc", {IMAGE(gcc_build, 0), IMAGE(gcc_build, 1), IMAGE(gcc_build, 2)}}};
#undef IMAGE
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

// The image: one segment over every placed section; its text runs from below the first caller to
// the end of the handlers' block, its data (the routines' words and the class tables) after.
constexpr u32 SEGMENT = 0x08813000u, TEXT_END = 0x08B80000u, SEGMENT_END = 0x08C32000u;

u32 symbol(const Image& image, const char* name) {
    for (size_t i = 0; i < image.symbol_count; ++i)
        if (std::strcmp(image.symbols[i].name, name) == 0) return image.symbols[i].at;
    ADD_FAILURE() << "no routine " << name << " in the image";
    return 0;
}

class EntryRulesCalls : public GuestFixture, public ::testing::WithParamInterface<Build> {
protected:
    TempDir dir;
    std::vector<EntryRuleOutcome> outcomes;

    void load(const Image& image) {
        const Placed* placed = image.placed;
        std::vector<u8> seg(SEGMENT_END - SEGMENT, 0);
        for (size_t k = 0; k < image.count; ++k) {
            ASSERT_GE(placed[k].at, SEGMENT);
            ASSERT_LE(placed[k].at + 4 * placed[k].count, SEGMENT_END);
            for (size_t i = 0; i < placed[k].count; ++i)
                EbootBuilder::put32(seg, placed[k].at - SEGMENT + 4 * (u32)i, placed[k].words[i]);
        }
        EbootBuilder b;
        b.add_segment(SEGMENT - IMAGE_BASE, seg);
        b.sections.push_back({".text", SEGMENT - IMAGE_BASE, TEXT_END - SEGMENT});
        b.sections.push_back({".rodata", TEXT_END - IMAGE_BASE, SEGMENT_END - TEXT_END});
        b.gp = image.gp;
        b.write(dir.file("EBOOT.BIN"));
        ASSERT_EQ(load_eboot(dir.file("EBOOT.BIN").c_str()), 0) << load_eboot_problem();
        // The game's rules as the start-up runs them, and the test's word for the board's start.
        std::vector<GuestEntryRule> rules(guest_entry_rules, guest_entry_rules + guest_entry_rule_count);
        rules.push_back(GuestEntryRule{"turn_start_enter", entry::turn_start_enter.fn, EntryRuleKind::slot, "test",
                                       nullptr, 0, symbol(image, "board_start_table"), 0u, 0u, nullptr, 0u});
        entry_rules_run(rules.data(), (u32)rules.size(), image_text_of_loaded_image(), outcomes);
    }

public:
    static u32 rule_of(const char* function) {
        for (u32 i = 0; i < guest_entry_rule_count; ++i)
            if (std::strcmp(guest_entry_rules[i].function, function) == 0) return i;
        return guest_entry_rule_count;
    }
};

// Each rule, whose routine routines.c names as the game does: the variant image in which one point
// of its caller (or table) differs, with what the refusal says.
struct Row {
    const char* function;
    int variant;
    const char* refused;
};
constexpr const char* REGISTER = "goes through a register";
constexpr const char* DISAGREE = "the callers disagree";
constexpr const char* MID_BODY = "is no start of a routine";
constexpr const char* ORDER_OPEN = "the code's ways leave their order open";
const Row rows[] = {
    // The single-view node: the base's part first (through a loaded pointer in the variant); the
    // save's words all go through the file writer, and in the variant a flush comes last.
    {"handler_node_base_disable", 1, REGISTER},
    {"record_base_load", 2, REGISTER},
    {"record_base_save_file", 1, REGISTER},
    {"file_write", 2, DISAGREE},
    {"record_base_write_stream", 1, REGISTER},
    // The tint node: the base constructor first, the size's one call (a second one in the
    // variant), the base record second after the version word, the base's apply and the owner's
    // flag.
    {"tint_node_base_ctor", 1, REGISTER},
    {"record_base_size2", 1, DISAGREE},
    {"record_base_write_stream2", 1, REGISTER},
    {"record_base_load2", 1, REGISTER},
    {"tint_node_base_apply", 1, REGISTER},
    {"owner_record_flag76", 2, REGISTER},
    // Callers counted from both ends get one call more in the variant; the others call through
    // a loaded pointer.
    {"models_hook_init", 1, DISAGREE},
    {"models_hook_shutdown", 2, REGISTER},
    {"vehicle_clear_inputs", 1, DISAGREE},
    {"sound_play_at", 1, DISAGREE},
    {"event_dispatch_clear_queue", 1, DISAGREE},
    {"sound_defs_reset_handles", 1, DISAGREE},
    {"sound_stream_release_all", 1, DISAGREE},
    {"objmgr_schedule_restore", 1, DISAGREE},
    {"object_colour_set", 1, DISAGREE},
    {"sound_cue_play", 1, DISAGREE},
    {"music_stream_stop", 1, DISAGREE},
    // The handler tree's overlay runs the device's pre-draw hook first (through a loaded pointer
    // in the variant).
    {"gfx_predraw_hook", 1, REGISTER},
    // The beam node's class table: in the variant each of these words points eight bytes into
    // its method.
    {"effect_beam_dtor", 1, MID_BODY},
    {"effect_beam_delete", 1, MID_BODY},
    {"effect_beam_sync_effect", 1, MID_BODY},
    {"effect_beam_refresh_effect", 1, MID_BODY},
    {"effect_beam_stop_effect", 1, MID_BODY},
    {"effect_beam_trace", 1, MID_BODY},
    // Rules whose caller another rule finds: the chunk handlers by their tags, the playback
    // node's step by its class table's word, the tunables' loader by the hash it asks for, the
    // hub's board by the board start's second call; the size setter is found so too, and its
    // one call is the rectangle's.
    {"spawn_tunables_read", 1, REGISTER},
    {"anim_table_set_cell", 1, DISAGREE},
    {"anim_table_read", 1, DISAGREE},
    {"sound_cue_list_load", 1, DISAGREE},
    {"cutscene_free_attachment_slot", 1, DISAGREE},
    {"cutscene_attachment_create", 1, REGISTER},
    {"subclass_factory27", 1, REGISTER},
    {"sound_stream_has_duration", 1, REGISTER},
    {"ui_entry_size_set", 1, DISAGREE},
    {"ui_entry_rect_set", 2, DISAGREE},
    // The curve chunk's one call more at its end leaves its call -5 on either arm of the loop.
    {"widget_anim_curve_find", 1, ORDER_OPEN},
    {"ui_sounds_load", 1, DISAGREE},
};

TEST_P(EntryRulesCalls, EachRuleFindsItsRoutineWhereTheCallersRunAsKnown) {
    ASSERT_NO_FATAL_FAILURE(load(GetParam().image[0]));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.function);
        const u32 i = rule_of(row.function);
        ASSERT_LT(i, guest_entry_rule_count);
        const EntryRuleOutcome& o = outcomes[i];
        const u32 routine = symbol(GetParam().image[0], row.function);
        EXPECT_TRUE(o.bound) << o.reason;
        EXPECT_EQ(o.addr, routine) << guest_entry_rules[i].text;
        EXPECT_EQ(dispatch_lookup(routine), guest_entry_rules[i].fn);
    }
}

// The routines stand where they stood; only the caller's one point (or the table's) differs.
void expect_refused(const std::vector<EntryRuleOutcome>& outcomes, int variant, const Image& image) {
    for (const Row& row : rows) {
        if (row.variant != variant) continue;
        SCOPED_TRACE(row.function);
        const u32 i = EntryRulesCalls::rule_of(row.function);
        ASSERT_LT(i, guest_entry_rule_count);
        const EntryRuleOutcome& o = outcomes[i];
        EXPECT_TRUE(o.ran);
        EXPECT_FALSE(o.bound) << std::hex << o.addr;
        EXPECT_NE(o.reason.find(row.refused), std::string::npos) << o.reason;
        EXPECT_EQ(dispatch_lookup(symbol(image, row.function)), nullptr);
    }
}

TEST_P(EntryRulesCalls, EachRuleOfTheFirstVariantRefusesWhereItsCallerDiffersInOnePoint) {
    ASSERT_NO_FATAL_FAILURE(load(GetParam().image[1]));
    expect_refused(outcomes, 1, GetParam().image[1]);
}

TEST_P(EntryRulesCalls, EachRuleOfTheSecondVariantRefusesWhereItsCallerDiffersInOnePoint) {
    ASSERT_NO_FATAL_FAILURE(load(GetParam().image[2]));
    expect_refused(outcomes, 2, GetParam().image[2]);
}

// Counting the calls of a caller whose arms exclude each other, laid out in the other order than
// the source's: the call before the arms and the last one (on GCC a tail jump in each arm, both to
// the same routine) are sure; a number either arm's call may take is refused, naming two calls that
// may stand there (for call 2, the two arms').
TEST_P(EntryRulesCalls, CallsOnArmsThatExcludeEachOtherAreCountedOnlyWhereTheyAgree) {
    const Image& image = GetParam().image[0];
    ASSERT_NO_FATAL_FAILURE(load(image));
    const GuestEntry arms{symbol(image, "arms_caller"), nullptr, false};
    const struct {
        i32 k;
        const char* routine;  // found, or null: refused
    } cases[] = {{1, "arms_lead"}, {2, nullptr}, {-1, "arms_tail"}, {-2, nullptr}};
    std::vector<GuestEntryRuleSite> sites;
    for (const auto& c : cases) sites.push_back({"arms_caller", &arms, c.k});
    std::vector<GuestEntryRule> rules;
    for (const GuestEntryRuleSite& s : sites)
        rules.push_back(GuestEntryRule{"test_rule", entry::camera_zoom_step.fn, EntryRuleKind::call, "test", &s, 1u, 0u, 0u, 0u,
                                       nullptr, 0u});
    std::vector<EntryRuleOutcome> o;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].k);
        entry_rules_run(&rules[i], 1u, image_text_of_loaded_image(), o);
        if (cases[i].routine) {
            EXPECT_TRUE(o[0].bound) << o[0].reason;
            EXPECT_EQ(o[0].addr, symbol(image, cases[i].routine)) << std::hex << o[0].addr;
            continue;
        }
        EXPECT_FALSE(o[0].bound) << std::hex << o[0].addr;
        EXPECT_NE(o[0].reason.find(ORDER_OPEN), std::string::npos) << o[0].reason;
        if (cases[i].k != 2) continue;  // from the end, GCC's tail jump may stand there too
        for (const char* arm : {"arms_when_none", "arms_when_owned"}) {
            char to[24];
            std::snprintf(to, sizeof to, " to 0x%08X", symbol(image, arm));
            EXPECT_NE(o[0].reason.find(to), std::string::npos) << arm << ": " << o[0].reason;
        }
    }
}

// Counting the calls of a switch dispatched through a table: the call before the switch is the
// first on every way; the second is a case's, and cases that call different routines leave it
// open (the reason names a call of each).
TEST_P(EntryRulesCalls, CallsInTheCasesOfASwitchAreCountedOnlyWhereTheyAgree) {
    const Image& image = GetParam().image[0];
    ASSERT_NO_FATAL_FAILURE(load(image));
    const GuestEntry caller{symbol(image, "count_switch_caller"), nullptr, false};
    for (const i32 k : {1, 2}) {
        SCOPED_TRACE(k);
        const GuestEntryRuleSite site{"count_switch_caller", &caller, k};
        const GuestEntryRule rule{"test_rule", entry::camera_zoom_step.fn, EntryRuleKind::call, "test", &site, 1u, 0u, 0u, 0u, nullptr, 0u};
        std::vector<EntryRuleOutcome> o;
        entry_rules_run(&rule, 1u, image_text_of_loaded_image(), o);
        if (k == 1) {
            EXPECT_TRUE(o[0].bound) << o[0].reason;
            EXPECT_EQ(o[0].addr, symbol(image, "count_lead")) << std::hex << o[0].addr;
            continue;
        }
        EXPECT_FALSE(o[0].bound) << std::hex << o[0].addr;
        EXPECT_NE(o[0].reason.find(ORDER_OPEN), std::string::npos) << o[0].reason;
        for (const char* arm : {"count_even", "count_odd"}) {
            char to[24];
            std::snprintf(to, sizeof to, " to 0x%08X", symbol(image, arm));
            EXPECT_NE(o[0].reason.find(to), std::string::npos) << arm << ": " << o[0].reason;
        }
    }
}

// A `calls` list read along the ways of the code, whatever order its blocks stand in: GCC makes
// join_caller's last call at the end of each way (address order: after, maybe, after), and
// loop_caller's rare call stands past the other on both compilers. Refused: the list's two last
// calls swapped, the second variant's one way that runs them swapped, and calls on the two arms
// of a loop's round in either order (the rounds run them so), and a switch's last call listed
// before its cases. The cases of a switch are reached through its table's labels and exclude each
// other: a list that puts them between the calls before and after the switch fits, also where
// GCC lays the cases out past the routine's first return (each case of switch_caller returns on
// its own), and a list that leaves cases out fits no routine. long_caller's list is eighteen long.
TEST_P(EntryRulesCalls, ACallsListHoldsWhereEveryWayRunsItsCallsInItsOrder) {
    std::vector<const char*> long_list(16, "long_step");
    long_list.insert(long_list.end(), {"long_maybe", "long_after"});
    const std::vector<const char*> count_list = {"count_lead", "count_even", "count_odd", "count_even", "count_odd", "count_even", "count_odd", "count_tail"};
    const std::vector<const char*> count_tail_early = {"count_lead", "count_tail", "count_even", "count_odd", "count_even", "count_odd", "count_even", "count_odd"};
    const std::vector<const char*> switch_list = {"switch_lead", "switch_case_a", "switch_case_b", "switch_case_c", "switch_case_d",
                                                  "switch_case_e", "switch_case_c", "switch_tail"};
    const struct {
        int variant;
        const char* caller;
        std::vector<const char*> list;
        std::vector<std::string> refused;  // parts of the reason after the caller's; none: the caller is found
        const char* about = "the routine at 0x%08X calls them, but ";  // the reason's part about the caller
    } cases[] = {
        {0, "join_caller", {"join_lead", "join_maybe", "join_after"}, {}},
        {0, "join_caller", {"join_lead", "join_after", "join_maybe"}, {"to join_after runs on a way after the call at", " to join_maybe,"}},
        {0, "loop_caller", {"loop_lead", "loop_maybe", "loop_each", "loop_done"}, {}},
        {0, "loop_arms_caller", {"loop_arm_a", "loop_arm_b"}, {"stand in one loop", "to loop_arm_a", "to loop_arm_b"}},
        {0, "loop_arms_caller", {"loop_arm_b", "loop_arm_a"}, {"stand in one loop", "to loop_arm_a", "to loop_arm_b"}},
        {0, "long_caller", long_list, {}},
        {1, "join_caller", {"join_lead", "join_maybe", "join_after"}, {"to join_maybe runs on a way after the call at", " to join_after,"}},
        {0, "switch_caller", switch_list, {}},
        {0, "switch_caller", {"switch_lead", "switch_case_a", "switch_tail"},
         {"no routine of the image makes exactly the calls switch_lead, switch_case_a, switch_tail"}, ""},
        {0, "count_switch_caller", count_list, {}},
        {0, "count_switch_caller", count_tail_early, {"to count_tail runs on a way after the call at", " to count_odd,"}},
    };
    int loaded = -1;
    for (const auto& c : cases) {
        std::string list;
        for (const char* name : c.list) list += std::string(" ") + name;
        SCOPED_TRACE(::testing::Message() << c.caller << " in image " << c.variant << ", the list" << list);
        const Image& image = GetParam().image[c.variant];
        if (loaded != c.variant) {
            ASSERT_NO_FATAL_FAILURE(load(image));
            loaded = c.variant;
        }
        std::vector<GuestEntry> entries;
        entries.reserve(c.list.size());
        std::vector<GuestEntryRuleSite> sites;
        for (const char* name : c.list) {
            entries.push_back(GuestEntry{symbol(image, name), nullptr, false});
            sites.push_back({name, &entries.back(), 0});
        }
        const GuestEntryRule rule{"test_rule", entry::camera_zoom_step.fn, EntryRuleKind::calls, "test", sites.data(), (u32)sites.size(),
                                  0u, 0u, 0u, nullptr, 0u};
        std::vector<EntryRuleOutcome> o;
        entry_rules_run(&rule, 1u, image_text_of_loaded_image(), o);
        if (c.refused.empty()) {
            EXPECT_TRUE(o[0].bound) << o[0].reason;
            EXPECT_EQ(o[0].addr, symbol(image, c.caller)) << std::hex << o[0].addr;
            continue;
        }
        EXPECT_FALSE(o[0].bound) << std::hex << o[0].addr;
        char at[96];
        std::snprintf(at, sizeof at, c.about, symbol(image, c.caller));
        std::vector<std::string> parts{at};
        parts.insert(parts.end(), c.refused.begin(), c.refused.end());
        for (const std::string& part : parts) EXPECT_NE(o[0].reason.find(part), std::string::npos) << part << ": " << o[0].reason;
    }
}

INSTANTIATE_TEST_SUITE_P(Compilers, EntryRulesCalls, ::testing::ValuesIn(BUILDS),
                         [](const ::testing::TestParamInfo<Build>& b) { return std::string(b.param.name); });

}  // namespace
}  // namespace toolkit_entry_rules_calls_test
