// Our replacement for the PSP's on-screen keyboard: a little window showing the prompt, a single
// line to edit and OK/Cancel. Guest threads request it and then poll; the window thread owns and
// runs it. All texts are Latin-1 bytes.
#pragma once
#include "runtime/core/types.h"

union SDL_Event;
struct SDL_Window;

// osk_state values.
enum : i32 { OSK_IDLE = 0, OSK_REQUESTED = 1, OSK_OPEN = 2, OSK_CONFIRMED = 3, OSK_CANCELLED = 4 };

// Guest side. osk_request keeps up to 127 characters of prompt and 511 of starting text, clamps
// the length limit to 1..500 (anything else means 500) and asks the window thread to open up;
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
// The window thread is ending: an open text window is closed and the request is forgotten
// (state idle, no texts), as before the first request.
void osk_shutdown();
