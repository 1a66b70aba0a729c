// The vehicle companion base's steps the starfighter companion runs and no routine of ours builds:
// the start-up finds each in the image from the caller's known entry (tests/entities/starfighter/
// image: the four callers linked at their entries and the base's routines beside them, each file
// built by clang and by GCC, remade by make_bytes.sh), and a call of ours then runs the image's
// routine.
#include <gtest/gtest.h>
#include <string>
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer_companion.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/entry_rules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace entities_flyer_companion_base_rules_test {
namespace {
namespace fc = flyer_companion;

struct Build {
    const char* compiler;
    u32 gp;
    u32 release_at, on_notify_at, query_at, anchor_at;  // the base's routines
    EbootBuilder::Words base, on_notify, node_query, update_anchor, release_links;
};
#define PART(ns, name) EbootBuilder::Words{ns::name##_at, ns::name, std::size(ns::name)}
#define COMPANION_BUILD(compiler, ns)                                                                                          \
    Build {                                                                                                                    \
        compiler, 0x08CA8000u, ns::companion_vehicle_release_at, ns::companion_vehicle_on_notify_at, ns::companion_vehicle_query_at, \
            ns::companion_vehicle_anchor_base_at, PART(ns, base), PART(ns, on_notify), PART(ns, node_query), PART(ns, update_anchor), \
            PART(ns, release_links)                                                                                            \
    }
namespace clang_companion {
#include "tests/entities/starfighter/image/companion_bytes.inc"
}
namespace gcc_companion {
#include "tests/entities/starfighter/image/companion_gcc_bytes.inc"
}
const Build BUILDS[] = {COMPANION_BUILD("Clang", clang_companion), COMPANION_BUILD("Gcc", gcc_companion)};
#undef COMPANION_BUILD
#undef PART

constexpr u32 C = 0x09200000u, VT = 0x09300000u;
constexpr u32 REC = C + 0x1000;  // a notification record
constexpr u32 NONE = 999;

class FlyerCompanionBaseRules : public GuestFixture, public testing::WithParamInterface<const Build*> {
protected:
    const Build& build_ = *GetParam();
    TempDir dir_;

    // The image: one text section from the base's routines to the end of the last caller.
    void load_image() {
        const Build& b = build_;
        EbootBuilder e;
        e.gp = b.gp;
        const u32 end = b.release_links.at + 4 * static_cast<u32>(b.release_links.count);
        e.add_words_section(".text", b.base.at, end, {b.base, b.on_notify, b.node_query, b.update_anchor, b.release_links});
        const std::string path = dir_.file("EBOOT.BIN");
        e.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        image_code_prepare();  // as a run does once the image is in memory
        // The start-up step: the image's rules, then the give-way step, which sends each
        // placeholder a rule found to the image's code there.
        game_image_loaded();
        ctx.gp() = loaded_image_gp();  // as the game's threads have it
    }
    void TearDown() override {
        dispatch_overrides_clear();
        GuestFixture::TearDown();
    }
};
INSTANTIATE_TEST_SUITE_P(Compilers, FlyerCompanionBaseRules, testing::Values(&BUILDS[0], &BUILDS[1]),
                         [](const testing::TestParamInfo<const Build*>& i) { return std::string(i.param->compiler); });

// Each base step is found where its caller's described call reaches: the release's and the
// notification's first call, the node query's first, the anchor update's third from the end.
// Called, each then runs the image's routine, whose mark (a word it copies, or its answer) shows.
// On GCC's layout the range test's call and the base step's may each stand third from the end
// (the ways past the base step end with different numbers of calls): the count is not sure, the
// rule finds nothing, and the update's base step stops by name there.
TEST_P(FlyerCompanionBaseRules, EachBaseStepIsFoundThroughItsCallerAndRunsTheImagesCode) {
    ASSERT_NO_FATAL_FAILURE(load_image());
    guest_fill(C, 0, fc::size);
    put_word(C + 296, 0x200u);
    put_word(C + 308, 77u);
    put_word(C + 616, 55u);
    put_word(REC + 4, 42u);
    struct Step {
        const char* name;
        GuestFn fn;
        u32 found;
        u32 (*run)(CpuContext&);  // our call of the step, as its caller makes it
        u32 mark_at, mark;        // the word the image's routine writes (0: its answer is the mark)
    };
    const Step steps[] = {
        {"release", entry::companion_vehicle_release.fn, build_.release_at,
         [](CpuContext& c) { return gcall<entry::companion_vehicle_release>(c, C); }, C + 304, 77u},
        {"notification", entry::companion_vehicle_on_notify.fn, build_.on_notify_at,
         [](CpuContext& c) { return gcall<entry::companion_vehicle_on_notify>(c, C, REC); }, C + 316, 42u},
        {"node query", entry::companion_vehicle_query.fn, build_.query_at,
         [](CpuContext& c) { return gcall<entry::companion_vehicle_query>(c, C); }, 0, 1u},
        {"anchor", entry::companion_vehicle_anchor_base.fn, build_.anchor_at,
         [](CpuContext& c) { return gcall<entry::companion_vehicle_anchor_base>(c, C); }, C + 400, 55u},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const bool refused = build_.compiler == std::string("Gcc") && s.fn == entry::companion_vehicle_anchor_base.fn;
        EXPECT_EQ(guest_found_entry(s.fn), refused ? 0u : s.found);
        if (refused) {
            EXPECT_ANY_THROW(s.run(ctx));
            continue;
        }
        const u32 answer = s.run(ctx);
        EXPECT_EQ(s.mark_at != 0 ? rd32(s.mark_at) : answer, s.mark);
    }
}

// Our link release, on a companion without a member list or a table-G object, runs the image's
// release step (which here copies the ring head's id into the next member's word) and then forgets
// the table-G id.
TEST_P(FlyerCompanionBaseRules, TheLinkReleaseRunsTheImagesReleaseStep) {
    ASSERT_NO_FATAL_FAILURE(load_image());
    guest_fill(C, 0, fc::size);
    put_word(C, VT);
    put_word(VT - 16, fc::OBJECT_AT);
    put_word(VT - 12, fc::SIM_AT);
    put_word(C + fc::OBJECT_AT + 4, 321u);
    put_word(C + 304, 5u);
    put_word(C + 308, 77u);
    set(C, fc::member_id, NONE);
    set(C, fc::backlink_id, NONE);
    gcall<entry::flyer_companion_release_links>(ctx, C);
    EXPECT_EQ(rd32(C + 304), 77u) << "the image's release step ran on the companion";
    EXPECT_EQ(get(C, fc::backlink_id), NONE);
}
}  // namespace
}  // namespace entities_flyer_companion_base_rules_test
