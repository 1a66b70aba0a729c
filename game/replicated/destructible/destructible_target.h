// The destructible target (type 0x800E, registry A): a destructible object with hit points of its
// own, one per side. Its fields follow the destructible object's word; its three shared parts
// follow them, 200 bytes in all. The session messages read the hit points and their reporting
// byte at the same offsets.
#pragma once
#include "game/replicated/destructible/destructible.h"
#include "game/toolkit/toolkit.h"

namespace dtarget {
constexpr Field<u32, destr::own_end> side;
constexpr Field<float, destr::own_end + 4> hit_points;
constexpr Field<float, destr::own_end + 8> max_hit_points;
constexpr Field<u8, destr::own_end + 12> ignore_damage;
constexpr Field<u8, destr::own_end + 13> report_hit_points;
constexpr u32 own_end = destr::own_end + 16;
static_assert(fields_fit(own_end, side, hit_points, max_hit_points, ignore_damage, report_hit_points));
constexpr u32 SIM_AT = own_end, HOLDER_AT = SIM_AT + simo::size, OBJECT_AT = HOLDER_AT + destr::HOLDER_SIZE;
constexpr u32 SIZE = OBJECT_AT + 60;
static_assert(SIZE == 200);
constexpr u32 TYPE_ID = 0x800E;
constexpr u32 VERSION = 3;
constexpr u32 SIDE_NONE = 2;
// The sides whose percentage is published (the size of the side value table).
constexpr u32 SIDE_COUNT = 2;
// The state payload (kind 108): the pose record, then the reported hit points. The creation
// payload (kind 109): the side, the maximum, then a state payload.
constexpr Field<float, 96> state_hit_points;
constexpr u32 STATE_SIZE = 100;
constexpr Field<u32, 0> create_side;
constexpr Field<float, 4> create_max;
constexpr u32 CREATE_STATE_AT = 8, CREATE_SIZE = CREATE_STATE_AT + STATE_SIZE;
// The damage message: the source object's id, the attacker's id, the amount.
constexpr Field<u32, 4> damage_source;
constexpr Field<u32, 8> damage_attacker;
constexpr Field<float, 12> damage_amount;
constexpr u32 DAMAGE_NEEDS = 16;
constexpr u16 MSG_REPORT_ON = 0x800D, MSG_REPORT_OFF = 0x800E, MSG_DAMAGE = 0x8032;
constexpr u32 DESTROYED_LINK_KEY = 10011;
constexpr u32 ROLE_PUBLISHES = 6;
}  // namespace dtarget
