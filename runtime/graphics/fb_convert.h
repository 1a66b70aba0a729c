// Conversion of the display frame buffer (guest VRAM in one of the PSP pixel formats) into the
// host's 32-bit picture for software presentation and frame dumps.
#pragma once
#include "runtime/core/types.h"

// Converts the visible 480 x 272 area of the frame buffer registered with
// sceDisplaySetFrameBuf into 0x00RRGGBB pixels, row after row from the top. With no buffer
// given, a new one of 480 x 272 pixels is made (the caller keeps it); returns the buffer.
u32* fb_to_rgb32(u32* buffer);
