// The automatic player record (type 0x800D): a player record base with no human behind it. Once a
// randomly drawn delay runs out it brings its entity into the world, placed where its own stored
// transform says.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/players/records/player_record_base.h"

namespace aplayer {
constexpr Field<u32, 232> entity_word156;   // handed to the entity's +156 in game types 3 and 5
constexpr Field<u32, 236> entity_word160;
constexpr Field<float, 240> countdown;      // to the next spawn, seconds of frame time
constexpr Field<u16, 244> seen_counter;
constexpr u32 position = 248;               // three floats
constexpr u32 orientation = 260;            // nine floats, row by row
constexpr Field<u32, 296> notify_node;
constexpr Field<u32, 300> id_list;
constexpr Field<u32, 304> soldier_once;
constexpr Field<u32, 308> soldier_word192;
constexpr Field<u32, 312> entity_word20;
constexpr Field<float, 316> entity_value120;
constexpr Field<u32, 320> name_key;
constexpr Field<u32, 324> reserved_by;      // 999 = free
constexpr u32 label = 328;                  // 21 UTF-16 units
constexpr Field<u32, 372> options;          // OPT_* below
constexpr u32 size = 376;
static_assert(fields_fit(size, entity_word156, entity_word160, countdown, seen_counter, notify_node, id_list, soldier_once,
                         soldier_word192, entity_word20, entity_value120, name_key, reserved_by, options));
static_assert(position + 12 == orientation && orientation + 36 == notify_node.offset && label + 42 <= options.offset);
constexpr u32 OPT_STATE = 1u << 0, OPT_LEGACY = 1u << 1, OPT_SOLDIER = 1u << 2, OPT_RESET = 1u << 3, OPT_OLD_VALUE = 1u << 4;
}  // namespace aplayer
