#include <SDL.h>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include "runtime/core/log.h"
#include "runtime/shell/text_input.h"
#include "runtime/shell/window.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/guest_fixture.h"

namespace shell_text_input_test {
namespace {

using namespace shell_test;

// Without a window thread (no display) a request is answered at once, as a cancel.
TEST(TextInputHeadless, RequestWithoutWindowIsCancelledAndLimitIsNormalised) {
    struct Case {
        i32 limit, want;
    } cases[] = {{0, 500}, {-1, 500}, {600, 500}, {501, 500}, {500, 500}, {1, 1}, {37, 37}};
    for (const Case& c : cases) {
        EXPECT_EQ(osk_request("Name", "x", c.limit), 1);
        EXPECT_EQ(osk_limit(), c.want) << c.limit;
        char buf[16] = "unchanged";
        EXPECT_EQ(osk_poll(buf, sizeof buf), -1);
        EXPECT_STREQ(buf, "unchanged");
        EXPECT_EQ(osk_poll(buf, sizeof buf), 0);  // delivered once
    }
}

namespace {
class TextInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        log_capture_start();
        configure([](RuntimeSettings& s, KeyBindingTable&) { s.mode = MOUSE_AIM; });
        start_window_focused();
    }
    void TearDown() override { log_set_sink(nullptr); }

    // Requests the window and waits until it is open; returns its id.
    static u32 open(const char* prompt, const char* initial, i32 limit) {
        EXPECT_EQ(osk_request(prompt, initial, limit), 1);
        EXPECT_TRUE(wait_until([] { return osk_state() == OSK_OPEN; }));
        return osk_window_id();
    }
    // Waits for the outcome and takes it.
    static i32 outcome(std::string* text) {
        EXPECT_TRUE(wait_until([] { return osk_state() == OSK_CONFIRMED || osk_state() == OSK_CANCELLED; }));
        char buf[512];
        buf[0] = 0;
        const i32 r = osk_poll(buf, sizeof buf);
        if (text) *text = buf;
        return r;
    }
    static void key(u32 id, SDL_Scancode sc, Uint16 mod = 0) {
        push_key(id, sc, true, mod);
        push_key(id, sc, false, mod);
    }
};
}  // namespace

TEST_F(TextInputTest, TypingReplacesTheSelectedInitialTextAndEnterConfirms) {
    const u32 id = open("Your name", "Player", 20);
    ASSERT_NE(id, 0u);
    EXPECT_NE(id, main_id());
    char buf[64];
    EXPECT_EQ(osk_poll(buf, sizeof buf), 0);  // pending
    push_text(id, "Ab");
    push_text(id, "c d");
    key(id, SDL_SCANCODE_RETURN);
    std::string text;
    EXPECT_EQ(outcome(&text), 1);
    EXPECT_EQ(text, "Abc d");
    EXPECT_EQ(osk_window_id(), 0u);  // the window is gone
    EXPECT_EQ(osk_poll(buf, sizeof buf), 0);
    EXPECT_EQ(osk_state(), OSK_IDLE);
}

TEST_F(TextInputTest, EditingKeysAndTheLengthLimit) {
    struct Case {
        std::string initial;
        i32 limit;
        std::function<void(u32)> act;
        std::string want;
    } cases[] = {
        // The limit refuses further characters.
        {"", 3, [](u32 id) { push_text(id, "abcdef"); }, "abc"},
        // Backspace on the selected initial text empties the line; OK gives an empty text.
        {"secret", 10, [](u32 id) { key(id, SDL_SCANCODE_BACKSPACE); }, ""},
        // End collapses the selection, then typing appends; Home and Delete remove the first
        // character; Left and Backspace the one before the caret.
        {"abc", 10,
         [](u32 id) {
             key(id, SDL_SCANCODE_END);
             push_text(id, "d");
             key(id, SDL_SCANCODE_HOME);
             key(id, SDL_SCANCODE_DELETE);
             key(id, SDL_SCANCODE_END);
             key(id, SDL_SCANCODE_LEFT);
             key(id, SDL_SCANCODE_BACKSPACE);
         },
         "bd"},
        // Shift+Left selects the last character, which typing replaces.
        {"xyz", 10,
         [](u32 id) {
             key(id, SDL_SCANCODE_END);
             key(id, SDL_SCANCODE_LEFT, KMOD_LSHIFT);
             push_text(id, "Q");
         },
         "xyQ"},
        // Latin-1 characters stay single bytes; others become '?'; control characters go.
        {"", 10, [](u32 id) { push_text(id, "\xC3\xA9\xE2\x82\xAC\x01z"); }, "\xE9?z"},
        // The initial text stays when untouched, however long.
        {std::string(511, 'k'), 500, [](u32) {}, std::string(511, 'k')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial.substr(0, 20));
        const u32 id = open("", c.initial.c_str(), c.limit);
        ASSERT_NE(id, 0u);
        c.act(id);
        key(id, SDL_SCANCODE_KP_ENTER);
        std::string text;
        EXPECT_EQ(outcome(&text), 1);
        EXPECT_EQ(text, c.want);
    }
}

TEST_F(TextInputTest, EscCloseBoxAndCancelButtonCancel) {
    const std::function<void(u32)> ways[] = {
        [](u32 id) { key(id, SDL_SCANCODE_ESCAPE); },
        [](u32 id) { push_window_event(id, SDL_WINDOWEVENT_CLOSE); },
        [](u32 id) {
            push_button(id, SDL_BUTTON_LEFT, true, 390, 85);
            push_button(id, SDL_BUTTON_LEFT, false, 390, 85);
        },
        [](u32 id) {  // Tab to OK, Tab to Cancel, Enter presses the focused Cancel
            key(id, SDL_SCANCODE_TAB);
            key(id, SDL_SCANCODE_TAB);
            key(id, SDL_SCANCODE_RETURN);
        },
    };
    for (const auto& way : ways) {
        const u32 id = open("Password", "hunter2", 16);
        ASSERT_NE(id, 0u);
        push_text(id, "typed");
        way(id);
        std::string text = "unchanged";
        EXPECT_EQ(outcome(&text), -1);
        EXPECT_EQ(text, "");  // nothing copied on a cancel
        EXPECT_EQ(osk_window_id(), 0u);
    }
    // Closing the text window leaves the program running.
    EXPECT_NE(window_sdl_handle(), nullptr);
}

TEST_F(TextInputTest, OkButtonConfirmsOnlyWhenReleasedOverIt) {
    const u32 id = open("Name", "Rex", 10);
    ASSERT_NE(id, 0u);
    // Pressed over OK, released beside it: nothing happens.
    push_button(id, SDL_BUTTON_LEFT, true, 300, 85);
    push_button(id, SDL_BUTTON_LEFT, false, 200, 85);
    drain_events();
    EXPECT_EQ(osk_state(), OSK_OPEN);
    push_button(id, SDL_BUTTON_LEFT, true, 300, 85);
    push_button(id, SDL_BUTTON_LEFT, false, 300, 85);
    std::string text;
    EXPECT_EQ(outcome(&text), 1);
    EXPECT_EQ(text, "Rex");
}

TEST_F(TextInputTest, OpeningReleasesTheMouseAndKeysGoToTheTextWindowOnly) {
    push_button(main_id(), SDL_BUTTON_LEFT, true);
    ASSERT_TRUE(wait_until([] { return window_input.mouse_captured.load() == 1; }));
    const u32 id = open("Name", "", 10);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(window_input.mouse_captured.load(), 0);
    window_input.key_latch[VK_RETURN] = 0;
    key(id, SDL_SCANCODE_RETURN);
    std::string text;
    EXPECT_EQ(outcome(&text), 1);
    drain_events();
    EXPECT_EQ(window_input.key_latch[VK_RETURN].load(), 0);
    EXPECT_EQ(window_input.mouse_captured.load(), 0);  // stays released until the next click
}

TEST_F(TextInputTest, RequestWhileOpenIsCompletedByTheOpenWindow) {
    const u32 id = open("First", "one", 10);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(osk_request("Second", "two", 10), 1);
    drain_events();
    EXPECT_EQ(osk_state(), OSK_REQUESTED);
    EXPECT_EQ(osk_window_id(), id);  // the same window stays
    key(id, SDL_SCANCODE_RETURN);
    std::string text;
    EXPECT_EQ(outcome(&text), 1);
    EXPECT_EQ(text, "one");
}

TEST_F(TextInputTest, TypedAndInitialTextsAreNeverLogged) {
    const u32 id = open("Password", "InitialSecret", 40);
    ASSERT_NE(id, 0u);
    push_text(id, "TypedSecret");
    key(id, SDL_SCANCODE_RETURN);
    std::string text;
    EXPECT_EQ(outcome(&text), 1);
    EXPECT_EQ(text, "TypedSecret");
    for (const std::string& line : log_lines()) {
        EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace shell_text_input_test
