// The ambience player's stream decks: two 36-byte records side by side, each playing one zone's
// track on a stream of the sound system.
#pragma once
#include "game/toolkit/record.h"

namespace sdeck {
constexpr Field<i32, 0> zone;  // -1 idle, -2 the level's default ambience
constexpr Field<i32, 4> rank;  // the zone slot it plays: 0 best, 1 second
constexpr Field<i32, 8> priority;
constexpr Field<u32, 12> track;
constexpr Field<i32, 20> stream;  // stream handle, -1 none
constexpr Field<float, 24> fade;
constexpr Field<float, 28> volume;  // last given to the stream
constexpr Field<u8, 32> released;
constexpr Field<u8, 33> waiting;
constexpr Field<u8, 34> open_failed;
constexpr u32 size = 36;
constexpr u32 COUNT = 2;
static_assert(fields_fit(size, zone, rank, priority, track, stream, fade, volume, released, waiting, open_failed));
}  // namespace sdeck
