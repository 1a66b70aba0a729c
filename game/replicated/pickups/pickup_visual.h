// The pickup visual (type 0x8015, registry B): an item visual with the pickup's search, claim,
// collection and fade fields after it, then the same three shared parts the item visual keeps.
#pragma once
#include "game/replicated_physics/items/physics_item.h"
#include "game/toolkit/toolkit.h"

namespace pvis {
constexpr Field<float, 116> scan_timer;  // seconds to the next search
constexpr Field<float, 120> collect_radius;
constexpr Field<float, 124> collect_radius_sq;
constexpr Field<float, 128> restore_amount;
constexpr Field<float, 132> ammo_amount;
constexpr Field<u32, 136> collect_effect;
constexpr Field<i32, 140> visual_state;
constexpr Field<u32, 144> collector_id;  // 999: none
constexpr Field<u32, 148> collect_sound;
constexpr Field<u32, 152> collect_params;
constexpr Field<u32, 156> pickup_flags;
constexpr Field<float, 160> fade_rate;   // share of the model's level lost per second
constexpr u32 own_end = 164;
static_assert(fields_fit(own_end, scan_timer, collect_radius, collect_radius_sq, restore_amount, ammo_amount, collect_effect,
                         visual_state, collector_id, collect_sound, collect_params, pickup_flags, fade_rate));
static_assert(ivis::own_end == scan_timer.offset);
constexpr u32 MODEL_AT = own_end, ROOT_AT = MODEL_AT + mobj::size, PLACED_AT = ROOT_AT + robj::size;
constexpr u32 SIZE = PLACED_AT + ivis::PLACED_SIZE;

// visual_state.
constexpr i32 WAITING = 0, COLLECTED = 1, FADING = 2;
// Bit 1 of pickup_flags: the pickup gave its collector something.
constexpr u32 SUPPLIED = 1u << 1;
}  // namespace pvis
