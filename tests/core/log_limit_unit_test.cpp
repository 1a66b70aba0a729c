// The per-kind limit on log lines that another machine can cause: the first few lines of a
// kind, then one a second that says how many were left out, kinds apart from each other, and a
// quiet kind saving up no more than its first few again. The limits' clock is driven by hand.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "runtime/core/log.h"
#include "tests/support/guest_fixture.h"

namespace core_log_limit_unit_test {
namespace {

unsigned long long g_ms = 0;
unsigned long long test_clock() { return g_ms; }

class LogLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_capture_start();
        g_ms = 1000000;
        log_limit_set_clock(test_clock);
    }
    void TearDown() override {
        log_limit_set_clock(nullptr);
        log_limits_reset();
        log_set_sink(nullptr);
    }
};

TEST_F(LogLimitTest, FirstFewThenOneASecondWithTheCountLeftOut) {
    static LogLimit bad("test: bad datagram");
    struct Step {
        unsigned long long advance_ms;  // before the lines
        int lines;                      // sent at that moment
        std::vector<std::string> want;  // written
    };
    const Step steps[] = {
        {0, 8, {"bad 0", "bad 1", "bad 2", "bad 3", "bad 4"}},
        {999, 3, {}},  // not yet a second
        {1, 2, {"bad 0 (6 more like it left out)"}},
        {1000, 1, {"bad 0 (1 more like it left out)"}},
        {1000, 1, {"bad 0"}},
        // Quiet for a minute: no more than the first few are saved up.
        {60000, 7, {"bad 0", "bad 1", "bad 2", "bad 3", "bad 4"}},
        {2500, 4, {"bad 0 (2 more like it left out)", "bad 1"}},
    };
    for (const Step& s : steps) {
        g_ms += s.advance_ms;
        log_capture_clear();
        for (int i = 0; i < s.lines; ++i) bad.printf("bad %d", i);
        EXPECT_EQ(log_lines(), s.want) << "after " << s.advance_ms << " ms";
    }
    EXPECT_EQ(bad.suppressed_total(), 3u + 3u + 1u + 2u + 2u);
}

TEST_F(LogLimitTest, KindsAreLimitedApartAndStartOverAfterAReset) {
    static LogLimit a("test: kind a"), b("test: kind b");
    for (int i = 0; i < 100; ++i) a.printf("a");
    EXPECT_EQ(log_lines().size(), LOG_LIMIT_BURST);
    b.printf("b");
    EXPECT_EQ(log_lines().back(), "b") << "another kind is not held back by the first";
    log_limits_reset();
    log_capture_clear();
    a.printf("a again");
    EXPECT_EQ(log_lines(), std::vector<std::string>{"a again"}) << "nothing left out is carried over";
    EXPECT_EQ(a.suppressed_total(), 0u);
}

}  // namespace
}  // namespace core_log_limit_unit_test
