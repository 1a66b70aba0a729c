// What the team layer's folders share: the rounding of a scaled price or value to a saturated
// integer, and the id-table and list operations its classes use on their live objects.
#pragma once
#include "game/toolkit/toolkit.h"

// A float product made integer the team layer's way: the offset is added to a product above 0
// and taken from any other, then the sum is cut toward zero. NaN and sums at or above 2^31 give
// 0x7fffffff, sums below -2^31 give -2^31 (never a plain cast, which would be undefined there).
inline i32 team_round_scaled(float product, float offset) {
    const float moved = product > 0.0f ? product + offset : product - offset;
    return f32_to_i32(moved);
}

struct CpuContext;
// Swaps every word of [begin, end) with one drawn from the second generator, first to last.
void team_id_array_shuffle(u32 begin, u32 end);
