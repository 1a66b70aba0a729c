// The sound emitter record (120 bytes), as far as the emitter code built so far reads it.
#pragma once
#include "game/toolkit/record.h"

namespace semitter {
constexpr Field<u32, 0> id;
constexpr Field<float, 24> outer_distance;  // the audible radius of a sphere emitter
constexpr u32 outer_box = 40;               // three half extents: the audible box of a box emitter
constexpr Field<float, 52> audible_radius;
constexpr Field<u8, 76> box;  // 0: a sphere emitter
constexpr u32 size = 120;
static_assert(fields_fit(size, id, outer_distance, audible_radius, box));
}  // namespace semitter
