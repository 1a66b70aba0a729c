// The sector point (type 0x8033): a cone path node that the game rules and the spawn choice pick
// from (the table `spot_table`), with a horizontal sector (inner and outer radius, a cosine limit
// about its forward axis), two saved words, a saved value and a score of the spawn choice.
#pragma once
#include "game/gameobjects/paths/paths.h"
#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"

namespace sector {
constexpr Field<u16, 8> type;
constexpr Field<u32, 60> flags;  // bit 1: out of service; bit 13: joins the table once loaded
constexpr u32 position = 64;     // x, y, z
constexpr Field<u32, 80> rotation;
constexpr Field<float, 84> cosine;
constexpr Field<float, 92> inner;
constexpr Field<float, 96> outer;
constexpr Field<u32, 100> word;  // bit 0: never passes the spawn choice's sector step
constexpr Field<u32, 160> saved_word;
constexpr Field<u32, 164> link_id;  // 999: none
constexpr Field<float, 168> value;
constexpr Field<float, 172> score;
constexpr u32 size = 176;
static_assert(fields_fit(size, type, flags, rotation, cosine, inner, outer, word, saved_word, link_id, value, score));
static_assert(cnode::size == 160);
constexpr u16 TYPE_ID = 0x8033;
constexpr u32 OUT_OF_SERVICE = 1u << 1;
constexpr u32 JOINS_TABLE = 1u << 13;
constexpr u32 WORD_NO_SECTOR = 1u << 0;
constexpr u32 BLOCK_VERSION = 1002;
// The operations the query and the spawn choice call through the class table.
constexpr VOff ACTIVE = 0x3C_vb;    // () -> non-zero when in use
constexpr VOff CONTAINS = 0x84_vb;  // (position address, f12 range) -> 1 inside
}  // namespace sector
