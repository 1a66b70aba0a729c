// The spawner's point (type 0x8039): a game object naming where a spawner may put a unit, with a
// quaternion, two ids handed on to the spawn, a flag that asks for a sector point chosen at
// spawn time and the squared range of that choice.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace spawner_point {
constexpr Field<u32, 20> team;
constexpr u32 position = gobj::size;  // x, y, z
constexpr u32 quaternion = 72;        // x, y, z, w
constexpr Field<float, 84> quat_w;
constexpr Field<u32, 88> first_id;
constexpr Field<u32, 92> second_id;
constexpr Field<u8, 96> dynamic;
constexpr Field<float, 100> range;
constexpr u32 size = 104;
static_assert(fields_fit(size, team, quat_w, first_id, second_id, dynamic, range));
static_assert(position + 12 == quaternion);
constexpr u16 TYPE_ID = 0x8039;
constexpr u32 VERSION = 4;
}  // namespace spawner_point
