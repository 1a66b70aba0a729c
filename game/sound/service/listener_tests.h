// Listener tests that host code asks directly, without a guest call.
#pragma once
#include "runtime/core/types.h"

// Whether a listener of the current frame is closer than `r` (strictly) to the three floats at
// `point`: the answer of `sound_in_listener_range`.
bool sound_listener_within(u32 point, float r);
