// The team's starfighter definition pick, which no routine of ours builds: the start-up finds it
// in the image from the player record's definition step, whose entry is known (tests/players/
// records/image: the step linked at its entry and the pick beside it, built by clang and by GCC,
// remade by make_bytes.sh), and a call of ours then runs the image's pick.
#include <gtest/gtest.h>
#include <string>
#include "game/gameplay/entries.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/entry_rules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace players_records_definition_pick_rule_test {
namespace {

struct Build {
    const char* compiler;
    EbootBuilder::Words step, pick;
};
#define PART(ns, name) EbootBuilder::Words{ns::name##_at, ns::name, std::size(ns::name)}
namespace clang_build {
#include "tests/players/records/image/definition_bytes.inc"
}
namespace gcc_build {
#include "tests/players/records/image/definition_gcc_bytes.inc"
}
const Build BUILDS[] = {{"Clang", PART(clang_build, step), PART(clang_build, pick)},
                        {"Gcc", PART(gcc_build, step), PART(gcc_build, pick)}};
#undef PART

class DefinitionPickRule : public GuestFixture, public testing::WithParamInterface<const Build*> {
protected:
    const Build& build_ = *GetParam();
    TempDir dir_;

    void load_image() {
        EbootBuilder e;
        e.gp = 0x08CA8000u;
        const u32 end = build_.pick.at + 4 * static_cast<u32>(build_.pick.count);
        e.add_words_section(".text", build_.step.at, end, {build_.step, build_.pick});
        const std::string path = dir_.file("EBOOT.BIN");
        e.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        image_code_prepare();  // as a run does once the image is in memory
        // The start-up step: the image's rules, then the give-way step, which sends each
        // placeholder a rule found to the image's code there.
        game_image_loaded();
        ctx.gp() = loaded_image_gp();
    }
    void TearDown() override {
        dispatch_overrides_clear();
        GuestFixture::TearDown();
    }
};
INSTANTIATE_TEST_SUITE_P(Compilers, DefinitionPickRule, testing::Values(&BUILDS[0], &BUILDS[1]),
                         [](const testing::TestParamInfo<const Build*>& i) { return std::string(i.param->compiler); });

// Found as the call after the team word's read on the starfighter category's way, the pick is the
// image's: our call gets its answer (the team word and the team code under its mark).
TEST_P(DefinitionPickRule, TheStarfighterWayOfTheDefinitionStepGivesThePick) {
    ASSERT_NO_FATAL_FAILURE(load_image());
    EXPECT_EQ(guest_found_entry(entry::team_definition_pick.fn), build_.pick.at);
    EXPECT_EQ(gcall<entry::team_definition_pick>(ctx, 0x12u, 3u), 0x50001203u);
}
}  // namespace
}  // namespace players_records_definition_pick_rule_test
