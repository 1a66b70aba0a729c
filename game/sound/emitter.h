// The sound emitter record (120 bytes): a placed sound of the level, the value of a node of its
// emitter set.
#pragma once
#include "game/toolkit/record.h"

namespace semitter {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> def;                // the definition it plays, 0 = none
constexpr u32 position = 8;                 // three floats
constexpr Field<float, 24> outer_distance;  // the audible radius of a sphere emitter
constexpr u32 outer_box = 40;               // three half extents: the audible box of a box emitter
constexpr Field<float, 52> audible_radius;
constexpr Field<u32, 56> region;  // owned sound region
constexpr u32 orientation = 60;   // quaternion x, y, z, w
constexpr Field<u8, 76> box;      // 0: a sphere emitter
constexpr Field<u8, 80> box_turned;
constexpr Field<u8, 81> retrigger_rule;
constexpr Field<u8, 82> retrigger_in_range;
constexpr Field<u8, 83> retrigger_in_bounds;
constexpr Field<float, 84> retrigger_radius;
constexpr u32 retrigger_bounds = 88;  // six floats: low and high x, y, z
constexpr Field<i32, 112> voice;      // handle, -1 = none
constexpr Field<u8, 116> start_request;
constexpr Field<u8, 117> voice_new;
constexpr Field<u8, 118> enabled;
constexpr u32 size = 120;
static_assert(fields_fit(size, id, def, outer_distance, audible_radius, region, box, box_turned, retrigger_rule,
                         retrigger_in_range, retrigger_in_bounds, retrigger_radius, voice, start_request, voice_new,
                         enabled));
}  // namespace semitter
