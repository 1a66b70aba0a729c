// The game heap's guard mode: bytes written just outside a block are reported with the block's
// size and address and the first byte written, when the block is given back, resized or checked
// while held; writes inside leave nothing to report, and blocks keep their contents and
// alignment.
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>
#include "game/platform/entries.h"
#include "game/platform/heap_guard.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/test_end.h"

namespace platform_heap_guard_unit_test {

namespace {
std::vector<std::string> g_reports;
void capture(const char* message) { g_reports.emplace_back(message); }

class HeapGuardTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The mode and the reporter as this test wants them, put back when it ends.
        const bool was = heap_guard_requested();
        const HeapGuardReport report = heap_guard_report();
        at_test_end([was, report] {
            heap_guard_request(was);
            heap_guard_set_report(report);
        });
        heap_guard_request(true);
        heap_guard_set_report(capture);
        g_reports.clear();
        use_real_heap();
    }
    u32 alloc(u32 n) { return gcall<entry::mem_alloc>(ctx, n); }
    void release(u32 b) { gcall<entry::mem_free>(ctx, b); }
    u32 resize(u32 b, u32 n) { return gcall<entry::mem_realloc>(ctx, b, n); }
    u32 aligned(u32 a, u32 n) { return gcall<entry::mem_alloc_aligned>(ctx, a, n); }
};

std::string fault(u32 size, u32 block, i32 at, const char* when) {
    char buf[200];
    if (at >= (i32)size)
        std::snprintf(buf, sizeof buf, "heap guard: a write outside the block of %u bytes at %08X: first byte written %08X (%d past its end), found %s",
                      size, block, block + at, at - (i32)size, when);
    else
        std::snprintf(buf, sizeof buf, "heap guard: a write outside the block of %u bytes at %08X: first byte written %08X (%d before its start), found %s",
                      size, block, block + at, -at, when);
    return buf;
}

TEST_F(HeapGuardTest, AWriteOutsideABlockIsReportedAtItsReleaseWithTheFirstByteWritten) {
    struct Case {
        u32 size;
        std::vector<i32> writes;  // offsets from the block's start
        i32 first;                // the byte reported, or INT32_MIN for none
    };
    const Case cases[] = {
        {62, {0, 61}, INT32_MIN},  // the whole block, nothing outside
        {62, {62}, 62},            // the terminator one past the end
        {102, {104, 102, 103}, 102},
        {0, {0}, 0},               // an empty block owns no byte
        {40, {55}, 55},            // the guard's last byte
        {40, {-1}, -1},
        {40, {-16, -3}, -3},       // the byte nearest the block
    };
    for (const Case& c : cases) {
        g_reports.clear();
        const u32 b = alloc(c.size);
        ASSERT_NE(b, 0u);
        EXPECT_EQ(b % 16, 0u);
        for (i32 at : c.writes) wr8(b + at, 0);
        release(b);
        if (c.first == INT32_MIN)
            EXPECT_TRUE(g_reports.empty()) << c.size << ": " << (g_reports.empty() ? "" : g_reports[0]);
        else
            EXPECT_EQ(g_reports, std::vector<std::string>{fault(c.size, b, c.first, "at its release")}) << c.size;
    }
}

TEST_F(HeapGuardTest, HeldBlocksAreCheckedOnDemandAndEachFaultIsReportedOnce) {
    const u32 a = alloc(24), b = alloc(100), c = alloc(8);
    wr8(b + 100, 0x41);
    wr8(c - 2, 0x00);
    heap_guard_check_live();
    std::vector<std::string> want{fault(100, b, 100, "while it is held"), fault(8, c, -2, "while it is held")};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(g_reports, want);
    g_reports.clear();
    heap_guard_check_live();
    release(b);
    release(c);
    EXPECT_TRUE(g_reports.empty()) << "a fault once reported leaves its guards put back";
    // The blocks the fixture's walk lists are the callers' blocks, with the sizes they asked for.
    EXPECT_EQ(heap_live_blocks(), std::vector<u32>{a});
    EXPECT_EQ(heap_block_size(a), 24u);
    release(a);
    EXPECT_TRUE(heap_live_blocks().empty());
}

TEST_F(HeapGuardTest, ResizedBlocksKeepTheirBytesAndMoveTheirGuardWithTheirEnd) {
    u32 b = alloc(20);
    for (u32 i = 0; i < 20; ++i) wr8(b + i, (u8)(i + 1));
    for (u32 size : {200u, 10u, 4000u}) {
        const u32 kept = size < 20 ? size : 20;
        b = resize(b, size);
        ASSERT_NE(b, 0u);
        EXPECT_EQ(heap_block_size(b), size);
        for (u32 i = 0; i < std::min(kept, 9u); ++i) EXPECT_EQ(rd8(b + i), i + 1) << size;
        wr8(b + size - 1, 0x7F);  // the last byte is the block's
    }
    EXPECT_TRUE(g_reports.empty()) << g_reports.front();
    wr8(b + 4000, 1);
    const u32 moved = resize(b, 8000);
    EXPECT_EQ(g_reports, std::vector<std::string>{fault(4000, b, 4000, "at its resize")});
    g_reports.clear();
    release(moved);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(HeapGuardTest, AlignedBlocksKeepTheirAlignmentInsideTheirGuards) {
    for (u32 alignment : {8u, 16u, 64u, 100u, 4096u}) {
        g_reports.clear();
        const u32 want = alignment <= 16 ? 16 : alignment == 100 ? 128 : alignment;
        const u32 b = aligned(alignment, 30);
        ASSERT_NE(b, 0u);
        EXPECT_EQ(b % want, 0u) << alignment;
        wr8(b + 30, 0);
        release(b);
        EXPECT_EQ(g_reports, std::vector<std::string>{fault(30, b, 30, "at its release")}) << alignment;
    }
}

TEST_F(HeapGuardTest, AFaultWithNoReporterIsFatal) {
    heap_guard_set_report(nullptr);
    const u32 b = alloc(12);
    wr8(b + 12, 0);
    EXPECT_EQ(fatal_message_of([&] { release(b); }), fault(12, b, 12, "at its release"));
}
}  // namespace

}  // namespace platform_heap_guard_unit_test
