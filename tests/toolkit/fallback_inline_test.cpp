// Helpers the original compiler may have inlined: the graph stops at a callee with a known entry
// because the image's code calls it there, so before a routine gives way the start-up's walk reads
// the routine's image code (built by clang and by GCC, tests/toolkit/fallback/inlined.c and
// flyer.c; every test runs on each build, the routines at the same entries in both) and confirms
// each such call. Where the call is missing, or the code cannot be followed far enough to tell,
// the callee's reasons keep the routine ours and its notices go with the routine's runs.
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>
#include "game/entities/starfighter/entries.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/fallback.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace toolkit_fallback_inline_test {
namespace {
namespace clang_build {
#include "tests/toolkit/fallback/inlined_bytes.inc"
}
namespace gcc_build {
#include "tests/toolkit/fallback/inlined_gcc_bytes.inc"
}
// The routines' entries, which both builds share.
using namespace clang_build;
// flyer.c's routine at flyer_companion_node_query's entry, as each compiler built it.
namespace flyer_clang {
#include "tests/toolkit/fallback/flyer_bytes.inc"
}
namespace flyer_gcc {
#include "tests/toolkit/fallback/flyer_gcc_bytes.inc"
}

struct Code {
    u32 at;
    const u32* words;
    u32 count;
};
#define CODE(ns, name) Code{ns::name##_at, ns::name##_words, ns::name##_count}
#define TALLY_OF(ns) \
    {CODE(ns, tally_bump), CODE(ns, tally_relink), CODE(ns, score_add), \
     CODE(ns, score_add_inlined), CODE(ns, relink_all), CODE(ns, relink_all_inlined), \
     CODE(ns, score_step), CODE(ns, score_via_step), CODE(ns, score_by_hook), \
     CODE(ns, score_by_kind)}
#define PLACES_OF(ns) \
    {CODE(ns, tally_bump), CODE(ns, score_add_cold), CODE(ns, score_add_twice), \
     CODE(ns, tally_settle), CODE(ns, score_settle), CODE(ns, score_settle_inlined), \
     CODE(ns, score_settle_all_inlined), CODE(ns, score_add_maybe), CODE(ns, score_add_branch), \
     CODE(ns, score_pass), CODE(ns, score_pass_inlined)}
// Each build's routines: the first graph's, and the second's (score_pass has no entry the game
// knows: no node).
const Code TALLY[2][10] = {TALLY_OF(clang_build), TALLY_OF(gcc_build)};
const Code PLACES[2][11] = {PLACES_OF(clang_build), PLACES_OF(gcc_build)};
#undef TALLY_OF
#undef PLACES_OF
#undef CODE

// The helper's reason is a long one (six long global names), as the tool writes for a helper using
// many records of the state area: the reason the caller takes holds all of it.
const std::string BUMP_REASON =
    "uses tally_running_totals_of_every_player_in_the_current_match, "
    "tally_running_totals_of_every_team_in_the_current_match, tally_bonus_multipliers_by_stage_and_difficulty, "
    "tally_last_scoring_event_per_player_for_the_replay_view, tally_streak_counters_kept_between_rounds_of_a_match, "
    "tally_penalty_counters_kept_between_rounds_of_a_match and 4 more, which our code placed in the state area";

class FallbackInlinedHelpers : public GuestFixture {
protected:
    TempDir dir;

    // A synthetic image whose code section runs from the first routine to the end of the last,
    // their words put in as the image holds them.
    void load(const Code* code, std::size_t count) {
        const u32 from = code[0].at, to = code[count - 1].at + 4u * code[count - 1].count;
        EbootBuilder b;
        b.add_segment(from - IMAGE_BASE, std::vector<u8>(to - from, 0));
        b.sections.push_back(EbootBuilder::Section{".text", from - IMAGE_BASE, to - from});
        const std::string path = dir.file("EBOOT.BIN");
        b.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        for (std::size_t k = 0; k < count; ++k) image_table_put(code[k].at, code[k].words, code[k].count);
    }
};
// The tests, on clang's build (0) and GCC's (1).
class FallbackInlinedBuilds : public FallbackInlinedHelpers, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Compilers, FallbackInlinedBuilds, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(i.param == 0 ? "Clang" : "Gcc"); });

// One graph: the helpers tally_bump (a keep reason) and tally_relink (a notice only), each caller
// reading one unknown constant, score_via_step through a step without a known entry. The callers
// whose image code calls the helper give way; the ones built with the helper inlined, calling it
// through a register or through a table of jumps take its reason, and the inlined notice-only
// helper passes its notice on to a routine that still gives way.
TEST_P(FallbackInlinedBuilds, CallersTakeTheReasonsAndNoticesOfHelpersTheirImageCodeDoesNotCall) {
    // Beyond the game's own code: nothing of ours is registered at these addresses.
    for (const Code& c : TALLY[GetParam()]) ASSERT_EQ(dispatch_lookup(c.at), nullptr) << std::hex << c.at;
    load(TALLY[GetParam()], std::size(TALLY[0]));
    enum : u32 { BUMP, RELINK, ADD, ADD_INLINED, RELINK_ALL, RELINK_INLINED, STEP, VIA_STEP, BY_HOOK, BY_KIND, COUNT };
    const char* const names[COUNT] = {"tally_bump", "tally_relink", "score_add",      "score_add_inlined", "relink_all",
                                      "relink_all_inlined", "score_step", "score_via_step", "score_by_hook", "score_by_kind"};
    const u32 at[COUNT] = {tally_bump_at,     tally_relink_at, score_add_at,  score_add_inlined_at, relink_all_at, relink_all_inlined_at,
                           0u /* no known entry */, score_via_step_at, score_by_hook_at, score_by_kind_at};
    std::vector<FallbackNode> nodes;
    std::vector<u32> addrs, entry;
    const u32 callers[] = {VIA_STEP};
    for (u32 n = 0; n < COUNT; ++n) {
        nodes.push_back(FallbackNode{names[n], at[n] ? FallbackKind::known : FallbackKind::unknown, (u32)addrs.size(), at[n] ? 1u : 0u, 0u,
                                     0u, n == BUMP ? 1u : 0u, n == RELINK ? 1u : 0u, 0u, n == STEP ? 1u : 0u});
        if (at[n]) addrs.push_back(at[n]);
        entry.push_back(at[n]);
    }
    const char* const reasons[] = {BUMP_REASON.c_str(), nullptr};
    const u32 keeps[] = {0u};
    const u32 direct[] = {ADD, ADD_INLINED, RELINK_ALL, RELINK_INLINED, STEP, BY_HOOK, BY_KIND};
    const FallbackSource sources[] = {{"k_tally_scale", false, 0u, 4u, 0u, (u32)std::size(direct)}};
    // What the tool emits: each caller with the helpers its run calls at their entries.
    const u32 inline_callees[] = {BUMP, BUMP, RELINK, RELINK, BUMP, BUMP, BUMP, RELINK};
    const FallbackInline inlines[] = {{ADD, 0u, 1u},     {ADD_INLINED, 1u, 1u}, {RELINK_ALL, 2u, 1u}, {RELINK_INLINED, 3u, 1u},
                                      {VIA_STEP, 4u, 1u}, {BY_HOOK, 5u, 1u},     {BY_KIND, 6u, 2u}};
    // Each place in the caller's own body, but score_via_step's, which lies in our score_step.
    const u32 places[] = {1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u};
    const u32 own_places[] = {1u, 1u, 1u, 1u, 0u, 1u, 1u, 1u};
    FallbackGraph g{nodes.data(), (u32)nodes.size(), addrs.data(), callers, sources, 1u, direct, reasons, keeps};
    g.inlines = inlines;
    g.inline_count = (u32)std::size(inlines);
    g.inline_callees = inline_callees;
    g.inline_sites = places;
    g.inline_own_sites = own_places;

    const FallbackWalk walk = fallback_walk(g, entry, {true});
    std::vector<std::string> gives, kept;
    for (const FallbackLine& l : walk.gives) gives.push_back(l.name + " (" + l.reason + ") notices " + std::to_string(l.notices));
    for (const auto& [name, why] : walk.kept) kept.push_back(name + ": " + why);
    const std::vector<std::string> expected_gives = {
        "score_add (reads k_tally_scale) notices 0",
        // Its loop may run no time: the call is on no way that skips it, and the notice goes along.
        "relink_all (reads k_tally_scale) notices 1",
        "relink_all_inlined (reads k_tally_scale) notices 1",
        "score_via_step (reads k_tally_scale) notices 0",
    };
    EXPECT_EQ(gives, expected_gives);
    // Where each build makes the call through a register and the jump through its table (and the
    // jump's word: clang jumps through at, GCC through v0).
    const bool gcc = GetParam() == 1;
    const std::string hook_call = gcc ? "0x08C4040C" : "0x08C40410",
                      table_jump = gcc ? "0x08C404A0 (word 0x00400008)" : "0x08C404A8 (word 0x00200008)";
    const std::vector<std::string> expected_kept = {
        "score_add_inlined: the image's code does not call tally_bump (inlined?), which stays ours: " + BUMP_REASON,
        "score_by_hook: the image's code does not call tally_bump directly (its call through a register at " + hook_call +
            " is not followed), which stays ours: " + BUMP_REASON,
        "score_by_kind: the image's code cannot be followed to a call of tally_bump (0x08C40480 cannot be traced: a jump "
        "through a register (a jump table or a computed tail call) at " + table_jump + "), which stays ours: " +
            BUMP_REASON,
    };
    EXPECT_EQ(kept, expected_kept);
}

// Each place our run names a helper at must be proved by a call of the image's code that lies on
// every way through the caller, and down through helpers that keep nothing of their own. A caller
// that calls the helper at fewer places than our run names it (the rare way keeps the call, the
// other does the work inline) takes the helper's reasons, and so does one that calls it at as many
// places where one of them lies on some ways only: once on every way and once on the rare way
// (the other way doing nothing, or the helper's work inline), or on one way only. A place of the
// caller's own body is not proved by a call in a step it calls, while its own body does the
// helper's work inline. A helper with no reasons whose own callee has some is listed too: a caller
// that calls it, or does its work inline and calls the inner helper at its entry, gives way; one
// that inlined both takes the inner helper's reasons.
TEST_P(FallbackInlinedBuilds, EveryPlaceOfAHelperAndTheHelpersBelowAnInlinedOneMustBeCalled) {
    const Code* const code = PLACES[GetParam()];

    for (const Code& c : PLACES[GetParam()]) ASSERT_EQ(dispatch_lookup(c.at), nullptr) << std::hex << c.at;
    load(code, std::size(PLACES[0]));
    enum : u32 { BUMP, COLD, TWICE, SETTLE, BY_SETTLE, SETTLE_INLINED, ALL_INLINED, MAYBE, BRANCH, PASS_INLINED, COUNT };
    const char* const names[COUNT] = {"tally_bump",   "score_add_cold",       "score_add_twice",          "tally_settle",
                                      "score_settle", "score_settle_inlined", "score_settle_all_inlined", "score_add_maybe",
                                      "score_add_branch", "score_pass_inlined"};
    const u32 at[COUNT] = {tally_bump_at,           score_add_cold_at,           score_add_twice_at, tally_settle_at,
                           score_settle_at,         score_settle_inlined_at,     score_settle_all_inlined_at,
                           score_add_maybe_at,      score_add_branch_at,         score_pass_inlined_at};
    std::vector<FallbackNode> nodes;
    std::vector<u32> addrs, entry;
    for (u32 n = 0; n < COUNT; ++n) {
        nodes.push_back(FallbackNode{names[n], FallbackKind::known, n, 1u, 0u, 0u, n == BUMP ? 1u : 0u, 0u, 0u, 0u});
        addrs.push_back(at[n]);
        entry.push_back(at[n]);
    }
    const char* const reasons[] = {BUMP_REASON.c_str(), nullptr};
    const u32 keeps[] = {0u};
    const u32 direct[] = {COLD, TWICE, BY_SETTLE, SETTLE_INLINED, ALL_INLINED, MAYBE, BRANCH, PASS_INLINED};
    const FallbackSource sources[] = {{"k_tally_scale", false, 0u, 4u, 0u, (u32)std::size(direct)}};
    // What the tool emits: each caller's helpers with the places its run names each (our
    // score_add_cold, score_add_twice and score_add_branch name tally_bump twice; our
    // score_pass_inlined names it once, in its own body), and the helper's own row; every place in
    // the caller's own body (the graph gives no own-body figures).
    const u32 inline_callees[] = {BUMP, BUMP, BUMP, SETTLE, SETTLE, SETTLE, BUMP, BUMP, BUMP};
    const u32 inline_sites[] = {2u, 2u, 1u, 1u, 1u, 1u, 1u, 2u, 1u};
    const FallbackInline inlines[] = {{COLD, 0u, 1u},      {TWICE, 1u, 1u},          {SETTLE, 2u, 1u},    {BY_SETTLE, 3u, 1u},
                                      {SETTLE_INLINED, 4u, 1u}, {ALL_INLINED, 5u, 1u}, {MAYBE, 6u, 1u},    {BRANCH, 7u, 1u},
                                      {PASS_INLINED, 8u, 1u}};
    FallbackGraph g{nodes.data(), (u32)nodes.size(), addrs.data(), nullptr, sources, 1u, direct, reasons, keeps};
    g.inlines = inlines;
    g.inline_count = (u32)std::size(inlines);
    g.inline_callees = inline_callees;
    g.inline_sites = inline_sites;

    const FallbackWalk walk = fallback_walk(g, entry, {true});
    std::vector<std::string> gives, kept;
    for (const FallbackLine& l : walk.gives) gives.push_back(l.name);
    for (const auto& [name, why] : walk.kept) kept.push_back(name + ": " + why);
    EXPECT_EQ(gives, (std::vector<std::string>{"score_settle", "score_settle_inlined"}));
    const std::string some_ways =
        "the image's code calls tally_bump on some ways from its entry only (inlined on the others?), which stays ours: " + BUMP_REASON;
    const std::vector<std::string> expected_kept = {
        "score_add_cold: the image's code calls tally_bump at 1 of the 2 places our run names it (inlined at the others?), "
        "which stays ours: " + BUMP_REASON,
        "score_add_twice: " + some_ways,
        "score_settle_all_inlined: the image's code calls tally_bump at 0 of the 1 places its own work and that of "
        "tally_settle (inlined?) name it, which stays ours: " + BUMP_REASON,
        "score_add_maybe: " + some_ways,
        "score_add_branch: " + some_ways,
        "score_pass_inlined: the image's code calls tally_bump at 0 of the 1 places its own body names it (a call in a "
        "routine it calls stands for none of them; inlined?), which stays ours: " + BUMP_REASON,
    };
    EXPECT_EQ(kept, expected_kept);
}

// The real start-up on the game's graph: flyer_companion_node_query would give way for a
// placeholder its run reaches, and our code calls two routines of the session settings from it at
// their entries, which keep ours. Its image code here does their work inline: the routine stays
// ours, and the placeholder's reason says which calls the image's code does not make.
TEST_P(FallbackInlinedBuilds, TheStartUpKeepsOursARoutineWhoseImageCodeInlinesItsHelpers) {
    const Code query[2] = {{flyer_clang::flyer_node_query_inlined_at, flyer_clang::flyer_node_query_inlined_words,
                            flyer_clang::flyer_node_query_inlined_count},
                           {flyer_gcc::flyer_node_query_inlined_at, flyer_gcc::flyer_node_query_inlined_words,
                            flyer_gcc::flyer_node_query_inlined_count}};
    ASSERT_EQ(query[GetParam()].at, entry::flyer_companion_node_query.addr);
    load(&query[GetParam()], 1);
    image_code_prepare();
    log_capture_start();
    game_image_loaded();
    EXPECT_FALSE(dispatch_overridden(entry::flyer_companion_node_query.addr));
    EXPECT_FALSE(log_contains("image: from-image flyer_companion_node_query "));
    const char* why = game_fallback_reason("companion_vehicle_query", true);
    ASSERT_NE(why, nullptr);
    // The instance's helper, inlined, takes its own callee (the object constructor it runs for a
    // first instance) into the routine's body, which the image's code here does not call either.
    EXPECT_NE(std::string(why).find("the image's code calls object_base_ctor at 0 of the 1 places its own work and that of "
                                    "type8009_create (inlined?) name it, which stays ours: "),
              std::string::npos)
        << why;
    EXPECT_NE(std::string(why).find("flyer_companion_node_query stays ours: "), std::string::npos) << why;
}

}  // namespace
}  // namespace toolkit_fallback_inline_test
