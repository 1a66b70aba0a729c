// The heap's guard mode as the test programs run it: ONDREL_HEAP_GUARDS=1 turns it on for every
// test, and a block written past its end that a test still holds when it ends fails that test,
// naming the block and the byte; without the variable the same test passes.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/child_process.h"
#include "tests/support/fresh_child.h"
#include "tests/support/guest_fixture.h"

namespace platform_heap_guard_test {

namespace {
constexpr const char* ROLE_OVERRUN = "overrun";

class HeapGuardRun : public GuestFixture {};

TEST_F(HeapGuardRun, AHeldBlockWrittenPastItsEndFailsTheTestWhenTheGuardsAreOn) {
    if (fresh_child::role() == ROLE_OVERRUN) {
        // The child's part: one block of 62 bytes with a terminator written one past its end,
        // still held when the test ends.
        use_real_heap();
        const u32 b = gcall<entry::mem_alloc>(ctx, 62u);
        ASSERT_NE(b, 0u);
        for (u32 i = 0; i < 62; ++i) wr8(b + i, 'a');
        wr8(b + 62, 0);
        std::printf("block %08X\n", b);
        return;
    }
    const std::string filter = "--gtest_filter=HeapGuardRun.AHeldBlockWrittenPastItsEndFailsTheTestWhenTheGuardsAreOn";
    const std::vector<std::string> common = {"ONDREL_TEST_CHILD_ROLE=overrun", "GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX=",
                                             "GTEST_FILTER=", "GTEST_OUTPUT="};
    struct Case {
        const char* guards;
        int exit_code;
        bool reported;
    };
    for (const Case c : {Case{"ONDREL_HEAP_GUARDS=1", 1, true}, Case{"ONDREL_HEAP_GUARDS=", 0, false}}) {
        std::vector<std::string> env = common;
        env.emplace_back(c.guards);
        const ChildResult r = run_child({"/proc/self/exe", filter}, env, 60);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.guards << "\n" << r.stdout_text << r.stderr_text;
        const auto at = r.stdout_text.find("block ");
        ASSERT_NE(at, std::string::npos) << r.stdout_text << r.stderr_text;
        const u32 block = (u32)std::stoul(r.stdout_text.substr(at + 6, 8), nullptr, 16);
        char want[160];
        std::snprintf(want, sizeof want,
                      "heap guard: a write outside the block of 62 bytes at %08X: first byte written %08X (0 past its end), found while it is held",
                      block, block + 62);
        EXPECT_EQ(r.stdout_text.find(want) != std::string::npos, c.reported) << c.guards << "\n" << r.stdout_text;
    }
}
}  // namespace

}  // namespace platform_heap_guard_test
