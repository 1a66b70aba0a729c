// The segment beam node's record: an owner-bound animation node that shows a weapon's beam as two
// registry segments from its attach point along its forward axis, as long as the last trace.
#pragma once
#include "game/effects/render/beam_registry.h"
#include "game/gameplay/gameplay.h"

namespace fx_beam {
constexpr Field<u32, 72> definition;  // name hash of the weapon definition
constexpr Field<float, 76> length;
constexpr Field<float, 80> range;
constexpr u32 COLOUR = 84;            // red, green, blue, alpha
constexpr Field<float, 100> scale;
constexpr Field<u32, 104> serial_a;
constexpr Field<u32, 108> serial_b;
constexpr u32 RECORD_A = 112;         // segment definitions, fxdef layout
constexpr u32 RECORD_B = 204;
constexpr u32 size = 296;
static_assert(fields_fit(size, definition, length, range, scale, serial_a, serial_b));
static_assert(RECORD_B + fxdef::size == size);

// Virtual slots the weapon calls besides the destructors.
inline constexpr VOff UPDATE = 0x10_vb;
inline constexpr VOff SET_RANGE = 0x54_vb;     // (range)
inline constexpr VOff RESET_LENGTH = 0x58_vb;
inline constexpr VOff TRACE = 0x5C_vb;         // (point, id, word a, word b, flag, part) -> hit
}  // namespace fx_beam
