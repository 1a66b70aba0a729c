// The game window, owned by a dedicated host thread (the window thread) that makes all SDL
// video calls. Everyone else goes through WindowInputState's words or the handful of functions
// below, which pass their requests over to that thread.
#pragma once
#include <atomic>
#include "runtime/core/types.h"

struct SDL_Window;

// Words the window thread publishes (and the guest threads read), one set per process.
struct WindowInputState {
    std::atomic<i32> mouse_captured{0};  // 1 while the mouse is captured (relative mouse mode)
    std::atomic<i32> mouse_dx{0};        // counts since last taken: the window thread adds,
    std::atomic<i32> mouse_dy{0};        // readers take them with exchange(0)
    std::atomic<u8> key_latch[256]{};    // by virtual key: set on key/button down, cleared by the poll
    std::atomic<u8> key_down[256]{};     // by virtual key: held down right now
    std::atomic<u64> last_aim_us{0};     // host_clock_us of the last successful take_aim_delta
    std::atomic<i32> window_ready{0};    // the window thread has started (window made, or none possible)
    std::atomic<i32> focused{0};         // the main window has the keyboard focus (is in front);
                                         // only ever set while the window exists
    std::atomic<i32> fullscreen{0};      // borderless fullscreen is on
    std::atomic<i32> client_w{0};        // client area of the main window in pixels
    std::atomic<i32> client_h{0};
    std::atomic<i32> dump_request{0};    // F8 pressed: a frame dump is asked of the vblank tick
    // Game pad 0 (the first game controller opened), in the conventions of the original
    // platform's pad interface: pad_state packs buttons (bits 0-15), left trigger (16-23), right
    // trigger (24-31) and a connected flag (bit 32); pad_sticks packs left X, left Y, right X,
    // right Y as 16-bit values, Y growing upwards. The window thread rewrites both after every
    // batch of events and at least every 10 ms, so a poll reads a snapshot at most ~10 ms old
    // (SDL's controller state is only updated on the thread that pumps events).
    std::atomic<u64> pad_state{0};
    std::atomic<u64> pad_sticks{0};
};
extern WindowInputState window_input;

// Set by the OpenGL context creation once the renderer owns the window's picture; the window
// then leaves its contents alone.
extern std::atomic<i32> gl_active;

// Pad button bits of pad_state.
enum : u32 {
    PAD_DPAD_UP = 0x0001,
    PAD_DPAD_DOWN = 0x0002,
    PAD_DPAD_LEFT = 0x0004,
    PAD_DPAD_RIGHT = 0x0008,
    PAD_START = 0x0010,
    PAD_BACK = 0x0020,
    PAD_LEFT_SHOULDER = 0x0100,
    PAD_RIGHT_SHOULDER = 0x0200,
    PAD_A = 0x1000,
    PAD_B = 0x2000,
    PAD_X = 0x4000,
    PAD_Y = 0x8000,
};

// Starts the window thread and waits for its word that the main window is up. With no display,
// the error is logged and the game carries on windowless (this still returns).
// Called once during start-up (by load_settings, after the software frame buffer exists).
void window_start_and_wait();

// True for a dedicated server whose environment names no display (host_display_named): its
// window is a hidden one on SDL's offscreen driver, and it draws with the software renderer.
bool window_server_headless();

// Ends the window thread and waits for it: the text-input window, the game pad, the main window
// and SDL's video, event and controller state are closed, and every word of window_input is
// back at its starting value, so window_start_and_wait may start afresh (with the display and
// settings of that moment). Does nothing when no window thread runs. The OpenGL renderer,
// whose context lives on the window, is to be shut down first (gpu_shutdown). Not for the
// window thread itself.
void window_shutdown();

// True while the main window is in front (has the keyboard focus).
bool window_is_foreground();

// The main window (null when there is none). Only for making the OpenGL context on the GPU
// thread; everything else about the window belongs to the window thread.
SDL_Window* window_sdl_handle();

// Sets the main window's title (any thread; applied by the window thread).
void set_window_title(const char* text);

// Client-area size of the main window in pixels (any thread); 0 x 0 without a window.
void window_client_size(int* w, int* h);

// Copies a width x height picture of 32-bit pixels (0x00RRGGBB) into the software frame buffer
// (at most 480 x 272 pixels are taken) and has the window repaint it. Any thread; does nothing
// before the frame buffer exists.
void sw_present(const u32* pixels, int width, int height);

// Where the 480 x 272 picture goes in a W x H client area: as wide as fits with its aspect
// kept, centred.
struct SwPictureRect {
    int x0, y0, w, h;
};
SwPictureRect sw_picture_rect(int client_w, int client_h);

// Paints a 480 x 272 picture (0x00RRGGBB) into a surface of the client area's size: the
// picture stretched into sw_picture_rect (smoothly or with sharp pixels) and black bars beside
// it. The window's software paint; usable on any surface.
struct SDL_Surface;
void sw_paint(SDL_Surface* target, const u32* picture, bool smooth);

// The size of the main window's client area on a screen of this height.
void window_size_for_screen(int screen_height, int* w, int* h);

// Asks the window thread to open the text-input window; false when no window thread serves
// requests (no display).
bool window_post_text_input_open();

// Window thread only.
void toggle_fullscreen();
void set_mouse_capture(int capture);
