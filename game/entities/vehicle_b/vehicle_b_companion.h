// The 0x801d vehicle's companion, the class-side object of the type: the vehicle companion base
// (+0..+667), one word of its own, then its simulation part (+672) and its game-object part
// (+752) as virtual bases, 812 bytes in all.
#pragma once
#include "game/entities/companion/companion.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/toolkit/toolkit.h"

namespace vbcomp {
// Words of the bases this class reads or writes, under the roles they play here.
constexpr Field<u32, 100> target_id;  // the object the node hears of once switched on; 999 for none
inline constexpr auto companion_flags = companion::flags;
inline constexpr auto companion_node = companion::logic_node;
inline constexpr auto base_param_word = vehicle_companion::class_word;
inline constexpr auto class_record = vehicle_companion::properties;
inline constexpr auto kind_flags = vehicle_companion::flags_a;
inline constexpr auto setup_flags = vehicle_companion::flags_b;
inline constexpr auto status_flags = vehicle_companion::flags_c;

constexpr Field<u32, 668> own_word;  // cleared at construction, read by nothing here
constexpr u32 SIM_AT = 672, OBJECT_AT = 752, size = 812;
static_assert(vehicle_companion::size == own_word.offset);
static_assert(fields_fit(SIM_AT, own_word));

// Bits of the base words this class touches.
constexpr u32 CF_ACTIVE = 1u << 0, CF_OLD_SAVED = 1u << 2;
constexpr u32 KF_KEEP_DRIVE = 1u << 12;
constexpr u32 SETUP_DONE = 1u << 2;
constexpr u32 SF_SAVED = 1u << 6;

constexpr u32 TYPE_ID = 0x801d;
constexpr u32 CLASS_KEY = 0x003634eau;
constexpr u32 NONE = 999;
// The newest saved-state version.
constexpr u32 VERSION = 3;

inline u32 object_of(u32 c) { return companion::object_part(c); }
inline u32 sim_of(u32 c) { return companion::sim_part(c); }
}  // namespace vbcomp
