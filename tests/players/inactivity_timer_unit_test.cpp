// The idle watch of a joined session: the warning after the delay with its countdown text, the
// way back through input, the departure with the idle reason, the flow states that freeze the
// clock, and the console command that shows the text (a '%' in it prints as itself).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/input_state.h"
#include "game/flow/flow/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/players/entries.h"
#include "runtime/system/sysmodules.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace players_inactivity_timer_unit_test {
namespace {
using L = inactivity_timer_step_label;
// The values index the state switch's table that SetUp installs. Its first and last entries are
// the same target, so OFF and EXPIRED are handled alike: a step leaves either one as it is.
constexpr u32 OFF = 0, WATCHING = 1, WARNING = 2, DISMISSED = 3, EXPIRED = 4;
// Both times count from the last activity, not from each other. With the last activity at 0, the
// warning starts at 10 and the departure comes just after 30, which leaves about 20 seconds of
// warning.
constexpr float DELAY = 10.0f, TIMEOUT = 30.0f;
constexpr u32 FORMAT_GROUP = 0x8F1639D0u, FORMAT_ITEM = 0xAEC38231u;
constexpr u32 TEXTS = 0x09010000u;  // the countdown format, in place of the loaded text group
constexpr u32 HOOK = 0x09020000u;   // the console's output hook
constexpr u32 BUTTON = 0x40, STICK = 3;
std::vector<std::u16string> g_out;

// Reading stops at the terminator or after 256 units, so a text left without its terminator cannot
// run on through guest memory.
std::u16string units(u32 p) {
    std::u16string s;
    for (u32 i = 0; i < 256 && rd16(p + 2 * i) != 0; ++i) s.push_back(rd16(p + 2 * i));
    return s;
}
// The place must have room for one unit more than the text, as a zero unit is written after it.
void put_wide(u32 at, const std::u16string& s) {
    for (u32 k = 0; k < s.size(); ++k) wr16(at + 2 * k, s[k]);
    wr16(at + 2 * (u32)s.size(), 0);
}

// Each test starts in WATCHING with the clock and the last activity at 0, in flow state 3 of a
// networked session that has no host handler.
class InactivityTimer : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The power tick is reached through a system stub, whose call count power_ticks() reads.
        install_more_stubs("sceSuspendForUser", {"sceKernelPowerTick"});
        hle_register_name("sceKernelPowerTick", sceKernelPowerTick);
        hle_resolve_stubs();
        // The list is global and outlives a fixture, so lines printed by an earlier test would
        // otherwise still be in it.
        g_out.clear();
        // The image: the two idle times, the state switch's table and the console's texts.
        entry::inactivity_warn_delay.set(DELAY);
        entry::inactivity_timeout.set(TIMEOUT);
        // The order is that of the state values 0 to 4, as the switch picks its target by state.
        image_table_put(entry::inactivity_state_table, {(u32)L::at_089FF43C, (u32)L::at_089FF354, (u32)L::at_089FF38C, (u32)L::at_089FF41C, (u32)L::at_089FF43C});
        put_wide(entry::inactivity_print_format, u"[%s]");
        put_wide(entry::inactivity_empty_text, u"none");
        // The wide formatter's tables, with f on its floating handler.
        format_tables::put_wide();
        // The table has one 4-byte word per conversion character, counted from CONV_FIRST. The
        // countdown's %.0f needs the entry for f.
        image_table_put(entry::wfmt_conv_table + 4 * ('f' - format_tables::CONV_FIRST),
                        {(u32)text_format_alt_label::at_088537D0});
        // The loaded text group with the countdown's format.
        gcall<entry::named_table_statics_ctor>(ctx);
        const u32 g = gcall<entry::named_table_add_group>(ctx, FORMAT_GROUP, 4u, 64u);
        put_wide(TEXTS, u"Idle: %.0f s");
        // The group is given the address of the format, so the text at TEXTS has to stay in place
        // for the whole test.
        gcall<entry::named_group_set_value>(ctx, g, FORMAT_ITEM, TEXTS);
        // The text is copied out during the call, because the guest buffer may hold something else
        // by the time a test compares it.
        register_double(HOOK, [](CpuContext& c, u32) { g_out.push_back(units(c.a0())); });
        entry::console_output_hook.set(HOOK);
        // A joined network session in play.
        entry::net_session_networked.set(1);
        entry::net_host_handler.set(0);
        entry::flow_state.set(3);
        // The clock is set before the start, so that idle time in the tests counts from 0.
        at(0.0f);
        gcall<entry::inactivity_timer_start>(ctx);
    }
    void TearDown() override {
        gcall<entry::named_table_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    // One pass at clock time t with the given input (as the pad update leaves it).
    void at(float t) { entry::real_time.set(t); }
    // The two computed flags are cleared so that the next query works from the values just written
    // and not from the result of an earlier pass.
    void input(bool button, bool stick) {
        wr8(key_state_addr(BUTTON), button ? 1 : 0);
        wrf(analog_channel_addr(STICK), stick ? 0.9f : 0.0f);
        entry::input_down_computed.set(0);
        entry::input_analog_computed.set(0);
    }
    // Clock and input are put in place before the pass runs, and the state after it is returned.
    // Without the optional arguments the pass sees no input, so a button held over several passes
    // must be given each time.
    u32 step(float t, bool button = false, bool stick = false) {
        at(t);
        input(button, stick);
        gcall<entry::inactivity_timer_step>(ctx);
        return entry::inactivity_state.get();
    }
    std::u16string text() { return units(entry::inactivity_text); }
    static u32 power_ticks() { return hle_stub_total_calls((u32)hle_stub_index_by_nid(psp_nid("sceKernelPowerTick"))); }
};

TEST_F(InactivityTimer, AnIdlePlayerIsWarnedWithACountdownAndSentOutWithTheIdleReason) {
    ASSERT_EQ(entry::inactivity_state.get(), WATCHING);
    EXPECT_EQ(step(9.5f), WATCHING);
    EXPECT_EQ(power_ticks(), 0u);
    EXPECT_EQ(step(10.0f), WARNING) << "the warning starts at the delay exactly";
    EXPECT_EQ(power_ticks(), 1u) << "the system's power-save timers are reset once";
    EXPECT_EQ(step(12.0f), WARNING);
    // The countdown is the time-out less the idle time: 30 - 12 = 18.
    EXPECT_EQ(text(), u"Idle: 18 s") << "the text counts down on every pass";
    // The two limits differ at their edges: an idle time equal to the delay already warns, while
    // one equal to the time-out does not yet expire.
    EXPECT_EQ(step(30.0f), WARNING) << "the time-out needs more than the allowed idle time";
    EXPECT_EQ(entry::flow_state_request.get(), 0);
    EXPECT_EQ(step(30.5f), EXPIRED);
    EXPECT_EQ(entry::flow_state_request.get(), 5);
    EXPECT_EQ(entry::flow_message_id.get(), 19u);
    EXPECT_EQ(power_ticks(), 1u);
    EXPECT_EQ(step(40.0f, true), EXPIRED) << "nothing changes once expired";
}

TEST_F(InactivityTimer, InputDismissesTheWarningUntilItIsLetGo) {
    step(11.0f);
    ASSERT_EQ(entry::inactivity_state.get(), WARNING);
    EXPECT_EQ(step(12.0f, true), DISMISSED);
    EXPECT_EQ(step(13.0f, true), DISMISSED) << "a held button keeps it there";
    EXPECT_EQ(step(14.0f, false, true), WATCHING) << "a stick alone does not hold it";
    EXPECT_EQ(entry::inactivity_last_activity.get(), 14.0f);
    // Idle time is now 23.5 - 14 = 9.5, still under the delay; at 24 it is exactly 10.
    EXPECT_EQ(step(23.5f), WATCHING);
    EXPECT_EQ(step(24.0f), WARNING) << "the idle clock started again at the last input";
}

TEST_F(InactivityTimer, OutsidePlayTheClockIsFrozenAndWithoutASessionTheWatchEnds) {
    step(11.0f);
    step(12.0f);
    // A flow state counts as play when setting bit 2 gives 7, so 3 and 7 count and 4 does not.
    entry::flow_state.set(4);
    EXPECT_EQ(step(50.0f), WARNING) << "the state stays as it is outside play";
    // Each pass outside play moves the last activity up to the clock, so time spent there never
    // adds to the idle time.
    EXPECT_EQ(entry::inactivity_last_activity.get(), 50.0f);
    EXPECT_EQ(text(), u"Idle: 18 s") << "the text keeps its last countdown";
    // State 7 counts as play again, so this pass reaches the session check and the missing session
    // turns the watch off.
    entry::flow_state.set(7);
    entry::net_session_networked.set(0);
    EXPECT_EQ(step(100.0f), OFF);
    entry::net_session_networked.set(1);
    EXPECT_EQ(step(200.0f), OFF) << "it stays off until it is started again";
    // A session this machine serves is not watched.
    entry::net_host_handler.set(0x09030000u);
    gcall<entry::inactivity_timer_start>(ctx);
    EXPECT_EQ(entry::inactivity_state.get(), OFF);
}

TEST_F(InactivityTimer, TheConsoleCommandPrintsTheTextAsItIs) {
    // The conversions in the text would consume arguments nobody passes if it were ever used as a
    // format itself.
    put_wide(entry::inactivity_text, u"100% idle %d%s");
    // With both flags 0 the text is printed bare for word 0 and not at all for another word.
    // Either flag alone prints it through the bracketed format, whatever the word is.
    const struct {
        u32 word, f1, f2;
        std::vector<std::u16string> want;
    } cases[] = {{0, 0, 0, {u"100% idle %d%s"}}, {5, 0, 0, {}}, {0, 1, 0, {u"[100% idle %d%s]"}}, {7, 0, 1, {u"[100% idle %d%s]"}}};
    for (const auto& c : cases) {
        g_out.clear();
        EXPECT_EQ(gcall<entry::inactivity_command_handler>(ctx, c.word, c.f1, c.f2), 1u);
        EXPECT_EQ(g_out, c.want) << c.word << "/" << c.f1 << "/" << c.f2;
    }
    wr16(entry::inactivity_text, 0);
    g_out.clear();
    gcall<entry::inactivity_command_handler>(ctx, 0u, 1u, 1u);
    EXPECT_EQ(g_out, (std::vector<std::u16string>{u"[none]"})) << "an empty text is shown by the image's word for it";
}

TEST_F(InactivityTimer, TheQueriesFollowTheStateAndTheFlow) {
    // The first query looks at the state alone, while the second also needs a flow state that
    // counts as play. WARNING in flow state 4 is therefore shown but not active.
    const struct {
        u32 state;
        i32 flow;
        u32 shown, active;
    } cases[] = {{WATCHING, 3, 0, 0}, {WARNING, 3, 1, 1}, {DISMISSED, 7, 1, 1}, {WARNING, 4, 1, 0}, {EXPIRED, 3, 0, 0}};
    // The clock must differ from the last activity, still 0 from the start, or no case would come
    // out active.
    at(5.0f);
    for (const auto& c : cases) {
        entry::inactivity_state.set(c.state);
        entry::flow_state.set(c.flow);
        EXPECT_EQ(gcall<entry::inactivity_state_warning_or_dismissed>(ctx), c.shown) << c.state;
        EXPECT_EQ(gcall<entry::inactivity_warning_active>(ctx), c.active) << c.state << "/" << c.flow;
        EXPECT_EQ(gcall<entry::inactivity_state_counts>(ctx), (c.flow | 4) == 7 ? 1u : 0u) << c.flow;
    }
    // This brings the last activity to the clock's 5, so the same WARNING and flow state 3 that
    // were active above no longer are.
    gcall<entry::inactivity_note_activity>(ctx);
    entry::inactivity_state.set(WARNING);
    entry::flow_state.set(3);
    EXPECT_EQ(gcall<entry::inactivity_warning_active>(ctx), 0u) << "input at this very clock time";
}
}  // namespace
}  // namespace players_inactivity_timer_unit_test
