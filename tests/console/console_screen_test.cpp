// The on-screen console: key handling with completion and history, the per-frame step, and the
// text view's sliding, scrolling and drawing.
#include "tests/console/console_view_fixture.h"

namespace console_console_screen_test {
namespace {

using namespace console_test;
using namespace view_test;

namespace {
u32 key(CpuContext& ctx, u32 code) { return gcall<entry::console_key_handler>(ctx, code); }
std::string completion() { return narrow(units_at(entry::console_completion)); }
}  // namespace

class ConsoleScreenTest : public ConsoleViewFixture {};

TEST_F(ConsoleScreenTest, HistoryRecallsLinesNewestFirstAndKeepsEight) {
    run([&](CpuContext& ctx) {
        entry::console_history_count.set(0);
        entry::console_history_browse.set(-1);
        EXPECT_EQ(key(ctx, 294), 1u) << "an empty history does nothing";
        EXPECT_EQ(edit_text(), "");
        for (const char* s : {"one", "two", "three"}) {
            set_edit(s, 0);
            gcall<entry::console_history_add>(ctx);
        }
        set_edit("typed", 5);
        std::vector<std::string> seen;
        for (int i = 0; i < 4; ++i) {
            key(ctx, 294);
            seen.push_back(edit_text());
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"three", "two", "one", ""}));
        EXPECT_EQ(entry::console_cursor.get(), 0);
        key(ctx, 296);  // not browsing: starts at the oldest
        EXPECT_EQ(edit_text(), "one");
        EXPECT_EQ(entry::console_cursor.get(), 3);
        key(ctx, 296);
        EXPECT_EQ(edit_text(), "two");

        for (int i = 4; i <= 9; ++i) {
            set_edit("line" + std::to_string(i), 0);
            gcall<entry::console_history_add>(ctx);
        }
        EXPECT_EQ(entry::console_history_count.get(), 8);
        key(ctx, 296);
        EXPECT_EQ(edit_text(), "two") << "the ninth line replaced the oldest";
    });
}

TEST_F(ConsoleScreenTest, TabCyclesThroughCommandsThenVariablesAndWraps) {
    run([&](CpuContext& ctx) {
        for (const char* n : {"ShowB", "ShowA", "Other"})
            gcall<entry::console_add_command_kind0>(ctx, wtext(ctx, std::string(n)), HANDLER, 0u, 0u);
        const u32 storage = gcall<entry::cxx_operator_new>(ctx, 4);
        gcall<entry::console_add_int>(ctx, wtext(ctx, std::string("showvar")), storage, 0u, 9u, 0u, 0u);

        set_edit("sho", 3);
        std::vector<std::string> seen;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(key(ctx, 9), 1u);
            seen.push_back(edit_text());
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"ShowA ", "ShowB ", "showvar ", "ShowA "}));
        EXPECT_EQ(completion(), "sho");
        EXPECT_EQ(entry::console_cursor.get(), 6) << "a cursor at the end follows the text";

        // Any other key ends the completion: the next Tab starts from the text as it stands.
        EXPECT_EQ(key(ctx, 'x'), 0u);
        EXPECT_EQ(completion(), "");

        // A cursor inside the line stays, unless the new text is shorter than its position.
        set_edit("ot  ", 1);
        key(ctx, 9);
        EXPECT_EQ(edit_text(), "Other ");
        EXPECT_EQ(entry::console_cursor.get(), 1);
        wr16(entry::console_completion, 0);
        set_edit("showv        ", 10);
        key(ctx, 9);
        EXPECT_EQ(edit_text(), "showvar ");
        EXPECT_EQ(entry::console_cursor.get(), 8);

        // No match and a blank line leave everything as it is.
        wr16(entry::console_completion, 0);
        for (const char* s : {"zzz", "   "}) {
            set_edit(s, 1);
            key(ctx, 9);
            EXPECT_EQ(edit_text(), s);
            EXPECT_EQ(completion(), "");
        }
        set_edit("abc", 2);
        wr16(entry::console_completion, 'a');
        EXPECT_EQ(key(ctx, 27), 1u);
        EXPECT_EQ(edit_text(), "");
        EXPECT_EQ(entry::console_cursor.get(), 0);
        EXPECT_EQ(completion(), "");
    });
}

TEST_F(ConsoleScreenTest, EnterRunsTheLineAndRecordsIt) {
    run([&](CpuContext& ctx) {
        make_ring(ctx);
        entry::console_history_count.set(0);
        gcall<entry::console_add_command_kind0>(ctx, wtext(ctx, std::string("Go")), HANDLER, 0u, 0u);
        for (const char* s : {"", "   ", "\\\\Go"}) {
            set_edit(s, 0);
            EXPECT_EQ(key(ctx, 13), 1u);
            EXPECT_EQ(edit_text(), s) << "an ignored line stays in the edit line";
        }
        EXPECT_TRUE(g_handled.empty());
        EXPECT_EQ(entry::console_history_count.get(), 0);

        set_edit("Go", 2);
        wr16(entry::console_completion, 'G');
        EXPECT_EQ(key(ctx, 364), 1u);
        EXPECT_EQ(g_handled.size(), 1u);
        EXPECT_EQ(edit_text(), "");
        EXPECT_EQ(entry::console_cursor.get(), 0);
        EXPECT_EQ(completion(), "");
        key(ctx, 294);
        EXPECT_EQ(edit_text(), "Go");
    });
}

TEST_F(ConsoleScreenTest, ScrollKeysAndTheWholeWayWithControl) {
    run([&](CpuContext& ctx) {
        const u32 v = make_view(ctx);
        make_ring(ctx);
        fill_ring(ctx, 30);
        set(v, ctview::scroll, 10);
        key(ctx, 289);
        EXPECT_EQ(get(v, ctview::scroll), 9u);
        key(ctx, 290);
        EXPECT_EQ(get(v, ctview::scroll), 10u);

        // End without Control goes to the line editor.
        wr8(key_state_addr(273), 0);
        EXPECT_EQ(key(ctx, 291), 0u);
        wr8(key_state_addr(273), KEY_DOWN);
        EXPECT_EQ(key(ctx, 291), 1u);
        EXPECT_EQ(get(v, ctview::scroll), 11u);
        gcall<entry::input_suppress_code>(ctx, 273u);
        EXPECT_EQ(key(ctx, 292), 0u) << "a blocked Control key counts as released";
    });
}

TEST_F(ConsoleScreenTest, FrameStepFeedsTypedKeysAndRunsTheCountdowns) {
    run([&](CpuContext& ctx) {
        const u32 v = make_view(ctx);
        gcall_virtual(ctx, v, cview::show, 1u, 1u);
        entry::console_open_flag.set(1);
        set_edit("", 0);
        const u32 typed = gcall<entry::cxx_operator_new>(ctx, 8);
        for (u32 i = 0; i < 3; ++i) wr16(typed + 2 * i, (u16)"ab!"[i]);
        entry::typed_key_list.set(typed);
        entry::typed_key_count.set(3);

        entry::frame_time.set(0.25f);
        entry::console_countdown_count.set(3);
        for (u32 i = 0; i < 3; ++i) wrf(entry::console_countdowns + 4 * i, i == 1 ? 1.0f : 0.2f);
        gcall<entry::console_frame_update>(ctx);
        EXPECT_EQ(edit_text(), "ab!");
        EXPECT_EQ(entry::console_countdown_count.get(), 1) << "both expired ones go, the moved one included";
        EXPECT_FLOAT_EQ(rdf(entry::console_countdowns), 0.75f);

        // Closed: nothing is typed, and the console does not open by itself.
        entry::console_open_flag.set(0);
        entry::console_open_allowed.set(1);
        gcall<entry::console_frame_update>(ctx);
        EXPECT_EQ(edit_text(), "ab!");
        EXPECT_EQ(entry::console_open_flag.get(), 0u);

        // A negative count of typed keys types nothing.
        entry::console_open_flag.set(1);
        entry::typed_key_count.set(0xFFFFFFFFu);
        gcall<entry::console_frame_update>(ctx);
        EXPECT_EQ(edit_text(), "ab!");
    });
}

TEST_F(ConsoleScreenTest, ViewSlidesToItsHeightAndBlinksOnlyWhileShown) {
    run([&](CpuContext& ctx) {
        const u32 v = make_view(ctx);
        EXPECT_EQ(get(v, ctview::background), 0xAA000000u);
        EXPECT_EQ(get(v, ctview::texture), ctview::TEXTURE_PENDING);

        entry::frame_time.set(0.5f);
        const float off = get(v, ctview::cursor_off);
        gcall_virtual(ctx, v, cview::update);
        EXPECT_EQ(get(v, ctview::cursor_off), off) << "hidden: no blinking";

        gcall_virtual(ctx, v, cview::show, 1u, 0u);
        EXPECT_EQ(get(v, ctview::input_shown), 1u);
        EXPECT_EQ(get(v, ctview::height), 0.0f);
        const float target = get(v, ctview::target);
        EXPECT_GT(target, 0.0f);
        for (int i = 0; i < 200 && get(v, ctview::height) < target; ++i) gcall_virtual(ctx, v, cview::update);
        EXPECT_EQ(get(v, ctview::height), target) << "the slide stops at the target";
        bool on = false, off_seen = false;
        for (int i = 0; i < 8; ++i) {
            gcall_virtual(ctx, v, cview::update);
            (get(v, ctview::cursor_on) != 0.0f ? on : off_seen) = true;
        }
        EXPECT_TRUE(on && off_seen);

        // On a screen lower than the open height, a snapped show opens to the screen's height.
        entry::screen_height.set(40);
        gcall_virtual(ctx, v, cview::show, 1u, 1u);
        EXPECT_EQ(get(v, ctview::height), 40.0f);

        gcall_virtual(ctx, v, cview::reset);
        EXPECT_EQ(get(v, ctview::height), 0.0f);
        EXPECT_EQ(get(v, ctview::open), 0u);
        EXPECT_EQ(get(v, ctview::font_slot), -1);
    });
}

TEST_F(ConsoleScreenTest, ScrollStopsFourteenLinesBeforeTheEnd) {
    struct Case {
        int lines;
        u32 start, up, down;  // scroll before, after one step up (newer), after one step down
    } cases[] = {
        {10, 0, 0, 0},
        {30, 16, 16, 15},
        {30, 40, 16, 39},
        {64, 0, 1, 0},
    };
    run([&](CpuContext& ctx) {
        const u32 v = make_view(ctx);
        make_ring(ctx);
        for (const Case& c : cases) {
            entry::console_line_count.set(c.lines);
            set(v, ctview::scroll, c.start);
            gcall<entry::console_view_scroll>(ctx, v, 1u);
            EXPECT_EQ(get(v, ctview::scroll), c.up) << c.lines << " lines from " << c.start;
            set(v, ctview::scroll, c.start);
            gcall<entry::console_view_scroll>(ctx, v, 0u);
            EXPECT_EQ(get(v, ctview::scroll), c.down) << c.lines << " lines from " << c.start;
        }
    });
}

TEST_F(ConsoleScreenTest, DrawShowsPromptCursorAndRingLinesUpwards) {
    run([&](CpuContext& ctx) {
        const u32 v = make_view(ctx);
        make_ring(ctx);
        set(v, ctview::texture, ctview::TEXTURE_NONE);

        gcall<entry::console_draw>(ctx);
        EXPECT_TRUE(drawn().empty() && gfx_drawn().empty()) << "a view of height 0 draws nothing";

        fill_ring(ctx, 70);
        set(v, ctview::scroll, 0);
        set_edit("ab", 1);
        gcall_virtual(ctx, v, cview::show, 1u, 1u);
        set(v, ctview::cursor_on, 0.5f);
        gfx_clear(ctx);
        gcall<entry::console_draw>(ctx);
        const std::vector<std::string> gfx = gfx_drawn();
        const std::vector<drawn_text::Run> runs = drawn();

        // The prompt is a format: the edit line goes in at its %s. The ring lines are drawn
        // literally, and the draw keeps the last text's options (2, no format bit).
        ASSERT_GE(runs.size(), 3u);
        EXPECT_EQ(runs[0].text, "> ab");
        EXPECT_EQ(runs[0].colour, 0xFFFFFFFFu);
        const float x = GLYPH, y = 136.0f - (4.0f + LINE_HEIGHT);
        EXPECT_EQ(runs[0].x, x);
        EXPECT_EQ(runs[0].y, y);
        EXPECT_EQ(runs[1].text, "_");
        EXPECT_EQ(runs[1].colour, 0xFFEF2222u);
        EXPECT_EQ(runs[1].x, x + 2 * GLYPH + GLYPH) << "after the prompt and one character";
        EXPECT_EQ(runs[1].y, y);
        EXPECT_EQ(runs[2].text, "line 19") << "scroll 0 is the oldest end: the 14th oldest (line 6 + 13) at the bottom";
        EXPECT_EQ(runs[2].x, x);
        EXPECT_EQ(runs[2].y, y - 2 * LINE_HEIGHT);
        EXPECT_EQ(runs[3].text, "line 18");
        EXPECT_EQ(runs[3].y, y - 3 * LINE_HEIGHT);
        EXPECT_EQ(entry::text_options.get(), 2u);
        const u32 lines = (u32)runs.size() - 2;
        EXPECT_EQ(lines, 11u) << "as many lines as fit above the edit line";
        ASSERT_FALSE(gfx.empty());
        EXPECT_EQ(gfx.front(), "rect 480x136");
        EXPECT_EQ(gfx.back(), "reset mode");

        // Scrolled to the oldest end, the bottom line is the 14th oldest and the walk stops at the
        // oldest; across the start of the ring index 0 is followed by index 63.
        entry::console_line_oldest.set(60);
        entry::console_line_count.set(20);
        for (u32 i = 0; i < 64; ++i) {
            const std::string s = "slot " + std::to_string(i);
            const u32 line = rd32(entry::console_line_table.get() + 4 * i);
            for (u32 k = 0; k <= s.size(); ++k) wr16(line + 2 * k, k < s.size() ? (u8)s[k] : 0);
        }
        entry::screen_height.set(400);
        gcall_virtual(ctx, v, cview::show, 1u, 1u);
        set(v, ctview::height, 400.0f);
        gfx_clear(ctx);
        gcall<entry::console_draw>(ctx);
        const std::vector<std::string> all = drawn_texts();
        ASSERT_GE(all.size(), 2u);
        const std::vector<std::string> ring_lines(all.begin() + 2, all.end());
        EXPECT_EQ(ring_lines, (std::vector<std::string>{"slot 9", "slot 8", "slot 7", "slot 6", "slot 5", "slot 4",
                                                        "slot 3", "slot 2", "slot 1", "slot 0", "slot 63", "slot 62",
                                                        "slot 61", "slot 60"}));

        // Scrolled past the end (the integer setting stores any value), the bottom line is still
        // the newest, never a slot beyond it.
        set(v, ctview::scroll, 10);
        gfx_clear(ctx);
        gcall<entry::console_draw>(ctx);
        ASSERT_GE(drawn().size(), 3u);
        EXPECT_EQ(drawn()[2].text, "slot 15");
    });
}

TEST_F(ConsoleScreenTest, LineWithAPercentSignIsDrawnAsItStands) {
    run([&](CpuContext& ctx) {
        const u32 v = make_view(ctx);
        make_ring(ctx);
        set(v, ctview::texture, ctview::TEXTURE_NONE);
        console::show(ctx, u"100% %s sure");
        wr32(entry::font_table, 0);  // the slot emptied again
        gcall<entry::console_view_show_lines>(ctx, v, 1u, 1u);
        EXPECT_EQ(get(v, ctview::height), 0.0f) << "no font in the slot: nothing changes";
        font_register(ctx);
        gcall<entry::console_view_show_lines>(ctx, v, 1u, 1u);
        EXPECT_GT(get(v, ctview::height), LINE_HEIGHT);
        EXPECT_EQ(get(v, ctview::input_shown), 0u);
        gfx_clear(ctx);
        gcall<entry::console_draw>(ctx);
        EXPECT_EQ(drawn_texts(), std::vector<std::string>{"100% %s sure"}) << "drawn literally, not as a format";
        EXPECT_EQ(entry::text_options.get(), 2u);
    });
}

// Every value the view sizes and times itself by is ours, in place from the start-up with no
// image data at all: a margin of one space, the font at its own size, a first hidden cursor phase
// of half a second, an opening to 136 pixels, a slide of 680 pixels a second, half a second per
// cursor phase, 4 pixels below the edit line, 14 lines, one line a scroll step, "> " before the
// edit text and "_" as the cursor.
TEST_F(ConsoleScreenTest, TheViewTakesItsSizesSpeedsAndPromptFromUs) {
    run([&](CpuContext& ctx) {
        const u32 v = make_view(ctx);
        make_ring(ctx);
        set(v, ctview::texture, ctview::TEXTURE_NONE);
        EXPECT_EQ(get(v, ctview::margin), 1.0f);
        EXPECT_EQ(get(v, ctview::text_scale), 1.0f);
        EXPECT_EQ(get(v, ctview::cursor_off), 0.5f);
        EXPECT_EQ(get(v, ctview::cursor_on), 0.0f);

        gcall_virtual(ctx, v, cview::show, 1u, 0u);
        EXPECT_EQ(get(v, ctview::target), 136.0f) << "half the 272-pixel screen";
        EXPECT_EQ(get(v, ctview::height), 0.0f) << "no snap: the view slides";
        entry::frame_time.set(0.125f);
        gcall_virtual(ctx, v, cview::update);
        EXPECT_EQ(get(v, ctview::height), 85.0f) << "an eighth of a second at 680 pixels a second";
        EXPECT_EQ(get(v, ctview::cursor_off), 0.375f);
        entry::frame_time.set(0.5f);
        gcall_virtual(ctx, v, cview::update);
        EXPECT_EQ(get(v, ctview::height), 136.0f) << "stops at the open height";
        EXPECT_EQ(get(v, ctview::cursor_on), 0.5f) << "the first off phase ran out: our on phase starts";

        entry::screen_height.set(100);
        gcall_virtual(ctx, v, cview::show, 1u, 1u);
        EXPECT_EQ(get(v, ctview::height), 100.0f) << "a screen lower than the open height";
        entry::screen_height.set(272);

        fill_ring(ctx, 20);
        set(v, ctview::scroll, 0);
        set_edit("ab", 1);
        gcall_virtual(ctx, v, cview::show, 1u, 1u);
        EXPECT_EQ(get(v, ctview::height), 136.0f);
        gfx_clear(ctx);
        gcall<entry::console_draw>(ctx);
        const std::vector<drawn_text::Run> runs = drawn();
        // The edit line's baseline is 4 pixels and a line above the view's bottom; the ring lines
        // start two lines above it and go up while they stay on the screen: eleven of them.
        const float x = GLYPH, y = 136.0f - (4.0f + LINE_HEIGHT);
        ASSERT_EQ(runs.size(), 13u) << "the edit line, the cursor and eleven ring lines";
        EXPECT_EQ(runs[0].text, "> ab");
        EXPECT_EQ(runs[0].x, x) << "one space of margin at the font's own size";
        EXPECT_EQ(runs[0].y, y);
        EXPECT_EQ(runs[1].text, "_");
        EXPECT_EQ(runs[1].x, x + 2 * GLYPH + GLYPH) << "after our prefix and one character";
        EXPECT_EQ(runs[2].y, y - 2 * LINE_HEIGHT) << "lines of the font's own height";

        entry::console_line_count.set(30);
        set(v, ctview::scroll, 5);
        gcall<entry::console_view_scroll>(ctx, v, 1u);
        EXPECT_EQ(get(v, ctview::scroll), 6u) << "our step";
    });
}

}  // namespace
}  // namespace console_console_screen_test
