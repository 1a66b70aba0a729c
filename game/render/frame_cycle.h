// The frame cycle's one test seam: what a frame whose display list overran its buffer does once
// it has shown the error on the GPO lights. The game's own stop sleeps for ever.
#pragma once
#include "runtime/core/cpu_context.h"

using FrameOverflowStop = void (*)(CpuContext& ctx);
// Installs `fn` (nullptr puts the endless sleep back).
void gfx_set_frame_overflow_stop(FrameOverflowStop fn);
