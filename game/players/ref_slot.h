// The hit record: who caused a hit, whose team it counts for and how much, handed to a target's
// take-hit slot or carried as a 32-byte message payload. ref_slot_reset fills it before each use.
#pragma once
#include "game/toolkit/toolkit.h"

namespace ref_slot {
constexpr Field<u32, 0> cause;        // hashed name of the hit's cause (0: no cause)
constexpr Field<u32, 4> instigator;   // object id of the entity behind it, 999 = none
constexpr Field<u32, 8> source;       // id of the player record it counts for, 999 = none
constexpr Field<float, 12> amount;
constexpr Field<i32, 16> ray_word_a;  // from the ray query that found the target, -1 = no ray
constexpr Field<i32, 20> ray_word_b;
constexpr Field<u32, 24> detail;      // the sender's own word
constexpr Field<u32, 28> flags;
constexpr u32 size = 32;
static_assert(fields_fit(size, cause, instigator, source, amount, ray_word_a, ray_word_b, detail, flags));
constexpr u32 NO_OBJECT = 999;
constexpr u32 APPLY_AT_ONCE = 1u << 0;  // applied even while hits are held back
}  // namespace ref_slot

// The reset values, for our own callers.
void ref_slot_clear(u32 slot);
