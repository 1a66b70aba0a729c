// The landing watch: the soldier action that the airborne actions (jump, air dash, air jump)
// derive from. It samples the height of the soldier's body each frame and counts the frames in
// a row whose height barely changed; two of them mean the soldier has come to rest.
#pragma once
#include "game/entities/soldier/actions/soldier_action.h"

namespace landing_watch {
constexpr Field<u8, 165> sampled;      // 1 once this activation took its first sample
constexpr Field<float, 168> last_height;
constexpr Field<u32, 172> word172;     // cleared with each first sample
constexpr Field<u32, 176> quiet_frames;
constexpr u32 size = 180;
static_assert(fields_fit(size, sampled, last_height, word172, quiet_frames));
static_assert(soldier_action::keep_tracks.offset < sampled.offset);  // in the base's padding
constexpr u32 RESTING_FRAMES = 2;
}  // namespace landing_watch
