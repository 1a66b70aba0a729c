// Giving way to the image's own code, on synthetic images that hold clang-built routines
// (tests/toolkit/fallback/routines.c) at the entries the game gives them: the real start-up step
// chooses, the overrides send our callers to the image's code, and where the image's code cannot
// stand in, the named fatal says why.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "game/entities/effects/entries.h"
#include "game/gameplay/entries.h"
#include "game/players/entries.h"
#include "game/platform/runtime_link.h"
#include "game/replicated/destructible/entries.h"
#include "game/toolkit/fallback.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "runtime/shell/settings.h"
#include "tests/support/child_process.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/test_paths.h"

namespace toolkit_fallback_test {
namespace {
#include "tests/toolkit/fallback/fallback_bytes.inc"
#define IMAGE_RULES_VALUES_ONLY
#include "tests/toolkit/image_rules/camera_init.c"
// The same routines built for the host: what the image's code must give. The node the test
// builds stands fixed in the world at NODE_AT, unrotated: what the game's world-transform routine
// gives for it (the image's code calls ours there).
constexpr float NODE_AT[3] = {1.0f, -2.5f, 3.25f};
namespace host {
int animnode_get_world_transform(const void*, float* position, float* rotation) {
    for (int i = 0; i < 3; ++i) position[i] = NODE_AT[i];
    for (int i = 0; i < 9; ++i) rotation[i] = i % 4 == 0 ? 1.0f : 0.0f;
    return 1;
}
#include "tests/toolkit/fallback/routines.c"
}
// A caller whose one call reaches the routine of a placeholder, and that routine, as clang built
// them; and the same C for the host.
namespace found {
#include "tests/toolkit/fallback/found_bytes.inc"
}
namespace found_host {
#include "tests/toolkit/fallback/found.c"
}
// A routine whose loop head lies at single_view_node_size's entry, as clang built it.
namespace lead {
#include "tests/toolkit/fallback/lead_bytes.inc"
}
// A static initialiser's routine at container_file_statics's entry, as clang built it.
namespace statics_image {
#include "tests/toolkit/fallback/statics_bytes.inc"
#define FALLBACK_VALUES_ONLY
#include "tests/toolkit/fallback/statics.c"
}
// camera_init as clang built it, with its literals and small data (the image rules' own test data).
namespace camera {
#include "tests/toolkit/image_rules/image_rules_bytes.inc"
}

struct Routine {
    u32 at;
    const u32* words;
    u32 count;
};
const Routine AXIS_POINT{trail_beam_axis_point_a_at, trail_beam_axis_point_a_words, trail_beam_axis_point_a_count};
const Routine NODE_SIZE{single_view_node_size_at, single_view_node_size_words, single_view_node_size_count};

class Fallback : public GuestFixture {
protected:
    TempDir dir;

    // An image whose code section runs from the first routine to the end of the last (zeros in
    // between, camera_init's entry among them), with the camera's literal and small-data
    // sections; the routines' and the camera's bytes are in the file when `bytes`.
    static EbootBuilder image(bool bytes) {
        const u32 from = AXIS_POINT.at, to = NODE_SIZE.at + 4u * NODE_SIZE.count;
        EbootBuilder b;
        b.gp = camera::camera_clang_gp;
        std::vector<u8> text(to - from, 0);
        const Routine camera_text{camera::camera_clang_text_at, camera::camera_clang_text, camera::camera_clang_text_words};
        if (bytes)
            for (const Routine* r : {&AXIS_POINT, &NODE_SIZE, &camera_text})
                std::memcpy(text.data() + (r->at - from), r->words, 4u * r->count);
        b.add_segment(from - IMAGE_BASE, std::move(text));
        b.sections.push_back(EbootBuilder::Section{".text", from - IMAGE_BASE, to - from});
        const struct {
            const char* name;
            const u32* words;
            u32 at, count;
        } data[] = {{".rodata", camera::camera_clang_rodata, camera::camera_clang_rodata_at, camera::camera_clang_rodata_words},
                    {".sdata", camera::camera_clang_sdata, camera::camera_clang_sdata_at, camera::camera_clang_sdata_words}};
        for (const auto& d : data) {
            std::vector<u8> words(4u * d.count, 0);
            if (bytes && d.count) std::memcpy(words.data(), d.words, words.size());
            b.add_segment(d.at - IMAGE_BASE, std::move(words));
            b.sections.push_back(EbootBuilder::Section{d.name, d.at - IMAGE_BASE, 4u * d.count});
        }
        return b;
    }
    // The image's layout loaded, with the bytes put in at their addresses when `bytes`; then the
    // game's start-up step as a real run takes it.
    void start(bool bytes) {
        const std::string path = dir.file("EBOOT.BIN");
        image(false).write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        if (bytes) {
            for (const Routine* r : {&AXIS_POINT, &NODE_SIZE}) image_table_put(r->at, r->words, r->count);
            image_table_put(camera::camera_clang_text_at, camera::camera_clang_text, camera::camera_clang_text_words);
            image_table_put(camera::camera_clang_rodata_at, camera::camera_clang_rodata, camera::camera_clang_rodata_words);
            image_table_put(camera::camera_clang_sdata_at, camera::camera_clang_sdata, camera::camera_clang_sdata_words);
        }
        image_code_prepare();  // as a run does once the image is in memory
        log_capture_start();
        game_image_loaded();
    }
    // An image whose code section holds only the given routines (zeros between them), their bytes
    // in the file when `bytes`.
    static EbootBuilder image_of(std::initializer_list<Routine> routines, bool bytes) {
        u32 from = 0xFFFFFFFFu, to = 0;
        for (const Routine& r : routines) {
            from = std::min(from, r.at);
            to = std::max(to, r.at + 4u * r.count);
        }
        std::vector<u8> text(to - from, 0);
        if (bytes)
            for (const Routine& r : routines) std::memcpy(text.data() + (r.at - from), r.words, 4u * r.count);
        EbootBuilder b;
        b.add_segment(from - IMAGE_BASE, std::move(text));
        b.sections.push_back(EbootBuilder::Section{".text", from - IMAGE_BASE, to - from});
        return b;
    }
    // That image's layout loaded, the routines' bytes put in place, then the game's start-up step.
    void start_with(std::initializer_list<Routine> routines) {
        const std::string path = dir.file("EBOOT.BIN");
        image_of(routines, false).write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        for (const Routine& r : routines) image_table_put(r.at, r.words, r.count);
        image_code_prepare();
        log_capture_start();
        game_image_loaded();
    }
    std::string placeholder_lines(const char* name) const {
        std::string said;
        for (const std::string& l : log_lines())
            if (l.rfind(std::string("placeholder: ") + name + " ", 0) == 0) said += l + "\n";
        return said;
    }
    // Whether the image's code runs here at all (the interpreter has landed).
    static bool image_code_runs() { return image_code_runnable(AXIS_POINT.at); }
};

// Where the image holds no code at the entry of the routine that would give way, ours stays in
// every slot and the constant's fatal says why, naming the routine and the address, and every
// other reason the routine has.
TEST_F(Fallback, EntryWithoutImageCodeKeepsOursAndSaysWhy) {
    start(false);
    struct Case {
        const GuestVar<float>& constant;
        GuestFn ours;
        u32 entry;
        const char* why;
    } cases[] = {
        {entry::trail_beam_axis_factor_a, &trail_beam_axis_point_a, entry::trail_beam_axis_point_a.addr,
         "trail_beam_axis_point_a stays ours: no code of the image at 0x089D1F54"},
        {entry::camera_default_distance, &camera_init, entry::camera_init.addr,
         "camera_init stays ours: no code of the image at 0x089D60A8"},
        // All of its reasons: a computed call its image run would make, no code there, and its
        // class table, which our code placed.
        {entry::body_fx_rate_initial, &object_model_effect_attach, entry::object_model_effect_attach.addr,
         "object_model_effect_attach stays ours: a computed call in tree_add is not resolved; no code of the image at "
         "0x08B50254; uses body_effect_vtable, which our code placed in the state area)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(guest_constant_given(c.constant));
        EXPECT_EQ(dispatch_lookup(c.entry), c.ours);
        EXPECT_FALSE(dispatch_overridden(c.entry));
        const std::string m = fatal_message_of([&] { (void)c.constant.get(); });
        EXPECT_NE(m.find(c.why), std::string::npos) << m;
    }
    EXPECT_TRUE(log_contains("image: 0 routines run from the image's own code"));
    // A placeholder whose caller stays ours stops the run there, by name, whether our caller or
    // anything else reaches it, and says why no code of the image stands in.
    for (const bool by_caller : {true, false}) {
        const std::string m = fatal_message_of([&] {
            if (by_caller)
                gcall<entry::single_view_node_size>(ctx, 0x09000000u);
            else
                gcall<entry::record_base_size>(ctx, 0x09000000u);
        });
        EXPECT_EQ(m.rfind("placeholder: record_base_size is not built yet, and a run cannot go past it (", 0), 0u) << m;
        EXPECT_NE(m.find("single_view_node_size stays ours: no code of the image at 0x089F29EC"), std::string::npos) << m;
    }
}

// Where the entry the game gives a routine lies, on this image, inside another routine (the head
// of its loop, which the loop's branch and the code before it both reach), the routine does not
// give way there: the image's code cannot start at that word. It stays ours, and the placeholder
// it reaches says why.
TEST_F(Fallback, AnEntryInsideAnotherRoutineOfTheImageKeepsOurs) {
    const Routine lead_sum{lead::lead_sum_at, lead::lead_sum_words, lead::lead_sum_count};
    const u32 at = entry::single_view_node_size.addr;
    ASSERT_EQ(at, lead::lead_sum_at + 16u);
    start_with({lead_sum});
    ASSERT_TRUE(image_code_runnable(at));
    EXPECT_FALSE(dispatch_overridden(at));
    EXPECT_EQ(dispatch_lookup(at), &single_view_node_size);
    EXPECT_FALSE(log_contains("image: from-image single_view_node_size"));
    const char* why = game_fallback_reason("record_base_size", true);
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find("single_view_node_size stays ours: 0x089F29EC is the target of a branch inside a routine of "
                                    "the image, where no routine starts"),
              std::string::npos)
        << why;
}

// A routine whose constants the image's rules all find does not give way for them: camera_init
// runs from the image's code on this image only because its property read uses what no rule finds
// here (the degree-to-radian factor, whose rule reads the property read's code, which this image
// does not hold, and the controllables' id table it looks in), and the reason says so.
TEST_F(Fallback, RoutineWhoseConstantsAreFoundStaysOurs) {
    start(true);
    EXPECT_EQ(entry::camera_default_distance.get(), CAM_DEFAULT_DISTANCE);
    EXPECT_TRUE(guest_constant_given(entry::camera_default_rate_in));
    std::string line;
    for (const std::string& l : log_lines())
        if (l.find("from-image camera_init ") != std::string::npos) line = l;
    EXPECT_NE(line.find("(reads camera_degrees_to_radians)"), std::string::npos) << line;
    EXPECT_EQ(line.find("camera_default"), std::string::npos) << line;
}

// A constant that only routines without a known entry read, with no known entry above them,
// keeps its fatal, and the reason names its reader and the routines at the top of its callers.
TEST_F(Fallback, ConstantReachedOnlyWithoutAKnownEntryNamesTheRoutines) {
    start(true);
    const std::string m = fatal_message_of([] { (void)entry::adp_size.get(); });
    EXPECT_NE(m.find("constant: adp_size is read, but its value in the game image is not known yet ("), std::string::npos)
        << m;
    EXPECT_NE(m.find("read by adp_object_size, reached only from routines without a known entry: adp_statics"),
              std::string::npos)
        << m;
}

// A routine whose constant the image's rule cannot find (its factor is chosen by a condition)
// runs from the image: a call by name gets the image routine's result, the log and the report
// name it with what it would read. A routine that reaches a placeholder runs from the image too.
TEST_F(Fallback, RoutinesReadingUnknownConstantsOrPlaceholdersRunFromTheImage) {
    start(true);
    ASSERT_FALSE(guest_constant_given(entry::trail_beam_axis_factor_a));
    if (!image_code_runs()) GTEST_SKIP() << "the image's code does not run yet (no interpreter)";
    EXPECT_TRUE(log_contains("image: from-image trail_beam_axis_point_a = 0x089D1F54 (reads trail_beam_axis_factor_a)"));
    EXPECT_TRUE(log_contains("image: from-image single_view_node_size = 0x089F29EC (calls record_base_size)"));
    EXPECT_TRUE(dispatch_overridden(entry::trail_beam_axis_point_a.addr));

    ctx.gp() = loaded_image_gp();  // as the game's threads have it
    const u32 node = 0x09000000u, out = 0x09000100u, owner = 0x09000400u;
    // A node of a model instance whose pose is evaluated, fixed in the world: its transform is
    // current, its own position and rotation (the unit quaternion).
    wr32(node + 4, owner);
    wr32(node + 52, 7u);
    wr32(owner + 128, 7u);
    wr32(node + 56, 0x10u);
    for (u32 i = 0; i < 3; ++i) wrf(node + 24 + 4 * i, NODE_AT[i]);
    for (u32 i = 0; i < 4; ++i) wrf(node + 36 + 4 * i, i == 3 ? 1.0f : 0.0f);
    for (const u32 flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        host::axis_node n{};
        n.length = 6.5f;
        n.flags = flags;
        wrf(node + 68, n.length);
        wr32(node + 72, flags);
        float want[3];
        const int ok = host::trail_beam_axis_point_a(&n, want);
        EXPECT_EQ(gcall<entry::trail_beam_axis_point_a>(ctx, node, out), (u32)ok);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(out + 4 * i), want[i]) << i;
    }
    for (const u32 w : {0u, 3u}) {
        wr32(node, w);
        EXPECT_EQ(gcall<entry::single_view_node_size>(ctx, node), host::single_view_node_size(&w));
    }
}

// A static initialiser with a known entry that gives way runs the image's routine from its
// wrappers, and its runs are counted as ours would be: the image's list of constructors reaches
// our wrapper, which enters the routine at its entry, where the give-way step's override sends
// it to the image's code (placed here as that step places it: no initialiser of the game gives way
// on so small an image), with (1, 0xFFFF); the destructor wrapper likewise with (0, 0xFFFF). Our
// body, which would read the colours' bytes the image does not give here, does not run.
TEST_F(Fallback, AStaticInitialiserThatGivesWayRunsTheImagesRoutineFromItsWrappers) {
    namespace si = statics_image;
    start_with({Routine{si::container_file_statics_image_at, si::container_file_statics_image_words, si::container_file_statics_image_count}});
    if (!image_code_runnable(si::container_file_statics_image_at)) GTEST_SKIP() << "the image's code does not run yet (no interpreter)";
    ASSERT_EQ(entry::container_file_statics.addr, si::container_file_statics_image_at);
    ASSERT_FALSE(guest_constant_given(entry::stat_container_colour_0));
    u32 index = guest_static_init_count;
    for (u32 i = 0; i < guest_static_init_count; ++i)
        if (std::strcmp(guest_static_inits[i].name, "container_file_statics") == 0) index = i;
    ASSERT_LT(index, guest_static_init_count);
    const u32 constructs = guest_static_init_constructs(index), destroys = guest_static_init_destroys(index);
    ASSERT_TRUE(dispatch_override(entry::container_file_statics.addr, &image_code_run));
    ctx.gp() = loaded_image_gp();
    gcall<entry::container_file_statics_ctor>(ctx);
    EXPECT_EQ(rdf(entry::stat_container_colours), STATICS_IMAGE_BUILT);
    EXPECT_EQ(guest_static_init_constructs(index), constructs + 1u);
    EXPECT_EQ(guest_static_init_constructed_at(guest_static_init_constructed_count() - 1u), index);
    gcall<entry::container_file_statics_dtor>(ctx);
    EXPECT_EQ(rdf(entry::stat_container_colours + 4), STATICS_IMAGE_FREED);
    EXPECT_EQ(guest_static_init_destroys(index), destroys + 1u);
}

// A placeholder whose entry rule finds its routine through the one call of a caller with a known
// entry: calls to the placeholder by name run the image's routine there (its answer and its write
// to the record are the host build's), the placeholder logs nothing, and the caller stays ours,
// reaching the image's routine through its own call. Where the caller's code makes no call, the
// rule finds nothing: the caller, whose entry is known, gives way to the image's code, so a call
// of it runs on, while the placeholder reached by name stops the run.
TEST_F(Fallback, APlaceholderFoundByItsRuleRunsTheImagesCode) {
    const Routine caller{found::single_view_node_size_at, found::single_view_node_size_words, found::single_view_node_size_count};
    const Routine routine{found::record_base_size_at, found::record_base_size_words, found::record_base_size_count};
    const u32 record = 0x09000000u;
    for (const bool calls : {false, true}) {  // the found case last: it needs the image's code to run
        SCOPED_TRACE(calls ? "the caller calls it" : "the caller makes no call");
        if (calls)
            start_with({caller, routine});
        else
            start_with({NODE_SIZE, routine});  // the same size, taken without the call
        if (!calls) {
            EXPECT_TRUE(log_contains("image: entry record_base_size unknown: single_view_node_size makes 0 calls: it has no call 1"));
            const std::string m = fatal_message_of([&] { gcall<entry::record_base_size>(ctx, record); });
            EXPECT_EQ(m.rfind("placeholder: record_base_size is not built yet, and a run cannot go past it", 0), 0u) << m;
            if (!image_code_runs()) continue;
            EXPECT_TRUE(log_contains("image: from-image single_view_node_size = 0x089F29EC (calls record_base_size)"));
            ctx.gp() = loaded_image_gp();
            for (const u32 w : {0u, 3u}) {
                wr32(record, w);
                EXPECT_EQ(gcall<entry::single_view_node_size>(ctx, record), host::single_view_node_size(&w));
            }
            EXPECT_EQ(placeholder_lines("record_base_size"), "");
            continue;
        }
        EXPECT_TRUE(log_contains("image: entry record_base_size = 0x089F2000 (call single_view_node_size 1, call single_view_node_size -1)"));
        if (!image_code_runnable(routine.at)) GTEST_SKIP() << "the image's code does not run yet (no interpreter)";
        EXPECT_TRUE(log_contains("image: from-image record_base_size = 0x089F2000 (placeholder: not built here)"));
        EXPECT_FALSE(log_contains("from-image single_view_node_size"));
        EXPECT_FALSE(dispatch_overridden(entry::single_view_node_size.addr));
        for (const u32 flags : {0u, 5u, 0xFFu}) {
            SCOPED_TRACE(flags);
            found_host::base_record want{flags, 0u};
            const u32 size = found_host::record_base_size(&want);
            wr32(record, flags);
            wr32(record + 4, 0u);
            EXPECT_EQ(gcall<entry::record_base_size>(ctx, record), size);
            EXPECT_EQ(rd32(record + 4), want.size_seen);
            wr32(record + 4, 0u);
            EXPECT_EQ(gcall<entry::single_view_node_size>(ctx, record), found_host::single_view_node_size(&want));
            EXPECT_EQ(rd32(record + 4), want.size_seen);
        }
        EXPECT_EQ(placeholder_lines("record_base_size"), "");

        // The report on the same image, written with its bytes, finds the routine by the same rule
        // and names it among those that run from the image.
        const TempDir game;
        image_of({caller, routine}, true).write(game.file("PSP_GAME/SYSDIR/EBOOT.BIN"));
        const ChildResult r = run_child({ondrel_binary_path, "-image-report", game.path}, {"SDL_VIDEODRIVER=dummy"}, 60);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
        for (const char* line : {"\nentry record_base_size = 0x089F2000 (call single_view_node_size 1, call single_view_node_size -1)\n",
                                 "\nfrom-image record_base_size = 0x089F2000 (placeholder: not built here)\n"})
            EXPECT_NE(r.stdout_text.find(line), std::string::npos) << line << r.stdout_text;
        EXPECT_EQ(r.stdout_text.find("from-image single_view_node_size"), std::string::npos) << r.stdout_text;
    }
}

// With `[image] run_image_code = 0` nothing gives way: the routine that would stays ours at its
// entry, and the constant's fatal names the setting as the reason.
TEST_F(Fallback, NothingGivesWayWhenTheImagesCodeIsNotToRun) {
    RuntimeSettings off = settings_defaults();
    off.run_image_code = false;
    const SettingsRestore restore = settings_set_for_test(off, KeyBindingTable{});
    start(true);
    if (!image_code_runs()) GTEST_SKIP() << "the image's code does not run yet (no interpreter)";
    EXPECT_TRUE(log_contains("image: 0 routines run from the image's own code"));
    EXPECT_EQ(dispatch_lookup(entry::trail_beam_axis_point_a.addr), &trail_beam_axis_point_a);
    EXPECT_FALSE(dispatch_overridden(entry::trail_beam_axis_point_a.addr));
    const std::string m = fatal_message_of([&] { (void)entry::trail_beam_axis_factor_a.get(); });
    EXPECT_NE(m.find("trail_beam_axis_point_a stays ours: the image's code does not run (run_image_code = 0)"),
              std::string::npos)
        << m;
}

// `ondrel -image-report` on the same image, written with its bytes, prints exactly the routines
// the run's start-up gives way to, as the run's log has them behind "image: ", and its summary.
TEST_F(Fallback, TheReportNamesTheRoutinesTheRunGivesWay) {
    start(true);
    if (!image_code_runs()) GTEST_SKIP() << "the image's code does not run yet (no interpreter)";
    std::string logged;  // the report's summary starts with "image: " as the log's does
    for (const std::string& l : log_lines()) {
        if (l.rfind("image: from-image ", 0) == 0) logged += l.substr(7) + "\n";
        if (l.rfind("image: ", 0) == 0 && l.find(" routines run from the image's own code") != std::string::npos)
            logged += l + "\n";
    }
    EXPECT_NE(logged.find("from-image trail_beam_axis_point_a = 0x089D1F54 (reads trail_beam_axis_factor_a)\n"),
              std::string::npos)
        << logged;

    const TempDir game;
    image(true).write(game.file("PSP_GAME/SYSDIR/EBOOT.BIN"));
    const ChildResult r = run_child({ondrel_binary_path, "-image-report", game.path}, {"SDL_VIDEODRIVER=dummy"}, 60);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    const std::size_t from = r.stdout_text.find("from-image ");
    ASSERT_NE(from, std::string::npos) << r.stdout_text;
    EXPECT_EQ(r.stdout_text.substr(from), logged);
}
}  // namespace
}  // namespace toolkit_fallback_test
