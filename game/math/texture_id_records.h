// The texture id record (36 bytes): what the id-keyed texture records hold that the mesh and
// collision code read back through `idrec_lookup`.
#pragma once
#include "game/toolkit/toolkit.h"

namespace idrec {
constexpr Field<u32, 0> texture_slot;
constexpr Field<u32, 24> flags;      // the surface property word
constexpr Field<u32, 28> surface;
constexpr Field<u32, 32> anim_item;  // non-zero: the current value comes from the animation item
constexpr u32 size = 36;
constexpr u32 WORDS_BEFORE_FLAGS = 6;  // +0 .. +20 start as all ones
static_assert(fields_fit(size, texture_slot, flags, surface, anim_item));
}  // namespace idrec
