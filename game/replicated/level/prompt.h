// The kind-108 record a prompt trigger sends and every prompt watcher reads: the armed byte, the
// condition code, the HUD text key and value, and the mask of watched player slots.
#pragma once
#include "game/toolkit/toolkit.h"

namespace prompt_record {
constexpr Field<u8, 0> armed;
constexpr Field<u32, 4> code;
constexpr Field<u32, 8> text_key;
constexpr Field<u32, 12> text_value;
constexpr Field<u32, 16> slot_mask;
constexpr u32 size = 20;
static_assert(fields_fit(size, armed, code, text_key, text_value, slot_mask));
constexpr u16 KIND = 108;
}  // namespace prompt_record
