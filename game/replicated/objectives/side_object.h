// The side object (type 0x800e, world side): a posed world object that stands for one side of
// the battle. It keeps the side it belongs to and the two values its logic side (the damage
// absorber) sends: the capacity with every state record and a second value with the spawn
// record.
#pragma once
#include "game/replicated/destructible/posed_world_object.h"
#include "game/toolkit/toolkit.h"

namespace sideobj {
constexpr Field<u32, wobj::size> side;             // 0, 1; 2 until the spawn record names one
constexpr Field<float, wobj::size + 4> state_value;
constexpr Field<float, wobj::size + 8> spawn_value;
constexpr u32 OWN_SIZE = wobj::size + 12;
static_assert(fields_fit(OWN_SIZE, side, state_value, spawn_value));
// The complete object: the own part, then the model object, the root and the pose receiver.
constexpr u32 MODEL_AT = OWN_SIZE, ROOT_AT = MODEL_AT + mobj::size, RECEIVER_AT = ROOT_AT + robj::size;
constexpr u32 SIZE = RECEIVER_AT + posed::RECEIVER_SIZE;
constexpr u16 TYPE_ID = 0x800E;
constexpr u32 SIDE_NONE = 2;
// The records its logic side sends: the pose record and the capacity; the spawn record puts the
// side and the second value in front of one.
constexpr u32 STATE_SIZE = pose::size + 4;
constexpr Field<float, pose::size> rec_value;
constexpr Field<u32, 0> spawn_side;
constexpr Field<float, 4> spawn_rec_value;
constexpr u32 SPAWN_STATE_AT = 8;
constexpr u32 SPAWN_SIZE = SPAWN_STATE_AT + STATE_SIZE;
// The construction table: its first word the class's own, then the posed base's seven.
constexpr u32 VTT_POSED = 1, VTT_WORDS = 1 + posed::CTAB_WORDS;
// The class's own tables: the object's, the model object's, the pose receiver's, the root's.
constexpr u32 CT_OWN = 0, CT_MODEL = 1, CT_RECEIVER = 2, CT_ROOT = 3, CT_WORDS = 4;
}  // namespace sideobj
