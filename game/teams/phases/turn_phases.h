// The layouts of the income and move order phases (both embedded in the hub).
#pragma once
#include "game/teams/phases/phases.h"

// IncomePhase: its name hash, the account it pays (0 = none) and the four income words: the
// total paid and the parts of it that came from locations, groups and assets.
namespace income_phase {
constexpr Field<u32, 4> name_hash;
constexpr Field<u32, 8> team;
constexpr Field<i32, 12> total;
constexpr Field<i32, 16> location_income;
constexpr Field<i32, 20> group_income;
constexpr Field<i32, 24> asset_income;
constexpr u32 size = 28;
static_assert(fields_fit(size, phase::vtable, name_hash, team, total, location_income, group_income, asset_income));
}  // namespace income_phase

// MoveOrderPhase: only the table word.
namespace move_order_phase {
constexpr u32 size = phase::size;
}  // namespace move_order_phase
