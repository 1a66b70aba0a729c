// The game's entry rules that find a class file's static initialiser by the type id it registers
// (`passes type_id_register3 a1 ID`, `passes type_id_register4 a1 ID`) and the shape slots' one by
// the box it builds at the first slot's place (`ctors bounds_box_ctor a0 shape_slot_boxes`), run
// by the real start-up step over class files of real compiler output with their list of
// constructors (tests/toolkit/statics_rules/statics.c, its bytes remade by make_bytes.sh, as clang
// and as GCC build it; every test runs on each), as it is and with one point changed. One process
// per test: each loads its own image.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/platform/runtime_link.h"
#include "game/toolkit/entry_rules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/build_sections.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace toolkit_entry_rules_statics_test {
namespace {
namespace clang_build {
#include "tests/toolkit/statics_rules/statics_bytes.inc"
}  // namespace clang_build
namespace gcc_build {
#include "tests/toolkit/statics_rules/statics_gcc_bytes.inc"
}  // namespace gcc_build

using Section = BuildSection;
// One build of statics.c: its sections (GCC's small data beside them) with the module's
// small-data base, and the initialisers the rules are to find.
struct Image {
    std::vector<Section> sections;
    u32 gp;
    u32 vehicle_b_companion_statics, vehicle_b_statics, capture_post_world_statics, shape_box_slots_statics;
};
#define STATICS_SECTION(ns, P, S, name) Section{name, ns::P##_##S##_AT, ns::P##_##S, (u32)std::size(ns::P##_##S)}
#define STATICS_PLACES(ns, P)                                                                                            \
    ns::P##_AT_vehicle_b_companion_statics, ns::P##_AT_vehicle_b_statics, ns::P##_AT_capture_post_world_statics,        \
        ns::P##_AT_shape_box_slots_statics
#define STATICS_CLANG(P)                                                                                                 \
    Image {                                                                                                              \
        {STATICS_SECTION(clang_build, P, TEXT, ".text"), STATICS_SECTION(clang_build, P, RODATA, ".rodata"),             \
         STATICS_SECTION(clang_build, P, CTORS, ".ctors")},                                                              \
            0u, STATICS_PLACES(clang_build, P)                                                                           \
    }
#define STATICS_GCC(P)                                                                                                   \
    Image {                                                                                                              \
        {STATICS_SECTION(gcc_build, P, TEXT, ".text"), STATICS_SECTION(gcc_build, P, RODATA, ".rodata"),                 \
         STATICS_SECTION(gcc_build, P, CTORS, ".ctors"), STATICS_SECTION(gcc_build, P, SDATA, ".sdata")},                \
            gcc_build::P##_GP, STATICS_PLACES(gcc_build, P)                                                              \
    }
// Per compiler: the build as it is, with STATICS_TWICE, with STATICS_LOADED and with STATICS_BOUND.
struct Builds {
    const char* compiler;  // the instance's name
    Image statics, twice, loaded, bound;
};
const Builds CLANG{"Clang", STATICS_CLANG(STATICS), STATICS_CLANG(STATICS_TWICE), STATICS_CLANG(STATICS_LOADED),
                   STATICS_CLANG(STATICS_BOUND)};
const Builds GCC{"Gcc", STATICS_GCC(STATICS), STATICS_GCC(STATICS_TWICE), STATICS_GCC(STATICS_LOADED), STATICS_GCC(STATICS_BOUND)};
#undef STATICS_GCC
#undef STATICS_CLANG
#undef STATICS_PLACES
#undef STATICS_SECTION

// What one rule of the game must come to: the routine it finds, or (at 0) nothing, with a reason
// that holds `refused`.
struct Expect {
    const char* function;
    u32 at;
    std::string refused;
};

class EntryRulesStatics : public GuestFixture, public ::testing::WithParamInterface<const Builds*> {
protected:
    TempDir dir;
    const Builds& B = *GetParam();
    // The image of one build: its code, its constant data and its list of constructors, each a
    // section (and GCC's small data); then the start-up step, and each rule's outcome checked.
    void run(const Image& image, const std::vector<Expect>& expect) {
        ASSERT_EQ(load_build_sections_in_file(dir.file("EBOOT.BIN"), image.gp, image.sections), 0) << load_eboot_problem();
        image_code_prepare();
        game_image_loaded();
        for (const Expect& e : expect) {
            SCOPED_TRACE(e.function);
            u32 index = guest_entry_rule_count;
            for (u32 i = 0; i < guest_entry_rule_count; ++i)
                if (std::strcmp(guest_entry_rules[i].function, e.function) == 0) index = i;
            ASSERT_LT(index, guest_entry_rule_count) << "the game declares a rule for it";
            const GuestEntryRule& r = guest_entry_rules[index];
            const EntryRuleOutcome& o = guest_entry_rule_outcome(index);
            if (e.at != 0) {
                EXPECT_TRUE(o.bound) << o.reason;
                EXPECT_EQ(guest_found_entry(r.fn), e.at);
                EXPECT_EQ(dispatch_lookup(e.at), r.fn);
            } else {
                EXPECT_FALSE(o.bound) << std::hex << o.addr;
                EXPECT_NE(o.reason.find(e.refused), std::string::npos) << o.reason;
                EXPECT_EQ(guest_found_entry(r.fn), 0u);
            }
        }
    }
};

// Each rule finds the one initialiser that registers its id in its registry (the wrapper in the
// list is not taken), and the shape slots' initialiser by its box at the first slot's place.
TEST_P(EntryRulesStatics, EachRuleFindsItsInitialiserAmongTheClassFiles) {
    const Image& i = B.statics;
    run(i, {{"vehicle_b_companion_register", i.vehicle_b_companion_statics, ""},
            {"vehicle_b_file_init", i.vehicle_b_statics, ""},
            {"capture_post_statics", i.capture_post_world_statics, ""},
            {"shape_box_slots_statics", i.shape_box_slots_statics, ""}});
}

// A second registration of the companion's id in registry A, and a second initialiser that
// builds a box at the first slot's place: those two rules refuse; the others still find theirs.
TEST_P(EntryRulesStatics, ASecondCallWithTheWordLeavesItsRuleWithoutARoutine) {
    const Image& i = B.twice;
    run(i, {{"vehicle_b_companion_register", 0, "2 routines of the image call type_id_register3 with 0x0000801D in a1"},
            {"vehicle_b_file_init", i.vehicle_b_statics, ""},
            {"capture_post_statics", i.capture_post_world_statics, ""},
            {"shape_box_slots_statics", 0,
             "2 static initialisers of the image's lists of constructors call bounds_box_ctor with 0x08DDCAC4 in a0"}});
}

// The walker's file hands registry B an id loaded from a variable, and the shape slots' file the
// default box's place loaded from a pointer: no registry-B rule can tell that call from its own,
// nor the shape slots' rule its box; the registry-A rule still finds its routine.
TEST_P(EntryRulesStatics, AWordLoadedIntoTheRegisterLeavesTheRuleUnsure) {
    const Image& i = B.loaded;
    run(i, {{"vehicle_b_companion_register", i.vehicle_b_companion_statics, ""},
            {"vehicle_b_file_init", 0, "a1 holds no one word: a load (lw"},
            {"capture_post_statics", 0, "a1 holds no one word: a load (lw"},
            {"shape_box_slots_statics", 0, "a0 holds no one word: a load (lw"}});
}

// The shape slots' file builds its preset slots in a loop that runs to a count a variable holds:
// how many rounds it runs, and so which boxes it builds, is not sure, and its rule refuses.
TEST_P(EntryRulesStatics, ALoopToACountAVariableHoldsLeavesTheRuleUnsure) {
    const Image& i = B.bound;
    run(i, {{"vehicle_b_companion_register", i.vehicle_b_companion_statics, ""},
            {"shape_box_slots_statics", 0, "its rounds are not sure"}});
}
INSTANTIATE_TEST_SUITE_P(Compilers, EntryRulesStatics, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Builds*>& p) { return std::string(p.param->compiler); });
}  // namespace
}  // namespace toolkit_entry_rules_statics_test
