// What the vehicle companion's frame, messages, record and losses share: the simulation part's
// hit points, the class type a companion carries, the bits of its flag words these steps read,
// and the test for a player's controller id.
#pragma once
#include "game/entities/companion/vehicle_companion.h"

namespace vehicle_parts {
namespace vc = vehicle_companion;
constexpr Field<float, 40> hit_points;      // of the simulation part
constexpr Field<float, 44> max_hit_points;

constexpr u16 STARFIGHTER_TYPE = 0x8004, SEAT_TYPE = 0x801E;
inline u16 type_of(u32 c) { return get(companion::object_part(c), oroot::type_id); }
inline float hp(u32 c) { return get(companion::sim_part(c), hit_points); }
inline bool player_id(u32 id) { return id >= 1000 && id <= 99999; }

// flags_a (+288)
constexpr u32 A_TEAM_OBJECT = 1u << 1;
constexpr u32 A_DELAYED_ACTIVATE = 1u << 7;
constexpr u32 A_TUNED = 1u << 10;
constexpr u32 A_REPAIRS = 1u << 15;
// flags_b (+292)
constexpr u32 B_GRAVITY_WANTED = 1u << 2;
constexpr u32 B_RELEASED = 1u << 3;
constexpr u32 B_SPAWN_BITS = (1u << 0) | (1u << 1);
// flags_c (+296)
constexpr u32 C_OUT_OF_PLAY = 1u << 0;
constexpr u32 C_AREA_HITS = 1u << 2;
constexpr u32 C_KEEP_OCCUPANT = 1u << 7;
constexpr u32 C_OCCUPANT_NOTICE = 1u << 8;
constexpr u32 C_ENTERABLE = 1u << 9;
constexpr u32 C_LINKED = 1u << 11;

// companion::flags (+192)
constexpr u32 MARK_7 = 1u << 7;  // spares an occupant, copied to its vehicle, stops repair

template <u32 Off>
inline void put_bits(u32 c, Field<u32, Off> f, u32 bits, bool on) {
    set(c, f, on ? get(c, f) | bits : get(c, f) & ~bits);
}
}  // namespace vehicle_parts
