#include <SDL.h>
#include <gtest/gtest.h>
#include <climits>
#include <functional>
#include <vector>
#include "runtime/core/host.h"
#include "runtime/shell/input.h"
#include "runtime/shell/keycodes.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"
#include "tests/shell/shell_test_util.h"

namespace shell_input_test {
namespace {

using namespace shell_test;

namespace {
constexpr int VK_W = VK_A + ('W' - 'A');
constexpr int VK_S = VK_A + ('S' - 'A');
constexpr int VK_AK = VK_A;  // the A key
constexpr int VK_D = VK_A + ('D' - 'A');

struct Reading {
    u32 buttons;
    int x, y;
};

Reading poll() {
    u8 x = 128, y = 128;
    u32 b = poll_input(&x, &y);
    return {b, x, y};
}

u64 pad_word(u32 buttons, u32 lt = 0, u32 rt = 0) { return buttons | (u64)lt << 16 | (u64)rt << 24 | 1ull << 32; }
u64 pad_sticks(i16 lx, i16 ly, i16 rx, i16 ry) {
    return (u64)(u16)lx | (u64)(u16)ly << 16 | (u64)(u16)rx << 32 | (u64)(u16)ry << 48;
}

// The poll's logic on the shared words, as the window thread leaves them.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        set([](RuntimeSettings&, KeyBindingTable&) {});
        clear_shared_words();
        window_input.mouse_captured = 1;
        window_input.focused = 1;
    }
    // The shared words go back to how a process without a window holds them, so no held key,
    // pad button or stick of this test reaches a later one in the same process.
    void TearDown() override {
        clear_shared_words();
        window_input.mouse_captured = 0;
        window_input.focused = 0;
    }
    static void clear_shared_words() {
        for (auto& k : window_input.key_down) k = 0;
        for (auto& k : window_input.key_latch) k = 0;
        window_input.mouse_dx = 0;
        window_input.mouse_dy = 0;
        window_input.last_aim_us = 0;
        window_input.pad_state = 0;
        window_input.pad_sticks = 0;
        input_reset_for_test();
    }
    // Default settings with the template's movement keys and mouse buttons, then `edit`.
    static void set(const std::function<void(RuntimeSettings&, KeyBindingTable&)>& edit) {
        configure([&](RuntimeSettings& s, KeyBindingTable& k) {
            s.mode = MOUSE_BUTTONS;
            k.bits[VK_W] = PSP_ANALOG_UP;
            k.bits[VK_S] = PSP_ANALOG_DOWN;
            k.bits[VK_AK] = PSP_ANALOG_LEFT;
            k.bits[VK_D] = PSP_ANALOG_RIGHT;
            k.bits[VK_SPACE] = PSP_CROSS;
            k.bits[VK_LBUTTON] = PSP_R;
            k.bits[VK_RBUTTON] = PSP_L;
            edit(s, k);
        });
    }
};
}  // namespace

TEST_F(InputTest, KeysGiveButtonsAndStickPositions) {
    struct Case {
        std::vector<int> keys;
        u32 buttons;
        int x, y;
    } cases[] = {
        {{}, 0, 128, 128},
        {{VK_AK}, 0, 1, 128},
        {{VK_D}, 0, 255, 128},
        {{VK_W}, 0, 128, 1},
        {{VK_W, VK_S}, 0, 128, 128},  // a pair cancels out
        {{VK_SPACE, VK_D, VK_S}, PSP_CROSS, 255, 255},
    };
    for (const Case& c : cases) {
        for (int vk : c.keys) window_input.key_down[vk] = 1;
        Reading r = poll();
        EXPECT_EQ(r.buttons, c.buttons);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        for (int vk : c.keys) window_input.key_down[vk] = 0;
    }
}

TEST_F(InputTest, LatchedPressCountsOnce) {
    window_input.key_latch[VK_SPACE] = 1;  // pressed and released between two polls
    EXPECT_EQ(poll().buttons, (u32)PSP_CROSS);
    EXPECT_EQ(poll().buttons, 0u);
}

TEST_F(InputTest, MouseButtonsCountOnlyWhileCaptured) {
    window_input.key_down[VK_LBUTTON] = 1;
    window_input.key_down[VK_SPACE] = 1;
    EXPECT_EQ(poll().buttons, (u32)(PSP_R | PSP_CROSS));
    window_input.mouse_captured = 0;
    EXPECT_EQ(poll().buttons, (u32)PSP_CROSS);
}

TEST_F(InputTest, WindowInBackgroundGivesNothingAndKeepsMouseCounts) {
    window_input.focused = 0;
    window_input.key_down[VK_SPACE] = 1;
    window_input.key_down[VK_D] = 1;
    window_input.key_latch[VK_W] = 1;
    window_input.mouse_dx = 40;
    Reading r = poll();
    EXPECT_EQ(r.buttons, 0u);
    EXPECT_EQ(r.x, 128);
    EXPECT_EQ(r.y, 128);
    EXPECT_EQ(window_input.mouse_dx.load(), 40);
    EXPECT_EQ(window_input.key_latch[VK_W].load(), 0);  // latches are cleared all the same
}

TEST_F(InputTest, AnalogMouseMode) {
    set([](RuntimeSettings& s, KeyBindingTable&) {
        s.mode = MOUSE_ANALOG;
        s.sensitivity = 8;
    });
    struct Case {
        i32 dx, dy;
        int x, y;
    } cases[] = {{64, 0, 255, 128}, {-3, 0, 122, 128}, {0, -7, 128, 114}, {1 << 30, -(1 << 30), 255, 0}};
    for (const Case& c : cases) {
        window_input.mouse_dx = c.dx;
        window_input.mouse_dy = c.dy;
        Reading r = poll();
        EXPECT_EQ(r.x, c.x) << c.dx;
        EXPECT_EQ(r.y, c.y) << c.dy;
        EXPECT_EQ(window_input.mouse_dx.load(), 0);
    }
    // The mouse and a key add up before the clamp: 200 - 127.
    window_input.mouse_dx = 100;
    window_input.key_down[VK_AK] = 1;
    EXPECT_EQ(poll().x, 128 + 73);
}

TEST_F(InputTest, ButtonsMouseModeStepsCarriesAndFades) {
    set([](RuntimeSettings& s, KeyBindingTable&) { s.sensitivity = 8; });
    // 100 counts: clamped to 48, then one look step per poll: six presses in all.
    window_input.mouse_dx = 100;
    std::vector<u32> seen;
    for (int i = 0; i < 8; ++i) seen.push_back(poll().buttons);
    EXPECT_EQ(seen, (std::vector<u32>{PSP_CIRCLE, PSP_CIRCLE, PSP_CIRCLE, PSP_CIRCLE, PSP_CIRCLE, PSP_CIRCLE, 0, 0}));

    // 5 counts give no press; the remainder fades 3, 2, 1, 0 (a further 5 then 8 counts: 5 + 0
    // fades to 3, 3 + 5 = 8 gives a press).
    window_input.mouse_dx = 5;
    EXPECT_EQ(poll().buttons, 0u);
    window_input.mouse_dx = 5;
    EXPECT_EQ(poll().buttons, (u32)PSP_CIRCLE);

    // Vertical: towards the user looks down, away looks up; left looks left.
    input_reset_for_test();
    window_input.mouse_dy = 9;
    EXPECT_EQ(poll().buttons, (u32)PSP_CROSS);
    input_reset_for_test();
    window_input.mouse_dy = -9;
    window_input.mouse_dx = -9;
    EXPECT_EQ(poll().buttons, (u32)(PSP_TRIANGLE | PSP_SQUARE));

    // The largest sensitivity the file can give: a huge movement is no step and fades safely.
    set([](RuntimeSettings& s, KeyBindingTable&) { s.sensitivity = INT32_MAX; });
    input_reset_for_test();
    window_input.mouse_dx = 1 << 30;
    window_input.mouse_dy = -(1 << 30);
    EXPECT_EQ(poll().buttons, 0u);
    window_input.mouse_dx = 1 << 30;
    window_input.mouse_dy = -(1 << 30);
    EXPECT_EQ(poll().buttons, 0u);  // (3/4 + 1) * 2^30 is still below one step
}

TEST_F(InputTest, AimModeLeavesTheMouseToTheAimHooksForAShortWhile) {
    set([](RuntimeSettings& s, KeyBindingTable&) {
        s.mode = MOUSE_AIM;
        s.aim_fallback = MOUSE_ANALOG;
        s.sensitivity = 16;
    });
    window_input.last_aim_us = host_clock_us();
    window_input.mouse_dx = 32;
    Reading r = poll();
    EXPECT_EQ(r.x, 128);
    EXPECT_EQ(window_input.mouse_dx.load(), 32);  // left for the aim hooks
    window_input.last_aim_us = host_clock_us() - 1000000;
    r = poll();
    EXPECT_EQ(r.x, 128 + 32);
    EXPECT_EQ(window_input.mouse_dx.load(), 0);
}

TEST_F(InputTest, PadAddsButtonsSticksAndLookEvenInTheBackground) {
    window_input.focused = 0;
    struct Case {
        u64 state, sticks;
        u32 buttons;
        int x, y;
    } cases[] = {
        {pad_word(PAD_A | PAD_B | PAD_X | PAD_Y), 0, PSP_CROSS | PSP_CIRCLE | PSP_SQUARE | PSP_TRIANGLE, 128, 128},
        {pad_word(PAD_DPAD_UP | PAD_DPAD_DOWN | PAD_DPAD_LEFT | PAD_DPAD_RIGHT | PAD_START | PAD_BACK), 0,
         PSP_UP | PSP_DOWN | PSP_LEFT | PSP_RIGHT | PSP_START | PSP_SELECT, 128, 128},
        {pad_word(PAD_LEFT_SHOULDER | PAD_RIGHT_SHOULDER), 0, PSP_L | PSP_R, 128, 128},
        {pad_word(0, 64, 64), 0, 0, 128, 128},
        {pad_word(0, 65, 255), 0, PSP_L | PSP_R, 128, 128},
        {pad_word(0), pad_sticks(8000, -8000, 0, 0), 0, 128, 128},
        {pad_word(0), pad_sticks(8001, -8001, 0, 0), 0, 159, 159},  // Y up is the stick's minus
        {pad_word(0), pad_sticks(-32768, 32767, 0, 0), 0, 0, 1},
        {pad_word(0), pad_sticks(0, 0, 12001, 12001), PSP_CIRCLE | PSP_TRIANGLE, 128, 128},
        {pad_word(0), pad_sticks(0, 0, -12001, -12000), PSP_SQUARE, 128, 128},
        {pad_word(0), pad_sticks(0, 0, 12000, -12001), PSP_CROSS, 128, 128},
        {0, pad_sticks(32767, 0, 32767, 0), 0, 128, 128},  // no pad connected
    };
    for (const Case& c : cases) {
        window_input.pad_state = c.state;
        window_input.pad_sticks = c.sticks;
        Reading r = poll();
        EXPECT_EQ(r.buttons, c.buttons) << std::hex << c.state << " " << c.sticks;
        EXPECT_EQ(r.x, c.x) << std::hex << c.state << " " << c.sticks;
        EXPECT_EQ(r.y, c.y) << std::hex << c.state << " " << c.sticks;
    }
}

TEST_F(InputTest, PadStickReplacesTheKeyboardOnlyOutsideItsDeadZone) {
    window_input.key_down[VK_AK] = 1;
    window_input.pad_state = pad_word(0);
    window_input.pad_sticks = pad_sticks(8000, 0, 0, 0);
    EXPECT_EQ(poll().x, 1);
    window_input.pad_sticks = pad_sticks(8001, 0, 0, 0);
    EXPECT_EQ(poll().x, 159);
}

// ---- through the real window and SDL's controller layer ------------------------------------------

class InputWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        configure([](RuntimeSettings& s, KeyBindingTable& k) {
            s.mode = MOUSE_OFF;
            k.bits[VK_W] = PSP_ANALOG_UP;
            k.bits[VK_SPACE] = PSP_CROSS;
            k.bits[VK_LBUTTON] = PSP_R;
        });
        start_window_focused();
        poll();  // clears what start-up left
    }
};

TEST_F(InputWindowTest, KeyEventsReachThePollWhileTheWindowIsInFront) {
    const u32 id = main_id();
    push_key(id, SDL_SCANCODE_W, true);
    drain_events();
    EXPECT_EQ(poll().y, 1);
    EXPECT_EQ(poll().y, 1);  // still held
    push_key(id, SDL_SCANCODE_W, false);
    drain_events();
    EXPECT_EQ(poll().y, 128);

    // A tap between two polls counts once.
    push_key(id, SDL_SCANCODE_SPACE, true);
    push_key(id, SDL_SCANCODE_SPACE, false);
    drain_events();
    EXPECT_EQ(poll().buttons, (u32)PSP_CROSS);
    EXPECT_EQ(poll().buttons, 0u);

    // With the mouse mode off a click is not a capture: the bound left button needs a captured
    // mouse, so it does not reach the game.
    push_button(id, SDL_BUTTON_LEFT, true);
    drain_events();
    EXPECT_EQ(poll().buttons, 0u);

    // In the background nothing counts.
    push_window_event(id, SDL_WINDOWEVENT_FOCUS_LOST);
    push_key(id, SDL_SCANCODE_SPACE, true);
    drain_events();
    EXPECT_EQ(poll().buttons, 0u);
}

TEST_F(InputWindowTest, VirtualGamePadIsReadInTheBackground) {
    push_window_event(main_id(), SDL_WINDOWEVENT_FOCUS_LOST);
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr) << SDL_GetError();
    // Triggers rest at the low end of their axis.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    ASSERT_TRUE(wait_until([] { return (window_input.pad_state.load() >> 32) & 1; }));
    ASSERT_TRUE(wait_until([] { return poll().buttons == 0; }));

    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 16384);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, 16384);  // pushed down
    EXPECT_TRUE(wait_until([] {
        Reading r = poll();
        return r.buttons == (PSP_CROSS | PSP_START) && r.x == 128 + 64 && r.y == 128 + 64;
    }));

    // Trigger about a quarter pressed (65 of 255 presses L), the right stick pushed up looks up.
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, 0);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 2 * 8000 - 32768);   // 62 of 255
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 2 * 8700 - 32768);  // 68 of 255
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_RIGHTY, -20000);
    EXPECT_TRUE(wait_until([] { return poll().buttons == (PSP_R | PSP_TRIANGLE); }));

    // Unplugged: the pad is gone from the poll.
    SDL_JoystickClose(joy);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    EXPECT_TRUE(wait_until([] { return window_input.pad_state.load() == 0; }));
    EXPECT_EQ(poll().buttons, 0u);
}

}  // namespace
}  // namespace shell_input_test
