// The walker's companion (type 0x8014 on the class side): the vehicle companion base (+0..+667),
// its own words +668..+695 (the gait bits the controlling walker reports, the body position of
// the last frame, the shape field that lists its footprint and that footprint, the variant),
// then its simulation part (+696) and its game-object part (+776) as virtual bases, 836 bytes in
// all; and the 240-byte state record it sends in messages 108 and 109.
#pragma once
#include "game/entities/companion/companion.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/toolkit/toolkit.h"

namespace wcomp {
// Words of the bases this class reads or writes, under the roles they play here.
inline constexpr auto entity_id = companion::controller_id;  // 999: none; 1000..99999 network ids
constexpr Field<u8, 30> base_state_byte2;                     // set by every broadcast
inline constexpr auto companion_flags = companion::flags;
inline constexpr auto companion_node = companion::logic_node;
inline constexpr auto base_param_word = vehicle_companion::class_word;
inline constexpr auto class_record = vehicle_companion::properties;
inline constexpr auto setup_flags = vehicle_companion::flags_b;
inline constexpr auto status_flags = vehicle_companion::flags_c;

// Own words.
constexpr Field<u8, 668> gait_bits;            // bits 0..4; also the logic receiver's turn flag
constexpr u32 last_position = 672;             // three floats
constexpr Field<u32, 684> footprint_owner_id;  // 999: none
constexpr Field<u32, 688> footprint;           // the listed box; FOOTPRINT_NONE: none
constexpr Field<u32, 692> variant;             // 0, or 1..5
constexpr u32 SIM_AT = 696, OBJECT_AT = 776, size = 836;
static_assert(vehicle_companion::size == gait_bits.offset);
static_assert(fields_fit(SIM_AT, gait_bits, footprint_owner_id, footprint, variant));
static_assert(last_position + 12 == footprint_owner_id.offset);

constexpr u32 FOOTPRINT_NONE = 0xFFFFFFFFu;
constexpr u32 GAIT_MASK = 0x1F;

// Bits of the base words this class touches.
constexpr u32 CF_ACTIVE = 1u << 0;
constexpr u32 SETUP_BIT2 = 1u << 2, SETUP_BIT3 = 1u << 3;
constexpr u32 SF_SAVED = 1u << 6;

constexpr u32 TYPE_ID = 0x8014;
constexpr u32 CLASS_KEY = 0xd09a5036u;
constexpr u32 NONE = 999;
constexpr u32 VERSION = 1;  // of the saved state

// The logic receiver's slots the companion calls.
constexpr VOff NODE_DELETE = 4_vb;
constexpr VOff NODE_STOP = 16_vb;

inline u32 object_of(u32 c) { return companion::object_part(c); }
inline u32 sim_of(u32 c) { return companion::sim_part(c); }
inline u32 own_id(u32 c) { return vehicle_companion::own_id(c); }
inline bool is_active(u32 c) { return (get(c, companion_flags) & CF_ACTIVE) != 0; }

// ---- The state record (messages 108 and 109) ------------------------------------------------------
// Bytes 0..235 are the vehicle companion's record; the walker adds one byte.
namespace rec {
constexpr u32 rotation = 0;   // quaternion x, y, z, w
constexpr u32 position = 16;  // three floats
constexpr Field<u8, 236> gait_bits;
constexpr u32 size = 240;
static_assert(fields_fit(size, gait_bits));
}  // namespace rec
}  // namespace wcomp
