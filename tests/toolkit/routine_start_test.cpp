// Where a routine of the image may start, one definition (image_routine_may_start) for the
// interpreter's marks of the words inside a routine and for the entry rules' check that an address
// found starts one, over routines built by clang and by GCC (tests/toolkit/routine_start/starts.c;
// the test runs on each build): a loop head
// after a call's delay slot lies inside its routine, a leaf after a routine that ends in a trap
// starts one, the delay slot of a leaf's return starts none, and a routine that returns early
// before it opens its frame (past the frame, or right after the test that branches over the return
// to it) starts one with that frame.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"


namespace toolkit_routine_start_test {
namespace {
namespace clang_build {
#include "tests/toolkit/routine_start/starts_bytes.inc"
}
namespace gcc_build {
#include "tests/toolkit/routine_start/starts_bytes_gcc.inc"
}

// One compiler's build of starts.c.
struct Build {
    const char* name;
    u32 text_at;
    const u32* text;
    u32 text_words;
    u32 rodata_at;
    const u32* rodata;
    u32 rodata_words;
    u32 wait, after_trap, leaf, checked, checked_frame, guarded, guarded_frame;
};
#define BUILD(name, ns)                                                                                                 \
    Build {                                                                                                             \
        name, ns::starts_text_at, ns::starts_text, ns::starts_text_words, ns::starts_rodata_at, ns::starts_rodata,       \
            ns::starts_rodata_words, ns::starts_wait_addr, ns::starts_after_trap_addr, ns::starts_leaf_addr,              \
            ns::starts_checked_addr, ns::starts_checked_frame, ns::starts_guarded_addr, ns::starts_guarded_frame         \
    }
const Build BUILDS[] = {BUILD("Clang", clang_build), BUILD("Gcc", gcc_build)};
#undef BUILD
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

class RoutineStart : public GuestFixture, public ::testing::WithParamInterface<Build> {
protected:
    TempDir dir;
    // The image: the routines' code and the table, each a section, their words put in after the load.
    void load() {
        const Build& g = GetParam();
        EbootBuilder b;
        for (const auto& [name, at, count] : {std::tuple{".text", g.text_at, g.text_words},
                                              std::tuple{".rodata", g.rodata_at, g.rodata_words}}) {
            b.add_segment(at - IMAGE_BASE, std::vector<u8>(4u * count, 0));
            b.sections.push_back(EbootBuilder::Section{name, at - IMAGE_BASE, 4u * count});
        }
        const std::string path = dir.file("EBOOT.BIN");
        b.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        image_table_put(g.text_at, g.text, g.text_words);
        image_table_put(g.rodata_at, g.rodata, g.rodata_words);
        image_code_prepare();
    }
};

TEST_P(RoutineStart, TheInterpreterAndTheEntryRulesTellARoutinesStartAlike) {
    load();
    const Build& g = GetParam();
    const u32 starts_text_at = g.text_at, starts_rodata_at = g.rodata_at, starts_wait_addr = g.wait,
              starts_after_trap_addr = g.after_trap, starts_leaf_addr = g.leaf;
    const u32 loop_head = starts_wait_addr + 16u, delay_slot = starts_leaf_addr + 4u;
    for (const u32 a : {loop_head, delay_slot, starts_after_trap_addr}) ASSERT_EQ(dispatch_lookup(a), nullptr) << std::hex << a;
    // The definition itself.
    EXPECT_TRUE(image_routine_may_start(starts_wait_addr, starts_text_at));
    EXPECT_FALSE(image_routine_may_start(loop_head, starts_text_at));
    EXPECT_TRUE(image_routine_may_start(starts_after_trap_addr, starts_text_at));
    EXPECT_TRUE(image_routine_may_start(starts_leaf_addr, starts_text_at));
    EXPECT_FALSE(image_routine_may_start(delay_slot, starts_text_at));

    // The interpreter: the loop head is inside its routine, the leaves are not.
    const char* inside = image_code_inside(loop_head);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(std::string(inside), "the target of a branch inside a routine of the image");
    EXPECT_EQ(image_code_inside(starts_after_trap_addr), nullptr);

    // The entry rules: a table word that holds the leaf after the trap places a routine there; one
    // that holds the return's delay slot places none; one that holds a routine whose frame opens
    // after its early return places it, with that frame and no other.
    char not_start[128], other_frame[64];
    std::snprintf(not_start, sizeof not_start,
                  "0x%08X is no start of a routine (no frame opens there and it does not follow another routine's end)", delay_slot);
    std::snprintf(other_frame, sizeof other_frame, "0x%08X opens no frame of 0x%X bytes", g.checked, g.checked_frame + 8u);
    const struct {
        u32 offset, frame;
        u32 expect;
        const char* why;
    } cases[] = {
        {4u, 0u, starts_after_trap_addr, nullptr},
        {0u, 0u, 0u, not_start},
        {8u, 0u, g.checked, nullptr},
        {8u, g.checked_frame, g.checked, nullptr},
        {8u, g.checked_frame + 8u, 0u, other_frame},
        {12u, 0u, g.guarded, nullptr},
        {12u, g.guarded_frame, g.guarded, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.frame);
        GuestEntryRule r{"starts", &camera_zoom_step, EntryRuleKind::slot, "test", nullptr, 0u, starts_rodata_at, c.offset, c.frame, nullptr, 0u};
        std::vector<EntryRuleOutcome> out;
        const u32 found = entry_rules_run(&r, 1u, image_text_of_loaded_image(), out);
        if (c.why) {
            EXPECT_EQ(found, 0u);
            EXPECT_EQ(out[0].reason, c.why);
        } else {
            EXPECT_EQ(found, 1u) << out[0].reason;
            EXPECT_EQ(out[0].addr, c.expect);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Compilers, RoutineStart, ::testing::ValuesIn(BUILDS),
                         [](const ::testing::TestParamInfo<Build>& b) { return std::string(b.param.name); });
}  // namespace
}  // namespace toolkit_routine_start_test
