// The weapon panel: the eighteen values the display shows for one weapon (or one vehicle weapon
// group), each with its own bit in the panel's change mask. A record embeds two of them.
#pragma once
#include "game/toolkit/toolkit.h"

// Console names of the display's values: the common prefix written at `buf` (at most `capacity`
// units; answers how many), and one value name with the record id (0: none) after it.
u32 hud_var_prefix_put(CpuContext& ctx, u32 buf, u32 capacity);
void hud_var_name_put(CpuContext& ctx, u32 dest, u32 capacity, u32 text, u32 id);

namespace wpanel {
constexpr Field<u32, 0> mask;            // bit i: field i changed in the last fill or reset
constexpr Field<float, 4> ammo_ratio;    // bit 7
constexpr Field<float, 8> hold;          // bit 0
constexpr Field<float, 12> cooldown;     // bit 16
constexpr Field<float, 16> heat;         // bit 1
constexpr Field<float, 20> timer;        // bit 2
constexpr Field<float, 24> timer_rest;   // bit 17: full scale less +20
constexpr Field<float, 28> pick_ratio;   // bit 3
constexpr Field<float, 32> pick_value;   // bit 5
constexpr Field<i32, 36> pick;           // bit 4
constexpr Field<i32, 40> loaded;         // bit 6
constexpr Field<i32, 44> magazine;       // bit 8
constexpr Field<i32, 48> reserve_ratio;  // bit 11
constexpr Field<i32, 52> available;      // bit 9
constexpr Field<i32, 56> ready;          // bit 10
constexpr Field<i32, 60> word60;         // bit 15
constexpr Field<i32, 64> picked_flag;    // bit 12
constexpr Field<i32, 68> state;          // bit 13; -1 idle
constexpr Field<u32, 72> image;          // bit 14
constexpr u32 size = 76;
static_assert(fields_fit(size, mask, ammo_ratio, hold, cooldown, heat, timer, timer_rest, pick_ratio, pick_value, pick,
                         loaded, magazine, reserve_ratio, available, ready, word60, picked_flag, state, image));
constexpr u32 FIELDS = 18;
}  // namespace wpanel
