// Rows of the image's data that are texts: a found text covers its characters and its NUL (no more
// than its row's room), so short texts that lie side by side in the image's constant data are all
// found, while two places inside one text still refuse each other. Eight text rows handed on by
// one routine, each as a row `NAME - data 32 text image @ arg vehicle_tunables_register CALLEE K
// a0` would give it, over a registration at its entry built by clang and by GCC (the test runs on
// each; tests/toolkit/text_rows/tunable_names.c), settled as the start-up settles the image's data. No
// row of the game is such a run of texts (the tuning's names are ours), so the test gives the
// rules itself, as the one-rule tests of ImageRules do.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/toolkit/image_globals.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/loader.h"
#include "tests/support/build_sections.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace toolkit_text_rows_test {
namespace {
namespace clang_build {
#include "tests/toolkit/text_rows/tunable_names_bytes.inc"
}  // namespace clang_build
namespace gcc_build {
#include "tests/toolkit/text_rows/tunable_names_gcc_bytes.inc"
}  // namespace gcc_build
#define TEXT_ROWS_NAMES_ONLY
#include "tests/toolkit/text_rows/tunable_names.c"

using Section = BuildSection;
// One compiler's build: its sections and the module's small-data base.
struct Build {
    const char* compiler;  // the instance's name
    Section sections[3];
    u32 gp;
};
#define TEXT_ROWS_BUILD(ns, compiler)                                                                                         \
    Build {                                                                                                                  \
        compiler,                                                                                                            \
            {{".text", ns::names_text_at, ns::names_text, ns::names_text_words},                                             \
             {".rodata", ns::names_rodata_at, ns::names_rodata, ns::names_rodata_words},                                     \
             {".sdata", ns::names_sdata_at, ns::names_sdata, ns::names_sdata_words}},                                        \
            ns::names_gp                                                                                                     \
    }
const Build CLANG = TEXT_ROWS_BUILD(clang_build, "Clang");
const Build GCC = TEXT_ROWS_BUILD(gcc_build, "Gcc");
#undef TEXT_ROWS_BUILD

class TextRows : public GuestFixture, public ::testing::WithParamInterface<const Build*> {
protected:
    TempDir dir;
    const Build& B = *GetParam();

    // The image's layout loaded, then the compiler's words put in at their addresses.
    void load() {
        ASSERT_EQ(load_build_sections(dir.file("EBOOT.BIN"), B.gp, B.sections), 0) << load_eboot_problem();
    }
};

TEST_P(TextRows, ShortTextsSideBySideAreFoundAndOnlyPlacesInsideOneTextRefuseEachOther) {
    ASSERT_EQ(B.sections[0].at, entry::vehicle_tunables_register.addr);
    load();
    const u32 text = B.sections[1].at;
    constexpr u8 A0 = 4;
    const auto handed = [](const char* callee, u32 callee_addr, i16 nth) {
        return ImageGlobalClause{ImageGlobalForm::arg, "vehicle_tunables_register", entry::vehicle_tunables_register.addr, callee,
                                 callee_addr, nth, A0};
    };
    const ImageGlobalClause clauses[] = {
        handed("console_add_bool", entry::console_add_bool.addr, 1),  handed("console_add_float", entry::console_add_float.addr, 1),
        handed("console_add_float", entry::console_add_float.addr, 2), handed("console_add_float", entry::console_add_float.addr, 3),
        handed("console_add_float", entry::console_add_float.addr, 4), handed("console_add_float", entry::console_add_float.addr, 5),
        handed("console_add_float", entry::console_add_float.addr, 6), handed("console_add_float", entry::console_add_float.addr, 7),
    };
    const struct {
        const char* what;
        u32 offset;
        const char* overlaps;  // the row whose place it overlaps, where it is refused
    } rows[] = {
        {"name_on", NAME_ON, nullptr},
        {"name_phase_time", NAME_PHASE_TIME, nullptr},
        {"name_phase_speed", NAME_PHASE_SPEED, nullptr},
        {"name_amp_time", NAME_AMP_TIME, nullptr},
        // The sixth name starts inside the fifth's characters: a real overlap.
        {"name_amp_speed", NAME_AMP_SPEED, "name_amp_bound"},
        {"name_amp_bound", NAME_AMP_BOUND, "name_amp_speed"},
        // No NUL within its 32 bytes: it covers its room, and the eighth name, past the room, is
        // apart from it.
        {"name_extra", NAME_EXTRA, nullptr},
        {"name_launch", NAME_LAUNCH, nullptr},
    };
    std::vector<ImageGlobalRule> rules;
    for (u32 i = 0; i < 8; ++i) {
        ImageGlobalRule r{rows[i].what, 0u, 32u, "arg", &clauses[i], 1u, true, false, nullptr};
        r.nul_ended = true;
        rules.push_back(r);
    }
    std::vector<u32> found;
    std::vector<std::string> whys;
    ASSERT_TRUE(image_global_places(rules.data(), (u32)rules.size(), &found, &whys));
    for (u32 i = 0; i < 8; ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(found[i], text + r.offset) << whys[i];
        if (r.overlaps)
            EXPECT_EQ(whys[i], "its place, " + image_hex(text + r.offset) + ", overlaps the place found for " + r.overlaps);
        else
            EXPECT_EQ(whys[i], "");
    }
    // Each found place holds the text the image keeps there.
    EXPECT_EQ(get_string(found[2], 32), std::string(tune_text + NAME_PHASE_SPEED));
}

INSTANTIATE_TEST_SUITE_P(Compilers, TextRows, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Build*>& p) { return std::string(p.param->compiler); });
}  // namespace
}  // namespace toolkit_text_rows_test
