// The console command that switches the timed messages' lines: registered by the console's own
// registration step, run through the console's command call with a value, without one (report
// only) and as a help query.
#include <string>
#include <vector>

#include "game/gameobjects/saved/entries.h"
#include "tests/session/admin_fixture.h"

namespace gameobjects_saved_message_lines_command_unit_test {
namespace {

class MessageLinesCommand : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        // The image's texts.
        admin_test::put_wide(entry::message_lines_command_name, "Messages");
        admin_test::put_wide(entry::message_lines_help_a, "help one");
        admin_test::put_wide(entry::message_lines_help_b, "help two");
        admin_test::put_wide(entry::message_lines_state_format, "messages %s");
        admin_test::put_wide(entry::message_lines_set_text, "shown");
        admin_test::put_wide(entry::message_lines_clear_text, "hidden");
        gcall<entry::objects_b_console_register>(ctx);
        forget_printed();
    }
    // The command called as the console calls a kind-1 command.
    u32 call(const std::string& argument, bool query) {
        const u32 arg = wide(argument);
        return gcall<entry::console_call_command>(ctx, u32{entry::message_lines_command_name}, arg, query ? 1u : 0u, 0u);
    }
};

TEST_F(MessageLinesCommand, SetsReportsAndHelps) {
    struct Case {
        const char* argument;
        bool query;
        u8 flag_before, flag_after;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {"true", false, 0, 1, {"messages shown"}},
        {"false", false, 1, 0, {"messages hidden"}},
        {"", false, 1, 1, {"messages shown"}},    // no value: only the report
        {"", false, 0, 0, {"messages hidden"}},
        {"true", true, 0, 0, {"help one", "help two"}},
    };
    for (const Case& c : cases) {
        entry::message_lines_flag.set(c.flag_before);
        EXPECT_EQ(call(c.argument, c.query), 1u) << c.argument;
        EXPECT_EQ(entry::message_lines_flag.get(), c.flag_after) << c.argument << " " << c.query;
        EXPECT_EQ(printed(), c.printed) << c.argument << " " << c.query;
    }
}

}  // namespace
}  // namespace gameobjects_saved_message_lines_command_unit_test
