// Giving way to the image's own code, on synthetic images that hold routines built by clang and
// by GCC (tests/toolkit/fallback/routines.c and the others beside it) at the entries the game gives
// them: the real start-up step chooses, the overrides send our callers to the image's code, and
// where the image's code cannot stand in, the named fatal says why. Each test that reads the
// routines' words runs on each compiler's build.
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
namespace found_host {
#include "tests/toolkit/fallback/found.c"
}
#define FALLBACK_VALUES_ONLY
#include "tests/toolkit/fallback/statics.c"
#undef FALLBACK_VALUES_ONLY
// Each compiler's build: routines.c's two routines (GCC's literals in small data) and the routine
// at camera_set_viewer's entry (viewer.c) beside camera_init; a caller whose
// one call reaches the routine of a placeholder, and that routine (found.c); a routine whose loop
// head lies at single_view_node_size's entry (lead.c); a static initialiser's routine at
// container_file_statics's entry (statics.c, GCC's literals in small data).
namespace clang_build {
#include "tests/toolkit/fallback/fallback_bytes.inc"
#include "tests/toolkit/fallback/viewer_bytes.inc"
namespace found {
#include "tests/toolkit/fallback/found_bytes.inc"
}
namespace lead {
#include "tests/toolkit/fallback/lead_bytes.inc"
}
namespace statics_image {
#include "tests/toolkit/fallback/statics_bytes.inc"
}
}  // namespace clang_build
namespace gcc_build {
#include "tests/toolkit/fallback/fallback_gcc_bytes.inc"
#include "tests/toolkit/fallback/viewer_gcc_bytes.inc"
namespace found {
#include "tests/toolkit/fallback/found_gcc_bytes.inc"
}
namespace lead {
#include "tests/toolkit/fallback/lead_gcc_bytes.inc"
}
namespace statics_image {
#include "tests/toolkit/fallback/statics_gcc_bytes.inc"
}
}  // namespace gcc_build
// camera_init as each compiler built it, with its literals and small data (the image rules' own
// test data).
namespace camera {
#include "tests/toolkit/image_rules/image_rules_bytes.inc"
}

struct Routine {
    u32 at;
    const u32* words;
    u32 count;
};
// Words of a data section at their address.
struct Data {
    u32 at;
    const u32* words;
    u32 count;
};
constexpr Data NO_DATA{0u, nullptr, 0u};
struct Build {
    const char* name;
    Routine axis_point, node_size;
    Data routines_sdata;  // after the camera's own small data
    Routine viewer, camera_text;
    Data camera_rodata, camera_sdata;
    u32 gp;  // the camera's and the routines' gp
    Routine found_caller, found_routine;
    Routine lead_sum;
    u32 lead_head;  // how far into lead_sum its loop head lies
    Routine statics;
    Data statics_sdata;
    u32 statics_gp;
};
#define R(ns, name) Routine{ns::name##_at, ns::name##_words, ns::name##_count}
const Build CLANG{"Clang",
                  R(clang_build, trail_beam_axis_point_a),
                  R(clang_build, single_view_node_size),
                  NO_DATA,
                  R(clang_build, camera_set_viewer),
                  {camera::camera_clang_text_at, camera::camera_clang_text, camera::camera_clang_text_words},
                  {camera::camera_clang_rodata_at, camera::camera_clang_rodata, camera::camera_clang_rodata_words},
                  {camera::camera_clang_sdata_at, camera::camera_clang_sdata, camera::camera_clang_sdata_words},
                  camera::camera_clang_gp,
                  R(clang_build::found, single_view_node_size),
                  R(clang_build::found, record_base_size),
                  R(clang_build::lead, lead_sum),
                  16u,
                  R(clang_build::statics_image, container_file_statics_image),
                  NO_DATA,
                  0u};
const Build GCC{"Gcc",
                R(gcc_build, trail_beam_axis_point_a),
                R(gcc_build, single_view_node_size),
                {gcc_build::routines_sdata_at, gcc_build::routines_sdata_words, gcc_build::routines_sdata_count},
                R(gcc_build, camera_set_viewer),
                {camera::camera_gcc_text_at, camera::camera_gcc_text, camera::camera_gcc_text_words},
                {camera::camera_gcc_rodata_at, camera::camera_gcc_rodata, camera::camera_gcc_rodata_words},
                {camera::camera_gcc_sdata_at, camera::camera_gcc_sdata, camera::camera_gcc_sdata_words},
                camera::camera_gcc_gp,
                R(gcc_build::found, single_view_node_size),
                R(gcc_build::found, record_base_size),
                R(gcc_build::lead, lead_sum),
                20u,
                R(gcc_build::statics_image, container_file_statics_image),
                {gcc_build::statics_image::statics_sdata_at, gcc_build::statics_image::statics_sdata_words,
                 gcc_build::statics_image::statics_sdata_count},
                gcc_build::statics_image::statics_gp};
#undef R
static_assert(gcc_build::routines_gp == camera::camera_gcc_gp);
static_assert(gcc_build::routines_sdata_at == camera::camera_gcc_sdata_at + 4u * camera::camera_gcc_sdata_words);
void PrintTo(const Build* b, std::ostream* os) { *os << b->name; }

class Fallback : public GuestFixture {
protected:
    TempDir dir;
    const Build* build = &CLANG;  // the build a test without a compiler of its own takes

    // An image whose code section runs from the first routine to the end of the last (zeros in
    // between, camera_init and the routine at its callee's entry among them), with the camera's literal section and a small-data
    // section holding the camera's small data and the routines'; the routines' and the camera's
    // bytes are in the file when `bytes`.
    EbootBuilder image(bool bytes) const {
        const Build& c = *build;
        const u32 from = c.axis_point.at, to = c.node_size.at + 4u * c.node_size.count;
        EbootBuilder b;
        b.gp = c.gp;
        std::vector<u8> text(to - from, 0);
        if (bytes)
            for (const Routine* r : {&c.axis_point, &c.node_size, &c.viewer, &c.camera_text})
                std::memcpy(text.data() + (r->at - from), r->words, 4u * r->count);
        b.add_segment(from - IMAGE_BASE, std::move(text));
        b.sections.push_back(EbootBuilder::Section{".text", from - IMAGE_BASE, to - from});
        const u32 sdata_end = c.routines_sdata.count ? c.routines_sdata.at + 4u * c.routines_sdata.count
                                                     : c.camera_sdata.at + 4u * c.camera_sdata.count;
        const struct {
            const char* name;
            u32 at, size;
            std::initializer_list<Data> parts;
        } sections[] = {{".rodata", c.camera_rodata.at, 4u * c.camera_rodata.count, {c.camera_rodata}},
                        {".sdata", c.camera_sdata.at, sdata_end - c.camera_sdata.at, {c.camera_sdata, c.routines_sdata}}};
        for (const auto& d : sections) {
            std::vector<u8> words(d.size, 0);
            if (bytes)
                for (const Data& part : d.parts)
                    if (part.count) std::memcpy(words.data() + (part.at - d.at), part.words, 4u * part.count);
            b.add_segment(d.at - IMAGE_BASE, std::move(words));
            b.sections.push_back(EbootBuilder::Section{d.name, d.at - IMAGE_BASE, d.size});
        }
        return b;
    }
    // The image's layout loaded, with the bytes put in at their addresses when `bytes`; then the
    // game's start-up step as a real run takes it.
    void start(bool bytes) {
        const Build& c = *build;
        const std::string path = dir.file("EBOOT.BIN");
        image(false).write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        if (bytes) {
            for (const Routine* r : {&c.axis_point, &c.node_size, &c.viewer, &c.camera_text}) image_table_put(r->at, r->words, r->count);
            for (const Data* d : {&c.camera_rodata, &c.camera_sdata, &c.routines_sdata})
                if (d->count) image_table_put(d->at, d->words, d->count);
        }
        image_code_prepare();  // as a run does once the image is in memory
        log_capture_start();
        game_image_loaded();
    }
    // An image whose code section holds only the given routines (zeros between them), with a
    // small-data section of `sdata` and its gp where it has words; the bytes in the file when
    // `bytes`.
    static EbootBuilder image_of(std::initializer_list<Routine> routines, bool bytes, Data sdata = NO_DATA, u32 gp = 0u) {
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
        if (sdata.count) {
            std::vector<u8> words(4u * sdata.count, 0);
            if (bytes) std::memcpy(words.data(), sdata.words, words.size());
            b.add_segment(sdata.at - IMAGE_BASE, std::move(words));
            b.sections.push_back(EbootBuilder::Section{".sdata", sdata.at - IMAGE_BASE, 4u * sdata.count});
            b.gp = gp;
        }
        return b;
    }
    // That image's layout loaded, the routines' bytes (and the small data's) put in place, then
    // the game's start-up step.
    void start_with(std::initializer_list<Routine> routines, Data sdata = NO_DATA, u32 gp = 0u) {
        const std::string path = dir.file("EBOOT.BIN");
        image_of(routines, false, sdata, gp).write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        for (const Routine& r : routines) image_table_put(r.at, r.words, r.count);
        if (sdata.count) image_table_put(sdata.at, sdata.words, sdata.count);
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
    bool image_code_runs() const { return image_code_runnable(build->axis_point.at); }
};
// The tests that read the routines' words, on clang's build and on GCC's.
class FallbackBuilds : public Fallback, public ::testing::WithParamInterface<const Build*> {
protected:
    FallbackBuilds() { build = GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Compilers, FallbackBuilds, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Build*>& i) { return std::string(i.param->name); });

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
TEST_P(FallbackBuilds, AnEntryInsideAnotherRoutineOfTheImageKeepsOurs) {
    const u32 at = entry::single_view_node_size.addr;
    ASSERT_EQ(at, build->lead_sum.at + build->lead_head);
    start_with({build->lead_sum});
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

// A routine whose constants the image's rules all find does not give way for them. On clang's
// build camera_init runs from the image's code only because its property read uses what no rule
// finds here (the degree-to-radian factor, whose rule reads the property read's code, and the
// controllables' id table it looks in): the property read's entry is not found (camera_init's
// first call is to memset, its second-to-last to the property read, so the two calls that would
// name it disagree), and the reason says so. GCC's camera_init makes no memset call (it stores the
// zeros itself): the two calls agree, the property read's entry is found, and the factor is the
// property read's own, whose code this image does not hold. camera_init then has nothing to give
// way for and stays ours; the factor's fatal says where its reader stays ours and why.
TEST_P(FallbackBuilds, RoutineWhoseConstantsAreFoundStaysOurs) {
    start(true);
    EXPECT_EQ(entry::camera_default_distance.get(), CAM_DEFAULT_DISTANCE);
    EXPECT_TRUE(guest_constant_given(entry::camera_default_rate_in));
    std::string line;
    for (const std::string& l : log_lines())
        if (l.find("from-image camera_init ") != std::string::npos) line = l;
    if (build == &GCC) {
        EXPECT_TRUE(log_contains("image: entry camera_read_properties = 0x089D6400 (call camera_init 1, call camera_init -2)"));
        EXPECT_EQ(line, "");
        const std::string m = fatal_message_of([] { (void)entry::camera_degrees_to_radians.get(); });
        EXPECT_NE(m.find("(no mul.s with a constant operand in camera_read_properties; camera_read_properties stays ours: no code "
                         "of the image at 0x089D6400)"),
                  std::string::npos)
            << m;
        return;
    }
    EXPECT_NE(line.find("(reads camera_degrees_to_radians)"), std::string::npos) << line;
    EXPECT_EQ(line.find("camera_default"), std::string::npos) << line;
}

// A constant that only routines without a known entry read, with no known entry above them,
// keeps its fatal, and the reason names its reader and the routines at the top of its callers.
TEST_P(FallbackBuilds, ConstantReachedOnlyWithoutAKnownEntryNamesTheRoutines) {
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
TEST_P(FallbackBuilds, RoutinesReadingUnknownConstantsOrPlaceholdersRunFromTheImage) {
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
TEST_P(FallbackBuilds, AStaticInitialiserThatGivesWayRunsTheImagesRoutineFromItsWrappers) {
    start_with({build->statics}, build->statics_sdata, build->statics_gp);
    if (!image_code_runnable(build->statics.at)) GTEST_SKIP() << "the image's code does not run yet (no interpreter)";
    ASSERT_EQ(entry::container_file_statics.addr, build->statics.at);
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
TEST_P(FallbackBuilds, APlaceholderFoundByItsRuleRunsTheImagesCode) {
    const Routine caller = build->found_caller, routine = build->found_routine;
    const u32 record = 0x09000000u;
    for (const bool calls : {false, true}) {  // the found case last: it needs the image's code to run
        SCOPED_TRACE(calls ? "the caller calls it" : "the caller makes no call");
        if (calls)
            start_with({caller, routine});
        else
            start_with({build->node_size, routine});  // the same size, taken without the call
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
TEST_P(FallbackBuilds, NothingGivesWayWhenTheImagesCodeIsNotToRun) {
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
TEST_P(FallbackBuilds, TheReportNamesTheRoutinesTheRunGivesWay) {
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
