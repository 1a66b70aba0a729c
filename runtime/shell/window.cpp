// The game window and its event loop on the window thread.
#include "runtime/shell/window.h"
#include <SDL.h>
#include <cstring>
#include <mutex>
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/startup.h"
#include "runtime/shell/keycodes.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/text_input.h"

WindowInputState window_input;
std::atomic<i32> gl_active{0};

namespace {
constexpr int PIC_W = 480;
constexpr int PIC_H = 272;
const char* const WINDOW_TITLE = "Brassfall (recompiled)";

// Window-thread state.
SDL_Window* g_win = nullptr;
u32 g_win_id = 0;
SDL_Rect g_saved_rect{};            // window rectangle before fullscreen
bool g_relative_failed_logged = false;
u8 g_scancode_down[SDL_NUM_SCANCODES];
SDL_GameController* g_pad = nullptr;
SDL_JoystickID g_pad_id = -1;
SDL_Surface* g_conv = nullptr;      // the picture in the window surface's format

// Shared with other threads.
std::atomic<SDL_Window*> g_win_shared{nullptr};
std::atomic<i32> g_loop_running{0};  // events may be posted to the window thread
std::atomic<i32> g_quit{0};          // window_shutdown asks the window thread to end
HostThread* g_thread = nullptr;      // the window thread (starting and shutting down only)
std::atomic<i32> g_repaint_posted{0};
std::atomic<u32> g_event_base{0};
std::mutex g_title_mutex;
char g_title[160];

enum UserEvent : u32 { EV_REPAINT = 0, EV_TITLE = 1, EV_OPEN_TEXT_INPUT = 2, EV_COUNT = 3 };

bool post_user_event(u32 which) {
    if (!g_loop_running.load(std::memory_order_acquire)) return false;
    const u32 base = g_event_base.load(std::memory_order_relaxed);
    if (base == (u32)-1) return false;  // no event numbers could be had
    SDL_Event e;
    SDL_zero(e);
    e.type = base + which;
    return SDL_PushEvent(&e) == 1;
}

// Hides the cursor, keeps it in the window and switches to raw relative counts, or undoes that.
void apply_capture(bool on) {
    if (!g_win) return;
    if (on) {
        if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) {
            // Without relative mode the counts come from cursor movement within the grabbed window.
            if (!g_relative_failed_logged) {
                g_relative_failed_logged = true;
                log_printf("input: raw mouse input unavailable, using cursor movement");
            }
            SDL_SetWindowGrab(g_win, SDL_TRUE);
            SDL_ShowCursor(SDL_DISABLE);
        }
    } else {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_SetWindowGrab(g_win, SDL_FALSE);
        SDL_ShowCursor(SDL_ENABLE);
    }
}

void update_client_size() {
    int w = 0, h = 0;
    if (g_win) SDL_GetWindowSize(g_win, &w, &h);
    window_input.client_w.store(w, std::memory_order_relaxed);
    window_input.client_h.store(h, std::memory_order_relaxed);
}

void paint() {
    if (!g_win || gl_active.load(std::memory_order_acquire)) return;
    SDL_Surface* ws = SDL_GetWindowSurface(g_win);
    if (!ws) return;
    u32* frame = sw_frame_buffer();
    if (!frame) return;
    sw_paint(ws, frame, settings().smooth != 0);
    SDL_UpdateWindowSurface(g_win);
}

void release_keys() {
    std::memset(g_scancode_down, 0, sizeof g_scancode_down);
    for (auto& k : window_input.key_down) k.store(0, std::memory_order_relaxed);
}

// The held state of a virtual key that several physical keys share (left and right SHIFT, the
// two ENTER keys ...): down while any of them is.
bool any_scancode_down(int vk) {
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc)
        if (g_scancode_down[sc] && vk_from_sdl_scancode(sc) == vk) return true;
    return false;
}

void on_key(const SDL_KeyboardEvent& k) {
    const int sc = k.keysym.scancode;
    const int vk = vk_from_sdl_scancode(sc) & 0xFF;
    const bool down = k.type == SDL_KEYDOWN;
    if (sc >= 0 && sc < SDL_NUM_SCANCODES) g_scancode_down[sc] = down ? 1 : 0;
    if (vk != 0) {
        if (down) {
            window_input.key_down[vk].store(1, std::memory_order_relaxed);
            window_input.key_latch[vk].store(1, std::memory_order_relaxed);
        } else {
            window_input.key_down[vk].store(any_scancode_down(vk) ? 1 : 0, std::memory_order_relaxed);
        }
    }
    if (!down) return;
    if (vk == VK_F11 || (vk == VK_RETURN && (k.keysym.mod & KMOD_ALT))) {
        toggle_fullscreen();
    } else if (vk == VK_ESCAPE) {
        set_mouse_capture(0);
    } else if (vk == VK_F8) {
        window_input.dump_request.store(1, std::memory_order_relaxed);
    }
}

void on_mouse_button(const SDL_MouseButtonEvent& b) {
    const int vk = vk_from_sdl_mouse_button(b.button);
    if (vk == 0) return;
    if (b.type == SDL_MOUSEBUTTONUP) {
        window_input.key_down[vk].store(0, std::memory_order_relaxed);
        return;
    }
    const bool captured = window_input.mouse_captured.load(std::memory_order_relaxed) != 0;
    if (vk == VK_LBUTTON && !captured && settings().mode != MOUSE_OFF) {
        // This click only grabs the mouse: the game sees neither the press nor the button
        // being down.
        set_mouse_capture(1);
        return;
    }
    window_input.key_down[vk].store(1, std::memory_order_relaxed);
    if (vk == VK_LBUTTON || ((vk == VK_RBUTTON || vk == VK_MBUTTON) && captured))
        window_input.key_latch[vk].store(1, std::memory_order_relaxed);
}

void on_window_event(const SDL_WindowEvent& w) {
    switch (w.event) {
        case SDL_WINDOWEVENT_CLOSE: host_exit(0);
        case SDL_WINDOWEVENT_FOCUS_GAINED: window_input.focused.store(1, std::memory_order_relaxed); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            window_input.focused.store(0, std::memory_order_relaxed);
            set_mouse_capture(0);
            release_keys();  // key releases are not seen while another window has the focus
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
            update_client_size();
            paint();
            break;
        case SDL_WINDOWEVENT_EXPOSED: paint(); break;
        default: break;
    }
}

// Pad 0: the first game controller opened, kept until it is removed.
void open_pad(int device_index) {
    if (g_pad || !SDL_IsGameController(device_index)) return;
    g_pad = SDL_GameControllerOpen(device_index);
    if (!g_pad) return;
    g_pad_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(g_pad));
}

void close_pad(SDL_JoystickID id) {
    if (!g_pad || id != g_pad_id) return;
    SDL_GameControllerClose(g_pad);
    g_pad = nullptr;
    g_pad_id = -1;
    window_input.pad_state.store(0, std::memory_order_relaxed);
    window_input.pad_sticks.store(0, std::memory_order_relaxed);
    for (int i = 0, n = SDL_NumJoysticks(); i < n && !g_pad; ++i) open_pad(i);
}

// Publishes the pad in the conventions of the original pad interface: triggers 0..255, stick
// Y growing upwards.
void publish_pad() {
    if (!g_pad) return;
    static const struct {
        SDL_GameControllerButton b;
        u32 bit;
    } map[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, PAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, PAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, PAD_A},
        {SDL_CONTROLLER_BUTTON_B, PAD_B},
        {SDL_CONTROLLER_BUTTON_X, PAD_X},
        {SDL_CONTROLLER_BUTTON_Y, PAD_Y},
    };
    u32 buttons = 0;
    for (const auto& m : map)
        if (SDL_GameControllerGetButton(g_pad, m.b)) buttons |= m.bit;
    auto trigger = [](Sint16 v) -> u64 {
        int t = v <= 0 ? 0 : (v * 255 + 16383) / 32767;  // 0..32767 to 0..255, rounded
        return (u64)(t > 255 ? 255 : t);
    };
    const u64 lt = trigger(SDL_GameControllerGetAxis(g_pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    const u64 rt = trigger(SDL_GameControllerGetAxis(g_pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    window_input.pad_state.store((u64)buttons | (lt << 16) | (rt << 24) | (1ull << 32), std::memory_order_relaxed);
    // SDL's Y axes grow downwards; the bitwise complement is the exact inverse of that flip.
    auto axis = [](Sint16 v) -> u64 { return (u16)v; };
    const Sint16 lx = SDL_GameControllerGetAxis(g_pad, SDL_CONTROLLER_AXIS_LEFTX);
    const Sint16 ly = (Sint16)~SDL_GameControllerGetAxis(g_pad, SDL_CONTROLLER_AXIS_LEFTY);
    const Sint16 rx = SDL_GameControllerGetAxis(g_pad, SDL_CONTROLLER_AXIS_RIGHTX);
    const Sint16 ry = (Sint16)~SDL_GameControllerGetAxis(g_pad, SDL_CONTROLLER_AXIS_RIGHTY);
    window_input.pad_sticks.store(axis(lx) | (axis(ly) << 16) | (axis(rx) << 32) | (axis(ry) << 48),
                                  std::memory_order_relaxed);
}

bool is_main_window_event(u32 window_id) { return g_win && (window_id == g_win_id || window_id == 0); }

void handle_event(const SDL_Event& e) {
    const u32 base = g_event_base.load(std::memory_order_relaxed);
    if (e.type >= base && e.type < base + EV_COUNT) {
        switch (e.type - base) {
            case EV_REPAINT:
                g_repaint_posted.store(0, std::memory_order_relaxed);
                paint();
                break;
            case EV_TITLE:
                if (g_win) {
                    char t[160];
                    {
                        std::lock_guard<std::mutex> lock(g_title_mutex);
                        std::memcpy(t, g_title, sizeof t);
                    }
                    SDL_SetWindowTitle(g_win, t);
                }
                break;
            case EV_OPEN_TEXT_INPUT:
                set_mouse_capture(0);
                osk_open_window(g_win);
                break;
        }
        return;
    }
    if (osk_handle_event(e)) return;
    switch (e.type) {
        case SDL_QUIT: host_exit(0);
        case SDL_WINDOWEVENT:
            if (is_main_window_event(e.window.windowID)) on_window_event(e.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (is_main_window_event(e.key.windowID)) on_key(e.key);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (is_main_window_event(e.button.windowID)) on_mouse_button(e.button);
            break;
        case SDL_MOUSEMOTION:
            if (is_main_window_event(e.motion.windowID) && window_input.mouse_captured.load(std::memory_order_relaxed)) {
                window_input.mouse_dx.fetch_add(e.motion.xrel, std::memory_order_relaxed);
                window_input.mouse_dy.fetch_add(e.motion.yrel, std::memory_order_relaxed);
            }
            break;
        case SDL_CONTROLLERDEVICEADDED: open_pad(e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: close_pad(e.cdevice.which); break;
        default: break;
    }
}

bool create_main_window() {
    SDL_Rect screen{};
    const int screen_h = SDL_GetDisplayBounds(0, &screen) == 0 ? screen.h : 0;
    int w, h;
    window_size_for_screen(screen_h, &w, &h);
    // The OpenGL renderer makes its context on this window from its own thread.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // A server without a display gets a hidden window with no OpenGL surface (it draws in software).
    const bool headless = window_server_headless();
    const Uint32 flags = headless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
    if (!headless) {
        g_win = SDL_CreateWindow(WINDOW_TITLE, 80, 60, w, h, flags | SDL_WINDOW_OPENGL);
        if (!g_win) log_printf("window: no OpenGL window (%s)", SDL_GetError());
    }
    if (!g_win) g_win = SDL_CreateWindow(WINDOW_TITLE, 80, 60, w, h, flags);
    if (!g_win) {
        log_printf("window: cannot create the window (%s)", SDL_GetError());
        return false;
    }
    g_win_id = SDL_GetWindowID(g_win);
    update_client_size();
    if (SDL_GetWindowFlags(g_win) & SDL_WINDOW_INPUT_FOCUS) window_input.focused.store(1, std::memory_order_relaxed);
    return true;
}

void window_thread(void*) {
    // SDL is not to turn SIGINT/SIGTERM into quit events; the program keeps the default handling.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The software picture goes to the window directly, without an SDL renderer (which would
    // make an OpenGL context of its own on the window).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Pad 0 counts even while the window is in the background.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Only the main window's close box ends the program (closing the text window is a Cancel).
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Event numbers are handed out once per process; a later start keeps the first ones.
    if (g_event_base.load(std::memory_order_relaxed) == 0)
        g_event_base.store(SDL_RegisterEvents(EV_COUNT), std::memory_order_relaxed);

    // Without a display a dedicated server takes SDL's offscreen driver at once: probing the
    // others finds nothing to show a window on, and the Wayland library writes its complaint
    // about XDG_RUNTIME_DIR to stderr while it looks.
    const bool headless = window_server_headless();
    if (headless) {
        log_printf("window: no display: a hidden window for the dedicated server");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    }
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (headless) SDL_ResetHint(SDL_HINT_VIDEODRIVER);  // a later start looks at its own environment
    if (!video) {
        log_printf("window: no display (%s), running without a window", SDL_GetError());
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
            window_input.window_ready.store(1, std::memory_order_release);
            SDL_TLSCleanup();  // the thread ends here too: SDL's data for it (the error text) freed
            return;            // nothing can be served: no window, no pad
        }
    } else if (create_main_window()) {
        SDL_StopTextInput();  // text events only while the text-input window is open
        g_win_shared.store(g_win, std::memory_order_release);
        if (settings().fullscreen != 0) toggle_fullscreen();
        paint();
    }
    const bool pads = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!pads) log_printf("input: no game controller support (%s)", SDL_GetError());
    g_loop_running.store(1, std::memory_order_release);
    window_input.window_ready.store(1, std::memory_order_release);

    while (!g_quit.load(std::memory_order_acquire)) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 10)) {
            do handle_event(e);
            while (SDL_PollEvent(&e));
        }
        publish_pad();
    }

    // Shut down: nothing is posted any more, then everything this thread opened is closed in
    // the reverse order and SDL's video, event and controller state is given back, so that a
    // later start begins as the first did.
    g_loop_running.store(0, std::memory_order_release);
    osk_shutdown();
    if (g_pad) SDL_GameControllerClose(g_pad);
    g_pad = nullptr;
    g_pad_id = -1;
    if (pads) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (window_input.mouse_captured.load(std::memory_order_relaxed)) apply_capture(false);
    g_win_shared.store(nullptr, std::memory_order_release);
    if (g_win) SDL_DestroyWindow(g_win);
    g_win = nullptr;
    g_win_id = 0;
    if (g_conv) SDL_FreeSurface(g_conv);
    g_conv = nullptr;
    SDL_QuitSubSystem(video ? SDL_INIT_VIDEO : SDL_INIT_EVENTS);
    // This thread is ours, not one SDL started, so SDL does not free the per-thread data it made
    // here (its error text among them) when the thread ends: free it now.
    SDL_TLSCleanup();
}

// Every word the window thread publishes back to its value before the first start.
void reset_shared_words() {
    WindowInputState& w = window_input;
    for (auto* word : {&w.mouse_captured, &w.mouse_dx, &w.mouse_dy, &w.window_ready, &w.focused, &w.fullscreen,
                       &w.client_w, &w.client_h, &w.dump_request})
        word->store(0, std::memory_order_relaxed);
    for (int i = 0; i < 256; ++i) {
        w.key_latch[i].store(0, std::memory_order_relaxed);
        w.key_down[i].store(0, std::memory_order_relaxed);
    }
    w.last_aim_us.store(0, std::memory_order_relaxed);
    w.pad_state.store(0, std::memory_order_relaxed);
    w.pad_sticks.store(0, std::memory_order_relaxed);
    g_repaint_posted.store(0, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(g_title_mutex);
        g_title[0] = 0;
    }
    g_saved_rect = SDL_Rect{};
    g_relative_failed_logged = false;
    std::memset(g_scancode_down, 0, sizeof g_scancode_down);
}
}  // namespace

void window_size_for_screen(int screen_height, int* w, int* h) {
    const bool large = screen_height >= 1080;
    *w = large ? 1440 : 960;
    *h = large ? 816 : 544;
}

SwPictureRect sw_picture_rect(int W, int H) {
    SwPictureRect r{};
    r.w = W;
    r.h = W * PIC_H / PIC_W;
    if (r.h > H) {
        r.w = H * PIC_W / PIC_H;
        r.h = H;
    }
    r.x0 = (W - r.w) / 2;
    r.y0 = (H - r.h) / 2;
    return r;
}

void sw_paint(SDL_Surface* target, const u32* picture, bool smooth) {
    if (!target || !picture) return;
    const int W = target->w, H = target->h;
    const SwPictureRect r = sw_picture_rect(W, H);
    const Uint32 black = SDL_MapRGB(target->format, 0, 0, 0);
    if (W - r.w >= 2) {
        SDL_Rect left{0, 0, r.x0, H}, right{r.x0 + r.w, 0, W - r.x0 - r.w, H};
        SDL_FillRect(target, &left, black);
        SDL_FillRect(target, &right, black);
    }
    if (H - r.h >= 2) {
        SDL_Rect top{0, 0, W, r.y0}, bottom{0, r.y0 + r.h, W, H - r.y0 - r.h};
        SDL_FillRect(target, &top, black);
        SDL_FillRect(target, &bottom, black);
    }
    if (r.w <= 0 || r.h <= 0) return;
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<u32*>(picture), PIC_W, PIC_H, 32, PIC_W * 4,
                                                          SDL_PIXELFORMAT_RGB888);
    if (!src) return;
    SDL_Surface* from = src;
    if (target->format->format != SDL_PIXELFORMAT_RGB888) {
        // Stretching works within one pixel format: convert the picture first.
        if (g_conv && g_conv->format->format != target->format->format) {
            SDL_FreeSurface(g_conv);
            g_conv = nullptr;
        }
        if (!g_conv) g_conv = SDL_CreateRGBSurfaceWithFormat(0, PIC_W, PIC_H, 32, target->format->format);
        if (!g_conv || target->format->BytesPerPixel != 4 || SDL_BlitSurface(src, nullptr, g_conv, nullptr) != 0) {
            // An unusual window format: let SDL convert while it scales.
            SDL_Rect dst{r.x0, r.y0, r.w, r.h};
            SDL_BlitScaled(src, nullptr, target, &dst);
            SDL_FreeSurface(src);
            return;
        }
        from = g_conv;
    }
    SDL_Rect dst{r.x0, r.y0, r.w, r.h};
    if (smooth)
        SDL_SoftStretchLinear(from, nullptr, target, &dst);
    else
        SDL_SoftStretch(from, nullptr, target, &dst);
    SDL_FreeSurface(src);
}

void window_start_and_wait() {
    if (window_input.window_ready.load(std::memory_order_acquire)) return;
    g_thread = host_thread_start_joinable(window_thread, nullptr);
    if (!g_thread) {
        log_printf("window: cannot start the window thread");
        return;
    }
    while (!window_input.window_ready.load(std::memory_order_acquire)) host_sleep_us(1000);
}

bool window_server_headless() { return dedicated_mode() && !host_display_named(); }

void window_shutdown() {
    if (!g_thread) return;
    g_quit.store(1, std::memory_order_release);
    host_thread_join(g_thread);
    g_thread = nullptr;
    g_quit.store(0, std::memory_order_relaxed);
    reset_shared_words();
}

bool window_is_foreground() { return window_input.focused.load(std::memory_order_relaxed) != 0; }

SDL_Window* window_sdl_handle() { return g_win_shared.load(std::memory_order_acquire); }

void set_window_title(const char* text) {
    if (!g_win_shared.load(std::memory_order_acquire) || !text) return;
    {
        std::lock_guard<std::mutex> lock(g_title_mutex);
        std::strncpy(g_title, text, sizeof g_title - 1);
        g_title[sizeof g_title - 1] = 0;
    }
    post_user_event(EV_TITLE);
}

void window_client_size(int* w, int* h) {
    *w = window_input.client_w.load(std::memory_order_relaxed);
    *h = window_input.client_h.load(std::memory_order_relaxed);
}

void sw_present(const u32* pixels, int width, int height) {
    u32* frame = sw_frame_buffer();
    if (!frame || !pixels || width <= 0 || height <= 0) return;
    long long n = (long long)width * height;
    if (n > (long long)PIC_W * PIC_H) n = (long long)PIC_W * PIC_H;
    std::memcpy(frame, pixels, (std::size_t)n * 4);
    // One repaint request at a time: a slow window thread shows the newest picture once.
    if (g_win_shared.load(std::memory_order_acquire) && !g_repaint_posted.exchange(1, std::memory_order_relaxed)) {
        if (!post_user_event(EV_REPAINT)) g_repaint_posted.store(0, std::memory_order_relaxed);
    }
}

bool window_post_text_input_open() { return post_user_event(EV_OPEN_TEXT_INPUT); }

void toggle_fullscreen() {
    if (!g_win) return;
    const bool entering = window_input.fullscreen.load(std::memory_order_relaxed) == 0;
    if (entering) {
        SDL_GetWindowPosition(g_win, &g_saved_rect.x, &g_saved_rect.y);
        SDL_GetWindowSize(g_win, &g_saved_rect.w, &g_saved_rect.h);
        SDL_Rect screen{0, 0, 0, 0};
        if (SDL_GetDisplayBounds(0, &screen) != 0) SDL_GetWindowSize(g_win, &screen.w, &screen.h);
        SDL_SetWindowBordered(g_win, SDL_FALSE);
        SDL_SetWindowPosition(g_win, screen.x, screen.y);
        SDL_SetWindowSize(g_win, screen.w, screen.h);
    } else {
        SDL_SetWindowBordered(g_win, SDL_TRUE);
        SDL_SetWindowSize(g_win, g_saved_rect.w, g_saved_rect.h);
        SDL_SetWindowPosition(g_win, g_saved_rect.x, g_saved_rect.y);
    }
    SDL_ShowWindow(g_win);
    SDL_RaiseWindow(g_win);
    update_client_size();
    // The capture follows the new client area (the shared capture flag stays set meanwhile).
    if (window_input.mouse_captured.load(std::memory_order_relaxed)) {
        apply_capture(false);
        apply_capture(true);
    }
    window_input.fullscreen.store(entering ? 1 : 0, std::memory_order_relaxed);
}

void set_mouse_capture(int capture) {
    const i32 want = capture ? 1 : 0;
    if (window_input.mouse_captured.load(std::memory_order_relaxed) == want) return;
    apply_capture(want != 0);
    window_input.mouse_captured.store(want, std::memory_order_relaxed);
}
