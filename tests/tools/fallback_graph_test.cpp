// The analysis behind the fallback to the image's code: the lists it writes under game/status/ are
// the generated ones, and on a small tree the tool finds, for every unknown constant and placeholder, the routine
// that gives way, or the reason none does.
#include <gtest/gtest.h>
#include <deque>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "game/platform/entries.h"
#include "game/toolkit/fallback.h"
#include "runtime/core/hle.h"
#include "tests/support/child_process.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/test_paths.h"

namespace tools_fallback_graph_test {
namespace {

ChildResult run_tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ondrel_python_path, std::string(ondrel_source_dir) + "/tools/fallback_graph.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child(argv, {}, 120);
}

// A list the tool wrote into game/status/, with the wrapped lines of its sentences joined again
// (table rows stay one per line).
std::string written_list(const TempDir& d, const std::string& name) {
    std::string t = d.read_text("game/status/" + name + ".md");
    for (std::size_t at = 1; (at = t.find('\n', at)) != std::string::npos && at + 1 < t.size(); ++at)
        if (t[at - 1] != '\n' && t[at + 1] != '\n' && t[at - 1] != '|' && t[at + 1] != '|' && t[at + 1] != '<' &&
            t[at - 1] != '>')
            t[at] = ' ';
    return t;
}

TEST(FallbackGraph, StatusIsCurrent) {
    const ChildResult r = run_tool({"--check"});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

// Some records of the state area our code fills only through its helpers (the console's trees,
// the table of team accounts) or names only through a file-scope copy of the address (the tally
// link): a routine of the game whose image run would use the image's own copy of one (a lookup in
// an empty tree or an empty account table, a match token made from a link our code never filled)
// stays ours, with the reason.
TEST(FallbackGraph, RoutinesUsingRecordsOurHelpersFillStayOurs) {
    const ChildResult r = run_tool({"--dump-walk"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    const std::string& out = r.stdout_text;
    const struct {
        const char* routine;
        const char* why;
    } cases[] = {
        {"cmd_loadout_value_icon_draw", "the console's variable tree is a record of the state area"},
        {"team_plan_write", "the table of team accounts is a record of the state area"},
        {"session_player_find_or_create", "the tally link is a record of the state area"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        EXPECT_EQ(out.find(std::string("give\t") + c.routine + "\t"), std::string::npos);
        const std::size_t kept = out.find(std::string("kept\t") + c.routine + "\t");
        ASSERT_NE(kept, std::string::npos);
        const std::string line = out.substr(kept, out.find('\n', kept) - kept);
        EXPECT_NE(line.find(c.why), std::string::npos) << line;
    }
}

// The console registrations of two modules are placeholders whose entries rules find. Their
// image code registers through the console's routines at their known entries, which are ours,
// so the entries land in our trees: where every rule finds its value each runs from the image,
// though the routine that calls them stays ours.
TEST(FallbackGraph, ConsoleRegistrationsNotBuiltRunFromTheImageWhereRulesFind) {
    const std::string src = ondrel_source_dir;
    const std::string code =
        "import sys\n"
        "sys.path.insert(0, sys.argv[1] + '/tools')\n"
        "from fallback_analysis import Graph\n"
        "gr = Graph(sys.argv[1])\n"
        "gr.analyse(sys.argv[1] + '/tools/fallback_state.txt')\n"
        "gives, _ = gr.give_way(True)\n"
        "for n in sys.argv[2:]:\n"
        "    i = gr.index[n]\n"
        "    print(n, 'give' if i in gives else 'kept', '; '.join(gr.keeps(True)[i]), sep='\\t')\n";
    const char* names[] = {"properties_register_console", "gameplay_helpers_register_console", "register_server_commands"};
    std::vector<std::string> argv = {ondrel_python_path, "-c", code, src};
    argv.insert(argv.end(), std::begin(names), std::end(names));
    const ChildResult r = run_child(argv, {}, 120);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    for (const char* n : names) {
        SCOPED_TRACE(n);
        const std::size_t at = r.stdout_text.find(std::string(n) + "\t");
        ASSERT_NE(at, std::string::npos) << r.stdout_text;
        const std::string line = r.stdout_text.substr(at, r.stdout_text.find('\n', at) - at);
        const bool caller = std::string(n) == "register_server_commands";
        EXPECT_NE(line.find(caller ? "\tkept\t" : "\tgive\t"), std::string::npos) << line;
    }
}

// A known routine reaching a constant through a helper and a direct function gives way; one that
// uses a variable of the state area, or a host global a keep line names, stays ours with every
// reason it has; a constant read only below an entry-unknown routine is listed with the routines;
// a placeholder reached through a class-table slot of our own is covered by the known caller of
// the virtual call.
TEST(FallbackGraph, EveryRowIsCoveredOrListedWithItsReason) {
    const TempDir d;
    d.mkdirs("game/a");
    d.mkdirs("tools");
    d.write_text("tools/fallback_state.txt", "keep g_host_only - kept on the host side\n");
    d.write_text("game/a/entries.list",
                 "k_deep    -   data:f32   = ?\n"
                 "k_shared  -   data:f32   = ?\n"
                 "k_hidden  -   data:f32   = ?\n"
                 "k_host    -   data:f32   = ?\n"
                 "a_counter -   data:u32\n"
                 "a_vtable  -   data 8\n"
                 "p_missing -   placeholder\n");
    d.write_text("game/a/x.cpp",
                 "namespace {\nfloat deep_helper() { return entry::k_deep.get(); }\n}\n"
                 "GUEST_FUNCTION_DIRECT(middle_step) { ctx.setf(0, deep_helper()); }\n"
                 "GUEST_FUNCTION(top_known, 0x08900000) { gcall<entry::middle_step>(ctx); }\n"
                 "GUEST_FUNCTION(counts, 0x08900100) { entry::a_counter.set(entry::k_shared.get() > 0.0f ? 1u : 0u); }\n"
                 "GUEST_FUNCTION_ENTRY_UNKNOWN(hidden_top) { ctx.setf(0, entry::k_hidden.get()); }\n"
                 "int g_host_only;\n"
                 "GUEST_FUNCTION(host_user, 0x08900200) { g_host_only = 1; entry::a_counter.set(2u); "
                 "ctx.setf(0, entry::k_host.get() + entry::k_shared.get()); }\n"
                 "GUEST_FUNCTION_ENTRY_UNKNOWN(slot_fn) { gcall<entry::p_missing>(ctx); }\n"
                 "GUEST_TABLE_SLOT(a_vtable, 0x04, slot_fn)\n"
                 "GUEST_TABLE_SLOT(a_vtable, 0x00, slot_fn)\n"
                 "GUEST_FUNCTION(virtual_caller, 0x08900300) { gcall_virtual(ctx, ctx.a0(), 0x04_vb); }\n");
    EXPECT_EQ(run_tool({"--root", d.path, "--check"}).exit_code, 1) << "the empty status is stale";
    const ChildResult w = run_tool({"--root", d.path, "--write", "--figures"});
    ASSERT_EQ(w.exit_code, 0) << w.stderr_text;
    const std::string readme = written_list(d, "fallback");
    EXPECT_NE(readme.find("5 rows: 4 `= ?` constants and 1 placeholders. Where the image holds code at every entry and "
                          "no rule finds anything, 2 routines give way"),
              std::string::npos)
        << readme;
    EXPECT_EQ(readme.find("`k_deep`"), std::string::npos) << "covered by top_known";
    EXPECT_EQ(readme.find("`p_missing`"), std::string::npos) << "covered by virtual_caller";
    // Every reason is named: host_user's two, and for k_shared each group of routines with the
    // same reasons, in the order of their reasons' text.
    EXPECT_NE(readme.find("| `k_host` | constant | kept ours | host_user stays ours: kept on the host side; uses a_counter, "
                          "which our code placed in the state area |"),
              std::string::npos)
        << readme;
    EXPECT_NE(readme.find("| `k_shared` | constant | kept ours | host_user stays ours: kept on the host side; uses a_counter, "
                          "which our code placed in the state area; counts stays ours: uses a_counter, which our code "
                          "placed in the state area |"),
              std::string::npos)
        << readme;
    EXPECT_NE(readme.find("| `k_hidden` | constant | no known entry above it | read by hidden_top, reached only from "
                          "routines without a known entry: hidden_top |"),
              std::string::npos)
        << readme;
    EXPECT_EQ(run_tool({"--root", d.path, "--check"}).exit_code, 0);
}

// The start-up path's section: a step whose routine gives way to the image's code, one kept ours
// that reads a constant only on a branch, and one whose entry-unknown callee reads a constant on
// every run after a placeholder (which logs and returns, so the run goes on to the constant). Where
// the rules find their values, the branch's constant is found, but the callee's rule waits on a
// routine no rule finds, and so does the constant's rule on the callee: that step still stops.
// A second placeholder there has a rule on the step's known routine: where the rules find, the
// image's code runs at it and it is no longer met as a placeholder.
TEST(FallbackGraph, StartupPathNamesWhatCarriesEachStep) {
    const TempDir d;
    d.mkdirs("game/a");
    d.mkdirs("tools");
    d.write_text("tools/startup_path.txt",
                 "# steps\n"
                 "step the title: step_image\n"
                 "step the console: step_kept\n"
                 "step the load: step_stop, stop_reader\n"
                 "leave never_run - not on the path\n");
    d.write_text("game/a/entries.list",
                 "k_title   -   data:f32   = ?\n"
                 "k_branch  -   data:f32   = ?   @ return step_kept\n"
                 "k_stop    -   data:f32   = ?   @ return stop_reader\n"
                 "k_beyond  -   data:f32   = ?\n"
                 "a_counter -   data:u32\n"
                 "p_hole    -   placeholder\n"
                 "p_found   -   placeholder\n");
    d.write_text("game/a/x.cpp",
                 "GUEST_FUNCTION_DIRECT(title_helper) { ctx.setf(0, entry::k_title.get()); }\n"
                 "GUEST_FUNCTION(step_image, 0x08900100) { gcall<entry::title_helper>(ctx); }\n"
                 "GUEST_FUNCTION(step_kept, 0x08900200) {\n"
                 "    entry::a_counter.set(1u);\n"
                 "    if (entry::a_counter.get() != 0) ctx.setf(0, entry::k_branch.get());\n"
                 "}\n"
                 "GUEST_FUNCTION(never_run, 0x08900400) { ctx.setf(0, entry::k_beyond.get()); }\n"
                 "GUEST_FUNCTION_ENTRY_UNKNOWN(hidden) {}\n"
                 "GUEST_ENTRY_RULE(stop_reader, call hidden 1)\n"
                 "GUEST_ENTRY_RULE(p_found, call step_stop 2)\n"
                 "GUEST_FUNCTION_ENTRY_UNKNOWN(stop_reader) { ctx.setf(0, entry::k_stop.get()); gcall<entry::hidden>(ctx); }\n"
                 "GUEST_FUNCTION(step_stop, 0x08900300) {\n"
                 "    entry::a_counter.set(2u);\n"
                 "    gcall<entry::p_hole>(ctx);\n"
                 "    gcall<entry::p_found>(ctx);\n"
                 "    gcall<entry::stop_reader>(ctx);\n"
                 "    gcall<entry::never_run>(ctx);\n"
                 "}\n");
    const ChildResult w = run_tool({"--root", d.path, "--write"});
    ASSERT_EQ(w.exit_code, 0) << w.stderr_text;
    const std::string text = written_list(d, "startup-path");
    const std::string worst = text.substr(0, text.find("Where every rule finds its value:"));
    const std::string best = text.substr(text.find("Where every rule finds its value:"));
    const char* const kept = "ours, kept: uses a_counter, which our code placed in the state area";
    const std::string rows[] = {
        "| 1 | the title | `step_image` gives way (ours would reach `k_title`) | `step_image` | none | none | none |",
        std::string("| 2 | the console | `step_kept` ") + kept +
            " | none | none | reaches `k_branch` (read by `step_kept`; on a branch) | none |",
        std::string("| 3 | the load | `step_stop` ") + kept + "; `stop_reader` ours (entry not known)" +
            " | none | `k_stop` (read by `stop_reader`, through step_stop) | none | `p_hole`, `p_found` |",
    };
    for (const std::string& row : rows) EXPECT_NE(worst.find(row), std::string::npos) << row << "\n" << worst;
    EXPECT_NE(text.find("Where no rule finds anything, the run stops at step 3 (the load) at the latest, at `k_stop` "
                        "(read by `stop_reader`, through step_stop); the first row the walk meets on any branch is "
                        "at step 2 (the console): reaches `k_branch` (read by `step_kept`; on a branch)."),
              std::string::npos)
        << text;
    EXPECT_NE(best.find("| 2 | the console | `step_kept` " + std::string(kept) + " | none | none | none | none |"),
              std::string::npos)
        << "k_branch is found\n"
        << best;
    EXPECT_NE(best.find("| 3 | the load | `step_stop` " + std::string(kept) +
                        "; `stop_reader` ours (its rule waits on `hidden`, which nothing finds) | `p_found` | `k_stop` "
                        "(read by `stop_reader`, through step_stop) | none | `p_hole` |"),
              std::string::npos)
        << best;
    EXPECT_NE(text.find("Where every rule finds its value, the run stops at step 3 (the load) at the latest, at `k_stop` "
                        "(read by `stop_reader`, through step_stop)."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("k_beyond"), std::string::npos) << "a `leave` routine is not walked";
    EXPECT_EQ(run_tool({"--root", d.path, "--check"}).exit_code, 0);
    d.write_text("tools/startup_path.txt", "step the title: no_such_routine\n");
    const ChildResult bad = run_tool({"--root", d.path, "--check"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.stderr_text.find("no_such_routine: no such routine"), std::string::npos) << bad.stderr_text;
}

// The static initialisers run as the main thread's start-up takes them: those whose constructor
// wrapper has no known address by their sources' paths and lines (not by their names), then those
// the image's own lists reach. Among the latter the image's lists give the order, so the first row
// they read is no sure first stop. One of those whose routine's entry is known, and whose image
// run names nothing of ours, gives way there.
TEST(FallbackGraph, StaticInitialisersAreWalkedInTheOrderARunTakesThem) {
    const TempDir d;
    for (const char* dir : {"game/a", "game/b", "game/c", "tools"}) d.mkdirs(dir);
    d.write_text("tools/startup_path.txt", "step the static initialisers: statics\n");
    d.write_text("game/a/entries.list",
                 "k_zz   -   data:f32   = ?\n"
                 "k_aa   -   data:f32   = ?\n"
                 "k_la   -   data:f32   = ?\n"
                 "k_lb   -   data:f32   = ?\n"
                 "k_lc   -   data:f32   = ?\n");
    d.write_text("game/a/listed.cpp",
                 "GUEST_STATIC_INIT(lb_statics, -, 0x08900100, 0x08900200) { ctx.setf(0, entry::k_lb.get()); }\n"
                 "GUEST_STATIC_INIT(la_statics, -, 0x08900400, 0x08900500) { ctx.setf(0, entry::k_la.get()); }\n"
                 "GUEST_STATIC_INIT(lc_statics, 0x08900600, 0x08900700, 0x08900800) { ctx.setf(0, entry::k_lc.get()); }\n");
    d.write_text("game/b/early.cpp", "GUEST_STATIC_INIT(zz_statics) { ctx.setf(0, entry::k_zz.get()); }\n");
    d.write_text("game/c/late.cpp", "GUEST_STATIC_INIT(aa_statics) { ctx.setf(0, entry::k_aa.get()); }\n");
    ASSERT_EQ(run_tool({"--root", d.path, "--write"}).exit_code, 0);
    std::string text = written_list(d, "startup-path");
    EXPECT_NE(text.find("| 1 | the static initialisers | `zz_statics` ours; `aa_statics` ours; `lb_statics` ours; "
                        "`la_statics` ours; `lc_statics` gives way (ours would reach `k_lc`) | `lc_statics` | "
                        "`k_zz` (read by `zz_statics`) |"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Where no rule finds anything, the run stops at step 1 (the static initialisers) at the latest, "
                        "at `k_zz` (read by `zz_statics`)."),
              std::string::npos)
        << text;
    // With nothing read before them, the listed ones' first row is where the walk stops, but it
    // cannot say that no other comes first.
    d.write_text("game/b/early.cpp", "GUEST_STATIC_INIT(zz_statics) {}\n");
    d.write_text("game/c/late.cpp", "GUEST_STATIC_INIT(aa_statics) {}\n");
    ASSERT_EQ(run_tool({"--root", d.path, "--write"}).exit_code, 0);
    text = written_list(d, "startup-path");
    EXPECT_NE(text.find("`k_lb` (read by `lb_statics`) |"), std::string::npos) << text;
    std::string notes = d.read_text("game/status/startup-path-notes.md");
    std::replace(notes.begin(), notes.end(), '\n', ' ');
    EXPECT_NE(notes.find("none the graph follows (it does not follow the order of the static initialisers the "
                         "image's own lists of constructors run)"),
              std::string::npos)
        << notes;
}

// A static initialiser's fill of colours of ours reads no scale: the colours wait for it, as one
// table or as three rows each of its own; three rows one of which lies in the image are made at
// once, so that fill reads its scale and the walk of the start-up stops there. A row's reader
// reads the scale where it needs the row.
TEST(FallbackGraph, AFillOfColoursOfOursReadsNoScaleAndTheirReaderDoes) {
    const TempDir d;
    for (const char* dir : {"game/a", "game/b", "game/c", "tools"}) d.mkdirs(dir);
    d.write_text("tools/startup_path.txt",
                 "step the static initialisers: statics\n"
                 "step the colours' reader: row_reader\n");
    d.write_text("game/a/entries.list",
                 "table_ours   -            data 48\n"
                 "table_scale  -            data:f32   = ?\n"
                 "row_a        -            data 16\n"
                 "row_b        -            data 16\n"
                 "row_c        -            data 16\n"
                 "rows_scale   -            data:f32   = ?\n"
                 "mixed_a      -            data 16\n"
                 "mixed_b      0x08C00000   data\n"
                 "mixed_c      -            data 16\n"
                 "mixed_scale  -            data:f32   = ?\n");
    d.write_text("game/b/early.cpp",
                 "GUEST_STATIC_INIT(aa_statics) {\n"
                 "    store_scaled_colours(entry::table_ours, entry::table_scale);\n"
                 "    store_scaled_colours(entry::row_a, entry::row_b,\n"
                 "                         entry::row_c, entry::rows_scale);\n"
                 "}\n");
    d.write_text("game/c/late.cpp",
                 "GUEST_STATIC_INIT(bb_statics) {\n"
                 "    store_scaled_colours(entry::mixed_a, entry::mixed_b, entry::mixed_c, entry::mixed_scale);\n"
                 "}\n"
                 "GUEST_FUNCTION_ENTRY_UNKNOWN(row_reader) {\n"
                 "    ctx.v0() = scaled_colour(entry::row_b, ScaledColour::red, entry::rows_scale);\n"
                 "}\n");
    ASSERT_EQ(run_tool({"--root", d.path, "--write"}).exit_code, 0);
    const std::string text = written_list(d, "startup-path");
    EXPECT_NE(text.find("| 1 | the static initialisers | `aa_statics` ours; `bb_statics` ours | none | "
                        "`mixed_scale` (read by `bb_statics`) |"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("| 2 | the colours' reader | `row_reader` ours (entry not known) | none | "
                        "`rows_scale` (read by `row_reader`) |"),
              std::string::npos)
        << text;
}

// Where every rule finds its value, a row of the image's data whose rule names only routines with
// a known entry is found as a constant with such a rule is: the walk of the start-up goes past
// both and stops at the row whose rule waits on a routine nothing finds.
TEST(FallbackGraph, ARuleOfTheImagesDataCountsAsAConstantsRuleDoes) {
    const TempDir d;
    for (const char* dir : {"game/a", "tools"}) d.mkdirs(dir);
    d.write_text("tools/startup_path.txt", "step the static initialisers: statics\n");
    d.write_text("game/a/entries.list",
                 "k_found      -   data:f32   = ? @ load registrar 1\n"
                 "desc_found   -   data 4 image @ handed registrar a1 0x8001 a2\n"
                 "desc_waits   -   data 4 image @ handed lost_registrar a1 0x8002 a2\n");
    d.write_text("game/a/x.cpp",
                 "GUEST_FUNCTION(registrar, 0x08900000) {}\n"
                 "GUEST_FUNCTION_ENTRY_UNKNOWN(lost_registrar) {}\n"
                 "GUEST_STATIC_INIT(reader_statics) {\n"
                 "    ctx.setf(0, entry::k_found.get());\n"
                 "    ctx.v0() = u32{entry::desc_found};\n"
                 "    ctx.v1() = u32{entry::desc_waits};\n"
                 "}\n");
    const ChildResult w = run_tool({"--root", d.path, "--write"});
    ASSERT_EQ(w.exit_code, 0) << w.stderr_text;
    const std::string text = written_list(d, "startup-path");
    EXPECT_NE(text.find("Where every rule finds its value, the run stops at step 1 (the static initialisers) at the "
                        "latest, at `desc_waits` (read by `reader_statics`)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Where no rule finds anything, the run stops at step 1 (the static initialisers) at the "
                        "latest, at `k_found` (read by `reader_statics`)"),
              std::string::npos)
        << text;
}

// The first stop the call graph gives for a run's start, which README and game/STATUS.md print,
// is the row (a constant or a row of the image's data) a run of a test image stops at: one that
// imports the system functions the heap's failure routine calls, those the heap makes its pool
// with and the one the console's lock is made with, and whose data holds the heap's "pool still to make" byte as the game's does, gets through
// every system call of the start-up to the static initialisers and past their first allocations,
// and no rule finds anything on it.
TEST(FallbackGraph, TheFirstStopOfTheStartUpIsTheOneARunReaches) {
    const std::string code =
        "import sys\n"
        "sys.path.insert(0, sys.argv[1] + '/tools')\n"
        "import fallback_graph as fg\n"
        "gr = fg.Graph(sys.argv[1])\n"
        "gr.analyse(sys.argv[1] + '/tools/fallback_state.txt')\n"
        "_, cases = fg.latest_stops(gr, sys.argv[1] + '/tools/startup_path.txt')\n"
        "title, latest = cases[0]\n"
        "assert title == 'no rule finds anything', title\n"
        "row = latest[2][0]\n"
        "print(latest[1] + '\\t' + row + '\\t' + ('image data' if gr.const_type[row][1] == 0 else 'constant'))\n";
    const ChildResult tool = run_child({ondrel_python_path, "-c", code, ondrel_source_dir}, {}, 120);
    ASSERT_EQ(tool.exit_code, 0) << tool.stderr_text;
    EXPECT_EQ(tool.stdout_text.substr(0, tool.stdout_text.find('\t')), "the static initialisers") << tool.stdout_text;
    std::istringstream fields(tool.stdout_text.substr(tool.stdout_text.find('\t') + 1));
    std::string row, kind;
    std::getline(fields, row, '\t');
    std::getline(fields, kind, '\n');

    const TempDir d;
    EbootBuilder b;
    std::vector<u32> nids = {psp_nid("sceKernelSetGPO"), psp_nid("sceKernelDelayThreadCB")};
    for (u32 i = 2 + 6; i < 246; ++i) nids.push_back(0xF0000000u + i);  // nobody registers these
    b.add_import("sceFake", nids);
    b.add_import("SysMemUserForUser", {psp_nid("sceKernelTotalFreeMemSize"), psp_nid("sceKernelMaxFreeMemSize"),
                                       psp_nid("sceKernelPrintf")});
    b.add_import("ThreadManForUser", {psp_nid("sceKernelCreateFpl"), psp_nid("sceKernelTryAllocateFpl"),
                                      psp_nid("sceKernelCreateSema")});
    b.reloc_sections.push_back({{0, 3, 0, 0}, {4, 3, 0, 0}});
    b.add_segment(0x100, std::vector<u8>(16, 0));
    // The word that holds the heap's pending byte, 1 as in the game's image.
    const u32 pending = entry::heap_pool_pending.addr;
    std::vector<u8> word(4, 0);
    word[pending & 3u] = 1;
    b.add_segment((pending & ~3u) - IMAGE_BASE, word);
    b.write(d.file("PSP_GAME/SYSDIR/EBOOT.BIN"));
    const ChildResult run = run_child({ondrel_binary_path, d.path},
                                      {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, 60);
    ASSERT_FALSE(run.timed_out);
    // A constant's stop or a row of the image's data's, as the graph names the row.
    const std::string head = "Ondrel runtime: " + kind + ": ";
    ASSERT_EQ(run.stderr_text.rfind(head, 0), 0u) << run.stderr_text;
    EXPECT_EQ(run.stderr_text.substr(head.size(), run.stderr_text.find(' ', head.size()) - head.size()), row)
        << run.stderr_text;
}

// What a body reaches without naming it: a table of routines at namespace scope is read as calls
// from the routines that use the table (its loader, reached only there, is covered by the known
// dispatcher); a computed call the graph cannot follow keeps the routine whose image run holds it
// ours, named with the routine that makes it, while a computed call of an address our code names
// is followed as a call.
TEST(FallbackGraph, NamespaceTablesAreCallsAndComputedCallsKeepOurs) {
    const TempDir d;
    d.mkdirs("game/a");
    d.mkdirs("tools");
    d.write_text("tools/fallback_state.txt", "");
    d.write_text("game/a/entries.list",
                 "k_loaded  -   data:f32   = ?\n"
                 "k_own     -   data:f32   = ?\n"
                 "k_below   -   data:f32   = ?\n"
                 "k_named   -   data:f32   = ?\n");
    d.write_text("game/a/x.cpp",
                 "namespace {\n"
                 "template <const GuestEntry& E>\nvoid run(CpuContext& ctx, u32 b) { gcall<E>(ctx, b); }\n"
                 "struct Row { u32 tag; Handler handler; };\n"
                 "const Row kRows[] = {\n    {1u, run<entry::chunk_loader>},\n    {2u, nullptr},\n};\n"
                 "const Row* find_row(u32 tag) { for (const Row& r : kRows) if (r.tag == tag) return &r; return nullptr; }\n"
                 "}  // namespace\n"
                 "GUEST_FUNCTION_DIRECT(chunk_loader) { ctx.setf(0, entry::k_loaded.get()); }\n"
                 "GUEST_FUNCTION(chunk_dispatcher, 0x08900100) { find_row(ctx.a0())->handler(ctx, ctx.a1()); }\n"
                 "GUEST_FUNCTION(calls_out, 0x08900200) { gcall_addr(ctx, rd32(ctx.a0())); ctx.setf(0, entry::k_own.get()); }\n"
                 "GUEST_FUNCTION_DIRECT(hook_runner) { gcall_addr(ctx, rd32(ctx.a1()), 0u); }\n"
                 "GUEST_FUNCTION(runs_hooks, 0x08900300) { gcall<entry::hook_runner>(ctx); ctx.setf(0, entry::k_below.get()); }\n"
                 "GUEST_FUNCTION_DIRECT(named_target) { ctx.setf(0, entry::k_named.get()); }\n"
                 "GUEST_FUNCTION(calls_named, 0x08900400) { gcall_addr(ctx, entry::named_target); }\n");
    const ChildResult w = run_tool({"--root", d.path, "--write"});
    ASSERT_EQ(w.exit_code, 0) << w.stderr_text;
    const std::string text = written_list(d, "fallback");
    EXPECT_NE(text.find("no rule finds anything, 2 routines give way"), std::string::npos) << text;
    EXPECT_EQ(text.find("`k_loaded`"), std::string::npos) << "covered by chunk_dispatcher\n" << text;
    EXPECT_EQ(text.find("`k_named`"), std::string::npos) << "covered by calls_named\n" << text;
    EXPECT_NE(text.find("| `k_own` | constant | kept ours | calls_out stays ours: a computed call in calls_out is not "
                        "resolved |"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("| `k_below` | constant | kept ours | runs_hooks stays ours: a computed call in hook_runner is "
                        "not resolved |"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Computed calls the analysis does not follow: 2 in 2 routines"), std::string::npos) << text;
}

// What a body reads without naming the row: a table of constants at namespace scope (no routine in
// it) is read by every body that names the table, its own file's table first (the other file's
// table of that name stays unread), a row it names only for its `.addr` aside; and a C++ definition
// that shares a guest routine's name is a body of its own, which a plain call reaches (its own
// file's, a static one or one of another file the linker finds) while `entry::NAME` stays the
// routine's. A member call finds its own file's method first too, not every header's of that name.
TEST(FallbackGraph, TablesOfConstantsAndDefinitionsNamedLikeRoutinesAreRead) {
    const TempDir d;
    for (const char* dir : {"game/a", "game/b", "game/c", "tools"}) d.mkdirs(dir);
    d.write_text("tools/fallback_state.txt", "");
    d.write_text("game/a/entries.list",
                 "k_table   -   data:f32   = ?\n"
                 "k_addr    -   data:f32   = ?\n"
                 "d_name    -   data 8 image\n"
                 "k_other   -   data:f32   = ?\n"
                 "k_full    -   data:f32   = ?\n"
                 "k_timer   -   data:f32   = ?\n"
                 "k_range   -   data:f32   = ?\n"
                 "k_init    -   data:f32   = ?\n"
                 "k_header  -   data:u32   = ?\n");
    d.write_text("game/a/tables.cpp",
                 "namespace {\n"
                 "struct Tunable { const GuestVar<float>* value; ImageData name; u32 slot; };\n"
                 "const Tunable TUNABLES[] = {\n    {&entry::k_table, entry::d_name, entry::k_addr.addr},\n};\n"
                 "float tunable(const Tunable& t) { return t.value->get(); }\n"
                 "}  // namespace\n"
                 "struct Word {\n    u32 bits;\n    u32 word() const { return bits; }\n};\n"
                 "GUEST_FUNCTION(tunables_read, 0x08900000) { ctx.setf(0, tunable(TUNABLES[ctx.a0()])); "
                 "ctx.v0() = Word{ctx.a1()}.word(); }\n");
    d.write_text("game/c/reader.h", "struct Reader {\n    u32 word() { return entry::k_header.get(); }\n};\n");
    d.write_text("game/b/other.cpp",
                 "static const GuestVar<float>* const TUNABLES[] = {&entry::k_other};\n"
                 "GUEST_FUNCTION_ENTRY_UNKNOWN(timer_step) { ctx.setf(0, entry::k_timer.get()); }\n"
                 "GUEST_FUNCTION(table_init, 0x08900400) { ctx.v0() = 0u; }\n");
    d.write_text("game/a/pointer.cpp",
                 "namespace {\nfloat timer_step(u32 p) { return entry::k_full.get() + static_cast<float>(p); }\n}\n"
                 "GUEST_FUNCTION(pointer_swing, 0x08900100) { ctx.setf(0, timer_step(ctx.a0())); }\n"
                 "bool use_valid(CpuContext& ctx, u32 o) { return o != 0 && entry::k_range.get() > 0.0f; }\n"
                 "GUEST_FUNCTION_ENTRY_UNKNOWN(use_valid) { ctx.v0() = use_valid(ctx, ctx.a0()) ? 1u : 0u; }\n"
                 "GUEST_FUNCTION(use_handle, 0x08900200) { gcall<entry::use_valid>(ctx); }\n");
    d.write_text("game/c/tables.cpp",
                 "void table_init(CpuContext& ctx, u32 t, u32 n) { if (t + n) ctx.setf(0, entry::k_init.get()); }\n");
    d.write_text("game/c/maker.cpp", "GUEST_FUNCTION(tables_make, 0x08900300) { table_init(ctx, ctx.a0(), 4u); }\n");
    ASSERT_EQ(run_tool({"--root", d.path, "--write"}).exit_code, 0);
    const std::string text = written_list(d, "fallback");
    // Covered: the readers sit below tunables_read, pointer_swing, use_handle and tables_make, which
    // give way.
    for (const char* row : {"`k_table`", "`d_name`", "`k_full`", "`k_range`", "`k_init`"})
        EXPECT_EQ(text.find(row), std::string::npos) << row << "\n" << text;
    EXPECT_NE(text.find("no rule finds anything, 4 routines give way"), std::string::npos) << text;
    for (const char* row : {"| `k_addr` | constant | nothing built reads it |", "| `k_other` | constant | nothing built reads it |",
                            "| `k_timer` | constant | no known entry above it | read by timer_step, reached only from routines "
                            "without a known entry: timer_step |",
                            "| `k_header` | constant | no known entry above it | read by word, reached only from routines without "
                            "a known entry: word |"})
        EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
}

// A lambda a body binds to a name is what the body calls by that name: a header's definition of the
// same name is no callee of the body, so a row that definition reads gives that body no reason to
// give way (a static initialiser filling its colours through a lambda named like a header's helper
// reads nothing of the helper's). A body that calls the header's definition reads the row.
TEST(FallbackGraph, ABodysOwnLambdaIsNoCallOfADefinitionOfItsName) {
    const TempDir d;
    d.mkdirs("game/a");
    d.mkdirs("game/b");
    d.mkdirs("tools");
    d.write_text("game/a/entries.list", "k_hdr   -   data:f32   = ?\n");
    d.write_text("game/a/views.h", "inline float colour(u32 i) { return entry::k_hdr.get() * i; }\n");
    d.write_text("game/b/user.cpp",
                 "GUEST_FUNCTION(lambda_user, 0x08900000) {\n"
                 "    auto colour = [](u32 i) { return i + 1u; };\n"
                 "    ctx.v0() = colour(1u);\n"
                 "}\n"
                 "GUEST_FUNCTION(header_user, 0x08900100) { ctx.setf(0, colour(2u)); }\n");
    const ChildResult r = run_tool({"--root", d.path, "--dump-walk"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_NE(r.stdout_text.find("give\theader_user\treads k_hdr\n"), std::string::npos) << r.stdout_text;
    EXPECT_EQ(r.stdout_text.find("lambda_user\treads"), std::string::npos) << r.stdout_text;
}

// A body that only asks whether the image gave a row, copies its raw word into a field (the field's
// reader stops later) or takes its address reads no value: the row has no reader there, and the
// routine with a known entry above it has nothing to give way for.
TEST(FallbackGraph, AskingCopyingOrAddressingARowIsNoRead) {
    const TempDir d;
    for (const char* dir : {"game/a", "tools"}) d.mkdirs(dir);
    d.write_text("tools/fallback_state.txt", "");
    d.write_text("game/a/entries.list",
                 "k_asked   -   data:f32   = ?\n"
                 "k_copied  -   data:f32   = ?\n"
                 "k_word    -   data:f32   = ?\n");
    d.write_text("game/a/x.cpp",
                 "bool asked() { return guest_constant_given(entry::k_asked); }\n"
                 "GUEST_FUNCTION(noter, 0x08900000) {\n"
                 "    if (asked()) ctx.v0() = 1u;\n"
                 "    constant_field_copy(ctx.a0(), rec::value, entry::k_copied);\n"
                 "    wr32(ctx.a1(), rd32(entry::k_word.addr));\n"
                 "}\n");
    ASSERT_EQ(run_tool({"--root", d.path, "--write"}).exit_code, 0);
    const std::string text = written_list(d, "fallback");
    EXPECT_NE(text.find("no rule finds anything, 0 routines give way"), std::string::npos) << text;
    for (const char* row : {"| `k_asked` | constant | nothing built reads it |", "| `k_copied` | constant | nothing built reads it |",
                            "| `k_word` | constant | nothing built reads it |"})
        EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
}

// A routine that reads a row only after asking whether the image gave it, and goes on without it
// where it did not, meets no stop there: it has nothing to give way for, and the row is listed as
// read only where found. One that reads the row without asking gives way as before.
TEST(FallbackGraph, ARowReadOnlyAfterAskingGivesNoRoutineAWayToGive) {
    const TempDir d;
    for (const char* dir : {"game/a", "tools"}) d.mkdirs(dir);
    d.write_text("tools/fallback_state.txt", "");
    d.write_text("game/a/entries.list",
                 "d_table   -   data 8 image\n"
                 "k_scale   -   data:f32   = ?\n");
    d.write_text("game/a/x.cpp",
                 "GUEST_FUNCTION(asks, 0x08900000) {\n"
                 "    if (!entry::d_table.known()) return;\n"
                 "    ctx.v0() = rd32(entry::d_table);\n"
                 "    ctx.setf(0, guest_constant_given(entry::k_scale) ? entry::k_scale.get() : 1.0f);\n"
                 "}\n"
                 "GUEST_FUNCTION(reads, 0x08900100) { ctx.setf(0, entry::k_scale.get()); }\n");
    ASSERT_EQ(run_tool({"--root", d.path, "--write"}).exit_code, 0);
    const std::string text = written_list(d, "fallback");
    EXPECT_NE(text.find("no rule finds anything, 1 routines give way"), std::string::npos) << text;
    EXPECT_NE(text.find("| `d_table` | constant | read only where found | read only after asking whether the image gave it, by "
                        "asks |"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("`k_scale`"), std::string::npos) << text;  // covered: `reads` gives way
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) out.push_back(part);
    return out;
}
std::vector<u32> numbers(const std::string& list) {
    std::vector<u32> out;
    for (const std::string& n : split(list, ',')) out.push_back((u32)std::stoul(n, nullptr, 0));
    return out;
}

// The give-way walk is written twice, in the tool (the status it writes) and in the start-up
// (game_fallback_apply): on one graph, with placeholders, state, computed calls, a table and a
// keep line, both choose the same routines with the same reasons. A static initialiser with a
// known entry is such a routine too: it gives way where all it names lies in the image, and stays
// ours for a row of ours it fills or a computed call on its destroying path; one whose entry is
// not known is reached only from itself.
TEST(FallbackGraph, TheToolAndTheStartUpChooseAlike) {
    const TempDir d;
    d.mkdirs("game/a");
    d.mkdirs("tools");
    d.write_text("tools/fallback_state.txt", "keep g_host_only - kept on the host side\n");
    d.write_text("game/a/entries.list",
                 "k_deep    -   data:f32   = ?\n"
                 "k_shared  -   data:f32   = ?\n"
                 "k_host    -   data:f32   = ?\n"
                 "k_loaded  -   data:f32   = ?\n"
                 "k_hidden  -   data:f32   = ?\n"
                 "a_counter -   data:u32\n"
                 "p_missing -   placeholder\n"
                 "p_given   0x08901000   placeholder\n"
                 "k_fill    -   data:f32   = ?\n"
                 "k_ours    -   data:f32   = ?\n"
                 "k_freed   -   data:f32   = ?\n"
                 "k_nobody  -   data:f32   = ?\n"
                 "img_table 0x08C00000   data\n"
                 "our_table -   data 16\n");
    d.write_text("game/a/x.cpp",
                 "namespace {\nfloat deep_helper() { return entry::k_deep.get(); }\n"
                 "const GuestFn kLoaders[] = {&chunk_loader};\n}\n"
                 "GUEST_FUNCTION_DIRECT(middle_step) { ctx.setf(0, deep_helper()); gcall<entry::p_missing>(ctx); }\n"
                 "GUEST_FUNCTION(top_known, 0x08900000) { gcall<entry::middle_step>(ctx); }\n"
                 "GUEST_FUNCTION(counts, 0x08900100) { entry::a_counter.set(entry::k_shared.get() > 0.0f ? 1u : 0u); }\n"
                 "int g_host_only;\n"
                 "GUEST_FUNCTION_DIRECT(out_call) { gcall_addr(ctx, ctx.a2()); }\n"
                 "GUEST_FUNCTION(host_user, 0x08900200) { g_host_only = 1; gcall<entry::out_call>(ctx); "
                 "ctx.setf(0, entry::k_host.get() + entry::k_shared.get()); }\n"
                 "GUEST_FUNCTION_DIRECT(chunk_loader) { ctx.setf(0, entry::k_loaded.get()); gcall<entry::p_given>(ctx); }\n"
                 "GUEST_FUNCTION(loads, 0x08900300) { kLoaders[0](ctx, 0u); }\n"
                 "GUEST_FUNCTION_ENTRY_UNKNOWN(hidden_top) { ctx.setf(0, entry::k_hidden.get()); }\n");
    d.write_text("game/a/statics.cpp",
                 "GUEST_STATIC_INIT(image_fill, 0x08900400, 0x08900500, 0x08900600) { wrf(entry::img_table, entry::k_fill.get()); }\n"
                 "GUEST_STATIC_INIT(ours_fill, 0x08900700, 0x08900800, 0x08900900) { wrf(entry::our_table, entry::k_ours.get()); }\n"
                 "GUEST_STATIC_INIT(frees_through_hook, 0x08900A00, 0x08900B00, 0x08900C00) {\n"
                 "    if (construct) { wrf(entry::img_table + 4, entry::k_freed.get()); return; }\n"
                 "    gcall_addr(ctx, rd32(entry::img_table + 8));\n"
                 "}\n"
                 "GUEST_STATIC_INIT(no_entry_statics) { ctx.setf(0, entry::k_nobody.get()); }\n");
    const ChildResult r = run_tool({"--root", d.path, "--dump-walk"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    std::deque<std::string> texts;  // the names and reasons the tables point at
    std::vector<const char*> reasons;
    std::vector<FallbackNode> nodes;
    std::vector<FallbackSource> sources;
    std::vector<u32> addrs, callers, keeps, direct, entry;
    std::vector<std::string> tool_gives, tool_kept;
    for (const std::string& line : split(r.stdout_text, '\n')) {
        std::vector<std::string> f = split(line, '\t');
        while (f.size() < 6) f.emplace_back();
        if (f[0] == "reason") {
            reasons.push_back(texts.emplace_back(f[1]).c_str());
        } else if (f[0] == "node") {
            const std::vector<u32> a = numbers(f[3]), k = numbers(f[4]), c = numbers(f[5]);
            const FallbackKind kind = f[2] == "placeholder" ? FallbackKind::placeholder
                                      : f[2] == "known"     ? FallbackKind::known
                                                            : FallbackKind::host;
            nodes.push_back(FallbackNode{texts.emplace_back(f[1]).c_str(), kind, (u32)addrs.size(), (u32)a.size(), 0u,
                                         (u32)keeps.size(), (u32)k.size(), 0u, (u32)callers.size(), (u32)c.size()});
            entry.push_back(a.empty() ? 0u : a[0]);
            addrs.insert(addrs.end(), a.begin(), a.end());
            keeps.insert(keeps.end(), k.begin(), k.end());
            callers.insert(callers.end(), c.begin(), c.end());
        } else if (f[0] == "source") {
            const std::vector<u32> dn = numbers(f[3]);
            sources.push_back(FallbackSource{texts.emplace_back(f[1]).c_str(), f[2] == "placeholder", 0u, 0u,
                                             (u32)direct.size(), (u32)dn.size()});
            direct.insert(direct.end(), dn.begin(), dn.end());
        } else if (f[0] == "give") {
            tool_gives.push_back(f[1] + ": " + f[2]);
        } else if (f[0] == "kept") {
            tool_kept.push_back(f[1] + ": " + f[2]);
        }
    }
    ASSERT_FALSE(nodes.empty()) << r.stdout_text;
    const FallbackGraph g{nodes.data(),   (u32)nodes.size(), addrs.data(),   callers.data(), sources.data(),
                          (u32)sources.size(), direct.data(), reasons.data(), keeps.data()};
    const FallbackWalk walk = fallback_walk(g, entry, std::vector<bool>(sources.size(), true));
    std::vector<std::string> gives, kept;
    for (const FallbackLine& l : walk.gives) gives.push_back(l.name + ": " + l.reason);
    for (const auto& [name, why] : walk.kept) kept.push_back(name + ": " + why);
    EXPECT_EQ(gives, tool_gives) << r.stdout_text;
    EXPECT_EQ(kept, tool_kept) << r.stdout_text;
    // The case covers each kind of choice: routines giving way for a constant and for a placeholder,
    // and routines kept for state, a host line and a computed call together.
    const std::vector<std::string> expected_gives = {"image_fill: reads k_fill", "loads: reads k_loaded", "top_known: reads k_deep",
                                                     "p_given: placeholder: not built here"};
    EXPECT_EQ(gives, expected_gives);
    const std::vector<std::string> expected_kept = {
        "counts: uses a_counter, which our code placed in the state area",
        "frees_through_hook: a computed call in frees_through_hook is not resolved",
        "host_user: a computed call in out_call is not resolved; kept on the host side",
        "ours_fill: uses our_table, which our code placed in the state area"};
    EXPECT_EQ(kept, expected_kept);
    // The status names the initialiser whose entry is not known as the only routine above its row.
    ASSERT_EQ(run_tool({"--root", d.path, "--write"}).exit_code, 0);
    const std::string status = written_list(d, "fallback");
    EXPECT_NE(status.find("| `k_nobody` | constant | no known entry above it | read by no_entry_statics, reached only from routines "
                          "without a known entry: no_entry_statics |"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("| `k_freed` | constant | kept ours |"), std::string::npos) << status;
}

// The figures take every known callee as called by the image's code at its entry; the start-up
// checks that call in the image's code of each routine that may give way, for the callees its run
// stops at that carry keep reasons or notices. The generated tables list exactly those: a helper
// keeping ours for state and one whose run gives a notice (through a step without an entry), not
// a plain helper, and no row for a routine that stays ours for its own state anyway.
TEST(FallbackGraph, TheStartUpLearnsWhichHelpersEachCandidatesImageCodeMustCall) {
    const TempDir d;
    d.mkdirs("game/a");
    d.mkdirs("tools");
    d.mkdirs("gen");
    d.write_text("game/STATUS.md", "# x\n");
    d.write_text("tools/fallback_state.txt", "notify links_changed\n");
    d.write_text("game/a/entries.list",
                 "k_scale   -   data:f32   = ?\n"
                 "a_tally   -   data:u32\n"
                 "a_own     -   data:u32\n");
    d.write_text("game/a/x.cpp",
                 "void links_changed() {}\n"
                 "GUEST_FUNCTION(helper_state, 0x08900100) { entry::a_tally.set(1u); }\n"
                 "GUEST_FUNCTION(helper_note, 0x08900200) { links_changed(); }\n"
                 "GUEST_FUNCTION(helper_plain, 0x08900300) { ctx.v0() = 1u; }\n"
                 "GUEST_FUNCTION_DIRECT(step) { gcall<entry::helper_note>(ctx); }\n"
                 "GUEST_FUNCTION(candidate, 0x08900000) { ctx.setf(0, entry::k_scale.get()); gcall<entry::helper_state>(ctx); "
                 "gcall<entry::helper_plain>(ctx); gcall<entry::step>(ctx); }\n"
                 "GUEST_FUNCTION(kept_anyway, 0x08900400) { entry::a_own.set(entry::k_scale.get() > 0.0f ? 1u : 0u); "
                 "gcall<entry::helper_state>(ctx); }\n");
    const ChildResult r = run_tool({"--root", d.path, "--out", d.file("gen")});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    const std::string gen = d.read_text("gen/game_fallback.cpp");
    // The node table's names (in index order), then each inline row as "NODE: CALLEE, CALLEE".
    const auto block = [&gen](const std::string& head) {
        const std::size_t b = gen.find(head);
        return b == std::string::npos ? std::string() : gen.substr(b + head.size(), gen.find("};", b) - b - head.size());
    };
    std::vector<std::string> names;
    std::map<std::string, std::string> kinds;
    for (const std::string& line : split(block("const FallbackNode fallback_nodes[] = {\n"), '\n')) {
        const std::size_t q = line.find('"');
        if (q == std::string::npos) continue;
        names.push_back(line.substr(q + 1, line.find('"', q + 1) - q - 1));
        kinds[names.back()] = line;
    }
    std::vector<u32> flat;
    for (const std::string& line : split(block("const u32 fallback_inline_callees[] = {\n"), '\n'))
        for (std::string n : split(line, ','))
            if (n.find_first_of("0123456789") != std::string::npos) flat.push_back((u32)std::stoul(n.substr(n.find_first_of("0123456789"))));
    std::vector<std::string> rows;
    for (const std::string& line : split(block("const FallbackInline fallback_inlines[] = {\n"), '\n')) {
        u32 node = 0, at = 0, count = 0;
        if (std::sscanf(line.c_str(), " {%uu, %uu, %uu}", &node, &at, &count) != 3 || count == 0) continue;
        std::vector<std::string> callees;
        for (u32 k = 0; k < count; ++k) callees.push_back(names.at(flat.at(at + k)));
        std::sort(callees.begin(), callees.end());
        std::string row = names.at(node) + ":";
        for (const std::string& c : callees) row += (row.back() == ':' ? " " : ", ") + c;
        rows.push_back(row);
    }
    EXPECT_EQ(rows, std::vector<std::string>{"candidate: helper_note, helper_state"}) << gen;
    // The helpers are nodes with their reasons and notices even where no source is reached through them.
    EXPECT_NE(kinds["helper_state"].find("FallbackKind::known, "), std::string::npos) << gen;
    EXPECT_NE(kinds["helper_note"].find(", 0x1u, "), std::string::npos) << gen;
}

// A helper that keeps nothing of its own but whose callee does is listed for the candidates that
// call it, and has its own row, so that where the candidate's image code does its work inline the
// start-up wants the inner callee's calls in turn; each listed callee comes with the places the
// run names it (the candidate's own body and the step without an entry between, each once) and
// how many of those lie in its own body.
TEST(FallbackGraph, HelpersWithReasonsBelowThemAreListedWithThePlacesTheRunNamesThem) {
    const TempDir d;
    d.mkdirs("game/a");
    d.mkdirs("tools");
    d.mkdirs("gen");
    d.write_text("game/STATUS.md", "# x\n");
    d.write_text("tools/fallback_state.txt", "");
    d.write_text("game/a/entries.list",
                 "k_scale   -   data:f32   = ?\n"
                 "a_tally   -   data:u32\n");
    d.write_text("game/a/x.cpp",
                 "GUEST_FUNCTION(helper_state, 0x08900100) { entry::a_tally.set(1u); }\n"
                 "GUEST_FUNCTION(helper_outer, 0x08900200) { ctx.v0() = 2u; gcall<entry::helper_state>(ctx); }\n"
                 "GUEST_FUNCTION_DIRECT(step) { gcall<entry::helper_outer>(ctx); }\n"
                 "GUEST_FUNCTION(candidate, 0x08900000) { ctx.setf(0, entry::k_scale.get()); gcall<entry::helper_outer>(ctx); "
                 "if (ctx.a0()) gcall<entry::helper_outer>(ctx); gcall<entry::step>(ctx); }\n");
    const ChildResult r = run_tool({"--root", d.path, "--out", d.file("gen")});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    const std::string gen = d.read_text("gen/game_fallback.cpp");
    const auto block = [&gen](const std::string& head) {
        const std::size_t b = gen.find(head);
        return b == std::string::npos ? std::string() : gen.substr(b + head.size(), gen.find("};", b) - b - head.size());
    };
    const auto numbers = [](const std::string& text) {
        std::vector<u32> out;
        for (const std::string& line : split(text, '\n'))
            for (std::string n : split(line, ','))
                if (n.find_first_of("0123456789") != std::string::npos) out.push_back((u32)std::stoul(n.substr(n.find_first_of("0123456789"))));
        return out;
    };
    std::vector<std::string> names;
    for (const std::string& line : split(block("const FallbackNode fallback_nodes[] = {\n"), '\n')) {
        const std::size_t q = line.find('"');
        if (q != std::string::npos) names.push_back(line.substr(q + 1, line.find('"', q + 1) - q - 1));
    }
    const std::vector<u32> callees = numbers(block("const u32 fallback_inline_callees[] = {\n"));
    const std::vector<u32> places = numbers(block("const u32 fallback_inline_sites[] = {\n"));
    const std::vector<u32> own = numbers(block("const u32 fallback_inline_own_sites[] = {\n"));
    std::vector<std::string> rows;
    for (const std::string& line : split(block("const FallbackInline fallback_inlines[] = {\n"), '\n')) {
        u32 node = 0, at = 0, count = 0;
        if (std::sscanf(line.c_str(), " {%uu, %uu, %uu}", &node, &at, &count) != 3 || count == 0) continue;
        std::string row = names.at(node) + ":";
        for (u32 k = 0; k < count; ++k)
            row += " " + names.at(callees.at(at + k)) + " x" + std::to_string(places.at(at + k)) + " (" + std::to_string(own.at(at + k)) +
                   " own)";
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"candidate: helper_outer x3 (2 own)", "helper_outer: helper_state x1 (1 own)"})) << gen;
}

}  // namespace
}  // namespace tools_fallback_graph_test
