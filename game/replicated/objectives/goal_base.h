// The goal base (type 0x8017): a team's base to which carried objects are brought. Its logic
// side follows the logic-side root's 32 bytes with its start side and delivery radius, then its
// simulation part and game object; its world side follows the world object's 56 bytes with the
// side it is tinted for, then the model object and the world-side root. Both share the 100-byte
// state record (the pose record and the start side) and the 4-byte delivery event.
#pragma once
#include "game/gameobjects/model/model_object.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/carryable/carryable_sim.h"
#include "game/toolkit/toolkit.h"

namespace goal {
constexpr u32 TYPE_ID = 0x8017;
constexpr u32 SIDE_NONE = 2;
// The creator's side, which no team's side ever equals.
constexpr u32 SIDE_UNSET = 4;
// The state record: the pose record, then the start side.
constexpr Field<u32, pose::size> rec_side;
constexpr u32 STATE_SIZE = pose::size + 4;
// The delivery event: the carrier's id.
constexpr u16 MSG_DELIVERY = 0x80A0;
constexpr Field<u32, 0> delivery_carrier;
constexpr u32 DELIVERY_SIZE = 4;
}  // namespace goal

namespace goallogic {
constexpr Field<u32, rsim::size> start_side;  // 0, 1, or 2 for none
constexpr Field<float, rsim::size + 4> radius;
constexpr u32 own_end = rsim::size + 8;
constexpr u32 SIM_AT = own_end, OBJECT_AT = SIM_AT + simo::size, SIZE = OBJECT_AT + 60;
static_assert(fields_fit(own_end, start_side, radius));
constexpr u32 SAVE_VERSION = 0;
constexpr u32 SCHEMA_FIELDS = 21;
}  // namespace goallogic

namespace goalworld {
constexpr Field<u32, wobj::size> side;
constexpr u32 own_end = wobj::size + 4;
constexpr u32 MODEL_AT = own_end, ROOT_AT = MODEL_AT + mobj::size, SIZE = ROOT_AT + robj::size;
static_assert(SIZE == 364);
}  // namespace goalworld

// The carried objects' words the goal base reads: they are the carryable items of the deciding
// side, so their carrier id is that class's own field (the one its pick-up and drop write).
namespace carried {
constexpr Field<u32, carry_sim::carrier_id.offset> carrier_id;  // 999: nobody carries it
constexpr u32 STATE_RESET = 5;
}  // namespace carried
