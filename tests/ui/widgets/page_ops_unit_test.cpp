// The one-line operations of pages and controls on the real heap and console: the page's spare
// words and the getter that falls back on the page's id, the focus reset, the focus and blur
// commands that answer 1 whatever the console says, the active byte and the slots that answer 0.
#include <string>
#include <vector>
#include "game/ui/controls/ui_control.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace ui_widgets_page_ops_unit_test {
namespace {
constexpr u32 ECHO_COMMAND = 0x09100600u;
std::vector<std::string> g_log;

class PageOpsTest : public WidgetRecordsFixture {
protected:
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        g_log.clear();
        // The argument is logged as a number, so the text "12" of a command record has to arrive
        // here already converted to the integer 12 to give "echo 12".
        register_double(ECHO_COMMAND, [](CpuContext& c, u32) {
            g_log.push_back("echo " + std::to_string(c.a0()));
            c.v0() = 1;
        });
        gcall<entry::console_add_command_kind2>(ctx, wtext(ctx, "echo"), ECHO_COMMAND, 0u, 0u);
    }
};

TEST_F(PageOpsTest, SpareWordsAndTheWordOrIdGetter) {
    // Only the id is written before the first getter call, so that check relies on the fourth word
    // of a fresh block reading as zero.
    const u32 p = heap(ui_object::size);
    set(p, widget::id, 55u);
    EXPECT_EQ(gcall<entry::page_word3_or_id>(ctx, p), 55u) << "no fourth word: the id";
    // Each setter gets a different value, so two setters that shared or swapped a word would fail
    // the reads below; 7 also differs from the id 55, which tells the getter's two answers apart.
    gcall<entry::page_word0_set>(ctx, p, 1u);
    gcall<entry::page_word1_set>(ctx, p, 2u);
    gcall<entry::page_word2_set>(ctx, p, 3u);
    gcall<entry::page_word3_set>(ctx, p, 7u);
    EXPECT_EQ(gcall<entry::page_word0_get>(ctx, p), 1u);
    EXPECT_EQ(gcall<entry::page_word1_get>(ctx, p), 2u);
    EXPECT_EQ(gcall<entry::page_word2_get>(ctx, p), 3u);
    EXPECT_EQ(gcall<entry::page_word3_or_id>(ctx, p), 7u);
    EXPECT_EQ(get(p, ui_object::ui_flags), 0u) << "the words lie after the flag word";
    EXPECT_EQ(get(p, ui_object::ui_state), 0u);

    set(p, ui_object::focus_widget, 0x1234u);
    set(p, ui_object::focus_id, 9);
    set(p, ui_object::default_focus_id, 8);
    gcall<entry::page_focus_clear>(ctx, p);
    EXPECT_EQ(get(p, ui_object::focus_widget), 0u);
    EXPECT_EQ(get(p, ui_object::focus_id), 0);
    EXPECT_EQ(get(p, ui_object::default_focus_id), 8) << "only the focus itself";
}

TEST_F(PageOpsTest, FocusAndBlurCommandsAnswerOneWhateverTheConsoleSays) {
    struct Case {
        const char* name;
        std::string command, argument;
        std::vector<std::string> log;
    };
    for (const Case& c : {Case{"empty: nothing runs", "", "", {}}, Case{"a command the console lacks", "ghost", "1", {}},
                          Case{"a command with its own argument", "echo", "12", {"echo 12"}}}) {
        SCOPED_TRACE(c.name);
        const u32 w = heap(ui_control::size);
        // The loop value is both the field offset of the command record and the selector of the
        // entry that runs it.
        for (const u32 cmd : {ui_control::focus_command, ui_control::blur_command}) {
            // Cleared for each command, since the log is compared with the output of a single run.
            g_log.clear();
            if (!c.command.empty()) {
                padded_put(w + cmd + ui_command::command, c.command);
                padded_put(w + cmd + ui_command::argument, c.argument);
            }
            const auto run = cmd == ui_control::focus_command ? &entry::control_focus_command_run : &entry::control_blur_command_run;
            // The entry is picked at run time, so it is called by address rather than as a
            // template argument.
            EXPECT_EQ(gcall_addr(ctx, guest_entry_address(*run), w), 1u);
            EXPECT_EQ(g_log, c.log);
        }
    }
}

TEST_F(PageOpsTest, TheActiveByteAndTheSlotsThatAnswerNo) {
    const u32 w = heap(ui_control::size);
    gcall<entry::control_active_set>(ctx, w, 0x101u);
    EXPECT_EQ(get(w, ui_control::active), 1u);
    // This has to follow the 0x101 call: the byte is 1 by then, so reading 0 proves that 0x100 was
    // stored as its low byte, 0x00.
    gcall<entry::control_active_set>(ctx, w, 0x100u);
    EXPECT_EQ(get(w, ui_control::active), 0u) << "only the low byte counts";
    EXPECT_EQ(get(w, ui_control::selectable), 0u);
    // A stale 5 in the result register makes a slot that never writes its answer fail, instead of
    // passing on a leftover 0.
    ctx.v0() = 5;
    EXPECT_EQ(gcall<entry::ui_value_false>(ctx, w, 1u), 0u);
}
}  // namespace
}  // namespace ui_widgets_page_ops_unit_test
