// Input polling: one PSP controller reading from the keyboard and mouse (through the key
// bindings and the mouse mode of the settings) and game pad 0.
#pragma once
#include "runtime/core/types.h"

// Returns the PSP button word (16 button bits) and writes the analog stick bytes (0..255,
// centre 128, x to the right, y downwards). Runs on a guest thread; the caller sets both bytes
// to 128 first, and both are always written.
u32 poll_input(u8* x, u8* y);

// Test hook: forgets the carried look-button remainders.
void input_reset_for_test();
