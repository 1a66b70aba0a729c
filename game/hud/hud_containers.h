// Containers and store-if-changed setters that the display's records share: the counted vector
// {capacity, count, data} and its reserve, and the setters that answer whether they stored. The
// linked pointer list of the display is the game's DList (game/math/dlist.h).
#pragma once
#include "game/toolkit/toolkit.h"

namespace hvec {
constexpr Field<u32, 0> capacity;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> data;
constexpr u32 size = 12;
static_assert(fields_fit(size, capacity, count, data));
}  // namespace hvec

// Grows a vector of `width`-byte elements to hold `n`: a fresh block replaces the old one, whose
// contents are dropped (the count goes back to 0). A vector that already holds `n` is left as it
// is. `init` (a guest routine, or 0) is run on every element of the fresh block.
void hud_vector_reserve(CpuContext& ctx, u32 vec, u32 n, u32 width, u32 init = 0);
// Appends one word while there is room; answers whether it did.
bool hud_word_vector_append(u32 vec, u32 value);

// The setters behind the record's slots: true when they stored.
bool hud_value_set_int(u32 at, u32 value);
bool hud_value_set_int_clamped(u32 at, i32 value, i32 lo, i32 hi);
bool hud_value_set_float(u32 at, float value);
bool hud_value_set_float_clamped(u32 at, float value, float lo, float hi);
