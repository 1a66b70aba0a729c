// Helpers for the window, input and text-input tests: a real window on the X display (Xvfb in
// CI) driven by SDL events pushed from the test thread.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include "runtime/core/host.h"
#include "runtime/shell/keycodes.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"

namespace shell_test {

inline bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

#define SKIP_WITHOUT_DISPLAY() \
    do { \
        if (!::shell_test::have_display()) GTEST_SKIP() << "no DISPLAY"; \
    } while (0)

// Starts a private X server (Xvfb) for this test process and points DISPLAY at it, so that
// tests running side by side do not take each other's keyboard focus. The server ends with the
// process. Returns false (DISPLAY unchanged) when no server could be started.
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
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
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

inline void configure(const std::function<void(RuntimeSettings&, KeyBindingTable&)>& edit) {
    RuntimeSettings s = settings_defaults();
    KeyBindingTable k{};
    edit(s, k);
    settings_set_for_test(s, k);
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

// Starts the real window (settings first) on a private X server and gives it the focus.
inline void start_window_focused() {
    use_private_display();
    window_start_and_wait();
    ASSERT_NE(window_sdl_handle(), nullptr) << "no window on DISPLAY";
    push_window_event(main_id(), SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(wait_until([] { return window_is_foreground(); }));
}

}  // namespace shell_test
