// The turn mode's console items: while the image has given none of their names the registration
// stops naming the first it reads; with the names in place every item is registered under its
// name, bound where the turn mode keeps it.
#include <gtest/gtest.h>
#include <bit>

#include "game/console/console.h"
#include "game/teams/hub/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/console/console_fixture.h"
#include "tests/teams/turn_console_texts.h"

namespace teams_turn_console_unit_test {
namespace {
class TurnConsoleTest : public ConsoleFixture {};

TEST_F(TurnConsoleTest, RegistrationStopsUntilTheImageNamesItsItems) {
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::team_managers_b_register_console>(ctx); }),
              "constant: turn_console_reset_name is read, but its value in the game image is not known yet");
}

TEST_F(TurnConsoleTest, EachItemIsRegisteredUnderTheImagesName) {
    turn_console_test::turn_console_texts_put();
    gcall<entry::team_managers_b_register_console>(ctx);
    const u32 reset = console::find_command(ctx, entry::turn_console_reset_name.get());
    ASSERT_NE(reset, 0u);
    EXPECT_EQ(get(reset, ccmd::handler), guest_entry_address(entry::turn_console_reset));
    struct Case {
        u32 name, bound;
    };
    const Case cases[] = {
        {entry::turn_console_switch1_name.get(), u32{entry::turn_console_switches}},
        {entry::turn_console_amount7_name.get(), u32{entry::turn_console_amounts} + 4 * 6},
        {entry::turn_console_active_name.get(), u32{entry::hub_active.addr}},
        {entry::turn_console_select_name.get(), u32{entry::hub_table_select.addr}},
    };
    for (const Case& c : cases) {
        const u32 v = console::find_variable(ctx, c.name);
        ASSERT_NE(v, 0u) << std::hex << c.name;
        EXPECT_EQ(get(v, cvar::value), c.bound) << std::hex << c.name;
    }
    EXPECT_EQ(get(console::find_variable(ctx, entry::turn_console_amount7_name.get()), cvar::maximum),
              std::bit_cast<u32>(turn_console_test::AMOUNT_TOP_LAST));
}
}  // namespace
}  // namespace teams_turn_console_unit_test
