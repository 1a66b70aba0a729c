// The per-frame subtitle drawing: time running out, the line of a several-line text that matches
// the time gone by, the HUD's installed routine against the default drawing, and texts whose
// stored length overstates the buffer. The installed routine is a test's own.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace subtitle_draw_unit_test {
std::vector<std::string> g_lines;
// Where the line routine the display would install is, for these tests.
constexpr u32 LINE_HOOK = 0x09A00000u;

std::string wide_at(u32 at) {
    std::string s;
    for (u32 i = 0; i < 1024; ++i) {
        const u16 c = rd16(at + 2 * i);
        if (c == 0) break;
        s += c == 10 ? '|' : static_cast<char>(c);
    }
    return s;
}

class SubtitleDrawTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_lines.clear();
        register_double(LINE_HOOK, [](CpuContext& c, u32) { g_lines.push_back(wide_at(c.a0())); });
        entry::subtitle_draw_hook.set(LINE_HOOK);
        entry::subtitle_round_half.set(0.5f);
    }
    // `text` with '|' for a line feed, shown for `seconds`.
    void show(const std::string& text, float seconds) {
        bool feed = false;
        for (u32 i = 0; i < text.size(); ++i) {
            feed |= text[i] == '|';
            wr16(entry::subtitle_text + 2 * i, text[i] == '|' ? 10 : static_cast<u8>(text[i]));
        }
        wr16(entry::subtitle_text + 2 * static_cast<u32>(text.size()), 0);
        entry::subtitle_length.set(static_cast<u32>(text.size()));
        entry::subtitle_has_line_feed.set(feed ? 1 : 0);
        entry::subtitle_display_time.set(seconds);
    }
    // One frame after `before` seconds, `step` long; the lines drawn.
    std::vector<std::string> frame(float before, float step) {
        g_lines.clear();
        entry::subtitle_elapsed.set(before);
        entry::game_delta.set(step);
        gcall<entry::subtitle_draw>(ctx);
        return g_lines;
    }
    using Lines = std::vector<std::string>;
};

TEST_F(SubtitleDrawTest, TheLineFollowsTheTimeGoneBy) {
    struct Case {
        const char* text;
        float before, step;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"A|B", 0.0f, 0.5f, {"B"}},  // 3 x 0.5 / 2 = 0.75 rounds to the line feed: the line after it
        {"A|B", 0.0f, 0.1f, {"A"}},  // 0.15 rounds to 0
        {"||C", 0.0f, 0.01f, {"C"}},
        {"||C", 0.5f, 0.0f, {"C"}},
        {"||C", 1.0f, 0.0f, {"C"}},
        {"AB|CD|EF", 1.9f, 0.0f, {}},  // rounds to the length: nothing this frame
        {"AB CD", 1.0f, 0.5f, {"AB CD"}},  // one line: the whole text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.before + c.step));
        show(c.text, 2.0f);
        EXPECT_EQ(frame(c.before, c.step), c.want);
        EXPECT_EQ(entry::subtitle_elapsed.get(), c.before + c.step);
        EXPECT_EQ(wide_at(entry::subtitle_text), c.text) << "still shown";
    }
}

TEST_F(SubtitleDrawTest, EndsWhenItsTimeIsUsedUpAndSkipsAnEmptyText) {
    show("A|B", 2.0f);
    EXPECT_TRUE(frame(1.9f, 0.1f).empty());
    EXPECT_EQ(rd16(entry::subtitle_text), 0u);
    // Nothing shown: the time stands still.
    EXPECT_TRUE(frame(0.25f, 0.5f).empty());
    EXPECT_EQ(entry::subtitle_elapsed.get(), 0.25f);
}

TEST_F(SubtitleDrawTest, TheDefaultDrawingRunsOnlyWithoutAnInstalledRoutine) {
    show("Hi", 2.0f);
    entry::text_font_slot.set(3);
    EXPECT_EQ(frame(0.0f, 0.1f), Lines{"Hi"});
    EXPECT_EQ(entry::text_font_slot.get(), 3) << "the default drawing selects font 0";
    entry::subtitle_draw_hook.set(0);
    EXPECT_TRUE(frame(0.0f, 0.1f).empty());
    EXPECT_EQ(entry::text_font_slot.get(), 0);
}

// The buffer holds 511 units and a terminator. A stored length of 600 must not make the line
// search look past it, and a line is cut at 255 units.
TEST_F(SubtitleDrawTest, ALengthPastTheBufferReadsNothingBeyondIt) {
    std::string text(511, 'x');
    text[100] = '|';
    show(text, 600.0f);
    for (u32 i = 512; i < 600; ++i) wr16(entry::subtitle_text + 2 * i, i == 560 ? 10 : 'Z');
    entry::subtitle_length.set(600);
    EXPECT_TRUE(frame(550.0f, 0.0f).empty());
    EXPECT_TRUE(frame(570.0f, 0.0f).empty());
    const Lines line = frame(505.0f, 0.0f);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0], std::string(255, 'x'));
}
}  // namespace subtitle_draw_unit_test
