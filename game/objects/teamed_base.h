// The teamed base every game object starts with: the object root's fields, the team word and
// the game-type gate (its fields are the presence view of game/objects/registry/registry.h).
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace tbase {
// Up to four team bits in the low nibble; a new object starts with the mode flags and bit 0.
constexpr Field<u32, 20> team;
constexpr u32 GATE_AT = GAME_OBJECT_GATE_AT;
constexpr u32 GATE_SIZE = 24;
constexpr u32 size = GATE_AT + GATE_SIZE;
static_assert(fields_fit(size, team));
constexpr u32 TEAM_BITS = 0xFu;
// The save block's version as written; a block of version 0 holds no gate block.
constexpr u32 VERSION = 1;
}  // namespace tbase
