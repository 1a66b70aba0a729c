// Helpers for the shell tests: the run's settings, and for the window, input and text-input
// tests a real window on the X display (Xvfb in CI) driven by SDL events pushed from the test
// thread.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "runtime/core/host.h"
#include "runtime/shell/keycodes.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"
#include "tests/support/test_end.h"

namespace shell_test {

inline bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

#define SKIP_WITHOUT_DISPLAY() \
    do { \
        if (!::shell_test::have_display()) GTEST_SKIP() << "no DISPLAY"; \
    } while (0)

// Starts a private X server (Xvfb) for this test and points DISPLAY at it, so that tests running
// side by side do not take each other's keyboard focus. When the test ends (after the window it
// started has been shut down) the server is ended and DISPLAY is as before; it also ends with
// the process. Returns false (DISPLAY unchanged) when no server could be started.
inline bool use_private_display(const char* screen = "1920x1080x24") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        close(fds[0]);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, 2);  // display numbers in use are reported there
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    at_test_end([pid] {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    });
    set_env_for_test("DISPLAY", (":" + number).c_str());
    return true;
}

// Waits (up to 10 s, generous for a loaded machine) until `cond` holds.
inline bool wait_until(const std::function<bool()>& cond) {
    for (int i = 0; i < 10000; ++i) {
        if (cond()) return true;
        host_sleep_us(1000);
    }
    return cond();
}

// Keeps a settings restore until the test ends, then puts the settings back.
inline void restore_at_test_end(SettingsRestore restore) {
    auto held = std::make_shared<SettingsRestore>(std::move(restore));
    at_test_end([held] { SettingsRestore ended = std::move(*held); });
}

// Puts the run's settings and key bindings back as they are now when the test ends.
inline void keep_settings_until_test_end() { restore_at_test_end(settings_set_for_test(settings(), key_bindings())); }

// Makes the run's settings the defaults changed by `edit`, with no key bindings but those that
// `edit` sets, until the test ends.
inline void configure(const std::function<void(RuntimeSettings&, KeyBindingTable&)>& edit) {
    RuntimeSettings s = settings_defaults();
    KeyBindingTable k{};
    edit(s, k);
    restore_at_test_end(settings_set_for_test(s, k));
}
inline void configure(const std::function<void(RuntimeSettings&)>& edit) {
    configure([&](RuntimeSettings& s, KeyBindingTable&) { edit(s); });
}

inline u32 main_id() { return SDL_GetWindowID(window_sdl_handle()); }

inline void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

inline void push_window_event(u32 id, Uint8 what) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = what;
    push(e);
}

inline void push_key(u32 id, SDL_Scancode sc, bool down, Uint16 mod = 0) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    push(e);
}

inline void push_button(u32 id, Uint8 button, bool down, int x = 100, int y = 100) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    push(e);
}

inline void push_motion(u32 id, int dx, int dy) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    push(e);
}

inline void push_text(u32 id, const char* utf8) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    push(e);
}

// Every event pushed before this call has been handled when it returns: the latch of a key
// that no test binds is set by a marker event pushed last. (Its held state could be cleared
// again at once by a focus change, its latch is not.)
inline void drain_events() {
    const u32 id = main_id();
    window_input.key_latch[VK_SCROLL] = 0;
    push_key(id, SDL_SCANCODE_SCROLLLOCK, true);
    ASSERT_TRUE(wait_until([] { return window_input.key_latch[VK_SCROLL].load() == 1; }));
    window_input.key_latch[VK_SCROLL] = 0;
    push_key(id, SDL_SCANCODE_SCROLLLOCK, false);
}

// Starts the window thread with the settings of the moment; it is shut down when the test ends
// (before the X server of use_private_display goes).
inline void start_window() {
    at_test_end([] { window_shutdown(); });
    window_start_and_wait();
}

// Starts the real window (settings first) on a private X server and gives it the focus.
inline void start_window_focused() {
    use_private_display();
    start_window();
    ASSERT_NE(window_sdl_handle(), nullptr) << "no window on DISPLAY";
    push_window_event(main_id(), SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(wait_until([] { return window_is_foreground(); }));
}

// True when `name` is an executable program in one of the PATH folders.
inline bool have_program(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.empty()) dir = ".";
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// A picture of the X screen: w x h pixels as 0xRRGGBB, row by row from the top.
struct Screenshot {
    int w = 0, h = 0;
    std::vector<u32> rgb;
    u32 at(int x, int y) const { return rgb[(std::size_t)y * (std::size_t)w + (std::size_t)x]; }
};

// Reads an XWD image as `xwd` writes it: a header of big-endian 32-bit fields, the colour
// table, then the pixel rows. Takes true-colour ZPixmap images of 24 or 32 bits per pixel in
// either pixel byte order; false with the reason in `why` for anything else.
inline bool parse_xwd(const std::vector<u8>& d, Screenshot* out, std::string* why) {
    enum {  // header fields, in file order
        XWD_HEADER_SIZE, XWD_FILE_VERSION, XWD_PIXMAP_FORMAT, XWD_PIXMAP_DEPTH, XWD_PIXMAP_WIDTH,
        XWD_PIXMAP_HEIGHT, XWD_XOFFSET, XWD_BYTE_ORDER, XWD_BITMAP_UNIT, XWD_BITMAP_BIT_ORDER,
        XWD_BITMAP_PAD, XWD_BITS_PER_PIXEL, XWD_BYTES_PER_LINE, XWD_VISUAL_CLASS, XWD_RED_MASK,
        XWD_GREEN_MASK, XWD_BLUE_MASK, XWD_BITS_PER_RGB, XWD_COLORMAP_ENTRIES, XWD_NCOLORS,
        XWD_FIELD_COUNT = 25
    };
    auto fail = [why](std::string reason) {
        *why = std::move(reason);
        return false;
    };
    if (d.size() < XWD_FIELD_COUNT * 4) return fail("shorter than an XWD header");
    auto field = [&](int i) {
        const u8* p = d.data() + i * 4;
        return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
    };
    if (field(XWD_FILE_VERSION) != 7) return fail("not an XWD version 7 file");
    if (field(XWD_PIXMAP_FORMAT) != 2) return fail("not a ZPixmap image");
    const u32 visual = field(XWD_VISUAL_CLASS);
    if (visual != 4 && visual != 5) return fail("not a true-colour visual");
    const u32 bpp = field(XWD_BITS_PER_PIXEL);
    if (bpp != 24 && bpp != 32) return fail("unsupported " + std::to_string(bpp) + " bits per pixel");
    const u64 w = field(XWD_PIXMAP_WIDTH), h = field(XWD_PIXMAP_HEIGHT), line = field(XWD_BYTES_PER_LINE);
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || line < w * (bpp / 8)) return fail("bad image size");
    // The pixels follow the header (with the window name) and the 12-byte colour entries.
    const u64 pixels_at = (u64)field(XWD_HEADER_SIZE) + (u64)field(XWD_NCOLORS) * 12;
    if (field(XWD_HEADER_SIZE) < XWD_FIELD_COUNT * 4 || pixels_at + line * h > d.size())
        return fail("image data cut short (" + std::to_string(d.size()) + " bytes)");
    const bool msb_first = field(XWD_BYTE_ORDER) != 0;
    struct Channel {
        u32 mask;
        int shift;
        u32 max;
    } ch[3];
    const u32 masks[3] = {field(XWD_RED_MASK), field(XWD_GREEN_MASK), field(XWD_BLUE_MASK)};
    for (int i = 0; i < 3; ++i) {
        if (masks[i] == 0) return fail("empty colour mask");
        ch[i].mask = masks[i];
        ch[i].shift = __builtin_ctz(masks[i]);
        ch[i].max = masks[i] >> ch[i].shift;
    }
    const int bytes = (int)bpp / 8;
    out->w = (int)w;
    out->h = (int)h;
    out->rgb.assign(w * h, 0);
    for (u64 y = 0; y < h; ++y) {
        const u8* row = d.data() + pixels_at + y * line;
        for (u64 x = 0; x < w; ++x) {
            const u8* p = row + x * bytes;
            u32 v = 0;
            for (int b = 0; b < bytes; ++b) v |= (u32)p[b] << (8 * (msb_first ? bytes - 1 - b : b));
            u32 c = 0;
            for (int i = 0; i < 3; ++i) c = c << 8 | ((v & ch[i].mask) >> ch[i].shift) * 255 / ch[i].max;
            out->rgb[y * w + x] = c;
        }
    }
    return true;
}

// Takes a screenshot of the whole screen of DISPLAY with `xwd -root` (package x11-apps).
inline bool take_root_screenshot(Screenshot* out, std::string* why) {
    FILE* f = popen("xwd -root -silent 2>/dev/null", "r");
    if (!f) {
        *why = "cannot run xwd";
        return false;
    }
    std::vector<u8> data;
    u8 buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.insert(data.end(), buf, buf + n);
    const int status = pclose(f);
    if (status != 0) {
        *why = "xwd failed (status " + std::to_string(status) + ")";
        return false;
    }
    return parse_xwd(data, out, why);
}

}  // namespace shell_test
