// The destructible object (type 7, registry A): the logic-side root's 32 bytes, one word of
// destruction state, then its three shared parts (the simulation object, the body-motion part and
// the game object), 184 bytes in all. The receiving side is the posed world object's plain class.
#pragma once
#include "game/gameobjects/simulation/sim_object.h"
#include "game/replicated/base/replicated.h"
#include "game/toolkit/toolkit.h"

namespace destr {
constexpr Field<u32, 32> flags;
constexpr u32 own_end = 36;
// Where the complete object keeps its shared parts (the order after the own word is ours).
constexpr u32 SIM_AT = own_end, HOLDER_AT = SIM_AT + simo::size, HOLDER_SIZE = 8, OBJECT_AT = HOLDER_AT + HOLDER_SIZE;
constexpr u32 SIZE = OBJECT_AT + 60;
static_assert(SIZE == 184);
static_assert(fields_fit(SIM_AT, flags));
// The flag word: intact (set when built), hidden by the destruction, body frozen by it.
constexpr u32 INTACT = 1u << 0, HIDDEN = 1u << 1, FROZEN = 1u << 2;
constexpr u32 TYPE_ID = 7;
constexpr u32 VERSION = 1;
// The class's table keeps the distance to the body-motion part after those of the root's parts.
constexpr u32 HOLDER_BACK = 20;
// The construction table: the own table, the simulation part's, the game object's, the
// body-motion part's.
constexpr u32 CTAB_HOLDER = 3;
}  // namespace destr

inline u32 destructible_holder_part(u32 obj) { return obj + rd32(get(obj, rsim::vtable) - destr::HOLDER_BACK); }
