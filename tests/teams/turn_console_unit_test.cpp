// The turn mode's console items before the image has given their names: the registration says so
// and adds nothing, so the session's command registration that runs it goes on.
#include <gtest/gtest.h>

#include "game/teams/turnmode/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace teams_turn_console_unit_test {
namespace {
class TurnConsoleTest : public GuestFixture {};

TEST_F(TurnConsoleTest, UnknownNamesRegisterNothing) {
    log_capture_start();
    gcall<entry::team_managers_b_register_console>(ctx);
    EXPECT_TRUE(log_contains("none is registered"));
}
}  // namespace
}  // namespace teams_turn_console_unit_test
