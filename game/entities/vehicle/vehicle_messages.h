// What the vehicle types' message handlers share: the kinds of the state record, and the copy of
// the world pose into the vehicle block that the first applied record makes.
#pragma once
#include "game/toolkit/toolkit.h"

namespace vehicle {
constexpr u16 KIND_STATE = 108, KIND_STATE_TO_ONE = 109;
// The bytes of the state record the vehicle applies; a shorter payload is not taken.
constexpr u32 STATE_RECORD_BYTES = 236;
// The pose the world object reports (its motion, rotation and position) copied into the vehicle
// block's own three fields.
void vehicle_pose_copy(CpuContext& ctx, u32 self);
}  // namespace vehicle
