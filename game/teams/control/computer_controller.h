// The machine's team controller: the base controller's words, then its planner and the state
// of the plan it is playing.
#pragma once
#include "game/teams/control/team_controller.h"

namespace cctrl {
constexpr Field<u32, 72> planner;
constexpr Field<i32, 76> phase_memo;
constexpr Field<u8, 80> done;
constexpr Field<u8, 81> fast_forward;
constexpr Field<float, 84> wait;
constexpr Field<u8, 88> planned;
constexpr Field<u8, 89> bought;
constexpr u32 size = 92;
static_assert(fields_fit(size, planner, phase_memo, done, fast_forward, wait, planned, bought));
static_assert(planner.offset == tctrl::size);
constexpr i32 NO_PHASE = 12;
}  // namespace cctrl
