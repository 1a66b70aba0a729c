// Limits of the math module's kernels (game/models/math_module.cpp).
#pragma once
#include "runtime/core/types.h"

namespace math_module {
// Disc samples the cone routines draw before giving up. A working generator is accepted about
// four times in five, so a real run never comes near this; a generator stuck at zero would
// otherwise loop forever.
constexpr u32 DISC_SAMPLE_LIMIT = 4096;
}  // namespace math_module
