// The carryable item's deciding side (type 0x8018, registry A): a logic-side object whose own
// words follow the logic-side root's 32 bytes, then its simulation part and its game object.
// The item is carried by a unit (a class-side companion of a soldier or a flyer); its state
// record is the pose record followed by the return time and the carrier's id.
#pragma once
#include "game/gameobjects/simulation/sim_object.h"
#include "game/objects/objects.h"
#include "game/replicated/base/replicated.h"
#include "game/toolkit/toolkit.h"

namespace carry_sim {
constexpr u16 TYPE_ID = 0x8018;
// The root's team word holds the item's team code (0 to 3, 4 none).
constexpr Field<u32, rsim::team.offset> team_code;
constexpr Field<float, rsim::size> return_time;    // scaled-clock time of the trip home, 0: none pending
constexpr Field<u32, rsim::size + 4> owner_id;     // who made the item (told of each pick-up), 999: none
constexpr Field<u32, rsim::size + 8> carrier_side; // side of the last carrier's team code, 2: none
constexpr Field<u32, rsim::size + 12> carrier_id;  // 999: lying free
constexpr Field<u8, rsim::size + 16> any_controller_may_carry;
constexpr u32 rest_position = rsim::size + 20;     // three floats: where it was last seen while free
constexpr Field<u8, rsim::size + 32> moving;
constexpr u32 own_end = rsim::size + 36;
static_assert(fields_fit(own_end, return_time, owner_id, carrier_side, carrier_id, any_controller_may_carry, moving));
constexpr u32 GAME_OBJECT_SIZE = 60;
constexpr u32 SIM_AT = own_end, OBJECT_AT = SIM_AT + simo::size, SIZE = OBJECT_AT + GAME_OBJECT_SIZE;
static_assert(SIZE == 208);

constexpr u32 SIDE_NONE = 2;
// The item's 4-bit team with this bit set: it belongs to no team and flyers carry it.
constexpr u32 TEAMLESS_BIT = 1u << 2;

// The state record: the pose record, the return time on the game clock (0: none), the carrier.
constexpr Field<float, pose::size> rec_return_time;
constexpr Field<u32, pose::size + 4> rec_carrier_id;
constexpr u32 RECORD_SIZE = pose::size + 8;
static_assert(RECORD_SIZE == 104);

// Game events the item's life raises (the listeners get {kind, object id}).
constexpr u32 EVENT_MADE = 3, EVENT_PICKED_UP = 4, EVENT_DROPPED = 6;

inline u32 sim_part(u32 item) { return rsim_sim_part(item); }
inline u32 object_part(u32 item) { return rsim_object_part(item); }
inline u32 item_id(u32 item) { return get(object_part(item), oroot::id); }
inline u32 body(u32 item) { return get(sim_part(item), simo::handle); }
}  // namespace carry_sim

// The item's model key: the simulation part's override key, or its definition key when that is 0.
u32 carryable_model_key(u32 item);
// One game event {kind, id} to every live listener.
void carryable_event(CpuContext& ctx, u32 kind, u32 id);
