// The effect beam node's record: an owner-bound animation node that carries one effect instance
// along its forward axis (a weapon's beam) and answers what the beam touches.
#pragma once
#include "game/gameplay/gameplay.h"

namespace effect_beam {
constexpr Field<u32, 72> effect;      // handle of the owned effect instance, 0 for none
constexpr Field<u32, 76> impact_def;  // weapon definition hash handed to the impact effects
constexpr Field<u8, 80> refresh_pending;
constexpr Field<float, 84> reach;     // length of the beam's ray
constexpr u32 BOX = 88;               // six floats, the low and high bound along x, then y, then z
constexpr u32 size = 112;
static_assert(fields_fit(size, effect, impact_def, refresh_pending, reach));
static_assert(BOX + 24 == size);

// Virtual slots the weapon calls besides the destructors.
inline constexpr VOff SYNC = 0x10_vb;
inline constexpr VOff REFRESH = 0x54_vb;  // (float, not read)
inline constexpr VOff STOP = 0x58_vb;
inline constexpr VOff TRACE = 0x5C_vb;    // (point, id, word a, word b, flag, part) -> touched
}  // namespace effect_beam
