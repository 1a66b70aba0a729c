// The text-input window: a small window with a prompt, one edit line and OK and Cancel buttons,
// standing in for the PSP's on-screen keyboard. A guest thread asks for it and polls; the
// window thread opens and serves it. Texts are 8-bit (Latin-1).
#pragma once
#include "runtime/core/types.h"

union SDL_Event;
struct SDL_Window;

// osk_state values.
enum : i32 { OSK_IDLE = 0, OSK_REQUESTED = 1, OSK_OPEN = 2, OSK_CONFIRMED = 3, OSK_CANCELLED = 4 };

// Guest side. osk_request copies the prompt (at most 127 characters) and the initial text (at
// most 511), takes the limit (1..500, else 500) and asks the window thread to open the window;
// it always returns 1. osk_poll: 1 when confirmed (text copied into dst, bounded by dst_len and
// terminated), -1 when cancelled, 0 while pending; a delivered outcome returns the state to idle.
i32 osk_request(const char* prompt, const char* initial_text, i32 limit);
i32 osk_poll(char* dst, u32 dst_len);

i32 osk_state();            // the current request state
u32 osk_window_id();        // SDL id of the open text window, 0 when none
i32 osk_limit();            // the character limit of the current request

// Window thread only.
void osk_open_window(SDL_Window* owner);  // does nothing when the window is already open
bool osk_handle_event(const SDL_Event& e);  // true when the event belonged to the text window
