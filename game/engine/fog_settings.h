// The fog settings record (at entry::fog_settings): written by the fog setters, read by the view
// set-up, the frame begin and the render passes that switch fog off and on around their draws.
#pragma once
#include "game/toolkit/record.h"

namespace fog {
constexpr Field<u8, 0> on;  // fog, and a clear in the fog colour, in use
constexpr Field<float, 4> red;
constexpr Field<float, 8> green;
constexpr Field<float, 12> blue;
constexpr Field<float, 16> alpha;
constexpr Field<float, 24> dist_a;
constexpr Field<float, 28> dist_b;
constexpr u32 DENSITY = 32;  // one float per view
constexpr u32 density_of(u32 view) { return DENSITY + 4 * view; }
}  // namespace fog
