// Turns the guest's frame buffer, in whichever PSP pixel format it uses, into a 32-bit host
// image; used by the software present path and by frame dumps.
#pragma once
#include "runtime/core/types.h"

// Converts the visible 480 x 272 area of the frame buffer registered with
// sceDisplaySetFrameBuf into 0x00RRGGBB pixels, row after row from the top. With no buffer
// given, a new one of 480 x 272 pixels is made (the caller keeps it); returns the buffer.
u32* fb_to_rgb32(u32* buffer);
