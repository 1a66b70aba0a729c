#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "runtime/core/host.h"
#include "runtime/core/modules.h"
#include "runtime/shell/keycodes.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/text_input.h"
#include "runtime/shell/window.h"
#include "tests/shell/shell_test_util.h"

namespace shell_window_test {
namespace {

using namespace shell_test;

// ---- picture placement and software paint (no display needed) -------------------------------

TEST(WindowLayout, ClientSizeFollowsScreenHeight) {
    struct Case {
        int screen_h, w, h;
    } cases[] = {{0, 960, 544}, {768, 960, 544}, {1079, 960, 544}, {1080, 1440, 816}, {2160, 1440, 816}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        window_size_for_screen(c.screen_h, &w, &h);
        EXPECT_EQ(w, c.w) << c.screen_h;
        EXPECT_EQ(h, c.h) << c.screen_h;
    }
}

TEST(WindowLayout, PictureRectKeepsAspectAndCentres) {
    struct Case {
        int W, H, x0, y0, w, h;
    } cases[] = {
        {1000, 300, 235, 0, 529, 300},  // bars left and right
        {960, 545, 0, 0, 960, 544},     // one spare row, not centred into
        {960, 544, 0, 0, 960, 544},
        {480, 400, 0, 64, 480, 272},    // bars top and bottom
        {1, 1, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SwPictureRect r = sw_picture_rect(c.W, c.H);
        EXPECT_EQ(r.x0, c.x0) << c.W << "x" << c.H;
        EXPECT_EQ(r.y0, c.y0) << c.W << "x" << c.H;
        EXPECT_EQ(r.w, c.w) << c.W << "x" << c.H;
        EXPECT_EQ(r.h, c.h) << c.W << "x" << c.H;
    }
}

namespace {
// A picture with four coloured quadrants.
std::vector<u32> quadrant_picture() {
    std::vector<u32> p(480 * 272);
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x)
            p[y * 480 + x] = y < 136 ? (x < 240 ? 0xFF0000u : 0x00FF00u) : (x < 240 ? 0x0000FFu : 0xFFFFFFu);
    return p;
}

u32 read_rgb(SDL_Surface* s, int x, int y) {
    Uint32 px = 0;
    std::memcpy(&px, static_cast<u8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                s->format->BytesPerPixel);
    Uint8 r, g, b;
    SDL_GetRGB(px, s->format, &r, &g, &b);
    return (u32)r << 16 | (u32)g << 8 | b;
}
}  // namespace

TEST(WindowPaint, StretchesPictureWithBlackBarsInAnyWindowFormat) {
    const std::vector<u32> pic = quadrant_picture();
    for (Uint32 fmt : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888,
                       SDL_PIXELFORMAT_RGB565}) {
        for (bool smooth : {false, true}) {
            SCOPED_TRACE(std::string(SDL_GetPixelFormatName(fmt)) + (smooth ? " smooth" : " sharp"));
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1000, 300, 32, fmt);
            ASSERT_NE(s, nullptr);
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x80, 0x80, 0x80));
            sw_paint(s, pic.data(), smooth);
            // Picture 529 x 300 at x0 = 235.
            EXPECT_EQ(read_rgb(s, 0, 150), 0x000000u);
            EXPECT_EQ(read_rgb(s, 234, 150), 0x000000u);
            EXPECT_EQ(read_rgb(s, 764, 150), 0x000000u);
            EXPECT_EQ(read_rgb(s, 999, 150), 0x000000u);
            // Quadrant centres keep their colours (tolerating the 16-bit format's precision).
            auto near = [&](int x, int y, u32 want) {
                u32 got = read_rgb(s, x, y);
                for (int sh : {16, 8, 0}) {
                    int d = (int)((got >> sh) & 0xFF) - (int)((want >> sh) & 0xFF);
                    if (d < -8 || d > 8) return false;
                }
                return true;
            };
            EXPECT_TRUE(near(235 + 132, 75, 0xFF0000u));
            EXPECT_TRUE(near(235 + 396, 75, 0x00FF00u));
            EXPECT_TRUE(near(235 + 132, 225, 0x0000FFu));
            EXPECT_TRUE(near(235 + 396, 225, 0xFFFFFFu));
            SDL_FreeSurface(s);
        }
    }
}

TEST(WindowPaint, OnePixelGapIsLeftAlone) {
    const std::vector<u32> pic(480 * 272, 0x336699u);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 960, 545, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x80, 0x80, 0x80));
    sw_paint(s, pic.data(), false);
    EXPECT_EQ(read_rgb(s, 480, 0), 0x336699u);
    EXPECT_EQ(read_rgb(s, 480, 543), 0x336699u);
    EXPECT_EQ(read_rgb(s, 480, 544), 0x808080u);  // the spare row is not painted
    SDL_FreeSurface(s);
}

// ---- the real window (needs a display) ----------------------------------------------------------

// The real start-up's settings step in `dir` (settings file, frame buffer, window thread); the
// settings, the base folder and the window are put back when the test ends.
void load_settings_in(const std::filesystem::path& dir) {
    keep_settings_until_test_end();
    at_test_end([was = std::string(host_base_dir())] { host_set_base_dir(was.c_str()); });
    at_test_end([] { window_shutdown(); });
    host_set_base_dir((dir.string() + "/").c_str());
    load_settings();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        configure([](RuntimeSettings& s, KeyBindingTable&) { s.mode = MOUSE_AIM; });
        start_window_focused();
    }
};

TEST_F(WindowTest, WindowHasTheSizeForTheScreenAndItsTitle) {
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
    int want_w = 0, want_h = 0;
    window_size_for_screen(screen.h, &want_w, &want_h);
    int w = 0, h = 0;
    // The size is published by the window thread; allow it to settle on a loaded machine.
    wait_until([&] {
        window_client_size(&w, &h);
        return w == want_w && h == want_h;
    });
    EXPECT_EQ(w, want_w) << "screen height " << screen.h;
    EXPECT_EQ(h, want_h) << "screen height " << screen.h;
    EXPECT_STREQ(SDL_GetWindowTitle(window_sdl_handle()), "Brassfall (recompiled)");
    EXPECT_TRUE(SDL_GetWindowFlags(window_sdl_handle()) & SDL_WINDOW_OPENGL);

    set_window_title("Brassfall (recompiled) - 30 FPS");
    // The window thread replaces (frees) the title text: read it only after that happened.
    drain_events();
    EXPECT_STREQ(SDL_GetWindowTitle(window_sdl_handle()), "Brassfall (recompiled) - 30 FPS");
}

TEST_F(WindowTest, RendererThreadCanMakeAnOpenGl33CoreContext) {
    // The renderer makes its context on its own thread (here: the test thread).
    SDL_Window* win = window_sdl_handle();
    SDL_GLContext gl = SDL_GL_CreateContext(win);
    ASSERT_NE(gl, nullptr) << SDL_GetError();
    int major = 0, minor = 0, profile = 0, depth = 0, stencil = 0, dbl = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &dbl);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
    // The version the driver actually gave.
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    ASSERT_NE(get_string, nullptr);
    const char* version = reinterpret_cast<const char*>(get_string(0x1F02 /* GL_VERSION */));
    ASSERT_NE(version, nullptr);
    int got_major = 0, got_minor = 0;
    ASSERT_EQ(std::sscanf(version, "%d.%d", &got_major, &got_minor), 2) << version;
    EXPECT_GE(got_major * 10 + got_minor, 33) << version;
    EXPECT_GE(depth, 24);
    EXPECT_GE(stencil, 8);
    EXPECT_EQ(dbl, 1);
    SDL_GL_MakeCurrent(win, nullptr);
    SDL_GL_DeleteContext(gl);
}

TEST_F(WindowTest, ClickCapturesEscAndFocusLossRelease) {
    const u32 id = main_id();
    // The capturing click does not reach the game, not even while it is held.
    push_button(id, SDL_BUTTON_LEFT, true);
    ASSERT_TRUE(wait_until([] { return window_input.mouse_captured.load() == 1; }));
    drain_events();
    EXPECT_EQ(window_input.key_latch[VK_LBUTTON].load(), 0);
    EXPECT_EQ(window_input.key_down[VK_LBUTTON].load(), 0);
    push_button(id, SDL_BUTTON_LEFT, false);

    // Captured: movement is counted, buttons are latched.
    push_motion(id, 5, -3);
    push_motion(id, 7, 1);
    push_button(id, SDL_BUTTON_LEFT, true);
    push_button(id, SDL_BUTTON_RIGHT, true);
    push_button(id, SDL_BUTTON_MIDDLE, true);
    drain_events();
    EXPECT_EQ(window_input.mouse_dx.load(), 12);
    EXPECT_EQ(window_input.mouse_dy.load(), -2);
    EXPECT_EQ(window_input.key_latch[VK_LBUTTON].load(), 1);
    EXPECT_EQ(window_input.key_latch[VK_RBUTTON].load(), 1);
    EXPECT_EQ(window_input.key_latch[VK_MBUTTON].load(), 1);

    push_key(id, SDL_SCANCODE_ESCAPE, true);
    ASSERT_TRUE(wait_until([] { return window_input.mouse_captured.load() == 0; }));

    // Released: movement and right clicks are not counted.
    window_input.mouse_dx = 0;
    window_input.key_latch[VK_RBUTTON] = 0;
    push_motion(id, 9, 9);
    push_button(id, SDL_BUTTON_RIGHT, true);
    drain_events();
    EXPECT_EQ(window_input.mouse_dx.load(), 0);
    EXPECT_EQ(window_input.key_latch[VK_RBUTTON].load(), 0);

    // Focus loss releases the mouse and forgets held keys.
    push_button(id, SDL_BUTTON_LEFT, true);
    ASSERT_TRUE(wait_until([] { return window_input.mouse_captured.load() == 1; }));
    push_key(id, SDL_SCANCODE_W, true);
    ASSERT_TRUE(wait_until([] { return window_input.key_down[VK_A + ('W' - 'A')].load() == 1; }));
    push_window_event(id, SDL_WINDOWEVENT_FOCUS_LOST);
    ASSERT_TRUE(wait_until([] { return window_input.mouse_captured.load() == 0; }));
    EXPECT_FALSE(window_is_foreground());
    EXPECT_EQ(window_input.key_down[VK_A + ('W' - 'A')].load(), 0);
}

TEST_F(WindowTest, MouseModeOffLeavesTheClickToTheGame) {
    configure([](RuntimeSettings& s, KeyBindingTable&) { s.mode = MOUSE_OFF; });
    push_button(main_id(), SDL_BUTTON_LEFT, true);
    ASSERT_TRUE(wait_until([] { return window_input.key_latch[VK_LBUTTON].load() == 1; }));
    drain_events();
    EXPECT_EQ(window_input.mouse_captured.load(), 0);
}

TEST_F(WindowTest, KeysLatchAndShareTheirVirtualKey) {
    const u32 id = main_id();
    // Both SHIFT keys are VK_SHIFT: it stays down until the last of them is released.
    push_key(id, SDL_SCANCODE_LSHIFT, true);
    push_key(id, SDL_SCANCODE_RSHIFT, true);
    push_key(id, SDL_SCANCODE_LSHIFT, false);
    drain_events();
    EXPECT_EQ(window_input.key_down[VK_SHIFT].load(), 1);
    EXPECT_EQ(window_input.key_latch[VK_SHIFT].load(), 1);
    push_key(id, SDL_SCANCODE_RSHIFT, false);
    drain_events();
    EXPECT_EQ(window_input.key_down[VK_SHIFT].load(), 0);
    EXPECT_EQ(window_input.key_latch[VK_SHIFT].load(), 1);  // until the next poll

    // ENTER without ALT is an ordinary key; F8 asks for a frame dump.
    push_key(id, SDL_SCANCODE_RETURN, true);
    push_key(id, SDL_SCANCODE_F8, true);
    drain_events();
    EXPECT_EQ(window_input.key_latch[VK_RETURN].load(), 1);
    EXPECT_EQ(window_input.fullscreen.load(), 0);
    EXPECT_EQ(window_input.dump_request.load(), 1);
}

TEST_F(WindowTest, F11AndAltEnterToggleBorderlessFullscreen) {
    const u32 id = main_id();
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
    int w0 = 0, h0 = 0;
    window_client_size(&w0, &h0);

    // Captured before the switch, captured after it.
    push_button(id, SDL_BUTTON_LEFT, true);
    ASSERT_TRUE(wait_until([] { return window_input.mouse_captured.load() == 1; }));

    struct Toggle {
        SDL_Scancode sc;
        Uint16 mod;
    } toggles[] = {{SDL_SCANCODE_F11, 0}, {SDL_SCANCODE_RETURN, KMOD_LALT}};
    for (const Toggle& t : toggles) {
        push_key(id, t.sc, true, t.mod);
        ASSERT_TRUE(wait_until([] { return window_input.fullscreen.load() == 1; }));
        EXPECT_TRUE(wait_until([&] {
            int w, h;
            window_client_size(&w, &h);
            return w == screen.w && h == screen.h;
        }));
        EXPECT_TRUE(SDL_GetWindowFlags(window_sdl_handle()) & SDL_WINDOW_BORDERLESS);
        EXPECT_EQ(window_input.mouse_captured.load(), 1);
        push_key(id, t.sc, false, t.mod);
        push_key(id, t.sc, true, t.mod);
        ASSERT_TRUE(wait_until([] { return window_input.fullscreen.load() == 0; }));
        EXPECT_TRUE(wait_until([&] {
            int w, h;
            window_client_size(&w, &h);
            return w == w0 && h == h0;
        }));
        EXPECT_FALSE(SDL_GetWindowFlags(window_sdl_handle()) & SDL_WINDOW_BORDERLESS);
        push_key(id, t.sc, false, t.mod);
    }
}

TEST(WindowStart, ScreenBelow1080RowsGivesTheSmallWindow) {
    SKIP_WITHOUT_DISPLAY();
    if (!use_private_display("1280x1024x24")) GTEST_SKIP() << "no private X server";
    configure([](RuntimeSettings&, KeyBindingTable&) {});
    start_window();
    ASSERT_NE(window_sdl_handle(), nullptr);
    int w = 0, h = 0;
    window_client_size(&w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 544);
}

TEST(WindowStart, FullscreenSettingStartsFullscreen) {
    SKIP_WITHOUT_DISPLAY();
    use_private_display();
    configure([](RuntimeSettings& s, KeyBindingTable&) { s.fullscreen = 1; });
    start_window();
    ASSERT_NE(window_sdl_handle(), nullptr);
    EXPECT_EQ(window_input.fullscreen.load(), 1);
}

// A shut-down window leaves nothing behind: no window, no held key, no open text window, every
// shared word at its start value; the next start takes the settings of its moment and makes
// the window afresh, with its own title.
TEST(WindowStart, ShutDownLeavesTheNextStartClean) {
    SKIP_WITHOUT_DISPLAY();
    use_private_display();
    configure([](RuntimeSettings& s, KeyBindingTable&) {
        s.mode = MOUSE_AIM;
        s.fullscreen = 1;
    });
    start_window();
    ASSERT_NE(window_sdl_handle(), nullptr);
    const u32 id = main_id();
    push_window_event(id, SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(wait_until([] { return window_is_foreground(); }));
    push_key(id, SDL_SCANCODE_W, true);
    set_window_title("Brassfall (recompiled) - 60 FPS");
    drain_events();
    ASSERT_EQ(window_input.key_down[u8{'W'}].load(), 1);
    ASSERT_EQ(window_input.fullscreen.load(), 1);
    ASSERT_EQ(osk_request("Name", "x", 10), 1);
    ASSERT_TRUE(wait_until([] { return osk_state() == OSK_OPEN; }));

    window_shutdown();
    EXPECT_EQ(window_sdl_handle(), nullptr);
    EXPECT_FALSE(window_is_foreground());
    EXPECT_EQ(window_input.window_ready.load(), 0);
    EXPECT_EQ(window_input.fullscreen.load(), 0);
    EXPECT_EQ(window_input.key_down[u8{'W'}].load(), 0);
    EXPECT_EQ(window_input.key_latch[u8{'W'}].load(), 0);
    int w = -1, h = -1;
    window_client_size(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(osk_state(), OSK_IDLE);
    EXPECT_EQ(osk_window_id(), 0u);

    configure([](RuntimeSettings& s, KeyBindingTable&) { s.mode = MOUSE_AIM; });
    start_window();
    ASSERT_NE(window_sdl_handle(), nullptr);
    EXPECT_EQ(window_input.fullscreen.load(), 0);
    EXPECT_STREQ(SDL_GetWindowTitle(window_sdl_handle()), "Brassfall (recompiled)");
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
    int want_w = 0, want_h = 0;
    window_size_for_screen(screen.h, &want_w, &want_h);
    window_client_size(&w, &h);
    EXPECT_EQ(w, want_w);
    EXPECT_EQ(h, want_h);
}

TEST(WindowStart, PresentedPictureReachesTheFrameBuffer) {
    SKIP_WITHOUT_DISPLAY();
    use_private_display();
    // The real start-up path: settings file in a fresh folder, frame buffer, window thread.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ondrel_window_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    load_settings_in(dir);
    ASSERT_NE(window_sdl_handle(), nullptr);
    ASSERT_NE(sw_frame_buffer(), nullptr);
    std::vector<u32> pic(480 * 272, 0x00123456u);
    pic[0] = 0x00ABCDEFu;
    sw_present(pic.data(), 480, 272);
    EXPECT_EQ(sw_frame_buffer()[0], 0x00ABCDEFu);
    EXPECT_EQ(sw_frame_buffer()[480 * 272 - 1], 0x00123456u);
    // A larger picture is cut to the buffer.
    std::vector<u32> big(600 * 300, 0x00777777u);
    sw_present(big.data(), 600, 300);
    EXPECT_EQ(sw_frame_buffer()[480 * 272 - 1], 0x00777777u);
    std::filesystem::remove_all(dir);
}

// ---- the window as it appears on the X screen -------------------------------------------------

namespace {
// Where a colour appears on a screenshot: its bounding box (x1, y1 exclusive) and pixel count.
struct ColourArea {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    long long pixels = 0;
};

ColourArea find_colour(const Screenshot& shot, u32 rgb) {
    ColourArea a;
    a.x0 = shot.w;
    a.y0 = shot.h;
    for (int y = 0; y < shot.h; ++y)
        for (int x = 0; x < shot.w; ++x) {
            if (shot.at(x, y) != rgb) continue;
            ++a.pixels;
            if (x < a.x0) a.x0 = x;
            if (y < a.y0) a.y0 = y;
            if (x + 1 > a.x1) a.x1 = x + 1;
            if (y + 1 > a.y1) a.y1 = y + 1;
        }
    return a;
}

// Starts the window through the real start-up path on a private X server of the given screen
// ("WxHxDepth"), shows a picture of one colour (which fills the client area exactly, the size
// being a multiple of 480 x 272) and checks on screenshots of the server that exactly the
// client area the runtime computes for that screen shows it, at the window's position.
void check_window_on_screenshot(const char* screen) {
    SKIP_WITHOUT_DISPLAY();
    if (!have_program("xwd")) GTEST_SKIP() << "xwd (package x11-apps) is not installed";
    if (!use_private_display(screen)) GTEST_SKIP() << "no private X server";
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ondrel_shot_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    load_settings_in(dir);
    std::filesystem::remove_all(dir);
    ASSERT_NE(window_sdl_handle(), nullptr) << "no window on the private display";

    Screenshot shot;
    std::string why;
    ASSERT_TRUE(take_root_screenshot(&shot, &why)) << why;
    int screen_w = 0, screen_h = 0;
    ASSERT_EQ(std::sscanf(screen, "%dx%d", &screen_w, &screen_h), 2);
    ASSERT_EQ(shot.w, screen_w);
    ASSERT_EQ(shot.h, screen_h);
    int want_w = 0, want_h = 0;
    window_size_for_screen(shot.h, &want_w, &want_h);
    // No window manager runs on the private server: the client area is where the window was put.
    const ColourArea want{80, 60, 80 + want_w, 60 + want_h, (long long)want_w * want_h};

    const u32 colour = 0x2E8B57u;
    const std::vector<u32> pic(480 * 272, colour);
    ColourArea got;
    // Presented again on every look, as the vblank tick does; the window may still be mapping.
    const u64 deadline = host_clock_us() + 30u * 1000000u;
    do {
        sw_present(pic.data(), 480, 272);
        host_sleep_us(50000);
        ASSERT_TRUE(take_root_screenshot(&shot, &why)) << why;
        got = find_colour(shot, colour);
    } while (!(got.x0 == want.x0 && got.y0 == want.y0 && got.x1 == want.x1 && got.y1 == want.y1 &&
               got.pixels == want.pixels) &&
             host_clock_us() < deadline);

    SCOPED_TRACE(std::string("screen ") + screen);
    EXPECT_EQ(got.x1 - got.x0, want_w);
    EXPECT_EQ(got.y1 - got.y0, want_h);
    EXPECT_EQ(got.x0, 80);
    EXPECT_EQ(got.y0, 60);
    EXPECT_EQ(got.pixels, want.pixels) << "the client area is not one solid picture";
}
}  // namespace

TEST(WindowScreenshot, FullHdScreenShowsTheLargeClientArea) { check_window_on_screenshot("1920x1080x24"); }

TEST(WindowScreenshot, ScreenBelow1080RowsShowsTheSmallClientArea) { check_window_on_screenshot("1280x1024x24"); }

TEST(WindowClose, CloseBoxEndsTheProcessWithCodeZero) {
    SKIP_WITHOUT_DISPLAY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            configure([](RuntimeSettings&, KeyBindingTable&) {});
            use_private_display();
            window_start_and_wait();
            if (!window_sdl_handle()) std::abort();
            push_window_event(main_id(), SDL_WINDOWEVENT_CLOSE);
            for (;;) host_sleep_us(100000);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WindowHeadless, WithoutVideoTheStartReturnsAndNothingWaitsForever) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A child where no video driver can start: the start returns, there is no window, and a
    // text-input request is answered (cancelled) instead of waiting forever.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
            window_start_and_wait();
            set_window_title("x");
            sw_present(nullptr, 0, 0);
            if (window_sdl_handle() != nullptr || window_is_foreground()) std::_Exit(1);
            osk_request("Name", "", 10);
            char buf[8];
            if (!wait_until([&] { return osk_poll(buf, sizeof buf) == -1; })) std::_Exit(2);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace shell_window_test
