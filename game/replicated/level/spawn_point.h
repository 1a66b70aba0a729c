// The placed spawn point of type 0x8027 (a game object with a place, a facing and a switch that
// says whether units placed there take that facing), and the upright facing both it and the
// capturable posts give a unit: only the heading of a 3x3 survives, pitch and roll are dropped.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace spoint {
constexpr u32 position = gobj::size;         // three floats
constexpr u32 orientation = position + 12;   // nine floats, row by row
constexpr Field<u8, orientation + 36> use_orientation;
constexpr u32 size = orientation + 40;
static_assert(fields_fit(size, use_orientation));
constexpr u16 TYPE_ID = 0x8027;
constexpr u32 VERSION = 4;
}  // namespace spoint

// `out` (nine floats) = the rotation about the vertical axis by the heading of the 3x3 at `m`:
// the heading comes from the third column's x and z unless the matrix looks straight up or
// down, where it is taken as 0.
void upright_facing(CpuContext& ctx, u32 m, u32 out);
