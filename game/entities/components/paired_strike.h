// The paired strike: the strike component (id 0x99bcd04d) two entities play together, its record
// past the strike part, and the 48-byte payload its requests, hand-overs and start messages carry.
#pragma once
#include "game/toolkit/toolkit.h"

namespace pstrike {
constexpr u32 ID = 0x99BCD04Du;
// Of the strike part the paired strike reads and writes.
constexpr Field<float, 172> separation;
constexpr Field<u32, 180> partner;           // partner's object id, 999 = none
constexpr u32 held_position = 184;           // three floats
constexpr Field<float, 196> facing_x;
constexpr Field<float, 200> facing_z;
constexpr Field<u8, 212> pose_hold;
// Its own two words.
constexpr Field<u32, 236> pair_flags;        // bit 0 as each route sets it, bit 1 = initiator
constexpr Field<u32, 240> variant;
constexpr u32 size = 244;
constexpr u32 PAIR_SET = 0x1, PAIR_INITIATOR = 0x2;

namespace payload {
constexpr Field<u32, 0> word0;               // bit 0: came as a start message
constexpr Field<u32, 4> component;
constexpr Field<u32, 8> options;             // bit 0 forces the holder's switch
constexpr u32 position = 12;                 // three floats
constexpr Field<float, 24> facing_x;
constexpr Field<float, 28> facing_z;
constexpr Field<u32, 32> self_id;
constexpr Field<u32, 36> other_id;
constexpr Field<u32, 40> variant;
constexpr Field<u32, 44> flags;
constexpr u32 size = 48;
constexpr u32 INITIATOR = 0x1, FORCED = 0x2, CONFIRMED = 0x4, FIRST = 0x8;
}  // namespace payload

// The refusal (0x8051) names both parties after its tag.
namespace refusal {
constexpr Field<u32, 12> tag;
constexpr Field<u32, 16> self_id;
constexpr Field<u32, 20> other_id;
constexpr u32 size = 24;
constexpr u32 TAG = 0x70696969u;
}  // namespace refusal
}  // namespace pstrike
