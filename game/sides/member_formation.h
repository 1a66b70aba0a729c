// The member formation record: 64 bytes at +128 of a member group.
#pragma once
#include "game/toolkit/toolkit.h"

namespace member_formation {
constexpr Field<u32, 0> kind;  // 0..8
constexpr u32 SPOTS = 5;
constexpr u32 spot_distance(u32 i) { return 4 + 8 * i; }
constexpr u32 spot_angle(u32 i) { return 8 + 8 * i; }
constexpr Field<float, 44> scale;
constexpr Field<u8, 48> leader_tracking;  // the group's; nothing here reads it
constexpr Field<u32, 52> primary;         // spots 0..primary-1
constexpr Field<u32, 56> extra;           // the spots after them, tried when no primary one fits
constexpr Field<float, 60> spread;
constexpr u32 size = 64;
static_assert(fields_fit(size, kind, scale, leader_tracking, primary, extra, spread));
constexpr u32 KIND_TABLE_SIZE = 9;
}  // namespace member_formation
