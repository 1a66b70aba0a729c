// The clock's counter arithmetic on a table of start and end values (no system calls).
#include "game/platform/platform.h"
#include "tests/support/guest_fixture.h"

namespace platform_clock_unit_test {

namespace {
class ClockUnitTest : public GuestFixture {};

TEST_F(ClockUnitTest, ElapsedOnATableOfCounterValues) {
    struct Case {
        u32 start, end, want;
    };
    const Case cases[] = {{5, 5, 0}, {5, 9, 4}, {0xFFFFFFF0u, 0x10, 0x1F}, {0xFFFFFFFFu, 0, 0}, {1, 0, 0xFFFFFFFEu}};
    for (const Case& c : cases)
        EXPECT_EQ(call(clock_elapsed_us, 0, {c.start, c.end}), c.want) << c.start << " " << c.end;
}
}  // namespace

}  // namespace platform_clock_unit_test
