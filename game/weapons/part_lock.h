// The lock a linked weapon keeps on a walker (the weapon's +352): the walker, the corner of the
// four-part outline it stands at, the way it walks round and the laps it has counted.
#pragma once
#include "game/toolkit/toolkit.h"

namespace plock {
constexpr Field<u32, 0> walker_id;
constexpr Field<u32, 4> laps;
constexpr Field<i32, 8> step;          // 0 until the first move, then +1 or -1
constexpr Field<u32, 12> start;        // corner 0..3
constexpr Field<u32, 16> current;      // corner 0..3
constexpr u32 sides = 20;              // one byte per edge: the point lies on its outer side
constexpr Field<u8, 24> active;
constexpr u32 size = 28;
static_assert(fields_fit(size, walker_id, laps, step, start, current, active));
constexpr u32 CORNERS = 4;
}  // namespace plock
