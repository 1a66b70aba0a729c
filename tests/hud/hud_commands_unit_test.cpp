// The record's console commands: they read the record of the current UI entry (none outside the
// table: every command answers 0 and prints nothing), the target-name command writes the record's
// text or, when asked, its usage line, and the channel-4 command always answers 0.
#include <gtest/gtest.h>
#include "game/console/entries.h"
#include "game/flow/level/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "tests/console/console_fixture.h"
#include "tests/hud/notify_fixture.h"
#include "tests/support/image_table.h"
#include "game/flow/session/entries.h"
#include "game/platform/entries.h"

namespace hud_commands_unit_test {
namespace {
using namespace notify_test;

// The UI entry the commands see as current, through the real entry query: -1 is what it answers
// for entry 0 while two local players share the screen in the split phase.
inline void entry_is(i32 e) {
    const bool shifted = e < 0;
    entry::local_player_count.set(shifted ? 2 : 1);
    entry::flow_mode.set(shifted ? 1u : 0u);
    entry::ui_entry_index.set(shifted ? 0u : (u32)e);
}

class HudCommands : public NotifyFixture {
protected:
    void SetUp() override {
        NotifyFixture::SetUp();
        entry_is(1);
        register_double(console_test::HOOK, console_test::output_hook);
        entry::console_output_hook.set(console_test::HOOK);
        console_test::g_hooked.clear();
        image_text_put(entry::hud_target_usage, std::string("usage"));
        // Two records, with target names "al" and "bo".
        gcall<entry::hud_start>(ctx);
        set(entry::hud_record_table.get(), hudtab::count, 2u);
        gcall<entry::hud_record_table_build>(ctx);
        const char* names[2] = {"al", "bo"};
        for (u32 r = 0; r < 2; ++r) {
            const u32 t = get(gcall<entry::hud_record_by_index>(ctx, r), hudrec::target_text);
            for (u32 i = 0; i < 3; ++i) wr16(t + 2 * i, i < 2 ? (u16)names[r][i] : 0);
        }
    }
};

TEST_F(HudCommands, CommandsReadTheCurrentEntrysRecordOrAnswerZero) {
    gcall<entry::hud_cmd_print_target_name>(ctx, 0u, 0u, 0u);
    EXPECT_EQ(console_test::g_hooked, (std::vector<std::string>{"bo"}));
    for (const i32 e : {-1, 2}) {
        entry_is(e);
        console_test::g_hooked.clear();
        for (const GuestEntry& cmd : {entry::hud_cmd_print_kind1, entry::hud_cmd_print_selection_a, entry::hud_cmd_print_centre,
                                      entry::hud_cmd_print_ch4, entry::hud_cmd_print_target_name})
            EXPECT_EQ(gcall_addr(ctx, cmd.addr, 0u, 0u, 0u), 0u) << e << " " << std::hex << cmd.addr;
        EXPECT_TRUE(console_test::g_hooked.empty()) << e;
    }
}

TEST_F(HudCommands, UsageRequestsAndTheirAnswers) {
    // A usage request prints the usage line instead of the text: the target name and the kind
    // printer answer 1, the channel-4 command 0.
    const struct {
        const GuestEntry& cmd;
        u32 flag_a, flag_b, want;
    } cases[] = {
        {entry::hud_cmd_print_target_name, 1, 0, 1}, {entry::hud_cmd_print_target_name, 0, 0x100, 1},
        {entry::hud_cmd_print_kind1, 0, 1, 1},       {entry::hud_cmd_print_ch4, 1, 0, 0},
    };
    for (const auto& c : cases) {
        console_test::g_hooked.clear();
        EXPECT_EQ(gcall_addr(ctx, c.cmd.addr, 0u, c.flag_a, c.flag_b), c.want) << std::hex << c.cmd.addr << " " << c.flag_b;
        // Only the low byte of a flag counts: 0x100 is no request, so the name is written.
        const bool name_written = !console_test::g_hooked.empty() && console_test::g_hooked.back() == "bo";
        EXPECT_EQ(name_written, c.flag_b == 0x100) << std::hex << c.cmd.addr;
    }
    EXPECT_EQ(gcall<entry::hud_record_print_text>(ctx, gcall<entry::hud_record_by_index>(ctx, 0u), 0u, 0u, 0u), 1u);
    EXPECT_EQ(console_test::g_hooked.back(), "al");
}
}  // namespace
}  // namespace hud_commands_unit_test
