// The beam registry's records, shared by the registry itself and its draw: the 76-byte entry
// kept in the static pool and the 92-byte beam definition an entry points at.
#pragma once
#include "game/effects/render/entries.h"
#include "game/toolkit/record.h"

namespace fxent {
constexpr Field<u32, 0> def;
constexpr Field<u32, 4> serial;
constexpr Field<float, 8> width_factor_a;
constexpr Field<float, 12> width_factor_b;
constexpr Field<float, 16> speed_factor;
constexpr Field<float, 20> alpha_factor_a;
constexpr Field<float, 24> alpha_factor_b;
constexpr Field<float, 28> life;
constexpr Field<float, 32> fade_rate;
constexpr Field<float, 36> pending_step;
constexpr Field<u32, 40> draw_mode;
constexpr u32 ORIGIN = 44;
constexpr u32 DIRECTION = 56;
constexpr Field<float, 68> length;
constexpr Field<u32, 72> flags;
constexpr u32 size = 76;
static_assert(fields_fit(size, def, serial, width_factor_a, width_factor_b, speed_factor, alpha_factor_a,
                         alpha_factor_b, life, fade_rate, pending_step, draw_mode, length, flags));

constexpr u32 HIDDEN = 1u << 0;
constexpr u32 HELD = 1u << 1;
constexpr u32 VIEW_SHIFT = 6;
constexpr u32 VIEW_MASK = 0xFFu << VIEW_SHIFT;
constexpr u32 LOW_BITS = 0x3Fu;        // bits 0-5, all rewritten by an add
constexpr u32 LOW_AT_ADD = 0x3Cu;      // their value after an add
constexpr u32 DRAW_MODE_AT_ADD = 5;
constexpr u32 CAPACITY = 512;
}  // namespace fxent

namespace fxdef {
constexpr Field<float, 0> width_live;   // at life 1
constexpr Field<float, 4> width_dead;   // at life 0
constexpr Field<float, 8> back_speed;
constexpr Field<float, 12> front_speed;
constexpr Field<float, 16> fade_rate;
constexpr Field<u32, 20> texture_key;
constexpr Field<i32, 24> bank_index;
constexpr u32 COLOUR_A_LIVE = 28, COLOUR_B_LIVE = 44, COLOUR_A_DEAD = 60, COLOUR_B_DEAD = 76;
constexpr u32 size = 92;
static_assert(fields_fit(size, width_live, width_dead, back_speed, front_speed, fade_rate, texture_key, bank_index));
constexpr i32 UNRESOLVED = -1;
}  // namespace fxdef

// Address of the entry in pool slot `i` (the pool itself; not the live-slot order).
inline u32 fxreg_pool_entry(u32 i) { return entry::fxreg_pool + fxent::size * i; }
